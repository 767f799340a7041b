// Floating consoles: a console, or the chat console, inside a movable
// floating window, with the colours the client gives them.
//
// The chat window derives from the plain floating console in C++ as in
// its class definition, so an inherited response or a cast after a class
// test always runs on the type it names; it keeps the chat console in the
// same console pointer and has no status bar.
#pragma once

#include "objects/safeptr.h"
#include "uilib/console.h"
#include "uilib/shells.h"
#include "uilib/window.h"

extern Event EV_FloatingConsole_ChildSizeChanged;

class UIFloatingConsole : public UIFloatingWindow {
    OBJECT_CLASS(UIFloatingConsole)

public:
    UIFloatingConsole();

    void draw(void) override { UIFloatingWindow::draw(); }
    void frameInitialized(void) override;

    void addText(const char *text, const UIRgbaColor *color) {
        if (console) console->addText(text, color);
    }
    void clear(void) {
        if (console) console->clear();
    }
    void setConsoleHandler(void (*handler)(const char *text));
    void setConsoleColor(const UIRgbaColor &color);
    void setConsoleBackground(const UIRgbaColor &color, float alpha);
    UIConsole *getConsole(void) const { return console.get(); }
    UIStatusBar *getStatusBar(void) const { return statusBar.get(); }

    void fitChildren(void);
    void ChildSizeChanged(Event *) { fitChildren(); }
    void ClosePressed(Event *);

protected:
    // The inner console and its connections, once the window has its parts.
    void attachConsole(UIConsole *inner, bool withStatusBar);

    SafePtr<UIStatusBar> statusBar;
    SafePtr<UIConsole> console;
    void (*pendingHandler)(const char *text) = nullptr;
    UIRgbaColor textColor;
    UIRgbaColor backgroundColor2;
    float backgroundAlpha;
};

class UIFloatingDMConsole : public UIFloatingConsole {
    OBJECT_CLASS(UIFloatingDMConsole)

public:
    void frameInitialized(void) override;

    // The chat window drops a handler given before its console exists.
    void setConsoleHandler(void (*handler)(const char *text)) {
        if (console) console->setConsoleHandler(handler);
    }
    void addObjectiveText(const char *text) {
        if (console) console->addObjectiveText(text);
    }
    UIDMConsole *getDMConsole(void) const { return static_cast<UIDMConsole *>(console.get()); }
    int getChatMode(void) const { return console ? getDMConsole()->getChatMode() : 0; }
    void setChatMode(int mode) {
        if (console) getDMConsole()->setChatMode(mode);
    }
    int getQuickMessageMode(void) const { return console ? getDMConsole()->getQuickMessageMode() : 0; }
    void setQuickMessageMode(int on) {
        if (console) getDMConsole()->setQuickMessageMode(on);
    }

    void Deactivated(Event *);
};
