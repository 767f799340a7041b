// The client's side of the client-game module: the services it reads
// snapshots, entities, user commands and server commands through, and the
// game clock that keeps cl.serverTime a little behind the newest snapshot.
// Old requests answer false (the module skips them); requests from the
// future are faults in the module and drop the connection.
#include "client/cl_cgame.h"

#include <cstdlib>
#include <cstring>

#include "client/ui/ui_client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/hud_elements.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "core/sys.h"

static_assert(sizeof(cgGameState_t) == sizeof(gameState_t), "the module's gamestate is the client's");
static_assert(CG_MAX_CONFIGSTRINGS == CL_MAX_CONFIGSTRINGS && CG_MAX_GAMESTATE_CHARS == CL_MAX_GAMESTATE_CHARS,
              "one gamestate size");

/* ---------------------------------------------------------------- state */

// What the client keeps for the module beside the HUD elements (which live
// in cls, since the server writes them): a block only the module gives a
// meaning, and one pointer slot.
static struct {
    cgStateBlock_t block;
    void *hudPointer;
} cgs;

cgStateBlock_t *CL_CGameStateBlock(void) { return &cgs.block; }
void **CL_CGameHudPointer(void) { return &cgs.hudPointer; }

void CL_ClearHudDrawState(void) {
    cgs.block = cgStateBlock_t{};
    cgs.block.values[0] = -1;
    cgs.block.values[1] = -1;
    cgs.block.values[2] = 0;
    cgs.block.values[3] = 9999;
    cgs.block.value5 = -1;
    Com_ResetHudDrawElements();
    cgs.hudPointer = nullptr;
}

/* ------------------------------------------------------------ gamestate */

void CL_GetGameState(cgGameState_t *out) { memcpy(out, &cl.gameState, sizeof(*out)); }

// The new text replaces the old one at its index; the block is rebuilt from
// a copy so that strings emptied or shortened give their bytes back.
void CL_ConfigstringModified(void) {
    const char *indexText = Cmd_Argv(1);
    int index = atoi(indexText);
    // A negative index would write before the offsets.
    if (index < 0) Com_Error(ERR_DROP, "configstring < 0");
    if (index >= CL_MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "configstring > MAX_CONFIGSTRINGS");
    const char *text = Cmd_ArgsFrom(2);
    if (!strcmp(cl.gameState.stringData + cl.gameState.stringOffsets[index], text)) return;

    static gameState_t old;
    old = cl.gameState;
    memset(&cl.gameState, 0, sizeof(cl.gameState));
    cl.gameState.dataCount = 1;  // offset 0 is the empty string
    for (int i = 0; i < CL_MAX_CONFIGSTRINGS; i++) {
        const char *s = i == index ? text : old.stringData + old.stringOffsets[i];
        if (!s[0]) continue;
        int len = (int)strlen(s);
        if (len + 1 + cl.gameState.dataCount > CL_MAX_GAMESTATE_CHARS) Com_Error(ERR_DROP, "MAX_GAMESTATE_CHARS exceeded");
        cl.gameState.stringOffsets[i] = cl.gameState.dataCount;
        memcpy(cl.gameState.stringData + cl.gameState.dataCount, s, (size_t)len + 1);
        cl.gameState.dataCount += len + 1;
    }
    if (index == CS_SYSTEMINFO_INDEX) CL_SystemInfoChanged();
}

/* ------------------------------------------------------------ snapshots */

qboolean CL_GetSnapshot(int snapshotNumber, cgSnapshot_t *out) {
    if (snapshotNumber > cl.snap.messageNum)
        Com_Error(ERR_DROP, "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
    if (cl.snap.messageNum - snapshotNumber >= CL_PACKET_BACKUP) return qfalse;
    const clSnapshot_t *snap = &cl.snapshots[snapshotNumber & CL_PACKET_MASK];
    if (!snap->valid) return qfalse;
    if (cl.parseEntitiesNum - snap->parseEntitiesNum >= CL_MAX_PARSE_ENTITIES) return qfalse;

    out->snapFlags = snap->snapFlags;
    out->ping = snap->ping;
    out->serverTime = snap->serverTime;
    memcpy(out->areamask, snap->areamask, sizeof(out->areamask));
    out->ps = snap->ps;
    out->serverCommandSequence = snap->serverCommandNum;
    int count = snap->numEntities;
    if (count > CG_MAX_ENTITIES_IN_SNAPSHOT) {
        Com_DPrintf("CL_GetSnapshot: truncated %i visible entities to %i\n", count, CG_MAX_ENTITIES_IN_SNAPSHOT);
        count = CG_MAX_ENTITIES_IN_SNAPSHOT;
    }
    out->numEntities = count;
    // The ring wraps, so the entities are copied in at most two runs.
    int first = snap->parseEntitiesNum & (CL_MAX_PARSE_ENTITIES - 1);
    int run = count < CL_MAX_PARSE_ENTITIES - first ? count : CL_MAX_PARSE_ENTITIES - first;
    memcpy(out->entities, &cl.parseEntities[first], sizeof(entityState) * (size_t)run);
    memcpy(out->entities + run, cl.parseEntities, sizeof(entityState) * (size_t)(count - run));
    int sounds = snap->number_of_sounds;
    if (sounds > CG_MAX_SNAPSHOT_SOUNDS) {
        Com_DPrintf("CL_GetSnapshot: truncated %i sounds to %i\n", sounds, CG_MAX_SNAPSHOT_SOUNDS);
        sounds = CG_MAX_SNAPSHOT_SOUNDS;
    }
    if (sounds < 0) sounds = 0;
    out->number_of_sounds = sounds;
    memcpy(out->sounds, snap->sounds, sizeof(snapshotSound_t) * (size_t)sounds);
    return qtrue;
}

qboolean CL_GetParseEntityState(int number, entityState *out) {
    if (number >= cl.parseEntitiesNum)
        Com_Error(ERR_DROP, "CL_GetParseEntityState: %i >= %i", number, cl.parseEntitiesNum);
    if (number <= cl.parseEntitiesNum - CL_MAX_PARSE_ENTITIES) return qfalse;
    *out = cl.parseEntities[number & (CL_MAX_PARSE_ENTITIES - 1)];
    return qtrue;
}

void CL_GetCurrentSnapshotNumber(int *snapshotNumber, int *serverTime) {
    *snapshotNumber = cl.snap.messageNum;
    *serverTime = cl.snap.serverTime;
}

int CL_GetServerStartTime(void) { return cl.serverStartTime; }
void CL_SetServerTime(int time) { cl.serverTime = time; }

/* -------------------------------------------------------- user commands */

int CL_GetCurrentCmdNumber(void) { return cl.cmdNumber; }

qboolean CL_GetUserCmd(int cmdNumber, usercmd_t *out) {
    if (cmdNumber > cl.cmdNumber) Com_Error(ERR_DROP, "CL_GetUserCmd: %i >= %i", cmdNumber, cl.cmdNumber);
    if (cmdNumber <= cl.cmdNumber - CL_CMD_BACKUP) return qfalse;
    *out = cl.cmds[cmdNumber & CL_CMD_MASK];
    return qtrue;
}

/* ------------------------------------------------------ server commands */

qboolean CL_GetServerCommand(int serverCommandNumber) {
    if (serverCommandNumber <= clc.serverCommandSequence - CL_MAX_RELIABLE_COMMANDS) {
        // A demo may start with commands it never recorded.
        if (clc.demoplaying) return qfalse;
        Com_Error(ERR_DROP, "CL_GetServerCommand: a reliable command was cycled out");
    }
    if (serverCommandNumber > clc.serverCommandSequence)
        Com_Error(ERR_DROP, "CL_GetServerCommand: requested a command not received");

    clc.lastExecutedServerCommand = serverCommandNumber;
    const char *s = clc.serverCommands[serverCommandNumber & (CL_MAX_RELIABLE_COMMANDS - 1)];
    if (Cvar_VariableIntegerValue("developer") == 2) Com_DPrintf("serverCommand: %i : %s\n", serverCommandNumber, s);
    Cmd_TokenizeString(s);

    const char *cmd = Cmd_Argv(0);
    if (!strcmp(cmd, "disconnect")) {
        if (Cmd_Argc() >= 2) Com_Error(ERR_SERVERDISCONNECT, "Server disconnected - %s", Cmd_Argv(1));
        Com_Error(ERR_SERVERDISCONNECT, "Server disconnected\n");
    }
    if (!strcmp(cmd, "cs")) {
        CL_ConfigstringModified();
        // The rebuild may have run other commands' tokens; the module reads these.
        Cmd_TokenizeString(s);
    }
    return qtrue;
}

/* ----------------------------------------------------------- game clock */

void CL_AdjustTimeDelta(void) {
    cl.newSnapshots = qfalse;
    if (clc.demoplaying) return;

    bool show = Cvar_VariableIntegerValue("cl_showTimeDelta") != 0;
    int newDelta = cl.snap.serverTime - cls.realtime;
    int deltaDelta = abs(newDelta - cl.serverTimeDelta);
    if (deltaDelta > 500) {
        // Too far off to slide: jump to the server's clock.
        cl.serverTimeDelta = newDelta;
        cl.oldServerTime = cl.snap.serverTime;
        cl.serverTime = cl.snap.serverTime;
        if (show) Com_Printf("<RESET> ");
    } else if (deltaDelta > 100) {
        if (show) Com_Printf("<FAST> ");
        cl.serverTimeDelta = (cl.serverTimeDelta + newDelta) >> 1;
    } else if (Cvar_VariableIntegerValue("timescale") == 1) {
        // Drift slowly: back off after running past the newest snapshot,
        // else creep forward so the next one is used as soon as it comes.
        if (cl.extrapolatedSnapshot) {
            cl.extrapolatedSnapshot = qfalse;
            cl.serverTimeDelta -= 2;
        } else {
            cl.serverTimeDelta++;
        }
    }
    if (show) Com_Printf("%i ", cl.serverTimeDelta);
}

void CL_FirstSnapshot(void) {
    if (cl.snap.snapFlags & SNAPFLAG_NOT_ACTIVE) return;
    cls.state = CA_ACTIVE;
    UI_EndLoad();
    cl.serverTimeDelta = cl.snap.serverTime - cls.realtime;
    cl.serverStartTime = cl.snap.serverTime;
    clc.timeDemoBaseTime = cl.snap.serverTime;

    char action[MAX_STRING_CHARS];
    Cvar_VariableStringBuffer("activeAction", action, sizeof(action));
    if (action[0]) {
        Cbuf_AddText(action);
        Cvar_Set("activeAction", "");
    }
}

// One timedemo frame: every frame advances the game by 50 ms whatever the
// real time, and the real durations are kept for the report.
static void CL_TimedemoFrame(void) {
    int now = Sys_Milliseconds();
    if (!clc.timeDemoFrames) {
        clc.timeDemoStart = now;
        clc.timeDemoLastFrame = now;
        clc.timeDemoMinDuration = 0x7fffffff;
        clc.timeDemoMaxDuration = 0;
    } else {
        int duration = now - clc.timeDemoLastFrame;
        clc.timeDemoLastFrame = now;
        if (duration > clc.timeDemoMaxDuration) clc.timeDemoMaxDuration = duration;
        if (duration < clc.timeDemoMinDuration) clc.timeDemoMinDuration = duration;
        clc.timeDemoDurations[(clc.timeDemoFrames - 1) & (CL_MAX_TIMEDEMO_FRAMES - 1)] =
            (unsigned char)(duration > 255 ? 255 : duration);
    }
    int frames = clc.timeDemoFrames++;
    cl.serverTime = clc.timeDemoBaseTime + 50 * frames + 50;
}

void CL_SetCGameTime(void) {
    if (cls.state != CA_ACTIVE) {
        if (cls.state != CA_PRIMED) return;
        if (clc.demoplaying) {
            if (!clc.firstDemoFrameSkipped) {
                clc.firstDemoFrameSkipped = qtrue;
                return;
            }
            CL_ReadDemoMessage();
        }
        if (cl.newSnapshots) {
            cl.newSnapshots = qfalse;
            CL_FirstSnapshot();
        }
        if (cls.state != CA_ACTIVE) return;
    }

    if (!cl.snap.valid) Com_Error(ERR_DROP, "CL_SetCGameTime: !cl.snap.valid");
    if (com_sv_running && com_sv_running->integer && Cvar_VariableIntegerValue("paused")) {
        CL_AdjustTimeDelta();
        return;
    }
    if (cl.snap.serverTime < cl.oldFrameServerTime)
        Com_Error(ERR_DROP, "cl.snap.serverTime < cl.oldFrameServerTime");
    cl.oldFrameServerTime = cl.snap.serverTime;

    if (!clc.demoplaying || !Cvar_VariableIntegerValue("cl_freezeDemo")) {
        int nudge = Cvar_VariableIntegerValue("cl_timeNudge");
        if (nudge < -30) nudge = -30;
        if (nudge > 30) nudge = 30;
        cl.serverTime = cls.realtime + cl.serverTimeDelta - nudge;
        // Time never runs backwards, whatever the delta did.
        if (cl.serverTime < cl.oldServerTime) cl.serverTime = cl.oldServerTime;
        if (cls.realtime + cl.serverTimeDelta >= cl.snap.serverTime - 5) cl.extrapolatedSnapshot = qtrue;
    }
    if (cl.newSnapshots) CL_AdjustTimeDelta();
    if (!clc.demoplaying) return;

    if (Cvar_VariableIntegerValue("timedemo")) CL_TimedemoFrame();
    while (cl.serverTime >= cl.snap.serverTime) {
        CL_ReadDemoMessage();
        if (cls.state != CA_ACTIVE) return;
    }
}
