// The client's input layer: the mouse, a joystick and MIDI notes turned
// into system events, started by IN_Init and read once a main-loop pass by
// IN_Frame.
//
// The mouse has two ways, as `in_mouse` chooses: 1 is SDL's relative mode
// with the window grabbed, whose motion, buttons and wheel the window
// dispatch hands over here; -1 keeps the cursor at the window's centre and
// takes its distance from there each frame. Where SDL has no relative mode
// (its offscreen driver) the first falls back to the second.
//
// The joystick is SDL's, read as the positions of the multimedia joystick
// interface: axes 0..65535 centred at 32768, the hat as a POV angle.
#include <SDL.h>

#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "public/keycodes.h"
#include "win32/client/in_midi.h"
#include "win32/client/win_local.h"
#include "win32/input.h"
#include "win32/sys_posix.h"

cvar_t *in_mouse;

// POV angles are in hundredths of a degree and stay below 36000, so this value cannot be mistaken
// for a direction.
#define JOY_POVCENTERED 65535
#define JOY_MAX_AXES 6
// The button states are kept as bits of one unsigned, so this limit must not grow past its 32
// bits.
#define JOY_MAX_BUTTONS 32
#define JOYCAPS_HASZ 0x1
#define JOYCAPS_HASR 0x2
#define JOYCAPS_HASU 0x4
#define JOYCAPS_HASV 0x8
#define JOYCAPS_HASPOV 0x10
#define JOYERR_UNPLUGGED 167

static struct {
    cvar_t *in_midi, *in_midiport, *in_midichannel, *in_mididevice;
    cvar_t *in_logitechbug, *in_joystick, *in_joyBallScale, *in_debugjoystick, *joy_threshold;
    // Not cleared by IN_Shutdown, so a restart of the input does not start SDL's events a second
    // time.
    bool eventsStarted;

    // mouse
    bool mouseInitialized, mouseActive, mouseStartupDelayed;
    bool relative;  // SDL's relative mode stands in for DirectInput
    // Bits 0 to 2 as last given to IN_MouseEvent; comparing with them turns a state into presses
    // and releases.
    int oldButtonState;
    int centerX, centerY;
    // Set only by IN_Activate. IN_Frame reads it to decide whether the mouse may be held.
    bool appActive;
    int relX, relY;  // relative motion gathered by the dispatch

    // joystick
    bool joyAvail;
    // True while this layer holds a start of SDL's joystick subsystem, which IN_ShutdownJoystick
    // must give back exactly once.
    bool joySubsystem;
    SDL_Joystick *joystick;
    int numButtons, numAxes, caps;
    unsigned oldButtons;
    unsigned oldPovBits;
} in;

/* ------------------------------------------------------------ the mouse */

static bool IN_InitDIMouse(void) {
    Com_Printf("Initializing DirectInput...\n");
    // Relative mode is tried once so a driver without it is known now, not
    // at the first activation.
    if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0) {
        Com_Printf("Couldn't open DI mouse device\n");
        return false;
    }
    // This was only a trial. The mode goes off again so the cursor stays free until
    // IN_ActivateMouse takes it.
    SDL_SetRelativeMouseMode(SDL_FALSE);
    in.relX = in.relY = 0;
    Com_Printf("DirectInput initialized.\n");
    return true;
}

// Leaves the mouse in one of three states: off, waiting for a window, or initialized with or
// without relative mode. Only the last sets mouseInitialized, which the activation, the button
// events and the frame loop all test first.
static void IN_StartupMouse(void) {
    in.mouseInitialized = false;
    in.mouseStartupDelayed = false;
    in.relative = false;
    if (in_mouse->integer == 0) {
        Com_Printf("Mouse control not active.\n");
        return;
    }
    if (in_mouse->integer == -1) {
        Com_Printf("Skipping check for DirectInput\n");
    } else {
        if (!g_wv.hWnd) {
            Com_Printf("No window for DirectInput mouse init, delaying\n");
            // Relative mode is tried only once there is a window. IN_Frame sees this flag and runs
            // the start-up again when one exists.
            in.mouseStartupDelayed = true;
            return;
        }
        in.relative = IN_InitDIMouse();
        if (!in.relative) {
            Com_Printf("Falling back to Win32 mouse support...\n");
            // The cvar is changed along with the state, so that later tests of in_mouse agree with
            // the way really in use. The mouse still counts as initialized.
            Cvar_Set2("in_mouse", "-1", qtrue);
        }
    }
    in.mouseInitialized = true;
}

// Called on each frame that may hold the mouse, so it returns at once when the mouse is already
// active; the grab, the warp and the hiding happen only on the change.
static void IN_ActivateMouse(void) {
    if (!in.mouseInitialized) return;
    if (!in_mouse->integer) {
        in.mouseActive = false;
        return;
    }
    if (in.mouseActive) return;
    in.mouseActive = true;
    // The call inside the condition is what turns relative mode on. If it fails, the device is
    // tried once more from the start before the cursor way takes over.
    if (in.relative && in_mouse->integer != -1 && SDL_SetRelativeMouseMode(SDL_TRUE) != 0) {
        in.relative = IN_InitDIMouse() && SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
        if (!in.relative) {
            Com_Printf("Falling back to Win32 mouse support...\n");
            Cvar_Set2("in_mouse", "-1", qtrue);
        }
    }
    // Drops motion gathered before this activation, which would otherwise arrive as one jump of
    // the view.
    in.relX = in.relY = 0;
    if (!g_wv.hWnd) return;
    int w, h;
    SDL_GetWindowSize(g_wv.hWnd, &w, &h);
    in.centerX = w / 2;
    in.centerY = h / 2;
    SDL_SetWindowGrab(g_wv.hWnd, SDL_TRUE);
    // The centre is the zero point for IN_MouseMove, so the cursor has to be put there before its
    // distance is measured.
    if (!in.relative) SDL_WarpMouseInWindow(g_wv.hWnd, in.centerX, in.centerY);
    SDL_ShowCursor(SDL_DISABLE);
}

static void IN_DeactivateMouse(void) {
    // The guard makes repeated calls harmless, which IN_Frame relies on: it calls this on every
    // frame in which the mouse must be free.
    if (!in.mouseInitialized || !in.mouseActive) return;
    in.mouseActive = false;
    if (in.relative) SDL_SetRelativeMouseMode(SDL_FALSE);
    if (g_wv.hWnd) SDL_SetWindowGrab(g_wv.hWnd, SDL_FALSE);
    SDL_ShowCursor(SDL_ENABLE);
}

// True means the event was used up here. With in_mouse at anything but 1, or with the mouse not
// held, it returns false and leaves the event to the caller.
bool IN_RelativeMouseEvent(const SDL_Event *ev) {
    if (!in.relative || !in.mouseActive || in_mouse->integer != 1) return false;
    switch (ev->type) {
        case SDL_MOUSEMOTION:
            in.relX += ev->motion.xrel;
            in.relY += ev->motion.yrel;
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // SDL numbers the buttons left 1, middle 2, right 3, so the table swaps the last two:
            // the right button becomes K_MOUSE2 and the middle K_MOUSE3. Entry 0 is a filler. A
            // button beyond the table queues no key but still counts as handled.
            static const int keys[] = {0, K_MOUSE1, K_MOUSE3, K_MOUSE2, K_MOUSE4};
            if (ev->button.button < sizeof(keys) / sizeof(keys[0]))
                Sys_QueEvent(g_wv.sysMsgTime, SE_KEY, keys[ev->button.button], ev->type == SDL_MOUSEBUTTONDOWN, 0,
                             nullptr);
            return true;
        }
        case SDL_MOUSEWHEEL: {
            // A flipped wheel reports the opposite sign, so it is turned back to keep "up" the
            // same key on each system.
            int z = ev->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev->wheel.y : ev->wheel.y;
            if (z) {
                int key = z > 0 ? K_MWHEELUP : K_MWHEELDOWN;
                // A wheel has no release of its own, so the press and release are queued together.
                // One event gives one pair, however far the wheel turned.
                Sys_QueEvent(g_wv.sysMsgTime, SE_KEY, key, qtrue, 0, nullptr);
                Sys_QueEvent(g_wv.sysMsgTime, SE_KEY, key, qfalse, 0, nullptr);
            }
            return true;
        }
        default: return false;
    }
}

static void IN_MouseMove(void) {
    int dx, dy;
    if (in.relative) {
        // The totals are taken and cleared together, so each movement is counted in one frame
        // only.
        dx = in.relX;
        dy = in.relY;
        in.relX = in.relY = 0;
    } else {
        if (!g_wv.hWnd) return;
        int x, y;
        // The position is read before the cursor is sent back, or the distance would be lost. In a
        // 640x480 window the centre is 320,240, and a cursor at 330,236 gives a move of 10,-4.
        SDL_GetMouseState(&x, &y);
        SDL_WarpMouseInWindow(g_wv.hWnd, in.centerX, in.centerY);
        dx = x - in.centerX;
        dy = y - in.centerY;
    }
    if (dx || dy) Sys_QueEvent(0, SE_MOUSE, dx, dy, 0, nullptr);
}

// Takes the full button state and queues only what changed. Going from 1 to 3, bit 0 is equal and
// bit 1 is new, so a single K_MOUSE2 press is sent.
void IN_MouseEvent(int mstate) {
    if (!in.mouseInitialized) return;
    for (int i = 0; i < 3; i++) {
        bool now = mstate & (1 << i), before = in.oldButtonState & (1 << i);
        if (now != before) Sys_QueEvent(g_wv.sysMsgTime, SE_KEY, K_MOUSE1 + i, now, 0, nullptr);
    }
    in.oldButtonState = mstate;
}

/* --------------------------------------------------------- the joystick */

static void IN_StartupJoystick(void) {
    in.joyAvail = false;
    if (!in.in_joystick->integer) {
        Com_Printf("Joystick is not active.\n");
        return;
    }
    // Started once and remembered, so that repeated start-ups match the single quit in
    // IN_ShutdownJoystick.
    if (!in.joySubsystem) {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
            Com_Printf("joystick not found -- driver not present\n");
            return;
        }
        in.joySubsystem = true;
        // Read by polling, as the positions are; no events pile up.
        SDL_JoystickEventState(SDL_IGNORE);
    }
    int count = SDL_NumJoysticks();
    if (count <= 0) {
        Com_Printf("joystick not found -- driver not present\n");
        return;
    }
    // Takes the first device that opens. One still open from an earlier start-up is kept, since
    // the loop then never runs.
    for (int id = 0; id < count && !in.joystick; id++) in.joystick = SDL_JoystickOpen(id);
    if (!in.joystick) {
        Com_Printf("joystick not found -- no valid joysticks (%x)\n", JOYERR_UNPLUGGED);
        return;
    }
    int axes = SDL_JoystickNumAxes(in.joystick), buttons = SDL_JoystickNumButtons(in.joystick);
    if (axes < 0 || buttons < 0) {
        Com_Printf("joystick not found -- invalid joystick capabilities (%x)\n", JOYERR_UNPLUGGED);
        SDL_JoystickClose(in.joystick);
        in.joystick = nullptr;
        return;
    }
    // The cuts keep the axes within the pos array and the buttons within the bit mask of
    // IN_JoyMove.
    in.numAxes = axes < JOY_MAX_AXES ? axes : JOY_MAX_AXES;
    in.numButtons = buttons < JOY_MAX_BUTTONS ? buttons : JOY_MAX_BUTTONS;
    // The first two axes are taken for granted and have no bit. Four axes and a hat give 0x1 + 0x2
    // + 0x10 = 0x13.
    in.caps = (in.numAxes > 2 ? JOYCAPS_HASZ : 0) | (in.numAxes > 3 ? JOYCAPS_HASR : 0) |
              (in.numAxes > 4 ? JOYCAPS_HASU : 0) | (in.numAxes > 5 ? JOYCAPS_HASV : 0) |
              (SDL_JoystickNumHats(in.joystick) > 0 ? JOYCAPS_HASPOV : 0);
    const char *name = SDL_JoystickName(in.joystick);
    Com_Printf("Joystick found.\n");
    Com_Printf("Pname: %s\n", name ? name : "");
    Com_Printf("OemVxD: %s\n", "");
    Com_Printf("RegKey: %s\n", "");
    Com_Printf("Numbuttons: %i / %i\n", in.numButtons, JOY_MAX_BUTTONS);
    Com_Printf("Axis: %i / %i\n", in.numAxes, JOY_MAX_AXES);
    Com_Printf("Caps: 0x%x\n", in.caps);
    Com_Printf("%s", (in.caps & JOYCAPS_HASPOV) ? "HASPOV\n" : "no POV\n");
    // With no buttons or directions remembered, anything held during the start-up is reported as a
    // press at the first read.
    in.oldButtons = 0;
    in.oldPovBits = 0;
    in.joyAvail = true;
}

static void IN_ShutdownJoystick(void) {
    // The device is closed before its subsystem is shut down, as the handle is of no use
    // afterwards.
    if (in.joystick) SDL_JoystickClose(in.joystick);
    in.joystick = nullptr;
    in.joyAvail = false;
    if (in.joySubsystem) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    in.joySubsystem = false;
}

// Moves SDL's -32768..32767 to 0..65535. An axis the stick lacks reads 32768, the centre, so it
// never passes a threshold.
static int JoyAxis(int axis) {
    return axis < in.numAxes ? SDL_JoystickGetAxis(in.joystick, axis) + 32768 : 32768;
}

static int JoyPov(void) {
    if (!(in.caps & JOYCAPS_HASPOV)) return JOY_POVCENTERED;
    switch (SDL_JoystickGetHat(in.joystick, 0)) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFT: return 27000;
        default: return JOY_POVCENTERED;  // centred and the diagonals
    }
}

// Maps 0 to -1, 32768 to 0 and 65535 to just under 1.
static float JoyNormalize(int value) {
    float f = (value - 32768) / 32768.0f;
    return f < -1 ? -1 : f > 1 ? 1 : f;
}

static void IN_JoyMove(void) {
    if (!in.joyAvail) return;
    // Joystick events are switched off at start-up, so the state changes only through this call;
    // without it the reads below would stay the same.
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(in.joystick)) return;

    int pos[JOY_MAX_AXES];
    for (int i = 0; i < JOY_MAX_AXES; i++) pos[i] = JoyAxis(i);
    unsigned buttons = 0;
    for (int i = 0; i < in.numButtons; i++)
        if (SDL_JoystickGetButton(in.joystick, i)) buttons |= 1u << i;
    int pov = JoyPov();

    if (in.in_debugjoystick->integer)
        Com_Printf("%8x %5i %5.2f %5.2f %5.2f %5.2f %6i %6i\n", buttons, pov, JoyNormalize(pos[0]),
                   JoyNormalize(pos[1]), JoyNormalize(pos[2]), JoyNormalize(pos[3]), pos[4] - 32768, pos[5] - 32768);

    int time = g_wv.sysMsgTime;
    for (int i = 0; i < in.numButtons; i++) {
        unsigned bit = 1u << i;
        // The exclusive-or picks out the buttons that differ from the last frame, so a held button
        // sends one press and no repeats.
        if ((buttons ^ in.oldButtons) & bit) Sys_QueEvent(time, SE_KEY, K_JOY1 + i, (buttons & bit) != 0, 0, nullptr);
    }
    in.oldButtons = buttons;

    unsigned povBits = 0;
    float threshold = in.joy_threshold->value;
    // Each of the first four axes owns two bits, the negative side first. Axis 1 at 10000 is about
    // -0.69, beyond the default threshold of 0.15, so bit 2 is set and the table below turns it
    // into K_UPARROW.
    for (int i = 0; i < 4 && i < in.numAxes; i++) {
        float f = JoyNormalize(pos[i]);
        if (f < -threshold) povBits |= 1u << (i * 2);
        if (f > threshold) povBits |= 1u << (i * 2 + 1);
    }
    if (in.caps & JOYCAPS_HASPOV) {
        // The hat uses bits 12 to 15, apart from the axes' bits 0 to 7, so its directions get keys
        // of their own.
        if (pov == 0) povBits |= 1u << 12;
        if (pov == 18000) povBits |= 1u << 13;
        if (pov == 9000) povBits |= 1u << 14;
        if (pov == 27000) povBits |= 1u << 15;
    }
    static const int directionKeys[16] = {
        K_LEFTARROW, K_RIGHTARROW, K_UPARROW, K_DOWNARROW, K_JOY1 + 15, K_JOY1 + 16, K_JOY1 + 17, K_JOY1 + 18,
        K_JOY1 + 19, K_JOY1 + 20, K_JOY1 + 21, K_JOY1 + 22, K_JOY1 + 23, K_JOY1 + 24, K_JOY1 + 25, K_JOY1 + 26,
    };
    // Sends only the changes, as with the buttons. A stick pushed from one side to the other in
    // one frame yields both a release and a press.
    for (int i = 0; i < 16; i++) {
        unsigned bit = 1u << i;
        if ((povBits ^ in.oldPovBits) & bit)
            Sys_QueEvent(time, SE_KEY, directionKeys[i], (povBits & bit) != 0, 0, nullptr);
    }
    in.oldPovBits = povBits;

    // The fifth and sixth axes act as a ball that moves the mouse. At the default scale of 0.02 a
    // position of 40000 is 7232 from the centre and gives 144; offsets under 50 are cut to 0 and
    // send nothing.
    if (in.numAxes >= 6) {
        int dx = (int)((pos[4] - 32768) * in.in_joyBallScale->value);
        int dy = (int)((pos[5] - 32768) * in.in_joyBallScale->value);
        if (dx || dy) Sys_QueEvent(time, SE_MOUSE, dx, dy, 0, nullptr);
    }
}

/* ------------------------------------------------------------ the layer */

static void IN_Startup(void) {
    Com_Printf("\n------- Input Initialization -------\n");
    IN_StartupMouse();
    IN_StartupJoystick();
    IN_StartupMIDI();
    Com_Printf("------------------------------------\n");
    // Cleared after the start-up has acted on both values, so the mark stands only for later
    // changes.
    in_mouse->modified = qfalse;
    in.in_joystick->modified = qfalse;
}

// The cvars come first because the start-up reads its settings through these pointers. The pump is
// set before the devices start.
void IN_Init(void) {
    in.in_midi = Cvar_Get("in_midi", "0", CVAR_ARCHIVE);
    in.in_midiport = Cvar_Get("in_midiport", "1", CVAR_ARCHIVE);
    in.in_midichannel = Cvar_Get("in_midichannel", "1", CVAR_ARCHIVE);
    in.in_mididevice = Cvar_Get("in_mididevice", "0", CVAR_ARCHIVE);
    Cmd_AddCommand("midiinfo", MIDI_Info_f);
    in_mouse = Cvar_Get("in_mouse", "1", CVAR_ARCHIVE | CVAR_LATCH);
    in.in_logitechbug = Cvar_Get("in_logitechbug", "0", CVAR_ARCHIVE);
    in.in_joystick = Cvar_Get("in_joystick", "0", CVAR_ARCHIVE | CVAR_LATCH);
    in.in_joyBallScale = Cvar_Get("in_joyBallScale", "0.02", CVAR_ARCHIVE);
    in.in_debugjoystick = Cvar_Get("in_debugjoystick", "0", CVAR_TEMP);
    in.joy_threshold = Cvar_Get("joy_threshold", "0.15", CVAR_ARCHIVE);

    // Window and device messages reach the event queue through SDL's.
    if (!in.eventsStarted && SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) in.eventsStarted = true;
    Sys_SetMessagePump(WIN_PumpMessages);
    IN_Startup();
}

void IN_Shutdown(void) {
    // Has to come first: it needs mouseInitialized and relative as they were to release the grab,
    // relative mode and the cursor.
    IN_DeactivateMouse();
    in.mouseInitialized = false;
    in.relative = false;
    IN_ShutdownJoystick();
    IN_ShutdownMIDI();
    Cmd_RemoveCommand("midiinfo");
}

// Losing the focus frees the mouse at once. Gaining it only sets the flag, and the next IN_Frame
// takes the mouse if nothing else forbids it.
void IN_Activate(qboolean active) {
    in.appActive = active;
    if (!active) IN_DeactivateMouse();
}

void IN_Frame(void) {
    // Runs ahead of the mouse checks, whose early returns would otherwise silence the joystick
    // whenever the mouse is off or free.
    IN_JoyMove();
    if (in.in_midichannel) MIDI_SetChannel(in.in_midichannel->integer);

    if (!in.mouseInitialized) {
        // The start-up was put off for want of a window, and now there is one. The mouse itself is
        // first used on the next pass, as this one returns.
        if (in.mouseStartupDelayed && g_wv.hWnd) {
            Com_Printf("Proceeding with delayed mouse init\n");
            IN_StartupMouse();
            in.mouseStartupDelayed = false;
        }
        return;
    }
    cvar_t *fullscreen = Cvar_FindVar("r_fullscreen");
    // While this catcher bit is set in a window, the cursor is given back to the desktop.
    // Fullscreen and the 3dfxvgl driver keep the mouse held; a missing r_fullscreen counts as
    // windowed.
    if ((Key_GetCatcher() & 1) && (!fullscreen || !fullscreen->integer) &&
        strcmp(Cvar_VariableString("r_glDriver"), "3dfxvgl") != 0) {
        IN_DeactivateMouse();
        return;
    }
    if (!in.appActive) {
        IN_DeactivateMouse();
        return;
    }
    // Activation comes first because it sets the centre and clears old motion, on which the move
    // is measured.
    IN_ActivateMouse();
    IN_MouseMove();
}
