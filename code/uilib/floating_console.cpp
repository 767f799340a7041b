// The floating consoles: building the inner console into the child space,
// fitting it on resize, the colours, and answering the close button with a
// signal (the client decides whether its consoles go away).

#include "uilib/floating_console.h"

Event EV_FloatingConsole_ChildSizeChanged("_console_childsizechanged", EV_DEFAULT, nullptr, nullptr,
                                          "Signal that the child area of the floating window has changed");

DEFINE_OBJECT_CLASS(UIFloatingWindow, UIFloatingConsole, nullptr) {
    {&EV_FloatingConsole_ChildSizeChanged, &UIFloatingConsole::ChildSizeChanged},
    {&W_FloatingWindow_ClosePressed, &UIFloatingConsole::ClosePressed},
    {nullptr, nullptr}
};

DEFINE_OBJECT_CLASS(UIFloatingConsole, UIFloatingDMConsole, nullptr) {
    {&W_Deactivated, &UIFloatingDMConsole::Deactivated},
    {nullptr, nullptr}
};

/* ------------------------------------------------------------- building */

UIFloatingConsole::UIFloatingConsole()
    : textColor(1, 1, 1, 1), backgroundColor2(0, 0, 0, 1), backgroundAlpha(1.0f) {}

// The base call comes first because attachConsole needs the child space to exist.
void UIFloatingConsole::frameInitialized(void) {
    UIFloatingWindow::frameInitialized();
    attachConsole(new UIConsole, true);
}

// Takes over inner: it is deleted if there is no child space, otherwise it is placed in the child
// space. Callers must therefore test console afterwards and not use their own pointer.
void UIFloatingConsole::attachConsole(UIConsole *inner, bool withStatusBar) {
    if (!childSpace) {
        delete inner;
        return;
    }
    if (withStatusBar) {
        UIStatusBar *bar = new UIStatusBar;
        bar->initFrame(childSpace, 0, 0, 20, 20, 0, "verdana-12");
        bar->setTitle("");
        statusBar = bar;
    }
    inner->initFrame(childSpace, 0, 0, 20, 20, 0, "verdana-12");
    // Set before the colour calls, which skip a null console. They apply the colours remembered
    // from before the console existed.
    console = inner;
    setConsoleColor(textColor);
    setConsoleBackground(backgroundColor2, backgroundAlpha);
    if (withStatusBar && pendingHandler) inner->setConsoleHandler(pendingHandler);
    // The window keeps its own size signal for its layout; the content is
    // fitted once the child space has its new size.
    childSpace->connect(this, W_SizeChanged, EV_FloatingConsole_ChildSizeChanged);
    childSpace->allowActivate(false);
    // The connection above only reports later size changes, so the first fit is made directly;
    // until then the console has its provisional 20 by 20 frame.
    fitChildren();
    setAlpha(1.0f);
    childSpace->setAlpha(1.0f);
}

void UIFloatingDMConsole::frameInitialized(void) {
    UIFloatingWindow::frameInitialized();
    UIDMConsole *inner = new UIDMConsole;
    attachConsole(inner, false);
    // Tests the member, since inner may already have been deleted. The console's W_Deactivated
    // then arrives at Deactivated below.
    if (console) console->connect(this, W_Deactivated, W_Deactivated);
}

// The console gets the full width and the height left by the status bar: a 300 by 200 space with a
// 20-high bar gives 300 by 180. Without a bar it fills the space.
void UIFloatingConsole::fitChildren(void) {
    if (!console || !childSpace) return;
    UISize2D space = childSpace->getSize();
    float barHeight = statusBar ? statusBar->getSize().height : 0;
    console->setFrame(UIRect2D(0, 0, space.width, space.height - barHeight));
}

/* ------------------------------------------------------------- settings */

void UIFloatingConsole::setConsoleHandler(void (*handler)(const char *text)) {
    // Before the console exists the handler is kept, and attachConsole passes it on; a later call
    // replaces an earlier one.
    if (console)
        console->setConsoleHandler(handler);
    else
        pendingHandler = handler;
}

void UIFloatingConsole::setConsoleColor(const UIRgbaColor &color) {
    textColor = color;
    if (console) console->setForegroundColor(color);
    if (statusBar) statusBar->setForegroundColor(color);
}

void UIFloatingConsole::setConsoleBackground(const UIRgbaColor &color, float alpha) {
    backgroundColor2 = color;
    backgroundAlpha = alpha;
    // The casts give both pointers one type for the list; the status bar is null in the chat
    // window and is skipped.
    for (UIWidget *w : {static_cast<UIWidget *>(console.get()), static_cast<UIWidget *>(statusBar.get())}) {
        if (!w) continue;
        w->setAlpha(alpha);
        w->setBackgroundColor(color, true);
    }
}

/* -------------------------------------------------------------- closing */

void UIFloatingConsole::ClosePressed(Event *) { sendSignal(W_FloatingWindow_ClosePressed); }

// Losing activation is reported with the close button's signal, so a listener handles both alike.
void UIFloatingDMConsole::Deactivated(Event *) { sendSignal(W_FloatingWindow_ClosePressed); }
