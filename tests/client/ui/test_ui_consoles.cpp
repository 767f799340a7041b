// The consoles, the routing of printed text by its kind byte, the chat
// modes and the HUD message boxes, in process over a counting renderer
// whose font is 8 pixels a character and 20 a line, with the client's real
// time as the clock the boxes decay on.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "client/ui/ui.h"
#include "client/ui/ui_consoles.h"
#include "client/ui/ui_fixture.h"
#include "client/ui/ui_game_lists.h"
#include "client/ui/ui_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "objects/event_queue.h"
#include "public/keycodes.h"
#include "support/test_support.h"
#include "uilib/window_manager.h"

namespace {

/* ------------------------------------------------ the counting renderer */

struct Drawn {
    std::string text;
    // Alpha is the one part of the current colour that is kept; the decay tests read a message's
    // fade from it.
    float x, y, alpha;
};

// What the drawing callbacks write to. A test clears the part it wants to measure, draws, then
// reads it back.
struct Recorder {
    float color[4] = {1, 1, 1, 1};
    std::vector<Drawn> strings;
    int boxes = 0;
};
// The renderer table holds plain functions with no context argument, so they reach the running
// test's recorder through this pointer. It is set in SetUp and null after TearDown, and the
// callbacks do not check it.
Recorder *g_rec;

// A null colour means plain white here, the same value a new Recorder starts with.
void SetColor(const float *c) {
    static const float white[4] = {1, 1, 1, 1};
    memcpy(g_rec->color, c ? c : white, sizeof(g_rec->color));
}
void DrawBox(float, float, float, float) { g_rec->boxes++; }
void DrawString(const void *, const char *text, float x, float y, int maxLength, qboolean) {
    // A negative maxLength takes the whole string. Otherwise strnlen stops at the limit or at the
    // terminator, whichever comes first, so a short string is not read past its end.
    std::string s = maxLength < 0 ? std::string(text) : std::string(text, strnlen(text, (size_t)maxLength));
    // The call carries no colour of its own, so the alpha is the one left by the latest SetColor.
    g_rec->strings.push_back({s, x, y, g_rec->color[3]});
}

// Starts from the quiet renderer's table and replaces just the three entries the tests measure.
refexport_t CountingTable() {
    refexport_t t = tw::QuietUIRenderer();
    t.SetColor = SetColor;
    t.DrawBox = DrawBox;
    t.DrawString = DrawString;
    return t;
}

// Compares the floats exactly, which works because the expected colours are written as constants
// and are not computed.
bool SameColor(const UIRgbaColor &a, const UIRgbaColor &b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Every non-empty line of a console, joined by "|".
std::string Lines(UIConsole *c) {
    std::string out;
    if (!c) return "<none>";
    for (int i = 0; i < c->numLines(); i++) {
        const char *t = c->lineAt(i).text.c_str();
        if (!*t) continue;
        if (!out.empty()) out += "|";
        out += t;
    }
    return out;
}

// Reliable commands sit in a ring indexed by sequence number, and reliableSequence is the number
// of the newest one. The mask stands in for a modulo, so it needs CL_MAX_RELIABLE_COMMANDS to be a
// power of two.
std::string LastReliable() {
    return clc.reliableCommands[clc.reliableSequence & (CL_MAX_RELIABLE_COMMANDS - 1)];
}

// Fixture that sets the cvars, clock, font and renderer table first and leaves bringing the UI up
// to start(), so that a test can change cvars or write files before the consoles are made.
class UIConsolesTest : public tw::UITest {
protected:
    void SetUp() override {
        tw::UITest::SetUp();
        g_rec = &rec;
        font.height = 20;
        // Points each character code at glyph 0, so a single width set below measures any text.
        // Line widths in the tests are then just the letter count times 8.
        for (int i = 0; i < 256; i++) {
            font.indirection[i] = 0;
        }
        font.locations[0].w = 8.0f / 256.0f;
        // The chat tests queue reliable commands and move the acknowledge number, so the whole
        // connection state is copied here and put back in TearDown.
        savedClc = clc;
        re = CountingTable();
        cls.realtime = 1000;
        for (auto [name, value] : {std::pair{"ui_console", "1"}, {"ui_minicon", "0"}, {"ui_gmbox", "1"},
                                   {"ui_gmboxspam", "1"}, {"ui_consoleposition", ""}, {"developer", "0"}}) {
            // Cvar_Get creates the variable if it does not exist yet but keeps a value left by an
            // earlier test, so Cvar_Set follows to force the starting value.
            Cvar_Get(name, value, 0);
            Cvar_Set(name, value);
        }
    }
    void TearDown() override {
        // The base teardown runs while g_rec still points at the recorder, so a draw during it
        // would still have somewhere to write.
        tw::UITest::TearDown();
        clc = savedClc;
        g_rec = nullptr;
    }
    void start() {
        // A table test calls start() once per case, with CL_ShutdownUI between. The file system
        // comes up only the first time, while the UI is built anew on each call.
        if (!fsUp) tw::StartFileSystemIn(dir);
        fsUp = true;
        CL_InitializeUI();
        ASSERT_TRUE(uiLayer.up);
    }
    // The clock steps to the given time after the first message.
    void at(int ms) {
        // The time is absolute from base, not added to the last step: at(4000) then at(4800) moves
        // on by 800. Box messages leave through pending events, so moving the clock without
        // running them would remove nothing.
        cls.realtime = base + ms;
        Events_ProcessPending();
    }
    // Forgets earlier strings first and returns a copy, so the result holds one pass only and
    // stays valid after the next draw.
    std::vector<Drawn> draw(UIWidget *w) {
        rec.strings.clear();
        w->display(1.0f);
        return rec.strings;
    }
    // The pointers in uiConsoles read as null once their window is deleted, so these two helpers
    // give null for a missing window instead of a stale console.
    UIConsole *game() { return uiConsoles.game ? uiConsoles.game->getConsole() : nullptr; }
    UIConsole *chat() { return uiConsoles.chat ? uiConsoles.chat->getConsole() : nullptr; }

    Recorder rec;
    clientConnection_t savedClc;
    // Zero point for at(). It matches the clock set in SetUp; a test that restarts its timing sets
    // it again from cls.realtime.
    int base = 1000;
    bool fsUp = false;
};

/* ------------------------------------------------------------- creation */

TEST_F(UIConsolesTest, StartupMakesHiddenConsolesWithTitlesFramesAndBoxes) {
    Cvar_Set("developer", "1");
    start();
    UIFloatingConsole *g = uiConsoles.game.get();
    UIFloatingDMConsole *c = uiConsoles.chat.get();
    UIFloatingConsole *d = uiConsoles.developer.get();
    ASSERT_TRUE(g && c && d && uiConsoles.mini && uiConsoles.gmBox && uiConsoles.dmBox);
    EXPECT_EQ(g->getTitle(), "Tarnwheel: Base - 0.50-alpha (for 1.12)");
    EXPECT_EQ(c->getTitle(),
              "Chat Window (Enter to send/close) (all|team|private to change message mode) : Messaging to All");
    EXPECT_EQ(d->getTitle(), "Developer Console");
    // The cast gives the list's three entries one type, without which the loop's initializer list
    // could not be deduced.
    for (UIFloatingConsole *w : {g, static_cast<UIFloatingConsole *>(c), d}) {
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(SameColor(w->getConsole()->getBackgroundColor(), UIRgbaColor(0, 0, 0, 1)));
        EXPECT_FLOAT_EQ(w->getConsole()->getAlpha(), 0.8f);
    }
    EXPECT_FALSE(c->getCloseButton()->isEnabled());
    EXPECT_FALSE(c->getMinimizeButton()->isEnabled());
    EXPECT_TRUE(g->getCloseButton()->isEnabled());

    // Expected frames as x, y, width and height. The chat window starts at 600 * 0.58 = 348 and is
    // 600 * 0.415 = 249 high, so it ends at 597.
    struct {
        UIWidget *w;
        float x, y, width, height;
    } frames[] = {
        {g, 25, 25, 750, 300},
        {c, 0, 600 * 0.58f, 800, 600 * 0.415f},
        {d, 25, 25, 750, 300},
        {uiConsoles.dmBox.get(), 128, 0, 480, 128},
        {uiConsoles.gmBox.get(), 20, 0, 780, 248},
    };
    for (auto &f : frames) {
        const UIRect2D &r = f.w->getFrame();
        EXPECT_FLOAT_EQ(r.pos.x, f.x) << f.w->getClassname();
        EXPECT_FLOAT_EQ(r.pos.y, f.y) << f.w->getClassname();
        EXPECT_FLOAT_EQ(r.size.width, f.width) << f.w->getClassname();
        EXPECT_FLOAT_EQ(r.size.height, f.height) << f.w->getClassname();
    }
    EXPECT_EQ(uiConsoles.dmBox->getBorderStyle(), UI_BORDER_SOLID);
    EXPECT_EQ(uiConsoles.gmBox->getBorderStyle(), UI_BORDER_NONE);
    EXPECT_TRUE(uiConsoles.gmBox->isAlwaysOnBottom());

    // The raw pointers taken above are not used past this call, which empties the window manager
    // and leaves the uiConsoles pointers null.
    CL_ShutdownUI();
    EXPECT_EQ(uWinMan.numChildren(), 0);
    EXPECT_FALSE(uiConsoles.game || uiConsoles.chat || uiConsoles.developer || uiConsoles.mini ||
                 uiConsoles.gmBox || uiConsoles.dmBox);
}

TEST_F(UIConsolesTest, SavedPositionIsUsedOnlyWhenItReadsAsFourNumbers) {
    // Fractions are cut, not rounded: 200.7 gives 200. A value with too few numbers, with words or
    // with "nan" is refused as a whole, so "1 2 3" gives the full default frame and not a mix of
    // both.
    struct {
        const char *value;
        float x, y, w, h;
    } cases[] = {
        {"10 20 300 200.7", 10, 20, 300, 200},
        {"1 2 3", 25, 25, 750, 300},
        {"nan 1 2 3", 25, 25, 750, 300},
        {"a b c d", 25, 25, 750, 300},
        {"", 25, 25, 750, 300},
    };
    for (auto &c : cases) {
        Cvar_Set("ui_consoleposition", c.value);
        // Works from the cvar alone, so this test never starts the UI.
        UIRect2D r = UI_GameConsoleFrame();
        EXPECT_EQ(r.pos.x, c.x) << c.value;
        EXPECT_EQ(r.pos.y, c.y) << c.value;
        EXPECT_EQ(r.size.width, c.w) << c.value;
        EXPECT_EQ(r.size.height, c.h) << c.value;
    }
}

TEST_F(UIConsolesTest, SaveAndLoadPositionKeepTheMinimizedState) {
    start();
    // The fraction is cut on saving too, so 40.6 is written as 40.
    uiConsoles.game->setFrame(UIRect2D(40.6f, 50, 320, 210));
    run("ui_saveconsolepos");
    EXPECT_STREQ(Cvar_VariableString("ui_consoleposition"), "40 50 320 210");

    uiConsoles.game->ProcessEvent(W_FloatingWindow_MinimizePressed);
    ASSERT_TRUE(uiConsoles.game->isMinimized());
    // Emptied so that the next check can only pass if the save writes the value again. What it
    // writes for a minimized console is the full frame, not the minimized one.
    Cvar_Set("ui_consoleposition", "");
    run("ui_saveconsolepos");
    EXPECT_STREQ(Cvar_VariableString("ui_consoleposition"), "40 50 320 210");
    EXPECT_TRUE(uiConsoles.game->isMinimized());
    run("ui_loadconsolepos");
    EXPECT_TRUE(uiConsoles.game->isMinimized());
}

// The console used to go away through a fake "widget_destroyed" its hider
// answered by deleting it inside the console's own signal send.
TEST_F(UIConsolesTest, CheckRestartFollowsTheCvarsAndRemovesTheConsoleCleanly) {
    start();
    ASSERT_TRUE(uiConsoles.game);
    EXPECT_TRUE(uiConsoles.mini);  // made with the game console at start, whatever "ui_minicon" says
    Cvar_Set("ui_console", "0");
    Cvar_Set("ui_gmbox", "0");
    run("ui_checkrestart");
    EXPECT_FALSE(uiConsoles.game);
    EXPECT_FALSE(uiConsoles.gmBox);
    // The chat window and its box do not depend on the cvars changed above, so they must outlive
    // the restart check.
    EXPECT_TRUE(uiConsoles.chat && uiConsoles.dmBox);
    UI_ToggleConsole();  // nothing to open
    EXPECT_FALSE(UI_ConsoleShown());

    Cvar_Set("ui_console", "1");
    Cvar_Set("ui_minicon", "1");
    Cvar_Set("ui_gmbox", "1");
    run("ui_checkrestart");
    EXPECT_TRUE(uiConsoles.game && uiConsoles.mini && uiConsoles.gmBox);
    // The start makes the mini console regardless of this cvar, but the restart check does follow
    // it and takes the console away.
    Cvar_Set("ui_minicon", "0");
    run("ui_checkrestart");
    EXPECT_FALSE(uiConsoles.mini);
}

TEST_F(UIConsolesTest, ClosingTheWindowsHidesThem) {
    Cvar_Set("developer", "1");
    start();
    UI_ToggleConsole();
    EXPECT_TRUE(UI_ConsoleShown());
    EXPECT_TRUE(IN_UIMouseMode());
    uiConsoles.game->ProcessEvent(W_FloatingWindow_ClosePressed);
    EXPECT_FALSE(UI_ConsoleShown());

    run("devcon");
    EXPECT_TRUE(uiConsoles.developer->isVisible());
    run("devcon");
    EXPECT_FALSE(uiConsoles.developer->isVisible());
    // Opens it once more so that the close event below has a visible window to hide.
    run("devcon");
    uiConsoles.developer->ProcessEvent(W_FloatingWindow_ClosePressed);
    EXPECT_FALSE(uiConsoles.developer->isVisible());

    UI_ToggleDMConsole(300);
    ASSERT_TRUE(uiConsoles.chat->isVisible());
    // The chat window's close button is disabled, so this checks another way it goes away: by
    // losing activation.
    uiConsoles.chat->ProcessEvent(W_Deactivated);
    EXPECT_FALSE(uiConsoles.chat->isVisible());
}

TEST_F(UIConsolesTest, ClearEmptiesEveryConsole) {
    Cvar_Set("developer", "1");
    start();
    UI_PrintConsole("plain\n");
    // Kind 3 reaches both the chat and the game console, so one print gives the chat console
    // something to clear.
    UI_PrintConsole("\x03objective\n");
    uiConsoles.developer->addText("dev\n", nullptr);
    run("clear");
    EXPECT_EQ(Lines(game()), "");
    EXPECT_EQ(Lines(chat()), "");
    EXPECT_EQ(Lines(uiConsoles.developer->getConsole()), "");
}

/* -------------------------------------------------------------- routing */

TEST_F(UIConsolesTest, RoutingTable) {
    // Bits for the widgets left alive in a case; ALL is 1 + 2 + 4 + 8 + 16 = 31, and ALL & ~DM is
    // everything but the chat box.
    enum { CHAT = 1, GM = 2, DM = 4, GAME = 8, MINI = 16, ALL = 31 };
    const UIRgbaColor amber(0.7f, 0.6f, 0.05f, 1), grey(0.75f, 0.75f, 0.75f, 1), white(1, 1, 1, 1),
        red(1, 0.5f, 0.5f, 1);
    // One print and where it must land. Kinds 2 and 4 go to the chat console and chat box; without
    // that box they fall back to the game box, and with neither box to the game console. Kinds 1
    // and 3 use the game box and reach the game console only with spam on, or, for kind 1, when no
    // box is left. A null gameColor means the console's own foreground colour, and a null boxColor
    // means no box is checked.
    struct Case {
        const char *message;
        int present;
        int spam;
        const char *chatText, *gmText, *dmText, *gameText;
        const UIRgbaColor *gameColor;
        const UIRgbaColor *boxColor;  // of the box that got it
    } cases[] = {
        {"\x02hi\n", ALL, 1, "hi", "", "hi ", "", nullptr, &grey},
        {"\x01hi\n", ALL, 0, "", "hi ", "", "", nullptr, &amber},
        {"\x01hi\n", ALL, 1, "", "hi ", "", "hi", &amber, &amber},
        {"\x03hi\n", ALL, 1, "hi", "hi ", "", "hi", &white, &white},
        {"\x03hi\n", ALL, 0, "hi", "hi ", "", "", nullptr, &white},
        {"\x04hi\n", ALL, 1, "hi", "", "hi ", "", nullptr, &red},
        {"\x04hi\n", ALL & ~DM, 1, "hi", "hi ", "", "hi", &red, &amber},
        {"\x02hi\n", ALL & ~DM, 0, "hi", "hi ", "", "", nullptr, &amber},
        {"\x02hi\n", CHAT | GAME, 0, "hi", "", "", "hi", &grey, nullptr},
        {"\x01hi\n", GAME, 0, "", "", "", "hi", &amber, nullptr},
        {"plain\n", ALL, 1, "", "", "", "plain", nullptr, nullptr},
        {"\x07" "xmini\n", ALL, 1, "", "", "", "", nullptr, nullptr},
        {"\x07" "xmini\n", ALL & ~MINI, 1, "", "", "", "xmini", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // Each case deletes widgets, so it needs a freshly built set; the shutdown at the end of
        // the loop makes room for the next.
        start();
        Cvar_Set("ui_gmboxspam", c.spam ? "1" : "0");
        // Has to be 1 before the restart check, which would otherwise remove the mini console that
        // the kind 7 cases need.
        Cvar_Set("ui_minicon", "1");
        run("ui_checkrestart");
        // Deleting the widget also nulls its pointer in uiConsoles, which the checks below rely on
        // to see it as missing.
        if (!(c.present & CHAT)) delete uiConsoles.chat.get();
        if (!(c.present & GM)) delete uiConsoles.gmBox.get();
        if (!(c.present & DM)) delete uiConsoles.dmBox.get();
        if (!(c.present & MINI)) delete uiConsoles.mini.get();
        std::string what = std::string("kind ") + std::to_string((int)c.message[0]) + " present " +
                           std::to_string(c.present) + " spam " + std::to_string(c.spam);
        UI_PrintConsole(c.message);

        EXPECT_EQ(Lines(chat()), uiConsoles.chat ? c.chatText : "<none>") << what;
        // A missing box and an empty one both read as "", so the table needs no separate mark for
        // them. The trailing space in expected texts such as "hi " comes from the box adding one
        // after each word.
        auto boxText = [](const uiBoxState_t *b) { return b && b->count ? std::string(b->messages[0].text.c_str()) : ""; };
        const uiBoxState_t *gm = uiConsoles.gmBox ? &uiConsoles.gmBox->state() : nullptr;
        const uiBoxState_t *dm = uiConsoles.dmBox ? &uiConsoles.dmBox->state() : nullptr;
        EXPECT_EQ(boxText(gm), c.gmText) << what;
        EXPECT_EQ(boxText(dm), c.dmText) << what;
        EXPECT_EQ(Lines(game()), c.gameText) << what;
        // The colour is checked only where a line is expected, since an empty console has no
        // printed line to compare.
        if (*c.gameText) {
            const UIRgbaColor &expected = c.gameColor ? *c.gameColor : game()->getForegroundColor();
            EXPECT_TRUE(SameColor(game()->lineAt(0).color, expected)) << what;
        }
        if (c.boxColor) {
            // No case expects text in both boxes, so the box that got the message is the game box
            // if the table gives it text, and the chat box otherwise.
            const uiBoxState_t *b = *c.gmText ? gm : dm;
            EXPECT_TRUE(SameColor(b->messages[0].color, *c.boxColor)) << what;
        }
        CL_ShutdownUI();
    }
}

TEST_F(UIConsolesTest, MiniConsoleLinesStartAtTheThirdByteAndALoneSevenIsEmpty) {
    Cvar_Set("ui_minicon", "1");
    start();
    run("ui_checkrestart");
    ZeltMiniconsole *m = uiConsoles.mini.get();
    ASSERT_NE(m, nullptr);
    // The kind byte and the byte after it are both skipped: "\x07Xhello" gives "hello". The two
    // shorter messages end before a third byte exists and must give an empty line.
    for (auto [message, line] : {std::pair{"\x07" "Xhello", "hello"}, {"\x07", ""}, {"\x07" "X", ""}}) {
        UI_PrintConsole(message);
        EXPECT_EQ(std::string(m->lastLine().c_str()), line);
    }
    EXPECT_EQ(Lines(game()), "");
    UI_PrintConsole("ordinary\n");
    // The mini console keeps the newline of its last line, while the game console's line has lost
    // it. An ordinary print reaches both.
    EXPECT_EQ(std::string(m->lastLine().c_str()), "ordinary\n");
    EXPECT_EQ(Lines(game()), "ordinary");
}

TEST_F(UIConsolesTest, BeforeTheGameConsoleOnlyTheLastMessageIsKeptAndShowsFirst) {
    Cvar_Set("ui_console", "0");
    start();
    ASSERT_FALSE(uiConsoles.game);
    UI_PrintConsole("one\n");
    // There is room for one waiting message, so this one replaces "one".
    UI_PrintConsole("two\n");
    Cvar_Set("ui_console", "1");
    run("ui_checkrestart");
    // Creating the console does not show the waiting message; it appears with the next print,
    // ahead of that print's own text.
    EXPECT_EQ(Lines(game()), "");
    UI_PrintConsole("three\n");
    EXPECT_EQ(Lines(game()), "two|three");
}

TEST_F(UIConsolesTest, TheChatConsoleAndBoxesGetAtMost1023Bytes) {
    start();
    std::string big = "\x04" + std::string(1500, 'a');
    UI_PrintConsole(big.c_str());
    // The message is 1 + 1500 bytes. Cut to 1023 with the kind byte still in it, it leaves 1022
    // letters.
    EXPECT_EQ(Lines(chat()).size(), 1022u);  // the kind byte went first
    std::string longer = std::string(1500, 'b');
    UI_PrintConsole(longer.c_str());
    // The game console has no such limit. Kind 4 did not go there with both boxes present, so its
    // text is the 1500 letters alone.
    EXPECT_EQ(Lines(game()).size(), 1500u);
}

// A font without a glyph warns through the common print while a console
// breaks its lines; that print must not come back into the consoles.
TEST_F(UIConsolesTest, APrintFromInsideTheRouteGoesNoFurther) {
    start();
    // A global borrowed for this one print and put back before the check, so that later tests find
    // it unchanged.
    cvar_t *saved = com_dedicated;
    com_dedicated = Cvar_Get("dedicated", "0", 0);
    // Takes the glyph away from this one letter, which is what sets off the warning. If the
    // warning came back into the consoles, the game console would hold more than "Q".
    font.indirection[(unsigned char)'Q'] = -1;
    UI_PrintConsole("Q\n");
    com_dedicated = saved;
    EXPECT_EQ(Lines(game()), "Q");
}

/* ----------------------------------------------------------- chat modes */

TEST_F(UIConsolesTest, ChatModeTable) {
    start();
    UIFloatingDMConsole *c = uiConsoles.chat.get();
    const std::string window = "Chat Window (Enter to send/close) (all|team|private to change mode) : Messaging to ";
    const std::string quick = "Quick Chat (Press Enter to send) : Messaging to ";
    // Read from the window because its first title is worded a little differently from the one
    // built on a mode change ("change message mode" against "change mode").
    const std::string created = c->getTitle().c_str();
    // The steps act on one window in order, each from the state the last one left. 300 toggles
    // without touching the mode, 0 closes, and a positive mode opens the window or, if it is
    // already shown in that mode, closes it. A negative mode is a quick message to its absolute
    // value, so -7 gives 7. INT_MIN has no positive counterpart in an int and becomes INT_MAX.
    // Quick mode moves the frame from y 348 to 390.
    struct Step {
        int mode;
        bool shown;
        int chatMode;
        int quickFlag;
        std::string title;  // "" unchanged since the step before
        float y;            // of the frame
    } steps[] = {
        {300, true, 100, 0, created, 600 * 0.58f},  // a hidden one opens as it is
        {300, false, 100, 0, "", 600 * 0.58f},      // a shown one closes
        {100, true, 100, 0, "", 600 * 0.58f},
        {200, true, 200, 0, window + "Client 200", 600 * 0.58f},  // stays open in team mode
        {200, false, 200, 0, "", 600 * 0.58f},
        {-100, true, 100, 1, quick + "All", 600 * 0.65f},
        {-200, true, 200, 1, quick + "Team", 600 * 0.65f},
        {-7, true, 7, 1, quick + "Client 7", 600 * 0.65f},
        {5, true, 5, 0, window + "Client 5", 600 * 0.58f},
        {100, true, 100, 0, window + "All", 600 * 0.58f},
        {0, false, 100, 0, "", 600 * 0.58f},
        {INT_MIN, true, INT_MAX, 1, quick + "Client " + std::to_string(INT_MAX), 600 * 0.65f},
    };
    std::string title = created;
    for (const Step &s : steps) {
        UI_ToggleDMConsole(s.mode);
        // An empty title carries the last one on, so the check also proves that the step did not
        // retitle the window.
        if (!s.title.empty()) title = s.title;
        EXPECT_EQ(c->isVisible(), s.shown) << s.mode;
        EXPECT_EQ(c->getChatMode(), s.chatMode) << s.mode;
        EXPECT_EQ(c->getQuickMessageMode(), s.quickFlag) << s.mode;
        EXPECT_EQ(c->getTitle().c_str(), title) << s.mode;
        EXPECT_FLOAT_EQ(c->getFrame().pos.y, s.y) << s.mode;
    }
}

TEST_F(UIConsolesTest, TypedChatLinesAreQueuedWithTheirTarget) {
    start();
    UIFloatingDMConsole *c = uiConsoles.chat.get();
    // The window's mode is not the number sent: 100 becomes target 0 and 200 becomes -1, while a
    // client number such as 12 goes out as it is.
    struct {
        int mode;
        const char *expected;
    } cases[] = {{100, "dmmessage 0 hello\n\n"}, {200, "dmmessage -1 hello\n\n"}, {12, "dmmessage 12 hello\n\n"}};
    for (auto &k : cases) {
        UI_ToggleDMConsole(k.mode);
        ASSERT_TRUE(c->isVisible());
        for (char ch : std::string("hello")) c->getConsole()->charEvent(ch);
        int before = clc.reliableSequence;
        c->getConsole()->keyEvent(K_ENTER, 0);
        EXPECT_EQ(clc.reliableSequence, before + 1) << k.mode;
        EXPECT_EQ(LastReliable(), k.expected) << k.mode;
        // Marks the command as received by the server, so unacknowledged commands do not pile up
        // from case to case.
        clc.reliableAcknowledge = clc.reliableSequence;
    }
    std::string big(5000, 'z');
    // Goes to client 12, the mode left by the last case above. The 5000 letters are cut so that
    // the command with its target fits 1023 bytes and still ends in a newline.
    UI_SendChatLine(big.c_str());
    std::string sent = LastReliable();
    EXPECT_EQ(sent.size(), 1023u);
    EXPECT_EQ(sent.back(), '\n');
    EXPECT_EQ(sent.rfind("dmmessage 12 zzz", 0), 0u);
}

/* ---------------------------------------------------------------- boxes */

TEST_F(UIConsolesTest, SixQuickMessagesKeepTheNewestFive) {
    start();
    for (int i = 1; i <= 6; i++) UI_PrintConsole(("\x01m" + std::to_string(i)).c_str());
    const uiBoxState_t &b = uiConsoles.gmBox->state();
    // Slot 0 is the oldest message: the sixth print drops "m1" and moves the rest down by one.
    ASSERT_EQ(b.count, 5);
    EXPECT_STREQ(b.messages[0].text.c_str(), "m2 ");
    EXPECT_STREQ(b.messages[4].text.c_str(), "m6 ");
}

TEST_F(UIConsolesTest, DecayTable) {
    // The chat box is 480 wide: three 50-letter words make three lines.
    const std::string word(50, 'w');
    // A word is 50 * 8 = 400 pixels, so a second one would pass 480 and each word takes its own
    // line.
    const std::string three = word + " " + word + " " + word;
    struct Case {
        const char *name;
        std::string message;
        bool chatBox;
        int lifeMs;
        float alpha;  // without a client-game module
    } cases[] = {
        {"three lines, normal, chat box", "\x04" + three, true, 18000, 0.8f},
        {"three lines, special marker 2", "\x02" + three, true, 18000, 0.8f},
        {"one line in the game box", "\x01short", false, 5000, 1.0f},
        {"one special line in the game box", "\x03short", false, 10000, 1.0f},
    };
    for (const Case &c : cases) {
        start();
        // The clock has moved on in the case before, so times are counted from now.
        base = cls.realtime;
        if (c.message[0] == 4) {
            // A marker 4 message is special in the chat box too: the
            // normal case is the chat box fed directly.
            uiConsoles.dmBox->addText(three.c_str());
        } else {
            UI_PrintConsole(c.message.c_str());
        }
        UIWidget *box = c.chatBox ? static_cast<UIWidget *>(uiConsoles.dmBox.get()) : uiConsoles.gmBox.get();
        const uiBoxState_t &s = c.chatBox ? uiConsoles.dmBox->state() : uiConsoles.gmBox->state();
        // The first case is fed straight to the box and so lives as a normal message: three lines
        // at 5000 ms each make 15000, which replaces the 18000 in its row.
        int life = c.message[0] == 4 ? 15000 : c.lifeMs;
        ASSERT_EQ(s.count, 1) << c.name;
        EXPECT_EQ(s.decayDuration, life) << c.name;

        // Fading takes the last quarter of the life, so alpha is still full here and half gone at
        // 7/8. For 5000 ms that is full at 3750 and half at 4375.
        at(life * 3 / 4);
        auto d = draw(box);
        ASSERT_FALSE(d.empty()) << c.name;
        EXPECT_NEAR(d[0].alpha, c.alpha, 1e-4) << c.name;
        EXPECT_EQ(d[0].y, c.chatBox ? 8 : 120) << c.name;
        at(life * 7 / 8);
        d = draw(box);
        ASSERT_FALSE(d.empty()) << c.name;
        EXPECT_NEAR(d[0].alpha, c.alpha * 0.5f, 1e-3) << c.name;
        // The end is exact: the message is still held one millisecond before its life is over and
        // gone at the full time.
        at(life - 1);
        EXPECT_EQ(s.count, 1) << c.name;
        at(life);
        EXPECT_EQ(s.count, 0) << c.name;
        EXPECT_TRUE(draw(box).empty()) << c.name;
        CL_ShutdownUI();
    }
}

TEST_F(UIConsolesTest, ANearlyFadedMessageLetsTheNextStartAtTheTop) {
    start();
    base = cls.realtime;
    // The literal is split because "f" is a hex digit: written together, \x01f would be read as
    // the single byte 0x1F and the kind would be lost.
    UI_PrintConsole("\x01" "first");
    UI_PrintConsole("\x01" "second");
    // With a life of 5000, the fade is (5000 - 4000) / 1250 = 0.8, so the first message still
    // holds its line and the second sits 20 lower, at 140.
    at(4000);  // fade 0.8
    auto d = draw(uiConsoles.gmBox.get());
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].y, 140);
    // Now (5000 - 4800) / 1250 = 0.16, faint enough for the second message to be drawn from the
    // top, over the first. The second is still at full alpha although both were printed at the
    // same time.
    at(4800);  // fade 0.16
    d = draw(uiConsoles.gmBox.get());
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].y, 120);
    EXPECT_NEAR(d[1].alpha, 1.0f, 1e-4);
}

TEST_F(UIConsolesTest, MessagesPastTheBottomPushTheOldestOut) {
    start();
    base = cls.realtime;
    // The game box is 780 wide: two 90-letter words make two lines, and
    // from y 120 the 248-high box holds three such messages.
    const std::string word(90, 'p');
    // A word is 90 * 8 = 720 pixels, so each message is two lines or 40 pixels high. Three end at
    // 120 + 3 * 40 = 240, inside 248; a fourth would end at 280.
    for (int i = 0; i < 4; i++) UI_PrintConsole(("\x01" + word + " " + word).c_str());
    const uiBoxState_t &s = uiConsoles.gmBox->state();
    ASSERT_EQ(s.count, 4);
    // The overflow is found by drawing, since printing alone leaves four messages. The count is
    // read after the pending events have run, and a second round must remove nothing more.
    draw(uiConsoles.gmBox.get());
    at(1);
    EXPECT_EQ(s.count, 3);
    draw(uiConsoles.gmBox.get());
    at(2);
    EXPECT_EQ(s.count, 3);
}

TEST_F(UIConsolesTest, AResizeChangesTheWrapOfLaterMessagesOnly) {
    start();
    UI_PrintConsole("\x01" "aaaa bbbb cccc");
    // 80 pixels hold ten characters. "aaaa bbbb " fills them exactly, so "cccc" moves to a second
    // line, while the message already held keeps its single line.
    uiConsoles.gmBox->setFrame(UIRect2D(20, 0, 80, 248));
    UI_PrintConsole("\x01" "aaaa bbbb cccc");
    const uiBoxState_t &s = uiConsoles.gmBox->state();
    EXPECT_STREQ(s.messages[0].text.c_str(), "aaaa bbbb cccc ");
    EXPECT_STREQ(s.messages[1].text.c_str(), "aaaa bbbb \ncccc ");
    // A word wider than the box alone is dropped.
    UI_PrintConsole("\x01" "ok abcdefghijk ok");
    EXPECT_STREQ(s.messages[2].text.c_str(), "ok ok ");
}

TEST_F(UIConsolesTest, WordsAreRebuiltAndTheCommandLineIsLeftAlone) {
    start();
    // The text is split as a command line would be: quotes keep their inner spaces and start a
    // word of their own, an unclosed quote runs to the end, and both comment styles are skipped. A
    // message of blanks still adds an entry, with empty text.
    struct {
        const char *message, *text;
    } cases[] = {
        {"\x01say   \"two  words\"\t x", "say two  words x "},
        {"\x01keep // gone", "keep "},
        {"\x01" "a /* skipped */ b", "a b "},
        {"\x01\"open quote", "open quote "},
        {"\x01" "a\"b\"c", "a b c "},
        {"\x01   ", ""},
    };
    // Sets up known arguments that must survive the prints. A command that prints while it reads
    // its arguments would otherwise find them replaced by words of the message.
    Cmd_TokenizeString("first second \"third arg\"");
    for (auto &c : cases) {
        UI_PrintConsole(c.message);
        const uiBoxState_t &s = uiConsoles.gmBox->state();
        // The newest message is the last one held. The index comes from the count because the box
        // keeps at most five and this table prints six.
        EXPECT_STREQ(s.messages[s.count - 1].text.c_str(), c.text) << c.message + 1;
        EXPECT_EQ(Cmd_Argc(), 3);
        EXPECT_STREQ(Cmd_Argv(2), "third arg");
    }
}

TEST_F(UIConsolesTest, TheShowFlagHidesTheBoxAndKeepsItsMessages) {
    start();
    UI_PrintConsole("\x01kept");
    uiConsoles.gmBox->setShowFlag(0);
    EXPECT_FALSE(uiConsoles.gmBox->isVisible());
    EXPECT_EQ(uiConsoles.gmBox->state().count, 1);
    UI_Update();  // the frame switches both boxes on
    EXPECT_TRUE(uiConsoles.gmBox->isVisible());
    UI_ClearState();
    EXPECT_EQ(uiConsoles.gmBox->state().count, 0);
}

// The "font" property replaces a widget's font; messages held from before
// draw with the new one.
TEST_F(UIConsolesTest, MessagesOutliveAReplacedBoxFont) {
    start();
    UI_PrintConsole("\x01" "before");
    // The event is handed to ProcessEvent, and the test does not delete it afterwards.
    Event *ev = new Event(EV_Widget_Font);
    ev->AddString("verdana-12");
    uiConsoles.gmBox->ProcessEvent(ev);
    auto d = draw(uiConsoles.gmBox.get());
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].text, "before ");
}

/* -------------------------------------------------------- named classes */

TEST_F(UIConsolesTest, ListsAndListenersAreCreatedByNameAndHoldNothing) {
    for (const char *name : {"ZeltMiniconsole", "bindlistener", "UILANGameClass", "UIZELTLoadGameClass",
                             "UIZELTServerList", "ConsoleView"}) {
        ClassDef *def = FindClass(name);
        ASSERT_NE(def, nullptr) << name;
        Class *made = def->newInstance();
        ASSERT_NE(made, nullptr) << name;
        EXPECT_STREQ(made->getClassname(), name);
        delete made;
    }
    bindlistener served;
    EXPECT_EQ(served.servedObject(), nullptr);
    // Only the pointer is compared. The owner is declared first, so it is destroyed after the
    // listener that points to it.
    bindlistener withOwner(&served);
    EXPECT_EQ(withOwner.servedObject(), &served);
}

TEST_F(UIConsolesTest, AMenuOfListsDrawsOnlyTheirBackgrounds) {
    // Written before start() so that the menu is on disk when the file system and the UI come up.
    // The three widgets have the same size and a background each, which makes the plain one a fair
    // measure for the two lists.
    dir.write(std::string(BASEGAME) + "/ui/lists.urc",
              "menu lists 640 480 NONE 0\n"
              "resource ZELTServerList\n{\nname servers\nrect 10 10 200 100\nbgcolor 0 0 1 1\n}\n"
              "resource ZELTLoadGameClass\n{\nname saves\nrect 10 120 200 100\nbgcolor 0 1 0 1\n}\n"
              "resource Widget\n{\nname plain\nrect 10 240 200 100\nbgcolor 1 0 0 1\n}\n"
              "end.\n");
    start();
    Menu *m = menuManager.findMenu("lists");
    ASSERT_NE(m, nullptr);
    m->showMenu();
    Events_ProcessPending();
    UIWidget *plain = m->findWidget("plain");
    ASSERT_NE(plain, nullptr);
    rec.boxes = 0;
    plain->display(1.0f);
    const int background = rec.boxes;
    // Without this, a renderer that counted nothing would let the comparisons below pass with 0 on
    // both sides.
    ASSERT_GT(background, 0);
    for (const char *name : {"servers", "saves"}) {
        UIWidget *w = m->findWidget(name);
        ASSERT_NE(w, nullptr) << name;
        // The static_cast below is valid only for a UIListCtrl, so the class is asserted first.
        ASSERT_TRUE(w->InheritsFrom(&UIListCtrl::ClassDefinition)) << name;
        EXPECT_EQ(static_cast<UIListCtrl *>(w)->getNumItems(), 0) << name;
        rec.boxes = 0;
        rec.strings.clear();
        w->display(1.0f);
        EXPECT_EQ(rec.boxes, background) << name;
        EXPECT_TRUE(rec.strings.empty()) << name;
    }
}

}  // namespace
