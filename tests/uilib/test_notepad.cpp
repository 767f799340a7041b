// The notepad at 800x600 on the recording import table: a file read into
// lines whatever its line ends, a missing one refused with no window left,
// the editing keys over a table of cases, the page drawn from the caret's
// scroll, and Ctrl-S writing the text back as it was read.

#include "public/keycodes.h"
#include "ui_harness.h"
#include "uilib/notepad.h"

using namespace uitest;

namespace {

class NotepadTest : public UITest {
protected:
    void SetUp() override {
        // The font is added after the base setup, which has to come first for h. Its height of 12
        // is what the drawing test divides by to get the lines per page.
        UITest::SetUp();
        h->addFixedFont("verdana-12", 12, 8);
    }
    // A notepad opened on the file, or null when it refused.
    UINotepad *open(const char *name) {
        // An opened notepad belongs to the window manager, so the caller does not delete it. After
        // a refusal it is deleted here, and that must also take its window off the manager.
        UINotepad *pad = new UINotepad;
        if (pad->openFile(name)) return pad;
        delete pad;
        return nullptr;
    }
    static std::vector<std::string> Lines(const UIMultiLineEdit *e) {
        std::vector<std::string> out;
        for (int i = 0; i < e->numLines(); i++) out.push_back(e->lineAt(i));
        return out;
    }
    int windows() const { return uWinMan.numChildren(); }
};

/* ------------------------------------------------------------- opening */

TEST_F(NotepadTest, OpensAFileOfEitherLineEndAsItsLines) {
    // Has all three line ends: CR LF, a lone LF and a lone CR. The empty line between "two" and
    // "three" must stay, and CR LF must count as one end, or a second empty line would appear
    // after "one". With no line end at the close of the file there is no empty last line.
    h->files["scripts/a.shader"] = "one\r\ntwo\n\nthree\rstill three";
    const int before = windows();
    UINotepad *pad = open("scripts/a.shader");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(windows(), before + 1);
    EXPECT_EQ(pad->getParent(), &uWinMan);
    EXPECT_STREQ(pad->getFileName().c_str(), "scripts/a.shader");
    EXPECT_STREQ(pad->getTitle().c_str(), "scripts/a.shader");
    ASSERT_NE(pad->getEdit(), nullptr);
    EXPECT_EQ(Lines(pad->getEdit()), (std::vector<std::string>{"one", "two", "", "three", "still three"}));
    EXPECT_EQ(h->openFiles, 0) << "the file buffer is freed";
    // The field fills the child space and holds the keyboard.
    EXPECT_FLOAT_EQ(pad->getEdit()->getFrame().size.width, pad->getChildSpace()->getFrame().size.width);
    EXPECT_FLOAT_EQ(pad->getEdit()->getFrame().size.height, pad->getChildSpace()->getFrame().size.height);
    EXPECT_EQ(uWinMan.getActiveControl(), pad->getEdit());
    // The field has to follow the window after it is opened, not just fit at the start. Of the 500
    // across, the frame keeps 4, which leaves 496.
    pad->setSize(UISize2D(500, 300));
    EXPECT_FLOAT_EQ(pad->getEdit()->getFrame().size.width, 496);
}

TEST_F(NotepadTest, AMissingFileIsRefusedAndNoNameOpensEmpty) {
    const int before = windows();
    EXPECT_EQ(open("scripts/missing.shader"), nullptr);
    EXPECT_EQ(windows(), before);

    UINotepad *pad = open(nullptr);
    ASSERT_NE(pad, nullptr);
    // An empty text is one empty line, not none, so the caret has a line to stand on.
    EXPECT_EQ(Lines(pad->getEdit()), std::vector<std::string>{""});
    EXPECT_FALSE(pad->save()) << "nothing to save to";
    EXPECT_EQ(h->count("writeTextFile"), 0);
}

/* ------------------------------------------------------------- editing */

TEST_F(NotepadTest, EditingKeys) {
    h->files["t.txt"] = "abc\ndef";
    UINotepad *pad = open("t.txt");
    ASSERT_NE(pad, nullptr);
    UINotepadEdit *e = pad->getEdit();
    // Each case gives keys, then typed characters, then the expected text and caret, both counted
    // from 0. In the last case the expected text is written as two literals because the hex escape
    // would otherwise take in the letters "abc" after it.
    struct Case {
        const char *what;
        std::vector<int> keys;   // keys, then
        const char *typed;       // characters
        const char *text;
        int line, column;
    } cases[] = {
        {"typing at the start", {}, "x", "xabc\ndef", 0, 1},
        {"end then type", {K_END}, "!", "abc!\ndef", 0, 4},
        {"enter splits", {K_RIGHTARROW, K_ENTER}, "", "a\nbc\ndef", 1, 0},
        {"backspace at a line start joins", {K_DOWNARROW, K_BACKSPACE}, "", "abcdef", 0, 3},
        {"delete at a line end joins", {K_END, K_DEL}, "", "abcdef", 0, 3},
        {"backspace in a line", {K_END, K_BACKSPACE}, "", "ab\ndef", 0, 2},
        {"right arrow wraps to the next line", {K_END, K_RIGHTARROW}, "z", "abc\nzdef", 1, 1},
        {"left arrow wraps back", {K_DOWNARROW, K_LEFTARROW}, "z", "abcz\ndef", 0, 4},
        {"down keeps the column", {K_END, K_DOWNARROW}, "", "abc\ndef", 1, 3},
        {"nothing before the start", {K_BACKSPACE, K_LEFTARROW, K_UPARROW, K_PGUP}, "", "abc\ndef", 0, 0},
        {"nothing after the end", {K_PGDN, K_END, K_DEL, K_RIGHTARROW, K_DOWNARROW}, "", "abc\ndef", 1, 3},
        {"control characters are no text", {}, "\x01\x1b\x7f", "abc\ndef", 0, 0},
        {"high bytes are text", {}, "\xe9", "\xe9" "abc\ndef", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The length is 3 + 1 + 3 = 7. Setting the text also puts the caret back to the start and
        // clears the changed mark, which lets the cases share one field.
        e->setText("abc\ndef", 7);
        // An editing key is reported as handled even where it can do nothing, such as backspace at
        // the very start; otherwise it would be passed on to the window.
        for (int k : c.keys) EXPECT_EQ(e->keyEvent(k, 0), 1);
        // The cast makes high bytes negative, 0xe9 becoming -23, so charEvent must not take every
        // value below 32 for a control character.
        for (const char *p = c.typed; *p; p++) e->charEvent((signed char)*p);
        EXPECT_EQ(e->getText(), c.text);
        EXPECT_EQ(e->getCaretLine(), c.line);
        EXPECT_EQ(e->getCaretColumn(), c.column);
        // Moving the caret, or an edit that finds nothing to remove, must not mark the text as
        // changed.
        EXPECT_EQ(e->isChanged(), std::string(c.text) != "abc\ndef");
    }
    EXPECT_EQ(e->keyEvent('q', 0), 0) << "other keys are left to the window";
}

/* -------------------------------------------------- drawing and saving */

TEST_F(NotepadTest, DrawsThePageTheCaretIsOn) {
    std::string text;
    for (int i = 0; i < 100; i++) text += "line" + std::to_string(i) + "\n";
    h->files["long.txt"] = text;
    UINotepad *pad = open("long.txt");
    ASSERT_NE(pad, nullptr);
    UINotepadEdit *e = pad->getEdit();
    // Only whole lines count; a partly visible line at the bottom is not drawn.
    const int page = (int)(e->getFrame().size.height / 12);
    ASSERT_GT(page, 2);

    // Draws one frame and returns the lines of text in drawing order. The filter on "line" leaves
    // out other strings, such as the window title "long.txt".
    auto drawn = [&] {
        h->clearLog();
        uWinMan.drawScreen();
        std::vector<std::string> texts;
        for (auto *call : h->callsTo("drawString"))
            if (call->texts[1].rfind("line", 0) == 0) texts.push_back(call->texts[1]);
        return texts;
    };
    std::vector<std::string> first = drawn();
    ASSERT_EQ((int)first.size(), page);
    EXPECT_EQ(first.front(), "line0");
    EXPECT_EQ(first.back(), "line" + std::to_string(page - 1));

    e->keyEvent(K_PGDN, 0);
    e->keyEvent(K_PGDN, 0);  // the caret leaves the first page
    std::vector<std::string> later = drawn();
    ASSERT_EQ((int)later.size(), page);
    EXPECT_EQ(later.back(), "line" + std::to_string(e->getCaretLine()));
    EXPECT_EQ(e->getTopLine(), e->getCaretLine() - page + 1);
}

TEST_F(NotepadTest, CtrlSWritesTheTextBackAsItWasRead) {
    h->files["maps/m.scr"] = "main:\r\n\tend\r\n";
    UINotepad *pad = open("maps/m.scr");
    ASSERT_NE(pad, nullptr);
    UINotepadEdit *e = pad->getEdit();

    // Without Ctrl an 's' is text; with it, the file is saved.
    e->charEvent('s');
    EXPECT_EQ(e->keyEvent(K_BACKSPACE, 0), 1);
    // Whether Ctrl is held is asked from the key state, not passed with the event. The 's' arrives
    // both as a character and as a key: the character must be dropped and the key must save, or
    // the saved file would contain a stray "s".
    h->keysDown[K_CTRL] = true;
    e->charEvent('s');
    EXPECT_EQ(e->keyEvent('s', 0), 1);
    h->keysDown[K_CTRL] = false;
    auto writes = h->callsTo("writeTextFile");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]->texts[0], "maps/m.scr");
    // The text goes out with plain LF whatever ends the file had, and its final line end survives.
    // The length is counted without a closing null: 5 + 1 + 1 + 3 + 1 = 11.
    EXPECT_EQ(writes[0]->texts[1], "main:\n\tend\n");
    EXPECT_EQ(writes[0]->nums[0], 11);
    EXPECT_FALSE(e->isChanged());
}

}  // namespace
