// Menus and the menu manager on the fake clock: the acceptance scene read
// from ui/test.urc, pushes and pops with their motions and the lock, the
// linked cvars and the restarts they ask for, and the manager's commands.

#include <cmath>
#include <fstream>
#include <sstream>

#include "ui_harness.h"
#include "uilib/button.h"
#include "uilib/layout.h"
#include "uilib/menu.h"

using namespace uitest;

namespace {

class MenuTest : public UITest {
protected:
    // The loading screen test sits in the global menu manager and would outlive the test that set
    // it, so it is taken out even when an assertion ended that test early.
    void TearDown() override {
        menuManager.setLoadingScreenTest(nullptr);
        layouts.clear();
        UITest::TearDown();
    }
    // Reads the text as a menu file and turns its containers into menus.
    void readMenus(const std::string &text) {
        // Each call overwrites the same file name and builds at once; createMenus then works on
        // all the containers in the window manager, not just those of this text.
        h->files["ui/menus.urc"] = text;
        layouts.push_back(std::make_unique<UILayout>(str("ui/menus.urc")));
        uWinMan.createMenus();
    }
    // The fixture's text is loaded as ui/menus.urc, not under its own name. If the file can't be
    // opened the text is empty, and the test fails at its first push.
    void readFixture(const char *name) {
        std::ifstream in(std::string(TEST_SOURCE_DIR) + "/uilib/urc/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        readMenus(s.str());
    }
    // Gives null for an unknown menu as well as for an unknown widget. Most callers use the result
    // without a check, so a misspelt name crashes the test instead of failing it. Both lookups
    // ignore case.
    UIWidget *widget(const char *menu, const char *name) {
        Menu *m = menuManager.findMenu(menu);
        return m ? m->findWidget(name) : nullptr;
    }
    // The picture is cleared first, so that a pixel read afterwards was drawn by this frame and is
    // not left from an earlier one.
    void draw() {
        h->clear();
        uWinMan.drawScreen();
    }
    // One step of tolerance per channel allows for rounding: a colour of 0.5 is 127.5 of 255 and
    // may land on 127 or 128.
    void expectPixel(int x, int y, std::array<int, 3> rgb) {
        auto p = h->pixel(x, y);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(p[i], rgb[i], 1) << "pixel (" << x << ", " << y << ") channel " << i;
    }
    std::vector<std::unique_ptr<UILayout>> layouts;
};

/* ------------------------------------------------- the acceptance scene */

TEST_F(MenuTest, AcceptanceSceneDrawsClicksAndAnswersEnter) {
    readFixture("test.urc");
    ASSERT_TRUE(menuManager.pushMenu("test"));
    draw();
    expectPixel(10, 10, {0, 0, 128});
    expectPixel(90, 70, {0, 0, 128});
    // The button covers 200 by 50 pixels, x from 180 to 379 and y from 160 to 209. The first four
    // points are its corners; the checks after the loop look one pixel outside the left, right and
    // bottom edges and must find the background.
    for (auto [x, y] : {std::pair{180, 160}, {379, 160}, {180, 209}, {379, 209}, {200, 180}, {360, 200}})
        expectPixel(x, y, {255, 0, 0});
    expectPixel(179, 160, {0, 0, 128});
    expectPixel(380, 209, {0, 0, 128});
    expectPixel(180, 210, {0, 0, 128});
    // The title "OK", 16x12 in the fixed font, centred in the button.
    expectPixel(275, 185, {179, 153, 13});
    expectPixel(285, 182, {179, 153, 13});

    auto *button = static_cast<UIButton *>(widget("test", "ok"));
    ASSERT_NE(button, nullptr);
    // The listener is a single pixel far from the button, so it can't catch the mouse itself; its
    // log shows only the signal that was connected.
    ProbeWidget *listener = probe("listener", nullptr, 700, 500, 1, 1);
    button->connect(listener, UIButton_Pressed, EV_Probe_Signal);

    h->commands.clear();
    // The arguments are time, mouse x, mouse y and buttons. The mouse first arrives with no button
    // held, then presses, then releases; the command and the signal come with the release.
    frame(1000, 280, 185, 0);
    frame(1010, 280, 185, 1);
    EXPECT_TRUE(button->isPressed());
    frame(1020, 280, 185, 0);
    EXPECT_EQ(h->commands, (std::vector<std::string>{"echo ok_clicked\n"}));
    EXPECT_EQ(ProbeWidget::log, (std::vector<std::string>{"listener:signal"}));

    // Press inside, drag out, release: nothing, both looks cleared.
    h->commands.clear();
    frame(1030, 280, 185, 1);
    frame(1040, 10, 10, 1);
    EXPECT_FALSE(button->isHighlighted());
    frame(1050, 10, 10, 0);
    EXPECT_TRUE(h->commands.empty());
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_FALSE(button->isPressed());
    EXPECT_FALSE(button->isMouseDown());
    EXPECT_EQ(ProbeWidget::log.size(), 1u);

    // Enter on the active button: the command without the signal.
    frame(1060, 280, 185, 0);
    ASSERT_EQ(uWinMan.getActiveControl(), button);
    EXPECT_EQ(uWinMan.keyEvent(K_ENTER, 0), 1);
    EXPECT_EQ(uWinMan.keyEvent(K_KP_ENTER, 0), 1);
    EXPECT_EQ(h->commands, (std::vector<std::string>{"echo ok_clicked\n", "echo ok_clicked\n"}));
    EXPECT_EQ(ProbeWidget::log.size(), 1u);
}

TEST_F(MenuTest, AcceptanceSceneSlidingInLocksTheManagerUntilItHasArrived) {
    readMenus(
        "menu test 640 480 NONE 0\nbgfill 0 0 0.5 1\n"
        "resource Button\n{\nname ok\nrect 100 100 200 50\ndirection from_left 1\n}\n"
        "menu other 10 10 NONE\n");
    // The motion is timed from the moment of the push, so the clock is set before it.
    setTime(0);
    ASSERT_TRUE(menuManager.pushMenu("test"));
    UIWidget *ok = widget("test", "ok");
    frame(500, 0, 0, 0);
    draw();
    // The menu is 640 wide and centred on 800, so its left edge is at 80. The button starts with
    // its right edge on the screen's edge, at -80 - 200 = -280 in the menu, and has 380 to go to
    // 100. Half way through the second it is at -280 + 190 = -90.
    EXPECT_FLOAT_EQ(ok->getFrame().pos.x, -90);
    EXPECT_FALSE(menuManager.pushMenu("other"));
    // The lock lasts for the whole motion and ends on its last millisecond: still refused at 999,
    // free at 1000.
    frame(999, 0, 0, 0);
    EXPECT_FALSE(menuManager.pushMenu("other"));
    frame(1000, 0, 0, 0);
    draw();
    EXPECT_FLOAT_EQ(ok->getFrame().pos.x, 100);
    EXPECT_TRUE(menuManager.pushMenu("other"));
}

/* -------------------------------------------------- stacks and the lock */

const char *kTwoMenus =
    "menu A 100 100 NONE\nresource Button\n{\nname a1\ndirection from_left 0.5\nshowcommand \"show_a\\n\"\n"
    "hidecommand \"hide_a\\n\"\n}\n"
    "menu B 100 100 NONE\nresource Button\n{\nname b1\ndirection from_right 0.25\n}\n"
    "menu C 100 100 NONE\n";

// A takes 0.5 s and B 0.25 s. B is pushed at 500, so A is gone at 500 + 500 = 1000, B appears in
// that same frame, and the lock ends at 1000 + 250 = 1250. The steps test both sides of each
// change.
TEST_F(MenuTest, PushingBOverAHidesAAndShowsBWhenAHasLeft) {
    readMenus(kTwoMenus);
    UIWidget *a1 = widget("A", "a1"), *b1 = widget("B", "b1");
    // Menus are hidden when made.
    EXPECT_FALSE(a1->isVisible());
    EXPECT_FALSE(b1->isVisible());

    setTime(0);
    ASSERT_TRUE(menuManager.pushMenu("A"));
    EXPECT_TRUE(a1->isVisible());
    EXPECT_EQ(menuManager.currentMenu(), menuManager.findMenu("A"));
    EXPECT_FALSE(menuManager.pushMenu("B"));  // locked for A's 0.5 s
    frame(500, 0, 0, 0);
    EXPECT_FALSE(menuManager.isLocked());

    struct Step {
        int time;
        bool aVisible, bVisible, locked;
    };
    // The push is accepted at once and A starts to leave in the same call; only B's appearance
    // waits. The type alone does not tell whether a motion runs, so the state is checked too.
    ASSERT_TRUE(menuManager.pushMenu("B"));
    EXPECT_EQ(a1->getMotionType(), UI_MOTION_OUT);
    EXPECT_NE(a1->getMotionState(), 0);
    const Step steps[] = {{999, true, false, true}, {1000, false, true, true}, {1249, false, true, true},
                          {1250, false, true, false}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.time);
        frame(s.time, 0, 0, 0);
        EXPECT_EQ(a1->isVisible(), s.aVisible);
        EXPECT_EQ(b1->isVisible(), s.bVisible);
        EXPECT_EQ(menuManager.isLocked(), s.locked);
    }
    EXPECT_EQ(menuManager.mainStackDepth(), 2);
    // The top again: refused, nothing changes.
    EXPECT_FALSE(menuManager.pushMenu("b"));
    EXPECT_EQ(menuManager.mainStackDepth(), 2);
    EXPECT_FALSE(menuManager.isLocked());
}

TEST_F(MenuTest, PoppingTheLastMenuLeavesTheStackEmptyAndLockedForItsMotion) {
    readMenus(kTwoMenus);
    setTime(0);
    ASSERT_TRUE(menuManager.pushMenu("A"));
    frame(500, 0, 0, 0);
    h->commands.clear();
    // The stack is emptied at once, while the widget stays visible until its motion ends at 500 +
    // 500 = 1000. Code that needs to know whether something is still on screen can't go by the
    // stack depth.
    menuManager.popMenu(false);
    EXPECT_EQ(menuManager.mainStackDepth(), 0);
    EXPECT_EQ(menuManager.currentMenu(), nullptr);
    EXPECT_TRUE(menuManager.isLocked());
    frame(999, 0, 0, 0);
    EXPECT_TRUE(menuManager.isLocked());
    EXPECT_TRUE(widget("A", "a1")->isVisible());
    frame(1000, 0, 0, 0);
    EXPECT_FALSE(menuManager.isLocked());
    EXPECT_FALSE(widget("A", "a1")->isVisible());
    EXPECT_FALSE(widget("B", "b1")->isVisible());
    // Popping from nothing still locks, for no time.
    menuManager.popMenu(false);
    frame(1001, 0, 0, 0);
    EXPECT_FALSE(menuManager.isLocked());
}

TEST_F(MenuTest, PopShowsThePreviousMenuAfterTheLeavingOne) {
    readMenus(kTwoMenus);
    setTime(0);
    menuManager.pushMenu("A");
    frame(500, 0, 0, 0);
    menuManager.pushMenu("B");
    // The clock jumps from 500 to 1250, past A's departure at 1000 and B's 0.25 s after it. The
    // pop then starts at 1250, so B is gone and A returns at 1500.
    frame(1250, 0, 0, 0);
    menuManager.popMenu(false);
    EXPECT_EQ(menuManager.currentMenu(), menuManager.findMenu("A"));
    frame(1499, 0, 0, 0);
    EXPECT_FALSE(widget("A", "a1")->isVisible());
    frame(1500, 0, 0, 0);
    EXPECT_TRUE(widget("A", "a1")->isVisible());
    EXPECT_FALSE(widget("B", "b1")->isVisible());
}

TEST_F(MenuTest, HidemenuWithOneHidesAtOnceButStartsTheMotions) {
    readMenus(kTwoMenus);
    menuManager.showMenu("A");
    UIWidget *a1 = widget("A", "a1");
    Event *ev = new Event(EV_Menu_HideMenu);
    // The argument "1" asks for hiding without waiting for the motion.
    ev->AddString("1");
    menuManager.findMenu("A")->ProcessEvent(ev);
    EXPECT_FALSE(a1->isVisible());
    EXPECT_EQ(a1->getMotionType(), UI_MOTION_OUT);
    EXPECT_NE(a1->getMotionState(), 0);
    // The widget is already hidden, so no later hide may be waiting in the queue; one left there
    // could hide a menu that has been shown again since.
    EXPECT_EQ(Events_NumPending(), 0);
}

TEST_F(MenuTest, ShowMenuIgnoresTheLockAndHidesThePreviousAtOnce) {
    readMenus(kTwoMenus);
    // Locks the manager by hand, with no motion behind it, so the lock stays for the rest of the
    // test.
    menuManager.ProcessEvent(EV_MenuManager_Lock);
    EXPECT_FALSE(menuManager.pushMenu("A"));
    h->commands.clear();
    EXPECT_TRUE(menuManager.showMenu("A"));
    EXPECT_EQ(h->commands, (std::vector<std::string>{"show_a\n"}));
    // A is hidden inside this call, and its hide command runs before the call returns. The two
    // refused shows after it, the top menu again and an unknown name, leave the depth at 2.
    EXPECT_TRUE(menuManager.showMenu("B"));
    EXPECT_FALSE(widget("A", "a1")->isVisible());
    EXPECT_EQ(h->commands, (std::vector<std::string>{"show_a\n", "hide_a\n"}));
    EXPECT_FALSE(menuManager.showMenu("B"));
    EXPECT_FALSE(menuManager.showMenu("nosuch"));
    EXPECT_EQ(h->printed.back(), "Couldn't find menu nosuch\n");
    EXPECT_EQ(menuManager.mainStackDepth(), 2);
}

TEST_F(MenuTest, ClearMenusHidesEveryVisibleMenu) {
    readMenus(kTwoMenus);
    // With nothing to hide the call still reports success, but takes no lock.
    EXPECT_TRUE(menuManager.clearMenus(false));  // nothing on the stacks
    EXPECT_FALSE(menuManager.isLocked());
    menuManager.showMenu("A");
    menuManager.showMenuOnTop("B");
    EXPECT_EQ(menuManager.currentMenu(), menuManager.findMenu("B"));
    // Showing B on top locks for its 0.25 s, and clearing is refused until then. Once it is
    // accepted at 250, the slower menu decides: A needs 0.5 s, so the lock ends at 250 + 500 =
    // 750, although B is gone at 500.
    EXPECT_FALSE(menuManager.clearMenus(false));  // locked by the show on top
    frame(250, 0, 0, 0);
    EXPECT_TRUE(menuManager.clearMenus(false));
    EXPECT_EQ(menuManager.mainStackDepth() + menuManager.topStackDepth(), 0);
    EXPECT_TRUE(menuManager.isLocked());
    frame(749, 0, 0, 0);
    EXPECT_TRUE(menuManager.isLocked());
    frame(750, 0, 0, 0);
    EXPECT_FALSE(menuManager.isLocked());
    EXPECT_FALSE(widget("A", "a1")->isVisible());
    EXPECT_FALSE(widget("B", "b1")->isVisible());
}

TEST_F(MenuTest, PushmenuIsIgnoredWhileTheLoadingScreenIsCurrent) {
    readMenus(kTwoMenus);
    menuManager.showMenu("C");
    // The test is installed as a lambda without captures, which can't reach a local variable; a
    // static one it can.
    static Menu *loading;
    loading = menuManager.findMenu("C");
    menuManager.setLoadingScreenTest([](Menu *current) { return current == loading; });
    Event *ev = new Event(EV_MenuManager_PushMenu);
    ev->AddString("A");
    menuManager.ProcessEvent(ev);
    EXPECT_EQ(menuManager.currentMenu(), loading);
    menuManager.setLoadingScreenTest(nullptr);
    // A processed event is used up, so the same command needs a new one.
    ev = new Event(EV_MenuManager_PushMenu);
    ev->AddString("A");
    menuManager.ProcessEvent(ev);
    EXPECT_EQ(menuManager.currentMenu(), menuManager.findMenu("A"));
}

TEST_F(MenuTest, TheTopStackPopsFirstWithoutALock) {
    readMenus(kTwoMenus);
    h->setCvar("ui_c", "old");
    menuManager.showMenu("A");
    menuManager.showMenuOnTop("nosuch");
    EXPECT_EQ(h->printed.back(), "Couldn't find menu nosuch\n");
    menuManager.showMenuOnTop("B");
    EXPECT_TRUE(menuManager.isLocked());
    frame(250, 0, 0, 0);
    EXPECT_EQ(menuManager.topStackDepth(), 1);
    // The top stack is popped before the main one, so A stays current and visible. B still slides
    // out for its 0.25 s and is hidden at 500, but the manager is free meanwhile.
    menuManager.popMenu(true);
    EXPECT_EQ(menuManager.topStackDepth(), 0);
    EXPECT_FALSE(menuManager.isLocked());
    EXPECT_EQ(menuManager.currentMenu(), menuManager.findMenu("A"));
    frame(500, 0, 0, 0);
    EXPECT_FALSE(widget("B", "b1")->isVisible());
    EXPECT_TRUE(widget("A", "a1")->isVisible());
}

TEST_F(MenuTest, EventsPassedToTheCurrentMenuReachNamedWidgetsThatAnswer) {
    readMenus(kTwoMenus);
    Event *ev = new Event(EV_Widget_Title);
    ev->AddString("lost");
    menuManager.passEventToWidget("a1", ev);  // no current menu: deleted unused
    menuManager.showMenu("A");
    ev = new Event(EV_Widget_Title);
    ev->AddString("renamed");
    // Unlike findWidget, which ignores case, this lookup does not find "a1" as "A1". The event is
    // handed over either way, so each attempt builds its own.
    menuManager.passEventToWidget("A1", ev);  // names match exactly here
    EXPECT_STREQ(widget("A", "a1")->getTitle().c_str(), "");
    ev = new Event(EV_Widget_Title);
    ev->AddString("renamed");
    menuManager.passEventToWidget("a1", ev);
    EXPECT_STREQ(widget("A", "a1")->getTitle().c_str(), "renamed");
    ev = new Event(EV_Widget_Title);
    ev->AddString("everyone");
    // Goes to the menus that are not on a stack as well: B has never been shown here and still
    // gets the title.
    menuManager.passEventToAll(ev);
    EXPECT_STREQ(widget("B", "b1")->getTitle().c_str(), "everyone");
}

/* ------------------------------------------------ menus from containers */

TEST_F(MenuTest, CreateMenusMakesOneHiddenMenuPerContainer) {
    readMenus(
        "menu full 100 100 NONE\nfullscreen 1\nvidmode 4\nresource Button\n{\nname x\n}\n"
        "resource Label\n{\nname y\n}\nmenu plain 10 10 NONE\n");
    ProbeWidget *loose = probe("loose", nullptr, 0, 0, 5, 5);
    // The second call replaces the menus instead of adding to them, so there are 2 and not 4. The
    // loose widget is no container: it gets no menu and is not hidden.
    uWinMan.createMenus();  // again: the old menus go
    ASSERT_EQ(menuManager.numMenus(), 2);
    Menu *full = menuManager.findMenu("FULL");
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->isFullscreen());
    EXPECT_EQ(full->getVidMode(), 4);
    // The container itself is the first widget of its menu, followed by its children, so two
    // children make 3. widgetAt counts from 0, whereas childAt of a widget counts from 1.
    ASSERT_EQ(full->numWidgets(), 3);
    EXPECT_STREQ(full->widgetAt(0)->getName().c_str(), "full");
    EXPECT_STREQ(full->widgetAt(2)->getName().c_str(), "y");
    EXPECT_FALSE(full->isVisible());
    EXPECT_EQ(full->findWidget("none"), nullptr);
    EXPECT_EQ(full->findWidget("X"), full->widgetAt(1));
    // -1 stands for a menu that sets no video mode.
    EXPECT_EQ(menuManager.findMenu("plain")->getVidMode(), -1);
    EXPECT_TRUE(loose->isVisible());
    h->printed.clear();
    menuManager.listMenus();
    EXPECT_EQ(h->printed, (std::vector<std::string>{"full\n", "plain\n"}));
}

TEST_F(MenuTest, AMenuOutlivesItsDeletedWidgets) {
    readMenus(kTwoMenus);
    Menu *a = menuManager.findMenu("A");
    // The menu does not keep its widgets alive. A deleted one leaves its slot behind as null and
    // the count unchanged, so a loop over widgetAt has to skip nulls. With a1 gone no motion is
    // left, and the longest time drops to 0.
    delete widget("A", "a1");
    EXPECT_EQ(a->numWidgets(), 2);
    EXPECT_EQ(a->widgetAt(1), nullptr);
    EXPECT_TRUE(menuManager.pushMenu("A"));
    EXPECT_FLOAT_EQ(a->getMaxMotionTime(), 0);
}

/* --------------------------------------------------------- linked cvars */

TEST_F(MenuTest, LinkedCvarsAreSavedRestoredAndReset) {
    h->setCvar("ui_a", "1");
    h->setCvar("ui_b", "old");
    // A latched value wins over the current one when the menu saves: "latched" is stored, not
    // "old". The cast is needed because the field is not const; the literal must not be written
    // to.
    h->cvars["ui_b"]->latchedString = const_cast<char *>("latched");
    readMenus("menu m 10 10 NONE\nresource Button\n{\nlinkcvar ui_a\n}\nresource Button\n{\nlinkcvar ui_b\n}\n"
              "resource Button\n{\nlinkcvar ui_none\n}\n");
    ASSERT_TRUE(menuManager.pushMenu("m"));
    Menu *m = menuManager.findMenu("m");
    EXPECT_STREQ(m->widgetAt(1)->getSavedLinkValue().c_str(), "1");
    EXPECT_STREQ(m->widgetAt(2)->getSavedLinkValue().c_str(), "latched");
    EXPECT_STREQ(m->widgetAt(3)->getSavedLinkValue().c_str(), "");
    h->setCvar("ui_a", "2");
    h->clearLog();
    // The push locked the manager. This releases it without running a frame.
    menuManager.ProcessEvent(EV_MenuManager_Unlock);
    // The true asks for the saved values to be put back. All three are written, also the one that
    // did not change and ui_none, which had no value and gets an empty one.
    menuManager.popMenu(true);
    auto sets = h->callsTo("setCvar");
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0]->texts, (std::vector<std::string>{"ui_a", "1"}));
    EXPECT_EQ(sets[1]->texts, (std::vector<std::string>{"ui_b", "latched"}));
    EXPECT_EQ(sets[2]->texts, (std::vector<std::string>{"ui_none", ""}));
    h->clearLog();
    m->resetLinkedCvars();
    EXPECT_EQ(h->count("resetCvar"), 3);
}

TEST_F(MenuTest, ChangedLatchedCvarsQueueTheirRestarts) {
    struct Case {
        const char *what;
        std::vector<std::tuple<const char *, int, const char *>> cvars;  // name, flags, latched
        std::vector<std::string> queued;
    };
    // As the queues show, flag 0x20 asks for vid_restart, 0x1000 for snd_restart and 0x2000 for
    // ter_restart. A video restart stands alone even when sound has changed too, while sound and
    // terrain are both queued, in that order.
    const Case cases[] = {
        {"video and sound: video alone",
         {{"r_mode", 0x20, "4"}, {"s_khz", 0x1000, "44"}},
         {"vid_restart\n"}},
        {"sound and terrain", {{"s_khz", 0x1000, "44"}, {"ter_x", 0x2000, "9"}}, {"snd_restart\n", "ter_restart\n"}},
        {"terrain only", {{"ter_x", 0x2000, "9"}}, {"ter_restart\n"}},
        {"latched equal to the saved value without case", {{"r_mode", 0x20, "HIGH"}}, {}},
        {"no latched value", {{"r_mode", 0x20, nullptr}}, {}},
        {"latched without a restart flag", {{"name", 0, "x"}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "menu m 10 10 NONE\n";
        for (auto &[name, flags, latched] : c.cvars) {
            // Only the case that latches "HIGH" starts from "high"; the others start from "3". The
            // check for null comes first because a std::string can't be built from a null pointer.
            h->setCvar(name, std::string(name) == "r_mode" && latched && std::string(latched) == "HIGH" ? "high" : "3");
            h->cvars[name]->flags = flags;
            // No value may be latched while the menu is shown, or the menu would save that one and
            // later find no difference. The latched values are set after the show, then compared
            // with what was saved.
            h->cvars[name]->latchedString = nullptr;
            text += std::string("resource Button\n{\nlinkcvar ") + name + "\n}\n";
        }
        readMenus(text);
        menuManager.showMenu("m");  // saves the current values
        for (auto &[name, flags, latched] : c.cvars) h->cvars[name]->latchedString = const_cast<char *>(latched);
        h->commands.clear();
        menuManager.checkRestartCvars();
        EXPECT_EQ(h->commands, c.queued);
        // Menus, widgets and cvars are all dropped between cases. A cvar left over would keep its
        // flags and its latched text into the next one.
        menuManager.deleteAllMenus();
        uWinMan.shutdown();
        uWinMan.init(UIRect2D(0, 0, 800, 600), "verdana-12");
        h->cvars.clear();
        h->cvarText.clear();
    }
}

}  // namespace
