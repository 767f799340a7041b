// What the client-only platform files share among themselves: the game
// window's state, the window procedure's entry points and the input layer's
// hooks into the dispatch. The rest of the engine reaches none of this.
#pragma once

#include <SDL.h>

#include <atomic>

#include "core/types.h"

typedef struct {
    SDL_Window *hWnd;  // the game window, or null
    // Raw clock time of the message being dispatched; the stamp of every
    // event the window and the input layer queue. Read by the MIDI thread.
    std::atomic<int> sysMsgTime;
    int activeApp;
    int isMinimized;
} WinVars_t;

extern WinVars_t g_wv;
extern int appActive;

/* ------------------------------------------------------ window procedure */

// The window's creation and destruction, which SDL does not deliver as
// messages: the GL layer (or a test with a window of its own) reports them.
void WIN_WindowCreated(SDL_Window *window);
void WIN_WindowDestroyed(void);
// Dispatches every pending SDL event; Sys_GetEvent runs it when its queue
// is empty.
void WIN_PumpMessages(void);
void MainWndProc(const SDL_Event *ev);
// lParam: scan code in bits 16-23, extended-key bit 24.
int MapKey(int lParam);
// The PC set-1 scan code an SDL scancode stands for, with the extended bit,
// in MapKey's lParam layout (0 when the key has none).
int WIN_ScanCodeParam(SDL_Scancode sc);
// The code points of UTF-8 text that fit in a byte, as those bytes; the
// others, and malformed sequences, are dropped. Writes at most size bytes
// and returns how many.
int WIN_DecodeText(const char *utf8, byte *out, int size);
// Queues a character event for each byte WIN_DecodeText gives.
int WIN_QueueTextChars(const char *utf8, int time);
void VID_AppActivate(qboolean active, qboolean minimize);
void WIN_DisableAltTab(void);
void WIN_EnableAltTab(void);

/* ----------------------------------------------- input layer's side */

// Offers a mouse event to the relative-mode mouse; true when it took it
// (the window procedure then leaves it alone).
bool IN_RelativeMouseEvent(const SDL_Event *ev);
