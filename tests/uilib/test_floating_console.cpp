// Floating consoles at 800x600: the inner console fitted into the child
// space under the status bar and again on resize, typing through the
// window manager into the console the window hands its activation to, the
// colours, the handler kept until the console exists, and the close
// button and the chat window's lost focus answered with a signal.

#include "objects/safeptr.h"
#include "public/keycodes.h"
#include "ui_harness.h"
#include "uilib/floating_console.h"

using namespace uitest;

namespace {

// The console takes a plain function pointer, which can carry no test object, so submitted lines
// are collected in this global.
std::vector<std::string> handled;
void Handler(const char *text) { handled.push_back(text); }

// Fixture for the console windows. A test makes a window with new, may set it up while it has no
// console yet, and passes it to window(), which creates it and its inner parts at 750x300. SetUp()
// empties the shared list of submitted lines, so one test can't see those of another.
class FloatingConsoleTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        handled.clear();
    }
    // Kept apart from construction so that a test can call setters before create(). Returning the
    // type passed in keeps the chat window's own methods reachable.
    template <class T>
    T *window(T *w) {
        w->create(nullptr, UIRect2D(25, 25, 750, 300), "Console", UIRgbaColor(0.2f, 0.3f, 0.8f, 1), UIColorWhite);
        return w;
    }
    static void expectRect(const UIRect2D &r, float x, float y, float w, float hh) {
        EXPECT_FLOAT_EQ(r.pos.x, x);
        EXPECT_FLOAT_EQ(r.pos.y, y);
        EXPECT_FLOAT_EQ(r.size.width, w);
        EXPECT_FLOAT_EQ(r.size.height, hh);
    }
};

TEST_F(FloatingConsoleTest, TheConsoleFillsTheChildSpaceAboveTheStatusBar) {
    UIFloatingConsole *w = window(new UIFloatingConsole);
    ASSERT_NE(w->getConsole(), nullptr);
    ASSERT_NE(w->getStatusBar(), nullptr);
    // The 750x300 window leaves 746x278 for children. The status bar takes 20 of the height, so
    // the console gets 278 - 20 = 258.
    expectRect(w->getChildSpace()->getFrame(), 2, 20, 746, 278);
    expectRect(w->getConsole()->getFrame(), 0, 0, 746, 258);
    EXPECT_FALSE(w->getChildSpace()->isActivatable());
    // The resize alone must refit the console: 400 - 4 = 396 wide, and 200 - 22 - 20 = 158 high.
    // The page height follows, with 158 / 12 cut to 13, less 1, giving 12 rows.
    w->setSize(UISize2D(400, 200));
    expectRect(w->getConsole()->getFrame(), 0, 0, 396, 158);
    EXPECT_EQ(w->getConsole()->getScrollBar().getPageHeight(), 158 / 12 - 1);

    UIFloatingDMConsole *chat = window(new UIFloatingDMConsole);
    EXPECT_EQ(chat->getStatusBar(), nullptr);
    // With no status bar the console takes the full 278.
    expectRect(chat->getConsole()->getFrame(), 0, 0, 746, 278);
}

TEST_F(FloatingConsoleTest, AcceptanceRingAndViewInTheWindow) {
    UIFloatingConsole *w = window(new UIFloatingConsole);
    UIConsole *c = w->getConsole();
    UIVertScroll &s = c->getScrollBar();
    // 746 - 16 units a row: 91 characters; 258 / 12 - 1 rows a page.
    ASSERT_EQ(s.getPageHeight(), 20);
    int rows = 0;
    for (int i = 0; i <= 300; i++) {
        // The line end goes in front of the text, so each call after the first starts a new line
        // and the last one stays open.
        std::string line = (i ? "\n" : "") + std::string("l") + std::to_string(i);
        // That makes 102 to 104 characters, more than one row of 91 but less than two full rows.
        if (i % 2) line += std::string(100, 'y');  // 1 + 102.. characters: two rows
        w->addText(line.c_str(), nullptr);
        // l0 is left out of the count, because 301 lines go into a ring of 300 and the last one
        // pushes it out. The total is 150 * 2 + 150 * 1 = 450 rows, which puts the top row of the
        // last page at 430.
        if (i >= 1) rows += i % 2 ? 2 : 1;
    }
    ASSERT_EQ(c->numLines(), 300);
    EXPECT_EQ(std::string(c->lineAt(0).text.c_str()).substr(0, 2), "l1");
    EXPECT_EQ(s.getNumItems(), rows);
    EXPECT_EQ(s.getTopItem(), rows - 20);

    // Row 100 is well above the bottom position of 430, so the view is no longer following new
    // text.
    s.scrollTo(100);
    for (int i = 0; i < 10; i++) w->addText("\nmore", nullptr);
    // Ten new lines push out l1..l10, five of two rows and five of one: the
    // view keeps showing the same text, 15 rows nearer the start.
    EXPECT_EQ(s.getNumItems(), rows + 10 - 15);
    EXPECT_EQ(s.getTopItem(), 100 - 15) << "a scrolled-up view stays on its text";

    w->clear();
    EXPECT_EQ(c->numLines(), 0);
    EXPECT_EQ(s.getNumItems(), 0);
}

TEST_F(FloatingConsoleTest, TypingReachesTheHandlerThroughTheWindowManager) {
    UIFloatingConsole *w = new UIFloatingConsole;
    w->setConsoleHandler(Handler);  // before the console exists: kept
    window(w);
    // Activating the window must end with its console active, otherwise the characters sent
    // through the manager below would not reach the input line.
    uWinMan.activateControl(w);
    ASSERT_EQ(uWinMan.getActiveControl(), w->getConsole());
    for (const char *p = "echo hi"; *p; p++) uWinMan.charEvent(*p);
    uWinMan.keyEvent(K_ENTER, 0);
    // The handler gets the line with a line end appended.
    EXPECT_EQ(handled, std::vector<std::string>{"echo hi\n"});
    h->clearLog();
    uWinMan.drawScreen();
    bool shown = false;
    // texts[0] is the font and texts[1] the string. The submitted line stays visible behind its
    // prompt.
    for (auto *call : h->callsTo("drawString")) shown |= call->texts[1] == ">echo hi";
    EXPECT_TRUE(shown);
    uWinMan.keyEvent(K_ENTER, 0);
    EXPECT_EQ(handled.size(), 1u) << "an empty line is not submitted";
}

TEST_F(FloatingConsoleTest, TheChatWindowDropsAnEarlyHandlerAndForwardsItsModes) {
    UIFloatingDMConsole *chat = new UIFloatingDMConsole;
    EXPECT_EQ(chat->getChatMode(), 0) << "no console yet";
    // Unlike the plain console window, this one does not keep a handler given before create(), so
    // the line typed further down must not arrive in the list.
    chat->setConsoleHandler(Handler);
    window(chat);
    UIDMConsole *inner = chat->getDMConsole();
    ASSERT_NE(inner, nullptr);
    // The 0 above was the answer without a console; 100 is what a newly created one reports.
    EXPECT_EQ(chat->getChatMode(), 100);
    chat->setChatMode(200);
    chat->setQuickMessageMode(1);
    EXPECT_EQ(inner->getChatMode(), 200);
    EXPECT_EQ(chat->getQuickMessageMode(), 1);
    for (const char *p = "hi"; *p; p++) inner->charEvent(*p);
    inner->keyEvent(K_ENTER, 0);
    EXPECT_TRUE(handled.empty());
    EXPECT_TRUE(chat->InheritsFrom(&UIFloatingConsole::ClassDefinition));
}

TEST_F(FloatingConsoleTest, ColoursReachTheConsoleAndTheStatusBar) {
    UIFloatingConsole *w = window(new UIFloatingConsole);
    EXPECT_EQ(w->getConsole()->getForegroundColor(), UIColorWhite);
    EXPECT_EQ(w->getConsole()->getBackgroundColor(), UIColorBlack);
    w->setConsoleColor(UIColorGreen);
    w->setConsoleBackground(UIColorBlue, 0.5f);
    // The casts give both pointers one type, which the braced list needs. One setter call has to
    // change both parts.
    for (UIWidget *part : {static_cast<UIWidget *>(w->getConsole()), static_cast<UIWidget *>(w->getStatusBar())}) {
        EXPECT_EQ(part->getForegroundColor(), UIColorGreen);
        EXPECT_EQ(part->getBackgroundColor(), UIColorBlue);
        EXPECT_FLOAT_EQ(part->getAlpha(), 0.5f);
    }
}

TEST_F(FloatingConsoleTest, CloseAndLostFocusSendTheCloseSignalAndKeepTheWindow) {
    UIFloatingConsole *w = window(new UIFloatingConsole);
    UIFloatingDMConsole *chat = window(new UIFloatingDMConsole);
    // Placed at (790, 590), clear of both windows, which end at (775, 325). It listens to both and
    // logs the same text for either, so the log is cleared between the steps to tell them apart.
    ProbeWidget *listener = probe("l", nullptr, 790, 590, 1, 1);
    w->connect(listener, W_FloatingWindow_ClosePressed, EV_Probe_Signal);
    chat->connect(listener, W_FloatingWindow_ClosePressed, EV_Probe_Signal);
    // A SafePtr turns null when its object is deleted, so after the frame it shows whether closing
    // destroyed the window.
    SafePtr<UIFloatingConsole> alive(w);
    ProbeWidget::log.clear();
    w->getCloseButton()->sendSignal(UIButton_Pressed);
    frame(100, 0, 0, 0);
    EXPECT_TRUE(alive) << "the client decides";
    EXPECT_EQ(ProbeWidget::log, std::vector<std::string>{"l:signal"});

    uWinMan.activateControl(chat);
    ASSERT_EQ(uWinMan.getActiveControl(), chat->getConsole());
    ProbeWidget::log.clear();
    // While the chat's console is active, drawing sends nothing.
    uWinMan.drawScreen();
    EXPECT_TRUE(ProbeWidget::log.empty());
    uWinMan.activateControl(w);
    // Cleared after the activation has moved, so the signal expected below has to come from the
    // drawing that follows.
    ProbeWidget::log.clear();
    uWinMan.drawScreen();
    EXPECT_EQ(ProbeWidget::log, std::vector<std::string>{"l:signal"});
}

}  // namespace
