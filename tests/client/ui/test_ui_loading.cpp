// The loading screen over a drawing-free renderer table and a scratch base
// folder: the map information reader against hand-broken files, the
// writer's quoting read back by the reader and by an independent Python
// reader, the recording and replay of a load with the bar's arithmetic,
// the continue-button wait, and the server cache file.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/cl_browser.h"
#include "client/cl_local.h"
#include "client/ui/ui.h"
#include "client/ui/ui_client.h"
#include "client/ui/ui_fixture.h"
#include "client/ui/ui_loading.h"
#include "client/ui/ui_local.h"
#include "client/ui/ui_server_cache.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "objects/event_queue.h"
#include "support/test_support.h"
#include "tiki/tiki.h"
#include "uilib/menu.h"
#include "uilib/widget.h"

// The animation cache's own calls, for one already-loaded step.
qboolean SkeletorCache_Add(const char *name, qboolean loadNow, int position);
void SkeletorCache_Clear(void);

namespace {

// The loading menu with its four widgets.
const char *const kLoadingMenu =
    "menu loading_default 640 480 NONE 0\nfullscreen 1\n"
    "resource Button\n{\nname continuebutton\nrect 10 10 50 20\nstuffcommand \"finishloadingscreen\"\n}\n"
    "resource Label\n{\nname loadingflasher\nrect 10 40 50 20\n}\n"
    "resource Label\n{\nname loadingbar\nrect 10 70 50 20\n}\n"
    "resource Label\n{\nname loadingbar_border\nrect 10 100 50 20\n}\n"
    "end.\n";
// Gives the UI an ordinary menu beside the loading one.
const char *const kMain = "menu main 640 480 NONE 0\nfullscreen 1\nend.\n";

class LoadingTest : public tw::UITest {
protected:
    void SetUp() override {
        tw::UITest::SetUp();
        // The same size the menus are written for. It is set before the UI starts, because
        // start-up sizes its windows from it.
        cls.glconfig.vidWidth = 640;
        cls.glconfig.vidHeight = 480;
        // The load state and the cvars are global and would carry over from an earlier test in the
        // same process.
        cls.loadState = LOADING_OFF;
        Cvar_Set("sv_running", "0");
        Cvar_Get("sv_maxclients", "1", 0);
        Cvar_Set("sv_maxclients", "1");
        Cvar_Get("paused", "0", 0);
        Cvar_Set("paused", "0");
        Cvar_Set("loadingbar", "0");
    }
    void TearDown() override {
        // Whatever a test left loading is ended quietly.
        UI_WriteMapInfo();
        // Runs after the map information is written and before the base takes the UI away, since
        // it still needs the menus.
        UI_FinishLoadingScreen();
        tw::UITest::TearDown();
    }
    // Passing null leaves the loading menu's file out, which is how a test gets the black screen.
    // The ASSERT ends only this helper and not the calling test, though the test is still marked
    // as failed.
    void start(const char *loadingMenu = kLoadingMenu) {
        std::map<std::string, std::string> files = {{"main.urc", kMain}};
        if (loadingMenu) files["loading.urc"] = loadingMenu;
        startUI(files);
        ASSERT_TRUE(cls.uiStarted);
    }
    std::string mapInfo(const char *map) { return dir.read(std::string(BASEGAME) + "/maps/" + map + ".min"); }
    void writeMapInfo(const char *map, const std::string &text) {
        dir.write(std::string(BASEGAME) + "/maps/" + map + ".min", text);
    }
    // False can also mean that the menu or the widget does not exist, so a false answer proves
    // only that no such widget is enabled.
    bool widgetEnabled(const char *name) {
        Menu *m = menuManager.findMenu("loading_default");
        UIWidget *w = m ? m->findWidget(name) : nullptr;
        return w && w->isEnabled();
    }
    // The bar's position is a cvar running from 0 to 1.
    float bar() { return Cvar_VariableValue("loadingbar"); }
    // Runs the Python reader over a file; its output, status in *status.
    std::string pythonCheck(const std::string &path, int *status) {
        // The path is put in single quotes, so blanks in it do not split the shell command.
        return tw::Shell(std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/client/ui/map_info_check.py '" +
                             path + "'",
                         status);
    }
};

/* ---------------------------------------------------------- the reader */

struct ReadCase {
    // Shown by SCOPED_TRACE when the row fails.
    const char *what;
    const char *text;
    int count;  // entries kept; 0: refused
};

// The format is a version line, a line with the entry count and the total name size, then a name
// and a weight for each entry, sorted by name. The size counts one extra byte per name: *132 and
// *end take 5 each, so two entries declare 10. The refused rows mostly break one of these rules
// each.
const ReadCase kReadCases[] = {
    {"a well-formed file", "3\n2 10\n*132\n40\n*end\n60\n", 2},
    {"comments and blank lines between entries", "3\n2 10\n// steps\n*132\n40\n\n*end ; last\n60\n", 2},
    {"a quoted name", "3\n2 11\n*end\n5\n\"a b\\\"c\"\n5\n", 2},
    {"one name of a run met twice", "3\n3 15\n*139\n5\n*139\n5\n*end\n5\n", 3},
    {"a weight of 0", "3\n1 5\n*end\n0\n", 1},
    {"version 2", "2\n2 10\n*132\n40\n*end\n60\n", 0},
    {"no version", "\n2 10\n*132\n40\n*end\n60\n", 0},
    {"the version and header on one line", "3 2 10\n*132\n40\n*end\n60\n", 0},
    {"the header split over two lines", "3\n2\n10\n*132\n40\n*end\n60\n", 0},
    {"count -1", "3\n-1 10\n*132\n40\n*end\n60\n", 0},
    {"count 0", "3\n0 0\n", 0},
    {"count 0 with a total", "3\n0 10\n*132\n40\n", 0},
    {"total 0", "3\n2 0\n*132\n40\n*end\n60\n", 0},
    {"a negative total", "3\n2 -10\n*132\n40\n*end\n60\n", 0},
    {"names longer than declared", "3\n2 6\n*132aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n40\n*end\n60\n", 0},
    {"names shorter than declared", "3\n2 12\n*132\n40\n*end\n60\n", 0},
    {"a count whose tables overflow", "3\n2147483647 2147483647\n*132\n40\n", 0},
    {"a total past the file", "3\n1 100000\n*end\n60\n", 0},
    {"unsorted names", "3\n2 10\n*end\n60\n*132\n40\n", 0},
    {"a negative weight", "3\n2 10\n*132\n-40\n*end\n60\n", 0},
    {"a weight past 32 bits", "3\n2 10\n*132\n4294967296\n*end\n60\n", 0},
    {"a weight that is a word", "3\n2 10\n*132\nheavy\n*end\n60\n", 0},
    {"fewer entries than counted", "3\n3 14\n*132\n40\n*end\n60\n", 0},
    {"a last name without its weight", "3\n2 10\n*132\n40\n*end\n", 0},
    {"an unclosed quote", "3\n1 5\n\"*end\n60\n", 0},
    {"a backslash joining two lines", "3\n1 5\n*en\\\nd\n60\n", 0},
    {"a macro", "3\n1 5\n$define x 1\n*end\n60\n", 0},
    {"a bare dollar name", "3\n1 3\n$x$\n60\n", 0},
    {"a header number that is a word", "3\nmany 10\n*132\n40\n*end\n60\n", 0},
    {"empty", "", 0},
    {"only blanks", "   \n \n", 0},
};

TEST_F(LoadingTest, TheReaderKeepsGoodFilesAndRefusesBrokenOnes) {
    start();
    for (const ReadCase &c : kReadCases) {
        SCOPED_TRACE(c.what);
        // A refused text must also empty the table. The rows run in order, so a row expecting 0
        // after a good one would otherwise still see the earlier entries.
        const bool read = UI_ReadMapInfoText(c.text, (int)strlen(c.text));
        EXPECT_EQ(read, c.count > 0);
        EXPECT_EQ(UI_MapInfoCount(), c.count);
    }
    // A name as long as the tokenizer's buffer, and one NUL inside.
    std::string longLine = "3\n1 600\n*" + std::string(598, 'x') + "\n60\n";
    // The name is 599 characters long and 600 with its end, which matches the declared total, so
    // its length is the only reason to refuse it.
    EXPECT_FALSE(UI_ReadMapInfoText(longLine.c_str(), (int)longLine.size()));
    // The length 24 is given by hand, because the string would otherwise stop at the NUL after
    // "40". The reader has to go by the size it is passed and accept the file.
    std::string withNul("3\n2 10\n*132\n40\0\n*end\n60\n", 24);
    EXPECT_TRUE(UI_ReadMapInfoText(withNul.data(), (int)withNul.size()));
    UI_FreeMapInfo();
}

TEST_F(LoadingTest, AWrongVersionSaysWhichItIs) {
    start();
    // Created before the read, so it catches the message printed while the file is refused.
    tw::PrintCapture capture;
    const char *text = "2\n1 5\n*end\n60\n";
    EXPECT_FALSE(UI_ReadMapInfoText(text, (int)strlen(text)));
    EXPECT_NE(capture.text().find("Expecting version 3 map info file.  Map info is version 2.\n"), std::string::npos);
}

/* ---------------------------------------------------------- the writer */

TEST_F(LoadingTest, NamesTheTokenizerWouldSplitAreWrittenQuotedAndReadBack) {
    start();
    // Nearly every name holds something the tokenizer treats specially or might cut at: blanks,
    // quotes, comment signs, a dollar, control characters, a high byte. The empty name is included
    // because it exists only if it is written in quotes.
    const std::vector<std::string> names = {
        "*end",   "nplain/image.tga", "nwith blank.tga", "nquote\"d",    "ncomment//slashes", "nsemi;colon",
        "nhash#", "nback\\slash",     "$dollar",         "ntab\there",   "nline\nbreak",      "nhigh\xe9",
        "",       "a/single/slash",   "nend/",           "ncarriage\rx"};
    std::vector<mapInfoEntry_t> entries;
    // The weight is the position plus one, so after sorting it still tells which name it belonged
    // to. The entries only point into the strings, so names must stay unchanged until the text is
    // formatted.
    for (size_t i = 0; i < names.size(); i++) entries.push_back({names[i].c_str(), (int)i + 1});
    const std::string text = UI_FormatMapInfo(entries.data(), (int)entries.size());

    ASSERT_TRUE(UI_ReadMapInfoText(text.c_str(), (int)text.size())) << text;
    std::vector<std::string> sorted = names;
    // strcmp compares bytes as unsigned, which is the order the file needs; the name with the byte
    // 0xe9 sorts after its plain letters.
    std::sort(sorted.begin(), sorted.end(), [](const std::string &a, const std::string &b) {
        return strcmp(a.c_str(), b.c_str()) < 0;
    });
    ASSERT_EQ(UI_MapInfoCount(), (int)names.size());
    for (int i = 0; i < UI_MapInfoCount(); i++) {
        EXPECT_EQ(UI_MapInfoName(i), sorted[(size_t)i]);
        // The names are all different, so the first match is the only one. For example nquote"d is
        // at index 3 and must have the weight 4.
        const size_t was = (size_t)(std::find(names.begin(), names.end(), sorted[(size_t)i]) - names.begin());
        EXPECT_EQ(UI_MapInfoWeight(i), (int)was + 1) << sorted[(size_t)i];
    }
    int64_t total = 0;
    // Each name counts its length plus one, so even the empty name adds 1.
    for (const std::string &n : names) total += (int64_t)n.size() + 1;
    // The search starts at index 2, just after the version line, so it finds the end of the second
    // line and the cut holds both header lines.
    EXPECT_EQ(text.substr(0, text.find('\n', 2) + 1), "3\n" + std::to_string(names.size()) + " " +
                                                          std::to_string(total) + "\n");
    UI_FreeMapInfo();

    dir.write("quoted.min", text);
    int status = 0;
    // A second reader that shares no code with the client checks the same text, so a mistake made
    // alike by writer and reader would still be noticed.
    std::string out = pythonCheck(dir.file("quoted.min"), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.rfind("ok 16 " + std::to_string(total) + "\n", 0), 0u) << out;
    EXPECT_NE(out.find("\n4 nquote\"d\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n5 ncomment//slashes\n"), std::string::npos) << out;
}

/* ------------------------------------------------------- record, replay */

TEST_F(LoadingTest, AFirstLoadRecordsTheSecondReplaysToAFullBar) {
    start();
    UI_BeginLoad("boxroom");
    // There is no file for this map yet, so the load is recorded. With no known total the bar
    // cannot be drawn, and the flasher is shown instead.
    EXPECT_EQ(cls.loadState, LOADING_RECORD);
    EXPECT_TRUE(UI_LoadingScreenUp());
    EXPECT_STREQ(UI_LoadingMenuName(), "loading_default");
    EXPECT_TRUE(widgetEnabled("loadingflasher"));
    EXPECT_FALSE(widgetEnabled("loadingbar"));
    EXPECT_FALSE(widgetEnabled("loadingbar_border"));
    EXPECT_FALSE(widgetEnabled("continuebutton"));
    const char *steps[] = {"*132", "*0", "*51", "*52", "nwith blank.tga", "*123", "*143"};
    for (const char *s : steps) UI_LoadResource(s);
    // Seven steps so far. UI_EndLoad adds "*end", which is why the file holds eight.
    EXPECT_EQ(UI_RecordedStepCount(), 7);
    UI_EndLoad();
    EXPECT_EQ(cls.loadState, LOADING_OFF);
    EXPECT_FALSE(UI_LoadingScreenUp());
    EXPECT_STREQ(UI_LoadingMenuName(), "");

    int status = 0;
    std::string out = pythonCheck(dir.file(std::string(BASEGAME) + "/maps/boxroom.min"), &status);
    ASSERT_EQ(status, 0) << out << mapInfo("boxroom");
    EXPECT_EQ(out.rfind("ok 8 ", 0), 0u) << out;
    EXPECT_NE(out.find(" *end\n"), std::string::npos) << out;
    // The name contains a blank, so it has to be in quotes; bare, it would be read as two tokens.
    EXPECT_NE(mapInfo("boxroom").find("\"nwith blank.tga\"\n"), std::string::npos) << mapInfo("boxroom");

    // The replay: every tick moves the bar by its share, the bar never goes
    // back, and "*end" fills it.
    UI_BeginLoad("boxroom");
    // The file written by the first load now exists, which switches the same call to replaying.
    ASSERT_EQ(cls.loadState, LOADING_REPLAY);
    EXPECT_FALSE(widgetEnabled("loadingflasher"));
    EXPECT_TRUE(widgetEnabled("loadingbar"));
    EXPECT_TRUE(widgetEnabled("loadingbar_border"));
    EXPECT_EQ(bar(), 0.0f);
    const int64_t total = UI_MapInfoTotalWeight();
    ASSERT_GT(total, 0);
    float last = 0;
    int64_t loaded = 0;
    for (const char *s : steps) {
        UI_LoadResource(s);
        // The comparison is strict: each recorded step needs a weight above 0, even though these
        // steps took almost no time.
        EXPECT_GT(UI_MapInfoLoadedWeight(), loaded) << s;
        EXPECT_GE(bar(), last) << s;
        // the cvar holds six decimals
        EXPECT_NEAR(bar(), (double)UI_MapInfoLoadedWeight() / (double)total, 2e-6);
        loaded = UI_MapInfoLoadedWeight();
        last = bar();
    }
    // Not in the file, or met before: nothing moves.
    UI_LoadResource("*999");
    UI_LoadResource("*132");
    EXPECT_EQ(bar(), last);
    // All steps but "*end" have been met, so the loaded weight has to stay below the total until
    // UI_EndLoad adds the last part.
    EXPECT_LT(UI_MapInfoLoadedWeight(), total);
    UI_EndLoad();
    EXPECT_FLOAT_EQ(bar(), 1.0f);
    EXPECT_EQ(cls.loadState, LOADING_OFF);
}

TEST_F(LoadingTest, BrokenFilesAreRecordedAnew) {
    start();
    const char *broken[] = {"3\n2 6\n*132aaaaaaaaaaaaaaaaaaaaaaaa\n40\n*end\n60\n", "3\n-1 10\n*132\n40\n*end\n60\n",
                            "3\n0 0\n", "3\n2 0\n*132\n40\n*end\n60\n", "2\n2 10\n*132\n40\n*end\n60\n",
                            "3\n2 10\n*end\n60\n*132\n40\n"};
    for (const char *text : broken) {
        SCOPED_TRACE(text);
        // Overwrites the good file that the previous round left, so each round really starts from
        // a broken one.
        writeMapInfo("boxroom", text);
        UI_BeginLoad("boxroom");
        EXPECT_EQ(cls.loadState, LOADING_RECORD);
        UI_LoadResource("*132");
        UI_EndLoad();
        int status = 0;
        std::string out = pythonCheck(dir.file(std::string(BASEGAME) + "/maps/boxroom.min"), &status);
        EXPECT_EQ(status, 0) << out;
        // One step plus "*end" makes two entries, and their names take 5 + 5 = 10 bytes. This
        // shows the broken file was replaced and not added to.
        EXPECT_EQ(out.rfind("ok 2 10\n", 0), 0u) << out;
    }
}

TEST_F(LoadingTest, StepsOfANameRecordedTwiceCountOnceEach) {
    start();
    // The weights add up to 100. The first *139 takes the entry worth 10 and gives 0.1, the second
    // takes the one worth 30 and gives 0.4. A third finds no entry left, and "*end" adds 60 to
    // reach 1.
    writeMapInfo("twice", "3\n3 15\n*139\n10\n*139\n30\n*end\n60\n");
    UI_BeginLoad("twice");
    ASSERT_EQ(cls.loadState, LOADING_REPLAY);
    UI_LoadResource("*139");
    EXPECT_NEAR(bar(), 0.1, 1e-6);
    UI_LoadResource("*139");
    EXPECT_NEAR(bar(), 0.4, 1e-6);
    UI_LoadResource("*139");
    EXPECT_NEAR(bar(), 0.4, 1e-6);
    UI_LoadResource("*end");
    EXPECT_NEAR(bar(), 1.0, 1e-6);
}

TEST_F(LoadingTest, AnAnimationAlreadyCachedAddsNothing) {
    start();
    // Puts the animation into the cache before the load begins, since the table is adjusted when
    // the file is read.
    ASSERT_TRUE(SkeletorCache_Add("models/cached.skc", qfalse, 0));
    writeMapInfo("cached", "3\n2 24\n*end\n50\ngmodels/cached.skc\n50\n");
    UI_BeginLoad("cached");
    ASSERT_EQ(cls.loadState, LOADING_REPLAY);
    // The file says 50 + 50, but the cached animation's share is taken out. Otherwise the bar
    // would wait for work that is not going to happen. "*end" alone then fills it, 50 of 50.
    EXPECT_EQ(UI_MapInfoTotalWeight(), 50);
    UI_LoadResource("gmodels/cached.skc");
    EXPECT_EQ(bar(), 0.0f);
    UI_LoadResource("*end");
    EXPECT_FLOAT_EQ(bar(), 1.0f);
    // The cache is global, so the entry must not stay for other tests.
    SkeletorCache_Clear();
}

TEST_F(LoadingTest, ATableOfOnlyMetStepsLeavesTheBarAlone) {
    start();
    writeMapInfo("zero", "3\n1 5\n*end\n0\n");
    UI_BeginLoad("zero");
    ASSERT_EQ(cls.loadState, LOADING_REPLAY);
    // With a total of 0 the share would be 0 divided by 0. The bar must stay where it is instead
    // of becoming a value that is not a number.
    EXPECT_EQ(UI_MapInfoTotalWeight(), 0);
    UI_LoadResource("*end");
    EXPECT_EQ(bar(), 0.0f);
}

TEST_F(LoadingTest, DebugLoadListsTheStepsNeverMet) {
    start();
    writeMapInfo("debug", "3\n3 15\n*132\n10\n*140\n10\n*end\n10\n");
    Cvar_Set("ui_debugload", "1");
    UI_BeginLoad("debug");
    UI_LoadResource("*132");
    // Starts after the steps, so it holds just what UI_EndLoad prints. *132 was met and UI_EndLoad
    // itself counts "*end", which leaves *140 as the one to list.
    tw::PrintCapture capture;
    UI_EndLoad();
    EXPECT_NE(capture.text().find("Following resources not accounted for on load:\n*140\n"), std::string::npos)
        << capture.text();
    EXPECT_EQ(capture.text().find("*132\n"), std::string::npos) << capture.text();
    Cvar_Set("ui_debugload", "0");
}

TEST_F(LoadingTest, WithoutALoadingMenuTheScreenStaysBlackAndNothingIsRecorded) {
    start(nullptr);
    UI_BeginLoad("boxroom");
    // Loading still goes on and the screen still counts as up, but steps are ignored and no file
    // is written at the end.
    EXPECT_EQ(cls.loadState, LOADING_BLACK);
    EXPECT_TRUE(UI_LoadingScreenUp());
    UI_LoadResource("*132");
    EXPECT_EQ(UI_RecordedStepCount(), 0);
    UI_EndLoad();
    EXPECT_FALSE(UI_LoadingScreenUp());
    EXPECT_FALSE(FS_FileExists("maps/boxroom.min"));
}

TEST_F(LoadingTest, AMenuNamedAfterTheMapIsTheLoadingMenu) {
    start();
    dir.write(std::string(BASEGAME) + "/ui/own.urc", "menu ownmap 640 480 NONE 0\nend.\n");
    // The new file was added after start-up, so the UI is restarted to read it. The match is with
    // the menu's name, "ownmap", not the file name own.urc.
    CL_ShutdownUI();
    CL_InitializeUI();
    UI_BeginLoad("ownmap");
    EXPECT_STREQ(UI_LoadingMenuName(), "ownmap");
    EXPECT_EQ(cls.loadState, LOADING_RECORD);
}

TEST_F(LoadingTest, BeginningAgainDuringALoadStartsOver) {
    start();
    UI_BeginLoad("first");
    UI_LoadResource("*132");
    // The first load is dropped: its steps are forgotten and nothing is written for it, since a
    // half-recorded file would give wrong shares later.
    UI_BeginLoad("second");
    EXPECT_EQ(UI_RecordedStepCount(), 0);
    UI_LoadResource("*0");
    UI_EndLoad();
    EXPECT_FALSE(FS_FileExists("maps/first.min"));
    EXPECT_NE(mapInfo("second").find("*0\n"), std::string::npos);
}

/* -------------------------------------------------- the continue button */

struct EndCase {
    // With one client slot the game is single player and waits at the end; with four, others are
    // playing and it must go on at once.
    const char *maxClients;
    bool waits;
};

TEST_F(LoadingTest, SinglePlayWaitsOnTheContinueButtonWithTheServerPaused) {
    start();
    for (const EndCase &c : {EndCase{"1", true}, EndCase{"4", false}}) {
        SCOPED_TRACE(c.maxClients);
        // Set in each round, because the end of the loop turns the server off again.
        Cvar_Set("sv_running", "1");
        Cvar_Set("sv_maxclients", c.maxClients);
        UI_BeginLoad("boxroom");
        UI_Update();  // the frame puts the loading menu up
        ASSERT_NE(menuManager.currentMenu(), nullptr);
        EXPECT_EQ(menuManager.currentMenu()->getName(), "loading_default");
        UI_LoadResource("*132");
        cls.state = CA_ACTIVE;
        UI_EndLoad();
        EXPECT_EQ(UI_WaitingForContinue(), c.waits);
        EXPECT_EQ(UI_LoadingScreenUp(), c.waits);
        // The value 2 is the same pause a full screen menu makes. It keeps the local server from
        // running on while the player has not pressed the button.
        EXPECT_EQ(Cvar_VariableIntegerValue("paused"), c.waits ? 2 : 0);
        if (c.waits) {
            EXPECT_TRUE(widgetEnabled("continuebutton"));
            EXPECT_FALSE(widgetEnabled("loadingbar"));
            EXPECT_FALSE(widgetEnabled("loadingflasher"));
            // The command the continue button carries in its "stuffcommand", run directly instead
            // of clicking.
            Cmd_ExecuteString("finishloadingscreen");
            EXPECT_FALSE(UI_WaitingForContinue());
            EXPECT_FALSE(UI_LoadingScreenUp());
            EXPECT_EQ(Cvar_VariableIntegerValue("paused"), 0);
        }
        // Holds for both rows: whether or not there was a wait, the loading menu is gone at the
        // end.
        EXPECT_EQ(menuManager.currentMenu(), nullptr);
        cls.state = CA_DISCONNECTED;
        Cvar_Set("sv_running", "0");
    }
}

/* ------------------------------------------------------ the server cache */

void FillEntry(serverInfo_t *s, int i) {
    s->adr.type = NA_IP;
    s->adr.ip[0] = 10;
    // The number is split over two address bytes, so entries above 255 still get different
    // addresses.
    s->adr.ip[1] = (byte)(i >> 8);
    s->adr.ip[2] = (byte)i;
    s->adr.ip[3] = 7;
    // Ports are kept in network byte order, hence the swap.
    s->adr.port = BigShort((uint16_t)(27960 + i % 10));
    Com_sprintf(s->hostName, sizeof(s->hostName), "host %d", i);
    Com_sprintf(s->mapName, sizeof(s->mapName), "map%d", i);
    Q_strncpyz(s->game, "main", sizeof(s->game));
    s->netType = 1;
    s->gameType = i % 5;
    s->clients = i % 7;
    s->maxClients = 16;
    s->minPing = 0;
    s->maxPing = 999;
    s->ping = 20 + i;
    s->visible = i & 1;
}

TEST_F(LoadingTest, TheServerCacheRoundTripsAndPythonReadsIt) {
    // The cache needs only the file system, so the UI is not started here.
    tw::StartFileSystemIn(dir);
    memset(&clb, 0, sizeof(clb));
    for (int i = 0; i < 3; i++) FillEntry(&clb.globalServers[i], i);
    FillEntry(&clb.mplayerServers[0], 100);
    for (int i = 0; i < 2; i++) FillEntry(&clb.favoriteServers[i], 200 + i);
    clb.numglobalservers = 3;
    clb.nummplayerservers = 1;
    clb.numfavoriteservers = 2;
    // These two counts are set so their treatment can be checked: the address count comes back as
    // 0, and the local count is not touched by loading.
    clb.numGlobalServerAddresses = 5;
    clb.numlocalservers = 4;
    UI_SaveServerCache();

    int status = 0;
    std::string out = tw::Shell(std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR +
                                    "/client/ui/server_cache_check.py '" + dir.file("servercache.dat") + "'",
                                &status);
    EXPECT_EQ(status, 0) << out;
    // The header is four 32-bit numbers, 16 bytes: three counts and the size of the arrays. The
    // arrays hold 2048 + 128 + 128 = 2304 entries of 180 bytes, 414720 in all, so the file has
    // 414736.
    EXPECT_EQ(out.rfind("size 414736\ncounts 3 1 2\ncheck 414720\n", 0), 0u) << out;
    EXPECT_NE(out.find("global 2 4 10.0.2.7:27962 host 2|map2|main 1 2 2 16 0 999 22 0\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("favorite 1 4 10.0.201.7:27961 host 201|map201|main 1 1 5 16 0 999 221 1\n"),
              std::string::npos)
        << out;

    clientBrowser_t saved = clb;
    memset(&clb, 0, sizeof(clb));
    clb.numlocalservers = 4;
    UI_LoadServerCache();
    EXPECT_EQ(clb.numglobalservers, 3);
    EXPECT_EQ(clb.nummplayerservers, 1);
    EXPECT_EQ(clb.numfavoriteservers, 2);
    EXPECT_EQ(clb.numGlobalServerAddresses, 0);
    EXPECT_EQ(clb.numlocalservers, 4);
    // Compares the whole arrays, unused entries included. That works because both copies of clb
    // were zeroed before they were filled.
    EXPECT_EQ(memcmp(clb.globalServers, saved.globalServers, sizeof(clb.globalServers)), 0);
    EXPECT_EQ(memcmp(clb.mplayerServers, saved.mplayerServers, sizeof(clb.mplayerServers)), 0);
    EXPECT_EQ(memcmp(clb.favoriteServers, saved.favoriteServers, sizeof(clb.favoriteServers)), 0);
}

// A little-endian int32 written at an offset of the file's bytes.
void Poke(std::vector<byte> *data, size_t at, int32_t v) {
    // The lowest byte goes first: 2049 becomes 1, 8, 0, 0. The cast to unsigned makes the shifts
    // well defined for negative values, and -1 becomes four bytes of 255.
    for (int i = 0; i < 4; i++) (*data)[at + (size_t)i] = (byte)((uint32_t)v >> (8 * i));
}

TEST_F(LoadingTest, AnImplausibleServerCacheLeavesEveryListEmpty) {
    memset(&clb, 0, sizeof(clb));
    FillEntry(&clb.globalServers[0], 1);
    clb.numglobalservers = 1;
    clb.nummplayerservers = 1;
    clb.numfavoriteservers = 1;
    const std::vector<byte> good = UI_PackServerCache();
    ASSERT_EQ(good.size(), (size_t)SERVER_CACHE_SIZE);

    struct Broken {
        const char *what;
        // Position in the header: 0, 4 and 8 are the counts of global, second master and favourite
        // servers, and 12 is the size check.
        size_t at;
        int32_t value;
        size_t cut;  // bytes dropped from the end
    } cases[] = {
        {"global count above 2048", 0, 2049, 0},    {"second master above 128", 4, 129, 0},
        {"favourites above 128", 8, 129, 0},        {"a negative count", 0, -1, 0},
        {"a negative favourite count", 8, INT32_MIN, 0}, {"a wrong size check", 12, 414719, 0},
        {"a short file", 0, 1, 1},                  {"only the header", 0, 1, SERVER_CACHE_ARRAYS},
    };
    for (const Broken &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<byte> data = good;
        // The two rows about length write the count that is there already, so only the missing
        // bytes can be the reason to refuse them.
        Poke(&data, c.at, c.value);
        data.resize(data.size() - c.cut);
        // Set to 9 so that the zeros below prove the refusal cleared the counts and did not just
        // leave them alone.
        clb.numglobalservers = clb.nummplayerservers = clb.numfavoriteservers = 9;
        EXPECT_FALSE(UI_UnpackServerCache(data.data(), (int)data.size()));
        EXPECT_EQ(clb.numglobalservers, 0);
        EXPECT_EQ(clb.nummplayerservers, 0);
        EXPECT_EQ(clb.numfavoriteservers, 0);
    }
    // The limits themselves are good counts.
    std::vector<byte> full = good;
    // 2048 and 128 are still accepted, so the checks must refuse only what is greater. The other
    // rows start one above these limits.
    Poke(&full, 0, MAX_GLOBAL_SERVERS);
    Poke(&full, 4, MAX_OTHER_SERVERS);
    Poke(&full, 8, 0);
    EXPECT_TRUE(UI_UnpackServerCache(full.data(), (int)full.size()));
    EXPECT_EQ(clb.numglobalservers, MAX_GLOBAL_SERVERS);
    EXPECT_EQ(clb.nummplayerservers, MAX_OTHER_SERVERS);
}

TEST_F(LoadingTest, ServerCacheNamesEndWithinTheirFieldsAndAPendingListSavesEmpty) {
    memset(&clb, 0, sizeof(clb));
    clb.numglobalservers = -1;  // a master request pending
    clb.numfavoriteservers = 1;
    std::vector<byte> data = UI_PackServerCache();
    // The pending mark -1 would have stored 255 in this byte; it has to be saved as an empty list.
    EXPECT_EQ(data[0], 0);
    // A favourite whose names fill their fields without an end.
    memset(data.data() + 391696 + 20, 'x', 4 * 32);
    // The favourites begin at 16 + (2048 + 128) * 180 = 391696. An entry opens with its address
    // type, and its four name fields of 32 bytes start 20 bytes in.
    data[391696] = 77;  // no address type
    ASSERT_TRUE(UI_UnpackServerCache(data.data(), (int)data.size()));
    // Each field holds 32 bytes, so the reader must put an end in the last one and leave 31
    // characters. The file is accepted as a whole; only its entries are corrected.
    EXPECT_EQ(strlen(clb.favoriteServers[0].hostName), 31u);
    EXPECT_EQ(strlen(clb.favoriteServers[0].unused), 31u);
    // 77 matches no address type, so it is turned into NA_BAD before other code can act on it.
    EXPECT_EQ(clb.favoriteServers[0].adr.type, NA_BAD);
}

}  // namespace
