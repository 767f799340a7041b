// The HUD step on a fake clock and fake snapshots: the weapon and item bars
// with their modes, timers and widget switches, the hide rules, the
// ammunition HUD chosen from an item configstring, the boss bar, added
// HUDs, "ui_hud" and the statistics commands; the scoreboard filled by the
// real sample client-game module; and the HUD stat label's precedence,
// events, checked indexes and model path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/cl_cgame.h"
#include "client/cl_local.h"
#include "client/ui/ui.h"
#include "client/ui/ui_fixture.h"
#include "client/ui/ui_hud.h"
#include "client/ui/ui_local.h"
#include "client/ui/ui_scoreboard.h"
#include "client/ui/ui_stat_label.h"
#include "client/ui/ui_view3d.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "objects/event_queue.h"
#include "support/test_support.h"
#include "uilib/window_manager.h"

/* ------------------------------------------- a widget that logs events */

// Logs "name:enable" and "name:disable" as the bars' widgets get them.
class UIHudProbe : public UIWidget {
    OBJECT_CLASS(UIHudProbe)

public:
    // Static because the menu loader makes the probes and the tests hold no pointer to them. All
    // probes write here, so the entries stand in the order the events were handled across the
    // whole bar.
    static std::vector<std::string> log;
    // Logs first, then changes the state as a plain widget would, so the probe still behaves like
    // the widget it stands in for.
    void Enable(Event *) {
        log.push_back(std::string(getName().c_str()) + ":enable");
        enable();
    }
    void Disable(Event *) {
        log.push_back(std::string(getName().c_str()) + ":disable");
        disable();
    }
};
std::vector<std::string> UIHudProbe::log;

// The null pair ends the table. Menu files create this class under the name HudProbe.
DEFINE_OBJECT_CLASS(UIWidget, UIHudProbe, nullptr) {
    {&EV_Widget_Enable, &UIHudProbe::Enable},
    {&EV_Widget_Disable, &UIHudProbe::Disable},
    {nullptr, nullptr}
};

namespace {

/* ------------------------------------------------ the counting renderer */

struct Recorder {
    std::vector<std::string> strings;
    int persistentModels = 0;
};
// The renderer table holds plain function pointers with no context argument, so its functions
// reach the running test's recorder through this global.
Recorder *g_rec;

void DrawString(const void *, const char *text, float, float, int, qboolean) { g_rec->strings.push_back(text); }
qhandle_t PersistentModel(const char *name) {
    g_rec->persistentModels++;
    // One path has a model, handle 7. Any other name gets 0, which the label has to take as "no
    // model".
    return !strcmp(name, "models/gun.tik") ? 7 : 0;
}

// Starts from the quiet table and replaces two entries, so text and model registration are
// recorded while the rest of the renderer stays quiet.
refexport_t CountingTable() {
    refexport_t t = tw::QuietUIRenderer();
    t.DrawString = DrawString;
    t.RegisterPersistentModel = PersistentModel;
    return t;
}

/* ---------------------------------------------------------- menu files */

std::string MenuFile(const char *name, const std::vector<std::string> &probes, bool fullscreen = false) {
    std::string text = std::string("menu ") + name + " 640 480 NONE 0\n";
    if (fullscreen) text += "fullscreen 1\n";
    // A menu without probes still gets one widget, named after the menu, for example
    // "hud_boss_label".
    if (probes.empty()) text += "resource Label\n{\nname " + std::string(name) + "_label\nrect 0 0 10 10\n}\n";
    for (const std::string &p : probes) text += "resource HudProbe\n{\nname " + p + "\nrect 0 0 10 10\n}\n";
    return text + "end.\n";
}

// The keys are file names, the first argument of MenuFile is the name findMenu() knows:
// weapons.urc holds "hud_weapons". "main" is the one full-screen menu, which the hide rules need.
// The map is built on the first call and shared by the tests.
const std::map<std::string, std::string> &HudMenus() {
    static const std::map<std::string, std::string> files = {
        {"crosshair.urc", MenuFile("crosshair", {})},
        {"weapons.urc", MenuFile("hud_weapons", {"pistol_empty", "rifle_empty", "smg_empty", "mg_empty",
                                                  "grenade_empty", "heavy_empty", "pistol_equipped",
                                                  "rifle_equipped", "smg_equipped", "mg_equipped",
                                                  "grenade_equipped", "heavy_equipped"})},
        {"items.urc", MenuFile("hud_items", {"slot1_icon", "slot2_icon", "slot3_icon", "slot4_icon",
                                              "slot1_highlight", "slot2_highlight", "slot3_highlight",
                                              "slot4_highlight"})},
        {"health.urc", MenuFile("hud_health", {})},
        {"compass.urc", MenuFile("hud_compass", {})},
        {"boss.urc", MenuFile("hud_boss", {})},
        {"ammo.urc", MenuFile("hud_ammo_", {})},
        {"ammo_rifle.urc", MenuFile("hud_ammo_rifle", {})},
        {"extra.urc", MenuFile("hud_extra", {})},
        {"stats.urc", MenuFile("StatsScreen", {})},
        {"score.urc", MenuFile("scoremenu", {})},
        {"main.urc", MenuFile("main", {}, true)},
    };
    return files;
}

// Bits of stats[2], what is held, and stats[3], what is in hand. The weapons use the low bits
// (pistol 1, rifle 2) and the first item slot is bit 8, value 256, so one stat feeds both bars.
constexpr int kRifle = 1 << 1, kPistol = 1 << 0, kSlot1 = 1 << 8;

class HudTest : public tw::UITest {
protected:
    void SetUp() override {
        tw::UITest::SetUp();
        // The recorder is in place before the table that points at it, since DrawString and
        // PersistentModel use g_rec without a check.
        g_rec = &rec;
        re = CountingTable();
        memset(&cl, 0, sizeof(cl));
        memset(&clc, 0, sizeof(clc));
        // Offset 0 stays an empty string, and with the offsets zeroed every configstring not set
        // by a test reads as empty. configString() appends from offset 1.
        cl.gameState.dataCount = 1;
        // A clock far from zero, so a time taken from it cannot be mistaken for the 0 that the
        // tests read as "bar not up".
        cls.realtime = 100000;
        Cvar_Get("paused", "0", 0);
        // Cvar_Get makes the cvar if it is missing; the set then forces the value in case an
        // earlier test left another one.
        Cvar_Set("paused", "0");
        // The HUD step remembers weapons, timers and the statistics request here. A fresh value
        // keeps one test's history out of the next.
        uiHud = uiHud_t{};
        uiLayer.hudEnabled = 0;
        UIHudProbe::log.clear();
    }
    void TearDown() override {
        CL_ShutdownUI();
        CL_ShutdownCGame();
        uiLayer.hudEnabled = 0;  // the HUD switch outlives the UI's shutdown
        tw::UITest::TearDown();
        // Cleared last, so the recorder is still there for whatever the shutdown draws or
        // registers.
        g_rec = nullptr;
    }
    void start(const std::map<std::string, std::string> &files = HudMenus()) {
        startUI(files);
        // A fatal assertion ends just this helper, not the test that called it.
        ASSERT_TRUE(uiLayer.up);
    }
    // Playing, the HUD on, every menu closed.
    void play() {
        start();
        cls.state = CA_ACTIVE;
        // The HUD switch goes on after the state is CA_ACTIVE. The menus are then closed and the
        // pending events handled, so the first frame() starts with no menu in the way.
        run("ui_hud 1");
        UI_ForceMenuOff(qtrue);
        Events_ProcessPending();
    }
    void frame(int ms = 16) {
        // Hides the base class's frame() and calls it; ms is how far the fake clock moves before
        // the step runs.
        tw::UITest::frame(ms);
        // Hides posted by the frame's slide-outs land before the next look.
        Events_ProcessPending();
    }
    // The snapshot the HUD step reads. Tests write through this reference between frames in place
    // of a server update.
    static playerState &ps() { return cl.snap.ps; }
    // A menu that was never loaded counts as not shown, so a misspelt name passes an EXPECT_FALSE.
    static bool shown(const char *menu) {
        Menu *m = menuManager.findMenu(menu);
        return m && m->isVisible();
    }
    // Appends the text and points the index at it; setting an index again leaves the old text in
    // place. dataCount includes the terminator: "rifle" placed at offset 1 takes 6 bytes and the
    // next string starts at 7.
    static void configString(int index, const char *text) {
        gameState_t &gs = cl.gameState;
        gs.stringOffsets[index] = gs.dataCount;
        strcpy(gs.stringData + gs.dataCount, text);
        gs.dataCount += (int)strlen(text) + 1;
    }
    // Hands over the log and empties it, so each comparison sees just the events since the last
    // call.
    std::vector<std::string> takeLog() {
        std::vector<std::string> out = UIHudProbe::log;
        UIHudProbe::log.clear();
        return out;
    }

    Recorder rec;
};

/* ------------------------------------------------------------ the bars */

TEST_F(HudTest, WeaponBarFollowsItsModeAndTime) {
    // One frame of a case. The stats are written first, then the clock moves and the step runs,
    // then the events and the bar are checked.
    struct Step {
        int ms;      // clock advance before the frame
        int held;    // stats[2]
        int inHand;  // stats[3]
        std::vector<std::string> events;
        bool barShown;
    };
    struct Case {
        const char *name;
        int mode;
        // The steps build on each other within a case. In the first the bar is raised once: 2400
        // ms later it is inside the 2500, another 200 ms make 2600 and it is gone, because a
        // weapon still held does not raise it again. An _empty widget works the other way round
        // from an _equipped one: it is disabled when the weapon is picked up and enabled when it
        // is lost.
        std::vector<Step> steps;
    } cases[] = {
        {"mode 1: a rifle picked up shows the bar for 2500 ms",
         1,
         {{16, kRifle, 0, {"rifle_empty:disable"}, true},
          {2400, kRifle, 0, {}, true},
          {200, kRifle, 0, {}, false}}},
        {"mode 1: the weapon in hand alone touches the _equipped widgets",
         1,
         {{16, kRifle, 0, {"rifle_empty:disable"}, true},
          {3000, kRifle, 0, {}, false},
          {16, kRifle, kRifle, {"rifle_equipped:enable"}, true},
          {16, kRifle | kPistol, kPistol, {"pistol_empty:disable", "pistol_equipped:enable", "rifle_equipped:disable"},
           true},
          {16, kPistol, kPistol, {"rifle_empty:enable"}, true}}},
        {"mode 0: never shown",
         0,
         {{16, kRifle, kRifle, {}, false}, {16, kRifle | kPistol, 0, {}, false}}},
        {"mode 2: kept up",
         2,
         {{16, kRifle, 0, {"rifle_empty:disable"}, true}, {10000, kRifle, 0, {}, true}, {10000, kRifle, 0, {}, true}}},
    };
    play();
    // Set outright, since the steps of 2400 and 200 ms are chosen around this limit.
    Cvar_Set("ui_weaponsbartime", "2500");
    for (const Case &c : cases) {
        // Makes the step forget the weapons of the case before; otherwise the first rifle of a
        // case might be no change and raise no event. The HUD is then switched on again through
        // its command.
        uiHud = uiHud_t{};
        run("ui_hud 1");
        Menu *bar = menuManager.findMenu("hud_weapons");
        ASSERT_NE(bar, nullptr);
        // The second case ends with the bar up, and the mode 0 case after it expects the bar down
        // from its first frame.
        bar->forceHide();
        Cvar_Set("ui_weaponsbar", std::to_string(c.mode).c_str());
        ps().stats[2] = ps().stats[3] = 0;
        // Drops what the reset itself may have logged, so step 0 sees its own events alone.
        takeLog();
        int n = 0;
        for (const Step &s : c.steps) {
            ps().stats[2] = s.held;
            ps().stats[3] = s.inHand;
            frame(s.ms);
            EXPECT_EQ(takeLog(), s.events) << c.name << ", step " << n;
            EXPECT_EQ(shown("hud_weapons"), s.barShown) << c.name << ", step " << n;
            n++;
        }
    }
}

TEST_F(HudTest, ItemBarShowsItsSlotsAndHidesTheWeaponBar) {
    play();
    Cvar_Set("ui_weaponsbar", "1");
    Cvar_Set("ui_itemsbar", "1");
    ps().stats[2] = kRifle;
    frame();
    EXPECT_TRUE(shown("hud_weapons"));
    // The rifle's own events are thrown away; the next comparison is about the item slot.
    takeLog();

    // The rifle stays held, so the slot is the sole change and no weapon widget may show up in the
    // log.
    ps().stats[2] = kRifle | kSlot1;
    ps().stats[3] = kSlot1;
    frame();
    // Item icons are enabled when the item is held, the reverse of the weapons' _empty widgets.
    // The highlight marks the one in hand.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"slot1_icon:enable", "slot1_highlight:enable"}));
    EXPECT_TRUE(shown("hud_items"));
    EXPECT_FALSE(shown("hud_weapons")) << "the newer bar wins";

    Cvar_Set("ui_itemsbar", "0");
    frame();
    EXPECT_FALSE(shown("hud_items"));
    // Mode 0 clears the timer as well as hiding the bar, so a time left over cannot bring it back
    // when the mode changes again.
    EXPECT_EQ(uiHud.itemBarUntil, 0);
}

/* -------------------------------------------------------- hide rules */

TEST_F(HudTest, HideRulesHideTheWholeHud) {
    play();
    // The crosshair needs this cvar and a non-zero stats[9]. Both are on in every case, so it
    // stands or falls with the rest of the HUD.
    Cvar_Set("ui_crosshair", "1");
    run("ui_addhud hud_extra");
    struct Case {
        const char *name;
        // Two bits hide the HUD, 0x200 and 0x8000. The "other" case sets 0x401, which shares no
        // bit with either.
        int pmFlags;
        int state;
        int hudOn;
        bool fullscreenMenu;
        bool hidden;
    } cases[] = {
        {"playing", 0, CA_ACTIVE, 1, false, false},
        {"pm_flags 0x200", 0x200, CA_ACTIVE, 1, false, true},
        {"pm_flags 0x8000", 0x8000, CA_ACTIVE, 1, false, true},
        {"other pm_flags", 0x1 | 0x400, CA_ACTIVE, 1, false, false},
        {"not active", 0, CA_PRIMED, 1, false, true},
        {"hud off", 0, CA_ACTIVE, 0, false, true},
        {"full-screen menu", 0, CA_ACTIVE, 1, true, true},
    };
    for (const Case &c : cases) {
        // Closing the menus at the start of each round keeps the cases independent of their order.
        UI_ForceMenuOff(qtrue);
        Events_ProcessPending();
        ps().pm_flags = c.pmFlags;
        ps().stats[9] = 1;
        cls.state = c.state;
        // Written directly, not with "ui_hud", because the command hides menus itself and here the
        // frame step alone has to do it.
        uiLayer.hudEnabled = c.hudOn;
        if (c.fullscreenMenu) UI_PushMenu("main");
        frame();
        // Each menu is checked against the same answer: the rules hide the HUD as a whole, never
        // one part of it.
        for (const char *menu : {"crosshair", "hud_health", "hud_compass", "hud_ammo_", "hud_extra"})
            EXPECT_EQ(shown(menu), !c.hidden) << c.name << ": " << menu;
    }
}

TEST_F(HudTest, CrosshairFollowsItsStatAndCvar) {
    play();
    struct Case {
        const char *cvar;
        int stat;
        bool shown;
    } cases[] = {{"1", 1, true}, {"1", 0, false}, {"0", 1, false}, {"1", -3, true}};
    // The cvar and the stat must both be on. The stat counts as on when it is not zero, so -3
    // shows the crosshair just as 1 does.
    for (const Case &c : cases) {
        Cvar_Set("ui_crosshair", c.cvar);
        ps().stats[9] = c.stat;
        frame();
        EXPECT_EQ(shown("crosshair"), c.shown) << c.cvar << " " << c.stat;
    }
}

/* ------------------------------------------- ammunition, boss, compass */

TEST_F(HudTest, AmmoHudIsChosenFromACheckedItemConfigstring) {
    play();
    // The item's name chooses the menu: "rifle" leads to "hud_ammo_rifle". Item 3 has a name but
    // no menu to go with it.
    configString(UI_CS_ITEMS + 2, "rifle");
    configString(UI_CS_ITEMS + 3, "nosuchammo");
    // Item 2 comes back between the fallbacks, so the step has to change from the rifle menu to
    // the plain one instead of being right by leftover. UI_MAX_ITEMS is the first index out of
    // range.
    struct Case {
        int activeItem;
        const char *shownMenu;
    } cases[] = {
        {2, "hud_ammo_rifle"},
        {3, "hud_ammo_"},  // no menu of that name: the plain one
        {2, "hud_ammo_rifle"},
        {-1, "hud_ammo_"},  // the server's index is checked
        {2, "hud_ammo_rifle"},
        {UI_MAX_ITEMS, "hud_ammo_"},
        {100000, "hud_ammo_"},
    };
    for (const Case &c : cases) {
        // The ammunition HUD is taken from slot 1 of the active items.
        ps().activeItems[1] = c.activeItem;
        frame();
        // Stops the test before the next line would go through a null menu.
        ASSERT_NE(uiLayer.hudAmmoMenu.get(), nullptr);
        EXPECT_EQ(uiLayer.hudAmmoMenu->getName(), c.shownMenu) << c.activeItem;
        EXPECT_TRUE(shown(c.shownMenu)) << c.activeItem;
        // Picks the menu that must be down, so both a missing switch and two ammunition HUDs at
        // once are caught.
        const char *other = strcmp(c.shownMenu, "hud_ammo_") ? "hud_ammo_" : "hud_ammo_rifle";
        EXPECT_FALSE(shown(other)) << c.activeItem;
    }
}

TEST_F(HudTest, BossBarAndCompass) {
    play();
    ps().stats[12] = 40;
    frame();
    EXPECT_TRUE(shown("hud_boss"));
    ps().stats[12] = 0;
    frame();
    EXPECT_FALSE(shown("hud_boss"));
    // The boss bar needs a value above zero; unlike the crosshair's stat, a negative one does not
    // count.
    ps().stats[12] = -5;
    frame();
    EXPECT_FALSE(shown("hud_boss"));

    Cvar_Set("ui_compass", "0");
    frame();
    EXPECT_FALSE(shown("hud_compass"));
    Cvar_Set("ui_compass", "1");
    frame();
    EXPECT_TRUE(shown("hud_compass"));
}

/* ---------------------------------------------------------- commands */

TEST_F(HudTest, UiHudZeroHidesTheHudAndSetsCgHud) {
    play();
    run("ui_addhud hud_extra");
    // Mode 2 keeps the weapon bar up without a timer, so its going away below can come from the
    // command alone.
    Cvar_Set("ui_weaponsbar", "2");
    ps().stats[2] = kRifle;
    frame();
    for (const char *menu : {"hud_health", "hud_compass", "hud_ammo_", "hud_extra", "hud_weapons"})
        EXPECT_TRUE(shown(menu)) << menu;
    EXPECT_STREQ(Cvar_VariableString("cg_hud"), "1");

    // No frame runs before the checks: the command takes the menus down by itself, stops the bar's
    // timer and writes cg_hud.
    run("ui_hud 0");
    for (const char *menu : {"hud_health", "hud_compass", "hud_ammo_", "hud_extra", "hud_weapons"})
        EXPECT_FALSE(shown(menu)) << menu;
    EXPECT_EQ(uiHud.weaponBarUntil, 0);
    EXPECT_STREQ(Cvar_VariableString("cg_hud"), "0");
    frame();
    EXPECT_FALSE(shown("hud_health")) << "the step keeps it hidden";

    tw::PrintCapture capture;
    run("ui_hud");
    run("ui_hud 1 2");
    // The usage text has no line end, so the two calls run together. The second call has one
    // argument too many and leaves the switch as it was, although it begins with 1.
    EXPECT_EQ(capture.text(), "Usage: ui_hud [1|0]Usage: ui_hud [1|0]");
    EXPECT_EQ(uiLayer.hudEnabled, 0);
}

TEST_F(HudTest, AddedHudsShowEachFrameUntilRemoved) {
    play();
    Cvar_Set("developer", "1");
    {
        tw::PrintCapture capture;
        run("ui_addhud hud_nothere");
        // Searched for, not compared whole, so other lines printed with "developer" on do no harm.
        EXPECT_NE(capture.text().find("Hud hud_nothere not found in menu system.\n"), std::string::npos);
    }
    run("ui_addhud hud_extra");
    // Adding the same HUD twice keeps one entry, so the single remove below is enough to clear it.
    run("ui_addhud hud_extra");
    EXPECT_EQ(uiLayer.addedHuds.size(), 1u);
    // Hidden by force first, so it can be visible again just because the frame step showed it.
    menuManager.findMenu("hud_extra")->forceHide();
    frame();
    EXPECT_TRUE(shown("hud_extra"));
    run("ui_removehud hud_extra");
    // Long enough for a slide-out to finish; the menu counts as visible until then.
    frame(1000);
    EXPECT_FALSE(shown("hud_extra"));
    EXPECT_TRUE(uiLayer.addedHuds.empty());
}

TEST_F(HudTest, StatisticsAskTheServerAtMostEveryTwoSeconds) {
    play();
    Cvar_Get("sv_maxclients", "1", 0);
    Cvar_Set("sv_running", "1");
    Cvar_Set("sv_maxclients", "1");
    // Reads the global counter on each call. A command queued for the server raises it by one.
    auto requests = [] { return clc.reliableSequence; };

    run("+statistics");
    EXPECT_TRUE(shown("StatsScreen"));
    EXPECT_TRUE(IN_UIMouseMode());
    EXPECT_EQ(requests(), 1);
    // The counter goes up before the command is stored, so the first one sits at index 1, not 0.
    EXPECT_STREQ(clc.reliableCommands[1], "stats");
    // One millisecond short of the limit. The refused call does not restart the wait: 1999 + 1 =
    // 2000 ms after the first request the next one goes out.
    cls.realtime += 1999;
    run("+statistics");
    EXPECT_EQ(requests(), 1);
    cls.realtime += 1;
    run("+statistics");
    EXPECT_EQ(requests(), 2);
    Cvar_Set("paused", "1");
    // Far more than two seconds, so the pause is the one reason left for not asking.
    cls.realtime += 5000;
    run("+statistics");
    EXPECT_EQ(requests(), 2) << "not while paused";
    Cvar_Set("paused", "0");

    run("-statistics");
    frame(1000);
    EXPECT_FALSE(shown("StatsScreen"));
    EXPECT_EQ(uiHud.statsShown, 0);

    // A multiplayer server keeps its statistics to itself.
    Cvar_Set("sv_maxclients", "4");
    cls.realtime += 5000;
    run("+statistics");
    EXPECT_FALSE(shown("StatsScreen"));
    EXPECT_EQ(requests(), 2);
}

/* ---------------------------------------------------------- scoreboard */

class ScoreboardTest : public HudTest {
protected:
    // The real sample module started on a gamestate naming the map.
    void startModule() {
        tw::CopyBuiltGame(dir, {"cgamex86_64.dll"});
        // The module is copied into the scratch folder and both file system cvars point there, so
        // this has to be done before CL_InitCGame looks for it.
        Cvar_Set("fs_basepath", dir.path().c_str());
        Cvar_Set("fs_game", "Tarnwheel");
        // The map name must be in the gamestate before the module starts; the module's third row
        // shows it later.
        Cmd_TokenizeString("cs 0 \"\\mapname\\boxroom\"");
        CL_ConfigstringModified();
        cls.state = CA_CONNECTED;
        CL_InitCGame();
        ASSERT_TRUE(cls.cgameStarted);
        // Started in CA_CONNECTED, then moved to CA_ACTIVE as in play, where the tests draw its
        // frames.
        cls.state = CA_ACTIVE;
    }
    // Rows count from 0 here, list items from 1. The cast is unchecked, so the list must exist and
    // i must be below getNumItems().
    static ScoreboardListItem *row(int i) {
        return static_cast<ScoreboardListItem *>(UI_ScoreboardList()->getItem(i + 1));
    }
};

TEST_F(ScoreboardTest, TheSampleModuleFillsThreeRowsEveryFrameWithFlatMemory) {
    start();
    startModule();
    CL_CGameRendering(0);
    UIListCtrl *list = UI_ScoreboardList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getNumItems(), 3);
    // The addresses are kept to tell a reused row from a new one with the same text.
    const ScoreboardListItem *rows[3] = {row(0), row(1), row(2)};
    // Each call lets the module fill the board again. Equal pointers and a count of 3 after a
    // thousand calls show that nothing piles up.
    for (int frame = 0; frame < 1000; frame++) CL_CGameRendering(0);
    EXPECT_EQ(UI_ScoreboardList(), list) << "same place and layout: the list is kept";
    ASSERT_EQ(list->getNumItems(), 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(row(i), rows[i]) << "rows are reused, not made again";

    // What the module answered: the place in 640x480 units, the columns.
    EXPECT_EQ(list->getFrame().pos.x, 120);
    EXPECT_EQ(list->getFrame().pos.y, 80);
    EXPECT_EQ(list->getFrame().size.width, 560);
    EXPECT_EQ(list->getFrame().size.height, 400);
    ASSERT_EQ(list->getNumColumns(), 3);
    EXPECT_EQ(list->getColumn(1)->title, "Name");
    EXPECT_EQ(list->getColumn(1)->width, 280);
    // Columns are fetched from 1 while their ids start at 0, so the third has id 2.
    EXPECT_EQ(list->getColumn(3)->id, 2);
    // Filling the board does not show it; that takes UI_ShowScoreboard.
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(row(0)->getColumnString(1), "Score");
    EXPECT_TRUE(row(0)->hasUnderline());
    EXPECT_TRUE(row(0)->usesOwnColors());
    EXPECT_FALSE(row(1)->usesOwnColors());
    EXPECT_EQ(row(2)->getColumnString(1), "boxroom");
    // A column the module left unset reads as an empty string.
    EXPECT_EQ(row(2)->getColumnString(7), "");
}

TEST_F(ScoreboardTest, RowIndexesAreCheckedAndDeletingTrims) {
    start();
    UI_SetScoreBoardItem(0, "x", 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0);
    // Without the module no list has been made, and the call returns without building one.
    EXPECT_EQ(UI_ScoreboardList(), nullptr) << "nothing before the module";
    startModule();
    CL_CGameRendering(0);
    UIListCtrl *list = UI_ScoreboardList();
    ASSERT_NE(list, nullptr);
    // Valid indexes run from 0 to 63. 64 is the first one past them, and the large value would ask
    // for a huge list if it were let through.
    for (int bad : {-1, -1000, 64, 1 << 30}) {
        UI_SetScoreBoardItem(bad, "bad", 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0);
        EXPECT_EQ(list->getNumItems(), 3) << bad;
    }
    // With three rows present, index 63 adds one row at the end, the fourth, instead of filling
    // the gap with sixty empty ones.
    UI_SetScoreBoardItem(63, "last", "b", 0, 0, 0, 0, 0, "h", nullptr, nullptr, 1);
    ASSERT_EQ(list->getNumItems(), 4);
    EXPECT_EQ(row(3)->getColumnString(0), "last");
    EXPECT_EQ(row(3)->getColumnString(7), "h");
    // A cell that is not a number reads as 0.
    EXPECT_EQ(row(3)->getColumnNumber(0), 0);

    // The argument is how many rows to keep, not how many to delete: 3 leaves three of the four
    // and 1 leaves one.
    UI_DeleteScoreBoardItems(3);
    EXPECT_EQ(list->getNumItems(), 3);
    UI_DeleteScoreBoardItems(1);
    EXPECT_EQ(list->getNumItems(), 1);
    // Rows go from the end, so the title row is the last to stay.
    EXPECT_EQ(row(0)->getColumnString(0), "Name");
    // A negative count is taken as none to keep.
    UI_DeleteScoreBoardItems(-4);
    EXPECT_EQ(list->getNumItems(), 0);
}

TEST_F(ScoreboardTest, ShowAndHideWithItsMenu) {
    start();
    startModule();
    CL_CGameRendering(0);
    // A menu that is up would stop the scoreboard from showing, as the later part of this test
    // checks.
    UI_ForceMenuOff(qtrue);
    UI_ShowScoreboard("scoremenu");
    EXPECT_TRUE(UI_ScoreboardList()->isVisible());
    EXPECT_TRUE(shown("scoremenu"));
    frame();
    EXPECT_TRUE(shown("scoremenu")) << "the HUD step keeps it while the list is up";

    // List and menu go down at once; no frame is needed in between.
    UI_HideScoreboard();
    EXPECT_FALSE(UI_ScoreboardList()->isVisible());
    EXPECT_FALSE(shown("scoremenu"));

    // A menu up keeps the scoreboard down.
    UI_PushMenu("main");
    Events_ProcessPending();
    // A null name is accepted and stands for no menu beside the list.
    UI_ShowScoreboard(nullptr);
    EXPECT_FALSE(UI_ScoreboardList()->isVisible());
    EXPECT_FALSE(shown("scoremenu"));

    // The screen changes: the list is built anew, its rows with it.
    EXPECT_EQ(UI_ScoreboardList()->getNumItems(), 3);
    cls.glconfig.vidWidth = 1024;
    cls.glconfig.vidHeight = 768;
    UI_RebuildScoreboard();
    ASSERT_NE(UI_ScoreboardList(), nullptr);
    EXPECT_EQ(UI_ScoreboardList()->getNumItems(), 0);
    // The column follows the screen's width: 224 units out of 640 come to 358.4 at 1024 pixels,
    // kept as 358. The same 224 at 800 pixels are the 280 of the earlier test.
    EXPECT_EQ(UI_ScoreboardList()->getColumn(1)->width, 358);
}

TEST_F(ScoreboardTest, TheShownListDrawsItsTitlesAndRows) {
    start();
    startModule();
    CL_CGameRendering(0);
    UI_ForceMenuOff(qtrue);
    UI_ShowScoreboard("scoremenu");
    // Text drawn while the list was being set up is dropped, so the strings found come from this
    // one drawScreen().
    rec.strings.clear();
    uWinMan.drawScreen();
    // Looked up one by one, since the menu on the screen draws text of its own between them.
    for (const char *text : {"Name", "Score", "Ping", "player 0", "map", "boxroom"})
        EXPECT_NE(std::find(rec.strings.begin(), rec.strings.end(), text), rec.strings.end()) << text;

    // Another menu named: the old one goes at once.
    UI_ShowScoreboard("hud_extra");
    EXPECT_FALSE(shown("scoremenu"));
    EXPECT_TRUE(shown("hud_extra"));
}

TEST_F(HudTest, TestListHasThreeColumnsAndThreeHundredRows) {
    start();
    // Counted first, so the test does not depend on how many windows the UI has already.
    const int before = uWinMan.numChildren();
    run("ui_testlist");
    ASSERT_EQ(uWinMan.numChildren(), before + 1);
    // Children are numbered from 1, so the count is also the index of the newest.
    UIWidget *window = uWinMan.childAt(uWinMan.numChildren());
    EXPECT_EQ(window->getTitle(), "Test list control");
    UIListCtrl *list = nullptr;
    // A depth-first walk with its own stack. It finds the list at whatever depth the window keeps
    // it and stops at the first one.
    std::vector<UIWidget *> open = {window};
    while (!open.empty() && !list) {
        UIWidget *w = open.back();
        open.pop_back();
        if (w->InheritsFrom(&UIListCtrl::ClassDefinition)) list = static_cast<UIListCtrl *>(w);
        for (int i = 1; i <= w->numChildren(); i++) open.push_back(w->childAt(i));
    }
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getNumItems(), 300);
    ASSERT_EQ(list->getNumColumns(), 3);
    EXPECT_EQ(list->getColumn(1)->title, "name");
    EXPECT_EQ(list->getColumn(2)->width, 64);
    EXPECT_EQ(list->getColumn(3)->title, "IP");
    EXPECT_EQ(list->getItem(300)->usesOwnColors(), 0);
}

TEST_F(ScoreboardTest, RowsDrawTheirCellsWithTheirColours) {
    start();
    ScoreboardListItem item;
    // The row lives on the stack and belongs to no list: drawColumn() needs nothing but its cells,
    // a rectangle and a font.
    item.columns[0] = "Alice";
    item.isTitle = 1;
    UIFont font("verdana-12");
    rec.strings.clear();
    item.drawColumn(0, UIRect2D(0, 0, 100, 12), false, &font);
    // Columns 8 and -1 lie outside the cells. Neither may draw, so the log below holds one string.
    item.drawColumn(8, UIRect2D(0, 0, 100, 12), false, &font);
    item.drawColumn(-1, UIRect2D(0, 0, 100, 12), false, &font);
    EXPECT_EQ(rec.strings, std::vector<std::string>{"Alice"}) << "column 0 prints, whole";

    TestListItem test;
    test.columns[2] = "42";
    EXPECT_EQ(test.getColumnNumber(2), 42);
    EXPECT_EQ(test.getColumnString(3), "");
    EXPECT_EQ(test.usesOwnColors(), 0);
}

/* ---------------------------------------------------------- stat label */

class StatLabelTest : public HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        // The UI is up before the label is made, so its font and frame have something to work
        // with.
        start();
        label = new UIZeltLabel();
        // No parent is given, so the tests draw the label by calling draw() themselves.
        label->initFrame(nullptr, 10, 10, 100, 20, -1, "verdana-12");
        label->setTitle("Title");
    }
    // Arguments go in as text, as they stand in a menu file, and the label's handler turns them
    // into numbers or vectors. The event is handed to ProcessEvent and not deleted here.
    void send(const char *event, std::vector<std::string> args = {}) {
        Event *ev = new Event(event);
        for (const std::string &a : args) ev->AddString(a.c_str());
        label->ProcessEvent(ev);
    }
    // Clears the log first, so the result is what this one draw printed. An empty result means the
    // label drew no text, not even its title.
    std::vector<std::string> drawn() {
        rec.strings.clear();
        label->draw();
        return rec.strings;
    }
    // Does not own the label: PrecedenceTable deletes one itself before making the next.
    SafePtr<UIZeltLabel> label;
};

TEST_F(StatLabelTest, FieldsStartUnset) {
    // -1 stands for "unset" because 0 is a usable stat index; the last test reads stat 0.
    EXPECT_EQ(label->getPlayerStat(), -1);
    EXPECT_EQ(label->getConfigStringStat(), -1);
    EXPECT_EQ(label->getMaxStat(), -1);
    EXPECT_EQ(label->getItemStat(), -1);
    EXPECT_EQ(label->getHandIndex(), -1);
    EXPECT_EQ(label->getCachedItemIndex(), -1);
    EXPECT_EQ(label->getRenderModel(), 0);
    EXPECT_EQ(label->getOrientation(), STATBAR_NONE);
    EXPECT_EQ(label->getStatbarMin(), -1.0f);
    EXPECT_EQ(label->getStatbarMax(), -1.0f);
    EXPECT_EQ(label->getStatbarShader(), nullptr);
    EXPECT_EQ(drawn(), std::vector<std::string>{"Title"}) << "a plain label";
}

TEST_F(StatLabelTest, PrecedenceTable) {
    configString(1750, "Grenade");
    // An item's name sits at UI_CS_ITEMS plus its index, so this names item 1.
    configString(UI_CS_ITEMS + 1, "Rifle");
    struct Case {
        const char *name;
        // Two events take a second step. "playerstatconfigstring 4" reads stats[4] = 1750 and
        // prints configstring 1750, "Grenade". "itemstat 2" reads activeItems[2] = 1 and prints
        // item 1, "Rifle". "playerstat 3" prints the number itself, 42. A bar replaces the number
        // but not the configstring's text. In none of the cases does the title come back, even
        // where the index is refused.
        std::vector<std::pair<const char *, std::vector<std::string>>> events;
        std::vector<std::string> text;
    } cases[] = {
        {"player stat", {{"playerstat", {"3"}}}, {"42"}},
        {"player stat with a bar", {{"playerstat", {"3"}}, {"statbar", {"horizontal"}}}, {}},
        {"configstring stat first", {{"playerstat", {"3"}}, {"itemstat", {"2"}}, {"playerstatconfigstring", {"4"}}},
         {"Grenade"}},
        {"configstring stat over a bar", {{"statbar", {"needle"}}, {"playerstatconfigstring", {"4"}}}, {"Grenade"}},
        {"item name", {{"itemstat", {"2"}}}, {"Rifle"}},
        {"player stat over an item", {{"itemstat", {"2"}}, {"playerstat", {"3"}}}, {"42"}},
        // Indexes from menu files and values from the server are checked.
        {"stat below the array", {{"playerstat", {"-5"}}}, {}},
        {"stat past the array", {{"playerstat", {"32"}}}, {}},
        {"configstring stat past the array", {{"playerstatconfigstring", {"40"}}}, {}},
        {"configstring index from the server", {{"playerstatconfigstring", {"5"}}}, {}},
        {"negative configstring index", {{"playerstatconfigstring", {"6"}}}, {}},
        {"item stat past the item array", {{"itemstat", {"8"}}}, {}},
        {"negative item stat", {{"itemstat", {"-2"}}}, {}},
        {"item index past the names", {{"itemstat", {"3"}}}, {}},
        {"a bar and its cvar draw nothing", {{"statbar", {"vertical"}}}, {}},
        {"the model flag alone draws nothing", {{"rendermodel", {"1"}}}, {}},
    };
    ps().stats[3] = 42;
    ps().stats[4] = 1750;
    // Stat 4 leads to the "Grenade" string. Stats 5 and 6 hold values above and below the
    // configstring range, so the index is good and the value read through it is not.
    ps().stats[5] = 5000;
    ps().stats[6] = -1;
    ps().activeItems[2] = 1;
    // One past the last item name, read by "itemstat 3".
    ps().activeItems[3] = UI_MAX_ITEMS;
    for (const Case &c : cases) {
        // No event sets a field back to unset here, so each case gets a new label; the first pass
        // deletes the one from SetUp.
        if (label) delete label.get();
        label = new UIZeltLabel();
        label->initFrame(nullptr, 10, 10, 100, 20, -1, "verdana-12");
        label->setTitle("Title");
        label->setLinkCvar("ui_statvalue");
        for (auto &[name, args] : c.events) send(name, args);
        EXPECT_EQ(drawn(), c.text) << c.name;
    }
}

TEST_F(StatLabelTest, StatbarKeywordsAndTheWarning) {
    Cvar_Set("developer", "1");
    // The keyword is matched without regard to case. The two numbers after it are the bar's
    // minimum and maximum.
    send("statbar", {"Vertical_Reverse", "5", "80"});
    EXPECT_EQ(label->getOrientation(), STATBAR_VERTICAL_REVERSE);
    EXPECT_EQ(label->getStatbarMin(), 5.0f);
    EXPECT_EQ(label->getStatbarMax(), 80.0f);
    // A straight bar gets no shader by itself, unlike the round one below.
    EXPECT_EQ(label->getStatbarShader(), nullptr);
    {
        tw::PrintCapture capture;
        send("statbar", {"sideways"});
        EXPECT_NE(capture.text().find("LayoutPlayerStat : Invalid statbar orientation: \"sideways\""),
                  std::string::npos)
            << capture.text();
    }
    // An unknown keyword warns and changes nothing; the orientation from the first event stands.
    EXPECT_EQ(label->getOrientation(), STATBAR_VERTICAL_REVERSE) << "kept";
    send("statbar", {"headingspinner"});
    EXPECT_EQ(label->getOrientation(), STATBAR_HEADINGSPINNER);
    ASSERT_NE(label->getStatbarShader(), nullptr) << "round bars get \"blank\"";
    send("statbar_tileshader_flash", {"textures/hud/flash"});
    EXPECT_NE(label->getFlashShader(), nullptr);
    send("statbar");  // no argument: nothing, no error
    EXPECT_EQ(label->getOrientation(), STATBAR_HEADINGSPINNER);
}

// Four floats serve both uses, so a label is either a bar or a model: setting the values of one
// overwrites the other's.
TEST_F(StatLabelTest, StatBarAndModelValuesShareStorage) {
    send("statbar_endangles", {"10", "20"});
    // One number fills both places, giving 7 and 7. The start and end angles stay in the first two
    // floats.
    send("statbar_rotatorsize", {"7"});
    EXPECT_EQ(std::vector<float>(label->getSharedBlock(), label->getSharedBlock() + 4),
              (std::vector<float>{10, 20, 7, 7}));
    send("modelangles", {"1 2 3"});
    // The angles take the first three floats and the scale the fourth, so nothing of the bar's 10,
    // 20, 7, 7 is left.
    send("modelscale", {"0.5"});
    EXPECT_EQ(std::vector<float>(label->getSharedBlock(), label->getSharedBlock() + 4),
              (std::vector<float>{1, 2, 3, 0.5f}));
    // Two numbers fill the last two floats with 4 and 9. The needle width then replaces the 4 and
    // leaves the 9, so it shares its place with the first rotator size.
    send("statbar_rotatorsize", {"4", "9"});
    send("statbar_needlewidth", {"6"});
    EXPECT_EQ(label->getSharedBlock()[2], 6.0f);
    EXPECT_EQ(label->getSharedBlock()[3], 9.0f);
}

TEST_F(StatLabelTest, EventsCarryTheirDocumentation) {
    struct Doc {
        // The event object leads to its definition through getInfo(), so the table checks what was
        // registered, not the strings in a header.
        Event *ev;
        const char *name, *format, *doc;
    } docs[] = {
        {&EV_Zelt_PlayerStat, "playerstat", "i", "set playerstat for layout\n"},
        {&EV_Zelt_PlayerStatConfigString, "playerstatconfigstring", "i",
         "set playerstat for layout - will print out the corresponding configstring\n"},
        {&EV_Zelt_MaxPlayerStat, "maxplayerstat", "i",
         "set the playerstat that holds the max value for that stat.  Used for statbars\n"},
        {&EV_Zelt_ItemStat, "itemstat", "i", "set itemstat for layout\n"},
        {&EV_Zelt_InvModelHand, "invmodelhand", "i", "set the specified hand index to render a 3d model from\n"},
        {&EV_Zelt_InvModelName, "invmodelname", "s", "set the name of the 3d model to render\n"},
        {&EV_Zelt_RenderModel, "rendermodel", "b", "Render the model specified by the cvar."},
        {&EV_Zelt_ModelOffset, "modeloffset", "v", "Render model offset"},
        {&EV_Zelt_ModelRotateOffset, "modelrotateoffset", "v", "Render model rotation offset"},
        {&EV_Zelt_ModelAngles, "modelangles", "v", "Render model angles"},
        {&EV_Zelt_ModelScale, "modelscale", "f", "Render model scale"},
        {&EV_Zelt_ModelAnim, "modelanim", "s", "Render model anim"},
        {&EV_Zelt_Statbar, "statbar", "sII",
         "make this label present the stat using a graphical bar.  Optionally specify a min and max value"},
        {&EV_Zelt_StatbarShader, "statbar_shader", "s", "set the shader for this statbar"},
        {&EV_Zelt_StatbarTileShader, "statbar_tileshader", "s", "set the tile shader for this statbar"},
        {&EV_Zelt_StatbarShaderFlash, "statbar_shader_flash", "s", "set the flash shader for this statbar"},
        {&EV_Zelt_StatbarTileShaderFlash, "statbar_tileshader_flash", "s",
         "set the flash tile shader for this statbar"},
        {&EV_Zelt_StatbarEndAngles, "statbar_endangles", "ff", "Sets the start and end angles for a circular stat bar"},
        {&EV_Zelt_StatbarNeedleWidth, "statbar_needlewidth", "f", "Sets the width of the needle for a needle statbar"},
        {&EV_Zelt_StatbarRotatorSize, "statbar_rotatorsize", "f", "Sets the width of the needle for a needle statbar"},
        {&EV_Zelt_ClearInvItemRef, "clearinvitemref", nullptr, "used internally when the inventory is reset\n"},
    };
    for (const Doc &d : docs) {
        EventDef *def = Event::getInfo(d.ev);
        ASSERT_NE(def, nullptr) << d.name;
        EXPECT_EQ(def->command, d.name);
        // An event without arguments has a null format, not an empty one, so it needs a comparison
        // of its own.
        if (d.format)
            EXPECT_STREQ(def->formatspec, d.format) << d.name;
        else
            EXPECT_EQ(def->formatspec, nullptr) << d.name;
        EXPECT_STREQ(def->documentation, d.doc) << d.name;
        // Having a definition is not enough: the label's class must also have a handler under that
        // name.
        EXPECT_TRUE(label->RespondsTo(d.name)) << d.name;
    }
}

TEST_F(StatLabelTest, ModelPathRegistersTheCvarsModelAndFramesIt) {
    Cvar_Get("ui_weaponmodel", "", 0);
    label->setLinkCvar("ui_weaponmodel");
    // This name is never registered; the linked cvar decides which model is drawn.
    send("invmodelname", {"ignored"});
    send("rendermodel", {"1"});
    send("modelscale", {"2"});
    send("modeloffset", {"1 2 3"});
    send("modelanim", {"idle"});

    Cvar_Set("ui_weaponmodel", "models/missing.tik");
    EXPECT_EQ(drawn(), std::vector<std::string>{});
    // The renderer was asked once and gave 0, so the label stops before it records a draw.
    EXPECT_EQ(label->modelDraws(), 0) << "no model, no drawing, no error";
    EXPECT_EQ(rec.persistentModels, 1);

    Cvar_Set("ui_weaponmodel", "models/gun.tik");
    label->draw();
    ASSERT_EQ(label->modelDraws(), 1);
    const zeltModelDraw_t &d = label->lastModelDraw();
    EXPECT_EQ(d.model, 7);
    // The distance grows with the scale. Here the scale of 2 and the factor 0.5 cancel out,
    // leaving 96 / 0.268, about 358.21. The tolerance covers float rounding.
    EXPECT_NEAR(d.origin[0], 96 * 2 * 0.5 / 0.268, 1e-3);
    EXPECT_EQ(d.origin[1], 0);
    // The last number of "1 2 3", so the offset arrives in order.
    EXPECT_EQ(d.offset[2], 3);
    EXPECT_EQ(d.color[0], 255);
    EXPECT_EQ(d.anim, "idle");

    label->setLinkCvar("");
    label->draw();
    // The count goes on over the label's life, so an unchanged 1 means this draw added nothing.
    EXPECT_EQ(label->modelDraws(), 1) << "without a link cvar nothing is drawn";
}

TEST_F(StatLabelTest, HandIndexIsCheckedAndTheCachedIndexFollowsEveryLookup) {
    Cvar_Get("ui_weaponmodel", "models/gun.tik", 0);
    Cvar_Set("ui_weaponmodel", "models/gun.tik");
    label->setLinkCvar("ui_weaponmodel");
    send("rendermodel", {"1"});
    configString(UI_CS_ITEMS + 4, "Rifle");
    struct Case {
        int hand;
        int item;
        // The index the label remembers after the draw. It takes the raw value, 100 or -7, even
        // when that item has no name and nothing is drawn. A hand outside the array is not looked
        // up at all, so the last two cases keep the 4 read before them.
        int cached;
        bool drawn;
    } cases[] = {
        {0, 4, 4, true},
        {0, 4, 4, true},
        {0, 100, 100, false},  // an item index past the names
        {0, -7, -7, false},
        {0, 4, 4, true},
        {8, 4, 4, false},  // a hand past the item array
        {-3, 4, 4, false},
    };
    for (const Case &c : cases) {
        send("invmodelhand", {std::to_string(c.hand)});
        // The test keeps its own write inside the array; the label gets the bad hand number all
        // the same.
        if (c.hand >= 0 && c.hand < MAX_ACTIVEITEMS) ps().activeItems[c.hand] = c.item;
        // modelDraws() counts up over all cases, so each one is judged by the difference.
        const int before = label->modelDraws();
        label->draw();
        EXPECT_EQ(label->getCachedItemIndex(), c.cached) << c.hand << " " << c.item;
        EXPECT_EQ(label->modelDraws() - before, c.drawn ? 1 : 0) << c.hand << " " << c.item;
    }
    // Forgets the remembered item and goes back to the unset value.
    send("clearinvitemref");
    EXPECT_EQ(label->getCachedItemIndex(), -1);
}

TEST_F(StatLabelTest, MenuFileLabelsAreStatLabels) {
    for (auto &[name, text] : std::map<std::string, std::string>{
             {"stat.urc", "menu hud_stat 640 480 NONE 0\nresource Label\n{\nname health\nrect 0 0 50 20\n"
                          "playerstat 0\n}\nend.\n"}})
        dir.write(std::string(BASEGAME) + "/ui/" + name, text);
    // The file is written before this, as "loadmenu stat" reads ui/stat.urc from the scratch
    // folder.
    run("loadmenu stat");
    Menu *m = menuManager.findMenu("hud_stat");
    ASSERT_NE(m, nullptr);
    m->forceShow();
    // The menu file says plain "Label". The cast succeeds just when that word makes the HUD's stat
    // label, which is what this test is after.
    UIZeltLabel *health = dynamic_cast<UIZeltLabel *>(m->findWidget("health"));
    ASSERT_NE(health, nullptr);
    // Stat 0 is a real setting, apart from the unset -1, and prints stats[0].
    EXPECT_EQ(health->getPlayerStat(), 0);
    ps().stats[0] = 87;
    rec.strings.clear();
    health->draw();
    EXPECT_EQ(rec.strings, std::vector<std::string>{"87"});
}

}  // namespace
