// The client's consoles and the two HUD message boxes as the rest of the
// layer and the tests reach them: the game, chat, developer and mini
// consoles, the listeners that close or forget a console when its window
// is closed or destroyed, and the routing of printed text by its kind byte.
#pragma once

#include "client/ui/ui_message_boxes.h"
#include "objects/listener.h"
#include "objects/safeptr.h"
#include "uilib/uilib.h"

/* ----------------------------------------------------- the mini console */

enum { UI_MINICON_LINES = 8 };

// A HUD console with nothing of its own to show yet: it keeps the last
// lines printed to it and draws only what any widget draws.
class ZeltMiniconsole : public UIWidget {
    OBJECT_CLASS(ZeltMiniconsole)

public:
    ZeltMiniconsole() { lines.RemoveAllItems(); }
    void draw(void) override {}
    void create(const UIRect2D &, const UIRgbaColor &, const UIRgbaColor &, float) {}
    void print(const char *text);
    void update(int) {}
    int numLines(void) const { return lines.getCount(); }
    // The newest line; "" when none.
    str lastLine(void) const { return lines.getCount() ? lines.getTail() : str(); }

private:
    UList<str> lines;
};

/* --------------------------------------------------------------- hiders */

class ConsoleHider : public Listener {
    OBJECT_CLASS(ConsoleHider)

public:
    void ClosePressed(Event *ev);
    void Destroyed(Event *ev);
};

class DMConsoleHider : public Listener {
    OBJECT_CLASS(DMConsoleHider)

public:
    void ClosePressed(Event *ev);
    void Destroyed(Event *ev);
};

// The developer console's close button hides it.
class DevConsoleHider : public Listener {
    OBJECT_CLASS(DevConsoleHider)

public:
    void ClosePressed(Event *ev);
};

/* --------------------------------------------------------------- record */

struct uiConsoles_t {
    SafePtr<UIFloatingConsole> game;
    SafePtr<UIFloatingDMConsole> chat;
    SafePtr<UIFloatingConsole> developer;
    SafePtr<ZeltMiniconsole> mini;
    SafePtr<UIGMBox> gmBox;
    SafePtr<UIDMBox> dmBox;
    // The last message printed while no game console existed.
    str pending;
    bool hasPending;
    // Set while a message is being routed: a print from inside the route
    // (a font warning while a console breaks its lines) goes no further.
    bool routing;
};

extern uiConsoles_t uiConsoles;

// Creates the consoles and boxes of the start-up (developer console,
// game and mini console, chat console, boxes).
void UI_StartConsoles(void);
void UI_OpenDMConsole(int mode);
void UI_CloseDevConsole(void);
bool UI_ChatModeUnchanged(int mode);
void UI_SetChatMode(int mode);
void UI_SendChatLine(const char *line);
// The frames by the video size and "ui_consoleposition".
UIRect2D UI_GameConsoleFrame(void);
UIRect2D UI_ChatConsoleFrame(void);
UIRect2D UI_QuickChatFrame(void);
