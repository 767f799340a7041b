// The client's consoles: creating them from the cvars, their frames, the
// toggles the console keys use, the chat modes of the chat window, and the
// routing of every printed message by its kind byte to the chat console,
// the HUD boxes, the mini console and the game console.
//
// Printed text is outside input (servers print to us), so every copy is
// bounded and every route checks that its widget still exists: menu files
// and stuffed widget commands can delete any widget at any moment.

#include "client/ui/ui_consoles.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "client/cl_ui.h"
#include "client/ui/ui.h"
#include "client/ui/ui_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/localization.h"
#include "core/strutil.h"
#include "uilib/uilib.h"

// Shared state for the whole module: a safe pointer for each widget, one message held back while
// there is no game console, and the flag that marks a print in progress. Code here reads the
// pointers through Live, so a widget that is gone or dying reads as null.
uiConsoles_t uiConsoles;

// A widget while it lives. A console's destructor sends signals (its
// deactivation, its destruction) that come back here when its own class
// part is already gone: a dying widget counts as absent.
template <class T>
static T *Live(const SafePtr<T> &p) {
    // The pointer is first treated as a plain UIWidget because that base part still exists while
    // the destructor runs. The cast to T comes only after the dying check, since T's own members
    // may already be destroyed.
    UIWidget *w = static_cast<UIWidget *>(p.Pointer());
    return (w && !w->isDying()) ? static_cast<T *>(w) : nullptr;
}

/* -------------------------------------------------------------- colours */

static const UIRgbaColor windowColor(0.15f, 0.195f, 0.278f, 1);
static const UIRgbaColor amberColor(0.7f, 0.6f, 0.05f, 1);
static const UIRgbaColor greyColor(0.75f, 0.75f, 0.75f, 1);
static const UIRgbaColor whiteColor(1, 1, 1, 1);
static const UIRgbaColor lightRedColor(1, 0.5f, 0.5f, 1);
static const UIRgbaColor blackColor(0, 0, 0, 1);

static const char *const gameConsoleTitle = "Tarnwheel: Base - 0.50-alpha (for 1.12)";
static const char *const chatConsoleTitle =
    "Chat Window (Enter to send/close) (all|team|private to change message mode) : Messaging to All";

/* ------------------------------------------------- mini console, hiders */

DEFINE_OBJECT_CLASS(UIWidget, ZeltMiniconsole, nullptr) {{nullptr, nullptr}};

// The hiders turn widget signals into calls to the plain UI_Close functions, so the close button
// and a console key take the same path. They hold no pointer to a console themselves and look it
// up in uiConsoles each time.
DEFINE_OBJECT_CLASS(Listener, ConsoleHider, nullptr) {
    {&W_FloatingWindow_ClosePressed, &ConsoleHider::ClosePressed},
    {&W_Destroyed, &ConsoleHider::Destroyed},
    {nullptr, nullptr}
};

DEFINE_OBJECT_CLASS(Listener, DMConsoleHider, nullptr) {
    {&W_FloatingWindow_ClosePressed, &DMConsoleHider::ClosePressed},
    {&W_Deactivated, &DMConsoleHider::ClosePressed},
    {&W_Destroyed, &DMConsoleHider::Destroyed},
    {nullptr, nullptr}
};

// There is no entry for destruction here: when the developer console dies, its safe pointer and
// the Live check are enough to make it count as absent.
DEFINE_OBJECT_CLASS(Listener, DevConsoleHider, nullptr) {
    {&W_FloatingWindow_ClosePressed, &DevConsoleHider::ClosePressed},
    {nullptr, nullptr}
};

// Appends a copy of the text as the newest line and drops lines from the head until at most
// UI_MINICON_LINES remain, so the list stays bounded however much is printed. A null text adds an
// empty line.
void ZeltMiniconsole::print(const char *text) {
    lines.AddTail(str(text ? text : ""));
    while (lines.getCount() > UI_MINICON_LINES) lines.RemoveHead();
}

static ConsoleHider consoleHider;
static DMConsoleHider dmConsoleHider;
static DevConsoleHider devConsoleHider;

void ConsoleHider::ClosePressed(Event *) { UI_CloseConsole(); }

// The real signal comes from the console's destructor, while it is dying;
// only a signal sent by something else deletes a live console.
void ConsoleHider::Destroyed(Event *) {
    // During the console's own destructor Live returns null, so nothing happens here and the
    // object is not deleted a second time.
    if (UIFloatingConsole *c = Live(uiConsoles.game)) delete c;
}

void DMConsoleHider::ClosePressed(Event *) { UI_CloseDMConsole(); }

void DMConsoleHider::Destroyed(Event *) {
    if (UIFloatingDMConsole *c = Live(uiConsoles.chat)) delete c;
}

void DevConsoleHider::ClosePressed(Event *) { UI_CloseDevConsole(); }

/* --------------------------------------------------------------- frames */

static float VidW(void) { return (float)cls.glconfig.vidWidth; }
static float VidH(void) { return (float)cls.glconfig.vidHeight; }

// "ui_consoleposition" as the four integers "ui_saveconsolepos" wrote.
static bool UI_SavedConsoleFrame(UIRect2D &out) {
    // Read as floats, so a hand-edited value with fractions still parses. An empty or short string
    // yields fewer than four numbers, returns false and leaves out untouched, and the caller falls
    // back to its default frame.
    float v[4];
    if (sscanf(Cvar_VariableString("ui_consoleposition"), "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) != 4)
        return false;
    for (float &f : v) {
        // The %f conversion also accepts "nan" and "inf", which must not reach a widget frame. One
        // such value rejects the whole saved position.
        if (!std::isfinite(f)) return false;
        // Rounds down to whole pixels, so 25.7 becomes 25 and -0.5 becomes -1.
        f = floorf(f);
    }
    out = UIRect2D(v[0], v[1], v[2], v[3]);
    return true;
}

// A saved position wins over the default. Otherwise the console keeps a 25 pixel margin at the
// left, top and right and takes half the height: on a 640x480 screen that is x 25, y 25, width
// 590, height 240. The halving is an integer division, so a height of 481 also gives 240.
UIRect2D UI_GameConsoleFrame(void) {
    UIRect2D r;
    if (UI_SavedConsoleFrame(r)) return r;
    return UIRect2D(25, 25, VidW() - 50, (float)(cls.glconfig.vidHeight / 2));
}

// The default is a full-width strip near the bottom: at a height of 480 it starts at about 278 and
// is about 199 high, ending just above the lower edge. The saved position is the same cvar the
// game console uses, so once set it places both.
UIRect2D UI_ChatConsoleFrame(void) {
    UIRect2D r;
    if (UI_SavedConsoleFrame(r)) return r;
    return UIRect2D(0, VidH() * 0.58f, VidW(), VidH() * 0.415f);
}

// The default is a bar 38 pixels high that starts at 65% of the screen height, for example at y
// 312 of 480. A saved position replaces it too, and then quick and full chat mode share one frame.
UIRect2D UI_QuickChatFrame(void) {
    UIRect2D r;
    if (UI_SavedConsoleFrame(r)) return r;
    return UIRect2D(0, VidH() * 0.65f, VidW(), 38);
}

// The box starts 128 pixels from the left and leaves 192 free at the right: a 640 pixel wide
// screen gives a width of 320.
static UIRect2D UI_DMBoxFrame(void) { return UIRect2D(128, 0, VidW() - 320, 128); }
static UIRect2D UI_GMBoxFrame(void) { return UIRect2D(20, 0, VidW() - 20, 248); }

/* ------------------------------------------------------------- creation */

static void UI_DressConsole(UIFloatingConsole *c, Listener *hider) {
    // Shared setup for the game and chat consoles. Both start hidden and are shown by the open
    // functions, and both report their close button and their destruction to the given hider.
    c->setConsoleBackground(blackColor, 0.8f);
    c->setShow(false);
    c->connect(hider, W_FloatingWindow_ClosePressed, W_FloatingWindow_ClosePressed);
    c->connect(hider, W_Destroyed, W_Destroyed);
}

static void UI_CreateGameConsole(void) {
    UIFloatingConsole *c = new UIFloatingConsole;
    c->create(nullptr, UI_GameConsoleFrame(), gameConsoleTitle, windowColor, amberColor);
    // A line typed here goes straight into the command buffer, while the chat console hands its
    // lines to UI_SendChatLine.
    c->setConsoleHandler(Cbuf_AddText);
    UI_DressConsole(c, &consoleHider);
    uiConsoles.game = c;
}

static void UI_CreateChatConsole(void) {
    UIFloatingDMConsole *c = new UIFloatingDMConsole;
    c->create(nullptr, UI_ChatConsoleFrame(), chatConsoleTitle, windowColor, amberColor);
    c->setConsoleHandler(UI_SendChatLine);
    UI_DressConsole(c, &dmConsoleHider);
    c->passEventToChild("closebutton", new Event(EV_Widget_Disable));
    c->passEventToChild("minimizebutton", new Event(EV_Widget_Disable));
    uiConsoles.chat = c;
}

static void UI_CreateDeveloperConsole(void) {
    UIFloatingConsole *c = new UIFloatingConsole;
    c->create(nullptr, UI_GameConsoleFrame(), "Developer Console", windowColor, amberColor);
    c->setConsoleHandler(Cbuf_AddText);
    c->setConsoleBackground(blackColor, 0.8f);
    c->setShow(false);
    c->connect(&devConsoleHider, W_FloatingWindow_ClosePressed, W_FloatingWindow_ClosePressed);
    uiConsoles.developer = c;
}

static void UI_CreateMiniConsole(void) {
    ZeltMiniconsole *m = new ZeltMiniconsole;
    m->setAlwaysOnBottom(true);
    m->setBorderStyle(UI_BORDER_NONE);
    m->create(UIRect2D(), amberColor, amberColor, 0);
    uiConsoles.mini = m;
}

static void UI_CreateGMBox(void) {
    UIGMBox *b = new UIGMBox;
    b->create(UI_GMBoxFrame(), amberColor, amberColor, 0);
    b->setAlwaysOnBottom(true);
    uiConsoles.gmBox = b;
}

static void UI_CreateDMBox(void) {
    UIDMBox *b = new UIDMBox;
    b->create(UI_DMBoxFrame(), amberColor, amberColor, 0);
    b->setBorderStyle(UI_BORDER_SOLID);
    b->setAlwaysOnBottom(true);
    uiConsoles.dmBox = b;
}

// Deletes the widget if it is alive and otherwise does nothing, so it may be called for widgets
// that were never created or have already been destroyed.
template <class T>
static void UI_DeleteWidget(SafePtr<T> &p) {
    if (T *w = Live(p)) delete w;
}

// Creates only what is missing, so a repeated call keeps the live widgets and their text. The
// developer console needs a nonzero "developer", but the game and mini consoles need "ui_console"
// set or "developer" above zero: with "developer" at -1 and "ui_console" at 0, only the developer
// console of these three is made.
void UI_StartConsoles(void) {
    if (Cvar_VariableIntegerValue("developer") && !Live(uiConsoles.developer)) UI_CreateDeveloperConsole();
    if (Cvar_VariableIntegerValue("ui_console") || Cvar_VariableIntegerValue("developer") > 0) {
        if (!Live(uiConsoles.game)) UI_CreateGameConsole();
        if (!Live(uiConsoles.mini)) UI_CreateMiniConsole();
    }
    if (!Live(uiConsoles.chat)) UI_CreateChatConsole();
    if (Cvar_VariableIntegerValue("ui_gmbox") && !Live(uiConsoles.gmBox)) UI_CreateGMBox();
    if (!Live(uiConsoles.dmBox)) UI_CreateDMBox();
}

// "ui_checkrestart": the console set follows the cvars again.
void UI_CreateConsoles(void) {
    if (Cvar_VariableIntegerValue("ui_console") && !Live(uiConsoles.game)) UI_CreateGameConsole();
    if (!Live(uiConsoles.chat)) UI_CreateChatConsole();
    // Deleted directly: its destructor's signal reaches the hider while
    // the console is dying, and the hider leaves it alone.
    if (!Cvar_VariableIntegerValue("ui_console")) UI_DeleteWidget(uiConsoles.game);

    // Here the mini console follows "ui_minicon" alone, whether or not a game console exists.
    // UI_StartConsoles creates it without reading that cvar, and UI_UpdateConsoleFlags then
    // decides whether it shows.
    if (!Cvar_VariableIntegerValue("ui_minicon"))
        UI_DeleteWidget(uiConsoles.mini);
    else if (!Live(uiConsoles.mini))
        UI_CreateMiniConsole();

    if (!Cvar_VariableIntegerValue("ui_gmbox"))
        UI_DeleteWidget(uiConsoles.gmBox);
    else if (!Live(uiConsoles.gmBox))
        UI_CreateGMBox();
    if (!Live(uiConsoles.dmBox)) UI_CreateDMBox();

    menuManager.checkRestartCvars();
}

// The held-back message is dropped first, so that text from before the teardown does not turn up
// in a game console created later.
void UI_DestroyConsoles(void) {
    uiConsoles.pending = "";
    uiConsoles.hasPending = false;
    UI_DeleteWidget(uiConsoles.game);
    UI_DeleteWidget(uiConsoles.chat);
    UI_DeleteWidget(uiConsoles.developer);
    UI_DeleteWidget(uiConsoles.mini);
    UI_DeleteWidget(uiConsoles.gmBox);
    UI_DeleteWidget(uiConsoles.dmBox);
}

// Recomputes each frame from the current screen size. The chat console has two layouts, so its
// quick mode must be asked first, or a quick chat bar would grow to the full window. With
// "ui_consoleposition" set, the consoles go back to that saved place.
void UI_ResizeConsoles(void) {
    if (UIFloatingConsole *c = Live(uiConsoles.game)) c->setFrame(UI_GameConsoleFrame());
    if (UIFloatingDMConsole *c = Live(uiConsoles.chat))
        c->setFrame(c->getQuickMessageMode() ? UI_QuickChatFrame() : UI_ChatConsoleFrame());
    if (UIFloatingConsole *c = Live(uiConsoles.developer)) c->setFrame(UI_GameConsoleFrame());
    if (UIGMBox *b = Live(uiConsoles.gmBox)) b->setFrame(UI_GMBoxFrame());
    if (UIDMBox *b = Live(uiConsoles.dmBox)) b->setFrame(UI_DMBoxFrame());
}

void UI_UpdateConsoleFlags(void) {
    if (UIFloatingConsole *c = Live(uiConsoles.game)) {
        // The mini console stands in for the hidden game console: it gets 1 only when "ui_minicon"
        // is set and the game console is not visible. Without a game console it is not updated at
        // all.
        if (ZeltMiniconsole *m = Live(uiConsoles.mini))
            m->update(Cvar_VariableIntegerValue("ui_minicon") && !c->isVisible() ? 1 : 0);
    }
    if (UIGMBox *b = Live(uiConsoles.gmBox)) b->setShowFlag(1);
    if (UIDMBox *b = Live(uiConsoles.dmBox)) b->setShowFlag(1);
}

void UI_ClearMessageBoxes(void) {
    if (UIGMBox *b = Live(uiConsoles.gmBox)) b->clear();
    if (UIDMBox *b = Live(uiConsoles.dmBox)) b->clear();
}

/* -------------------------------------------------------------- toggles */

bool UI_ConsoleShown(void) {
    UIFloatingConsole *c = Live(uiConsoles.game);
    return c && c->isVisible();
}

// Showing the window is not enough for typing: it must also be activated to get the keyboard, and
// the mouse is switched on for it. Without a game console nothing changes, not even the mouse.
void UI_OpenConsole(void) {
    UIFloatingConsole *c = Live(uiConsoles.game);
    if (!c) return;
    c->setShow(true);
    uWinMan.activateControl(c);
    IN_MouseOn();
}

void UI_CloseConsole(void) {
    // Live cannot return null inside this condition, because UI_ConsoleShown is true only for a
    // live console. The focus refresh below runs even when nothing was open.
    if (UI_ConsoleShown()) Live(uiConsoles.game)->setShow(false);
    UI_RefreshMenuFocus();
}

void UI_ToggleConsole(void) {
    if (!Live(uiConsoles.game)) return;
    if (UI_ConsoleShown())
        UI_CloseConsole();
    else
        UI_OpenConsole();
}

// A visible chat window closes only if the requested mode is the one it already has; another mode
// switches it and keeps it open. Modes 0 and 300 count as unchanged, so they simply toggle the
// window.
void UI_ToggleDMConsole(int mode) {
    UIFloatingDMConsole *c = Live(uiConsoles.chat);
    if (!c) return;
    if (c->isVisible() && UI_ChatModeUnchanged(mode))
        UI_CloseDMConsole();
    else
        UI_OpenDMConsole(mode);
}

void UI_OpenDMConsole(int mode) {
    UIFloatingDMConsole *c = Live(uiConsoles.chat);
    if (!c) return;
    // The mode is set before the window is shown, so it appears with the right frame and title.
    // Modes 0 and 300 change nothing here and reopen the window with the target it had last.
    UI_SetChatMode(mode);
    c->setShow(true);
    // Activating the window again would take the keyboard from its own
    // console, and the chat window closes when its console loses it.
    if (!c->findActiveChild()) uWinMan.activateControl(c);
    IN_MouseOff();
}

void UI_CloseDMConsole(void) {
    UIFloatingDMConsole *c = Live(uiConsoles.chat);
    if (c && c->isVisible()) c->setShow(false);
    UI_RefreshMenuFocus();
}

void UI_ToggleDevConsole(void) {
    UIFloatingConsole *c = Live(uiConsoles.developer);
    if (!c) return;
    // The test is keyboard focus, not visibility: a developer console that is visible but has no
    // active child is brought to the front and activated, and only a focused one is closed.
    if (c->findActiveChild()) {
        UI_CloseDevConsole();
        return;
    }
    c->setShow(true);
    uWinMan.activateControl(c);
    IN_MouseOn();
}

void UI_CloseDevConsole(void) {
    UIFloatingConsole *c = Live(uiConsoles.developer);
    if (c && c->isVisible()) c->setShow(false);
    UI_RefreshMenuFocus();
}

void UI_ClearConsoles(void) {
    // The cast gives all three list entries the same pointer type, which the braced list needs.
    // Absent consoles are null entries and are skipped in the loop.
    for (UIFloatingConsole *c : {Live(uiConsoles.game), static_cast<UIFloatingConsole *>(Live(uiConsoles.chat)),
                                 Live(uiConsoles.developer)})
        if (c) c->clear();
}

/* ----------------------------------------------------------- chat modes */

// The chat mode a mode argument names; the most negative int has no
// magnitude and names no client either way.
static int UI_ChatTarget(int mode) {
    // The sign selects quick chat and the magnitude the target, so 5 and -5 address the same
    // target in the full window and the quick bar. The most negative int is handled apart because
    // negating it overflows.
    if (mode >= 0) return mode;
    return mode == INT32_MIN ? INT32_MAX : -mode;
}

bool UI_ChatModeUnchanged(int mode) {
    // These two values mean "keep the current mode", so they never count as a change. A missing
    // chat console also reports no change, since there is nothing to switch.
    if (mode == 0 || mode == 300) return true;
    UIFloatingDMConsole *c = Live(uiConsoles.chat);
    if (!c) return true;
    bool quick = mode < 0;
    int target = UI_ChatTarget(mode);
    // Both parts must match: going from 5 to -5 keeps the target but changes the layout, so it
    // counts as a change.
    return (c->getQuickMessageMode() != 0) == quick && c->getChatMode() == target;
}

void UI_SetChatMode(int mode) {
    UIFloatingDMConsole *c = Live(uiConsoles.chat);
    if (!c || UI_ChatModeUnchanged(mode)) return;
    bool quick = mode < 0;
    int target = UI_ChatTarget(mode);
    // The frame is replaced only when the layout flips between full and quick. Changing the target
    // within one layout leaves the window where it is, even if it was moved.
    if ((c->getQuickMessageMode() != 0) != quick) {
        c->setFrame(quick ? UI_QuickChatFrame() : UI_ChatConsoleFrame());
        c->setQuickMessageMode(quick ? 1 : 0);
    }
    c->setChatMode(target);

    char title[256];
    const char *base;
    if (quick) {
        if (target == UI_CHAT_ALL)
            base = "Quick Chat (Press Enter to send) : Messaging to All";
        else if (target == UI_CHAT_TEAM)
            base = "Quick Chat (Press Enter to send) : Messaging to Team";
        else
            base = nullptr;
        // A null base means the target is neither all nor team, so the title names the client by
        // number: a client target of 12 ends in "12". The copies are bounded because a translated
        // string may be longer than the original.
        if (base)
            Q_strncpyz(title, Localization_ConvertString(base), sizeof(title));
        else
            Com_sprintf(title, sizeof(title), "%s %i",
                        Localization_ConvertString("Quick Chat (Press Enter to send) : Messaging to Client"), target);
    } else if (target == UI_CHAT_ALL) {
        Q_strncpyz(title,
                   Localization_ConvertString(
                       "Chat Window (Enter to send/close) (all|team|private to change mode) : Messaging to All"),
                   sizeof(title));
    } else {
        Com_sprintf(title, sizeof(title), "%s %i",
                    Localization_ConvertString(
                        "Chat Window (Enter to send/close) (all|team|private to change mode) : Messaging to Client"),
                    target);
    }
    c->setTitle(title);
}

// The line is typed text of any length; the command is cut to fit the
// reliable command buffer and always ends its line.
void UI_SendChatLine(const char *line) {
    if (!line) return;
    UIFloatingDMConsole *chat = Live(uiConsoles.chat);
    int mode = chat ? chat->getChatMode() : UI_CHAT_ALL;
    // Translates the window's mode into the number the command carries: 0 for all, -1 for team,
    // and any other mode unchanged as the client number. Without a chat console the line goes to
    // all.
    int target = mode == UI_CHAT_ALL ? 0 : mode == UI_CHAT_TEAM ? -1 : mode;
    char command[1024];
    int prefix = Com_sprintf(command, sizeof(command), "dmmessage %i ", target);
    // Two bytes are kept for the newline and the terminator. For all, the prefix "dmmessage 0 " is
    // 12 bytes, which leaves room for 1010: the newline then lands at index 1022 and the zero at
    // 1023, the last byte of the buffer.
    int room = (int)sizeof(command) - prefix - 2;
    int length = (int)strlen(line);
    if (length > room) length = room;
    memcpy(command + prefix, line, (size_t)length);
    command[prefix + length] = '\n';
    command[prefix + length + 1] = 0;
    CL_AddReliableCommand(command);
}

/* -------------------------------------------------------- console place */

static const Event &MinimizeEvent(void) { return W_FloatingWindow_MinimizePressed; }

// Writes the game console's frame to "ui_consoleposition" in the form UI_SavedConsoleFrame reads
// back. A minimized console is first restored, so that its normal frame is stored, and then
// minimized again.
void UI_SaveConsolePosition(void) {
    UIFloatingConsole *c = Live(uiConsoles.game);
    if (!c) return;
    bool wasMinimized = c->isMinimized();
    if (wasMinimized) c->ProcessEvent(MinimizeEvent());
    // If the restore had no effect, the frame is still the minimized one, so the cvar keeps its
    // old value.
    if (c->isMinimized()) return;
    const UIRect2D &f = c->getFrame();
    char text[64];
    Com_sprintf(text, sizeof(text), "%d %d %d %d", (int)f.pos.x, (int)f.pos.y, (int)f.size.width,
                (int)f.size.height);
    Cvar_Set("ui_consoleposition", text);
    if (wasMinimized) c->ProcessEvent(MinimizeEvent());
}

void UI_LoadConsolePosition(void) {
    UIFloatingConsole *c = Live(uiConsoles.game);
    if (!c || !c->isMinimized()) return;
    c->ProcessEvent(MinimizeEvent());
    // The same event toggles both ways, so it is sent again only if the first one really restored
    // the window. A second event sent regardless could leave the console in the wrong state.
    if (!c->isMinimized()) c->ProcessEvent(MinimizeEvent());
}

/* ------------------------------------------------------------- printing */

// Step 3 of the route: the game console (and the mini console).
static void UI_PrintToGameConsole(const char *text, const UIRgbaColor *color) {
    // A leading byte 7 marks a line for the mini console alone. If there is no mini console, only
    // the marker is removed and the rest goes on to the game console like other text.
    if ((unsigned char)text[0] == 7) {
        if (ZeltMiniconsole *m = Live(uiConsoles.mini)) {
            // The line starts at the third byte; a short one is empty.
            m->print(strlen(text) >= 2 ? text + 2 : "");
            return;
        }
        text++;
    }
    UIFloatingConsole *c = Live(uiConsoles.game);
    if (!c) {
        // Only the latest message is held: each new one overwrites the one before, and its colour
        // is not kept.
        uiConsoles.pending = text;
        uiConsoles.hasPending = true;
        return;
    }
    // The held message is added before the new one, which keeps the order of printing. It comes
    // out with the first text that reaches the console, not at the moment the console is created.
    // The slot is emptied before addText is called.
    if (uiConsoles.hasPending) {
        str pending = uiConsoles.pending;
        uiConsoles.pending = "";
        uiConsoles.hasPending = false;
        c->addText(pending.c_str(), nullptr);
    }
    c->addText(text, color);
    if (ZeltMiniconsole *m = Live(uiConsoles.mini)) m->print(text);
}

// Kinds 1 to 4 to the chat console and the boxes. Returns false when the
// message stops there; else sets the colour and the text for the game
// console.
static bool UI_RouteKind(int kind, const char *cut, const UIRgbaColor **color) {
    UIFloatingDMConsole *chat = Live(uiConsoles.chat);
    UIGMBox *gm = Live(uiConsoles.gmBox);
    UIDMBox *dm = Live(uiConsoles.dmBox);
    switch (kind) {
    case 1:
        *color = &amberColor;
        break;
    case 2:
        if (chat) chat->addObjectiveText(cut + 1);
        if (dm) {
            // The box gets the text with its kind byte still in front, while the chat console gets
            // it without. A live box also ends the route, so kinds 2 and 4 reach the HUD box and
            // the game console only if that box is missing.
            dm->addText(cut);
            return false;
        }
        *color = &greyColor;
        break;
    case 3:
        if (chat) chat->addText(cut + 1, &whiteColor);
        *color = &whiteColor;
        break;
    default:
        if (chat) chat->addText(cut + 1, &lightRedColor);
        if (dm) {
            dm->addText(cut);
            return false;
        }
        *color = &lightRedColor;
        break;
    }
    if (!gm) return true;
    // For kind 3 the box receives the kind byte along with the text and a sound is played. The
    // other kinds are passed without the byte and in silence.
    if (kind == 3) {
        gm->addText(cut);
        UI_StartLocalSound("objective_text");
    } else {
        gm->addText(cut + 1);
    }
    // With a live box the message has already been shown, so it is repeated in the game console
    // only if "ui_gmboxspam" is set. Without the box it always goes on, as returned above.
    return Cvar_VariableIntegerValue("ui_gmboxspam") != 0;
}

static void UI_RouteMessage(const char *message) {
    const UIRgbaColor *color = nullptr;
    int kind = (unsigned char)message[0];
    // Only bytes 1 to 4 are kinds. Any other first byte, including the zero of an empty message,
    // belongs to the text and goes straight to the game console step with no colour.
    if (kind >= 1 && kind <= 4) {
        // The chat console and the boxes get at most 1023 bytes.
        char cut[1024];
        Q_strncpyz(cut, message, sizeof(cut));
        if (!UI_RouteKind(kind, cut, &color)) return;
        // Skips the kind byte in the original message, not in the cut copy, so the game console
        // still gets the full length.
        message++;
    }
    UI_PrintToGameConsole(message, color);
}

void UI_PrintConsole(const char *message) {
    // A widget call made while routing may itself print. Such a nested message is dropped, which
    // prevents endless recursion and keeps the widgets from being re-entered.
    if (!message || uiConsoles.routing) return;
    // The destructor clears the flag on every way out of the function. If it stayed set, all later
    // messages would be dropped.
    struct Guard {
        Guard() { uiConsoles.routing = true; }
        ~Guard() { uiConsoles.routing = false; }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
    } guard;
    UI_RouteMessage(message);
}
