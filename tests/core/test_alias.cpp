// Alias lists: lower-cased names, lazy sorting with duplicates, weighted
// random choice by prefix through the engine's generator, the parameter
// text with its messages, entries kept valid across a replacing sort, and
// "aliasdump" in the client program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/alias.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/random.h"
#include "core/zone.h"
#include "support/test_support.h"

namespace {

// Checks alias lists from adding entries to lookups, random choice, parameter parsing and the
// dump. Adding an entry marks a list dirty, and the next lookup sorts it, which is also when an
// older entry of the same name gives way to a newer one; many expectations depend on whether the
// list is clean or dirty at that moment. Parms runs the parameter parser on a single entry and
// returns what it printed. The fixture compares the number of TAG_TIKI zone blocks before and
// after each of its tests, so a test must delete its lists and free its loose entries. The last
// test needs no fixture, as it starts the client as a separate process.
class AliasTest : public ::testing::Test {
protected:
    void SetUp() override {
        tw::InitCoreServices();
        // Taken after the core services are up, so blocks they may hold are part of the baseline
        // and not counted as a leak.
        tikiBlocks = Z_TagBlocks(TAG_TIKI);
    }
    void TearDown() override {
        // The pointer is global and outlives the test, so it is cleared here to keep developer
        // output from carrying over into the next one.
        com_developer = nullptr;
        EXPECT_EQ(Z_TagBlocks(TAG_TIKI), tikiBlocks) << "alias memory left behind";
    }
    // Called before a test expects duplicate reports or the dump; the parameter messages are
    // captured without it.
    static void Developer() { com_developer = Cvar_Get("developer", "1", 0); }

    // Parses a parameter text into a fresh entry named "x"; returns what it printed.
    static std::string Parms(const char *text, AliasListNode *node) {
        // The messages quote the entry's name, so it has to be set before parsing for the expected
        // texts to hold.
        strcpy(node->aliasName, "x");
        tw::PrintCapture capture;
        Alias_ListAddParms(node, text);
        return capture.text();
    }
    // For entries that never joined a list; those in a list go with Alias_ListDelete. The subtitle
    // is a block of its own and must be freed first, while the entry still holds the pointer to
    // it.
    static void FreeNode(AliasListNode *node) {
        if (node->subtitle) Z_Free(node->subtitle);
        Z_Free(node);
    }

    size_t tikiBlocks = 0;
};

}  // namespace

/* ---------------------------------------------------- names and lookups */

TEST_F(AliasTest, NamesAreStoredLowerCasedAndBounded) {
    AliasList *list = AliasList_New("models/gun.tik");
    EXPECT_STREQ(list->name, "models/gun.tik");
    EXPECT_EQ(Alias_ListAdd(list, "Gun1", "sound/weapons/gun1.wav", ""), qtrue);
    EXPECT_EQ(list->dirty, 1);
    EXPECT_STREQ(Alias_ListFind(list, "gun1"), "sound/weapons/gun1.wav");
    EXPECT_EQ(list->dirty, 0);  // the lookup sorted it
    EXPECT_STREQ(Alias_ListFind(list, "GUN1"), "sound/weapons/gun1.wav");
    EXPECT_STREQ(Alias_ListFindNode(list, "gUn1")->aliasName, "gun1");
    // "gun" is only the start of "gun1"; this lookup needs the whole name, unlike the random one.
    EXPECT_EQ(Alias_ListFind(list, "gun"), nullptr);

    // 45 characters keep 39; a lookup of 40 or more finds nothing.
    std::string longName(45, 'L');
    Alias_ListAdd(list, longName.c_str(), std::string(200, 't').c_str(), nullptr);
    AliasListNode *n = Alias_ListFindNode(list, std::string(39, 'l').c_str());
    ASSERT_NE(n, nullptr);
    // The target is cut as well, from 200 characters to 127, and the null parameter text is
    // accepted.
    EXPECT_EQ(strlen(n->realName), 127u);
    EXPECT_EQ(Alias_ListFindNode(list, std::string(40, 'l').c_str()), nullptr);
    // Only storing cuts a name. The lookup does not cut its argument, so even the very string that
    // was added does not find its entry.
    EXPECT_EQ(Alias_ListFindNode(list, longName.c_str()), nullptr);

    // A lookup sorts a dirty list even when its name is too long to find.
    Alias_ListAdd(list, "late", "sound/late.wav", "");
    EXPECT_EQ(list->dirty, 1);
    EXPECT_EQ(Alias_ListFind(list, std::string(40, 'l').c_str()), nullptr);
    EXPECT_EQ(list->dirty, 0);

    EXPECT_EQ(Alias_ListAdd(nullptr, "a", "b", ""), qfalse);
    Alias_ListDelete(list);
}

TEST_F(AliasTest, NewEntriesAndListsStartAsTheModulesExpect) {
    AliasListNode *node = AliasListNode_New();
    // The default of 1 gives an entry without a "weight" parameter a share in random choice.
    EXPECT_FLOAT_EQ(node->weight, 1.0f);
    EXPECT_EQ(node->channel, 0);
    EXPECT_EQ(node->streamed, 0);
    EXPECT_EQ(node->subtitle, nullptr);
    EXPECT_EQ(node->next, nullptr);
    FreeNode(node);

    AliasList *unnamed = AliasList_New(nullptr);
    EXPECT_STREQ(unnamed->name, "");
    EXPECT_EQ(unnamed->count, 0);
    // The sorted array does not exist before the first sort; until then the entries are only in
    // the chain.
    EXPECT_EQ(unnamed->sorted, nullptr);
    Alias_ListDelete(unnamed);
}

TEST_F(AliasTest, DuplicatesInCleanAndDirtyLists) {
    Developer();
    AliasList *list = AliasList_New("dup");
    Alias_ListAdd(list, "gun1", "first.wav", "");
    {
        tw::PrintCapture capture;  // dirty: an exact repeat is refused at once
        Alias_ListAdd(list, "gun1", "second.wav", "");
        EXPECT_EQ(capture.text(), "DUPLICATE ALIASES: gun1 and gun1\n");
    }
    EXPECT_EQ(list->count, 1);
    Alias_ListSort(list);
    {
        // In a clean list the check ignores case, so "GUN1" meets the stored "gun1". The report
        // quotes the name as it was passed in.
        tw::PrintCapture capture;  // clean: another target is reported, the first kept
        Alias_ListAdd(list, "GUN1", "third.wav", "");
        Alias_ListAdd(list, "gun1", "first.wav", "");  // same target: silent
        EXPECT_EQ(capture.text(), "Duplicate Aliases for GUN1 in list dup.\n");
    }
    EXPECT_EQ(list->count, 1);
    EXPECT_STREQ(Alias_ListFind(list, "gun1"), "first.wav");

    // Dirty again: another spelling is kept until the sort keeps the newest.
    Alias_ListAdd(list, "other", "o.wav", "");
    // Adding "other" has made the list dirty, so the lenient check applies: "Gun1" gets past it
    // although it is stored as "gun1", and the count includes both until the sort.
    Alias_ListAdd(list, "Gun1", "newest.wav", "");
    EXPECT_EQ(list->count, 3);
    {
        tw::PrintCapture capture;
        Alias_ListSort(list);
        // Only the start of the message is compared; what follows "Last: " is left open.
        EXPECT_NE(capture.text().find("Duplicate Aliases for gun1 in list dup  Last: "), std::string::npos)
            << capture.text();
    }
    EXPECT_EQ(list->count, 2);
    EXPECT_STREQ(Alias_ListFind(list, "gun1"), "newest.wav");
    Alias_ListDelete(list);
}

TEST_F(AliasTest, SortOrdersByBytesAndRebuildsTheChain) {
    AliasList *list = AliasList_New("order");
    const char *names[] = {"b", "a2", "_x", "a10", "c", "a1", "B2"};
    for (const char *n : names) Alias_ListAdd(list, n, n, "");
    Alias_ListSort(list);
    // '_' (0x5F) comes before the lower-case letters (from 0x61), and "a10" before "a2" because
    // '1' is less than '2': digits are not read as numbers. "B2" lands after "b" only because it
    // is lower-cased first.
    const char *sorted[] = {"_x", "a1", "a10", "a2", "b", "b2", "c"};
    ASSERT_EQ(list->count, 7);
    for (int i = 0; i < 7; i++) EXPECT_STREQ(list->sorted[i]->aliasName, sorted[i]) << i;
    // The chain holds the same entries, largest first.
    int i = 6;
    for (AliasListNode *n = list->head; n; n = n->next, i--) EXPECT_EQ(n, list->sorted[i]);
    // Starting at 6 and stepping down once per entry, i ends at -1 only if the chain holds exactly
    // seven entries.
    EXPECT_EQ(i, -1);
    Alias_ListDelete(list);
}

/* -------------------------------------------------------- random choice */

TEST_F(AliasTest, RandomChoiceFollowsTheWeightsAndSkipsUnderscoreNames) {
    AliasList *list = AliasList_New("rnd");
    Alias_ListAdd(list, "gun1", "one.wav", "weight 1");
    Alias_ListAdd(list, "gun2", "two.wav", "weight 3");
    Alias_ListAdd(list, "gun_alt", "alt.wav", "weight 100");
    Alias_ListAdd(list, "guard", "guard.wav", "");

    int first, last;
    float total;
    // The sorted order is guard, gun1, gun2, gun_alt. "guard" does not match the prefix and
    // "gun_alt" has an underscore right after it, so the range is gun1 to gun2 and the total 1 + 3
    // = 4, without the 100.
    Alias_ListFindRandomRange(list, "GUN", &first, &last, &total);
    EXPECT_FLOAT_EQ(total, 4.0f);
    EXPECT_STREQ(list->sorted[first]->aliasName, "gun1");
    EXPECT_STREQ(list->sorted[last]->aliasName, "gun2");

    // Each draw is one 15-bit number scaled into [0, total): replay it.
    for (uint32_t seed = 0; seed < 3000; seed++) {
        Rand_Seed(seed);
        // A number below 8192 gives gun1, since 8192 / 32768 * 4 = 1, and the rest give gun2: one
        // chance in four. Seeding again with the same value makes the lookup draw the number just
        // computed here.
        const bool one = (float)Rand_Next() / 32768.0f * 4.0f < 1.0f;
        Rand_Seed(seed);
        AliasListNode *chosen = nullptr;
        const char *target = Alias_ListFindRandom(list, "gun", &chosen);
        ASSERT_STREQ(target, one ? "one.wav" : "two.wav") << seed;
        // Compares addresses, not text: the returned target is the entry's own buffer, not a copy,
        // and so lives only as long as the entry.
        ASSERT_EQ(chosen->realName, target);
    }

    Rand_Seed(12345);
    int ones = 0, draws = 8000;
    for (int i = 0; i < draws; i++) ones += !strcmp(Alias_ListFindRandom(list, "gun", nullptr), "one.wav");
    // The standard deviation for 8000 draws is about 0.005, so 0.02 leaves some four of them; the
    // fixed seed makes the result repeatable.
    EXPECT_NEAR((double)ones / draws, 0.25, 0.02);

    // The prefix matches whole names too, and an '_' right after it is excluded.
    EXPECT_STREQ(Alias_ListFindRandom(list, "gun_", nullptr), "alt.wav");
    // The remaining lookups cover a prefix that reaches one entry, one that matches none, an empty
    // one and one too long to be stored; the last three choose nothing.
    EXPECT_STREQ(Alias_ListFindRandom(list, "gua", nullptr), "guard.wav");
    EXPECT_EQ(Alias_ListFindRandom(list, "gx", nullptr), nullptr);
    EXPECT_EQ(Alias_ListFindRandom(list, "", nullptr), nullptr);
    EXPECT_EQ(Alias_ListFindRandom(list, std::string(40, 'g').c_str(), nullptr), nullptr);
    Alias_ListDelete(list);
}

TEST_F(AliasTest, RandomRangeLimitsAndEmptyCases) {
    AliasList *list = AliasList_New("range");
    int first, last;
    float total;
    Alias_ListFindRandomRange(list, "step", &first, &last, &total);
    // An empty list gives -1 for both ends, which callers must check before using them as indices.
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);

    // 100 matches with the binary search landing in the middle: 64 are taken.
    char name[32];
    for (int i = 0; i < 100; i++) {
        // The zero-padded numbers make byte order equal to numeric order. With "aaa" sorted to
        // index 0 and "zzz" to 101, the matches fill indices 1 to 100.
        snprintf(name, sizeof(name), "step%03d", i);
        Alias_ListAdd(list, name, name, "weight 2");
    }
    Alias_ListAdd(list, "aaa", "a", "");
    Alias_ListAdd(list, "zzz", "z", "");
    Alias_ListFindRandomRange(list, "step", &first, &last, &total);
    // 64 entries of weight 2 make 128, so the total covers only the entries taken, not the 200 of
    // all matches.
    EXPECT_FLOAT_EQ(total, 128.0f);
    EXPECT_GE(first, 1);
    EXPECT_LE(last, 100);
    int candidates = 0;
    for (int i = first; i <= last; i++) candidates += !strncmp(list->sorted[i]->aliasName, "step", 4);
    EXPECT_EQ(candidates, 64);
    for (int i = 0; i < 500; i++) {
        AliasListNode *chosen = nullptr;
        ASSERT_NE(Alias_ListFindRandom(list, "step", &chosen), nullptr);
        // Turns the chosen entry back into its index in the sorted array, to show that the draw
        // stays inside the range reported above.
        const int at = (int)(std::find(list->sorted, list->sorted + list->count, chosen) - list->sorted);
        ASSERT_TRUE(at >= first && at <= last) << at;
    }

    // Only weightless candidates: nothing is chosen.
    Alias_ListAdd(list, "mute1", "m1", "weight 0");
    Alias_ListAdd(list, "mute2", "m2", "weight 0");
    Alias_ListFindRandomRange(list, "mute", &first, &last, &total);
    // Both entries are found, so the null below comes from the total of 0 and not from a missing
    // match.
    EXPECT_EQ(last - first, 1);
    EXPECT_FLOAT_EQ(total, 0.0f);
    EXPECT_EQ(Alias_ListFindRandom(list, "mute", nullptr), nullptr);

    // PrepareName sorts a dirty list and nothing else.
    Alias_ListAdd(list, "late", "l", "");
    // The name need not exist in the list; the call is made for its sorting alone.
    Alias_ListPrepareName(list, "nothing");
    EXPECT_EQ(list->dirty, 0);
    Alias_ListDelete(list);
}

/* ----------------------------------------------------------- parameters */

TEST_F(AliasTest, SoundParametersFillTheEntry) {
    AliasListNode *n = AliasListNode_New();
    // After "soundparms" come volume, volumeMod, pitch, pitchMod, dist and maxDist in that order,
    // then a channel name and the storage word. "weapon" is channel 6, and "loaded" leaves
    // streamed at 0.
    EXPECT_EQ(Parms("weight 0.5 soundparms 1 0 1 0 100 1000 weapon loaded", n), "");
    EXPECT_FLOAT_EQ(n->weight, 0.5f);
    EXPECT_FLOAT_EQ(n->volume, 1);
    EXPECT_FLOAT_EQ(n->volumeMod, 0);
    EXPECT_FLOAT_EQ(n->pitch, 1);
    EXPECT_FLOAT_EQ(n->pitchMod, 0);
    EXPECT_FLOAT_EQ(n->dist, 100);
    EXPECT_FLOAT_EQ(n->maxDist, 1000);
    EXPECT_EQ(n->channel, 6);
    EXPECT_EQ(n->streamed, 0);
    FreeNode(n);

    // Across lines, keywords in any case, a quoted subtitle.
    n = AliasListNode_New();
    // Later keywords override what "soundparms" set: pitch goes from 1.1 to 0.9, dist from 64 to
    // 80 and the channel from dialog_secondary (7) to menu (9). maxDist has no later keyword here
    // and stays 512. The quotes keep the subtitle together as one value.
    EXPECT_EQ(Parms("SOUNDPARMS 0.8 0.2 1.1 0.3 64 512\n  Dialog_Secondary STREAMED\n"
                    "subtitle \"Move out, soldier!\" pitch 0.9 PitchMod 0.05 volumemod 0.1 dist 80 channel menu",
                    n),
              "");
    EXPECT_FLOAT_EQ(n->volume, 0.8f);
    EXPECT_FLOAT_EQ(n->maxDist, 512);
    EXPECT_EQ(n->streamed, 1);
    EXPECT_STREQ(n->subtitle, "Move out, soldier!");
    EXPECT_FLOAT_EQ(n->pitch, 0.9f);
    EXPECT_FLOAT_EQ(n->pitchMod, 0.05f);
    EXPECT_FLOAT_EQ(n->volumeMod, 0.1f);
    EXPECT_FLOAT_EQ(n->dist, 80);
    EXPECT_EQ(n->channel, 9);
    FreeNode(n);
}

TEST_F(AliasTest, BadParametersPrintAndKeepWhatTheyShould) {
    // Some texts show how the parser recovers. An unknown word is skipped alone, so in "frobnicate
    // 3" the 3 is reported as a second unknown parameter. "soundparms" with five numbers stops
    // with an error about the sixth, maxDist.
    struct Case {
        const char *text;
        const char *printed;
    } cases[] = {
        {"weight -1", "Weight value out of range in x alias\n"},
        {"pitch -2 pitchmod -1 volumemod -1 dist -5",
         "Pitch value out of range in x alias\nPitchMod value out of range in x alias\n"
         "volumeMod value out of range in x alias\ndist value out of range in x alias\n"},
        {"channel", "\n\n BAD DISTANCE\n\n"},
        {"dist", "\n\n BAD DISTANCE\n\n"},
        {"channel bogus", "bogus is not a valid channel on x alias.\n"},
        {"subtitle", "NULL subtitle on x alias.\n"},
        {"frobnicate 3", "Unknown parameter for x alias\nUnknown parameter for x alias\n"},
        {"weight", ""},  // a missing value ends the parsing silently
        {"soundparms 1 0 1 0 100",
         "ERROR getTokenFloat: maxDist value is hosed or wasn't found for x\n"},
        {"soundparms 1 -1 1 0 100 1000 bogus",
         "ERROR getTokenFloat: volumeMod value out of range in x alias\n"
         "bogus is not avalid channel on x alias.\n"
         "ERROR: defaulting x to not streamed - please setup alias properly.\n"},
        {"soundparms 1 0 1 0 100 1000 voice maybe weight 2",
         "ERROR: Expecting streamed or loaded in ubersound and got maybe on alias x\n"},
    };
    for (const Case &c : cases) {
        AliasListNode *n = AliasListNode_New();
        n->channel = 3;
        EXPECT_EQ(Parms(c.text, n), c.printed) << c.text;
        FreeNode(n);
    }

    // What the failing cases leave behind.
    AliasListNode *n = AliasListNode_New();
    Parms("weight -1 pitch -2 dist -5", n);
    // The rejected weight is not stored and the starting 1 remains.
    EXPECT_FLOAT_EQ(n->weight, 1.0f);
    EXPECT_FLOAT_EQ(n->pitch, 0);
    EXPECT_FLOAT_EQ(n->dist, 0);
    // "voice" alone would set 4. An unknown channel name does not keep the earlier choice but puts
    // the entry back to 0, "auto".
    Parms("channel voice channel bogus", n);
    EXPECT_EQ(n->channel, 0);
    Parms("soundparms 1 -1 1 0 100 1000 voice maybe weight 2", n);
    // The range message is printed, yet the number is still stored, unlike the rejected weight
    // above.
    EXPECT_FLOAT_EQ(n->volumeMod, -1);  // soundparms stores negative numbers
    EXPECT_EQ(n->channel, 4);
    EXPECT_FLOAT_EQ(n->weight, 2);  // parsing went on after the storage word
    // Reading "0x10" stops at the x and gives 0, while the exponent in "1e2" is understood and
    // gives 100.
    Parms("pitch 0x10 dist 1e2", n);  // decimal numbers only
    EXPECT_FLOAT_EQ(n->pitch, 0);
    EXPECT_FLOAT_EQ(n->dist, 100);
    // The second subtitle replaces the first, whose block has to be freed on the way: FreeNode
    // frees only the current one, and the block count in TearDown would show the other.
    Parms("subtitle first subtitle second", n);
    EXPECT_STREQ(n->subtitle, "second");
    FreeNode(n);
}

TEST_F(AliasTest, ChannelNamesBothWays) {
    // The position in this array is the channel number. Other tests here rely on the same numbers,
    // such as 4 for voice, 6 for weapon and 8 for dialog.
    const char *names[] = {"auto",  "body",   "item",  "weaponidle", "voice",
                           "local", "weapon", "dialog_secondary", "dialog", "menu"};
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(S_ChannelNameToNum(names[i]), i);
        EXPECT_STREQ(S_ChannelNumToName(i), names[i]);
    }
    EXPECT_EQ(S_ChannelNameToNum("WeaponIdle"), 3);
    // Unknown names give -1 rather than 0, because 0 is a real channel, "auto".
    EXPECT_EQ(S_ChannelNameToNum("music"), -1);
    EXPECT_EQ(S_ChannelNumToName(-1), nullptr);
    EXPECT_EQ(S_ChannelNumToName(10), nullptr);
}

/* --------------------------------------------------------- held entries */

// A module holds an entry from a lookup; a later sort that replaces it by a
// newer spelling must not free it under the module.
TEST_F(AliasTest, ReplacedEntriesStayValidUntilTheListIsCleared) {
    AliasList *list = AliasList_New("held");
    Alias_ListAdd(list, "radio", "old.wav", "subtitle \"Over.\" soundparms 1 0 1 0 64 512 dialog loaded");
    AliasListNode *held = nullptr;
    ASSERT_NE(Alias_ListFindRandom(list, "radio", &held), nullptr);
    const size_t blocksWithOne = Z_TagBlocks(TAG_TIKI);

    // Makes the list dirty again. In a clean list the following "RADIO" would be refused as a
    // duplicate and nothing would be replaced.
    Alias_ListAdd(list, "other", "o.wav", "");
    Alias_ListAdd(list, "RADIO", "new.wav", "");
    Alias_ListSort(list);
    EXPECT_STREQ(Alias_ListFind(list, "radio"), "new.wav");
    EXPECT_EQ(list->count, 2);

    // Still readable (the sanitizer build checks the reads) and out of the chain.
    EXPECT_STREQ(held->realName, "old.wav");
    EXPECT_STREQ(held->subtitle, "Over.");
    EXPECT_EQ(held->channel, 8);
    // The retired entry no longer links into the chain, so code holding it cannot walk from it
    // into the live list.
    EXPECT_EQ(held->next, nullptr);
    for (AliasListNode *n = list->head; n; n = n->next) EXPECT_NE(n, held);
    // The two added entries bring blocks of their own. Had the sort freed the old entry and its
    // subtitle, that would have offset them.
    EXPECT_GT(Z_TagBlocks(TAG_TIKI), blocksWithOne);

    // Clearing frees everything, the retired entry included; the list is reusable.
    Alias_ListClear(list);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->dirty, 0);
    EXPECT_EQ(list->head, nullptr);
    EXPECT_EQ(Alias_ListFind(list, "radio"), nullptr);
    Alias_ListAdd(list, "radio", "again.wav", "");
    EXPECT_STREQ(Alias_ListFind(list, "radio"), "again.wav");
    Alias_ListDelete(list);  // the fixture checks nothing is left
}

/* ------------------------------------------------------ the global list */

TEST_F(AliasTest, GlobalListIsCreatedOnFirstUseAndDumped) {
    EXPECT_EQ(Alias_GetGlobalList(), nullptr);
    // Finds nothing, but creates the global list on the way; that is why the getter returns one on
    // the next line.
    EXPECT_EQ(Alias_Find("x"), nullptr);
    AliasList *global = Alias_GetGlobalList();
    ASSERT_NE(global, nullptr);
    EXPECT_STREQ(global->name, "Global");

    Alias_Add("snd_door_open", "sound/doors/open1.wav", "weight 2");
    Alias_Add("snd_door_close", "sound/doors/close1.wav", "");
    Alias_Add("Snd_Door_Open", "sound/doors/open2.wav", "");  // kept until sorted, then wins
    // Only "snd_door_close" starts with this prefix. The lookup also sorts the list, so the older
    // open entry has been replaced before the dump.
    EXPECT_STREQ(Alias_FindRandom("snd_door_c", nullptr), "sound/doors/close1.wav");

    Developer();
    {
        tw::PrintCapture capture;
        Cmd_AddCommand("aliasdump", Alias_Dump_f);
        Cmd_ExecuteString("aliasdump");
        // Names are right-aligned in 32 columns, so the 14 characters of "snd_door_close" need 18
        // spaces before them. The open entry shows 1.00, not 2.00, because the newer entry came
        // without parameters and does not inherit the old weight.
        EXPECT_EQ(capture.text(),
                  "Alias List: Global\n"
                  "Alias Name / Weight / Real Name\n" +
                  std::string(32 - 14, ' ') + "snd_door_close 1.00 sound/doors/close1.wav\n" +
                  std::string(32 - 13, ' ') + "snd_door_open 1.00 sound/doors/open2.wav\n" +
                  "2 total aliases\n");
    }
    com_developer = Cvar_Get("developer", "0", 0);
    // Needed as well as the line above, because Cvar_Get does not change the value of a variable
    // that already exists.
    Cvar_Set("developer", "0");
    {
        tw::PrintCapture capture;  // a developer print only
        Alias_Dump();
        EXPECT_EQ(capture.text(), "");
    }

    Alias_Clear();  // emptied, not freed
    EXPECT_EQ(Alias_GetGlobalList(), global);
    EXPECT_EQ(global->count, 0);
    EXPECT_EQ(Alias_Find("snd_door_open"), nullptr);
    // Deleting the global list also clears the module's pointer to it, so the getter returns null
    // instead of freed memory and a later first use can create a new list.
    Alias_ListDelete(global);
    EXPECT_EQ(Alias_GetGlobalList(), nullptr);
}

// The client program registers "aliasdump" at its start-up.
TEST(AliasProgram, ClientRegistersAliasdump) {
    tw::TempDir dir;
    dir.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n");
    // The commands go in the order given: "developer" is set before the dump, which is a developer
    // print, and "+quit" ends the program. The limit of 20000 matters only if it hangs.
    auto r = tw::RunProgram(TARNWHEEL_PATH,
                            {"+set", "fs_basepath", dir.path(), "+set", "developer", "1", "+aliasdump", "+quit"},
                            dir.path(), "", 20000);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Nothing has added an alias in the fresh process, so the header is followed directly by a
    // count of 0.
    EXPECT_NE(r.output.find("Alias List: Global\nAlias Name / Weight / Real Name\n0 total aliases\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Unknown command \"aliasdump"), std::string::npos) << r.output;
}
