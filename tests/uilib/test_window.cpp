// Floating windows and dialogs: the children and their layout, double
// clicks, the title-bar drag, minimizing, closing by the next queue run
// with the whole subtree, activation handed to the content, keys passed up
// by the child space, and a dialog's Escape.

#include "objects/safeptr.h"
#include "public/keycodes.h"
#include "ui_harness.h"
#include "uilib/console.h"
#include "uilib/window.h"

using namespace uitest;

namespace {

// Holds one clock for the whole test. Frames take a time, a mouse position and a button state, and
// every step moves t forward, so drags, double clicks and queued events see time that never runs
// back.
class WindowTest : public UITest {
protected:
    // A template so that a dialog goes through the same create call as a floating window. The null
    // parent makes it a top-level window. Tests that loop delete it themselves; closing tests
    // leave that to the event queue.
    template <class T = UIFloatingWindow>
    T *window(float x = 100, float y = 100, float w = 300, float hh = 200) {
        T *win = new T;
        win->create(nullptr, UIRect2D(x, y, w, hh), "Title", UIRgbaColor(0.2f, 0.3f, 0.8f, 1), UIColorWhite);
        return win;
    }
    int t = 1000;
    // Moves, presses and releases in three frames. dt is the wait before the move, so two presses
    // lie dt + 2 apart: the default 50 gives 52.
    void click(int x, int y, int dt = 50) {
        frame(t += dt, x, y, 0);
        frame(t += 1, x, y, 1);
        frame(t += 1, x, y, 0);
    }
    static void expectRect(const UIRect2D &r, float x, float y, float w, float hh) {
        EXPECT_FLOAT_EQ(r.pos.x, x);
        EXPECT_FLOAT_EQ(r.pos.y, y);
        EXPECT_FLOAT_EQ(r.size.width, w);
        EXPECT_FLOAT_EQ(r.size.height, hh);
    }
};

TEST_F(WindowTest, CreateBuildsButtonsAndChildSpace) {
    UIFloatingWindow *w = window();
    EXPECT_EQ(w->numChildren(), 3);
    UIButton *close = w->getCloseButton(), *min = w->getMinimizeButton();
    // Child frames are relative to the window. Each button is 16 wide with a gap of 2: 300 - 18 =
    // 282 and 300 - 36 = 264. The child space leaves 2 at the sides and bottom and 20 on top: 300
    // - 4 = 296, 200 - 22 = 178.
    expectRect(close->getFrame(), 282, 2, 16, 16);
    expectRect(min->getFrame(), 264, 2, 16, 16);
    expectRect(w->getChildSpace()->getFrame(), 2, 20, 296, 178);
    EXPECT_EQ(std::string(close->getName().c_str()), "closebutton");
    EXPECT_EQ(std::string(close->getTitle().c_str()), "r");
    EXPECT_EQ(std::string(min->getName().c_str()), "minimizebutton");
    EXPECT_EQ(std::string(min->getTitle().c_str()), "0");
    EXPECT_EQ(w->getChildSpace()->getParent(), w);
    EXPECT_TRUE(w->getChildSpace()->isActivatable());
}

TEST_F(WindowTest, ResizingBelowFiveByTwentyThreeKeepsTheOldLayout) {
    struct Case {
        float w, hh;
        float spaceW, spaceH, closeX;
    };
    // 200x100 gives a space of 200 - 4 = 196 by 100 - 22 = 78. Width 4 or height 22 would leave no
    // space, so the layout of 300x200 stays, even for the side that is large enough. 5x23 is the
    // smallest size that is laid out, with a 1 by 1 space and the close button at -13.
    const Case cases[] = {
        {200, 100, 196, 78, 182}, {4, 100, 296, 178, 282}, {200, 22, 296, 178, 282}, {5, 23, 1, 1, 5 - 18},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.hh);
        UIFloatingWindow *w = window();
        w->setSize(UISize2D(c.w, c.hh));
        expectRect(w->getChildSpace()->getFrame(), 2, 20, c.spaceW, c.spaceH);
        EXPECT_FLOAT_EQ(w->getCloseButton()->getFrame().pos.x, c.closeX);
        delete w;
    }
}

TEST_F(WindowTest, TwoQuickNearClicksToggleMinimizeAndAThirdDoesNot) {
    struct Click {
        int dx, dy, dt;
    };
    struct Case {
        const char *what;
        std::vector<Click> clicks;
        bool minimized;
    };
    // Offsets are from the first click's point. A pair is used up when it toggles: a third click
    // starts a new pair, and only a fourth toggles back.
    const Case cases[] = {
        {"double click", {{0, 0, 50}, {1, 2, 100}}, true},
        {"third click right after", {{0, 0, 50}, {0, 0, 100}, {0, 0, 100}}, true},
        {"second click too late", {{0, 0, 50}, {0, 0, 501}}, false},
        {"second click too far", {{0, 0, 50}, {3, 0, 100}}, false},
        {"four quick clicks toggle twice", {{0, 0, 50}, {0, 0, 50}, {0, 0, 50}, {0, 0, 50}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UIFloatingWindow *w = window();
        for (const Click &k : c.clicks) click(150 + k.dx, 110 + k.dy, k.dt);
        EXPECT_EQ(w->isMinimized(), c.minimized);
        EXPECT_FLOAT_EQ(w->getFrame().size.height, c.minimized ? 20 : 200);
        EXPECT_EQ(std::string(w->getMinimizeButton()->getTitle().c_str()), c.minimized ? "1" : "0");
        delete w;
        // Keeps the next row's first click from pairing with this row's last one, which may have
        // hit the same point.
        t += 1000;
    }
}

TEST_F(WindowTest, OnlyTheTitleBarDrags) {
    struct Case {
        int y;  // in the window
        bool drags;
    };
    // 17 and 18 are the two sides of the limit: the strip that drags ends just above 18, while the
    // child space starts at 20.
    for (const Case &c : {Case{5, true}, Case{17, true}, Case{18, false}, Case{100, false}}) {
        SCOPED_TRACE(c.y);
        UIFloatingWindow *w = window();
        frame(t += 50, 150, 100 + c.y, 0);
        frame(t += 1, 150, 100 + c.y, 1);
        EXPECT_EQ(w->isDragging(), c.drags);
        // The mouse moves by (30, 40) with the button held, so a dragged window goes from (100,
        // 100) to (130, 140). x = 150 is 50 into the window, well left of the buttons.
        frame(t += 1, 180, 140 + c.y, 1);
        frame(t += 1, 180, 140 + c.y, 0);
        EXPECT_FALSE(w->isDragging());
        EXPECT_FLOAT_EQ(w->getFrame().pos.x, c.drags ? 130 : 100);
        EXPECT_FLOAT_EQ(w->getFrame().pos.y, c.drags ? 140 : 100);
        EXPECT_FLOAT_EQ(w->getFrame().size.width, 300);
        // The release must also give up the mouse, or later events would still go to this window.
        EXPECT_EQ(uWinMan.getFirstResponder(), nullptr);
        delete w;
        t += 1000;
    }
}

TEST_F(WindowTest, TheCloseButtonRemovesTheWindowAndItsChildrenOnTheNextQueueRun) {
    UIFloatingWindow *w = window();
    UIConsole *content = new UIConsole;
    content->initFrame(w->getChildSpace(), 0, 0, 100, 100, 0, "verdana-12");
    SafePtr<UIFloatingWindow> win(w);
    SafePtr<UIConsole> child(content);
    // (390, 110) is (290, 10) in the window, inside the close button's 282 to 298 by 2 to 18.
    frame(t += 50, 390, 110, 0);
    frame(t += 1, 390, 110, 1);
    frame(t += 1, 390, 110, 0);  // the release runs the button
    EXPECT_TRUE(win) << "not deleted inside the button's handler";
    // The handler only queues the removal, because deleting the window there would destroy the
    // button while its own code is running. This frame runs the queue, and the safe pointers turn
    // false for the window and for the console nested in its child space.
    frame(t += 1, 390, 110, 0);
    EXPECT_FALSE(win);
    EXPECT_FALSE(child);
}

TEST_F(WindowTest, ActivationGoesToTheFirstActivatableContent) {
    UIFloatingWindow *w = window();
    ProbeWidget *passive = probe("p", w->getChildSpace(), 0, 0, 10, 10);
    UIConsole *content = new UIConsole;
    content->initFrame(w->getChildSpace(), 0, 10, 100, 100, 0, "verdana-12");
    (void)passive;
    // The probe comes first among the contents but is not activatable, so the search must go past
    // it to the console.
    uWinMan.activateControl(w);
    EXPECT_EQ(uWinMan.getActiveControl(), content);
}

TEST_F(WindowTest, TheChildSpacePassesKeysUp) {
    ProbeWidget *owner = probe("o", nullptr, 0, 0, 100, 100);
    owner->keyAnswer = 1;
    UIChildSpaceWidget *space = new UIChildSpaceWidget;
    space->initFrame(owner, 0, 0, 50, 50, 0, "verdana-12");
    // The log is static and may still hold keys from earlier tests, which would spoil the count of
    // 2 below.
    ProbeWidget::log.clear();
    // The child space returns its parent's answer unchanged, 1 and then 0, so an unused key is
    // reported as unused.
    EXPECT_EQ(space->keyEvent(K_ENTER, 1234), 1);
    owner->keyAnswer = 0;
    EXPECT_EQ(space->keyEvent('a', 1234), 0);
    EXPECT_EQ(ProbeWidget::log.size(), 2u);
}

TEST_F(WindowTest, TheTitleBarTakesTheActiveColours) {
    UIFloatingWindow *w = window();
    // The point is (50, 10) in the window, in the title bar. The lambda reads the pixel when
    // called, after each drawing.
    auto titleFill = [&] { return h->pixel(150, 110); };
    uWinMan.deactivateCurrentControl();
    // White before each drawing, so that the black bar must have been painted and is not left from
    // an empty screen.
    h->clear(1, 1, 1, 1);
    uWinMan.drawScreen();
    EXPECT_EQ(titleFill(), (std::array<int, 4>{0, 0, 0, 255})) << "inactive: black";
    uWinMan.activateControl(w);
    h->clear(1, 1, 1, 1);
    uWinMan.drawScreen();
    // The colour given to create, times 255: 0.2 gives 51, 0.3 gives 76.5, rounded to 77, and 0.8
    // gives 204.
    EXPECT_EQ(titleFill(), (std::array<int, 4>{51, 77, 204, 255}));
}

TEST_F(WindowTest, ADialogHasATitleBarOnlyAndEscapeClosesIt) {
    UIDialog *d = window<UIDialog>();
    EXPECT_EQ(d->numChildren(), 0);
    d->setFirstCommand("disconnect");
    d->setFirstShader("textures/menu/dialog");
    EXPECT_EQ(std::string(d->getShader(0).c_str()), "textures/menu/dialog");
    EXPECT_TRUE(uWinMan.dialogExists());
    SafePtr<UIDialog> dialog(d);
    EXPECT_EQ(d->keyEvent('a', 0), 0);
    EXPECT_EQ(d->keyEvent(K_ESCAPE, 0), 1);
    // Escape sends the first command with a line end added, at once; the dialog itself goes only
    // when the next frame runs the queue.
    EXPECT_EQ(h->commands, std::vector<std::string>{"disconnect\n"});
    frame(t += 10, 0, 0, 0);
    EXPECT_FALSE(dialog);
    EXPECT_FALSE(uWinMan.dialogExists());
}

}  // namespace
