// The client's entry points as the common layer and the server use them.
//
// The client proper (connection, input, screen) is not built yet; this keeps
// its state (running flag, real time) and its key bindings so that the
// client program starts, runs frames and writes its configuration.
#include <map>
#include <string>

#include "client/client.h"
#include "client/sound/sound.h"
#include "collision/patches.h"
#include "renderer/renderer.h"
#include "core/alias.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "objects/class.h"
#include "objects/documentation.h"
#include "objects/event.h"
#include "objects/event_queue.h"

clientStatic_t cls;

static struct {
    bool shuttingDown = false;
    cvar_t *cl_running = nullptr;
    // Bindings by key name, one table per binding set.
    std::map<std::string, std::string> binds[3];
} cl;

/* ------------------------------------------------------------ bindings */

static const char *BindCommandName(int set) {
    static const char *names[3] = {"bind", "altbind", "ctrlbind"};
    return names[set];
}

static void Key_Bind(int set) {
    if (Cmd_Argc() < 2) {
        Com_Printf("%s <key> [command] : attach a command to a key\n", BindCommandName(set));
        return;
    }
    std::string key = Cmd_Argv(1);
    for (auto &c : key) c = (char)tolower((unsigned char)c);
    if (Cmd_Argc() == 2) {
        auto it = cl.binds[set].find(key);
        if (it != cl.binds[set].end())
            Com_Printf("\"%s\" = \"%s\"\n", Cmd_Argv(1), it->second.c_str());
        else
            Com_Printf("\"%s\" is not bound\n", Cmd_Argv(1));
        return;
    }
    cl.binds[set][key] = Cmd_ArgsFrom(2);
}

static void Key_Unbind(int set) {
    if (Cmd_Argc() != 2) {
        Com_Printf("un%s <key> : remove commands from a key\n", BindCommandName(set));
        return;
    }
    std::string key = Cmd_Argv(1);
    for (auto &c : key) c = (char)tolower((unsigned char)c);
    cl.binds[set].erase(key);
}

static void Key_List(int set) {
    for (const auto &b : cl.binds[set]) Com_Printf("%s \"%s\"\n", b.first.c_str(), b.second.c_str());
}

static void Key_Bind_f(void) { Key_Bind(0); }
static void Key_AltBind_f(void) { Key_Bind(1); }
static void Key_CtrlBind_f(void) { Key_Bind(2); }
static void Key_Unbind_f(void) { Key_Unbind(0); }
static void Key_AltUnbind_f(void) { Key_Unbind(1); }
static void Key_CtrlUnbind_f(void) { Key_Unbind(2); }
static void Key_Unbindall_f(void) {
    for (auto &set : cl.binds) set.clear();
}
static void Key_Bindlist_f(void) { Key_List(0); }
static void Key_AltBindlist_f(void) { Key_List(1); }
static void Key_CtrlBindlist_f(void) { Key_List(2); }

void Key_Init(void) {
    Cmd_AddCommand("bind", Key_Bind_f);
    Cmd_AddCommand("unbind", Key_Unbind_f);
    Cmd_AddCommand("altbind", Key_AltBind_f);
    Cmd_AddCommand("unaltbind", Key_AltUnbind_f);
    Cmd_AddCommand("ctrlbind", Key_CtrlBind_f);
    Cmd_AddCommand("unctrlbind", Key_CtrlUnbind_f);
    Cmd_AddCommand("unbindall", Key_Unbindall_f);
    Cmd_AddCommand("bindlist", Key_Bindlist_f);
    Cmd_AddCommand("altbindlist", Key_AltBindlist_f);
    Cmd_AddCommand("ctrlbindlist", Key_CtrlBindlist_f);
}

void Key_WriteBindings(fileHandle_t f) {
    FS_Printf(f, "unbindall\n");
    for (const auto &b : cl.binds[0])
        if (!b.second.empty()) FS_Printf(f, "bind %s \"%s\"\n", b.first.c_str(), b.second.c_str());
}

const char *Key_KeynumToString(int) { return ""; }

/* ------------------------------------------------------ client entry */

void CL_Init(void) {
    cls.realtime = 0;
    Cvar_Get("cl_shownet", "0", CVAR_TEMP);
    cl.cl_running = Cvar_Get("cl_running", "0", CVAR_ROM);
    Cmd_AddCommand("aliasdump", Alias_Dump_f);

    // The event system runs only in the client program.
    Events_Init();
    Cmd_AddCommand("cl_eventlist", Events_ListCommands_f);
    Cmd_AddCommand("cl_eventhelp", Events_Help_f);
    Cmd_AddCommand("cl_dumpevents", Events_Dump_f);
    Cmd_AddCommand("cl_pendingevents", Events_ShowPending_f);
    Cmd_AddCommand("cl_classlist", ClassList_f);
    Cmd_AddCommand("cl_classtree", ClassTree_f);
    Cmd_AddCommand("cl_classevents", ClassEvents_f);
    Cmd_AddCommand("cl_dumpclassevents", DumpClassEvents_f);
    Cmd_AddCommand("cl_dumpallclasses", DumpAllClasses_f);
    S_Init();
    Cvar_Set("cl_running", "1");
}

void CL_Frame(int msec) {
    if (!cl.cl_running || !cl.cl_running->integer) return;
    cls.realtime += msec;
    Events_ProcessPending();
    // The screen update's one drawing so far: the collision debug surface,
    // drawn through the renderer's polygon call while r_debugSurface is 1.
    CM_DrawDebugSurface(R_DebugSurfacePolygon);
    S_Update();
}

void CL_SetFrameNumber(int) {}

void CL_Shutdown(void) {
    if (!cl.cl_running || !cl.cl_running->integer) return;
    if (cl.shuttingDown) {
        Com_Printf("recursive shutdown\n");
        return;
    }
    cl.shuttingDown = true;
    Com_Printf("----- CL_Shutdown -----\n");
    CL_Disconnect(qtrue);
    S_Shutdown();
    Cvar_Set("cl_running", "0");
    cl.shuttingDown = false;
}

void CL_Disconnect(qboolean) {
    if (!cl.cl_running || !cl.cl_running->integer) return;
    Cvar_Set("sv_cheats", "1");
}

void CL_FlushMemory(void) {}
void CL_MapLoading(qboolean, const char *) {}
void CL_KeyEvent(int, qboolean, unsigned) {}
void CL_CharEvent(int) {}
void CL_MouseEvent(int, int, int) {}
void CL_JoystickEvent(int, int, int) {}
// Never connected yet: no packet is for this client.
void CL_PacketEvent(netadr_t, msg_t *) {}
qboolean CL_GameCommand(void) { return qfalse; }
void CL_ClearButtons(void) {}

void CL_ForwardCommandToServer(const char *string) {
    if (string[0] == '-') return;
    // Never connected yet: every unknown command is reported.
    Com_Printf("Unknown command \"%s^7\"\n", string);
}
