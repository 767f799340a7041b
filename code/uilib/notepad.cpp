// The notepad and its text field: loading a file of the search path into
// lines, drawing them with the caret, editing keys and characters, and
// saving through the engine.
//
// The field is built into the window's child space when a file opens and
// refitted whenever that space changes size, as the consoles are.

#include "uilib/notepad.h"

#include <cstdarg>

#include "public/keycodes.h"
#include "uilib/library.h"
#include "uilib/window_manager.h"

// Edits one text as a vector of lines with a caret, inside a floating window. openFile reads the
// bytes through the engine, creates window and field when they do not exist yet, and hands the
// text to setText; save joins the lines again with getText and writes them out. Keys and
// characters change the lines at the caret and set the changed mark, and clampCaret brings caret
// and top line back into range before they index the text. Ctrl-S in the field reaches its window
// by walking up the parents.
Event EV_Notepad_ChildSizeChanged("_notepad_childsizechanged", EV_DEFAULT, nullptr, nullptr,
                                  "Signal that the child area of the notepad has changed");

DEFINE_OBJECT_CLASS(UIWidget, UIMultiLineEdit, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIMultiLineEdit, UINotepadEdit, nullptr) { {nullptr, nullptr} };
DEFINE_OBJECT_CLASS(UIFloatingWindow, UINotepad, nullptr) {
    {&EV_Notepad_ChildSizeChanged, &UINotepad::ChildSizeChanged},
    {nullptr, nullptr}
};

/* ------------------------------------------------------ the text field */

UIMultiLineEdit::UIMultiLineEdit() : lines(1) { allowActivate(true); }

void UIMultiLineEdit::frameInitialized(void) {}

// Starts from one empty line, so the vector is never empty, even for a null or zero-length text;
// the caret code relies on that. "a\r\nb\n" becomes "a", "b" and an empty third line, which lets
// getText give the final line end back.
void UIMultiLineEdit::setText(const char *text, int length) {
    lines.assign(1, std::string());
    // A lone '\r' ends a line too, so no line holds one: saved with '\n'
    // ends, the text reads back as the same lines.
    for (int i = 0; text && i < length; i++) {
        // Steps over the '\r' of a pair, so that "\r\n" ends one line and not two.
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') i++;
        if (text[i] == '\n' || text[i] == '\r')
            lines.emplace_back();
        else
            lines.back() += text[i];
    }
    // The old caret and scroll position may lie outside the new text.
    caretLine = caretColumn = topLine = 0;
    changed = false;
}

// The separator goes between lines, not after the last: a single empty line gives an empty string,
// while "a" followed by an empty line gives "a\n".
std::string UIMultiLineEdit::getText(void) const {
    std::string text;
    for (size_t i = 0; i < lines.size(); i++) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

// Counts the whole lines that fit: a height of 100 with a font height of 16 gives 6. The minimum
// of 1 matters to clampCaret, which with a page of 0 would put the top line below the caret.
int UIMultiLineEdit::pageLines(void) const {
    int fh = font ? font->getHeight(false) : 0;
    int page = fh > 0 ? (int)(frame.size.height / (float)fh) : 1;
    return page < 1 ? 1 : page;
}

void UIMultiLineEdit::clampCaret(void) {
    const int last = (int)lines.size() - 1;
    if (caretLine > last) caretLine = last;
    if (caretLine < 0) caretLine = 0;
    const int width = (int)lines[(size_t)caretLine].size();
    if (caretColumn > width) caretColumn = width;
    if (caretColumn < 0) caretColumn = 0;
    if (caretLine < topLine) topLine = caretLine;
    if (caretLine >= topLine + pageLines()) topLine = caretLine - pageLines() + 1;
    if (topLine < 0) topLine = 0;
}

void UIMultiLineEdit::draw(void) {
    if (!font) return;
    // The frame may have changed size since the last key, and the page with it, so the view is
    // fitted to the caret again before anything is indexed.
    clampCaret();
    const int fh = font->getHeight(false);
    font->setColor(foregroundColor);
    font->setAlpha(alpha);
    const int end = topLine + pageLines();
    for (int i = topLine; i < end && i < (int)lines.size(); i++)
        if (!lines[(size_t)i].empty()) font->print(2, (float)((i - topLine) * fh), lines[(size_t)i].c_str(), -1, false);
    if (isActive()) {
        const std::string &line = lines[(size_t)caretLine];
        // The 2 matches the x position at which the lines are printed.
        float x = 2.0f + (float)font->getStringWidth(line.c_str(), caretColumn);
        UILib_DrawBox(x, (float)((caretLine - topLine) * fh), 1, (float)fh, foregroundColor, alpha);
    }
}

// Returns 1 for a key it knows, even when nothing moves, such as Backspace at the start of the
// text, and 0 for other keys.
int UIMultiLineEdit::keyEvent(int key, unsigned int) {
    clampCaret();
    std::string &line = lines[(size_t)caretLine];
    switch (key) {
    case K_ENTER:
    case K_KP_ENTER:
        // The insert may move the vector's storage and leave the reference "line" dangling, so the
        // next statement indexes the vector again. Enter at column 2 of "abcd" leaves "ab" and
        // puts "cd" on the new line.
        lines.insert(lines.begin() + caretLine + 1, line.substr((size_t)caretColumn));
        lines[(size_t)caretLine].resize((size_t)caretColumn);
        caretLine++;
        caretColumn = 0;
        changed = true;
        break;
    case K_BACKSPACE:
        if (caretColumn > 0) {
            line.erase((size_t)--caretColumn, 1);
            changed = true;
        } else if (caretLine > 0) {
            // Taken before the join, so the caret ends up at the seam: "cd" joined to "ab" leaves
            // it at column 2.
            caretColumn = (int)lines[(size_t)caretLine - 1].size();
            lines[(size_t)caretLine - 1] += line;
            // The erase uses the old index; the decrement then puts the caret on the joined line.
            lines.erase(lines.begin() + caretLine--);
            changed = true;
        }
        break;
    case K_DEL:
        if (caretColumn < (int)line.size()) {
            line.erase((size_t)caretColumn, 1);
            changed = true;
        } else if (caretLine + 1 < (int)lines.size()) {
            // The reference stays valid here, since the erase that follows removes a later
            // element.
            line += lines[(size_t)caretLine + 1];
            lines.erase(lines.begin() + caretLine + 1);
            changed = true;
        }
        break;
    case K_LEFTARROW:
        if (caretColumn > 0) {
            caretColumn--;
        } else if (caretLine > 0) {
            caretLine--;
            caretColumn = (int)lines[(size_t)caretLine].size();
        }
        break;
    case K_RIGHTARROW:
        if (caretColumn < (int)line.size()) {
            caretColumn++;
        } else if (caretLine + 1 < (int)lines.size()) {
            caretLine++;
            caretColumn = 0;
        }
        break;
    case K_UPARROW:
        // This may give -1, and the other vertical moves may pass the end; the clampCaret after
        // the switch corrects both. It also cuts the column to the new line's length, and the
        // longer column is not remembered.
        caretLine--;
        break;
    case K_DOWNARROW:
        caretLine++;
        break;
    case K_PGUP:
        caretLine -= pageLines();
        break;
    case K_PGDN:
        caretLine += pageLines();
        break;
    case K_HOME:
        caretColumn = 0;
        break;
    case K_END:
        caretColumn = (int)line.size();
        break;
    default:
        return 0;
    }
    clampCaret();
    return 1;
}

void UIMultiLineEdit::charEvent(int ch) {
    // Control characters arrive as keys; the high half of the byte range
    // is text like any other.
    const unsigned char c = (unsigned char)ch;
    if ((c < ' ' && c != '\t') || c == 127) return;
    clampCaret();
    // Inserts at the old column and then steps past the new character: 'x' at column 1 of "ab"
    // gives "axb" with the caret at 2.
    lines[(size_t)caretLine].insert((size_t)caretColumn++, 1, (char)c);
    changed = true;
}

/* -------------------------------------------------- the notepad's field */

static UINotepad *NotepadOf(UIWidget *w) {
    // The search begins with the widget itself, and the class check comes before the cast.
    for (; w; w = w->getParent())
        if (w->InheritsFrom(&UINotepad::ClassDefinition)) return static_cast<UINotepad *>(w);
    return nullptr;
}

// Reports the key as up when the engine supplies no isKeyDown.
static bool CtrlDown(void) { return uii.isKeyDown && uii.isKeyDown(K_CTRL); }

int UINotepadEdit::keyEvent(int key, unsigned int time) {
    if (CtrlDown() && (key == 's' || key == 'S')) {
        // The chord counts as handled even when there is no notepad above the field or save
        // returns false.
        if (UINotepad *pad = NotepadOf(parent)) pad->save();
        return 1;
    }
    return UIMultiLineEdit::keyEvent(key, time);
}

void UINotepadEdit::charEvent(int ch) {
    // The character of a Ctrl chord is the chord's, not text.
    if (CtrlDown()) return;
    UIMultiLineEdit::charEvent(ch);
}

/* ----------------------------------------------------------- the window */

void UINotepad::draw(void) { UIWidget::draw(); }

bool UINotepad::openFile(const char *name, ...) {
    std::string text;
    if (name && *name) {
        if (!uii.readFile) return false;
        void *buffer = nullptr;
        const int length = uii.readFile(name, &buffer);
        // A null buffer passes with length 0, which is an empty file. Returning here leaves an
        // open window with its old text and name.
        if (length < 0 || (!buffer && length > 0)) return false;
        if (buffer) {
            // The text is copied before the engine's buffer is given back.
            text.assign((const char *)buffer, (size_t)length);
            uii.freeFile(buffer);
        }
        fileName = name;
    }
    if (!childSpace) return false;
    if (!parent) {
        // Centred on the screen at half its size, at least 320x200.
        float w = (float)uid.screenWidth / 2, h = (float)uid.screenHeight / 2;
        if (w < 320) w = 320;
        if (h < 200) h = 200;
        // On a 512x384 screen the halves, 256 and 192, are raised to 320 and 200, which places the
        // window at 96, 92.
        create(&uWinMan, UIRect2D(((float)uid.screenWidth - w) / 2, ((float)uid.screenHeight - h) / 2, w, h),
               fileName.length() ? fileName : str("Notepad"), UIColorWindow, UIColorWhite);
    }
    if (!edit) {
        UINotepadEdit *field = new UINotepadEdit;
        // The 20 by 20 frame is provisional; fitEdit below sets the real size.
        field->initFrame(childSpace, 0, 0, 20, 20, 0, "verdana-12");
        field->setBackgroundColor(UIColorWidgetBackground, true);
        field->setForegroundColor(UIColorWhite);
        edit = field;
        childSpace->connect(this, W_SizeChanged, EV_Notepad_ChildSizeChanged);
    }
    edit->setText(text.data(), (int)text.size());
    fitEdit();
    uWinMan.activateControl(edit);
    return true;
}

bool UINotepad::save(void) {
    if (!edit || !fileName.length() || !uii.writeTextFile) return false;
    const std::string text = edit->getText();
    uii.writeTextFile(fileName.c_str(), text.c_str(), (int)text.size());
    edit->setChanged(false);
    uii.printf("Saved %s\n", fileName.c_str());
    return true;
}

void UINotepad::fitEdit(void) {
    if (!edit || !childSpace) return;
    UISize2D space = childSpace->getSize();
    edit->setFrame(UIRect2D(0, 0, space.width, space.height));
}

void UINotepad::ChildSizeChanged(Event *) { fitEdit(); }
