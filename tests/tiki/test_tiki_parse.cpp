// The TIKI parser: sections, animations with flags and frame commands, init
// commands, includes filtered by map, head lists, the compiled setup stream
// (decoded back into operations, and read once by an independent Python
// reader) and the faults: bounded names and lists, a stream that does not
// fit, too many surfaces, hostile nesting.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "core/zone.h"
#include "net/huffman.h"
#include "setup_stream.h"
#include "tiki_fixture.h"
#include "tiki_hooks.h"
#include "animgen/animgen.h"
#include "tiki/anim_cache.h"
#include "tiki/tiki_internal.h"
#include "tiki/tiki_parse.h"

using tikitest::DecodeSetupStream;
using tikitest::TikiTest;
using Ops = std::vector<std::string>;

namespace {

// One parse of a file; the arena and the tokenizer go with it.
struct Parsed {
    // Holds the entries, commands and setup stream the tests look at; it must outlive every
    // pointer taken from it.
    std::unique_ptr<TikiLoadContext> c{new TikiLoadContext};
    bool ok = false;
    // TIKI_FreeTempStorage takes no context, so the arena is not tied to one parse. Where a test
    // keeps two of these, read the commands of one before the other is destroyed.
    ~Parsed() {
        c->tikiFile.Close();
        TIKI_FreeTempStorage();
    }
};

// Fixture for tests that mostly stop after TIKI_ParseFile and inspect the load context, before any
// definition is made. Tests that call TIKI_LoadTIKIfile instead have to free the result
// themselves.
class TikiParseTest : public TikiTest {
protected:
    void SetUp() override {
        TikiTest::SetUp();
        tikitest::ClearFakeSkelModels();
        tikitest::LoadedResources().clear();
    }
    void TearDown() override {
        tikitest::ClearFakeSkelModels();
        TikiTest::TearDown();
    }

    // Returns the context on failure too, with ok false, so a test can look at what was printed.
    // The default name matters: many expected messages and locations contain models/t.tik.
    std::unique_ptr<Parsed> Parse(const std::string &text, const std::string &name = "models/t.tik") {
        Write(name, text);
        auto p = std::make_unique<Parsed>();
        p->ok = TIKI_ParseFile(p->c.get(), name.c_str());
        return p;
    }
    // A file with the given setup section and one animation.
    std::unique_ptr<Parsed> ParseSetup(const std::string &setup) {
        return Parse("TIKI\nsetup\n{\n" + setup + "\n}\nanimations\n{\nidle idle.skc\n}\n");
    }
    bool PrintedHas(const std::string &text) { return Printed().find(text) != std::string::npos; }
};

// Arguments of a frame command without its frame word, which is stored in frame_num.
std::vector<std::string> Args(const dloadframecmd_t *cmd) {
    return std::vector<std::string>(cmd->args, cmd->args + cmd->num_args);
}

/* ------------------------------------------------------------- the file */

TEST_F(TikiParseTest, FilesThatYieldNothing) {
    // Each text must make the parse fail and print the message, which may be just a part of the
    // full line. The header is compared exactly, so neither another case nor extra letters pass,
    // and an animations section without entries counts as none.
    struct Case {
        const char *name;
        const char *text;
        const char *message;
    } cases[] = {
        {"lower-case header", "tiki\nanimations { idle a.skc }\n",
         "TIKI_LoadTIKIfile: def file models/t.tik has wrong header (tiki should be TIKI)\n"},
        {"header glued to more", "TIKIx\n", "has wrong header (TIKIx should be TIKI)\n"},
        {"no animations", "TIKI\nsetup { scale 2 }\n", "TIKI_LoadTIKIfile: No valid animations found in models/t.tik.\n"},
        {"empty animations", "TIKI\nanimations\n{\n}\n", "No valid animations found"},
        {"failed setup", "TIKI\nsetup\n{\ncase headmodel a\n", "unexpected end of file while parsing 'case' switch"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Parse(c.text);
        EXPECT_FALSE(p->ok);
        EXPECT_TRUE(PrintedHas(c.message)) << Printed();
    }
    // A missing file is reported by the full load, which returns null before the file is noted as
    // a loaded resource.
    EXPECT_EQ(TIKI_LoadTIKIfile("models/none.tik"), nullptr);
    EXPECT_TRUE(PrintedHas("Tiki:LoadFile Couldn't load models/none.tik\n"));
    EXPECT_TRUE(tikitest::LoadedResources().empty());  // nothing loaded, nothing shown
}

TEST_F(TikiParseTest, LoadsGiveBackTheirMemory) {
    // Three hundred entries share one file and have a command each, so parsing makes plenty of
    // allocations to lose track of.
    std::string anims;
    for (int i = 0; i < 300; i++) anims += "a" + std::to_string(i) + " a.skc\n{\nclient\n{\n0 sound x y\n}\n}\n";
    Write("models/good.tik", "TIKI\ninit\n{\nserver\n{\ncmd a b\n}\n}\nanimations\n{\n" + anims + "}\n");
    // The fault stands after all the animations, in an unfinished case line, so the failure comes
    // when the arena is already well filled.
    Write("models/bad.tik", "TIKI\nanimations\n{\n" + anims + "}\nsetup\n{\ncase k\n");
    // The animation is cached first, so the definition's own blocks count.
    Write("a.skc", animgen::WriteV14(animgen::Make({"Bip01 rot"}, 2, false)));
    // FindFilename gives the position for the name, Add puts the row there, and the reference
    // counts below are read from that same position.
    int at;
    SkeletorCache_FindFilename("a.skc", &at);
    ASSERT_TRUE(SkeletorCache_Add("a.skc", qtrue, at));
    // Both counts are taken after the animation has been cached, so its blocks are already inside
    // the baseline.
    size_t general = Z_TagBlocks(TAG_GENERAL), tiki = Z_TagBlocks(TAG_TIKI);
    EXPECT_EQ(TIKI_LoadTIKIfile("models/bad.tik"), nullptr);
    EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), general);
    EXPECT_EQ(Z_TagBlocks(TAG_TIKI), tiki);
    dtikianim_t *def = TIKI_LoadTIKIfile("models/good.tik");
    ASSERT_NE(def, nullptr);
    // All 300 entries and the init command live in the definition's single block, and each entry
    // holds its own reference to the shared row, hence the count of 300.
    EXPECT_EQ(def->num_anims, 300);
    EXPECT_EQ(def->num_server_initcmds, 1);
    EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), general);  // the arena is gone
    EXPECT_EQ(Z_TagBlocks(TAG_TIKI), tiki + 1);     // the definition alone stays
    EXPECT_EQ(SkeletorCache_RefCount(SkeletorCache_RowAt(at)), 300);
    // Freeing drops all 300 references, but the row itself stays at a count of 0 until the cache
    // is cleared.
    TIKI_FreeDefinition(def);
    EXPECT_EQ(Z_TagBlocks(TAG_TIKI), tiki);
    EXPECT_EQ(SkeletorCache_RefCount(SkeletorCache_RowAt(at)), 0);
    SkeletorCache_Clear();
}

TEST_F(TikiParseTest, UnknownSectionsAreSkippedByLine) {
    // The skipped line ends in the word animations. If only the first word were dropped, that word
    // would open a section and the real one would be misread.
    auto p = Parse("TIKI\nbogus stuff here animations\nanimations\n{\nidle idle.skc\n}\n");
    ASSERT_TRUE(p->ok);
    EXPECT_EQ(p->c->numanims, 1);
    EXPECT_TRUE(PrintedHas("TIKI_LoadTIKIfile: unknown section bogus in models/t.tik online 2, skipping line.\n"));
}

TEST_F(TikiParseTest, LoadHandsOnADefinitionWithTicks) {
    Write("models/m.tik", "TIKI\nsetup\n{\nscale 2\ncase headmodel a\n{\n}\n}\nanimations\n{\nidle idle.skc\n}\n");
    // The entry in the file is enough for the parse to succeed, even though its animation can't be
    // loaded; the result is a definition without animations, not a null.
    dtikianim_t *tiki = TIKI_LoadTIKIfile("models/m.tik");
    ASSERT_NE(tiki, nullptr);
    EXPECT_STREQ(tiki->name, "models/m.tik");
    // idle.skc does not exist: the definition holds no animation.
    EXPECT_EQ(tiki->num_anims, 0);
    EXPECT_TRUE(PrintedHas("TIKI_InitTiki: Failed to load animation 'idle.skc' at "));
    EXPECT_STREQ(tiki->headmodels, "a\n");
    // The setup stream is copied whole, case block included. Choosing among cases is left to the
    // building of an instance, so a definition can serve every variant.
    EXPECT_EQ(DecodeSetupStream(tiki->modelData, tiki->modelDataSize),
              (Ops{"0 2", "13", "11 headmodel", "12 a", "14", "15"}));
    // Bounds that were never set are far apart: they become a small box.
    EXPECT_EQ(tiki->mins[0], -4.0f);
    EXPECT_EQ(tiki->maxs[2], 4.0f);
    // Compared with a file whose animation loads, the entry beginning with g is absent.
    EXPECT_EQ(tikitest::LoadedResources(),
              (std::vector<std::string>{"amodels/m.tik", "emodels/m.tik", "hmodels/m.tik", "bmodels/m.tik",
                                        "cmodels/m.tik", "dmodels/m.tik"}));
    // This fixture keeps no list of definitions, so the test frees its own.
    TIKI_Free(tiki);
}

/* ---------------------------------------------------------- animations */

TEST_F(TikiParseTest, AnimationEntries) {
    auto p = Parse(
        "TIKI\n$path models/human\nanimations\n{\n"
        "idle idle.skc\n"
        "run1 run.skc random\n"
        "walk walk.skc weight 3.5 crossblend 0.5\n"
        "strafe strafe.skc deltadriven default_angles\n"
        "turn turn.skc notimecheck dontrepeate\n"
        "a1 a.skc autosteps_run\n"
        "a2 a.skc autosteps_walk\n"
        "a3 a.skc autosteps_dog\n"
        "a4 a.skc RANDOM Bogus\n"
        "}\n");
    ASSERT_TRUE(p->ok);
    // Giving a weight sets 0x01 just as random does. The autosteps words build on each other: dog
    // sets 0x04, walk 0x14 and run 0x1C. Without options the weight is 1 and the blend time 0.2.
    // RANDOM works in upper case, and Bogus is reported without costing the entry its other flags.
    struct Want {
        const char *alias, *file;
        int flags;
        float weight, blend;
    } want[] = {
        {"idle", "models/human/idle.skc", 0, 1.0f, 0.2f},  {"run1", "models/human/run.skc", 0x01, 1.0f, 0.2f},
        {"walk", "models/human/walk.skc", 0x01, 3.5f, 0.5f}, {"strafe", "models/human/strafe.skc", 0x28, 1.0f, 0.2f},
        {"turn", "models/human/turn.skc", 0x12, 1.0f, 0.2f}, {"a1", "models/human/a.skc", 0x1C, 1.0f, 0.2f},
        {"a2", "models/human/a.skc", 0x14, 1.0f, 0.2f},     {"a3", "models/human/a.skc", 0x04, 1.0f, 0.2f},
        {"a4", "models/human/a.skc", 0x01, 1.0f, 0.2f},
    };
    ASSERT_EQ(p->c->numanims, (int)(sizeof(want) / sizeof(want[0])));
    for (int i = 0; i < p->c->numanims; i++) {
        const TikiLoadAnim *a = p->c->loadanims[i];
        SCOPED_TRACE(want[i].alias);
        EXPECT_STREQ(a->alias, want[i].alias);
        EXPECT_STREQ(a->name, want[i].file);
        EXPECT_EQ(a->flags, want[i].flags);
        EXPECT_FLOAT_EQ(a->weight, want[i].weight);
        EXPECT_FLOAT_EQ(a->blendtime, want[i].blend);
        EXPECT_EQ(std::string(a->location), "models/t.tik, line: " + std::to_string(5 + i));
    }
    EXPECT_TRUE(PrintedHas("Unknown Animation flag Bogus for anim 'a4' in models/t.tik\n"));
}

TEST_F(TikiParseTest, FrameCommands) {
    // The lines cover each word for a frame, a plain number, one number below the range and two
    // lines that begin with a parenthesis. The server block and the unknown word after it show
    // that the entry is read to its end.
    auto p = Parse(
        "TIKI\nanimations\n{\n"
        "fire fire.skc\n"
        "{\n"
        "  client\n  {\n"
        "    start sound a\n"
        "    12 tagspawn b c\n"
        "    every loop\n"
        "    EXIT x\n    entry y\n    enter z\n"
        "    end e1 e2\n    last l\n    first f\n"
        "    -6 bad\n"
        "    ( inner 1 )\n"
        "    ) closing\n"
        "  }\n"
        "  server\n  {\n    7 hit\n  }\n"
        "  bogus line\n"
        "}\n"
        "}\n");
    ASSERT_TRUE(p->ok);
    const TikiLoadAnim *a = p->c->loadanims[0];
    // start and first both give 0, and entry and enter both give -3. The line with -6 is dropped,
    // so eleven commands remain of twelve, and the rejected number does not carry over to the
    // parenthesised lines after it.
    struct Want {
        int frame;
        std::vector<std::string> args;
    } want[] = {
        {0, {"sound", "a"}}, {12, {"tagspawn", "b", "c"}}, {-1, {"loop"}}, {-2, {"x"}}, {-3, {"y"}},
        {-3, {"z"}},         {-4, {"e1", "e2"}},           {-5, {"l"}},    {0, {"f"}},
        // A parenthesised line keeps the frame before it and its own tokens.
        {0, {"(", "inner", "1", ")"}}, {0, {")", "closing"}},
    };
    ASSERT_EQ(a->num_client_cmds, (int)(sizeof(want) / sizeof(want[0])));
    for (int i = 0; i < a->num_client_cmds; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a->loadclientcmds[i]->frame_num, want[i].frame);
        EXPECT_EQ(Args(a->loadclientcmds[i]), want[i].args);
    }
    ASSERT_EQ(a->num_server_cmds, 1);
    EXPECT_EQ(a->loadservercmds[0]->frame_num, 7);
    EXPECT_EQ(Args(a->loadservercmds[0]), (std::vector<std::string>{"hit"}));
    EXPECT_STREQ(a->loadservercmds[0]->location, "models/t.tik, line: 23");
    EXPECT_TRUE(PrintedHas("TIKI_ParseFrameCommands: illegal frame number -6 on line 17 in models/t.tik\n"));
    EXPECT_TRUE(PrintedHas("TIKI_ParseAnimationCommands: unknown anim command 'bogus' in 'models/t.tik' on line 25"));
}

TEST_F(TikiParseTest, CommandListsAreBounded) {
    // Two commands more than the client limit of 128, one more than the server limit of 32, and
    // later four arguments more than the limit of 256.
    std::string client, server, args;
    for (int i = 0; i < 130; i++) client += "1 c" + std::to_string(i) + "\n";
    for (int i = 0; i < 33; i++) server += "1 s\n";
    for (int i = 0; i < 260; i++) args += " a";
    auto p = Parse("TIKI\nanimations\n{\nx x.skc\n{\nclient\n{\n" + client + "}\nserver\n{\n" + server +
                   "2" + args + "\n}\n}\n}\n");
    ASSERT_TRUE(p->ok);
    // A full list drops what follows and the parse still succeeds. The server block is found after
    // the overfull client block, so the surplus lines are passed over up to the right brace.
    const TikiLoadAnim *a = p->c->loadanims[0];
    EXPECT_EQ(a->num_client_cmds, 128);
    EXPECT_EQ(Args(a->loadclientcmds[127]), (std::vector<std::string>{"c127"}));
    EXPECT_EQ(a->num_server_cmds, 32);
    EXPECT_TRUE(PrintedHas("TIKI_ParseFrameCommands: too many anim commands in models/t.tik starting on line"));

    // The long line needs a file of its own: in the first one it came after the server list was
    // full and was not stored.
    auto q = Parse("TIKI\nanimations\n{\nx x.skc\n{\nserver\n{\n1" + args + "\n}\n}\n}\n");
    ASSERT_TRUE(q->ok);
    EXPECT_EQ(q->c->loadanims[0]->loadservercmds[0]->num_args, 256);
    EXPECT_TRUE(PrintedHas("TIKI_ParseFrameCommands: too many args in anim commands in models/t.tik.\n"));
}

TEST_F(TikiParseTest, TooManyAnimationsAndLongAliases) {
    // One entry more than fits, then another with a command block of its own. 4095 are kept, so
    // the last alias is a4094, and the surplus block must be passed over without upsetting the
    // section.
    std::string entries;
    for (int i = 0; i < 4096; i++) entries += "a" + std::to_string(i) + " f.skc\n";
    entries += std::string(48, 'x') + " long.skc\n{\nclient\n{\n0 x\n}\n}\n";
    auto p = Parse("TIKI\nanimations\n{\n" + entries + "}\n");
    ASSERT_TRUE(p->ok);
    EXPECT_EQ(p->c->numanims, 4095);
    EXPECT_STREQ(p->c->loadanims[4094]->alias, "a4094");
    EXPECT_TRUE(PrintedHas("TIKI_ParseAnimations: Too many animations in 'models/t.tik'.\n"));

    // The alias field takes 47 characters and the terminating zero. With 48 the entry is refused
    // together with its command block; if the block were left unread, its words would be taken for
    // entries.
    auto q = Parse("TIKI\nanimations\n{\n" + std::string(48, 'x') + " long.skc\n{\nclient\n{\n0 x\n}\n}\n" +
                   std::string(47, 'y') + " ok.skc\n}\n");
    ASSERT_TRUE(q->ok);
    ASSERT_EQ(q->c->numanims, 1);
    EXPECT_EQ(std::string(q->c->loadanims[0]->alias), std::string(47, 'y'));
    EXPECT_TRUE(PrintedHas("TIKI_ParseAnimations: Anim alias name " + std::string(48, 'x') + " is too long in models/t.tik.\n"));
}

TEST_F(TikiParseTest, AnimationFileNamesAreBounded) {
    // A 250-character path prefix and a 200-character file name: the file
    // name field holds 127 characters.
    std::string dir(250, 'd'), file(200, 'f');
    auto p = Parse("TIKI\n$path " + dir + "\nanimations\n{\nidle " + file + "\n{\nclient\n{\n0 x\n}\n}\n}\n");
    ASSERT_TRUE(p->ok);
    const TikiLoadAnim *a = p->c->loadanims[0];
    // Path, slash and name make 451 characters, cut to the first 127, which all come from the
    // directory.
    EXPECT_EQ(std::string(a->name), (dir + "/" + file).substr(0, 127));
    // The locations of the entry and its command are checked because a name written past its field
    // could damage what is stored near it.
    EXPECT_STREQ(a->location, "models/t.tik, line: 5");
    EXPECT_STREQ(a->loadclientcmds[0]->location, "models/t.tik, line: 9");
}

TEST_F(TikiParseTest, InitCommands) {
    // Five more than the 160 server commands that fit. The client block, the unknown word and the
    // animations after it show that the rest of the file is still read properly.
    std::string many;
    for (int i = 0; i < 165; i++) many += "cmd" + std::to_string(i) + " x\n";
    auto p = Parse("TIKI\ninit\n{\nclient\n{\nsurface all +nodraw\nsound x\n}\nserver\n{\n" + many +
                   "}\nwhat now\n}\nanimations\n{\nidle i.skc\n}\n");
    ASSERT_TRUE(p->ok);
    ASSERT_EQ(p->c->numclientinitcmds, 2);
    // Init commands have no frame word, so the keyword stays as args[0].
    const dloadinitcmd_t *c0 = p->c->loadclientinitcmds[0];
    EXPECT_EQ(std::vector<std::string>(c0->args, c0->args + c0->num_args),
              (std::vector<std::string>{"surface", "all", "+nodraw"}));
    EXPECT_EQ(p->c->numserverinitcmds, 160);
    EXPECT_STREQ(p->c->loadserverinitcmds[159]->args[0], "cmd159");
    EXPECT_EQ(p->c->numanims, 1);  // the rest of the full block was passed over
    EXPECT_TRUE(PrintedHas("TIKI_ParseInit: unknown init command what in models/t.tik on line"));
}

/* ------------------------------------------------------------ includes */

TEST_F(TikiParseTest, IncludesFilteredByMap) {
    // A pattern with one place for the filters. The block holds an animation and a setup line, so
    // both kinds of content show whether it was entered, and the section after it shows that
    // reading goes on behind the closing brace.
    const std::string body =
        "TIKI\nanimations\n{\nbase b.skc\n}\n"
        "includes %s\n{\nanimations\n{\nextra e.skc\n}\nsetup\n{\nscale 3\n}\n}\n"
        "animations\n{\nafter a.skc\n}\n";
    // A filter matches when the map name begins with it, case included: dm/m fits dm/mohdm1, while
    // DM/ and the longer dm/mohdm12 do not. One match among several filters is enough. With no
    // mapname, utils and its beginning ut match. ironcrestserver and gallow are entered although
    // the map is obj/x.
    struct Case {
        const char *mapname;  // null: the cvar is not registered
        const char *filters;
        bool entered;
    } cases[] = {
        {nullptr, "utils", true},        {nullptr, "ut", true},           {nullptr, "dm/", false},
        {"dm/mohdm1", "dm/", true},      {"dm/mohdm1", "obj/ dm/m", true}, {"dm/mohdm1", "DM/", false},
        {"dm/mohdm1", "dm/mohdm12", false}, {"obj/x", "ironcrestserver", true}, {"obj/x", "gallow", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mapname ? c.mapname : "(none)") + " / " + c.filters);
        // The cases without a map come first, because the cvar stays registered for the later
        // rounds once it has been created.
        if (c.mapname) {
            Cvar_Get("mapname", "", 0);
            Cvar_Set("mapname", c.mapname);
        }
        char text[1024];
        snprintf(text, sizeof(text), body.c_str(), c.filters);
        auto p = Parse(text);
        ASSERT_TRUE(p->ok);
        std::vector<std::string> aliases;
        for (int i = 0; i < p->c->numanims; i++) aliases.push_back(p->c->loadanims[i]->alias);
        if (c.entered) {
            // Animations from separate sections join one list in file order.
            EXPECT_EQ(aliases, (std::vector<std::string>{"base", "extra", "after"}));
            EXPECT_EQ(DecodeSetupStream(*p->c), (Ops{"0 3"}));
        } else {
            // A block that is not entered must leave nothing behind, so its scale is missing from
            // the stream too.
            EXPECT_EQ(aliases, (std::vector<std::string>{"base", "after"}));
            EXPECT_TRUE(DecodeSetupStream(*p->c).empty());
        }
    }
}

TEST_F(TikiParseTest, IncludesFaults) {
    // Both faults are reported, but neither fails the parse. A file without animations would fail,
    // so ok also shows that idle inside the unfinished block was read.
    auto p = Parse("TIKI\nincludes utils\n{\nincludes utils\nanimations\n{\nidle i.skc\n}\n");
    EXPECT_TRUE(p->ok);
    EXPECT_TRUE(PrintedHas("TIKI_LoadTIKIfile: Nested Includes section in models/t.tik on line 4, the animations will be fubar\n"));
    EXPECT_TRUE(PrintedHas("TIKI_LoadTIKIfile: Include section in models/t.tik did not terminate\n"));
}

TEST_F(TikiParseTest, MapSpecBlocks) {
    Cvar_Get("mapname", "", 0);
    Cvar_Set("mapname", "dm/bridge");
    // The first block contains braces of its own, so passing over it means counting them; stopping
    // at the first closing brace would leave the rest to be read as entries.
    auto p = Parse(
        "TIKI\nanimations\n{\nidle i.skc\n"
        "$mapspec obj/ {\nskipped s.skc\n{\nclient\n{\n0 x\n}\n}\n}\n"
        "$mapspec dm/ {\nkept k.skc\n}\n"
        "$mapspec obj/ {\nalso a.skc\n}\n"  // entered: one block matched already
        "last l.skc\n}\n");
    ASSERT_TRUE(p->ok);
    std::vector<std::string> aliases;
    for (int i = 0; i < p->c->numanims; i++) aliases.push_back(p->c->loadanims[i]->alias);
    EXPECT_EQ(aliases, (std::vector<std::string>{"idle", "kept", "also", "last"}));
}

TEST_F(TikiParseTest, DeeplyNestedMapSpecBlocksArePassedOver) {
    // Deep enough to run the stack out if every level recursed.
    const int levels = 40000;
    // One entry sits inside the innermost block and one after all the closing braces. Finding top
    // alone shows that the nested blocks were skipped and that their braces were counted correctly
    // to the last.
    std::string text = "TIKI\nanimations\n{\n";
    for (int i = 0; i < levels; i++) text += "$mapspec utils {\n";
    text += "deep d.skc\n";
    for (int i = 0; i < levels; i++) text += "}\n";
    text += "top t.skc\n}\n";
    auto p = Parse(text);
    ASSERT_TRUE(p->ok);
    ASSERT_EQ(p->c->numanims, 1);
    EXPECT_STREQ(p->c->loadanims[0]->alias, "top");
}

TEST_F(TikiParseTest, TokenizerIncludesMacrosAndPathsReachTheParser) {
    Write("models/common.tik", "$define snd steps\nrun run.skc\n{\nclient\n{\n0 sound $snd$/run\n}\n}\n");
    auto p = Parse("TIKI\n$path models/anims\nanimations\n{\n$include models/common.tik\nidle idle.skc\n}\n");
    ASSERT_TRUE(p->ok);
    ASSERT_EQ(p->c->numanims, 2);
    EXPECT_STREQ(p->c->loadanims[0]->name, "run.skc");  // the include has no path of its own
    EXPECT_STREQ(p->c->loadanims[0]->location, "models/common.tik, line: 2");
    EXPECT_EQ(Args(p->c->loadanims[0]->loadclientcmds[0]), (std::vector<std::string>{"sound", "steps/run"}));
    // Back in the outer file its $path applies again.
    EXPECT_STREQ(p->c->loadanims[1]->name, "models/anims/idle.skc");
}

/* ------------------------------------------------------- setup sections */

TEST_F(TikiParseTest, SetupCompilesToOperations) {
    // Each expected operation is its code followed by its operand. 0 to 6 are scale, lod_scale,
    // lod_bias, skelmodel, orgin, lightoffset and radius; 7 to 10 are surface, flags, damage and
    // shader; 11 and 12 are a case key and value; 13, 14 and 15 begin a case, open its body and
    // end it.
    struct Case {
        const char *name;
        // Several rows turn on order. A path affects just the lines after it, so a.skd keeps its
        // bare name while b.skb gets models/m/. A trailing slash is not doubled, and a shader name
        // without an extension gets no path at all.
        std::string setup;
        // lod_scale 5 is stored as 1, a fifth of what was written. An unknown flag still writes an
        // operation with 0, whereas an unknown word on a surface line writes nothing. A nested
        // case closes twice, giving 15 two times.
        Ops ops;
    } cases[] = {
        {"numbers", "scale 2\nlod_scale 5\nlod_bias -0.5\nradius 12.25", {"0 2", "1 1", "2 -0.5", "6 12.25"}},
        {"vectors", "orgin 1 2 3\nlightoffset -4 0.5 6", {"4 1 2 3", "5 -4 0.5 6"}},
        {"skelmodel with path", "skelmodel a.skd\npath models/m\nskelmodel b.skb\npath models/n/\nskelmodel c.skd",
         {"3 a.skd", "3 models/m/b.skb", "3 models/n/c.skd"}},
        {"surface line",
         "path p\nsurface head flags nodraw flags SKIN2 damage 0.5 shader face.tga noise shader plain flags odd",
         {"7 head", "8 4", "8 2", "9 0.5", "10 p/face.tga", "10 plain", "8 0"}},
        {"every surface flag",
         "surface s flags skin1 flags skin3 flags crossfade flags nodamage flags nomipmaps flags nopicmip",
         {"7 s", "8 1", "8 3", "8 64", "8 128", "8 256", "8 512"}},
        {"unknown command skips its line", "frobnicate 1 2 3\nscale 4", {"0 4"}},
        {"ischaracter writes nothing", "ischaracter\nscale 1", {"0 1"}},
        {"case block", "case headmodel a b\n{\nsurface h shader x.tga\n}\nscale 2",
         {"13", "11 headmodel", "12 a", "12 b", "14", "7 h", "10 x.tga", "15", "0 2"}},
        {"several keys", "case headmodel a case headskin s1\ns2\n{\nradius 1\n}",
         {"13", "11 headmodel", "12 a", "11 headskin", "12 s1", "12 s2", "14", "6 1", "15"}},
        {"nested cases", "case k v\n{\ncase j w\n{\nscale 9\n}\n}",
         {"13", "11 k", "12 v", "14", "13", "11 j", "12 w", "14", "0 9", "15", "15"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = ParseSetup(c.setup);
        ASSERT_TRUE(p->ok);
        // The decoded text is compared as a whole, so an extra operation fails the test as well as
        // a missing one.
        EXPECT_EQ(DecodeSetupStream(*p->c), c.ops);
    }
    EXPECT_TRUE(PrintedHas("TIKI_ParseSetup: unknown setup command 'frobnicate' in 'models/t.tik' on line 4, skipping line.\n"));
    EXPECT_TRUE(PrintedHas("Unknown surface flag odd\n"));
}

TEST_F(TikiParseTest, SetupSectionsAddUp) {
    // The setup stands on both sides of the animations. The second section appends to the stream
    // instead of restarting it, and the character mark set in the first is not lost.
    auto p = Parse("TIKI\nsetup\n{\nscale 2\nischaracter\n}\nanimations\n{\nidle i.skc\n}\nsetup\n{\nradius 5\n}\n");
    ASSERT_TRUE(p->ok);
    EXPECT_EQ(DecodeSetupStream(*p->c), (Ops{"0 2", "6 5"}));
    EXPECT_EQ(p->c->bIsCharacter, 1);
}

TEST_F(TikiParseTest, HeadLists) {
    // Values are collected per key over all case blocks, one to a line, and a value already on a
    // line of its own is not added again.
    auto p = ParseSetup(
        "case headmodel a b\n{\n}\n"
        "case headmodel a c\n{\n}\n"  // a is already there
        "case headskin ab\n{\n}\n"
        "case headskin b\n{\n}\n"  // b occurs inside ab first, but is not a line yet
        "case headskin ab\n{\n}\n");
    ASSERT_TRUE(p->ok);
    EXPECT_STREQ(p->c->headmodels, "a\nb\nc\n");
    EXPECT_STREQ(p->c->headskins, "ab\nb\n");

    // The text must be a whole line. In "xab\nab\n" the first hit lies inside xab, so the search
    // has to go on to the second line. An empty text is in no list.
    struct Case {
        const char *list, *text;
        bool has;
    } cases[] = {
        {"a\nb\n", "a", true}, {"a\nb\n", "b", true}, {"ab\n", "b", false}, {"ab\n", "a", false},
        {"xab\nab\n", "ab", true}, {"", "a", false}, {"a\n", "", false},
    };
    for (const auto &c : cases) EXPECT_EQ(TIKI_ListHasLine(c.list, c.text) != 0, c.has) << c.list << "/" << c.text;
}

TEST_F(TikiParseTest, HeadListsAreBounded) {
    std::string values;
    // 500 names of 8 characters and a newline make 4500 bytes, more than the list holds.
    for (int i = 0; i < 500; i++) values += " head" + std::to_string(1000 + i);  // 9 characters with its newline
    auto p = ParseSetup("case headmodel" + values + "\n{\n}\n");
    ASSERT_TRUE(p->ok);
    // A name that doesn't fit is left out whole. The length is therefore a multiple of 9, and the
    // number of lines is what fits beside the terminating zero. The parse itself still succeeds.
    size_t n = strlen(p->c->headmodels);
    EXPECT_LT(n, (size_t)TIKI_MAX_LIST);
    EXPECT_EQ(n % 9, 0u);  // whole lines only
    EXPECT_EQ(n / 9, (size_t)(TIKI_MAX_LIST - 1) / 9);
    EXPECT_TRUE(PrintedHas("head list full"));
}

TEST_F(TikiParseTest, SetupFaults) {
    // Far more scale operations than the 8192 bytes for the stream can hold.
    std::string big;
    for (int i = 0; i < 8000; i++) big += "scale 1\n";
    std::string surfaces;
    for (int i = 0; i < 25; i++) surfaces += "surface s" + std::to_string(i) + "\n";
    // 40 blocks are opened and none is closed. The message about depth must come at the limit of
    // 32, before the end of the file could be reported.
    std::string deep;
    for (int i = 0; i < 40; i++) deep += "case k v\n{\n";
    struct Case {
        const char *name;
        std::string setup;
        const char *message;
    } cases[] = {
        {"stream too big", big, "^~^~^ TIKI_ParseSetup: setup sections of models/t.tik do not fit in 8192 bytes.\n"},
        {"too many surfaces", surfaces, "^~^~^ TIKI_ParseSetup: more than 24 surfaces in models/t.tik on line 28.\n"},
        {"cases too deep", deep, "^~^~^ TIKI_ParseCase: case blocks nested more than 32 deep in models/t.tik"},
    };
    // Unlike overfull command or head lists, which are cut short, these faults fail the whole
    // parse.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = ParseSetup(c.setup);
        EXPECT_FALSE(p->ok);
        // Only the last 2000 characters of the output are shown when a message is missing, to keep
        // the failure readable.
        EXPECT_TRUE(PrintedHas(c.message)) << Printed().substr(Printed().size() > 2000 ? Printed().size() - 2000 : 0);
    }
    // 24 names, repeated in any case, still fit.
    std::string fits;
    // 48 surface lines but 24 names, since S0 and s0 count as one. This sits exactly on the limit
    // that 25 names go over.
    for (int i = 0; i < 24; i++) fits += "surface s" + std::to_string(i) + "\nsurface S" + std::to_string(i) + "\n";
    EXPECT_TRUE(ParseSetup(fits)->ok);
}

/* ------------------------------------------------ the independent reader */

TEST_F(TikiParseTest, PythonReaderAgrees) {
    // Covers every operation code from 0 to 15 in one stream, including two keys in one case and a
    // number in exponent form.
    auto p = ParseSetup(
        "scale 1.25\nlod_scale 7\nlod_bias -3\npath models/x\nskelmodel body.skd\norgin 0.1 -2 3e3\n"
        "lightoffset 1 2 3\nradius 64\nsurface torso flags nodamage damage 2.5 shader torso.tga shader alt\n"
        "case headmodel one two\ncase headskin three\n{\nsurface head flags nodraw\nscale 0.5\n}\n");
    ASSERT_TRUE(p->ok);
    Ops ours = DecodeSetupStream(*p->c);
    // The number is fixed so that two readers stopping at the same early point can't pass as
    // agreement: seven numbers and names, five for the torso, seven for the head of the case,
    // three in its body and one to close it.
    ASSERT_EQ(ours.size(), 23u);

    // The code of every byte in the fixed tree, root first.
    std::string codes;
    for (int sym = 0; sym < 256; sym++) {
        std::string bits;
        // The walk goes from the leaf up to the root, which yields the last bit first, so each bit
        // is put at the front. A leaf that is the right child of the root's left child gives 1 and
        // then 01. The root has no parent and ends the loop without a bit of its own.
        for (const HuffNode *n = msgHuff.decompressor.leafOf[sym]; n->parent; n = n->parent)
            bits.insert(bits.begin(), n->parent->right == n ? '1' : '0');
        codes += std::to_string(sym) + " " + bits + "\n";
    }
    // The table is passed to the script as lines of a byte value and its bits, so the script needs
    // nothing from the C++ decoder.
    dir_.write("codes.txt", codes);
    // The length is passed explicitly because the packed bytes may contain zeros.
    dir_.write("stream.bin", std::string((const char *)p->c->modelData, p->c->modelBuf.cursize));
    std::string cmd = std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/tiki/setup_stream.py " +
                      dir_.file("codes.txt") + " " + dir_.file("stream.bin");
    // The pipe is read until its end before pclose, so the script can't be held up by a full pipe
    // and its output is complete when the exit status is checked.
    FILE *pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
    ASSERT_EQ(pclose(pipe), 0) << out;
    Ops theirs;
    std::istringstream lines(out);
    // One operation to a line, compared as text, so both readers must also print numbers in the
    // same form.
    for (std::string line; std::getline(lines, line);) theirs.push_back(line);
    EXPECT_EQ(theirs, ours);
}

/* -------------------------------------------------------- a hand-written file */

TEST_F(TikiParseTest, HandWrittenFixture) {
    for (const char *name : {"soldier.tik", "soldier_anims.tik"}) {
        std::ifstream in(std::string(TEST_SOURCE_DIR) + "/data/tiki/" + name);
        std::stringstream text;
        text << in.rdbuf();
        // A fixture that could not be opened reads as empty text, so this check also catches a
        // missing file.
        ASSERT_FALSE(text.str().empty()) << name;
        Write(std::string("models/") + name, text.str());
    }
    // Both files are already written, so the context is made directly instead of through Parse;
    // its destructor cleans up just the same.
    Parsed p;
    ASSERT_TRUE(TIKI_ParseFile(p.c.get(), "models/soldier.tik"));
    EXPECT_EQ(p.c->numanims, 6);
    EXPECT_STREQ(p.c->loadanims[0]->alias, "idle");
    EXPECT_STREQ(p.c->loadanims[0]->name, "models/human/anims/idle.skc");
    EXPECT_STREQ(p.c->loadanims[5]->alias, "fire");
    EXPECT_EQ(Args(p.c->loadanims[5]->loadclientcmds[0]), (std::vector<std::string>{"sound", "weapons/rifle_fire.wav"}));
    EXPECT_EQ(p.c->numserverinitcmds, 1);
    EXPECT_STREQ(p.c->headmodels, "models/heads/h1.tik\nmodels/heads/h2.tik\n");
    // 1.1 has no exact float, and nine significant digits show the stored value as 1.10000002.
    EXPECT_EQ(DecodeSetupStream(*p.c),
              (Ops{"0 1.10000002", "3 models/human/body.skd", "7 body", "10 models/human/body.tga", "13",
                   "11 headmodel", "12 models/heads/h1.tik", "12 models/heads/h2.tik", "14", "7 helmet",
                   "8 4", "15"}));
}

}  // namespace
