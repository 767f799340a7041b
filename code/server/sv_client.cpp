// A connected client's side of the server: reading what the client sends
// once its channel has accepted and unscrambled it (acknowledges, reliable
// client commands, user moves), the gamestate, entering the world, dropping
// a client, its user info and the pure check.
//
// Every byte here comes from a client nobody vouches for: a value that lies
// ends in a drop or is ignored, and never indexes past a table. The client
// commands the server handles itself live in one table, looked up before
// the game module is offered the rest.
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "net/delta.h"
#include "server/sv_local.h"

#define MAX_PACKET_USERCMDS 32
#define GAMESTATE_BUFFER 49152

/* ---------------------------------------------------------- private helpers */

static int SlotOf(const client_t *cl) { return (int)(cl - svs.clients); }

static int CvarInt(const char *name) { return Cvar_VariableIntegerValue(name); }

static bool Developer(int level) { return com_developer && com_developer->integer >= level; }

// Names reach quoted status lines and broadcast prints; a quote or ';' in
// one would end the quote or start a command.
static void CleanName(char *name) {
    char *out = name;
    for (const char *in = name; *in; in++) {
        if (*in == '"' || *in == ';') continue;
        *out++ = *in;
    }
    *out = 0;
}

/* ------------------------------------------------------------- user info */

void SV_ApplyUserinfo(client_t *cl) {
    char name[32];
    Q_strncpyz(name, Info_ValueForKey(cl->userinfo, "name"), sizeof(name));
    CleanName(name);
    if (strcmp(name, Info_ValueForKey(cl->userinfo, "name")) != 0)
        Info_SetValueForKey(cl->userinfo, "name", name);
    Q_strncpyz(cl->name, name, sizeof(cl->name));

    const bool lan = Sys_IsLANAddress(cl->netchan.remoteAddress);
    if (lan && CvarInt("dedicated") != 2 && CvarInt("sv_lanForceRate") == 1) {
        cl->rate = 99999;
    } else {
        const char *rate = Info_ValueForKey(cl->userinfo, "rate");
        if (rate[0]) {
            int r = atoi(rate);
            cl->rate = r < 1000 ? 1000 : r > 90000 ? 90000 : r;
        } else {
            cl->rate = 3000;
        }
    }

    const char *handicap = Info_ValueForKey(cl->userinfo, "handicap");
    if (handicap[0]) {
        int h = atoi(handicap);
        if (h < 1 || h > 100 || strlen(handicap) > 4) Info_SetValueForKey(cl->userinfo, "handicap", "100");
    }

    // sv_fps 0 stands for the frame's 20 until the frame has replaced it,
    // so a snaps key never divides by zero.
    const char *snaps = Info_ValueForKey(cl->userinfo, "snaps");
    if (!snaps[0]) {
        cl->snapshotMsec = 50;
    } else {
        int s = atoi(snaps);
        int fps = sv_fps && sv_fps->integer > 0 ? sv_fps->integer : 20;
        if (s < 1) cl->snapshotMsec = 1000;
        else cl->snapshotMsec = 1000 / (s < fps ? s : fps);
    }

    const char *ip = NET_IsLocalAddress(cl->netchan.remoteAddress) ? "localhost"
                                                                      : NET_AdrToString(cl->netchan.remoteAddress);
    const char *old = Info_ValueForKey(cl->userinfo, "ip");
    const size_t length = strlen(cl->userinfo) - (old[0] ? strlen(old) + 4 : 0) + strlen(ip) + 4;
    if (length >= MAX_INFO_STRING) {
        SV_DropClient(cl, "userinfo string length exceeded");
        return;
    }
    Info_SetValueForKey(cl->userinfo, "ip", ip);
}

static void UserinfoChanged(client_t *cl) {
    SV_ApplyUserinfo(cl);
    if (cl->state == CS_ZOMBIE || !cl->gentity) return;
    SV_GameCall call;
    ge->ClientUserinfoChanged(cl->gentity, cl->userinfo);
    SV_GameErrorCheck();
}

/* ----------------------------------------------- the server's own commands */

// A client that sends "userinfo" faster than once a second has the latest
// text kept and applied when its time comes, so no change is lost and the
// module hears of at most one a second.
static void SV_UpdateUserinfo_f(client_t *cl) {
    Q_strncpyz(cl->userinfo, Cmd_Argv(1), sizeof(cl->userinfo));
    if (svs.time < cl->nextUserinfoTime) {
        cl->userinfoPending = qtrue;
        return;
    }
    cl->nextUserinfoTime = svs.time + SV_USERINFO_MSEC;
    cl->userinfoPending = qfalse;
    UserinfoChanged(cl);
}

static void SV_Disconnect_f(client_t *cl) { SV_DropClient(cl, "disconnected"); }

static void SV_ResetPureClient_f(client_t *cl) {
    cl->pureVerified = 0;
    cl->pureReported = 0;
}

// Each "donedl" costs a whole gamestate; one a second is plenty for a
// client that really finished a download.
static void SV_DoneDownload_f(client_t *cl) {
    if (svs.time < cl->nextUserinfoTime) {
        Com_DPrintf("clientDownload: %s : \"donedl\" too soon, ignored\n", cl->name);
        return;
    }
    cl->nextUserinfoTime = svs.time + SV_USERINFO_MSEC;
    Com_DPrintf("clientDownload: %s Done\n", cl->name);
    SV_SendClientGameState(cl);
}

struct ClientCommand {
    const char *name;
    void (*run)(client_t *cl);
};

static const ClientCommand kClientCommands[] = {
    {"userinfo", SV_UpdateUserinfo_f},  {"disconnect", SV_Disconnect_f},
    {"cp", SV_VerifyPureClient},        {"vdr", SV_ResetPureClient_f},
    {"download", SV_BeginDownload_f},   {"nextdl", SV_NextDownload_f},
    {"stopdl", SV_StopDownload_f},      {"donedl", SV_DoneDownload_f},
};

void SV_ApplyPendingUserinfo(client_t *cl);

// The frame calls this for every slot: a held-back user info whose time
// has come is applied.
void SV_ApplyPendingUserinfo(client_t *cl) {
    if (!cl->userinfoPending || cl->state < CS_CONNECTED || svs.time < cl->nextUserinfoTime) return;
    cl->userinfoPending = qfalse;
    cl->nextUserinfoTime = svs.time + SV_USERINFO_MSEC;
    UserinfoChanged(cl);
}

void SV_RunClientCommand(client_t *cl, const char *s, qboolean accepted) {
    Cmd_TokenizeString(s);
    for (const ClientCommand &c : kClientCommands) {
        if (!strcmp(Cmd_Argv(0), c.name)) {
            c.run(cl);
            return;
        }
    }
    if (accepted) {
        if (sv.state == SERVER_GAME && cl->gentity) {
            SV_GameCall call;
            ge->ClientCommand(cl->gentity);
            SV_GameErrorCheck();
        }
    } else {
        Com_DPrintf("client text ignored for %s: %s\n", cl->name, Cmd_Argv(0));
    }
}

qboolean SV_ReadClientCommand(client_t *cl, msg_t *msg) {
    const int seq = MSG_ReadLong(msg);
    const char *s = MSG_ReadString(msg);
    if (seq <= cl->lastClientCommand) return qtrue;  // a repeat

    if (Developer(2)) Com_DPrintf("clientCommand: %s : %i : %s\n", cl->name, seq, s);

    // The command ring has 64 entries; any gap means the client lost some.
    if (seq > cl->lastClientCommand + 1) {
        Com_Printf("Client %s lost %i clientCommands\n", cl->name, seq - cl->lastClientCommand - 1);
        SV_DropClient(cl, "Lost reliable commands");
        return qfalse;
    }

    // Only the player of a listen server, on the loopback, is spared the
    // flood limit; its remote clients are held to it like any other.
    const bool localPlayer = CvarInt("cl_running") && cl->netchan.remoteAddress.type == NA_LOOPBACK;
    qboolean accepted = qtrue;
    if (!localPlayer && cl->state == CS_ACTIVE && CvarInt("sv_floodProtect") && svs.time < cl->nextCommandTime)
        accepted = qfalse;
    cl->nextCommandTime = svs.time + 1000;
    cl->lastClientCommand = seq;
    Q_strncpyz(cl->lastClientCommandString, s, sizeof(cl->lastClientCommandString));

    SV_RunClientCommand(cl, s, accepted);
    return qtrue;
}

/* ------------------------------------------------------------- user moves */

void SV_ApplyUserCommand(client_t *cl, usercmd_t *cmd) {
    cl->lastUserCommand = *cmd;
    if (cl->state != CS_ACTIVE || !cl->gentity) return;
    SV_GameCall call;
    ge->ClientThink(cl->gentity, cmd, &cl->lastEyeInfo);
    SV_GameErrorCheck();
}

void SV_ReadUserMoves(client_t *cl, msg_t *msg, qboolean delta) {
    cl->deltaBaseMessage = delta ? cl->messageAcknowledge : -1;

    const int count = MSG_ReadByte(msg);
    if (count < 1) {
        Com_Printf("cmdCount < 1\n");
        return;
    }
    if (count > MAX_PACKET_USERCMDS) {
        Com_Printf("cmdCount > MAX_PACKET_USERCMDS\n");
        return;
    }

    int key = sv.checksumFeed ^ cl->messageAcknowledge ^
              Com_HashKey(cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)], 32);

    MSG_ReadDeltaEyeInfo(msg, &cl->lastEyeInfo, &cl->lastEyeInfo);
    usercmd_t cmds[MAX_PACKET_USERCMDS];
    usercmd_t nullcmd{};
    const usercmd_t *from = &nullcmd;
    for (int i = 0; i < count; i++) {
        MSG_ReadDeltaUsercmdKey(msg, key, from, &cmds[i]);
        from = &cmds[i];
    }

    cl->frames[cl->messageAcknowledge & PACKET_MASK].messageAcked = svs.time;

    if (cl->state == CS_PRIMED) SV_ClientEnterWorld(cl, &cmds[0]);

    if (cl->state != CS_ACTIVE) {
        cl->deltaBaseMessage = -1;
        return;
    }
    const int last = cmds[count - 1].serverTime;
    for (int i = 0; i < count && cl->state == CS_ACTIVE; i++) {
        if (cmds[i].serverTime > last) continue;
        if (cmds[i].serverTime <= cl->lastUserCommand.serverTime) continue;
        SV_ApplyUserCommand(cl, &cmds[i]);
    }
}

/* -------------------------------------------------------- the message */

void SV_ExecuteClientMessage(client_t *cl, msg_t *msg) {
    MSG_Bitstream(msg);
    const int serverId = MSG_ReadLong(msg);
    const int messageAcknowledge = MSG_ReadLong(msg);
    const int reliableAcknowledge = MSG_ReadLong(msg);
    if (messageAcknowledge < 0) return;
    // Acknowledges of messages or commands never sent name nothing: they
    // would index the command ring or give a negative snapshot delta.
    if (messageAcknowledge >= cl->netchan.outgoingSequence || reliableAcknowledge < 0 ||
        reliableAcknowledge > cl->reliableSequence) {
        Com_DPrintf("%s : acknowledge from the future, ignored\n", cl->name);
        return;
    }
    cl->messageAcknowledge = messageAcknowledge;

    cl->reliableAcknowledge = reliableAcknowledge;
    if (cl->reliableAcknowledge < cl->reliableSequence - MAX_RELIABLE_COMMANDS) {
        cl->reliableAcknowledge = cl->reliableSequence;
        return;
    }

    if (serverId != sv.serverId && !cl->downloadName[0]) {
        if (cl->messageAcknowledge > cl->gamestateSequence) {
            Com_DPrintf("%s : dropped gamestate, resending\n", cl->name);
            SV_SendClientGameState(cl);
        }
        return;
    }

    int c;
    for (;;) {
        c = MSG_ReadByte(msg);
        if (c != 4) break;  // clc_clientCommand
        if (!SV_ReadClientCommand(cl, msg)) return;
        if (cl->state == CS_ZOMBIE) return;
    }

    if (c == 2) {
        SV_ReadUserMoves(cl, msg, qtrue);
    } else if (c == 3) {
        SV_ReadUserMoves(cl, msg, qfalse);
    } else if (c != 5) {
        Com_Printf("WARNING: bad command byte for client %i\n", SlotOf(cl));
    }
}

/* ------------------------------------------------------------- gamestate */

void SV_SendClientGameState(client_t *cl) {
    if (cl->state != CS_CONNECTED && !sv_gametype->integer) {
        Com_Printf("SV_SendClientGameState: Aborting (%s is not connecting)\n", cl->name);
        return;
    }
    Com_DPrintf("SV_SendClientGameState() for %s\n", cl->name);
    Com_DPrintf("Going from CS_CONNECTED to CS_PRIMED for %s\n", cl->name);
    cl->gamestateSequence = cl->netchan.outgoingSequence;
    cl->pureVerified = 0;
    cl->pureReported = 0;
    cl->state = CS_PRIMED;

    static byte buffer[GAMESTATE_BUFFER];
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_WriteLong(&msg, cl->lastClientCommand);
    SV_UpdateServerCommandsToClient(cl, &msg);
    MSG_WriteByte(&msg, 2);  // svc_gamestate
    MSG_WriteLong(&msg, cl->reliableSequence);
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
        if (!sv.configstrings[i] || !sv.configstrings[i][0]) continue;
        MSG_WriteByte(&msg, 3);  // svc_configstring
        MSG_WriteShort(&msg, i);
        MSG_WriteBigString(&msg, sv.configstrings[i]);
    }
    entityState nullstate;
    MSG_GetNullEntityState(&nullstate);
    for (int i = 0; i < MAX_GENTITIES; i++) {
        const entityState *base = &sv.svEntities[i].baseline;
        if (!base->number) continue;
        MSG_WriteByte(&msg, 4);  // svc_baseline
        MSG_WriteDeltaEntity(&msg, &nullstate, base, qtrue, sv.frameTime);
    }
    MSG_WriteByte(&msg, 11);  // svc_EOF
    MSG_WriteLong(&msg, SlotOf(cl));
    MSG_WriteLong(&msg, sv.checksumFeed);
    SV_SendMessageToClient(&msg, cl);
}

/* ------------------------------------------------- entering and leaving */

void SV_ClientEnterWorld(client_t *client, usercmd_t *cmd) {
    Com_DPrintf("Going from CS_PRIMED to CS_ACTIVE for %s\n", client->name);
    client->state = CS_ACTIVE;
    SV_FlushChangedConfigstrings(client);
    const int slot = SlotOf(client);
    gentity_t *ent = SV_GameEntityForNum(slot);
    ent->s.number = slot;
    client->gentity = ent;
    client->deltaBaseMessage = -1;
    client->nextSnapshotTime = svs.time;
    client->lastUserCommand = *cmd;
    SV_GameCall call;
    ge->ClientBegin(ent, cmd);
    SV_GameErrorCheck();
}

void SV_ReleaseClientSlot(client_t *cl) {
    SV_EndDownload(cl);
    SV_Netchan_ClearQueue(cl);
}

void SV_DropClient(client_t *drop, const char *reason) {
    if (drop->state == CS_ZOMBIE) return;
    const bool bot = drop->netchan.remoteAddress.type == NA_BOT;
    if (!bot) {
        for (challenge_t &c : svs.challenges) {
            if (NET_CompareAdr(drop->netchan.remoteAddress, c.adr)) {
                c.connected = qfalse;
                break;
            }
        }
    }
    SV_EndDownload(drop);

    SV_SendServerCommand(nullptr, "print \"%s %s\n\"", drop->name, reason);
    // Queuing the print may itself have overflowed this client's commands.
    if (drop->state == CS_ZOMBIE) return;
    if (drop->gentity) {
        SV_GameCall call;
        ge->ClientDisconnect(drop->gentity);
        SV_GameErrorCheck();
    }
    // The module may have dropped the client itself meanwhile.
    if (drop->state == CS_ZOMBIE) return;
    SV_SendServerCommand(drop, "disconnect \"%s\"", reason);

    Com_DPrintf("Going to CS_ZOMBIE for %s\n", drop->name);
    drop->userinfo[0] = 0;
    drop->name[0] = 0;
    drop->userinfoPending = qfalse;
    drop->state = CS_ZOMBIE;

    const int maxclients = sv_maxclients ? sv_maxclients->integer : 0;
    for (int i = 0; i < maxclients && i < svs.numClients; i++) {
        if (svs.clients[i].state >= CS_CONNECTED) return;
    }
    svs.nextHeartbeatTime = -9999;
}

/* ------------------------------------------------------------- pure check */

void SV_VerifyPureClient(client_t *cl) {
    if (!CvarInt("sv_pure")) return;
    int cgameSum = 0, uiSum = 0;
    const bool cgame = FS_FileIsInPAK("vm/cgame.zvm", &cgameSum) == 1;
    const bool ui = FS_FileIsInPAK("vm/ui.zvm", &uiSum) == 1;

    const int argc = Cmd_Argc();
    if (atoi(Cmd_Argv(1)) < sv.checksumFeedServerId) {
        Com_DPrintf("ignoring outdated cp command from client %s\n", cl->name);
        return;
    }

    bool good = cgame && ui && argc >= 6;
    if (good) {
        const char *a2 = Cmd_Argv(2), *a3 = Cmd_Argv(3);
        good = a2[0] != '@' && atoi(a2) == cgameSum && a3[0] != '@' && atoi(a3) == uiSum &&
               Cmd_Argv(4)[0] == '@';
    }
    if (good) {
        // The server's pure list, at most 1024 of its checksums.
        static int serverSums[1024];
        int numServer = 0;
        const char *list = FS_LoadedPakPureChecksums();
        while (*list && numServer < 1024) {
            while (*list == ' ') list++;
            if (!*list) break;
            serverSums[numServer++] = atoi(list);
            while (*list && *list != ' ') list++;
        }
        const int first = 5, lastIndex = argc - 1;
        int summary = atoi(Cmd_Argv(lastIndex));
        int expected = sv.checksumFeed;
        const int numPaks = lastIndex - first;
        for (int i = first; i < lastIndex && good; i++) {
            const int sum = atoi(Cmd_Argv(i));
            for (int j = first; j < i; j++)
                if (atoi(Cmd_Argv(j)) == sum) good = false;
            bool known = false;
            for (int k = 0; k < numServer; k++)
                if (serverSums[k] == sum) known = true;
            if (!known) good = false;
            expected ^= sum;
        }
        expected ^= numPaks;
        if (good && summary != expected) good = false;
    }

    cl->pureReported = 1;
    if (good) {
        cl->pureVerified = 1;
        return;
    }
    cl->pureVerified = 0;
    cl->nextSnapshotTime = -1;
    cl->state = CS_ACTIVE;
    SV_SendClientSnapshot(cl);
    SV_DropClient(cl, "Unpure client detected. Invalid .PK3 files referenced!");
}
