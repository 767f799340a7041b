// Server-message parsing: every sequenced packet the client accepts (and
// every demo message) is a reliable acknowledge followed by operations, read
// here into the client's records: the gamestate's configstrings and
// baselines, reliable server commands, delta-coded snapshots, download
// blocks and client-game messages. It also applies the system-info
// configstring, and offers the client-game module readers over the message
// it was handed.
//
// Everything read is the server's word: each count, index and length is
// checked against the record it fills before it is used, and anything that
// does not fit is a drop error.
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "client/ui/ui_client.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "net/delta.h"
#include "server/server.h"

/* ------------------------------------------------------------ operations */

static const char *const svc_strings[] = {
    "svc_bad",      "svc_nop",      "svc_gamestate",   "svc_configstring", "svc_baseline",     "svc_serverCommand",
    "svc_download", "svc_snapshot", "svc_centerprint", "svc_locprint",     "svc_cgameMessage",
};

// The most entities one snapshot may carry: the server never sends more,
// and more would run the parse ring over entities still being read.
static constexpr int MAX_SNAPSHOT_ENTITIES = 1024;

static struct {
    cvar_t *cl_shownet;
    msg_t *cgameMessage;  // the message the last svc_cgameMessage handed over
    int serverCheats;  // the server's sv_cheats, for the client-game start
} parse;

static cvar_t *ShowNet(void) {
    if (!parse.cl_shownet) parse.cl_shownet = Cvar_Get("cl_shownet", "0", CVAR_TEMP);
    return parse.cl_shownet;
}

static void ShowNetTrace(msg_t *msg, const char *s) {
    if (ShowNet()->integer >= 2) Com_Printf("%3i:%s\n", msg->readcount - 1, s);
}

/* --------------------------------------------------------------- entities */

// Reads one entity's delta into the next slot of the parse ring; a removed
// entity (number 1023 read back) takes no slot.
static void DeltaEntity(msg_t *msg, clSnapshot_t *frame, int newnum, const entityState *old, qboolean unchanged) {
    if (frame->numEntities >= MAX_SNAPSHOT_ENTITIES)
        Com_Error(ERR_DROP, "CL_ParsePacketEntities: more than %i entities", MAX_SNAPSHOT_ENTITIES);
    entityState *state = &cl.parseEntities[cl.parseEntitiesNum & (CL_MAX_PARSE_ENTITIES - 1)];
    if (unchanged) {
        *state = *old;
    } else {
        MSG_ReadDeltaEntity(msg, old, state, newnum);
    }
    if (state->number == MAX_GENTITIES - 1) return;
    cl.parseEntitiesNum++;
    frame->numEntities++;
}

static void ParsePacketEntities(msg_t *msg, const clSnapshot_t *oldframe, clSnapshot_t *newframe) {
    newframe->parseEntitiesNum = cl.parseEntitiesNum;
    newframe->numEntities = 0;

    int oldindex = 0;
    const entityState *oldstate = nullptr;
    int oldnum;
    auto nextOld = [&]() {
        if (!oldframe || oldindex >= oldframe->numEntities) {
            oldnum = 99999;
            return;
        }
        oldstate = &cl.parseEntities[(oldframe->parseEntitiesNum + oldindex) & (CL_MAX_PARSE_ENTITIES - 1)];
        oldnum = oldstate->number;
    };
    nextOld();

    int shownet = ShowNet()->integer;
    while (true) {
        int newnum = MSG_ReadEntityNum(msg);
        if (msg->readcount > (int32_t)msg->cursize) Com_Error(ERR_DROP, "CL_ParsePacketEntities: end of message");
        if (newnum == MAX_GENTITIES - 1) break;

        while (oldnum < newnum) {
            if (shownet == 3) Com_Printf("%3i:  unchanged: %i\n", msg->readcount, oldnum);
            DeltaEntity(msg, newframe, oldnum, oldstate, qtrue);
            oldindex++;
            nextOld();
        }
        if (oldnum == newnum) {
            if (shownet == 3) Com_Printf("%3i:  delta: %i\n", msg->readcount, newnum);
            DeltaEntity(msg, newframe, newnum, oldstate, qfalse);
            oldindex++;
            nextOld();
            continue;
        }
        if (shownet == 3) Com_Printf("%3i:  baseline: %i\n", msg->readcount, newnum);
        DeltaEntity(msg, newframe, newnum, &cl.entityBaselines[newnum], qfalse);
    }

    while (oldnum != 99999) {
        if (shownet == 3) Com_Printf("%3i:  unchanged: %i\n", msg->readcount, oldnum);
        DeltaEntity(msg, newframe, oldnum, oldstate, qtrue);
        oldindex++;
        nextOld();
    }
}

/* -------------------------------------------------------------- snapshots */

static void ParseSnapshot(msg_t *msg) {
    static clSnapshot_t newSnap;  // large: kept off the stack
    memset(&newSnap, 0, sizeof(newSnap));
    newSnap.serverCommandNum = clc.serverCommandSequence;
    newSnap.serverTime = MSG_ReadLong(msg);
    newSnap.serverTimeResidual = MSG_ReadByte(msg);
    newSnap.messageNum = clc.serverMessageSequence;
    int deltaNum = MSG_ReadByte(msg);
    // message numbers come from the peer or a demo: wrap, never overflow
    newSnap.deltaNum = deltaNum ? (int)((uint32_t)newSnap.messageNum - (uint32_t)deltaNum) : -1;
    newSnap.snapFlags = MSG_ReadByte(msg);

    const clSnapshot_t *old = nullptr;
    if (newSnap.deltaNum <= 0) {
        newSnap.valid = qtrue;
        clc.demowaiting = qfalse;
    } else {
        old = &cl.snapshots[newSnap.deltaNum & CL_PACKET_MASK];
        if (!old->valid) {
            Com_Printf("Delta from invalid frame (not supposed to happen!).\n");
        } else if (old->messageNum != newSnap.deltaNum) {
            // The frame that should be there was overwritten.
            Com_Printf("Delta frame too old.\n");
        } else if (cl.parseEntitiesNum - old->parseEntitiesNum > CL_MAX_PARSE_ENTITIES - 128) {
            Com_Printf("Delta parseEntitiesNum too old.\n");
        } else {
            newSnap.valid = qtrue;
        }
    }

    int len = MSG_ReadByte(msg);
    if (len < 0 || len > (int)sizeof(newSnap.areamask))
        Com_Error(ERR_DROP, "CL_ParseSnapshot: Invalid size %d for areamask.", len);
    MSG_ReadData(msg, newSnap.areamask, len);

    ShowNetTrace(msg, "playerstate");
    MSG_ReadDeltaPlayerstate(msg, old ? &old->ps : nullptr, &newSnap.ps);
    ShowNetTrace(msg, "packet entities");
    ParsePacketEntities(msg, old, &newSnap);
    MSG_ReadSounds(msg, newSnap.sounds, &newSnap.number_of_sounds);

    // A snapshot whose base is unusable was read only to keep in step.
    if (!newSnap.valid) return;

    // Frames skipped between the last snapshot and this one are gone.
    int oldMessageNum = cl.snap.messageNum + 1;
    if (newSnap.messageNum - oldMessageNum >= CL_PACKET_BACKUP)
        oldMessageNum = newSnap.messageNum - (CL_PACKET_BACKUP - 1);
    for (; oldMessageNum < newSnap.messageNum; oldMessageNum++)
        cl.snapshots[oldMessageNum & CL_PACKET_MASK].valid = qfalse;

    if (cl.snap.valid && ((cl.snap.snapFlags ^ newSnap.snapFlags) & SNAPFLAG_SERVERCOUNT))
        cl.serverStartTime = newSnap.serverTime;

    cl.snap = newSnap;
    cl.snap.ping = 999;
    for (int i = 0; i < CL_PACKET_BACKUP; i++) {
        int packetNum = (clc.netchan.outgoingSequence - 1 - i) & CL_PACKET_MASK;
        if (cl.snap.ps.commandTime >= cl.outPackets[packetNum].p_serverTime) {
            cl.snap.ping = cls.realtime - cl.outPackets[packetNum].p_realtime;
            break;
        }
    }
    cl.snapshots[cl.snap.messageNum & CL_PACKET_MASK] = cl.snap;
    if (ShowNet()->integer == 3)
        Com_Printf("   snapshot:%i  delta:%i  ping:%i\n", cl.snap.messageNum, cl.snap.deltaNum, cl.snap.ping);
    cl.newSnapshots = qtrue;
}

/* ----------------------------------------------------------- system info */

// fs_game names one folder beside the base game: a plain name, no path.
static bool PlainDirectoryName(const char *s) {
    if (FS_CheckDirTraversal(s)) return false;
    if (!strcmp(s, ".") || !strcmp(s, "..")) return false;
    return !strpbrk(s, "/\\:");
}

int CL_ServerCheats(void) { return parse.serverCheats; }
int CL_ServerId(void) { return cl.serverId; }

// Every new key of a system info becomes a cvar, and one full table is a
// fatal error: a server could end the client by sending keys it never sent
// before, one system info after another. Servers get a share of the table
// and no more, and the table keeps room for the client's own cvars.
#define CL_MAX_SERVER_CVARS 256
#define CL_CVAR_RESERVE 128

static bool RoomForServerCvar(int *serverCvars, int *allCvars) {
    if (*serverCvars < 0) {
        *serverCvars = *allCvars = 0;
        for (cvar_t *var = Cvar_NextVar(nullptr); var; var = Cvar_NextVar(var)) {
            ++*allCvars;
            if (var->flags & CVAR_SERVER_CREATED) ++*serverCvars;
        }
    }
    if (*serverCvars >= CL_MAX_SERVER_CVARS || *allCvars >= MAX_CVARS - CL_CVAR_RESERVE) return false;
    ++*serverCvars;
    ++*allCvars;
    return true;
}

void CL_SystemInfoChanged(void) {
    const char *systemInfo = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SYSTEMINFO_INDEX];
    cl.serverId = atoi(Info_ValueForKey(systemInfo, "sv_serverid"));
    if (clc.demoplaying) return;

    parse.serverCheats = atoi(Info_ValueForKey(systemInfo, "sv_cheats"));
    if (!parse.serverCheats) Cvar_SetCheatState();

    // Copies: the value pointers of the info reader are reused per call.
    char sums[BIG_INFO_STRING], names[BIG_INFO_STRING];
    Q_strncpyz(sums, Info_ValueForKey(systemInfo, "sv_paks"), sizeof(sums));
    Q_strncpyz(names, Info_ValueForKey(systemInfo, "sv_pakNames"), sizeof(names));
    FS_PureServerSetLoadedPaks(sums, names);
    Q_strncpyz(sums, Info_ValueForKey(systemInfo, "sv_referencedPaks"), sizeof(sums));
    Q_strncpyz(names, Info_ValueForKey(systemInfo, "sv_referencedPakNames"), sizeof(names));
    FS_PureServerSetReferencedPaks(sums, names);

    bool gameSet = false, refused = false;
    int serverCvars = -1, allCvars = -1;  // counted at the first new key
    const char *s = systemInfo;
    char key[MAX_INFO_KEY], value[MAX_INFO_VALUE];
    while (s && *s) {
        Info_NextPair(&s, key, value);
        if (!key[0]) break;
        if (!Q_stricmp(key, "fs_game")) {
            if (!PlainDirectoryName(value)) {
                Com_Printf("^3WARNING: Server sent invalid fs_game value %s\n", value);
                continue;
            }
            gameSet = true;
        }
        int flags = Cvar_Flags(key);
        if (flags < 0) {
            if (!RoomForServerCvar(&serverCvars, &allCvars)) {
                if (!refused) Com_Printf("^3WARNING: server sent too many new cvars, %s and later ones ignored\n", key);
                refused = true;
                continue;
            }
            Cvar_Get(key, value, CVAR_SERVER_CREATED | CVAR_ROM);
        } else if (flags & (CVAR_SYSTEMINFO | CVAR_SERVER_CREATED)) {
            Cvar_Set(key, value);
        } else {
            Com_Printf("^3WARNING: server is not allowed to set %s=%s\n", key, value);
        }
    }
    if (!gameSet && *Cvar_VariableString("fs_game")) Cvar_Set("fs_game", "");
}

/* -------------------------------------------------------------- gamestate */

static void ParseGamestate(msg_t *msg) {
    UI_CloseConsole();
    clc.connectPacketCount = 0;
    if (cls.cgameStarted) CL_FlushMemory();
    CL_ClearState();

    clc.serverCommandSequence = MSG_ReadLong(msg);
    cl.gameState.dataCount = 1;  // offset 0 is the empty string
    while (true) {
        int cmd = MSG_ReadByte(msg);
        if (cmd == svc_EOF) break;
        if (cmd == svc_configstring) {
            int i = MSG_ReadShort(msg);
            if (i < 0 || i >= CL_MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "configstring > MAX_CONFIGSTRINGS");
            const char *s = MSG_ReadString(msg);
            int len = (int)strlen(s);
            if (len + 1 + cl.gameState.dataCount > CL_MAX_GAMESTATE_CHARS)
                Com_Error(ERR_DROP, "MAX_GAMESTATE_CHARS exceeded");
            cl.gameState.stringOffsets[i] = cl.gameState.dataCount;
            memcpy(cl.gameState.stringData + cl.gameState.dataCount, s, (size_t)len + 1);
            cl.gameState.dataCount += len + 1;
        } else if (cmd == svc_baseline) {
            int newnum = MSG_ReadEntityNum(msg);
            if (newnum < 0 || newnum >= MAX_GENTITIES) Com_Error(ERR_DROP, "Baseline number out of range: %i", newnum);
            entityState nullstate;
            MSG_GetNullEntityState(&nullstate);
            MSG_ReadDeltaEntity(msg, &nullstate, &cl.entityBaselines[newnum], newnum);
        } else {
            Com_Error(ERR_DROP, "CL_ParseGamestate: bad command byte %i", cmd);
        }
    }
    clc.clientNum = MSG_ReadLong(msg);
    clc.checksumFeed = MSG_ReadLong(msg);

    CL_SystemInfoChanged();
    if (Cvar_VariableIntegerValue("cl_autoRecordDemo") && clc.demorecording) CL_StopRecord_f();
    FS_ConditionalRestart(clc.checksumFeed);
    if (!com_sv_running || !com_sv_running->integer) {
        UI_ClearState();
        UI_BeginLoad(Info_ValueForKey(CL_ConfigString(CS_SERVERINFO_INDEX), "mapname"));
    }
    CL_InitDownloads();
    SV_Unpause();
}

/* ------------------------------------------------------- server commands */

static void ParseCommandString(msg_t *msg) {
    int seq = MSG_ReadLong(msg);
    const char *s = MSG_ReadString(msg);
    // Commands come again in every message until acknowledged.
    if (clc.serverCommandSequence >= seq) return;
    clc.serverCommandSequence = seq;
    Q_strncpyz(clc.serverCommands[seq & (CL_MAX_RELIABLE_COMMANDS - 1)], s, sizeof(clc.serverCommands[0]));
}

/* ---------------------------------------------------------- the message */

void CL_ParseServerMessage(msg_t *msg) {
    int shownet = ShowNet()->integer;
    if (shownet == 1) {
        Com_Printf("%i ", (int)msg->cursize);
    } else if (shownet >= 2) {
        Com_Printf("------------------\n");
    }
    MSG_Bitstream(msg);

    clc.reliableAcknowledge = MSG_ReadLong(msg);
    // An acknowledge of more than was sent, or too far behind to be true,
    // would defeat the overflow guard on the command ring.
    if (clc.reliableAcknowledge < clc.reliableSequence - CL_MAX_RELIABLE_COMMANDS ||
        clc.reliableAcknowledge > clc.reliableSequence)
        clc.reliableAcknowledge = clc.reliableSequence;

    while (true) {
        int cmd = MSG_ReadByte(msg);
        // Past the end, whether a truncated operation or a missing end.
        if (msg->readcount > (int32_t)msg->cursize) break;
        if (cmd == svc_EOF) {
            ShowNetTrace(msg, "END OF MESSAGE");
            return;
        }
        if (shownet >= 2) {
            if (cmd >= 0 && cmd < (int)(sizeof(svc_strings) / sizeof(svc_strings[0]))) {
                Com_Printf("%3i:%s\n", msg->readcount - 1, svc_strings[cmd]);
            } else {
                Com_Printf("%3i:BAD CMD %i\n", msg->readcount - 1, cmd);
            }
        }
        switch (cmd) {
        case svc_nop:
            break;
        case svc_gamestate:
            ParseGamestate(msg);
            break;
        case svc_serverCommand:
            ParseCommandString(msg);
            break;
        case svc_download:
            CL_ParseDownload(msg);
            break;
        case svc_snapshot:
            ParseSnapshot(msg);
            break;
        case svc_centerprint:
            MSG_ReadString(msg);
            break;
        case svc_locprint:
            MSG_ReadShort(msg);
            MSG_ReadShort(msg);
            MSG_ReadString(msg);
            break;
        case svc_cgameMessage:
            if (!cls.cgameStarted)
                Com_Error(ERR_DROP, "CL_ParseServerMessage: tried to parse cg message without cgame loaded\n");
            parse.cgameMessage = msg;
            CL_CGameParseServerMessage();
            break;
        default:
            Com_Error(ERR_DROP, "CL_ParseServerMessage: Illegible server message\n");
        }
    }
    Com_Error(ERR_DROP, "CL_ParseServerMessage: read past end of server message");
}

/* --------------------------------------------------------- configstrings */

const playerState &CL_SnapshotPlayerState(void) { return cl.snap.ps; }

const char *CL_ConfigString(int index) {
    if (index < 0 || index >= CL_MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "CL_ConfigString: bad index: %i", index);
    return cl.gameState.stringData + cl.gameState.stringOffsets[index];
}

/* ------------------------------------------- readers for the module */

// The module reads the message it was handed; with none, each reader
// answers as at the end of a message.
static msg_t *CGameMessage(void) {
    static byte empty[1];
    static msg_t none;
    if (parse.cgameMessage) return parse.cgameMessage;
    MSG_Init(&none, empty, sizeof(empty));
    none.readcount = 1;
    return &none;
}

int CL_MSG_ReadBits(int bits) { return MSG_ReadBits(CGameMessage(), bits); }
int CL_MSG_ReadChar(void) { return MSG_ReadChar(CGameMessage()); }
int CL_MSG_ReadByte(void) { return MSG_ReadByte(CGameMessage()); }
int CL_MSG_ReadSVC(void) { return MSG_ReadSVC(CGameMessage()); }
int CL_MSG_ReadShort(void) { return MSG_ReadShort(CGameMessage()); }
int CL_MSG_ReadLong(void) { return MSG_ReadLong(CGameMessage()); }
float CL_MSG_ReadFloat(void) { return MSG_ReadFloat(CGameMessage()); }
char *CL_MSG_ReadString(void) { return MSG_ReadString(CGameMessage()); }
char *CL_MSG_ReadStringLine(void) { return MSG_ReadStringLine(CGameMessage()); }
float CL_MSG_ReadAngle8(void) { return MSG_ReadAngle8(CGameMessage()); }
float CL_MSG_ReadAngle16(void) { return MSG_ReadAngle16(CGameMessage()); }
void CL_MSG_ReadData(void *data, int len) { MSG_ReadData(CGameMessage(), data, len); }
float CL_MSG_ReadCoord(void) { return MSG_ReadCoord(CGameMessage()); }
void CL_MSG_ReadDir(vec3_t dir) { MSG_ReadDir(CGameMessage(), dir); }
