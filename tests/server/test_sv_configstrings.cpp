// Configstrings, index lookups with model users, and client user info.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/zone.h"
#include "server/server_fixture.h"
#include "animgen/animgen.h"

namespace {

// Joins the pieces of a split configstring back together, checking the
// operation names and index on the way; the reader is the client's.
std::string Reassemble(const std::vector<std::string> &cmds, int index, std::vector<std::string> *ops) {
    // The pieces are joined in the order they come, so a piece sent out of turn shows up as a
    // wrong text when the caller compares the result.
    std::string text;
    for (const std::string &c : cmds) {
        const size_t space = c.find(' ');
        ops->push_back(c.substr(0, space));
        // For the command bcs0 1800 "abc" the prefix up to and including the opening quote is 11
        // characters, and the closing quote and newline are 2 more. Of the 16 in all, the 3
        // between them are taken as text.
        const std::string prefix = c.substr(0, space) + " " + std::to_string(index) + " \"";
        EXPECT_EQ(c.compare(0, prefix.size(), prefix), 0) << c.substr(0, 40);
        EXPECT_EQ(c.substr(c.size() - 2), "\"\n");
        text += c.substr(prefix.size(), c.size() - prefix.size() - 2);
    }
    return text;
}

}  // namespace

// Fixture for tests that need models as well as configstrings: it puts ten model definitions on
// disk and then spawns the map, so each test starts from a running server with the map's own
// entries already in the table.
class ConfigstringTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // Real model definitions over one generated skeletal model.
        const std::string game = base_.path() + "/" + BASEGAME;
        const std::string command =
            std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/../tools/skelgen/skelgen.py " + game;
        // A fatal failure in SetUp keeps the test body from running, so a broken generator is
        // reported here and not as a string of failed model lookups.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<std::string> names = {"crate", "barrel", "tree"};
        // With m0 to m6 there are ten names. All ten definitions share one skeletal model and one
        // animation, so they differ in name only, which is all the index lookups compare.
        for (int i = 0; i < 7; i++) names.push_back("m" + std::to_string(i));
        for (const std::string &n : names)
            base_.write(std::string(BASEGAME) + "/models/" + n + ".tik",
                        "TIKI\nsetup\n{\npath models\nskelmodel full.skd\n}\nanimations\n{\nidle idle.skc\n}\n");
        base_.write(std::string(BASEGAME) + "/models/idle.skc",
                    animgen::WriteV14(animgen::Make({"Bip01 rot"}, 2, true)));
        Spawn("room");
    }
};

/* ----------------------------------------------------------- the change */

TEST_F(ConfigstringTest, ChangesGoToClientsByTheirState) {
    // The state is set by hand because a change made while the level is loading is held back from
    // clients, as a later test shows.
    sv.state = SERVER_GAME;
    client_t *active = Occupy(0, CS_ACTIVE);
    client_t *primed = Occupy(1, CS_PRIMED);
    client_t *connected = Occupy(2, CS_CONNECTED);

    SV_SetConfigstring(1700, "flag");
    // The whole command list is compared, so a second or differently quoted command would fail as
    // well.
    EXPECT_EQ(Commands(active), (std::vector<std::string>{"cs 1700 \"flag\"\n"}));
    EXPECT_TRUE(Commands(primed).empty()) << "a loading client waits";
    // Only a mark for the index is kept, not the text. The text is read from the table when the
    // mark is flushed, so several changes in between would cost one command.
    EXPECT_EQ(primed->configstringChanged[1700], 1);
    EXPECT_TRUE(Commands(connected).empty()) << "it reads the table in its gamestate";
    EXPECT_EQ(connected->configstringChanged[1700], 0);

    // The same text again sends nothing.
    SV_SetConfigstring(1700, "flag");
    // The list still holds the one command from the first call, as Commands without a start gives
    // everything queued so far.
    EXPECT_EQ(Commands(active).size(), 1u);

    // The primed client hears it when it enters the world, not before.
    SV_ClientEnterWorld(primed, &primed->lastUserCommand);
    EXPECT_EQ(Commands(primed), (std::vector<std::string>{"cs 1700 \"flag\"\n"}));
    // The mark is cleared once its command is queued; if it stayed, the next flush would send the
    // same text again.
    EXPECT_EQ(primed->configstringChanged[1700], 0);
}

// Clearing the map's state frees every configstring it holds, one set on a
// record cleared before any map as well as the map's own.
TEST_F(ConfigstringTest, ClearingTheMapStateFreesWhatItHolds) {
    // The text is 300 characters so that its release can be told from the byte count alone. Other
    // entries may be freed along with it, so the checks below ask for a drop of at least 300 bytes
    // and not for an exact figure.
    const std::string longText(300, 'q');
    SV_SetConfigstring(1700, longText.c_str());
    const size_t held = Z_TagBytes(TAG_GENERAL);
    SV_ClearMapState();
    EXPECT_LE(Z_TagBytes(TAG_GENERAL) + longText.size(), held) << "the map's entry went";
    // A cleared entry is a null pointer, unlike an entry set to null, which holds an empty string.
    // Code that reads the table directly after a clear has to allow for that.
    EXPECT_EQ(sv.configstrings[1700], nullptr);

    // The record is as before the first map: an entry set now goes too.
    SV_SetConfigstring(5, longText.c_str());
    const size_t one = Z_TagBytes(TAG_GENERAL);
    SV_ClearMapState();
    EXPECT_LE(Z_TagBytes(TAG_GENERAL) + longText.size(), one) << "the lone entry went";
    EXPECT_EQ(sv.configstrings[5], nullptr);
}

// Loading by itself silences changes, but a restart does not, since its clients are still
// connected and keep the table they have.
TEST_F(ConfigstringTest, NothingIsSentWhileTheLevelIsLoading) {
    client_t *active = Occupy(0, CS_ACTIVE);
    sv.state = SERVER_LOADING;
    sv.restarting = 0;
    SV_SetConfigstring(40, "quiet");
    EXPECT_TRUE(Commands(active).empty());
    sv.restarting = 1;
    // The text has to differ from the first one, because an unchanged text sends nothing. The list
    // then holds this command alone, which also shows that "quiet" was not put aside and sent
    // late.
    SV_SetConfigstring(40, "restarting");
    EXPECT_EQ(Commands(active), (std::vector<std::string>{"cs 40 \"restarting\"\n"}));
}

TEST_F(ConfigstringTest, ServerInfoSkipsClientsWhoseEntityAsksSo) {
    sv.state = SERVER_GAME;
    client_t *hidden = Occupy(0, CS_ACTIVE);
    // The flag is read through the client's entity pointer, so the client must be tied to an
    // entity before the flag can have an effect.
    hidden->gentity = SV_GameEntityForNum(0);
    hidden->gentity->r.svFlags = SVF_NOSERVERINFO;
    client_t *plain = Occupy(1, CS_ACTIVE);
    SV_SetConfigstring(CS_SERVERINFO, "\\a\\b");
    EXPECT_TRUE(Commands(hidden).empty());
    EXPECT_EQ(Commands(plain).size(), 1u);

    // The marks are set by hand to try the flush apart from SV_SetConfigstring. It has to apply
    // the same exception for the server info, or the entry withheld above would slip out here.
    hidden->configstringChanged[CS_SERVERINFO] = 1;
    hidden->configstringChanged[5] = 1;
    SV_FlushChangedConfigstrings(hidden);
    // Entry 5 is empty and is sent all the same: the mark decides, not the text, since a client
    // must also hear that an entry was emptied.
    EXPECT_EQ(Commands(hidden), (std::vector<std::string>{"cs 5 \"\"\n"}));
    EXPECT_EQ(hidden->configstringChanged[CS_SERVERINFO], 1) << "its flag stays set";
}

TEST_F(ConfigstringTest, ReadingGivesACopyTheCallerFrees) {
    SV_SetConfigstring(CS_LEVEL_TITLE, "The Yard");
    char *copy = SV_GetConfigstring(CS_LEVEL_TITLE);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "The Yard");
    // The pointers must differ, as the Z_Free below would otherwise release the table's own entry
    // and leave the table pointing at freed memory.
    EXPECT_NE(copy, sv.configstrings[CS_LEVEL_TITLE]);
    Z_Free(copy);
    // Setting an entry to its own text read back is harmless.
    SV_SetConfigstring(CS_LEVEL_TITLE, sv.configstrings[CS_LEVEL_TITLE]);
    // Null is taken as an empty text, so the entry can still be read as a string afterwards.
    SV_SetConfigstring(CS_LEVEL_TITLE, nullptr);
    EXPECT_STREQ(sv.configstrings[CS_LEVEL_TITLE], "");
}

/* ------------------------------------------------------------- the split */

TEST_F(ConfigstringTest, LongTextsGoOutInPieces) {
    // One command carries at most 2023 characters of text. One more, 2024, needs a first and a
    // last piece of 2023 and 1. The middle operation bcs1 first appears at 4047, which is twice
    // 2023 plus 1, and 5000 leaves 954 for the last piece.
    struct Case {
        int length;
        std::vector<std::string> ops;
        std::vector<size_t> pieces;
    } cases[] = {
        {2023, {"cs"}, {2023}},
        {2024, {"bcs0", "bcs2"}, {2023, 1}},
        {4046, {"bcs0", "bcs2"}, {2023, 2023}},
        {4047, {"bcs0", "bcs1", "bcs2"}, {2023, 2023, 1}},
        {5000, {"bcs0", "bcs1", "bcs2"}, {2023, 2023, 954}},
    };
    client_t *cl = Occupy(0, CS_ACTIVE);
    for (const Case &c : cases) {
        std::string text;
        // The running alphabet makes a slip visible. The second piece starts at character 2023,
        // and 2023 modulo 26 is 21, so it begins with 'v'; a lost, doubled or swapped piece no
        // longer matches.
        for (int i = 0; i < c.length; i++) text += (char)('a' + i % 26);
        SV_SetConfigstring(1800, text.c_str());
        // Setting the entry may already have queued commands for this active client. Noting the
        // sequence here limits the check to what the direct call below adds.
        const int before = cl->reliableSequence;
        SV_QueueConfigstring(cl, 1800);
        const std::vector<std::string> cmds = Commands(cl, before);
        std::vector<std::string> ops;
        EXPECT_EQ(Reassemble(cmds, 1800, &ops), text) << c.length;
        EXPECT_EQ(ops, c.ops) << c.length;
        // This must be fatal, because the loop below uses the command count to index the expected
        // pieces and would run past their end.
        ASSERT_EQ(cmds.size(), c.pieces.size()) << c.length;
        // What is left after taking off the operation, the index with its opening quote (7
        // characters) and the closing quote and newline (2) is the text. An unsplit command of
        // 2034 characters gives 2034 - 2 - 7 - 2 = 2023.
        for (size_t i = 0; i < cmds.size(); i++)
            EXPECT_EQ(cmds[i].size() - ops[i].size() - strlen(" 1800 \"") - 2, c.pieces[i]) << c.length;
    }
}

/* ------------------------------------------------------- checked numbers */

TEST_F(ConfigstringTest, EveryNumberFromOutsideIsCheckedBeforeItReachesATable) {
    // Each call is wrapped so that it runs inside DropError, which hands back the error text; that
    // is compared exactly, final newline included. Offsets are checked by their sum: 1652 + 1084
    // and 2700 + 36 both come to 2736, the first index refused, yet the message names the number
    // the caller passed.
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *error;
    } cases[] = {
        {"set -1", [] { SV_SetConfigstring(-1, "x"); }, "SV_SetConfigstring: bad index -1\n"},
        {"set 2736", [] { SV_SetConfigstring(2736, "x"); }, "SV_SetConfigstring: bad index 2736\n"},
        {"get 2736", [] { SV_GetConfigstring(2736); }, "SV_GetConfigstring: bad index 2736\n"},
        {"get -3", [] { SV_GetConfigstring(-3); }, "SV_GetConfigstring: bad index -3\n"},
        {"1652 + 1084", [] { SV_SetConfigstring1652(1084, "x"); }, "SV_SetConfigstring1652: bad index 1084\n"},
        {"1652 - 1", [] { SV_SetConfigstring1652(-1, "x"); }, "SV_SetConfigstring1652: bad index -1\n"},
        {"find start", [] { SV_FindIndex("a", 2736, 1, qtrue); }, "SV_FindIndex: bad start index 2736\n"},
        {"find negative start", [] { SV_FindIndex("a", -1, 1, qtrue); }, "SV_FindIndex: bad start index -1\n"},
        {"find max", [] { SV_FindIndex("a", 2700, 36, qtrue); }, "SV_FindIndex: bad max index 36\n"},
        {"find negative max", [] { SV_FindIndex("a", 32, -1, qtrue); }, "SV_FindIndex: bad max index -1\n"},
        {"set user info -1", [] { SV_SetUserinfo(-1, ""); }, "SV_SetUserinfo: bad index -1\n"},
        {"set user info 8", [] { SV_SetUserinfo(8, ""); }, "SV_SetUserinfo: bad index 8\n"},
        {"get user info 8", [] {
             char b[8];
             SV_GetUserinfo(8, b, sizeof(b));
         }, "SV_GetUserinfo: bad index 8\n"},
        {"get user info size", [] {
             char b[8];
             SV_GetUserinfo(0, b, 0);
         }, "SV_GetUserinfo: bufferSize == 0"},
        {"server info size", [] {
             char b[8];
             SV_GetServerinfo(b, -1);
         }, "SV_GetServerinfo: bufferSize == -1"},
        {"entity number", [] {
             // The entity is zeroed and lives on the stack, so its number is the one thing wrong
             // with it. Both linking and unlinking turn that number into a table position and must
             // refuse it first.
             gentity_t e = {};
             e.s.number = 1024;
             SV_LinkEntity(&e);
         }, "SV_SvEntityForGentity: bad gEnt"},
        {"negative entity number", [] {
             // A check against the upper end alone would let this one through to an address before
             // the table.
             gentity_t e = {};
             e.s.number = -1;
             SV_UnlinkEntity(&e);
         }, "SV_SvEntityForGentity: bad gEnt"},
    };
    // A drop error shuts the server down, so every case gets a fresh one.
    for (const Case &c : cases) {
        if (!svs.initialized) Spawn("room");
        EXPECT_EQ(tw::DropError(c.call), c.error) << c.what;
    }
}

/* --------------------------------------------------------------- indices */

TEST_F(ConfigstringTest, ARangeOfFortyEightHoldsFortySevenNames) {
    // Index 0 stands for no name at all, so empty and null names answer it even when creation is
    // asked for.
    EXPECT_EQ(SV_FindIndex("", CS_ITEMS, MAX_ITEMS, qtrue), 0);
    EXPECT_EQ(SV_FindIndex(nullptr, CS_ITEMS, MAX_ITEMS, qtrue), 0);
    EXPECT_EQ(SV_FindIndex("unknown", CS_1588, MAX_1588, qfalse), 0) << "no create, no entry";
    // The failed lookup must leave the first free place empty, or a mere question would use up an
    // index.
    EXPECT_STREQ(sv.configstrings[CS_1588 + 1], "");
    // Since 0 is taken to mean none, names are handed out from 1, and a range of 48 ends at 47.
    for (int i = 1; i < 48; i++) EXPECT_EQ(SV_ItemIndex(va("item%d", i)), i);
    EXPECT_EQ(SV_ItemIndex("item5"), 5) << "a known name is found again";
    EXPECT_STREQ(sv.configstrings[CS_ITEMS + 47], "item47");
    // The overflow is a drop error, which also shuts the server down.
    EXPECT_EQ(tw::DropError([] { SV_ItemIndex("one too many"); }),
              "SV_FindIndex: overflow  max48 create1  name one too many");
}

TEST_F(ConfigstringTest, RangesLandWhereTheClientLooks) {
    // The rows run in order and build on each other. A sound's key is its name with the second
    // argument added as 0 or 1, so one file takes two entries, and the last row must find the
    // first of them again and not make a third.
    struct Case {
        std::function<int()> call;
        int configstring;
        const char *text;
    } cases[] = {
        {[] { return SV_Index1588("gib"); }, CS_1588 + 1, "gib"},
        {[] { return SV_ItemIndex("Rifle"); }, CS_ITEMS + 1, "Rifle"},
        {[] { return SV_SoundIndex("sound/step.wav", qfalse); }, CS_SOUNDS + 1, "sound/step.wav0"},
        {[] { return SV_SoundIndex("sound/step.wav", qtrue); }, CS_SOUNDS + 2, "sound/step.wav1"},
        {[] { return SV_SoundIndex("sound/step.wav", qfalse); }, CS_SOUNDS + 1, "sound/step.wav0"},
    };
    for (const Case &c : cases) {
        // The call has to come before the table is read, as it is what creates the entry.
        const int index = c.call();
        EXPECT_STREQ(sv.configstrings[c.configstring], c.text);
        // The absolute position is turned back into an index within its range by testing the
        // highest range first; CS_SOUNDS + 2, for instance, passes both tests by and gives 2.
        EXPECT_EQ(index, c.configstring - (c.configstring >= CS_ITEMS  ? CS_ITEMS
                                           : c.configstring >= CS_1588 ? CS_1588
                                                                       : CS_SOUNDS));
    }
    // The index counts from 1652, so 3 lands on 1655.
    SV_SetConfigstring1652(3, "three");
    EXPECT_STREQ(sv.configstrings[1655], "three");
    // The name is refused with the index for none. Cutting it short could make two long names
    // share one entry.
    EXPECT_EQ(SV_SoundIndex(std::string(1030, 's').c_str(), qfalse), 0) << "too long for the key";
}

/* ---------------------------------------------------------------- models */

TEST_F(ConfigstringTest, AModelEntryLivesWhileAnEntityUsesIt) {
    // Two entities share one entry, and the count of users goes 2, 1, 0 as they take the model and
    // drop it.
    gentity_t *a = SV_GameEntityForNum(1);
    gentity_t *b = SV_GameEntityForNum(2);
    ASSERT_TRUE(SV_SetModel(a, "models/crate.tik"));
    ASSERT_TRUE(SV_SetModel(b, "models/crate.tik"));
    const int index = a->s.modelindex;
    EXPECT_GT(index, 0);
    EXPECT_EQ(b->s.modelindex, index);
    EXPECT_STREQ(sv.configstrings[CS_MODELS + index], "models/crate.tik");
    EXPECT_EQ(SV_ModelIndexUsers(index), 2);
    EXPECT_NE(a->r.tiki, nullptr);
    EXPECT_NE(a->s.usageIndex, b->s.usageIndex) << "every change is stamped";

    SV_ClearModel(a);
    EXPECT_EQ(a->s.modelindex, 0);
    EXPECT_EQ(a->r.tiki, nullptr);
    EXPECT_STREQ(sv.configstrings[CS_MODELS + index], "models/crate.tik") << "b still uses it";
    SV_ClearModel(b);
    // The entry is emptied in place, so the indices of later models, which other entities may
    // hold, stay as they were.
    EXPECT_STREQ(sv.configstrings[CS_MODELS + index], "");
    EXPECT_EQ(SV_ModelIndexUsers(index), 0);
}

TEST_F(ConfigstringTest, ModelWithoutAnInstanceChangesNothing) {
    gentity_t *a = SV_GameEntityForNum(1);
    ASSERT_TRUE(SV_SetModel(a, "models/crate.tik"));
    const int index = a->s.modelindex;
    // The new model must be found before the old one is given up, so a failed call leaves the
    // entity's index and the user count alone.
    EXPECT_FALSE(SV_SetModel(a, "models/missing.skd"));
    EXPECT_EQ(a->s.modelindex, index);
    EXPECT_TRUE(SV_SetModel(a, "models/crate.tik")) << "the same model again";
    // Setting the model an entity already has must not add a second use, or one later clear could
    // not bring the count back to zero.
    EXPECT_EQ(SV_ModelIndexUsers(index), 1);
    // A model index the module left out of range is never counted down.
    a->s.modelindex = 5000;
    EXPECT_TRUE(SV_SetModel(a, "models/barrel.tik"));
}

TEST_F(ConfigstringTest, AnEmptiedModelEntryIsReusedByTheNextLookup) {
    const int base = CS_MODELS;
    // Fill indices after the map's own, up to 7 with model names.
    std::vector<gentity_t *> ents;
    int first = 0;
    // Entities 10 to 16 each hold one model, which keeps all seven entries in use until one is
    // cleared on purpose.
    for (int i = 0; i < 7; i++) {
        gentity_t *e = SV_GameEntityForNum(10 + i);
        ASSERT_TRUE(SV_SetModel(e, va("models/m%d.tik", i)));
        if (!first) first = e->s.modelindex;
        ents.push_back(e);
    }
    gentity_t *fifth = ents[4];
    // The index is saved now because SV_ClearModel sets the entity's own to 0.
    const int emptied = fifth->s.modelindex;
    const int later = ents[6]->s.modelindex;
    // The gap must lie before the later name; otherwise the search would meet that name first and
    // the case would show nothing.
    ASSERT_LT(emptied, later);
    SV_ClearModel(fifth);
    EXPECT_STREQ(sv.configstrings[base + emptied], "");
    // The search stops at the gap: the later name is entered again there.
    EXPECT_EQ(SV_FindIndex("models/m6.tik", base, MAX_MODELS, qtrue), emptied);
    EXPECT_STREQ(sv.configstrings[base + emptied], "models/m6.tik");
    // The name now stands in the table twice. The old entry has to stay, since the seventh entity
    // still refers to it by number.
    EXPECT_STREQ(sv.configstrings[base + later], "models/m6.tik");
}

TEST_F(ConfigstringTest, ModelIndexCountsAUserAndAnswersTheInstance) {
    EXPECT_NE(SV_ModelIndex("models/tree.tik"), nullptr);
    // SV_ModelIndex answers the instance and not the number, so the number is looked up
    // separately, without creation, to be sure the entry was already there.
    const int index = SV_FindIndex("models/tree.tik", CS_MODELS, MAX_MODELS, qfalse);
    // The call counts as a user by itself, with no entity involved.
    EXPECT_EQ(SV_ModelIndexUsers(index), 1);
    EXPECT_EQ(SV_ModelIndex("*9"), nullptr) << "a brush model has no instance";
}

TEST_F(ConfigstringTest, BrushModelNamesAreNeverLookedForAsTikiFiles) {
    // Developer prints are dropped while this is off, so without it the check for a Tiki message
    // could pass merely because nothing was printed.
    Cvar_Set("developer", "1");
    std::string printed;
    {
        tw::PrintCapture capture;
        EXPECT_EQ(SV_ModelIndex("*1"), nullptr);
        // The text is copied out while the capture still exists, and the block ends it before the
        // checks print anything.
        printed = capture.text();
    }
    Cvar_Set("developer", "0");
    const int index = SV_FindIndex("*1", CS_MODELS, MAX_MODELS, qfalse);
    // Null says only that there is no instance: the name still gets an entry and a user, as the
    // next line shows.
    EXPECT_GT(index, 0);
    EXPECT_EQ(SV_ModelIndexUsers(index), 1);
    EXPECT_EQ(printed.find("Tiki"), std::string::npos) << printed;
}

/* ------------------------------------------------------------- user info */

TEST_F(ConfigstringTest, UserInfoKeepsTheTextAndItsName) {
    // The name is cut to 31 characters while the text keeps all 40 of its own, 6 + 40 = 46. The
    // last text is 12 + 2000 characters long and is cut to 1349.
    struct Case {
        std::string info;
        std::string name;
        size_t kept;
    } cases[] = {
        {"\\name\\Sarge\\rate\\25000", "Sarge", 22},
        {"\\rate\\1", "", 7},
        {"\\name\\" + std::string(40, 'n'), std::string(31, 'n'), 46},
        {"\\name\\x\\pad\\" + std::string(2000, 'p'), "x", 1349},
    };
    for (const Case &c : cases) {
        // Every row writes to the same client, so the second one, which has no name, also shows
        // that the earlier "Sarge" is cleared and not left behind.
        SV_SetUserinfo(3, c.info.c_str());
        EXPECT_STREQ(svs.clients[3].name, c.name.c_str()) << c.info.substr(0, 20);
        EXPECT_EQ(strlen(svs.clients[3].userinfo), c.kept) << c.info.substr(0, 20);
    }
    SV_SetUserinfo(3, nullptr);
    EXPECT_STREQ(svs.clients[3].userinfo, "");

    SV_SetUserinfo(2, "\\name\\Grunt");
    // Six bytes hold five characters and the terminator, so the copy is cut after the key.
    char small[6];
    SV_GetUserinfo(2, small, sizeof(small));
    EXPECT_STREQ(small, "\\name");
    char server[MAX_INFO_STRING];
    SV_GetServerinfo(server, sizeof(server));
    // One side is made a std::string so that the contents are compared and not two pointers.
    EXPECT_EQ(Info_ValueForKey(server, "sv_hostname"), std::string(Cvar_VariableString("sv_hostname")));
}
