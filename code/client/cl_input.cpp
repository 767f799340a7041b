// Input buttons and user commands: the '+'/'-' commands bound keys run, the
// sampling of buttons, mouse and joystick into one user command per common
// frame, and the client messages that carry commands, reliable commands and
// the eye information to the server, paced by cl_maxpackets.
//
// A button remembers which two keys hold it and how long it was held in the
// frame, so a fraction of a frame's hold moves the view by that fraction and
// a tap shorter than a frame still sets its bit once (wasPressed).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/strutil.h"
#include "net/delta.h"

/* ------------------------------------------------------------- the state */

enum { PITCH, YAW, ROLL };
// Joystick axes.
enum { AXIS_SIDE, AXIS_FORWARD, AXIS_UP };

// Degrees to a 16-bit turn, wrapped by the mask: 90 gives 16384, and -90 gives 49152, which is
// -16384 once stored in a signed 16-bit field.
#define ANGLE2SHORT(x) ((int)((x)*65536 / 360) & 65535)
#define SHORT2ANGLE(x) ((x) * (360.0f / 65536))

// Bit 2 of the command's buttons. KeyMove sets or clears it from the run state, which is why no
// command pair is registered for buttons[2].
static constexpr int BUTTON_RUN = 4;
static constexpr int BUTTON_ANY = 2048;
// The limit on commands in one packet. CL_WritePacket sends the count as a single byte and keeps
// the newest commands when there are more.
static constexpr int MAX_PACKET_USERCMDS = 32;

// The module's whole state, zeroed at start. The cvar pointers are null until CL_InitInput has
// run, and the code below reads them without a check, so that call has to come first.
static struct {
    kbutton_t left, right, forward, back, lookup, lookdown;
    kbutton_t moveleft, moveright, moveup, movedown, strafe, speed;
    kbutton_t buttons[CL_NUM_ACTION_BUTTONS];
    qboolean mlooking;
    // While set, mouse motion moves the UI cursor and no longer collects for the view.
    qboolean uiMouseMode;
    int frameMsec;  // length of the last common frame, at least 1
    int lastFrameTime;

    cvar_t *cl_nodelta, *cl_debugMove;
    cvar_t *cl_yawspeed, *cl_pitchspeed, *cl_anglespeedkey, *cl_run, *cl_freelook;
    cvar_t *sensitivity, *cl_mouseAccel, *cl_showmouserate, *cl_platformSensitivity;
    cvar_t *m_pitch, *m_yaw, *m_forward, *m_side, *m_filter;
    cvar_t *cl_maxpackets, *cl_packetdup, *cl_showSend, *cl_lanForcePackets;
} in;

/* --------------------------------------------------------------- buttons */

void IN_KeyDown(kbutton_t *b) {
    // Bound keys arrive as "+forward 119 5000": the key number, then the time of the press. Typed
    // at the console there is no key, and -1 stands for it, since 0 marks a free slot in down[].
    const char *c = Cmd_Argv(1);
    int k = c[0] ? atoi(c) : -1;
    if (k == b->down[0] || k == b->down[1]) return;  // repeating
    if (!b->down[0]) {
        b->down[0] = k;
    } else if (!b->down[1]) {
        b->down[1] = k;
    } else {
        // The third key is not remembered, so its later release matches neither slot and IN_KeyUp
        // ignores it.
        Com_Printf("Three keys down for a button!\n");
        return;
    }
    // A second key on a button already held must not restart downtime, or the hold before it would
    // be lost.
    if (b->active) return;
    // A typed command has no time, so downtime becomes 0, which CL_KeyState takes as held for the
    // whole frame.
    b->downtime = atoi(Cmd_Argv(2));
    b->active = qtrue;
    b->wasPressed = qtrue;
}

void IN_KeyUp(kbutton_t *b) {
    const char *c = Cmd_Argv(1);
    if (!c[0]) {  // typed without a key: let go whatever holds it
        b->down[0] = b->down[1] = 0;
        b->active = qfalse;
        return;
    }
    int k = atoi(c);
    if (b->down[0] == k) {
        b->down[0] = 0;
    } else if (b->down[1] == k) {
        b->down[1] = 0;
    } else {
        return;  // a key it never saw
    }
    // The button stays active until both slots are free, so letting go of one of two keys does not
    // stop the movement.
    if (b->down[0] || b->down[1]) return;  // another key still holds it
    b->active = qfalse;
    int uptime = atoi(Cmd_Argv(2));
    if (uptime) {
        // Adds the finished hold to msec, which CL_KeyState reads later: down at 1000 and up at
        // 1012 adds 12. wasPressed is left alone, so CmdButtons still sees a tap that began and
        // ended between two commands.
        b->msec += uptime - b->downtime;
    } else {
        // A release without a time, such as the ones Key_ClearStates and IN_MouseOn cause, counts
        // as half a frame.
        b->msec += in.frameMsec / 2;
    }
}

// The part of this frame the button was held, 0..1.
float CL_KeyState(kbutton_t *key) {
    int msec = key->msec;
    // Reading uses up the hold: msec is cleared here and downtime moves up to now below. A second
    // call for the same button in one frame would return about 0, so each button may be sampled
    // only once per command.
    key->msec = 0;
    int now = Com_FrameTime();
    if (key->active) {
        if (!key->downtime) {
            msec = now;
        } else {
            msec += now - key->downtime;
        }
        key->downtime = now;
    }
    // With a 20 ms frame, 12 ms held gives 0.6. The clamps matter when frameMsec was itself cut:
    // 500 ms held against a frame limited to 200 would give 2.5.
    float val = (float)msec / (float)in.frameMsec;
    if (val < 0) val = 0;
    if (val > 1) val = 1;
    return val;
}

// One '+' and '-' handler pair per button, registered from a table.
#define BUTTON_PAIR(name, field)                                 \
    static void IN_##name##Down(void) { IN_KeyDown(&in.field); } \
    static void IN_##name##Up(void) { IN_KeyUp(&in.field); }
// Each line makes a Down and an Up function, because a console command takes no argument that
// could name its button. A new button needs a line here and a row in buttonCommands.
BUTTON_PAIR(Left, left)
BUTTON_PAIR(Right, right)
BUTTON_PAIR(Forward, forward)
BUTTON_PAIR(Back, back)
BUTTON_PAIR(LookUp, lookup)
BUTTON_PAIR(LookDown, lookdown)
BUTTON_PAIR(MoveLeft, moveleft)
BUTTON_PAIR(MoveRight, moveright)
BUTTON_PAIR(MoveUp, moveup)
BUTTON_PAIR(MoveDown, movedown)
BUTTON_PAIR(Strafe, strafe)
BUTTON_PAIR(Speed, speed)
BUTTON_PAIR(Button0, buttons[0])
BUTTON_PAIR(Button1, buttons[1])
BUTTON_PAIR(Button3, buttons[3])
BUTTON_PAIR(Button4, buttons[4])
BUTTON_PAIR(Button5, buttons[5])
BUTTON_PAIR(Button6, buttons[6])
BUTTON_PAIR(Button7, buttons[7])
BUTTON_PAIR(Button8, buttons[8])
BUTTON_PAIR(Button9, buttons[9])
BUTTON_PAIR(Button10, buttons[10])
BUTTON_PAIR(Button11, buttons[11])
BUTTON_PAIR(Button12, buttons[12])
BUTTON_PAIR(Button13, buttons[13])
BUTTON_PAIR(Button14, buttons[14])
#undef BUTTON_PAIR

static const struct {
    const char *name;  // without its '+' or '-'
    xcommand_t down, up;
} buttonCommands[] = {
    {"left", IN_LeftDown, IN_LeftUp},
    {"right", IN_RightDown, IN_RightUp},
    {"forward", IN_ForwardDown, IN_ForwardUp},
    {"back", IN_BackDown, IN_BackUp},
    {"lookup", IN_LookUpDown, IN_LookUpUp},
    {"lookdown", IN_LookDownDown, IN_LookDownUp},
    {"strafe", IN_StrafeDown, IN_StrafeUp},
    {"moveleft", IN_MoveLeftDown, IN_MoveLeftUp},
    {"moveright", IN_MoveRightDown, IN_MoveRightUp},
    {"speed", IN_SpeedDown, IN_SpeedUp},
    {"moveup", IN_MoveUpDown, IN_MoveUpUp},
    {"movedown", IN_MoveDownDown, IN_MoveDownUp},
    {"attackprimary", IN_Button0Down, IN_Button0Up},
    {"attacksecondary", IN_Button1Down, IN_Button1Up},
    {"use", IN_Button3Down, IN_Button3Up},
    {"leanleft", IN_Button4Down, IN_Button4Up},
    {"leanright", IN_Button5Down, IN_Button5Up},
    {"button6", IN_Button6Down, IN_Button6Up},
    {"button7", IN_Button7Down, IN_Button7Up},
    {"button8", IN_Button8Down, IN_Button8Up},
    {"button9", IN_Button9Down, IN_Button9Up},
    {"button10", IN_Button10Down, IN_Button10Up},
    {"button11", IN_Button11Down, IN_Button11Up},
    {"button12", IN_Button12Down, IN_Button12Up},
    {"button13", IN_Button13Down, IN_Button13Up},
    {"button14", IN_Button14Down, IN_Button14Up},
};

static void IN_MLookDown(void) { in.mlooking = qtrue; }

static void IN_MLookUp(void) {
    in.mlooking = qfalse;
    // Without free look the pitch does not follow the mouse once the key is up, so the view goes
    // back to level.
    if (!in.cl_freelook->integer) IN_CenterView();
}

// The server's delta is added to the angles the client sends, so level means the negated delta: a
// delta of 4096 is 22.5 degrees, and the pitch becomes -22.5.
void IN_CenterView(void) { cl.viewangles[PITCH] = -SHORT2ANGLE(cl.snap.ps.delta_angles[PITCH]); }

void CL_ClearButtons(void) { memset(in.buttons, 0, sizeof(in.buttons)); }

/* ----------------------------------------------------------- mouse modes */

void IN_MouseOn(void) {
    // Only the change into UI mode releases the held keys; a second call while already in it
    // leaves them alone. The releases go through CL_KeyEvent so that the bound '-' commands run,
    // and they come before the flag changes because CL_KeyEvent reads it.
    if (!in.uiMouseMode) {
        for (int key = 0; key < 188; key++) {
            if (Key_IsDown(key)) CL_KeyEvent(key, qfalse, 0);
        }
    }
    in.uiMouseMode = qtrue;
}

void IN_MouseOff(void) { in.uiMouseMode = qfalse; }

qboolean IN_UIMouseMode(void) { return in.uiMouseMode; }

void IN_MouseToggle(void) {
    if (in.uiMouseMode) {
        IN_MouseOff();
    } else {
        IN_MouseOn();
    }
}

// In UI mode the motion moves a cursor kept within the window. Otherwise it adds up in the current
// slot until MouseMove takes it, so several events between two commands all count.
void CL_MouseEvent(int dx, int dy, int) {
    if (in.uiMouseMode) {
        cl.mousex = Com_Clamp(0, cls.glconfig.vidWidth, cl.mousex + dx);
        cl.mousey = Com_Clamp(0, cls.glconfig.vidHeight, cl.mousey + dy);
        return;
    }
    cl.mouseDx[cl.mouseIndex] += dx;
    cl.mouseDy[cl.mouseIndex] += dy;
}

void CL_JoystickEvent(int axis, int value, int) {
    if (axis < 0 || axis >= CL_MAX_JOYSTICK_AXES) Com_Error(ERR_DROP, "CL_JoystickEvent: bad axis %i", axis);
    // Stored, not added: an axis keeps its last value, and JoystickMove applies it to every
    // command until another event changes it.
    cl.joystickAxis[axis] = value;
}

void CL_GetMousePosition(int *x, int *y, int *buttons) {
    if (x) *x = cl.mousex;
    if (y) *y = cl.mousey;
    // Outside UI mode the buttons read as 0 even while held, though CL_KeyEvent goes on tracking
    // them in cl.mouseButtons. Any of the three pointers may be null.
    if (buttons) *buttons = in.uiMouseMode ? cl.mouseButtons : 0;
}

void CL_SetMousePosition(int x, int y) {
    cl.mousex = x;
    cl.mousey = y;
}

/* ---------------------------------------------------------- the command */

static bool Running(void) { return (in.cl_run->integer != 0) != (in.speed.active != 0); }

// Turns the view by the held keys. The speeds are degrees per second: at 140, a 16 ms frame with
// the key held throughout turns 0.016 * 140 = 2.24 degrees, or 3.36 with the speed key at its
// default factor of 1.5.
static void AdjustAngles(void) {
    float speed = (float)cls.frametime * 0.001f;
    if (in.speed.active) speed *= in.cl_anglespeedkey->value;
    // With strafe held, left and right are sampled in KeyMove instead. The two tests must stay
    // opposites, since CL_KeyState uses up what it reads.
    if (!in.strafe.active) {
        cl.viewangles[YAW] -= speed * in.cl_yawspeed->value * CL_KeyState(&in.right);
        cl.viewangles[YAW] += speed * in.cl_yawspeed->value * CL_KeyState(&in.left);
    }
    cl.viewangles[PITCH] -= speed * in.cl_pitchspeed->value * CL_KeyState(&in.lookup);
    cl.viewangles[PITCH] += speed * in.cl_pitchspeed->value * CL_KeyState(&in.lookdown);
}

static void KeyMove(usercmd_t *cmd) {
    int movespeed;
    // Running is cl_run or the speed key but not both: with cl_run at 1, holding the speed key
    // walks.
    if (Running()) {
        cmd->buttons |= BUTTON_RUN;
        movespeed = 127;
    } else {
        cmd->buttons &= ~BUTTON_RUN;
        movespeed = 64;
    }
    int side = 0, forward = 0, up = 0;
    if (in.strafe.active) {
        side += (int)(movespeed * CL_KeyState(&in.right));
        side -= (int)(movespeed * CL_KeyState(&in.left));
    }
    side += (int)(movespeed * CL_KeyState(&in.moveright));
    side -= (int)(movespeed * CL_KeyState(&in.moveleft));
    up += (int)(movespeed * CL_KeyState(&in.moveup));
    up -= (int)(movespeed * CL_KeyState(&in.movedown));
    forward += (int)(movespeed * CL_KeyState(&in.forward));
    forward -= (int)(movespeed * CL_KeyState(&in.back));
    // The sum can exceed a signed byte: strafing right with both "right" and "moveright" held
    // gives 254, which is cut to 127 and not wrapped to -2.
    cmd->forwardmove = (int8_t)ClampChar(forward);
    cmd->rightmove = (int8_t)ClampChar(side);
    cmd->upmove = (int8_t)ClampChar(up);
}

static void MouseMove(usercmd_t *cmd) {
    float mx, my;
    // The filter averages this command's motion with the last one's, which is still in the other
    // slot.
    if (in.m_filter->integer) {
        mx = (cl.mouseDx[0] + cl.mouseDx[1]) * 0.5f;
        my = (cl.mouseDy[0] + cl.mouseDy[1]) * 0.5f;
    } else {
        mx = (float)cl.mouseDx[cl.mouseIndex];
        my = (float)cl.mouseDy[cl.mouseIndex];
    }
    // Flips to the older slot and clears only that one, so the motion just read survives for the
    // next average. This has to happen before the early return below, or the slots would stop
    // alternating whenever the mouse rests.
    cl.mouseIndex ^= 1;
    cl.mouseDx[cl.mouseIndex] = 0;
    cl.mouseDy[cl.mouseIndex] = 0;

    // Mouse counts per millisecond: a move of 30 by 40 in 10 ms is a rate of 5. With cl_mouseAccel
    // at 0 the rate has no effect on the sensitivity.
    float rate = sqrtf(mx * mx + my * my) / (float)in.frameMsec;
    float accelSensitivity = in.cl_platformSensitivity->value * in.sensitivity->value + rate * in.cl_mouseAccel->value;
    float scale = CL_MouseSensitivityScale();
    // A negative scale means no change; 0 is valid and stops the mouse altogether.
    if (scale >= 0) accelSensitivity *= scale;
    if (rate && in.cl_showmouserate->integer) Com_Printf("%f : %f\n", rate, accelSensitivity);
    mx *= accelSensitivity;
    my *= accelSensitivity;
    if (!mx && !my) return;

    if (in.strafe.active) {
        cmd->rightmove = (int8_t)ClampChar(cmd->rightmove + (int)(in.m_side->value * mx));
    } else {
        // At the defaults, 10 counts to the right turn the view by 10 * 5 * 0.022 = 1.1 degrees.
        // Yaw grows to the left, hence the minus.
        cl.viewangles[YAW] -= in.m_yaw->value * mx;
    }
    // Vertical motion is pitch only while looking is on and strafe is up; in the other cases it
    // walks forward and back.
    if ((in.mlooking || in.cl_freelook->integer) && !in.strafe.active) {
        cl.viewangles[PITCH] += in.m_pitch->value * my;
    } else {
        cmd->forwardmove = (int8_t)ClampChar(cmd->forwardmove - (int)(in.m_forward->value * my));
    }
}

// Adds the axes to what keys and mouse have already put into the command, clamping each sum to a
// signed byte. Unlike the mouse, pitch here follows +mlook alone and not cl_freelook.
static void JoystickMove(usercmd_t *cmd) {
    if (Running()) cmd->buttons |= BUTTON_RUN;
    float anglespeed = (float)cls.frametime * 0.001f;
    if (in.speed.active) anglespeed *= in.cl_anglespeedkey->value;
    if (!in.strafe.active) {
        cl.viewangles[YAW] += anglespeed * in.cl_yawspeed->value * cl.joystickAxis[AXIS_SIDE];
    } else {
        cmd->rightmove = (int8_t)ClampChar(cmd->rightmove + cl.joystickAxis[AXIS_SIDE]);
    }
    if (in.mlooking) {
        cl.viewangles[PITCH] += anglespeed * in.cl_pitchspeed->value * cl.joystickAxis[AXIS_FORWARD];
    } else {
        cmd->forwardmove = (int8_t)ClampChar(cmd->forwardmove + cl.joystickAxis[AXIS_FORWARD]);
    }
    cmd->upmove = (int8_t)ClampChar(cmd->upmove + cl.joystickAxis[AXIS_UP]);
}

static void CmdButtons(usercmd_t *cmd) {
    for (int i = 0; i < CL_NUM_ACTION_BUTTONS - 1; i++) {
        // wasPressed carries a tap that was over before this command was built. It is cleared on
        // every pass, so such a tap shows in exactly one command.
        if (in.buttons[i].active || in.buttons[i].wasPressed) cmd->buttons |= (uint16_t)(1 << i);
        in.buttons[i].wasPressed = qfalse;
    }
    if (Key_AnyDown() && !cls.keyCatchers) cmd->buttons |= BUTTON_ANY;
}

usercmd_t CL_CreateCmd(void) {
    vec3_t oldAngles;
    // Taken before anything turns the view, as the pitch limit below measures the change made by
    // keys, mouse and joystick together.
    VectorCopy(cl.viewangles, oldAngles);
    AdjustAngles();

    usercmd_t cmd;
    memset(&cmd, 0, sizeof(cmd));
    CmdButtons(&cmd);
    // Must come before the mouse and the joystick: it assigns the three movement values, while the
    // other two add to them.
    KeyMove(&cmd);
    MouseMove(&cmd);
    JoystickMove(&cmd);

    // Limits the pitch to 90 degrees of change per command: from 10, a pull to 150 ends at 100.
    // Yaw has no such limit.
    if (cl.viewangles[PITCH] - oldAngles[PITCH] > 90) {
        cl.viewangles[PITCH] = oldAngles[PITCH] + 90;
    } else if (oldAngles[PITCH] - cl.viewangles[PITCH] > 90) {
        cl.viewangles[PITCH] = oldAngles[PITCH] - 90;
    }

    cmd.serverTime = cl.serverTime;
    for (int i = 0; i < 3; i++) cmd.angles[i] = (int16_t)ANGLE2SHORT(cl.viewangles[i]);

    if (in.cl_debugMove->integer == 1) SCR_DebugGraph(fabsf(cl.viewangles[YAW] - oldAngles[YAW]), 0);
    if (in.cl_debugMove->integer == 2) SCR_DebugGraph(fabsf(cl.viewangles[PITCH] - oldAngles[PITCH]), 0);
    return cmd;
}

// With com_maxfps above 1000 two frames can share a millisecond; a frame of
// 0 ms would divide the key fractions and the mouse rate by zero.
void CL_CreateNewCommands(void) {
    if (cls.state < CA_PRIMED) return;
    int now = Com_FrameTime();
    int msec = now - in.lastFrameTime;
    in.lastFrameTime = now;
    // After a stall, or on the first command after loading, the gap can be very long; the cut
    // keeps that frame from counting as more than 200 ms.
    if (msec > 200) msec = 200;
    if (msec < 1) msec = 1;
    // Has to be set before CL_CreateCmd, which divides by it for both the key fractions and the
    // mouse rate.
    in.frameMsec = msec;

    // Commands sit in a ring indexed by the low bits of their number, and cmdNumber is always the
    // newest one. CL_WritePacket counts back from it.
    cl.cmdNumber++;
    cl.cmds[cl.cmdNumber & CL_CMD_MASK] = CL_CreateCmd();
}

/* --------------------------------------------------------------- packets */

static bool ReadyToSendPacket(void) {
    if (clc.demoplaying || cls.state == CA_CINEMATIC) return false;
    // During a download packets are at least 50 ms apart, and the cl_maxpackets check below still
    // applies.
    if (clc.download && cls.realtime - clc.lastPacketSentTime < 50) return false;
    // Until the game is primed, and with no download running, one packet a second is enough to
    // keep the connection alive.
    if (!clc.download && cls.state != CA_PRIMED && cls.state != CA_ACTIVE &&
        cls.realtime - clc.lastPacketSentTime < 1000)
        return false;
    if (clc.netchan.remoteAddress.type == NA_LOOPBACK) return true;
    if (in.cl_lanForcePackets->integer && Sys_IsLANAddress(clc.netchan.remoteAddress)) return true;

    // The range also keeps the division below from meeting zero.
    if (in.cl_maxpackets->integer < 15) {
        Cvar_Set("cl_maxpackets", "15");
    } else if (in.cl_maxpackets->integer > 125) {
        Cvar_Set("cl_maxpackets", "125");
    }
    int oldPacketNum = (clc.netchan.outgoingSequence - 1) & CL_PACKET_MASK;
    int delta = cls.realtime - cl.outPackets[oldPacketNum].p_realtime;
    // Measured from the last packet's record: at 30 packets a second the gap is 1000 / 30 = 33 ms.
    return delta >= 1000 / in.cl_maxpackets->integer;
}

// Each offset component rounded into a signed byte. The offset goes out as
// a signed byte, so the range is that of one (128 would wrap to -128).
usereyes_t CL_EyeInfoFrom(const vec3_t ofs, const float angles[2]) {
    usereyes_t eyes;
    memset(&eyes, 0, sizeof(eyes));
    // Adding a half and flooring rounds ties upward: 2.5 becomes 3 and -2.5 becomes -2.
    for (int i = 0; i < 3; i++) eyes.ofs[i] = (int8_t)ClampChar((int)floorf(ofs[i] + 0.5f));
    eyes.angles[0] = angles[0];
    eyes.angles[1] = angles[1];
    return eyes;
}

// What the client-game module reports of the eyes; all zero without it.
static usereyes_t EyeInfo(void) {
    vec3_t ofs = {0, 0, 0};
    float angles[2] = {0, 0};
    CL_GetEyeInfo(ofs, angles);
    return CL_EyeInfoFrom(ofs, angles);
}

// Builds and sends one client message: the acknowledgements, the reliable commands still open,
// then the eye information and recent user commands. It also files a record of the packet, which
// later calls use to choose what to repeat and what to delta from.
void CL_WritePacket(void) {
    if (clc.demoplaying || cls.state == CA_CINEMATIC) return;

    static byte data[MAX_MSGLEN];
    msg_t buf;
    MSG_Init(&buf, data, sizeof(data));
    MSG_Bitstream(&buf);
    MSG_WriteLong(&buf, CL_ServerId());
    MSG_WriteLong(&buf, clc.serverMessageSequence);
    MSG_WriteLong(&buf, clc.serverCommandSequence);

    // Every command the server has not acknowledged goes into each packet again, with its number,
    // so a lost packet loses none of them.
    for (int i = clc.reliableAcknowledge + 1; i <= clc.reliableSequence; i++) {
        MSG_WriteByte(&buf, clc_clientCommand);
        MSG_WriteLong(&buf, i);
        MSG_WriteString(&buf, clc.reliableCommands[i & (CL_MAX_RELIABLE_COMMANDS - 1)]);
    }

    if (in.cl_packetdup->integer < 0) {
        Cvar_Set("cl_packetdup", "0");
    } else if (in.cl_packetdup->integer > 5) {
        Cvar_Set("cl_packetdup", "5");
    }
    // Goes back cl_packetdup packets beyond the last one and sends everything made since. With a
    // value of 1 and sequence 100 that is the record of packet 98: if it ended at command 500 and
    // the newest is 503, commands 501 to 503 go out, and each command travels in two packets.
    int oldPacketNum = (clc.netchan.outgoingSequence - 1 - in.cl_packetdup->integer) & CL_PACKET_MASK;
    int count = cl.cmdNumber - cl.outPackets[oldPacketNum].p_cmdNumber;
    if (count > MAX_PACKET_USERCMDS) {
        count = MAX_PACKET_USERCMDS;
        Com_Printf("MAX_PACKET_USERCMDS\n");
    }

    usereyes_t eyes;
    int lastServerTime = 0;
    if (count >= 1) {
        if (in.cl_showSend->integer) Com_Printf("(%i)", count);
        // Asks for full snapshots when the newest server message is not a usable snapshot to build
        // on, or while a demo recording waits for a full one to start from.
        bool noDelta = in.cl_nodelta->integer || !cl.snap.valid || clc.demowaiting ||
                       clc.serverMessageSequence != cl.snap.messageNum;
        MSG_WriteByte(&buf, noDelta ? clc_moveNoDelta : clc_move);
        MSG_WriteByte(&buf, count);

        eyes = EyeInfo();
        MSG_WriteDeltaEyeInfo(&buf, &cl.outPackets[oldPacketNum].p_eyeinfo, &eyes);

        // The commands are encoded with a key made from the checksum feed, the message sequence
        // and the last server command. Both sequence numbers stand at the head of this message, so
        // the values written there and those used here must agree.
        int key = clc.checksumFeed ^ clc.serverMessageSequence;
        key ^= Com_HashKey(clc.serverCommands[clc.serverCommandSequence & (CL_MAX_RELIABLE_COMMANDS - 1)], 32);

        usercmd_t nullcmd;
        memset(&nullcmd, 0, sizeof(nullcmd));
        // The first command is a delta from an all-zero one, so the packet can be read without an
        // earlier one; each further command is a delta from the one before it.
        const usercmd_t *oldcmd = &nullcmd;
        for (int i = 0; i < count; i++) {
            int j = (cl.cmdNumber - count + i + 1) & CL_CMD_MASK;
            MSG_WriteDeltaUsercmdKey(&buf, key, oldcmd, &cl.cmds[j]);
            oldcmd = &cl.cmds[j];
        }
        lastServerTime = oldcmd->serverTime;
    } else {
        // With no command to send, no eye information is written either, but the record below
        // still needs a value.
        memset(&eyes, 0, sizeof(eyes));
        eyes.angles[0] = cl.viewangles[PITCH];
        eyes.angles[1] = cl.viewangles[YAW];
    }

    // The record is filed under the sequence this packet will carry, so it has to be written
    // before the transmit advances the number.
    int packetNum = clc.netchan.outgoingSequence & CL_PACKET_MASK;
    cl.outPackets[packetNum].p_realtime = cls.realtime;
    cl.outPackets[packetNum].p_serverTime = lastServerTime;
    cl.outPackets[packetNum].p_cmdNumber = cl.cmdNumber;
    cl.outPackets[packetNum].p_eyeinfo = eyes;
    clc.lastPacketSentTime = cls.realtime;
    if (in.cl_showSend->integer) Com_Printf("%i ", (int)buf.cursize);

    CL_Netchan_Transmit(&clc.netchan, &buf);
    // Sends all remaining fragments of a long message at once, so that none is left when the next
    // packet is built.
    while (clc.netchan.unsentFragments) {
        Com_DPrintf("WARNING: #462 unsent fragments (not supposed to happen!)\n");
        CL_Netchan_TransmitNextFragment(&clc.netchan);
    }
}

// A command is made on every call, even when no packet is due; the waiting ones go out together in
// the next packet. A paused local server stops both.
void CL_SendCmd(void) {
    if (cls.state < CA_CONNECTED) return;
    if (com_sv_running && com_sv_running->integer && Cvar_VariableIntegerValue("paused")) return;
    CL_CreateNewCommands();
    if (!ReadyToSendPacket()) {
        if (in.cl_showSend->integer) Com_Printf(". ");
        return;
    }
    CL_WritePacket();
}

/* -------------------------------------------------------------- start-up */

void CL_InitInput(void) {
    Cmd_AddCommand("centerview", IN_CenterView);
    for (const auto &b : buttonCommands) {
        Cmd_AddCommand(va("+%s", b.name), b.down);
        Cmd_AddCommand(va("-%s", b.name), b.up);
    }
    Cmd_AddCommand("+mlook", IN_MLookDown);
    Cmd_AddCommand("-mlook", IN_MLookUp);

    in.cl_nodelta = Cvar_Get("cl_nodelta", "0", 0);
    in.cl_debugMove = Cvar_Get("cl_debugMove", "0", 0);
    // The rest are registered by the client's start-up; getting them here
    // keeps this module's pointers whatever the order.
    in.cl_yawspeed = Cvar_Get("cl_yawspeed", "140", CVAR_ARCHIVE);
    in.cl_pitchspeed = Cvar_Get("cl_pitchspeed", "140", CVAR_ARCHIVE);
    in.cl_anglespeedkey = Cvar_Get("cl_anglespeedkey", "1.5", 0);
    in.cl_maxpackets = Cvar_Get("cl_maxpackets", "30", CVAR_ARCHIVE);
    in.cl_packetdup = Cvar_Get("cl_packetdup", "1", CVAR_ARCHIVE);
    in.cl_run = Cvar_Get("cl_run", "1", CVAR_ARCHIVE);
    in.cl_freelook = Cvar_Get("cl_freelook", "1", CVAR_ARCHIVE);
    in.sensitivity = Cvar_Get("sensitivity", "5", CVAR_ARCHIVE);
    in.cl_mouseAccel = Cvar_Get("cl_mouseAccel", "0", CVAR_ARCHIVE);
    in.cl_showmouserate = Cvar_Get("cl_showmouserate", "0", 0);
    in.cl_platformSensitivity = Cvar_Get("cl_platformSensitivity", "1.0", CVAR_ROM);
    in.m_pitch = Cvar_Get("m_pitch", "0.022", CVAR_ARCHIVE);
    in.m_yaw = Cvar_Get("m_yaw", "0.022", CVAR_ARCHIVE);
    in.m_forward = Cvar_Get("m_forward", "0.25", CVAR_ARCHIVE);
    in.m_side = Cvar_Get("m_side", "0.25", CVAR_ARCHIVE);
    in.m_filter = Cvar_Get("m_filter", "0", CVAR_ARCHIVE);
    in.cl_showSend = Cvar_Get("cl_showSend", "0", CVAR_TEMP);
    in.cl_lanForcePackets = Cvar_Get("cl_lanForcePackets", "1", CVAR_ARCHIVE);
    // Lets CL_KeyState divide safely before the first command has measured a frame.
    in.frameMsec = 1;
    in.lastFrameTime = Com_FrameTime();
}

// Mirrors CL_InitInput and walks the same table, so a row added there is removed here as well. The
// two mlook commands and centerview are outside the table and need their own lines.
void CL_ShutdownInput(void) {
    Cmd_RemoveCommand("centerview");
    for (const auto &b : buttonCommands) {
        Cmd_RemoveCommand(va("+%s", b.name));
        Cmd_RemoveCommand(va("-%s", b.name));
    }
    Cmd_RemoveCommand("+mlook");
    Cmd_RemoveCommand("-mlook");
}
