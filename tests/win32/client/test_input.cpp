// The game window's messages and the input devices, headless: SDL events
// pushed into SDL's own queue run the real dispatch into the system event
// queue on the offscreen video driver; the joystick is an SDL virtual one;
// the MIDI device is a FIFO standing where the device node would be.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/cl_local.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/events.h"
#include "core/sys.h"
#include "core/zone.h"
#include "public/keycodes.h"
#include "support/test_support.h"
#include "win32/client/in_midi.h"
#include "win32/client/win_local.h"
#include "win32/input.h"
#include "xvfb.h"

namespace {

// The part of a system event that the tests compare: type and both values, without time or
// pointer, so an expected list can be written as plain literals.
struct Ev {
    int type, value, value2;
    bool operator==(const Ev &o) const { return type == o.type && value == o.value && value2 == o.value2; }
};

// googletest finds this operator through the type's namespace and uses it to show the differing
// events when a comparison fails.
std::ostream &operator<<(std::ostream &os, const Ev &e) {
    return os << "{" << e.type << "," << e.value << "," << e.value2 << "}";
}

// value2 carries the key's direction, 1 for down and 0 for up, so Key(K_F1, true) equals {SE_KEY,
// K_F1, 1}.
Ev Key(int key, bool down) { return {SE_KEY, key, down ? 1 : 0}; }
Ev Char(int c) { return {SE_CHAR, c, 0}; }

// Takes events until the queue gives the empty one.
std::vector<Ev> Drain(std::vector<sysEvent_t> *raw = nullptr) {
    std::vector<Ev> out;
    for (;;) {
        // Getting an event also runs the platform's dispatch, which is why tests push SDL events
        // and then call only Drain.
        sysEvent_t ev = Sys_GetEvent();
        if (ev.evType == SE_NONE) return out;
        // The copy is taken before the payload below is freed, so a caller may read the plain
        // fields of raw, such as evTime, but must not follow evPtr.
        if (raw) raw->push_back(ev);
        // Whoever takes an event from the queue owns its payload and gives it back to the zone.
        if (ev.evPtr) Z_Free(ev.evPtr);
        out.push_back({ev.evType, ev.evValue, ev.evValue2});
    }
}

// Keeps the order of the key events and drops the rest. A press can also queue a character, and
// tests that care only for keys would otherwise have to list it.
std::vector<Ev> KeysOnly(const std::vector<Ev> &all) {
    std::vector<Ev> out;
    for (const Ev &e : all)
        if (e.type == SE_KEY) out.push_back(e);
    return out;
}

// Builds the event as SDL itself would deliver it. The modifiers travel inside the event, so a
// test can send Alt+Enter without pressing Alt first. SDL copies the event on push, so the local
// may go out of scope.
void PushKey(SDL_Scancode sc, bool down, Uint16 mod = KMOD_NONE) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.scancode = sc;
    ev.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    ev.key.keysym.mod = mod;
    SDL_PushEvent(&ev);
}

// data1 and data2 mean something only for some events; for SDL_WINDOWEVENT_MOVED they are the new
// x and y. The window id stays 0.
void PushWindowEvent(Uint8 what, int data1 = 0, int data2 = 0) {
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = what;
    ev.window.data1 = data1;
    ev.window.data2 = data2;
    SDL_PushEvent(&ev);
}

// Positive y is a turn away from the user, which the tests expect as K_MWHEELUP; negative y is
// K_MWHEELDOWN.
void PushWheel(int y) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = y;
    ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&ev);
}

void PushText(const char *text) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    // SDL's text event holds a small fixed buffer, so a longer string would be cut here; the
    // result is terminated either way.
    snprintf(ev.text.text, sizeof(ev.text.text), "%s", text);
    SDL_PushEvent(&ev);
}

// Shared by the tests that watch commands. Input::SetUp clears both, so a count starts from 0 in
// each of them.
int commandsSeen;
std::string lastCommand;
// Stands in for a real command handler. Argument 0 is the command's own name, so one function can
// serve both vid_restart and quit and still tell which was run.
void RecordCommand() {
    commandsSeen++;
    lastCommand = Cmd_Argv(0);
}

// The input layer on the offscreen driver, with or without a game window.
class Input : public tw::CoreTest {
protected:
    void SetUp() override {
        tw::CoreTest::SetUp();
        // SDL picks its video driver when the video subsystem starts, so the variable has to be
        // set before the next line.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // A failed assertion here skips the test's body, but TearDown still runs, so it must cope
        // with a window that was not made.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        commandsSeen = 0;
        lastCommand.clear();
    }
    // The input layer stops first, while the window it may have captured still exists; then the
    // window layer forgets the window, and only then is it destroyed. SDL_Quit ends the subsystems
    // that are left, however often they were started.
    void TearDown() override {
        IN_Shutdown();
        if (window_) {
            WIN_WindowDestroyed();
            SDL_DestroyWindow(window_);
        }
        SDL_Quit();
    }
    // Returns nothing because ASSERT_NE leaves the function with a plain return. Tests without a
    // window simply don't call this, and window_ stays null.
    void OpenWindow() {
        window_ = SDL_CreateWindow("Tarnwheel: Base", 0, 0, 320, 240, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        WIN_WindowCreated(window_);
        // Pumping first moves the driver's pending events into SDL's queue, where the flush can
        // reach them. Drain then empties the system queue, so a test sees only what it pushed
        // itself.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // what the window's opening said
        Drain();
    }
    // Starts the input layer and returns what it printed. Cvars that choose a device have to be
    // set before this call.
    std::string Start() {
        tw::PrintCapture cap;
        IN_Init();
        return cap.text();
    }
    SDL_Window *window_ = nullptr;
};

/* ---------------------------------------------------------- key mapping */

TEST(KeyMapping, ScanCodesGiveTheTablesKeys) {
    // Pairs such as keypad 8 and the up arrow share one scan code and differ only in the extended
    // bit, so both members are listed to prove that the bit survives the trip through
    // WIN_ScanCodeParam. F13 and the left GUI key must give 0, meaning no key.
    const struct {
        SDL_Scancode sc;
        int key;
    } cases[] = {
        {SDL_SCANCODE_KP_8, K_KP_UPARROW},      // keypad without NumLock: not extended
        {SDL_SCANCODE_UP, K_UPARROW},           // the arrow block: extended
        {SDL_SCANCODE_KP_ENTER, K_KP_ENTER},    {SDL_SCANCODE_RETURN, K_ENTER},
        {SDL_SCANCODE_KP_DIVIDE, K_KP_SLASH},   {SDL_SCANCODE_SLASH, '/'},
        {SDL_SCANCODE_NUMLOCKCLEAR, K_KP_NUMLOCK}, {SDL_SCANCODE_PAUSE, K_PAUSE},
        {SDL_SCANCODE_RALT, K_ALT},             {SDL_SCANCODE_LALT, K_ALT},
        {SDL_SCANCODE_RCTRL, K_CTRL},           {SDL_SCANCODE_RSHIFT, K_RSHIFT},
        {SDL_SCANCODE_F13, 0},                  {SDL_SCANCODE_F12, K_F12},
        {SDL_SCANCODE_KP_0, K_KP_INS},          {SDL_SCANCODE_INSERT, K_INS},
        {SDL_SCANCODE_KP_PERIOD, K_KP_DEL},     {SDL_SCANCODE_DELETE, K_DEL},
        {SDL_SCANCODE_KP_5, K_KP_5},            {SDL_SCANCODE_KP_MULTIPLY, '*'},
        {SDL_SCANCODE_KP_MINUS, K_KP_MINUS},    {SDL_SCANCODE_KP_PLUS, K_KP_PLUS},
        {SDL_SCANCODE_A, 'a'},                  {SDL_SCANCODE_SEMICOLON, K_SEMICOLON},
        {SDL_SCANCODE_GRAVE, '`'},              {SDL_SCANCODE_LGUI, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MapKey(WIN_ScanCodeParam(c.sc)), c.key) << SDL_GetScancodeName(c.sc);
}

// The argument is laid out like the lParam of a Win32 key message: scan code in bits 16 to 23,
// extended flag in bit 24. 0x80 is the first code past 127, and the flag must not bring 0xFF back
// into range. 0x48 gives the arrow with the flag and the keypad key without it.
TEST(KeyMapping, ScanCodesAbove127GiveNothing) {
    EXPECT_EQ(MapKey(0x80 << 16), 0);
    EXPECT_EQ(MapKey(0xFF << 16 | 1 << 24), 0);
    EXPECT_EQ(MapKey(0x48 << 16 | 1 << 24), K_UPARROW);
    EXPECT_EQ(MapKey(0x48 << 16), K_KP_UPARROW);
}

/* ------------------------------------------------------------- messages */

TEST_F(Input, KeysArriveWithTheRawClockOfTheDispatch) {
    Start();
    OpenWindow();
    PushKey(SDL_SCANCODE_F1, true);
    PushKey(SDL_SCANCODE_F1, false);
    // Read after the pushes and before the drain, so the check below ties evTime to the dispatch
    // rather than to the moment of the push.
    int before = Sys_RawMilliseconds();
    std::vector<sysEvent_t> raw;
    EXPECT_EQ(Drain(&raw), (std::vector<Ev>{Key(K_F1, true), Key(K_F1, false)}));
    int after = Sys_RawMilliseconds();
    for (const sysEvent_t &ev : raw) {
        EXPECT_GE(ev.evTime, before);
        EXPECT_LE(ev.evTime, after);
    }
}

// A pushed key travels the whole way: the platform queue, the common event
// loop, the key's binding and the command buffer.
TEST_F(Input, F1BoundToEchoPrintsThroughTheEventLoop) {
    // The static makes Key_Init run once per process, even when the test is repeated.
    static bool keys = (Key_Init(), true);
    (void)keys;
    Start();
    OpenWindow();
    // cls is global and outlives the test, so the state is put back before the result is checked.
    const int savedState = cls.state;
    cls.state = CA_ACTIVE;
    Cmd_ExecuteString("bind F1 \"echo f1\"");
    PushKey(SDL_SCANCODE_F1, true);
    PushKey(SDL_SCANCODE_F1, false);
    std::string printed;
    {
        tw::PrintCapture cap;
        // The loop turns the key press into its bound command and puts that in the command buffer;
        // Cbuf_Execute then runs it. Both must happen inside the capture, or the echo would be
        // missed.
        Com_EventLoop();
        Cbuf_Execute(0);
        printed = cap.text();
    }
    cls.state = savedState;
    Cmd_ExecuteString("unbind F1");
    EXPECT_EQ(printed, "f1 \n");  // echo ends each word with a blank
}

TEST_F(Input, ControlKeysAndTextBecomeCharacters) {
    Start();
    OpenWindow();
    PushKey(SDL_SCANCODE_BACKSPACE, true);
    // Ctrl with a letter becomes the letter's place in the alphabet: C is the third, so the
    // character is 3, while the key event still says 'c'.
    PushKey(SDL_SCANCODE_C, true, KMOD_LCTRL);
    PushKey(SDL_SCANCODE_ESCAPE, true);
    // The bytes C3 A9 decode to 3 * 64 + 41 = 233, or 0xE9, which fits in one byte. E2 82 AC
    // decodes to 0x20AC, which does not.
    PushText("a\xC3\xA9\xE2\x82\xAC!");  // a, e acute (0xE9), euro sign (dropped), !
    std::vector<Ev> got = Drain();
    std::vector<Ev> chars;
    for (const Ev &e : got)
        if (e.type == SE_CHAR) chars.push_back(e);
    EXPECT_EQ(chars, (std::vector<Ev>{Char(8), Char(3), Char(27), Char('a'), Char(0xE9), Char('!')}));
    // Keys and characters are compared in separate lists, so the test does not fix how the two
    // kinds interleave. The typed text adds no key events at all.
    EXPECT_EQ(KeysOnly(got), (std::vector<Ev>{Key(K_BACKSPACE, true), Key('c', true), Key(K_ESCAPE, true)}));
}

TEST_F(Input, AltEnterFlipsFullscreenWithoutAKeyEvent) {
    Cvar_Get("r_fullscreen", "0", CVAR_ARCHIVE | CVAR_LATCH);
    // The recorder takes the place of the real restart, so the test can count the request without
    // rebuilding the video.
    Cmd_AddCommand("vid_restart", RecordCommand);
    Start();
    OpenWindow();
    PushKey(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    // Neither a key nor a character may come out, or the game would also act on the Enter.
    EXPECT_TRUE(Drain().empty());
    cvar_t *fs = Cvar_FindVar("r_fullscreen");
    EXPECT_EQ(fs->integer, 1);
    // The dispatch only queues the command text; it runs here.
    Cbuf_Execute(0);
    EXPECT_EQ(commandsSeen, 1);
    EXPECT_EQ(lastCommand, "vid_restart");
    Cmd_RemoveCommand("vid_restart");
}

TEST_F(Input, MovingTheWindowKeepsItsPlaceUnmodified) {
    Cvar_Get("r_fullscreen", "0", CVAR_ARCHIVE | CVAR_LATCH);
    Start();
    OpenWindow();
    PushWindowEvent(SDL_WINDOWEVENT_MOVED, 140, 75);
    Drain();
    cvar_t *x = Cvar_FindVar("vid_xpos"), *y = Cvar_FindVar("vid_ypos");
    EXPECT_EQ(x->integer, 140);
    EXPECT_EQ(y->integer, 75);
    // The position is stored without leaving the modified flag set, so code that watches the flag
    // does not take a dragged window for a changed setting.
    EXPECT_FALSE(x->modified);
    EXPECT_FALSE(y->modified);
}

TEST_F(Input, FocusLossIsReportedAndReleasesTheMouse) {
    Cvar_Get("r_fullscreen", "0", CVAR_ARCHIVE | CVAR_LATCH);
    // -1 selects the mouse that is read through the window's messages, which needs no relative
    // mode and so works on the offscreen driver.
    Cvar_Set("in_mouse", "-1");
    Start();
    OpenWindow();
    // The frame captures the mouse and hides the cursor, which gives the focus loss something to
    // undo.
    IN_Frame();
    // The offscreen driver never grabs an unfocused window: the hidden
    // cursor shows the capture.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    Cvar_Set("developer", "1");
    tw::PrintCapture cap;
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Drain();
    EXPECT_NE(cap.text().find("VID_AppActivate: 0\n"), std::string::npos) << cap.text();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_EQ(appActive, 0);
    // A further frame runs because capture is decided once a frame: releasing the mouse is not
    // enough if the next frame takes it again.
    IN_Frame();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "an inactive window keeps the mouse free";
}

TEST_F(Input, CloseRequestQueuesQuit) {
    Start();
    OpenWindow();
    // The recorder lets the test outlive its own quit command.
    Cmd_AddCommand("quit", RecordCommand);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    Drain();
    Cbuf_Execute(0);
    EXPECT_EQ(commandsSeen, 1);
    EXPECT_EQ(lastCommand, "quit");
    Cmd_RemoveCommand("quit");
}

// Real X events, typed by xdotool into a window on an X server of the
// test's own, take the same way.
TEST(XInput, TypedKeysAndClicksReachTheQueue) {
    // A plain test rather than the Input fixture, whose SetUp would force the offscreen driver.
    // The server is declared first, so it is destroyed after SDL has let go of its window.
    tw::Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    tw::InitCoreServices();
    ASSERT_TRUE(x.StartVideo()) << SDL_GetError();
    Cvar_Set("in_mouse", "-1");
    Cvar_Get("r_fullscreen", "0", CVAR_ARCHIVE | CVAR_LATCH);
    IN_Init();
    SDL_Window *window = SDL_CreateWindow("Tarnwheel: Base", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    WIN_WindowCreated(window);
    SDL_PumpEvents();
    // With no window manager, keys go to the window under the pointer; the
    // search waits until the window is on the screen.
    ASSERT_EQ(x.Run("timeout 10 xdotool search --sync --onlyvisible --name 'Tarnwheel: Base' "
                    "mousemove --window %1 100 100 sleep 0.2"),
              0);
    // Drops what showing the window and moving the pointer have queued.
    Drain();
    // Each key and the click give a press and a release, six events in all. X counts the right
    // button as 3, which arrives as K_MOUSE2.
    ASSERT_EQ(x.Run("xdotool key F1 KP_Enter click 3"), 0);
    std::vector<Ev> keys;
    // The events come through another process, so the test polls: at most 500 rounds of 10 ms,
    // about five seconds, ending early once six have arrived.
    for (int i = 0; i < 500 && keys.size() < 6; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const Ev &e : KeysOnly(Drain())) keys.push_back(e);
    }
    EXPECT_EQ(keys, (std::vector<Ev>{Key(K_F1, true), Key(K_F1, false), Key(K_KP_ENTER, true),
                                     Key(K_KP_ENTER, false), Key(K_MOUSE2, true), Key(K_MOUSE2, false)}));
    IN_Shutdown();
    WIN_WindowDestroyed();
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// With in_mouse 1 under X, SDL's relative mode takes the motion, buttons and
// the wheel in place of the window's messages.
TEST(XInput, RelativeMouseTakesMotionButtonsAndWheel) {
    tw::Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    tw::InitCoreServices();
    ASSERT_TRUE(x.StartVideo()) << SDL_GetError();
    Cvar_Get("r_fullscreen", "0", CVAR_ARCHIVE | CVAR_LATCH);
    Cvar_Set("in_mouse", "1");
    // No window exists yet, so the mouse start is put off to the first IN_Frame that finds one.
    // The printed lines below show that it happens there.
    IN_Init();
    SDL_Window *window = SDL_CreateWindow("Tarnwheel: Base", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    WIN_WindowCreated(window);
    std::string started;
    {
        tw::PrintCapture cap;
        IN_Frame();
        started = cap.text();
    }
    EXPECT_EQ(started, "Proceeding with delayed mouse init\nInitializing DirectInput...\nDirectInput initialized.\n");
    // Still 1, so relative mode was accepted and the start did not fall back to -1.
    EXPECT_EQ(in_mouse->integer, 1);
    IN_Frame();  // active: relative mode on
    Drain();
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.xrel = 7;
    ev.motion.yrel = -3;
    // The same motion is pushed twice to show that motion adds up between frames: 7 + 7 = 14 and
    // -3 - 3 = -6.
    SDL_PushEvent(&ev);
    SDL_PushEvent(&ev);
    // SDL_Event is a union, so it is cleared before reuse; otherwise the motion's fields would
    // show through in the button's.
    ev = {};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_X1;
    SDL_PushEvent(&ev);
    ev = {};
    ev.type = SDL_MOUSEWHEEL;
    ev.wheel.y = 3;  // one event is one notch pair, as the device reports it
    SDL_PushEvent(&ev);
    // Buttons and wheel are queued during the drain, but motion must wait for the next frame. If
    // it came out here, KeysOnly would drop it and the check on moved would fail.
    std::vector<Ev> keys = KeysOnly(Drain());
    EXPECT_EQ(keys, (std::vector<Ev>{Key(K_MOUSE4, true), Key(K_MWHEELUP, true), Key(K_MWHEELUP, false)}));
    IN_Frame();
    std::vector<Ev> moved;
    for (const Ev &e : Drain())
        if (e.type == SE_MOUSE) moved.push_back(e);
    EXPECT_EQ(moved, (std::vector<Ev>{{SE_MOUSE, 14, -6}}));
    IN_Shutdown();
    WIN_WindowDestroyed();
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The console open in a window gives the cursor back; closed again, the
// relative mouse returns, and its motion turns a connected client's view:
// the yaw of the next user command moves, the one after stays.
TEST(XInput, ConsoleReleasesTheCursorAndMotionTurnsTheView) {
    tw::Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    tw::InitCoreServices();
    ASSERT_TRUE(x.StartVideo()) << SDL_GetError();
    static bool input = (CL_InitInput(), true);
    (void)input;
    Cvar_Get("r_fullscreen", "0", CVAR_ARCHIVE | CVAR_LATCH);
    Cvar_Set("in_mouse", "1");
    // With smoothing off, the whole motion goes into one user command, which the comparison of the
    // last two commands relies on.
    Cvar_Set("m_filter", "0");
    IN_Init();
    SDL_Window *window = SDL_CreateWindow("Tarnwheel: Base", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    WIN_WindowCreated(window);
    IN_Frame();  // the delayed start
    IN_Frame();
    EXPECT_TRUE(SDL_GetRelativeMouseMode());
    const int savedState = cls.state;
    cls.keyCatchers = KEYCATCH_CONSOLE;
    IN_Frame();
    EXPECT_FALSE(SDL_GetRelativeMouseMode()) << "the console keeps the cursor";
    // With no catcher set the next frame must take the mouse again on its own, without a restart
    // of the input layer.
    cls.keyCatchers = 0;
    IN_Frame();
    EXPECT_TRUE(SDL_GetRelativeMouseMode());
    Drain();

    const int yaw = 1;  // pitch, yaw, roll
    cls.state = CA_ACTIVE;
    cl.viewangles[yaw] = 0;
    CL_CreateNewCommands();  // a command with no motion first
    // The commands sit in a ring; the mask wraps the running command number to its slot. This yaw
    // is the baseline for the two that follow.
    const int still = cl.cmds[cl.cmdNumber & CL_CMD_MASK].angles[yaw];
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.xrel = 20;
    SDL_PushEvent(&ev);
    Com_EventLoop();  // the motion is taken in while the queue is read
    IN_Frame();       // and handed on once a frame
    // The frame has queued the summed motion as a mouse event, and this second pass hands it to
    // the client.
    Com_EventLoop();
    CL_CreateNewCommands();
    const int turned = cl.cmds[cl.cmdNumber & CL_CMD_MASK].angles[yaw];
    CL_CreateNewCommands();
    const int after = cl.cmds[cl.cmdNumber & CL_CMD_MASK].angles[yaw];
    cls.state = savedState;
    // Angles wrap at 16 bits, so a small turn to the right from 0 may be stored as, say, 65354.
    // Read as a signed 16-bit number that is -182, which compares below 0 as it should.
    EXPECT_LT((int16_t)turned, (int16_t)still) << "moving right turns the view right";
    // The motion was used up by the command before; if it were kept, the view would go on turning.
    EXPECT_EQ(after, turned);
    IN_Shutdown();
    WIN_WindowDestroyed();
    SDL_DestroyWindow(window);
    SDL_Quit();
}

/* ---------------------------------------------------------------- mouse */

TEST_F(Input, MouseStartWaitsForTheWindowThenFallsBackWithoutRelativeMode) {
    std::string started = Start();
    EXPECT_NE(started.find("No window for DirectInput mouse init, delaying\n"), std::string::npos) << started;
    {
        tw::PrintCapture cap;
        // A frame without a window must keep waiting in silence, or the message would be repeated
        // every frame.
        IN_Frame();
        EXPECT_EQ(cap.text(), "") << "still no window";
    }
    OpenWindow();
    tw::PrintCapture cap;
    IN_Frame();
    EXPECT_EQ(cap.text(),
              "Proceeding with delayed mouse init\n"
              "Initializing DirectInput...\n"
              "Couldn't open DI mouse device\n"
              "Falling back to Win32 mouse support...\n");
    // The fallback is written back to the cvar, so later frames use the window mouse and don't try
    // relative mode again.
    EXPECT_EQ(in_mouse->integer, -1);
}

TEST_F(Input, WheelNotchesQueueOnePairEachOnce) {
    Cvar_Get("r_fullscreen", "0", CVAR_ARCHIVE | CVAR_LATCH);
    Cvar_Set("in_mouse", "-1");
    Start();
    OpenWindow();
    IN_Frame();
    // Two notches in one event give two pairs and the single notch down gives one, three pairs in
    // all. A wheel has no held state, so each press is followed at once by its release.
    PushWheel(2);
    PushWheel(-1);
    EXPECT_EQ(KeysOnly(Drain()), (std::vector<Ev>{Key(K_MWHEELUP, true), Key(K_MWHEELUP, false),
                                                   Key(K_MWHEELUP, true), Key(K_MWHEELUP, false),
                                                   Key(K_MWHEELDOWN, true), Key(K_MWHEELDOWN, false)}));
}

TEST_F(Input, WindowMouseButtonsAndMotionFromTheCentre) {
    Cvar_Get("r_fullscreen", "0", CVAR_ARCHIVE | CVAR_LATCH);
    Cvar_Set("in_mouse", "-1");
    Start();
    OpenWindow();
    IN_Frame();  // activates: the cursor goes to the centre
    Drain();
    // The window is 320 by 240, so its centre is 160, 120; the cursor is put 12 to the right of it
    // and 5 above.
    SDL_WarpMouseInWindow(window_, 160 + 12, 120 - 5);
    SDL_Event ev{};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&ev);
    // Only the type changes; the button number stays from the press.
    ev.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&ev);
    std::vector<Ev> keys = KeysOnly(Drain());
    EXPECT_EQ(keys, (std::vector<Ev>{Key(K_MOUSE2, true), Key(K_MOUSE2, false)}));
    // The window mouse measures the cursor's distance from the centre once a frame, which yields
    // 12, -5, and then moves the cursor back. Without that step the next frame would report the
    // same distance again.
    IN_Frame();
    EXPECT_EQ(Drain(), (std::vector<Ev>{{SE_MOUSE, 12, -5}}));
    IN_Frame();
    EXPECT_TRUE(Drain().empty()) << "the cursor went back to the centre";
}

/* ------------------------------------------------------------- joystick */

class Joystick : public Input {
protected:
    // Attaches a virtual joystick with 6 axes, 20 buttons and 1 hat. The fixture keeps its own
    // handle to drive it, apart from the one the input layer opens.
    void SetUp() override {
        Input::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 20, 1);
        ASSERT_GE(index, 0) << SDL_GetError();
        stick_ = SDL_JoystickOpen(index);
        ASSERT_NE(stick_, nullptr);
        // Centres every axis, so that the first poll does not depend on a starting value.
        for (int axis = 0; axis < 6; axis++) SDL_JoystickSetVirtualAxis(stick_, axis, 0);
        Cvar_Set("in_joystick", "1");
    }
    void TearDown() override {
        // The input layer lets go of the joystick before the fixture closes its handle.
        // Input::TearDown shuts it down once more, so IN_Shutdown has to bear repeated calls.
        // stick_ may be null here, which SDL_JoystickClose rejects without harm.
        IN_Shutdown();
        SDL_JoystickClose(stick_);
        Input::TearDown();
    }
    // One frame reads the device, and the drain returns what it queued: only changes since the
    // last poll, not the keys still held.
    std::vector<Ev> Poll() {
        IN_Frame();
        return Drain();
    }
    SDL_Joystick *stick_ = nullptr;
};

TEST_F(Joystick, StartPrintsWhatWasFound) {
    std::string started = Start();
    std::string name = SDL_JoystickName(stick_);
    // Each line is sought on its own, so the order of the lines is not fixed by this test. The
    // name comes from SDL because the virtual device chooses it.
    for (const std::string &line : {std::string("Joystick found.\n"), "Pname: " + name + "\n",
                                    std::string("OemVxD: \nRegKey: \n"), std::string("Numbuttons: 20 / 32\n"),
                                    std::string("Axis: 6 / 6\n"), std::string("Caps: 0x1f\n"),
                                    std::string("HASPOV\n")})
        EXPECT_NE(started.find(line), std::string::npos) << line << " in\n" << started;
}

TEST_F(Joystick, InactiveAndMissing) {
    Cvar_Set("in_joystick", "0");
    EXPECT_NE(Start().find("Joystick is not active.\n"), std::string::npos);
    IN_Shutdown();
    Cvar_Set("in_joystick", "1");
    SDL_JoystickClose(stick_);
    // Cleared so that TearDown does not close the same handle twice.
    stick_ = nullptr;
    // This takes a device index, not a handle, and counts on the virtual joystick being the first
    // device.
    SDL_JoystickDetachVirtual(0);
    EXPECT_NE(Start().find("joystick not found -- driver not present\n"), std::string::npos);
}

TEST_F(Joystick, AxesPastTheThresholdPressArrows) {
    Start();
    // The first poll takes any events of the start, so the lists below hold only the effects of
    // the moves.
    Poll();
    SDL_JoystickSetVirtualAxis(stick_, 0, -32768);  // X at 0
    EXPECT_EQ(Poll(), (std::vector<Ev>{Key(K_LEFTARROW, true)}));
    // Returning to the centre must release the key; no other key stands for the middle.
    SDL_JoystickSetVirtualAxis(stick_, 0, 0);  // centre
    EXPECT_EQ(Poll(), (std::vector<Ev>{Key(K_LEFTARROW, false)}));
    // Inside the threshold (0.1 of the way) nothing happens.
    SDL_JoystickSetVirtualAxis(stick_, 1, 3277);
    EXPECT_TRUE(Poll().empty());
    // Each end of an axis has its own key. The first two axes give arrows, the next two give
    // joystick keys: the low end of axis 2 is K_JOY1 + 15 and the high end of axis 3 is K_JOY1 +
    // 18. The events come in axis order.
    SDL_JoystickSetVirtualAxis(stick_, 1, 32767);
    SDL_JoystickSetVirtualAxis(stick_, 2, -32768);
    SDL_JoystickSetVirtualAxis(stick_, 3, 32767);
    EXPECT_EQ(Poll(), (std::vector<Ev>{Key(K_DOWNARROW, true), Key(K_JOY1 + 15, true), Key(K_JOY1 + 18, true)}));
}

TEST_F(Joystick, ButtonsAndHatBecomeKeys) {
    Start();
    Poll();
    // Buttons 0 and 19 are the first and last of the twenty; each gives K_JOY1 plus its number. In
    // the next poll button 19 is still held and must not be reported again.
    SDL_JoystickSetVirtualButton(stick_, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(stick_, 19, SDL_PRESSED);
    EXPECT_EQ(Poll(), (std::vector<Ev>{Key(K_JOY1, true), Key(K_JOY1 + 19, true)}));
    SDL_JoystickSetVirtualButton(stick_, 0, SDL_RELEASED);
    EXPECT_EQ(Poll(), (std::vector<Ev>{Key(K_JOY1, false)}));

    // Each row builds on the one before it, so the rows can't be reordered: the list holds only
    // what changed. Up, down, right and left are K_JOY1 + 23 to + 26, and changes come in key
    // order, so going from right to down lists the press of 24 before the release of 25.
    const struct {
        Uint8 hat;
        std::vector<Ev> keys;
    } hats[] = {
        {SDL_HAT_UP, {Key(K_JOY1 + 23, true)}},
        {SDL_HAT_RIGHT, {Key(K_JOY1 + 23, false), Key(K_JOY1 + 25, true)}},
        {SDL_HAT_DOWN, {Key(K_JOY1 + 24, true), Key(K_JOY1 + 25, false)}},
        {SDL_HAT_LEFT, {Key(K_JOY1 + 24, false), Key(K_JOY1 + 26, true)}},
        {SDL_HAT_LEFTUP, {Key(K_JOY1 + 26, false)}},  // diagonals are no direction
        {SDL_HAT_UP, {Key(K_JOY1 + 23, true)}},
        {SDL_HAT_CENTERED, {Key(K_JOY1 + 23, false)}},
    };
    for (const auto &h : hats) {
        SDL_JoystickSetVirtualHat(stick_, 0, h.hat);
        EXPECT_EQ(Poll(), h.keys) << "hat " << (int)h.hat;
    }
}

TEST_F(Joystick, BallAxesMoveTheMouseAndTheDebugLineShowsAll) {
    Start();
    Poll();
    SDL_JoystickSetVirtualAxis(stick_, 4, 1000);
    SDL_JoystickSetVirtualAxis(stick_, 5, -32768);
    SDL_JoystickSetVirtualButton(stick_, 1, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(stick_, 0, SDL_HAT_DOWN);
    Cvar_Set("in_debugjoystick", "1");
    tw::PrintCapture cap;
    std::vector<Ev> got = Poll();
    // Button 1 alone is the mask 2, and the hat pointing down is 180 degrees in hundredths, 18000.
    // The four centred axes show as fractions, the two ball axes as raw values.
    EXPECT_EQ(cap.text(), "       2 18000  0.00  0.00  0.00  0.00   1000 -32768\n");
    ASSERT_FALSE(got.empty());
    // 1000 * 0.02 is 20, and -32768 * 0.02 is -655.36, which is cut toward zero to -655. The
    // button and hat queue their keys earlier in the frame, so the mouse event is the last.
    EXPECT_EQ(got.back(), (Ev{SE_MOUSE, 20, -655}));  // times 0.02, truncated
}

/* ----------------------------------------------------------------- MIDI */

// The parser over byte strings: which keys come out.
std::vector<Ev> ParseMidi(const std::vector<int> &bytes, int channel = 1) {
    // The tables hold plain ints so that they can be written without casts; they are narrowed to
    // bytes here.
    std::vector<byte> b(bytes.begin(), bytes.end());
    std::vector<Ev> out;
    midiParser_t p;
    // Each call starts from a reset parser, so no running status or held note leaks from one case
    // into the next.
    MIDI_ParserReset(&p);
    MIDI_Parse(&p, b.data(), b.size(), channel,
               [](void *ctx, int key, qboolean down) {
                   ((std::vector<Ev> *)ctx)->push_back(Key(key, down));
               },
               &out);
    return out;
}

TEST(MidiParser, NotesOnTheChannelBecomeAuxKeys) {
    // Notes 60 to 75 map to K_AUX1 up to K_AUX1 + 15; notes outside give nothing. A data byte
    // without a new status reuses the last one, so 0x90, 60, 100, 62, 100, 60, 0 is three
    // messages. Releases are reported only for notes that are down.
    const struct {
        const char *what;
        std::vector<int> bytes;
        std::vector<Ev> keys;
    } cases[] = {
        {"note on and off", {0x90, 60, 100, 0x80, 60, 64}, {Key(K_AUX1, true), Key(K_AUX1, false)}},
        {"velocity 0 releases", {0x90, 61, 1, 0x90, 61, 0}, {Key(K_AUX1 + 1, true), Key(K_AUX1 + 1, false)}},
        {"running status", {0x90, 60, 100, 62, 100, 60, 0}, {Key(K_AUX1, true), Key(K_AUX1 + 2, true), Key(K_AUX1, false)}},
        {"note 59 gives nothing", {0x90, 59, 100}, {}},
        {"note 75 is the last key", {0x90, 75, 100}, {Key(K_AUX1 + 15, true)}},
        {"note 76 would be LWINKEY", {0x90, 76, 100, 0x90, 95, 100}, {}},
        {"another channel", {0x91, 60, 100}, {}},
        {"real-time bytes inside a message", {0x90, 0xF8, 60, 0xFE, 100}, {Key(K_AUX1, true)}},
        {"exclusive data is skipped", {0x90, 0xF0, 60, 100, 0xF7, 60, 100}, {}},
        {"a status byte ends exclusive data", {0xF0, 1, 2, 0x90, 60, 100}, {Key(K_AUX1, true)}},
        {"a program change keeps its running status", {0xC0, 60, 61, 0x90, 60, 1}, {Key(K_AUX1, true)}},
        {"a release without a press", {0x80, 60, 0}, {}},
        {"data with no status", {60, 100, 0x90}, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(ParseMidi(c.bytes), c.keys) << c.what;
    // The low four bits of the status count channels from 0, while the setting counts from 1, so
    // 0x93 belongs to channel 4.
    EXPECT_EQ(ParseMidi({0x93, 60, 100}, 4), (std::vector<Ev>{Key(K_AUX1, true)}));
}

class Midi : public Input {
protected:
    void SetUp() override {
        Input::SetUp();
        node_ = dir_.path() + "/midiC1D0";
        ASSERT_EQ(mkfifo(node_.c_str(), 0600), 0);
        // A second node under a lower card number makes index 1 depend on the sorting, not on the
        // order of creation.
        ASSERT_EQ(mkfifo((dir_.path() + "/midiC0D2").c_str(), 0600), 0);
        // The folder has to be set before the test calls Start, which looks for the devices there.
        MIDI_SetDeviceFolder(dir_.path().c_str());
        Cvar_Set("in_midi", "1");
        Cvar_Set("in_mididevice", "1");  // sorted by card: midiC0D2, midiC1D0
    }
    // Writes bytes to the device and waits until the reader has taken them.
    std::vector<Ev> Play(int fd, const std::vector<int> &bytes, size_t expect) {
        std::vector<byte> b(bytes.begin(), bytes.end());
        EXPECT_EQ(write(fd, b.data(), b.size()), (ssize_t)b.size());
        std::vector<Ev> got;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The device is read outside this call's control, so the loop polls until the expected
        // number of keys has come, for at most five seconds.
        while (got.size() < expect && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (const Ev &e : Drain()) got.push_back(e);
        }
        // A further short wait catches keys beyond the expected ones; without it a note that
        // should be ignored could arrive after the check.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const Ev &e : Drain()) got.push_back(e);
        return got;
    }
    tw::TempDir dir_;
    std::string node_;
};

TEST_F(Midi, NotesFromTheDeviceArriveAsKeys) {
    Start();
    // Opening a FIFO for writing without blocking fails when nobody has it open for reading, so
    // success proves that Start opened this node.
    int fd = open(node_.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << "the reader holds the node open";
    EXPECT_EQ(Play(fd, {0x90, 60, 100}, 1), (std::vector<Ev>{Key(K_AUX1, true)}));
    // The bytes begin with data, so the note-on status of the previous write must still hold: 60
    // at velocity 0 is a release. Notes 59 and 76 lie outside the range and 0x92 is channel 3, so
    // one key comes out.
    EXPECT_EQ(Play(fd, {60, 0, 0x90, 59, 90, 0x90, 76, 90, 0x92, 61, 90}, 1), (std::vector<Ev>{Key(K_AUX1, false)}));
    EXPECT_EQ(Play(fd, {0x90, 63, 90, 0x80, 63, 0}, 2), (std::vector<Ev>{Key(K_AUX1 + 3, true), Key(K_AUX1 + 3, false)}));
    close(fd);
}

TEST_F(Midi, InfoListsTheDevices) {
    Start();
    tw::PrintCapture cap;
    Cmd_ExecuteString("midiinfo");
    // The stars mark the device in use and the dots the others. With in_mididevice at 1 that is
    // the second node in sorted order.
    EXPECT_EQ(cap.text(),
              "\nMIDI control:       enabled\n"
              "port:               1\n"
              "channel:            1\n"
              "current device:     1\n"
              "number of devices:  2\n"
              "...device  0:       midiC0D2\n"
              "...manufacturer ID: 0x0\n"
              "...product ID:      0x0\n\n"
              "***device  1:       midiC1D0\n"
              "...manufacturer ID: 0x0\n"
              "...product ID:      0x0\n\n");
}

TEST_F(Midi, AMissingDeviceWarns) {
    // Only indices 0 and 1 exist here, so the warning has no device name to show and prints empty
    // quotes.
    Cvar_Set("in_mididevice", "5");
    EXPECT_NE(Start().find("WARNING: could not open MIDI device 5: ''\n"), std::string::npos);
}

}  // namespace
