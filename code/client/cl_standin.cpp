// The client's entry points as the common layer and the server use them.
//
// The client proper (connection, input, screen) is not built yet; this keeps
// its state (running flag, real time) so that the client program starts and
// runs frames. The key bindings (cl_keys.cpp) and the event system's start
// (cl_events.cpp) are the client's own files.
#include <cstring>

#include "client/cl_local.h"
#include "client/client.h"
#include "client/sound/snd_client.h"
#include "collision/collision.h"
#include "renderer/renderer.h"
#include "core/alias.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "objects/event_queue.h"

clientStatic_t cls;

clientConnection_t clc;
clientActive_t cl;
refexport_t re;

static struct {
    bool shuttingDown = false;
    cvar_t *cl_running = nullptr;
} st;

/* ------------------------------------------------------------- key numbers */

const char *Key_KeynumToString(int) { return ""; }

// No key has a number yet, so no key is bound to any command.
void Key_GetKeysForCommand(const char *, int *key1, int *key2) {
    *key1 = -1;
    *key2 = -1;
}

/* ------------------------------------------------------ client entry */

void CL_Init(void) {
    cls.realtime = 0;
    Cvar_Get("cl_shownet", "0", CVAR_TEMP);
    st.cl_running = Cvar_Get("cl_running", "0", CVAR_ROM);
    Cmd_AddCommand("aliasdump", Alias_Dump_f);

    CL_InitEventSystem();
    S_Init();
    Cvar_Set("cl_running", "1");
}

void CL_Frame(int msec) {
    if (!st.cl_running || !st.cl_running->integer) return;
    cls.realtime += msec;
    Events_ProcessPending();
    // The screen update's one drawing so far: the collision debug surface,
    // drawn through the renderer's polygon call while r_debugSurface is 1.
    CM_DrawDebugSurface(R_DebugSurfacePolygon);
    S_Update();
}

void CL_SetFrameNumber(int) {}

void CL_Shutdown(void) {
    if (!st.cl_running || !st.cl_running->integer) return;
    if (st.shuttingDown) {
        Com_Printf("recursive shutdown\n");
        return;
    }
    st.shuttingDown = true;
    Com_Printf("----- CL_Shutdown -----\n");
    CL_Disconnect(qtrue);
    S_Shutdown();
    Cvar_Set("cl_running", "0");
    st.shuttingDown = false;
}

void CL_Disconnect(qboolean) {
    // Leaving a server: the connection's record goes, the state falls back.
    if (cls.state >= CA_CONNECTING) {
        memset(&clc, 0, sizeof(clc));
        cls.state = CA_DISCONNECTED;
    }
    if (!st.cl_running || !st.cl_running->integer) return;
    Cvar_Set("sv_cheats", "1");
}

void CL_FlushMemory(void) {}
void CL_MapLoading(qboolean, const char *) {}
void CL_ClearHudDrawState(void) {
    for (hudDrawElement_t &e : cls.hudDrawElements) HudDraw_ResetElement(&e);
}
// No client-game module is loaded yet, so nobody is told of changes.
void CL_HudDrawShaderChanged(int) {}
void CL_HudDrawFontChanged(int) {}
void CL_HudDrawRestored(void) {}
void CL_KeyEvent(int, qboolean, unsigned) {}
void CL_CharEvent(int) {}
qboolean CL_GameCommand(void) { return qfalse; }
// Nothing draws the debug graph yet, so its samples are not kept.
void SCR_DebugGraph(float, int) {}

void CL_ForwardCommandToServer(const char *string) {
    if (string[0] == '-') return;
    // Never connected yet: every unknown command is reported.
    Com_Printf("Unknown command \"%s^7\"\n", string);
}
