// The consoles: the 300-line ring and its row count, the word wrap table
// (long words, long lines, tabs, no room at all), a view that follows new
// text only from the bottom, the drawn page and the blinking cursor, the
// input line's keys, the echo and the handler, the chat console's modes
// with their exact commands, and the history.

#include <string>

#include "public/keycodes.h"
#include "ui_harness.h"
#include "uilib/console.h"

using namespace uitest;

namespace {

// Outlives each test, since the handler is a plain function with no object to write to. It has to
// be emptied before every test and every table case that inspects it.
std::vector<std::string> handled;
void Handler(const char *text) { handled.push_back(text); }

class ConsoleTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        handled.clear();
    }
    // The default size is what the numbers in the tests rest on: 750 less 16 for the scroll bar
    // leaves 734 units, or 91 characters of 8, and 300 / 12 - 1 gives a page of 24 rows.
    template <class T = UIConsole>
    T *console(float w = 750, float hh = 300) {
        T *c = new T;
        c->initFrame(nullptr, 25, 25, w, hh, 0, "verdana-12");
        return c;
    }
    static void type(UIConsole *c, const char *text) {
        // Characters only: Enter has to go through keyEvent. The cast keeps bytes above 127 from
        // reaching charEvent as negative numbers.
        for (const char *p = text; *p; p++) c->charEvent((unsigned char)*p);
    }
    static std::string lastText(UIConsole *c) {
        // The line before the empty one a newline started.
        int n = c->numLines();
        // With fewer than two lines the result is "", so a test can also use it to check that
        // nothing was printed.
        return n >= 2 ? c->lineAt(n - 2).text.c_str() : "";
    }
    // Returns the strings drawn in one font, in drawing order. Calls pile up in the harness log,
    // so clear it before the draw to be examined.
    std::vector<std::string> drawnTexts(const char *font = "verdana-12") const {
        std::vector<std::string> out;
        for (auto *call : h->callsTo("drawString"))
            if (call->texts[0] == font) out.push_back(call->texts[1]);
        return out;
    }
};

/* ------------------------------------------------------------- the ring */

TEST_F(ConsoleTest, ThreeHundredAndOneLinesKeepTheNewestAndCountTheirRows) {
    UIConsole *c = console();
    // 734 units of text a row: 91 characters of the 8-unit font.
    int expectedRows = 0;
    for (int i = 0; i <= 300; i++) {
        std::string line = "line " + std::to_string(i);
        // "line N " on a row of its own, then 91 and 59 characters.
        if (i % 3 == 0) line += " " + std::string(150, 'x');
        c->addText(((i ? "\n" : "") + line).c_str(), nullptr);
        if (i >= 1) expectedRows += i % 3 == 0 ? 3 : 1;
    }
    ASSERT_EQ(c->numLines(), 300);
    EXPECT_EQ(std::string(c->lineAt(0).text.c_str()), "line 1");
    EXPECT_EQ(std::string(c->lineAt(299).text.c_str()), "line 300 " + std::string(150, 'x'));
    EXPECT_EQ(c->getScrollBar().getNumItems(), expectedRows);
    EXPECT_EQ(c->getScrollBar().getTopItem(), expectedRows - 24);
}

TEST_F(ConsoleTest, TextWithoutANewlineJoinsTheLastLine) {
    UIConsole *c = console();
    c->addText("hello ", nullptr);
    c->addText("world", nullptr);
    ASSERT_EQ(c->numLines(), 1);
    EXPECT_EQ(std::string(c->lineAt(0).text.c_str()), "hello world");
    c->clear();
    EXPECT_EQ(c->numLines(), 0);
    EXPECT_EQ(c->getScrollBar().getNumItems(), 0);
}

TEST_F(ConsoleTest, LinesBreakIntoRowsGreedilyByWords) {
    struct Case {
        const char *what;
        float width;  // the console; the scroll bar takes 16
        std::string text;
        // Starts are offsets into the line's text. A length of -1 marks the last row, which runs
        // to the end of the text; an empty line has no rows at all.
        std::vector<int> starts, lengths;
        int lines;  // lines in use afterwards
    };
    const std::string hundred(100, 'a');
    // Width 96 leaves 80 units, ten characters a row. The space at a break stays with the upper
    // row, so "hello world" splits into lengths 6 and 5. In the tab case "abc", a tab of 24 units
    // and "defg" fill exactly 80, and the second tab opens row two. Widths 16 and 4 leave 0 and
    // -12 units, where one character a row still has to be taken for the loop to advance.
    const Case cases[] = {
        {"fits", 96, "short", {0}, {-1}, 1},
        {"empty", 96, "", {}, {}, 1},
        {"a word moves to the next row", 96, "hello world", {0, 6}, {6, -1}, 1},
        {"two words a row", 96, "ab cd ef gh ij", {0, 9}, {9, -1}, 1},
        {"a word wider than the row breaks inside", 96, "abcdefghijklmnop", {0, 10}, {10, -1}, 1},
        {"more than nine rows: eight and the rest, then a new line",
         96,
         hundred,
         {0, 10, 20, 30, 40, 50, 60, 70, 80},
         {10, 10, 10, 10, 10, 10, 10, 10, -1},
         2},
        {"a tab is three spaces wide and part of its word", 96, "abc\tdefg\th", {0, 8}, {8, -1}, 1},
        {"no room at all: a character a row", 16, "abc", {0, 1, 2}, {1, 1, -1}, 1},
        {"negative room", 4, "abc", {0, 1, 2}, {1, 1, -1}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UIConsole *con = console(c.width, 300);
        con->addText(c.text.c_str(), nullptr);
        EXPECT_EQ(con->numLines(), c.lines);
        const UIConsoleLine &l = con->lineAt(0);
        // An assertion, not an expectation: the loop below indexes the expected vectors by the
        // console's row count and would read past their end if the two differed.
        ASSERT_EQ(l.rows, (int)c.starts.size());
        for (int i = 0; i < l.rows; i++) {
            EXPECT_EQ(l.starts[i], c.starts[i]) << "row " << i;
            EXPECT_EQ(l.lengths[i], c.lengths[i]) << "row " << i;
        }
        delete con;
    }
}

TEST_F(ConsoleTest, AResizeBreaksEveryLineAgainAndShowsTheNewest) {
    UIConsole *c = console();
    for (int i = 0; i < 50; i++) c->addText("hello world\n", nullptr);
    // Every text ends in a newline, which leaves an empty line open at the end. That line adds no
    // row, so the count is 50 and not 51.
    EXPECT_EQ(c->getScrollBar().getNumItems(), 50);
    // Scrolls away from the bottom first, so that the jump to the newest rows after the resize is
    // visible. Ten characters a row split "hello world" in two: 100 rows, less a page of 9, put
    // the top at 91.
    c->getScrollBar().scrollTo(3);
    c->setSize(UISize2D(96, 120));  // two rows a line, page (120 / 12) - 1
    EXPECT_EQ(c->getScrollBar().getPageHeight(), 9);
    EXPECT_EQ(c->getScrollBar().getNumItems(), 100);
    EXPECT_EQ(c->getScrollBar().getTopItem(), 91);
}

TEST_F(ConsoleTest, AScrolledUpViewStaysWhileTextArrivesAndTheBottomFollows) {
    UIConsole *c = console();
    for (int i = 0; i < 100; i++) c->addText(("line " + std::to_string(i) + "\n").c_str(), nullptr);
    UIVertScroll &s = c->getScrollBar();
    EXPECT_EQ(s.getNumItems(), 100);
    EXPECT_EQ(s.getTopItem(), 76);
    // Row 40 is above the bottom position of 76, so the five new lines raise only the row count
    // and the reader's place is kept.
    s.scrollTo(40);
    for (int i = 0; i < 5; i++) c->addText("more\n", nullptr);
    EXPECT_EQ(s.getTopItem(), 40);
    EXPECT_EQ(s.getNumItems(), 105);
    // Far past the end, which lands the view at the bottom again. From there the next line pulls
    // it along, to 106 - 24 = 82.
    s.scrollTo(1000);
    c->addText("more\n", nullptr);
    EXPECT_EQ(s.getTopItem(), 106 - 24);
}

/* -------------------------------------------------------------- drawing */

TEST_F(ConsoleTest, APageIsDrawnFromTheRowAboveTheTopWithTheInputLine) {
    UIConsole *c = console();
    for (int i = 0; i < 100; i++) c->addText(("line " + std::to_string(i) + "\n").c_str(), nullptr);
    type(c, "abc");
    h->clearLog();
    uWinMan.drawScreen();
    std::vector<std::string> expected;
    for (int i = 75; i < 100; i++) expected.push_back("line " + std::to_string(i));
    expected.push_back(">");
    expected.push_back("abc");
    EXPECT_EQ(drawnTexts(), expected);
}

TEST_F(ConsoleTest, TheCursorBlinksEvery750MsWhileActive) {
    UIConsole *c = console();
    type(c, "ab");
    // The cursor is recognised by its size alone, a box 1 unit wide and as high as the 12-unit
    // font, which tells it apart from other boxes in the log.
    auto cursorBoxes = [&] {
        int n = 0;
        for (auto *call : h->callsTo("drawBox"))
            if (call->nums[2] == 1 && call->nums[3] == 12) n++;
        return n;
    };
    struct Case {
        int timeMs;
        bool active;
        int boxes;
    };
    // The cursor shows in the second half of each 750 ms period, when the time modulo 750 is above
    // 375. So 375 is still dark, 376 is lit, 750 starts over and 1200 leaves 450, lit again. The
    // last case repeats that time without focus, so only the focus can hide the cursor.
    const Case cases[] = {{100, true, 0}, {375, true, 0}, {376, true, 1}, {749, true, 1},
                          {750, true, 0}, {1200, true, 1}, {1200, false, 0}};
    for (const Case &cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.timeMs << (cs.active ? " active" : " inactive"));
        if (cs.active)
            uWinMan.activateControl(c);
        else
            uWinMan.deactivateCurrentControl();
        setTime(cs.timeMs);
        h->clearLog();
        uWinMan.drawScreen();
        EXPECT_EQ(cursorBoxes(), cs.boxes);
    }
}

TEST_F(ConsoleTest, TheInputLineScrollsSidewaysToKeepTheCursorVisible) {
    // That leaves 175 units, room for 21 whole characters of 8, so 40 cannot fit. The bounds below
    // ask only that the text was cut and that the row is still nearly full.
    UIConsole *c = console(200, 100);  // 200 - 8 - 1 - 16 units for the text
    type(c, std::string(40, 'q').c_str());
    h->clearLog();
    uWinMan.drawScreen();
    std::vector<std::string> texts = drawnTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], ">");
    EXPECT_LT(texts[1].size(), 40u);
    EXPECT_GE(texts[1].size(), 20u);
}

/* ---------------------------------------------------------------- input */

TEST_F(ConsoleTest, KeysEditTheInputLine) {
    struct Case {
        const char *what;
        // Both kinds of input share one list to keep their order: -'x' is typed as 'x', and -10
        // sends the control character 10 through charEvent, not a key.
        std::vector<int> keys;  // below 0: typed character -key
        std::string input;
        int cursor;
    };
    const Case cases[] = {
        {"backspace", {K_BACKSPACE}, "abc", 3},
        {"backspace at 0 does nothing", {K_LEFTARROW, K_LEFTARROW, K_LEFTARROW, K_LEFTARROW, K_BACKSPACE}, "abcd", 0},
        {"del at the cursor", {K_LEFTARROW, K_LEFTARROW, K_DEL}, "abd", 2},
        {"del at the end does nothing", {K_DEL}, "abcd", 4},
        {"right stops at the end", {K_RIGHTARROW, K_RIGHTARROW}, "abcd", 4},
        {"left stops at 0, typing inserts first",
         {K_LEFTARROW, K_LEFTARROW, K_LEFTARROW, K_LEFTARROW, K_LEFTARROW, -'x'},
         "xabcd",
         1},
        {"control characters are ignored", {-10, -31, -9}, "abcd", 4},
        {"other keys do nothing", {K_UPARROW, K_HOME, K_TAB}, "abcd", 4},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        UIConsole *c = console();
        type(c, "abcd");
        for (int k : cs.keys) {
            if (k < 0)
                c->charEvent(-k);
            else
                EXPECT_EQ(c->keyEvent(k, 0), 1);
        }
        EXPECT_EQ(std::string(c->getInput().c_str()), cs.input);
        EXPECT_EQ(c->getCursor(), cs.cursor);
        delete c;
    }
}

TEST_F(ConsoleTest, EnterEchoesAndHandsTheLineOn) {
    for (int key : {K_ENTER, K_KP_ENTER}) {
        SCOPED_TRACE(key);
        handled.clear();
        UIConsole *c = console();
        c->setConsoleHandler(Handler);
        type(c, "echo hi");
        c->keyEvent(key, 0);
        // The handler gets the line with a newline added and without the prompt, while the
        // console's own echo has ">" in front. Both happen on one Enter, and then the input and
        // cursor are reset.
        EXPECT_EQ(handled, std::vector<std::string>{"echo hi\n"});
        EXPECT_EQ(lastText(c), ">echo hi");
        EXPECT_EQ(std::string(c->getInput().c_str()), "");
        EXPECT_EQ(c->getCursor(), 0);
        h->clearLog();
        uWinMan.drawScreen();
        std::vector<std::string> texts = drawnTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), ">echo hi"), texts.end());
        delete c;
    }
}

TEST_F(ConsoleTest, AnEmptyLineIsNotSubmitted) {
    UIConsole *c = console();
    c->setConsoleHandler(Handler);
    c->keyEvent(K_ENTER, 0);
    // Enter on an empty input must neither call the handler nor echo a lone ">", hence no lines at
    // all.
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(c->numLines(), 0);
}

TEST_F(ConsoleTest, PrintEventAddsText) {
    UIConsole *c = console();
    Event *ev = new Event(EV_Console_Print);
    ev->AddString("from the event\n");
    c->ProcessEvent(ev);
    EXPECT_EQ(std::string(c->lineAt(0).text.c_str()), "from the event");
}

TEST_F(ConsoleTest, ObjectiveTextPlaysItsSound) {
    UIConsole *c = console();
    c->addObjectiveText("objective\n");
    ASSERT_EQ(h->count("startLocalSound"), 1);
    EXPECT_EQ(h->callsTo("startLocalSound")[0]->texts[0], "objective_text");
    EXPECT_EQ(std::string(c->lineAt(0).text.c_str()), "objective");
}

// Rows per page come from dividing the height by that of the font, so a height of 0 needs its own
// path: the page is then 1 row. The frame is set up by hand because console() fixes the font. The
// final draw has no expectation; it only has to finish.
TEST_F(ConsoleTest, AFontOfHeightZeroStillLaysOutAndDraws) {
    h->addFont("flat", 0, {{'a', 8}, {' ', 8}, {'>', 8}});
    UIConsole *c = new UIConsole;
    c->initFrame(nullptr, 25, 25, 30, 30, 0, "flat");
    c->addText("aaaa aaaa aaaa\n", nullptr);
    EXPECT_EQ(c->getScrollBar().getPageHeight(), 1);
    EXPECT_GT(c->lineAt(0).rows, 1);
    uWinMan.drawScreen();
}

/* ----------------------------------------------------- the chat console */

TEST_F(ConsoleTest, ChatLinesSelectModesWithTheirExactCommands) {
    struct Case {
        const char *what;
        int mode;
        bool quick;
        const char *typed;
        // What a typed line may lead to: commands issued to the engine, text given to the handler,
        // a message in the console, or a request to close. An empty field asserts that this did
        // not happen.
        std::vector<std::string> commands;
        std::vector<std::string> handled;
        std::string printed;  // the last line printed to the console
        int closes;
    };
    // Mode words match in any case and do nothing when that mode is already on: "say" in 100,
    // "team" in 200. A private number equal to the current mode, or 0, is instead passed on as
    // chat. In quick message mode every line is chat, mode words included, and one close follows.
    const Case cases[] = {
        {"say in mode 100", 100, false, "say", {}, {}, "", 0},
        {"say in mode 200", 200, false, "say", {"messagemode_all;wait 1;messagemode_all\n"}, {}, "", 0},
        {"ALL in mode 5", 5, false, "ALL", {"messagemode_all;wait 1;messagemode_all\n"}, {}, "", 0},
        {"team in mode 200", 200, false, "team", {}, {}, "", 0},
        {"teamsay in mode 100", 100, false, "teamsay", {"messagemode_team;wait 1;messagemode_team\n"}, {}, "", 0},
        {"private alone", 100, false, "private", {}, {},
         "Mode Change Error: You need to specify a client number (private #)", 0},
        {"private 0 is chat", 100, false, "private 0", {}, {"private 0\n"}, "", 0},
        {"private 5", 100, false, "private 5",
         {"messagemode_private 5;wait 1;messagemode_private 5\n"}, {}, "", 0},
        {"private 5 in mode 5 is chat", 5, false, "private 5", {}, {"private 5\n"}, "", 0},
        {"Wisper is not case-sensitive in its substring", 100, false, "Wisper 5", {}, {"Wisper 5\n"}, "", 0},
        {"plain text", 100, false, "hello there", {}, {"hello there\n"}, "", 0},
        {"quick message closes after sending", 100, true, "hello", {}, {"hello\n"}, "", 1},
        {"quick message ignores mode words", 200, true, "say", {}, {"say\n"}, "", 1},
        {"exit closes", 100, false, "exit", {}, {}, "", 1},
        {"QUIT closes", 100, false, "QUIT", {}, {}, "", 1},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        // Three separate records are emptied for each case: the handler's lines, the engine
        // commands and the call log that counts the closes. Left over entries would count against
        // the next case.
        handled.clear();
        h->commands.clear();
        h->clearLog();
        UIDMConsole *c = console<UIDMConsole>();
        c->setConsoleHandler(Handler);
        c->setChatMode(cs.mode);
        c->setQuickMessageMode(cs.quick);
        type(c, cs.typed);
        c->keyEvent(K_ENTER, 0);
        EXPECT_EQ(h->commands, cs.commands);
        EXPECT_EQ(handled, cs.handled);
        EXPECT_EQ(lastText(c), cs.printed);
        EXPECT_EQ(h->count("closeConsoles"), cs.closes);
        EXPECT_EQ(std::string(c->getInput().c_str()), "");
        EXPECT_EQ(c->getChatMode(), cs.mode) << "the mode changes only through the commands";
        delete c;
    }
}

TEST_F(ConsoleTest, ChatWithoutAHandlerEchoesToTheConsole) {
    UIDMConsole *c = console<UIDMConsole>();
    // No handler is set here, so the submitted line shows up in the console itself. With a
    // handler, the table above expects chat to leave the console empty.
    type(c, "hello");
    c->keyEvent(K_ENTER, 0);
    EXPECT_EQ(lastText(c), ">hello");
}

TEST_F(ConsoleTest, HistoryKeepsTwentyWithoutRepeatsAndSkipsExit) {
    UIDMConsole *c = console<UIDMConsole>();
    c->setConsoleHandler(Handler);
    auto submit = [&](const std::string &s) {
        type(c, s.c_str());
        c->keyEvent(K_ENTER, 0);
    };
    // "exit" is left out of the history, and the console object still takes input after asking to
    // be closed.
    submit("exit");
    EXPECT_EQ(c->historyCount(), 0);
    submit("same");
    submit("same");
    EXPECT_EQ(c->historyCount(), 1);
    for (int i = 0; i < 25; i++) submit("line " + std::to_string(i));
    EXPECT_EQ(c->historyCount(), 20);
    EXPECT_EQ(std::string(c->historyAt(0).c_str()), "line 5");
    EXPECT_EQ(std::string(c->historyAt(19).c_str()), "line 24");
}

TEST_F(ConsoleTest, ChatConsoleSignalsDeactivatedWhenItLosesTheFocus) {
    UIDMConsole *c = console<UIDMConsole>();
    ProbeWidget *p = probe("l", nullptr, 700, 500, 1, 1);
    c->connect(p, W_Deactivated, EV_Probe_Signal);
    uWinMan.activateControl(c);
    ProbeWidget::log.clear();
    uWinMan.drawScreen();
    EXPECT_TRUE(ProbeWidget::log.empty());
    uWinMan.deactivateCurrentControl();
    // Drops whatever the focus change itself logged. The one entry expected below therefore comes
    // from the draw: the console signals W_Deactivated while drawing without focus, and the
    // earlier draw with focus stayed silent.
    ProbeWidget::log.clear();
    c->setQuickMessageMode(1);
    uWinMan.drawScreen();
    EXPECT_EQ(ProbeWidget::log, std::vector<std::string>{"l:signal"});
    EXPECT_FALSE(c->getScrollBar().isEnabled()) << "quick messages disable the scroll bar";
}

}  // namespace
