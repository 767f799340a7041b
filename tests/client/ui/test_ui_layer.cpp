// The client UI layer over a counting renderer table and menu files in a
// scratch base folder: start-up and shutdown (and starting again), the
// import table, the frame by connection state and the menu pause, Escape,
// the menu commands, "ui_startdmmap" and the widget commands a server can
// stuff.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "client/ui/ui.h"
#include "client/ui/ui_classes.h"
#include "client/ui/ui_fixture.h"
#include "client/ui/ui_local.h"
#include "client/ui/ui_view3d.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "objects/event_queue.h"
#include "public/keycodes.h"
#include "support/test_support.h"
#include "uilib/label.h"
#include "uilib/layout.h"
#include "uilib/window_manager.h"

namespace {

/* ------------------------------------------------ the counting renderer */

struct Recorder {
    // Keyed by the short name each stub passes to Count. Looking up a name that was not counted
    // yet makes it with 0, so the first call leaves 1.
    std::map<std::string, int> counts;
    std::vector<std::vector<float>> windows;  // Set2DWindow arguments
};
// The renderer slots are plain function pointers and carry no user data, so the stubs reach the
// running test's recorder through this pointer. It must be set before the first renderer call,
// because Count does not check it for null.
Recorder *g_rec;

void Count(const char *what) { g_rec->counts[what]++; }
// Every name gets the same non-zero handle, so a test cannot tell shaders apart by handle. The
// tests below compare the function pointers instead.
qhandle_t RegisterShaderNoMip(const char *) {
    Count("shader");
    return 3;
}
// The four integers are stored as floats too, so a whole call is one vector of ten that compares
// with a single ==. The order is x, y, width, height, left, right, bottom, top, near, far.
void Set2DWindow(int x, int y, int w, int h, float l, float r, float b, float t, float n, float f) {
    Count("window");
    g_rec->windows.push_back({(float)x, (float)y, (float)w, (float)h, l, r, b, t, n, f});
}
void SetColor(const float *) { Count("color"); }
void Scissor(int, int, int, int) { Count("scissor"); }
void StretchPic(float, float, float, float, float, float, float, float, qhandle_t) { Count("pic"); }
void TilePic(float, float, float, float, qhandle_t) { Count("tile"); }
void DrawBox(float, float, float, float) { Count("box"); }
void DrawString(const void *, const char *, float, float, int, qboolean) { Count("string"); }
void SavePerformanceCounters(void) { Count("perf"); }

// Starts from the fixture's quiet table and replaces just the slots counted here, so the other
// slots keep whatever the fixture put there.
refexport_t CountingTable() {
    refexport_t t = tw::QuietUIRenderer();
    t.RegisterShaderNoMip = RegisterShaderNoMip;
    t.Set2DWindow = Set2DWindow;
    t.SetColor = SetColor;
    t.Scissor = Scissor;
    t.DrawStretchPic = StretchPic;
    t.DrawTilePic = TilePic;
    t.DrawBox = DrawBox;
    t.DrawString = DrawString;
    t.SavePerformanceCounters = SavePerformanceCounters;
    return t;
}

// "fullscreen 1" matters: the pause test relies on this menu hiding the view and pausing the game.
// The button "backtogame" is the target of the widget command test.
const char *const kMenus =
    "menu main 640 480 NONE 0\nfullscreen 1\nresource Button\n{\nname backtogame\nrect 10 10 50 20\n}\nend.\n";
// Has no "fullscreen" line, which makes it the menu that must leave a game running. Its one Label
// shows which class the widget factory really makes.
const char *const kHud =
    "menu crosshair 640 480 NONE 0\nresource Label\n{\nname cross\nrect 300 220 40 40\n}\nend.\n";
// Full screen as well, so the 3D view must be hidden while this menu is up.
const char *const kConnecting = "menu connecting 640 480 NONE 0\nfullscreen 1\nend.\n";
// Menus are found by the name on their first line and not by file name: this one is stored as
// multi.urc and still found as "dm_main".
const char *const kMulti = "menu dm_main 640 480 NONE 0\nend.\n";
const char *const kTeam = "menu ObjSelectTeam 640 480 NONE 0\nend.\n";

// Filled by Record_f in the order the commands ran and emptied by SetUp, so a test sees its own
// commands alone.
std::vector<std::string> g_queued;
// Stands in for a real console command. The arguments follow the name after one blank; without
// arguments the name is stored bare, so "disconnect" compares equal with no trailing blank.
void Record_f(void) { g_queued.push_back(Cmd_Args()[0] ? std::string(Cmd_Argv(0)) + " " + Cmd_Args() : Cmd_Argv(0)); }

class UILayerTest : public tw::UITest {
protected:
    void SetUp() override {
        tw::UITest::SetUp();
        // The recorder must be in place before the counting table goes into re, since any counted
        // call writes through g_rec. Both come before start(), because the UI takes its renderer
        // slots from re when it starts.
        g_rec = &rec;
        re = CountingTable();
        // A clock that is not 0, so a connect start time copied from it is not 0 either.
        cls.realtime = 1000;
        // Cvar_Get creates the cvar but leaves the value of an existing one alone, so the Cvar_Set
        // after it is what guarantees "0".
        Cvar_Get("paused", "0", 0);
        Cvar_Set("paused", "0");
        g_queued.clear();
    }
    void TearDown() override {
        // The base goes first: renderer calls made while it tears down still find a recorder to
        // write to.
        tw::UITest::TearDown();
        g_rec = nullptr;
    }
    // Anything start-up reads, such as a changed re or the "developer" cvar, has to be set before
    // this call. An empty map starts the UI with no menu files at all.
    void start(const std::map<std::string, std::string> &files = {{"main.urc", kMenus}, {"hud.urc", kHud}}) {
        startUI(files);
    }
    // Gives "" when no menu is current, so a test can compare against "" to ask for an empty
    // stack. The name is copied, so it outlives the menu.
    std::string current() {
        Menu *m = menuManager.currentMenu();
        return m ? m->getName().c_str() : "";
    }

    // googletest builds a new fixture object for each test, so the counts start empty every time.
    Recorder rec;
};

/* --------------------------------------------------- start-up, shutdown */

TEST_F(UILayerTest, StartupMakesCvarsCommandsViewAndMenus) {
    start();
    EXPECT_TRUE(cls.uiStarted);
    for (auto [name, value] : std::vector<std::pair<const char *, const char *>>{
             {"ui_minicon", "0"}, {"ui_weaponsbartime", "2500"}, {"ui_inventoryfile", "global/inventory.txt"},
             {"ui_PreferredWeapon", "none"}, {"ui_skip_titlescreen", "1"}, {"ui_titlescreen_stay", "3"},
             {"dlg_badsave", "This save game is invalid"}, {"cg_hud", "0"}})
        EXPECT_STREQ(Cvar_VariableString(name), value) << name;
    // An archived cvar is written to the config file and so survives a restart of the program;
    // ui_compass must not be.
    EXPECT_TRUE(Cvar_Flags("ui_minicon") & CVAR_ARCHIVE);
    EXPECT_FALSE(Cvar_Flags("ui_compass") & CVAR_ARCHIVE);
    for (const char *c : {"pushmenu", "widgetcommand", "ui_startdmmap", "locationprint", "+statistics",
                          "gotoreturnmenu", "inv_restart", "ui_testlist"})
        EXPECT_TRUE(Cmd_Exists(c)) << c;
    // This command depends on the "developer" cvar being set when the UI starts; the next test
    // covers that case.
    EXPECT_FALSE(Cmd_Exists("devcon"));

    View3D *view = uiLayer.view3d.get();
    ASSERT_NE(view, nullptr);
    // The view is a direct child of the window manager and stays at the bottom, so menus are drawn
    // over it. Its frame fills the same 800 by 600 that UI_ClearScreenBlack is expected to cover.
    EXPECT_EQ(view->getParent(), &uWinMan);
    EXPECT_EQ(view->getName(), "view3d");
    EXPECT_TRUE(view->isAlwaysOnBottom());
    EXPECT_EQ(view->getFrame().size.width, 800);
    EXPECT_EQ(view->getFrame().size.height, 600);

    ASSERT_NE(uiLayer.mainMenu.get(), nullptr);
    ASSERT_NE(uiLayer.crosshairMenu.get(), nullptr);
    EXPECT_TRUE(uiLayer.crosshairMenu->isVisible());
    // The files given to start() define no "connecting" menu. A menu handle whose menu does not
    // exist stays null, and its users have to allow for that.
    EXPECT_EQ(uiLayer.connectingMenu.get(), nullptr);
    EXPECT_TRUE(IN_UIMouseMode());
    EXPECT_TRUE(UI_StartupDone());
}

TEST_F(UILayerTest, ShutdownRemovesEverythingSoAStartAgainIsClean) {
    // Must come before start(), because "devcon" is only registered if "developer" is on at that
    // moment.
    Cvar_Set("developer", "1");
    start();
    EXPECT_TRUE(Cmd_Exists("devcon"));
    // Two pickers are left open on purpose, so shutdown has windows to free that belong to no menu
    // file.
    run("maplist");
    run("soundpicker");
    CL_ShutdownUI();
    EXPECT_FALSE(cls.uiStarted);
    EXPECT_FALSE(Cmd_Exists("pushmenu"));
    EXPECT_FALSE(Cmd_Exists("devcon"));
    EXPECT_EQ(menuManager.numMenus(), 0);
    EXPECT_EQ(uiLayer.view3d.get(), nullptr);
    EXPECT_EQ(uWinMan.numChildren(), 0);
    EXPECT_TRUE(uiLayer.pickers.empty());

    // The console prints "already defined" when a command is added a second time. One that
    // shutdown forgot to remove would show up in this capture.
    tw::PrintCapture capture;
    CL_InitializeUI();
    EXPECT_EQ(capture.text().find("already defined"), std::string::npos) << capture.text();
    EXPECT_NE(uiLayer.mainMenu.get(), nullptr);
    // The files are still in the scratch folder, so the second start reads them again. Two is
    // "main" plus "crosshair"; menus left over from the first run would raise the count.
    EXPECT_EQ(menuManager.numMenus(), 2);
}

TEST_F(UILayerTest, NoMenuFilesStillStarts) {
    start({});
    EXPECT_TRUE(cls.uiStarted);
    EXPECT_FALSE(UI_MenuActive());
    for (Menu *m : {uiLayer.crosshairMenu.get(), uiLayer.hudHealthMenu.get(), uiLayer.statsMenu.get(),
                    uiLayer.connectingMenu.get(), uiLayer.mainMenu.get()})
        EXPECT_EQ(m, nullptr);
    // The frame code runs with each of the handles above null.
    for (int i = 0; i < 3; i++) frame();
    UI_MenuEscape("main");  // "Couldn't find menu main", nothing else
    EXPECT_FALSE(UI_MenuActive());
}

// Each font the widget library loads at start-up, missing alone.
const char *missingFont = nullptr;

// Adds the font name as a parameter to the ordinary fixture, so each font gets a full SetUp and
// TearDown of its own.
class MissingFontTest : public UILayerTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(MissingFontTest, WithoutOneOfTheLibraryFontsTheClientRunsWithoutMenus) {
    missingFont = GetParam();
    // A lambda can only become a function pointer if it captures nothing, so it reads the name
    // from missingFont. strcmp gives 0 for the missing font, which then loads as null; every other
    // name gets the test font. It has to be installed before start().
    re.LoadFont = [](const char *name) -> void * { return strcmp(name, missingFont) ? tw::TestFont() : nullptr; };
    tw::PrintCapture capture;
    start();
    EXPECT_NE(capture.text().find(std::string("UI: no font ") + missingFont + ", the menus stay off\n"),
              std::string::npos)
        << capture.text();
    EXPECT_TRUE(cls.uiStarted);  // not tried again every frame
    // Start-up stops before it registers commands or makes the view, so from here on nothing of
    // the UI exists except the uiStarted flag.
    EXPECT_FALSE(Cmd_Exists("pushmenu"));
    EXPECT_EQ(uiLayer.view3d.get(), nullptr);
    EXPECT_EQ(menuManager.numMenus(), 0);
    // These are entry points the client can still call with the UI off. Each has to return without
    // a view, a menu or a library font, and the dialog must not leave a window behind.
    frame();
    UI_MenuEscape("main");
    UI_KeyEvent(K_ESCAPE, 0);
    UI_CreateDialog("t", "c", "", "", 100, 100, "", "", "");
    EXPECT_EQ(uWinMan.numChildren(), 0);
    // Shutdown must also work after a start that stopped early, and it must clear the flag so that
    // a later start is possible.
    CL_ShutdownUI();
    EXPECT_FALSE(cls.uiStarted);
}

INSTANTIATE_TEST_SUITE_P(EveryStartupFont, MissingFontTest,
                         ::testing::Values("verdana-12", "verdana-14", "marlett", "facfont-20"));

/* ----------------------------------------------------- the import table */

TEST_F(UILayerTest, RendererSlotsFollowTheTableAfterAVideoRestart) {
    start();
    EXPECT_EQ(uii.registerShaderNoMip, re.RegisterShaderNoMip);
    // Two import slots share one renderer function, so both have to be refreshed when the table
    // changes.
    EXPECT_EQ(uii.registerShaderAlt, re.RegisterShaderNoMip);
    EXPECT_EQ(uii.setWindow2D, re.Set2DWindow);
    EXPECT_EQ(uii.drawBox, re.DrawBox);
    EXPECT_EQ(uii.getShaderHeight, re.GetShaderHeight);

    // Stands for a renderer that was loaded anew with other function addresses. uii holds copies,
    // so changing re alone does not reach it; UI_ResolutionChange copies the slots again.
    static auto otherBox = [](float, float, float, float) { Count("otherbox"); };
    re.DrawBox = otherBox;
    re.RegisterShaderNoMip = [](const char *) -> qhandle_t { return 9; };
    UI_ResolutionChange();
    EXPECT_EQ(uii.drawBox, re.DrawBox);
    EXPECT_EQ(uii.registerShaderNoMip, re.RegisterShaderNoMip);
    EXPECT_EQ(uii.registerShaderAlt, re.RegisterShaderNoMip);
}

TEST_F(UILayerTest, LabelBecomesZeltLabelInExactCaseOnly) {
    // The menu file still says "Label". The override swaps the class name before the widget is
    // made, and the result reports itself as "UIZeltLabel".
    EXPECT_STREQ(UI_WidgetClassOverride("Label"), "ZeltLabel");
    EXPECT_EQ(UI_WidgetClassOverride("label"), nullptr);
    EXPECT_EQ(UI_WidgetClassOverride("Button"), nullptr);
    start();
    UIWidget *cross = uiLayer.crosshairMenu->findWidget("cross");
    ASSERT_NE(cross, nullptr);
    EXPECT_STREQ(cross->getClassname(), "UIZeltLabel");
    // The replacement derives from UILabel, so code that expects a label keeps working with it.
    EXPECT_TRUE(cross->InheritsFrom(&UILabel::ClassDefinition));
}

TEST_F(UILayerTest, CvarStringsReadTheLatchedValue) {
    start();
    Cvar_Get("ui_latched", "1", CVAR_LATCH);
    // Without force, setting a latched cvar only stores "2" as its pending value. The normal
    // reader still sees "1", while the UI's reader prefers the pending one, so a menu shows what
    // the player has just picked.
    Cvar_Set2("ui_latched", "2", qfalse);
    EXPECT_STREQ(Cvar_VariableString("ui_latched"), "1");
    EXPECT_STREQ(UI_GetCvarString("ui_latched", "x"), "2");
    EXPECT_STREQ(UI_GetCvarString("ui_no_such_cvar", "fallback"), "fallback");
    EXPECT_STREQ(UI_GetCvarString("ui_minicon", "x"), "0");
}

// A menu file from any pk3 sets cvars through slot 23: it must not reach
// write-protected ones, nor change a latched one before its restart.
TEST_F(UILayerTest, MenuCvarSetsKeepTheConsolesProtection) {
    start();
    Cvar_Get("ui_rom", "kept", CVAR_ROM);
    Cvar_Get("ui_latch", "old", CVAR_LATCH);
    uii.setCvar("ui_rom", "changed");
    uii.setCvar("ui_latch", "new");
    // This cvar did not exist before, so the slot also has to create cvars and not just change
    // them.
    uii.setCvar("ui_plain", "set");
    EXPECT_STREQ(Cvar_VariableString("ui_rom"), "kept");
    EXPECT_STREQ(Cvar_VariableString("ui_latch"), "old");
    EXPECT_STREQ(UI_GetCvarString("ui_latch", ""), "new");
    EXPECT_STREQ(Cvar_VariableString("ui_plain"), "set");
}

TEST_F(UILayerTest, KeysAndCatcherSlots) {
    start();
    // One number below and one far above the key range: both must answer 0 instead of indexing
    // outside the key table.
    EXPECT_EQ(uii.isKeyDown(-5), 0);
    EXPECT_EQ(uii.isKeyDown(100000), 0);
    // Cleared first, so the comparison afterwards shows that the slot sets the UI bit and no
    // other.
    cls.keyCatchers = 0;
    uii.setUIKeyCatcher();
    EXPECT_EQ(cls.keyCatchers, KEYCATCH_UI);
}

/* ------------------------------------------------------------- the frame */

TEST_F(UILayerTest, ClearScreenBlackUsesAValidDepthRange) {
    start();
    // Drops the windows set during start-up, so exactly one call is left to look at.
    rec.windows.clear();
    UI_ClearScreenBlack();
    ASSERT_EQ(rec.windows.size(), 1u);
    // Bottom is 600 and top is 0, so y grows downwards. Near and far are -1 and 1: if they were
    // equal, an orthographic projection would divide by zero.
    std::vector<float> expected = {0, 0, 800, 600, 0, 800, 600, 0, -1, 1};
    EXPECT_EQ(rec.windows[0], expected);
}

TEST_F(UILayerTest, FullScreenMenuPausesALocalGameAndClosingItUnpauses) {
    start();
    // An active connection together with sv_running means a game served by this same program, the
    // case in which a menu may pause it.
    cls.state = CA_ACTIVE;
    Cvar_Set("sv_running", "1");
    UI_ForceMenuOff(qtrue);
    frame();
    EXPECT_STREQ(Cvar_VariableString("paused"), "0");
    EXPECT_TRUE(uiLayer.view3d->isVisible());

    UI_PushMenu("main");
    frame();
    // The pause made by a menu is written as "2", and the frame code sets it back to "0" once no
    // full screen menu is left.
    EXPECT_STREQ(Cvar_VariableString("paused"), "2");
    EXPECT_FALSE(uiLayer.view3d->isVisible());

    UI_ForceMenuOff(qtrue);
    frame();
    EXPECT_STREQ(Cvar_VariableString("paused"), "0");
    EXPECT_TRUE(uiLayer.view3d->isVisible());

    // A menu that is not full screen leaves the game running.
    UI_ShowMenu("crosshair", qtrue);
    menuManager.pushMenu("crosshair");
    // Showing and pushing a menu post events. They have to run before the frame that decides about
    // the pause.
    Events_ProcessPending();
    frame();
    EXPECT_STREQ(Cvar_VariableString("paused"), "0");
}

TEST_F(UILayerTest, ConnectingShowsItsMenuThenTimesOut) {
    start({{"main.urc", kMenus}, {"connecting.urc", kConnecting}});
    // The real command has to go first, because Cmd_AddCommand refuses a name that is already
    // taken.
    Cmd_RemoveCommand("disconnect");
    Cmd_AddCommand("disconnect", Record_f);
    cls.state = CA_CONNECTING;
    // The attempt starts now, so the first frame sees no time passed and just shows the menu.
    clc.connectStartTime = cls.realtime;
    Cvar_Get("cl_connect_timeout", "15", 0);
    frame();
    EXPECT_EQ(current(), "connecting");
    EXPECT_FALSE(uiLayer.view3d->isVisible());
    EXPECT_TRUE(IN_UIMouseMode());

    tw::PrintCapture capture;
    // 20000 milliseconds are 20 seconds, which is past the 15 seconds of cl_connect_timeout.
    cls.realtime += 20000;
    UI_Update();
    EXPECT_NE(capture.text().find("\nConnect to server timed out\n"), std::string::npos);
    EXPECT_EQ(current(), "");
    // The timeout only puts "disconnect" into the command buffer, so nothing is recorded until the
    // buffer is executed.
    Cbuf_Execute(0);
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_EQ(g_queued[0], "disconnect");
    Cmd_RemoveCommand("disconnect");
    clc.connectStartTime = 0;
}

/* ---------------------------------------------------------------- Escape */

TEST_F(UILayerTest, EscapeTable) {
    start({{"main.urc", kMenus}, {"multi.urc", kMulti}});
    struct Case {
        const char *startMenu;  // "" none
        int state;
        int gametype;
        int developer;
        const char *after;
    } cases[] = {
        {"main", CA_DISCONNECTED, 0, 0, "main"},    // nothing without "developer"
        {"main", CA_DISCONNECTED, 0, 1, "main"},    // the console instead
        {"", CA_ACTIVE, 1, 0, "dm_main"},           // a multiplayer game
        {"", CA_ACTIVE, 0, 0, "main"},              // single player
        {"", CA_DISCONNECTED, 1, 0, "main"},        // idle
        {"dm_main", CA_ACTIVE, 1, 0, ""},           // a menu is popped
    };
    // The name passed to UI_MenuEscape is only the default. In the third row no menu is up and
    // gametype 1 is active, so "dm_main" opens although "main" was asked for. In the last row
    // "dm_main" is already up and gets closed, which leaves "".
    for (const Case &c : cases) {
        // Clears what the row before left behind, so each row starts with an empty stack.
        UI_ForceMenuOff(qtrue);
        Events_ProcessPending();
        cls.state = c.state;
        Cvar_Set("cg_gametype", std::to_string(c.gametype).c_str());
        Cvar_Set("developer", std::to_string(c.developer).c_str());
        if (*c.startMenu) UI_PushMenu(c.startMenu);
        // Pushes and pops finish through posted events, so these run before Escape is pressed and
        // again before the result is read.
        Events_ProcessPending();
        UI_MenuEscape("main");
        Events_ProcessPending();
        EXPECT_EQ(current(), c.after) << c.startMenu << " state " << c.state << " gametype " << c.gametype;
    }
}

TEST_F(UILayerTest, FocusGoesToTheViewWithoutAMenu) {
    start();
    // An r_mode that already exists keeps its own value, which is why the check below compares the
    // two cvars and not with "4".
    Cvar_Get("r_mode", "4", 0);
    UI_PushMenu("main");
    Events_ProcessPending();  // the push's motion lock
    EXPECT_TRUE(IN_UIMouseMode());
    // While a menu is up, ui_newvidmode holds the current video mode as the starting choice.
    // Closing the menus sets it to -1, meaning that no new mode is chosen.
    EXPECT_STREQ(Cvar_VariableString("ui_newvidmode"), Cvar_VariableString("r_mode"));
    UI_ForceMenuOff(qtrue);
    EXPECT_FALSE(IN_UIMouseMode());
    // With no menu left, keys have to reach the game view, so it becomes the active control and
    // the UI bit leaves the key catchers.
    EXPECT_EQ(uWinMan.getActiveControl(), uiLayer.view3d.get());
    EXPECT_STREQ(Cvar_VariableString("ui_newvidmode"), "-1");
    EXPECT_EQ(cls.keyCatchers & KEYCATCH_UI, 0);
}

/* -------------------------------------------------------------- commands */

TEST_F(UILayerTest, UsageTextsAsWritten) {
    // The texts are compared to the last character, newline included, so a text changed in the
    // client has to be changed here too. Most rows pass no arguments; "widgetcommand x" and
    // "locationprint 1 2" are each one argument short.
    start();
    struct {
        const char *command, *usage;
    } cases[] = {
        {"pushmenu", "Usage: pushmenu <menuname>\n"},
        {"pushmenu_sp", "Usage: pushmenu_sp <menuname>\n"},
        {"pushmenu_dm", "Usage: pushmenu_mp <menuname>\n"},
        {"forcemenu", "Usage: forcemenu <menuname>\n"},
        {"popmenu", "Usage: popmenu <restore_cvars - set to 1 if you want all cvars restored to their original "
                    "values>"},
        {"showmenu", "Usage: showmenu <menuname>\n"},
        {"hidemenu", "Usage: hidemenu <menuname>\n"},
        {"widgetcommand x", "Usage: widgetcommand <name> <args1...argsN>\n"},
        {"globalwidgetcommand", "Usage: globalwidgetcommand <name> <args1...argsN>\n"},
        {"togglemenu", "Usage: togglemenu <menuname>\n"},
        {"editshader", "Usage: Editshader <file>\n"},
        {"editscript", "You need to load a map to edit its script\n"},
        {"centerprint", "Usage: centerprintf string [alpha]\n"},
        {"locationprint 1 2", "Usage: locatinprint x y string [alpha]\n"},
    };
    for (auto &c : cases) {
        // A new capture for each row keeps one command's output out of the next comparison.
        tw::PrintCapture capture;
        run(c.command);
        EXPECT_EQ(capture.text(), c.usage) << c.command;
    }
}

TEST_F(UILayerTest, ToggleMenuClosesThenOpens) {
    start();
    run("pushmenu main");
    EXPECT_EQ(current(), "main");
    run("togglemenu main");
    EXPECT_EQ(current(), "");
    run("togglemenu main");
    EXPECT_EQ(current(), "main");
}

TEST_F(UILayerTest, MultiplayerPushesFollowTheGame) {
    start({{"main.urc", kMenus}, {"multi.urc", kMulti}, {"team.urc", kTeam}});
    cls.state = CA_ACTIVE;
    Cvar_Set("cg_gametype", "4");
    Cvar_Set("sv_running", "1");
    Cvar_Get("g_gametype", "0", 0);
    Cvar_Set("g_gametype", "4");
    // Does nothing during a multiplayer game, so no menu comes up.
    run("pushmenu_sp main");
    EXPECT_EQ(current(), "");
    // "selectteam" is not the name of a menu. It is turned into one by the game type, and 4 gives
    // "ObjSelectTeam".
    run("pushmenu_dm selectteam");
    EXPECT_EQ(current(), "ObjSelectTeam");
}

TEST_F(UILayerTest, PlayerModelsRoundTripAndTheReturnMenu) {
    start();
    Cvar_Get("ui_dm_playermodel", "allied_pilot", 0);
    Cvar_Get("ui_dm_playergermanmodel", "german_waffen_officer", 0);
    Cvar_Get("ui_name", "Tester", 0);
    // Applying copies the ui_ cvars into the ones the game uses, and getting copies them back, so
    // the values must come out unchanged.
    run("ui_applyplayermodel");
    EXPECT_STREQ(Cvar_VariableString("dm_playermodel"), "allied_pilot");
    run("ui_getplayermodel");
    EXPECT_STREQ(Cvar_VariableString("ui_dm_playermodel"), "allied_pilot");
    EXPECT_STREQ(Cvar_VariableString("ui_dm_playergermanmodel"), "german_waffen_officer");
    EXPECT_STREQ(Cvar_VariableString("ui_name"), "Tester");
    // The model named german_waffen_officer is displayed from a file spelled differently. Only the
    // display path has that spelling; the model cvar keeps its own name.
    EXPECT_STREQ(Cvar_VariableString("ui_disp_playergermanmodel"), "models/player/german_waffenss_officer.tik");

    run("pushmenu main");
    // Remembers the current menu by name in ui_returnmenu. gotoreturnmenu pushes that menu and
    // empties the cvar, so it works once; the second call below finds nothing to open.
    run("setreturnmenu");
    EXPECT_STREQ(Cvar_VariableString("ui_returnmenu"), "main");
    UI_ForceMenuOff(qtrue);
    run("gotoreturnmenu");
    EXPECT_EQ(current(), "main");
    EXPECT_STREQ(Cvar_VariableString("ui_returnmenu"), "");
    run("popmenu 0");
    run("gotoreturnmenu");
    EXPECT_EQ(current(), "");
}

TEST_F(UILayerTest, LoadMenuFindsTheHandlesAgain) {
    start();
    run("ui_addhud crosshair");
    ASSERT_EQ(uiLayer.addedHuds.size(), 1u);
    Menu *before = uiLayer.mainMenu.get();
    ASSERT_NE(before, nullptr);
    // Loading replaces menus, so handles kept from before would point at old ones. The layer has
    // to look each up by name again and drop its list of added HUDs.
    run("loadmenu main");
    EXPECT_TRUE(uiLayer.addedHuds.empty());
    ASSERT_NE(uiLayer.mainMenu.get(), nullptr);
    EXPECT_EQ(uiLayer.mainMenu.get(), menuManager.findMenu("main"));
    EXPECT_EQ(uiLayer.crosshairMenu.get(), menuManager.findMenu("crosshair"));
    cls.state = CA_ACTIVE;
    // Frames after the reload go through the refreshed handles, as does the push that follows.
    for (int i = 0; i < 5; i++) frame();
    run("pushmenu main");
    frame();
    EXPECT_EQ(current(), "main");
}

TEST_F(UILayerTest, WidgetCommandsCannotLeaveThePointersDangling) {
    start();
    run("pushmenu main");
    // Both reach real widgets by name.
    run("widgetcommand backtogame disable");
    EXPECT_FALSE(uiLayer.mainMenu->findWidget("backtogame")->isEnabled());
    run("globalwidgetcommand backtogame enable");
    EXPECT_TRUE(uiLayer.mainMenu->findWidget("backtogame")->isEnabled());
    // An unknown event is delivered as event 0 and ignored.
    run("widgetcommand backtogame no_such_event 1 2");

    // The window manager is no target; the view may go, and nothing dangles.
    int children = uWinMan.numChildren();
    run("globalwidgetcommand \"\" imediateremove");
    EXPECT_EQ(uWinMan.numChildren(), children);
    // The widget is deleted at once, from outside the layer. The layer's handle must read null
    // afterwards instead of keeping the old address.
    run("globalwidgetcommand view3d imediateremove");
    EXPECT_EQ(uiLayer.view3d.get(), nullptr);
    // The widget container named "main" goes, while the Menu object stays valid; it just finds no
    // widgets any more.
    run("globalwidgetcommand main imediateremove");
    EXPECT_EQ(uiLayer.mainMenu->findWidget("backtogame"), nullptr);
    cls.state = CA_ACTIVE;
    UI_ForceMenuOff(qtrue);
    // From here on everything that normally uses the view runs without one: frames, the mouse
    // commands, a centred print and Escape.
    for (int i = 0; i < 3; i++) frame();
    run("ui_showmouse");
    run("ui_hidemouse");
    run("centerprint hello");
    UI_MenuEscape("main");
}

TEST_F(UILayerTest, PickersAreMadeEachTimeAndFreedAtShutdown) {
    start();
    run("maplist");
    run("maplist dm");
    run("dmmapselect obj team");
    run("playermodel 1 allied");
    run("viewspawnlist");
    run("lod_spawnlist");
    run("soundpicker");
    // Seven commands give seven entries. The second "maplist" does not reuse the first one's
    // window, and the entries keep the order of the commands, which the indexes and casts below
    // depend on.
    ASSERT_EQ(uiLayer.pickers.size(), 7u);
    // The arguments become parts of the folder: "dm" gives maps/dm, "obj team" gives maps/obj/team
    // and "allied" gives models/player/allied.
    EXPECT_EQ(static_cast<MapRunnerClass *>(uiLayer.pickers[1])->getDirectory(), "maps/dm");
    EXPECT_EQ(static_cast<MapRunnerClass *>(uiLayer.pickers[1])->getExtension(), ".bsp");
    EXPECT_EQ(static_cast<MpMapPickerClass *>(uiLayer.pickers[2])->getDirectory(), "maps/obj/team");
    EXPECT_EQ(static_cast<PlayerModelPickerClass *>(uiLayer.pickers[3])->getDirectory(), "models/player/allied");
    // Opening a picker puts the mouse in the middle of the 800 by 600 screen.
    EXPECT_EQ(cl.mousex, 400);
    EXPECT_EQ(cl.mousey, 300);
    // LeakSanitizer sees the rest: shutdown frees them.
}

TEST_F(UILayerTest, ClassesAreCreatedByName) {
    for (const char *name :
         {"invlistener", "ZeltInventory", "ZeltItemList", "StatsUpdater", "FilePickerClass", "MapRunnerClass",
          "ViewSpawnerClass", "LODSpawnerClass", "UIPickFileClass", "SoundPickerClass", "MpMapPickerClass",
          "PlayerModelPickerClass", "View3D", "ConsoleView", "UIZeltLabel"}) {
        // The UI is not started here: the class list is filled without it. Each name must be
        // found, create an object and be reported back by that object unchanged.
        ClassDef *def = FindClass(name);
        ASSERT_NE(def, nullptr) << name;
        Class *made = def->newInstance();
        EXPECT_STREQ(made->getClassname(), name);
        delete made;
    }
    // An item that is not in the inventory gives null, not an error.
    EXPECT_EQ(UI_FindInventoryItem(&client_inventory, "anything"), nullptr);
}

TEST_F(UILayerTest, PrintsOfTheView) {
    start();
    run("centerprint \"hello there\" 0.5");
    EXPECT_EQ(uiLayer.view3d->getPrintText(), "hello there");
    EXPECT_FLOAT_EQ(uiLayer.view3d->getPrintAlpha(), 0.5f);
    EXPECT_TRUE(uiLayer.view3d->printIsCentred());
    // Both commands write to the same print in the view, so the last one wins: the text is
    // replaced, the centring goes, and without an alpha argument the value is back at 1.
    run("locationprint 10 20 where");
    EXPECT_EQ(uiLayer.view3d->getPrintText(), "where");
    EXPECT_FLOAT_EQ(uiLayer.view3d->getPrintAlpha(), 1.0f);
    EXPECT_FALSE(uiLayer.view3d->printIsCentred());
}

/* ---------------------------------------------------------- ui_startdmmap */

class StartDMMapTest : public UILayerTest {
protected:
    // Starts the UI for every test of this group and creates the cvars the dialog's menus would
    // normally supply. Tests then change single ones.
    void SetUp() override {
        UILayerTest::SetUp();
        start();
        for (const char *c : {"ui_dedicated", "ui_maxclients", "ui_gamespy", "ui_fraglimit", "ui_timelimit",
                              "ui_teamdamage", "ui_inactivespectate", "ui_inactivekick"})
            Cvar_Get(c, "0", 0);
        Cvar_Get("ui_dmmap", "", 0);
        Cvar_Get("ui_hostname", "Nameless Battle", 0);
        Cvar_Get("sv_maplist", "", 0);
    }
    // argc counts the command name too, so 1 means no arguments and 4 means all three are given.
    std::string line(int argc = 1, const char *a = "", const char *b = "", const char *c = "") {
        return UI_StartDMMapLine(argc, a, b, c).c_str();
    }
};

TEST_F(StartDMMapTest, EmptyMapDoesNothing) {
    Cvar_Set("ui_maxclients", "100");
    // The empty map is noticed before any value is clamped, so 100 stays although it is above the
    // limit.
    EXPECT_EQ(line(), "");
    EXPECT_STREQ(Cvar_VariableString("ui_maxclients"), "100");
}

TEST_F(StartDMMapTest, DefaultsAndClamps) {
    Cvar_Set("ui_dmmap", "dm/mohdm1");
    Cvar_Set("ui_maxclients", "100");
    Cvar_Set("ui_dedicated", "5");
    Cvar_Set("ui_fraglimit", "-3");
    Cvar_Set("sv_maplist", "dm/a dm/b");
    // 100 clients become 64, dedicated 5 becomes 1 and a frag limit of -3 becomes 0. Without
    // arguments the game type is 1, "Free-For-All". The settings come first, and "wait" holds
    // "map" back until the next frame.
    EXPECT_EQ(line(), "set dedicated 1;set sv_maxclients 64;set sv_gamespy 0;set g_gametype 1;"
                      "set g_gametypestring \"Free-For-All\";set fraglimit 0;set timelimit 0;set g_teamdamage 0;"
                      "set g_inactivespectate 0;set g_inactivekick 0;set sv_maplist \"dm/a dm/b\";"
                      "set sv_hostname \"Nameless Battle\";set cheats 0;wait;map \"dm/mohdm1\"\n");
    // The clamped value is also written back to the ui_ cvar, so the menu shows what is really
    // used.
    EXPECT_STREQ(Cvar_VariableString("ui_maxclients"), "64");
    Cvar_Set("ui_maxclients", "0");
    EXPECT_NE(line(4, "4", "Objective", "my_list").find("set sv_maxclients 1;"), std::string::npos);
    EXPECT_NE(line(4, "4", "Objective", "my_list").find("set g_gametype 4;set g_gametypestring \"Objective\";"),
              std::string::npos);
}

TEST_F(StartDMMapTest, HostNameIsCleanedAndCut) {
    Cvar_Set("ui_dmmap", "m");
    // The name is a;b"c\d. Semicolon, quote and backslash each become an underscore, which gives
    // a_b_c_d.
    Cvar_Set("ui_hostname", "a;b\"c\\d");
    EXPECT_NE(line().find("set sv_hostname \"a_b_c_d\";"), std::string::npos);
    EXPECT_STREQ(Cvar_VariableString("ui_hostname"), "a_b_c_d");
    // 40 characters are cut to 31, and the cut name is stored in the cvar as well.
    Cvar_Set("ui_hostname", std::string(40, 'h').c_str());
    line();
    EXPECT_EQ(std::string(Cvar_VariableString("ui_hostname")), std::string(31, 'h'));
}

// Quoted text from cvars cannot end its quote: the whole line is one
// command per ';' the format itself holds, and the program runs on.
TEST_F(StartDMMapTest, QuotesAndSemicolonsCannotAddCommands) {
    // The map is x";quit;" and both quotes and both semicolons become underscores, so it stays one
    // quoted word, x__quit__.
    Cvar_Set("ui_dmmap", "x\";quit;\"");
    Cvar_Set("sv_maplist", "a;quit");
    std::string l = line(3, "1", "t\";quit;\"");
    EXPECT_NE(l.find("map \"x__quit__\"\n"), std::string::npos) << l;
    EXPECT_NE(l.find("set sv_maplist \"a_quit\";"), std::string::npos) << l;
    EXPECT_NE(l.find("set g_gametypestring \"t__quit__\";"), std::string::npos) << l;
    // Paths keep their separators.
    Cvar_Set("ui_dmmap", "obj/obj_team1");
    EXPECT_NE(line().find("map \"obj/obj_team1\"\n"), std::string::npos);

    // Run for real: one map command, no quit.
    Cvar_Set("ui_dmmap", "x\";quit;\"");
    // Each case runs in its own process: the real ones may go.
    for (const char *c : {"map", "quit"}) {
        // The name must be free before the recorder can take it, as adding a defined command is
        // refused.
        Cmd_RemoveCommand(c);
        Cmd_AddCommand(c, Record_f);
    }
    g_queued.clear();
    run("ui_startdmmap");
    // "wait" ends the run of the buffer for that frame, so one call would stop before "map". Four
    // calls go well past the single wait.
    for (int i = 0; i < 4; i++) Cbuf_Execute(0);  // past the "wait"
    int maps = 0, quits = 0;
    for (auto &q : g_queued) {
        // rfind with position 0 only matches at the start of the text, and the bool adds 0 or 1 to
        // the count.
        maps += q.rfind("map", 0) == 0;
        quits += q.rfind("quit", 0) == 0;
    }
    EXPECT_EQ(maps, 1);
    EXPECT_EQ(quits, 0);
    for (const char *c : {"map", "quit"}) Cmd_RemoveCommand(c);
}

}  // namespace
