// UIConsole: scrolling, word-wrapped text with an input line under it, and
// UIDMConsole, the chat variant that turns typed lines into chat-mode
// commands.
//
// Text lives in a fixed ring of 300 lines; each line is broken into at most
// nine screen rows when text is added or the console is resized, never while
// drawing, so a frame prints at most a page of rows. The scroll bar holds
// the row counters; the view follows new text only while it is at the
// bottom, so a reader scrolled up is not pulled away.
#pragma once

#include "objects/safeptr.h"
#include "uilib/library.h"
#include "uilib/scroll.h"
#include "uilib/widget.h"

enum { UI_CONSOLE_LINES = 300, UI_CONSOLE_MAX_ROWS = 9, UI_CONSOLE_HISTORY = 20 };
// Chat modes: everybody, the team; any other value is a client number.
enum { UI_CHAT_ALL = 100, UI_CHAT_TEAM = 200 };

extern Event EV_Console_Print;

struct UIConsoleLine {
    str text;
    int rows = 0;
    int starts[UI_CONSOLE_MAX_ROWS + 1] = {};
    int lengths[UI_CONSOLE_MAX_ROWS + 1] = {};  // -1: the rest of the text
    UIRgbaColor color;  // a copy: the caller's colour may not outlive the line
};

class UIConsole : public UIWidget {
    OBJECT_CLASS(UIConsole)

public:
    UIConsole();
    ~UIConsole() override;
    UIConsole(const UIConsole &) = delete;
    UIConsole &operator=(const UIConsole &) = delete;

    void draw(void) override;
    void frameInitialized(void) override;
    int keyEvent(int key, unsigned int time) override;
    void charEvent(int ch) override;
    virtual void print(Event *ev);
    virtual void submitInput(void);

    void addText(const char *text, const UIRgbaColor *color);
    void addObjectiveText(const char *text);
    void clear(void);
    void setConsoleHandler(void (*handler)(const char *text)) { lineHandler = handler; }
    void layout(void);

    // --- read by the owner and the tests ---
    int numLines(void) const { return lineCount; }
    // The i-th line in use, 0 the oldest.
    const UIConsoleLine &lineAt(int i) const { return lines[(firstLine + i) % UI_CONSOLE_LINES]; }
    const str &getInput(void) const { return input; }
    int getCursor(void) const { return cursor; }
    UIVertScroll &getScrollBar(void) { return *scroll; }
    int historyCount(void) { return history.getCount(); }
    str historyAt(int i);

    void EventPrint(Event *ev) { print(ev); }
    void EventSizeChanged(Event *ev);

protected:
    void calcLineBreaks(UIConsoleLine &line);
    void addHistory(void);
    void drawInput(void);
    int lineHeight(void) const;
    int totalRows(void) const;
    void clearInput(void) {
        input = "";
        cursor = 0;
    }

    UList<str> history;
    UIConsoleLine lines[UI_CONSOLE_LINES];
    str input;
    // Owned until the first layout makes it a child; safe, because a
    // shutdown of the tree deletes it before this console.
    SafePtr<UIVertScroll> scroll;
    int firstLine = 0;
    int lineCount = 0;
    int cursor = 0;
    void (*lineHandler)(const char *text) = nullptr;
};

class UIDMConsole : public UIConsole {
    OBJECT_CLASS(UIDMConsole)

public:
    void draw(void) override;
    int keyEvent(int key, unsigned int time) override;
    void submitInput(void) override;

    int getChatMode(void) const { return chatMode; }
    void setChatMode(int mode) { chatMode = mode; }
    int getQuickMessageMode(void) const { return quickMessage; }
    void setQuickMessageMode(int on) { quickMessage = on; }

private:
    int quickMessage = 0;
    int chatMode = UI_CHAT_ALL;
};
