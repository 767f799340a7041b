// The game window's message procedure on SDL: every SDL event the dispatch
// takes becomes what the window's message would have made of it, key and
// character events, mouse buttons and the wheel, the windowed position in
// cvars, activation reported to the input layer and the sound output, the
// close request as "quit", Alt+Enter as a fullscreen flip.
//
// Keys go the long way round on purpose: the SDL scancode is turned into
// the PC set-1 scan code with its extended bit, and that into a key number
// by the one 128-entry table, so the keypad and arrow-block rules hold as
// they do for the scan codes the keyboard itself sends.
//
// Events are stamped with the raw clock time of the dispatch, the clock the
// queue's empty events carry, so key times and frame times agree.
#include "win32/client/win_local.h"

#include <cstring>

#include "client/client.h"
#include "client/sound/sound.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "public/keycodes.h"
#include "win32/input.h"
#include "win32/sys_posix.h"

WinVars_t g_wv;
int appActive;

static struct {
    cvar_t *vid_xpos;
    cvar_t *vid_ypos;
    cvar_t *r_fullscreen;
    int altTabBlocked;  // no counterpart here: the flag alone is kept
    int buttons;        // SDL buttons held, for the window-mouse mask
} wnd;

#define EXTENDED (1 << 24)

/* -------------------------------------------------------- key mapping */

static const byte scanToKey[128] = {
    0, K_ESCAPE, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', K_BACKSPACE, K_TAB,
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', K_ENTER, K_CTRL, 'a', 's',
    'd', 'f', 'g', 'h', 'j', 'k', 'l', K_SEMICOLON, '\'', '`', K_SHIFT, '\\', 'z', 'x', 'c', 'v',
    'b', 'n', 'm', ',', '.', '/', K_RSHIFT, '*', K_ALT, K_SPACE, K_CAPSLOCK, K_F1, K_F2, K_F3, K_F4, K_F5,
    K_F6, K_F7, K_F8, K_F9, K_F10, K_PAUSE, 0, K_HOME, K_UPARROW, K_PGUP, K_KP_MINUS, K_LEFTARROW, K_KP_5,
    K_RIGHTARROW, K_KP_PLUS, K_END,
    K_DOWNARROW, K_PGDN, K_INS, K_DEL, 0, 0, 0, K_F11, K_F12, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
static_assert(sizeof(scanToKey) == 128);

int MapKey(int lParam) {
    int scan = (lParam >> 16) & 255;
    if (scan > 127) return 0;
    int key = scanToKey[scan];
    if (lParam & EXTENDED) {
        switch (key) {
            case K_ENTER: return K_KP_ENTER;
            case '/': return K_KP_SLASH;
            case K_PAUSE: return K_KP_NUMLOCK;
            default: return key;
        }
    }
    // The keypad sends the arrow block's scan codes without the extended bit.
    switch (key) {
        case K_HOME: return K_KP_HOME;
        case K_UPARROW: return K_KP_UPARROW;
        case K_PGUP: return K_KP_PGUP;
        case K_LEFTARROW: return K_KP_LEFTARROW;
        case K_RIGHTARROW: return K_KP_RIGHTARROW;
        case K_END: return K_KP_END;
        case K_DOWNARROW: return K_KP_DOWNARROW;
        case K_PGDN: return K_KP_PGDN;
        case K_INS: return K_KP_INS;
        case K_DEL: return K_KP_DEL;
        default: return key;
    }
}

// Set-1 scan codes by SDL scancode; 0x100 marks the extended (E0) keys.
static const struct {
    SDL_Scancode sdl;
    int scan;
} setOne[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
    {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_KP_ENTER, 0x11C}, {SDL_SCANCODE_RCTRL, 0x11D}, {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_RALT, 0x138}, {SDL_SCANCODE_HOME, 0x147},
    {SDL_SCANCODE_UP, 0x148}, {SDL_SCANCODE_PAGEUP, 0x149}, {SDL_SCANCODE_LEFT, 0x14B},
    {SDL_SCANCODE_RIGHT, 0x14D}, {SDL_SCANCODE_END, 0x14F}, {SDL_SCANCODE_DOWN, 0x150},
    {SDL_SCANCODE_PAGEDOWN, 0x151}, {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_DELETE, 0x153},
    {SDL_SCANCODE_LGUI, 0x15B}, {SDL_SCANCODE_RGUI, 0x15C}, {SDL_SCANCODE_APPLICATION, 0x15D},
};

int WIN_ScanCodeParam(SDL_Scancode sc) {
    for (const auto &k : setOne)
        if (k.sdl == sc) return ((k.scan & 0xFF) << 16) | ((k.scan & 0x100) ? EXTENDED : 0);
    return 0;
}

/* ------------------------------------------------------------ characters */

int WIN_DecodeText(const char *utf8, byte *out, int size) {
    int count = 0;
    const byte *s = (const byte *)utf8;
    while (*s && count < size) {
        // A lead byte and its continuation bytes; a broken sequence is
        // skipped up to the byte that broke it.
        int len = *s < 0x80 ? 1 : (*s & 0xE0) == 0xC0 ? 2 : (*s & 0xF0) == 0xE0 ? 3 : (*s & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0) {
            s++;
            continue;
        }
        unsigned cp = len == 1 ? *s : (unsigned)(*s & (0x7F >> len));
        int i = 1;
        for (; i < len; i++) {
            if ((s[i] & 0xC0) != 0x80) break;
            cp = cp << 6 | (s[i] & 0x3F);
        }
        s += i;
        if (i < len || cp == 0 || cp > 255) continue;
        out[count++] = (byte)cp;
    }
    return count;
}

int WIN_QueueTextChars(const char *utf8, int time) {
    byte chars[SDL_TEXTINPUTEVENT_TEXT_SIZE];
    int n = WIN_DecodeText(utf8, chars, (int)sizeof(chars));
    for (int i = 0; i < n; i++) Sys_QueEvent(time, SE_CHAR, chars[i], 0, 0, nullptr);
    return n;
}

// The characters a key press sends besides the text: the editing keys' and
// Ctrl+letter's control codes. 0 for none.
static int ControlChar(const SDL_KeyboardEvent &key) {
    SDL_Scancode sc = key.keysym.scancode;
    if ((key.keysym.mod & KMOD_CTRL) && sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return sc - SDL_SCANCODE_A + 1;
    switch (sc) {
        case SDL_SCANCODE_BACKSPACE: return 8;
        case SDL_SCANCODE_TAB: return 9;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return 13;
        case SDL_SCANCODE_ESCAPE: return 27;
        default: return 0;
    }
}

/* ------------------------------------------------------------ activation */

void VID_AppActivate(qboolean active, qboolean minimize) {
    g_wv.isMinimized = minimize;
    appMinimized = minimize;
    Com_DPrintf("VID_AppActivate: %i\n", active);
    g_wv.activeApp = active && !minimize;
    appActive = g_wv.activeApp;
    IN_Activate(g_wv.activeApp ? qtrue : qfalse);
}

void WIN_DisableAltTab(void) {
    if (wnd.altTabBlocked) return;
    // No system task switch can be swallowed here; the flag is kept for
    // whoever reads it.
    wnd.altTabBlocked = 1;
}

void WIN_EnableAltTab(void) { wnd.altTabBlocked = 0; }

/* ------------------------------------------------------ creation, destruction */

void WIN_WindowCreated(SDL_Window *window) {
    g_wv.hWnd = window;
    wnd.vid_xpos = Cvar_Get("vid_xpos", "3", CVAR_ARCHIVE);
    wnd.vid_ypos = Cvar_Get("vid_ypos", "22", CVAR_ARCHIVE);
    wnd.r_fullscreen = Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE | CVAR_LATCH);
    if (wnd.r_fullscreen->integer)
        WIN_DisableAltTab();
    else
        WIN_EnableAltTab();
    SDL_DisableScreenSaver();
    SDL_StartTextInput();
    // The window opens focused; SDL may or may not say so.
    VID_AppActivate(qtrue, qfalse);
}

void WIN_WindowDestroyed(void) {
    g_wv.hWnd = nullptr;
    if (wnd.r_fullscreen && wnd.r_fullscreen->integer) WIN_EnableAltTab();
}

/* ------------------------------------------------------------- messages */

static void QueueKey(int key, qboolean down) {
    if (key) Sys_QueEvent(g_wv.sysMsgTime, SE_KEY, key, down, 0, nullptr);
}

static void WindowEvent(const SDL_WindowEvent &w) {
    switch (w.event) {
        case SDL_WINDOWEVENT_MOVED:
            if (wnd.r_fullscreen && !wnd.r_fullscreen->integer) {
                // SDL places a window by the position it reports, so the
                // position goes back as it came; the move is no change.
                Cvar_SetValue("vid_xpos", (float)w.data1);
                Cvar_SetValue("vid_ypos", (float)w.data2);
                wnd.vid_xpos->modified = qfalse;
                wnd.vid_ypos->modified = qfalse;
                if (g_wv.activeApp) IN_Activate(qtrue);
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            VID_AppActivate(qtrue, g_wv.isMinimized ? qtrue : qfalse);
            SNDDMA_Activate();
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            VID_AppActivate(qfalse, g_wv.isMinimized ? qtrue : qfalse);
            SNDDMA_Activate();
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            VID_AppActivate(qfalse, qtrue);
            SNDDMA_Activate();
            break;
        case SDL_WINDOWEVENT_RESTORED:
            if (g_wv.isMinimized) {
                VID_AppActivate(qtrue, qfalse);
                SNDDMA_Activate();
            }
            break;
        case SDL_WINDOWEVENT_CLOSE: Cbuf_ExecuteText(EXEC_APPEND, "quit"); break;
        default: break;
    }
}

static void KeyEvent(const SDL_KeyboardEvent &key) {
    bool down = key.type == SDL_KEYDOWN;
    SDL_Scancode sc = key.keysym.scancode;
    if (down && (key.keysym.mod & KMOD_ALT) && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)) {
        if (cvar_t *fs = Cvar_FindVar("r_fullscreen")) {
            Cvar_SetValue("r_fullscreen", fs->integer ? 0.0f : 1.0f);
            Cbuf_AddText("vid_restart\n");
        }
        return;
    }
    QueueKey(MapKey(WIN_ScanCodeParam(sc)), down ? qtrue : qfalse);
    // With Alt held the system's own character messages carry the text.
    if (down && !(key.keysym.mod & KMOD_ALT)) {
        if (int c = ControlChar(key)) Sys_QueEvent(g_wv.sysMsgTime, SE_CHAR, c, 0, 0, nullptr);
    }
}

static int ButtonBit(int sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 1;
        case SDL_BUTTON_RIGHT: return 2;
        case SDL_BUTTON_MIDDLE: return 4;
        default: return 0;
    }
}

static void WheelEvent(const SDL_MouseWheelEvent &wheel) {
    int notches = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
    if (in_mouse && in_mouse->integer == 1) {
        bool console = (Key_GetCatcher() & 1) != 0;
        if ((wnd.r_fullscreen && wnd.r_fullscreen->integer) || !console) return;
    }
    int key = notches > 0 ? K_MWHEELUP : K_MWHEELDOWN;
    for (int i = 0; i < (notches > 0 ? notches : -notches); i++) {
        QueueKey(key, qtrue);
        QueueKey(key, qfalse);
    }
}

void MainWndProc(const SDL_Event *ev) {
    if (IN_RelativeMouseEvent(ev)) return;
    switch (ev->type) {
        case SDL_WINDOWEVENT: WindowEvent(ev->window); break;
        case SDL_QUIT: Cbuf_ExecuteText(EXEC_APPEND, "quit"); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: KeyEvent(ev->key); break;
        case SDL_TEXTINPUT: WIN_QueueTextChars(ev->text.text, g_wv.sysMsgTime); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int bit = ButtonBit(ev->button.button);
            if (!bit) break;
            if (ev->type == SDL_MOUSEBUTTONDOWN)
                wnd.buttons |= bit;
            else
                wnd.buttons &= ~bit;
            IN_MouseEvent(wnd.buttons);
            break;
        }
        case SDL_MOUSEMOTION: IN_MouseEvent(wnd.buttons); break;
        case SDL_MOUSEWHEEL: WheelEvent(ev->wheel); break;
        default: break;
    }
}

void WIN_PumpMessages(void) {
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        g_wv.sysMsgTime = Sys_RawMilliseconds();
        MainWndProc(&ev);
    }
}
