// The console widgets: the line ring and its word wrap, the layout on
// resize, the drawing of a page and the input line, the keys, the history,
// and the chat console's modes.
//
// Breaking and drawing both guard against a font of height 0 and a console
// narrower than its scroll bar: text from servers and odd layouts reach
// here, and each row still takes at least one character.

#include "uilib/console.h"

#include <cstdio>
#include <cstdlib>

#include "core/strutil.h"
#include "public/keycodes.h"
#include "uilib/window_manager.h"

/* --------------------------------------------------------- declarations */

Event EV_Console_Print("print", EV_DEFAULT, "s", "string", "Print the string to the console");

DEFINE_OBJECT_CLASS(UIWidget, UIConsole, nullptr) {
    {&W_SizeChanged, &UIConsole::EventSizeChanged},
    {&EV_Console_Print, &UIConsole::EventPrint},
    {nullptr, nullptr}
};

DEFINE_OBJECT_CLASS(UIConsole, UIDMConsole, nullptr) {
    {nullptr, nullptr}
};

/* ------------------------------------------------------------- the ring */

// A console takes the keyboard: it is typed into.
UIConsole::UIConsole() : scroll(new UIVertScroll) { allowActivate(true); }

UIConsole::~UIConsole() {
    // Once attached, the scroll bar goes with the other children.
    if (scroll && !scroll->isAttached()) delete scroll.get();
}

// Index 0 is the oldest entry, because addHistory appends at the tail. Past the end an empty
// string comes back; a negative index skips the walk and gives the oldest entry.
str UIConsole::historyAt(int i) {
    bool more = history.IterateFromHead();
    for (int n = 0; more && n < i; n++) more = history.IterateNext();
    return more ? history.getCurrent() : str();
}

int UIConsole::lineHeight(void) const { return font ? font->getHeight(false) : 0; }

int UIConsole::totalRows(void) const {
    int rows = 0;
    for (int i = 0; i < lineCount; i++) rows += lineAt(i).rows;
    return rows;
}

// Greedy wrap that measures one character at a time and breaks before the current word, or inside
// it if the word began the row. With 10-wide characters and 50 available, "abc defg" overflows at
// 'e' (40 + 10 + 10 = 60), so row 0 is start 0, length 4, and row 1 starts at 4 with length -1.
// Empty text gets 0 rows and so takes no space on screen.
void UIConsole::calcLineBreaks(UIConsoleLine &line) {
    const char *text = line.text.c_str();
    int length = (int)line.text.length();
    line.rows = 0;
    if (!length) return;
    // A console no wider than its scroll bar still shows a character a row.
    float avail = frame.size.width - scroll->getSize().width;

    int rowStart = 0, wordStart = 0;
    float committed = 0, word = 0;  // widths of the row's finished words and of the current one
    int i = 0;
    // Stops after 8 finished rows, so the remaining text still has the ninth slot, however wide it
    // is.
    while (i < length && line.rows < UI_CONSOLE_MAX_ROWS - 1) {
        float cw = font ? (float)font->getCharWidth((unsigned char)text[i]) : 0;
        // A row's first character is accepted at any width; without i > rowStart a tiny or
        // negative width would produce rows of length 0.
        if (i > rowStart && committed + word + cw > avail) {
            int end = wordStart > rowStart ? wordStart : i;
            line.starts[line.rows] = rowStart;
            line.lengths[line.rows] = end - rowStart;
            line.rows++;
            rowStart = end;
            committed = 0;
            // When the break falls at i, nothing measured so far belongs to the new row. Otherwise
            // the characters from wordStart to i move down with it, and word already holds their
            // width.
            if (end == i) {
                wordStart = i;
                word = 0;
            }
            continue;  // the character is measured again against the new row
        }
        if (text[i] == ' ') {
            committed += word + cw;
            word = 0;
            wordStart = i + 1;
        } else {
            word += cw;
        }
        i++;
    }
    if (rowStart < length) {
        line.starts[line.rows] = rowStart;
        line.lengths[line.rows] = -1;
        line.rows++;
    }
}

// Appends to the newest line, which stays open until a '\n' arrives, so text may come in pieces.
// The colour belongs to the whole line: a later piece recolours what is already there. A null
// colour means the foreground colour.
void UIConsole::addText(const char *text, const UIRgbaColor *color) {
    if (!text) return;
    for (;;) {
        // Sampled before the text goes in, because new rows raise the item count and a view at the
        // end would no longer look like one. With 30 rows and a page of 10, top 20 counts as the
        // bottom.
        bool atBottom = scroll->getTopItem() + scroll->getPageHeight() >= scroll->getNumItems();
        int top = scroll->getTopItem();
        if (!lineCount) {
            // clear() resets the row counts but not the texts, so this slot may still hold an old
            // line.
            UIConsoleLine &only = lines[firstLine];
            lineCount = 1;
            only.text = "";
            only.rows = 0;
            only.color = foregroundColor;
        }
        UIRgbaColor c = color ? *color : foregroundColor;
        UIConsoleLine *current = &lines[(firstLine + lineCount - 1) % UI_CONSOLE_LINES];
        for (const char *p = text; *p; p++) {
            if (*p != '\n') {
                current->text += *p;
                continue;
            }
            current->color = c;
            calcLineBreaks(*current);
            // In a full ring the new line reuses the oldest slot: with firstLine 0 and 300 lines,
            // firstLine becomes 1 and the newest index is (1 + 299) % 300 = 0.
            if (lineCount == UI_CONSOLE_LINES)
                firstLine = (firstLine + 1) % UI_CONSOLE_LINES;
            else
                lineCount++;
            current = &lines[(firstLine + lineCount - 1) % UI_CONSOLE_LINES];
            current->text = "";
            // A reused slot still has the dropped line's row count here, so a scrolled-up reader
            // keeps the same text in view: top 12 becomes 10 if 2 rows vanish. It must be read
            // before the reset below; unused slots hold 0.
            top -= current->rows;
            current->rows = 0;
        }
        current->color = c;
        calcLineBreaks(*current);

        int items = totalRows();
        scroll->setNumItems(items);
        int last = items - scroll->getPageHeight();
        // last is negative while the text is shorter than a page, hence the clamp to 0 below.
        if (atBottom || top > last) top = last;
        scroll->setTopItem(top < 0 ? 0 : top);

        // A line never takes more than the rows it can show: the next text
        // starts a new one.
        if (current->rows < UI_CONSOLE_MAX_ROWS) return;
        // The second pass only closes the full line and opens an empty one with 0 rows, so it
        // returns at the test above.
        text = "\n";
        color = nullptr;
    }
}

void UIConsole::addObjectiveText(const char *text) {
    addText(text, nullptr);
    if (uii.startLocalSound) uii.startLocalSound("objective_text");
}

void UIConsole::clear(void) {
    // Every slot is zeroed, since addText subtracts the row count of each slot it opens and a
    // stale one would shift the view.
    for (UIConsoleLine &line : lines) line.rows = 0;
    firstLine = lineCount = 0;
    clearInput();
    scroll->setNumItems(0);
}

void UIConsole::print(Event *ev) { addText(ev->GetString(1).c_str(), nullptr); }

/* --------------------------------------------------------------- layout */

void UIConsole::frameInitialized(void) {
    connect(this, W_SizeChanged, W_SizeChanged);
    layout();
}

void UIConsole::EventSizeChanged(Event *) { layout(); }

// The scroll bar is placed first because calcLineBreaks subtracts its width. All lines are then
// broken again and the view goes to the last page, even if the reader had scrolled up.
void UIConsole::layout(void) {
    scroll->initFrameAlongside(this, 0, 0);
    int fh = lineHeight();
    // One row is given up to the input line: height 200 with a 16-high font gives 12 - 1 = 11
    // rows.
    int page = fh > 0 ? (int)(frame.size.height / (float)fh) - 1 : 1;
    if (page < 1) page = 1;
    scroll->setPageHeight(page);
    for (int i = 0; i < lineCount; i++) calcLineBreaks(lines[(firstLine + i) % UI_CONSOLE_LINES]);
    int items = totalRows();
    scroll->setNumItems(items);
    scroll->setTopItem(items - page < 0 ? 0 : items - page);
}

/* -------------------------------------------------------------- drawing */

void UIConsole::draw(void) {
    // This also covers drawInput, which uses the font without a test.
    if (!font) return;
    font->setColor(foregroundColor);
    scroll->setBorderColor(backgroundColor);
    scroll->setBackgroundColor(backgroundColor, true);
    scroll->setAlpha(alpha);
    scroll->setForegroundColor(foregroundColor);

    int fh = lineHeight();
    int page = scroll->getPageHeight();
    if (lineCount) {
        // Room for the input line, the page and one extra row above it, which may be cut by the
        // top edge. With height 200, font 16 and page 11, y starts at -8, the last text row is at
        // 168 and the input line at 184.
        float y = (float)(int)(frame.size.height - (float)((page + 2) * fh));
        int wanted = scroll->getTopItem() - 1;  // the first row to draw, over all lines
        // Find the line and row of the first row at or after 0.
        int line = 0, row = 0, skip = wanted < 0 ? 0 : wanted;
        // Lines with 0 rows are always stepped over, so the row found exists: with row counts 3,
        // 0, 2 and skip 3, drawing starts at row 0 of the third line.
        while (line < lineCount && skip >= lineAt(line).rows) {
            skip -= lineAt(line).rows;
            line++;
        }
        row = skip;
        UIRgbaColor current = foregroundColor;
        for (int k = 0; k <= page && line < lineCount; k++, y += (float)fh) {
            // At top 0 there is no row above the page; its slot stays blank, but y still advances.
            if (wanted + k < 0) continue;
            const UIConsoleLine &l = lineAt(line);
            if (!(l.color == current)) {
                current = l.color;
                font->setColor(current);
            }
            font->setAlpha(alpha);
            font->print(0, y, l.text.c_str() + l.starts[row], l.lengths[row], false);
            if (++row >= l.rows) {
                row = 0;
                do line++;
                while (line < lineCount && !lineAt(line).rows);
            }
        }
        font->setColor(foregroundColor);
    }
    drawInput();
}

void UIConsole::drawInput(void) {
    int fh = lineHeight();
    float y = frame.size.height - (float)fh;
    if (cursor > (int)input.length()) cursor = (int)input.length();
    if (cursor < 0) cursor = 0;
    font->setColor(foregroundColor);
    font->setAlpha(alpha);
    font->print(0, y, ">", -1, false);
    float promptW = (float)font->getStringWidth(">", -1);
    float avail = frame.size.width - promptW - 1 - scroll->getSize().width;
    // Scroll the line sideways so that the cursor stays visible.
    int first = 0;
    // Drops characters from the left until the part before the cursor fits. It ends at the cursor
    // at the latest, even if the width is negative.
    while (first < cursor && promptW + (float)font->getStringWidth(input.c_str() + first, cursor - first) >= avail)
        first++;
    font->print(promptW + 1, y, input.c_str() + first, -1, false);
    // The cursor shows while the remainder is 376 to 749, about half of each cycle.
    if (isActive() && uid.time % 750 > 375) {
        float x = promptW + (float)font->getStringWidth(input.c_str() + first, cursor - first);
        UILib_DrawRectBox(UIRect2D(x, y, 1, (float)fh), foregroundColor, alpha);
    }
}

/* ------------------------------------------------------- keys and input */

int UIConsole::keyEvent(int key, unsigned int) {
    if (cursor > (int)input.length()) cursor = (int)input.length();
    switch (key) {
    case K_ENTER:
    case K_KP_ENTER:
        if (input.length()) submitInput();
        break;
    case K_BACKSPACE:
        if (cursor > 0) {
            // The tail is copied before Truncate cuts it off. "abcd" with the cursor at 2 becomes
            // "a" + "cd", with the cursor at 1.
            str rest = input.c_str() + cursor;
            input.Truncate(cursor - 1);
            input += rest;
            cursor--;
        }
        break;
    case K_LEFTARROW:
        if (cursor > 0) cursor--;
        break;
    case K_RIGHTARROW:
        if (cursor < (int)input.length()) cursor++;
        break;
    case K_DEL:
        if (cursor < (int)input.length()) {
            str rest = input.c_str() + cursor + 1;
            input.Truncate(cursor);
            input += rest;
        }
        break;
    default:
        break;
    }
    return 1;
}

void UIConsole::charEvent(int ch) {
    if (ch <= 31) return;
    if (cursor > (int)input.length()) cursor = (int)input.length();
    if (cursor < 0) cursor = 0;
    str rest = input.c_str() + cursor;
    input.Truncate(cursor);
    input += (char)ch;
    input += rest;
    cursor++;
}

// The echo goes in before the handler runs, so anything the handler prints appears below it. The
// handler's pointer is to a local string and is valid only during the call.
void UIConsole::submitInput(void) {
    str typed = input;
    str echo = ">";
    echo += typed;
    echo += "\n";
    addText(echo.c_str(), nullptr);
    if (lineHandler) {
        str line = typed;
        line += "\n";
        lineHandler(line.c_str());
    }
    clearInput();
}

void UIConsole::addHistory(void) {
    // Only a repeat of the latest entry is skipped; the count is tested first so that an empty
    // list is not asked for its tail.
    if (!history.getCount() || !(history.getTail() == input)) history.AddTail(input);
    while (history.getCount() > UI_CONSOLE_HISTORY) history.RemoveHead();
}

/* ----------------------------------------------------- the chat console */

void UIDMConsole::draw(void) {
    // Sent on every drawn frame while there is no active child, so receivers can get it
    // repeatedly.
    if (!findActiveChild()) sendSignal(W_Deactivated);
    if (quickMessage)
        scroll->disable();
    else
        scroll->enable();
    UIConsole::draw();
}

int UIDMConsole::keyEvent(int key, unsigned int time) { return UIConsole::keyEvent(key, time); }

static void UI_CloseConsoles(void) {
    if (uii.closeConsoles) uii.closeConsoles();
}

static void UI_AddCommand(const char *text) {
    if (uii.addCommandText) uii.addCommandText(text);
}

void UIDMConsole::submitInput(void) {
    // s points into this copy, so it stays valid after clearInput.
    str typed = input;
    const char *s = typed.c_str();
    if (!Q_stricmp(s, "exit") || !Q_stricmp(s, "quit") || !Q_stricmp(s, "close")) {
        clearInput();
        UI_CloseConsoles();
        return;
    }
    // Comes after the closing words, which are therefore not remembered, and before the mode
    // words, which are.
    addHistory();

    // In quick message mode a line such as "team" is sent as text. Otherwise a mode word must be
    // the whole line: "team go" is ordinary chat.
    if (!quickMessage) {
        int target = 0;
        const char *command = nullptr;
        if (!Q_stricmp(s, "say") || !Q_stricmp(s, "all")) {
            target = UI_CHAT_ALL;
            command = "messagemode_all;wait 1;messagemode_all\n";
        } else if (!Q_stricmp(s, "sayteam") || !Q_stricmp(s, "team") || !Q_stricmp(s, "teamsay")) {
            target = UI_CHAT_TEAM;
            command = "messagemode_team;wait 1;messagemode_team\n";
        }
        if (command) {
            // chatMode is not changed here; it changes through setChatMode.
            if (chatMode != target) UI_AddCommand(command);
            clearInput();
            return;
        }
        if (strstr(s, "wisper") || strstr(s, "private") || strstr(s, "whisper")) {
            char words[128];
            // strtok writes into its buffer, so it works on a copy; cutting that at 127 characters
            // does not shorten the line sent below.
            snprintf(words, sizeof(words), "%s", s);
            char *first = strtok(words, " ");
            char *second = first ? strtok(nullptr, " ") : nullptr;
            if (first && (!Q_stricmp(first, "wisper") || !Q_stricmp(first, "private"))) {
                if (!second) {
                    addText("Mode Change Error: You need to specify a client number (private #)\n", nullptr);
                    clearInput();
                    return;
                }
                int n = atoi(second);
                if (n && n != chatMode) {
                    char command[96];
                    snprintf(command, sizeof(command), "messagemode_private %i;wait 1;messagemode_private %i\n", n,
                             n);
                    UI_AddCommand(command);
                    clearInput();
                    return;
                }
            }
        }
    }

    str line = typed;
    line += "\n";
    // Unlike the base class, the line is echoed only when no handler takes it.
    if (lineHandler) {
        lineHandler(line.c_str());
    } else {
        str echo = ">";
        echo += line;
        addText(echo.c_str(), nullptr);
    }
    clearInput();
    if (quickMessage) UI_CloseConsoles();
}
