// Key numbers: the one numbering every key, mouse button, wheel step,
// joystick button and auxiliary input reaches the engine with, shared by
// the client's key handling and the widget library's key events.
//
// Printable ASCII keys use their own (lower case) character code; the
// named keys below fill the numbers ASCII leaves free, up to 238.
#pragma once

enum keyNum_t {
    K_TAB = 9,
    K_ENTER = 13,
    K_ESCAPE = 27,
    K_SPACE = 32,
    K_SEMICOLON = 59,

    K_BACKSPACE = 127,
    K_COMMAND = 128,
    K_CAPSLOCK = 129,
    K_PAUSE = 131,
    K_UPARROW = 132,
    K_DOWNARROW = 133,
    K_LEFTARROW = 134,
    K_RIGHTARROW = 135,
    K_ALT = 136,
    K_CTRL = 137,
    K_SHIFT = 138,
    K_RALT = 139,
    K_RCTRL = 140,
    K_RSHIFT = 141,
    K_INS = 142,
    K_DEL = 143,
    K_PGDN = 144,
    K_PGUP = 145,
    K_HOME = 146,
    K_END = 147,

    K_F1 = 148,
    K_F2, K_F3, K_F4, K_F5, K_F6, K_F7, K_F8, K_F9, K_F10, K_F11, K_F12, K_F13, K_F14,
    K_F15 = 162,

    K_KP_HOME = 163,
    K_KP_UPARROW = 164,
    K_KP_PGUP = 165,
    K_KP_LEFTARROW = 166,
    K_KP_5 = 167,
    K_KP_RIGHTARROW = 168,
    K_KP_END = 169,
    K_KP_DOWNARROW = 170,
    K_KP_PGDN = 171,
    K_KP_ENTER = 172,
    K_KP_INS = 173,
    K_KP_DEL = 174,
    K_KP_SLASH = 175,
    K_KP_MINUS = 176,
    K_KP_PLUS = 177,
    K_KP_NUMLOCK = 178,
    K_KP_STAR = 179,
    K_KP_EQUALS = 180,

    K_MOUSE1 = 181,
    K_MOUSE2 = 182,
    K_MOUSE3 = 183,
    K_MOUSE4 = 184,
    K_MOUSE5 = 185,
    K_MWHEELDOWN = 186,
    K_MWHEELUP = 187,

    K_JOY1 = 188,   // to K_JOY1 + 31
    K_AUX1 = 220,   // to K_AUX1 + 15

    K_LWINKEY = 236,
    K_RWINKEY = 237,
    K_MENUKEY = 238,

    K_LAST_KEY = 238,
};

static_assert(K_F15 == 162 && K_F12 == 159, "function keys run from 148");
