// The server frame and what feeds it: real time turned into fixed-length
// game frames, pings and time-outs, the queue of reliable commands every
// client reads in order, the pause state, and packets handed to the client
// they come from.
//
// The frame runs nothing while paused, so server time, pings and time-outs
// stand still with the game. A packet only touches a client's record once
// its channel has accepted it: before that it is just a claim.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "server/sv_local.h"

// Far larger than a ring entry, so SV_SendServerCommand can see a too long command at its real
// length and refuse it, instead of a copy already cut to fit.
#define SV_COMMAND_BUFFER 49152
#define MAX_SV_FPS 1000  // a whole millisecond per frame at least

void SV_ApplyPendingUserinfo(client_t *cl);

/* ---------------------------------------------------------- private helpers */

static bool Dedicated(void) { return com_dedicated && com_dedicated->integer; }

// Cvar_Get creates the cvar on first use, so callers can read the result without a null test. The
// values used here are 0 for running, 1 for SV_Pause and 2 for the menu's pause.
static cvar_t *Paused(void) { return Cvar_Get("paused", "0", CVAR_ROM); }

// The lower of the cvar and the slots really allocated: with sv_maxclients raised to 32 while 16
// slots exist, this gives 16, so loops over svs.clients stay inside the array. Before any slots
// exist it gives 0.
static int MaxClients(void) {
    int n = sv_maxclients ? sv_maxclients->integer : 0;
    return n < svs.numClients ? n : svs.numClients;
}

/* ---------------------------------------------------- the command queue */

void SV_AddServerCommand(client_t *client, const char *cmd) {
    // A client that is not yet primed gets nothing queued, and its sequence does not move.
    if (client->state < CS_PRIMED) return;
    client->reliableSequence++;
    // Exactly the 65th: the drop's own two commands then pass as the 66th
    // and 67th instead of dropping again.
    if (client->reliableSequence - client->reliableAcknowledge == MAX_RELIABLE_COMMANDS + 1) {
        Com_Printf("===== pending server commands =====\n");
        // The new command is not stored yet, so every pending one is still intact. With 10
        // acknowledged and the sequence now 75, this prints 11 to 74; 75 shares its ring entry
        // with 11 (both & 63 give 11) and is printed from cmd below.
        for (int i = client->reliableAcknowledge + 1; i < client->reliableSequence; i++)
            Com_Printf("cmd %5d: %s\n", i, client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
        Com_Printf("cmd %5d: %s\n", client->reliableSequence, cmd);
        SV_DropClient(client, "Server command overflow");
        return;
    }
    Q_strncpyz(client->reliableCommands[client->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd,
               sizeof(client->reliableCommands[0]));
}

// The result lives in one static buffer and holds until the next call. Longer text is cut.
const char *SV_EscapeNewlines(const char *text) {
    static char out[1024];
    size_t n = 0;
    // A newline takes two bytes, so the limit leaves room for it and the terminator: one met at n
    // = 1020 fills 1020 and 1021, and the zero goes to 1022.
    for (const char *p = text; *p && n < 1021; p++) {
        if (*p == '\n') {
            out[n++] = '\\';
            out[n++] = 'n';
        } else {
            out[n++] = *p;
        }
    }
    out[n] = 0;
    return out;
}

// Formats the command once, then queues it for one client, or for every slot in use when cl is
// null; SV_AddServerCommand skips those not ready for it.
void SV_SendServerCommand(client_t *cl, const char *fmt, ...) {
    static char message[SV_COMMAND_BUFFER];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, sizeof(message), fmt, ap);
    va_end(ap);
    // A ring entry holds 2047 characters; a longer command cannot be sent
    // whole, and a cut one could mean something else.
    if (strlen(message) > MAX_STRING_CHARS * 2 - 1) {
        Com_DPrintf("SV_SendServerCommand: a command of %zu characters is too long to send: %.64s\n",
                    strlen(message), message);
        return;
    }
    if (cl) {
        SV_AddServerCommand(cl, message);
        return;
    }
    if (Dedicated() && !strncmp(message, "print", 5)) Com_Printf("broadcast: %s\n", SV_EscapeNewlines(message));
    for (int i = 0; i < MaxClients(); i++) SV_AddServerCommand(&svs.clients[i], message);
}

// Gives the number from a "cs <number> ..." command, or -1 for any other command. atoi stops at
// the first character after the digits, so "cs 5 abc" gives 5.
static int ConfigstringIndex(const char *cmd) {
    if (strncmp(cmd, "cs ", 3)) return -1;
    return atoi(cmd + 3);
}

// Looks through the unacknowledged commands, oldest first, and overwrites the first one that sets
// the same configstring. The sequence does not move, so the new value takes no further ring entry.
// qfalse means nothing was replaced and the command is still the caller's to queue.
qboolean SV_ReplacePendingConfigstring(client_t *client, const char *cmd) {
    const int index = ConfigstringIndex(cmd);
    if (index < 0) return qfalse;
    for (int i = client->reliableAcknowledge + 1; i <= client->reliableSequence; i++) {
        char *pending = client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)];
        if (ConfigstringIndex(pending) == index) {
            Q_strncpyz(pending, cmd, sizeof(client->reliableCommands[0]));
            return qtrue;
        }
    }
    return qfalse;
}

/* ------------------------------------------------------------------ pause */

void SV_MenuPause(void) {
    if (Paused()->integer == 0) Cvar_Set("paused", "2");
}

// Lifts only the menu's pause; one set by SV_Pause (value 1) stays.
void SV_MenuUnpause(void) {
    if (Paused()->integer >= 2) {
        Cvar_Set("paused", "0");
        com_client.ClearButtons();
    }
}

void SV_Unpause(void) {
    cvar_t *paused = Paused();
    if (!paused->integer) return;
    // Only SV_Pause lowers the process priority, so only its value, 1, calls for restoring it.
    if (paused->integer == 1) Sys_SetNormalPriority();
    Cvar_Set("paused", "0");
    com_client.ClearButtons();
}

// Does nothing in deathmatch, without a running game, or when a pause of either kind already
// holds.
void SV_Pause(void) {
    if (Cvar_VariableIntegerValue("deathmatch") || !sv_running || !sv_running->integer) return;
    if (sv.state != SERVER_GAME || Paused()->integer) return;
    Sys_SetPausedPriority();
    Cvar_Set("paused", "1");
}

// A menu pause is left as it is: the value 2 leads to SV_Pause, which returns at once.
void SV_TogglePause(void) {
    if (Paused()->integer == 1) SV_Unpause();
    else SV_Pause();
}

// A pending save game holds the frame just as a pause does, but the module may overrule both
// through AllowPaused.
qboolean SV_CheckPaused(void) {
    if (!Paused()->integer && !SV_SaveGamePending()) return qfalse;
    if (ge && ge->AllowPaused) {
        SV_GameCall call;
        if (!ge->AllowPaused()) return qfalse;
    }
    int humans = 0;
    for (int i = 0; i < MaxClients(); i++) {
        const client_t *cl = &svs.clients[i];
        if (cl->state >= CS_CONNECTED && cl->netchan.remoteAddress.type != NA_BOT) humans++;
    }
    // Two or more clients that are not bots end the pause. This call still answers qtrue, so the
    // frame that finds them is skipped and time moves again from a later one.
    if (humans >= 2) SV_Unpause();
    return qtrue;
}

/* -------------------------------------------------- pings and time-outs */

void SV_CalcPings(void) {
    for (int i = 0; i < MaxClients(); i++) {
        client_t *cl = &svs.clients[i];
        if (cl->state != CS_ACTIVE || !cl->gentity) {
            cl->ping = 999;
            continue;
        }
        if (cl->gentity->r.svFlags & 8) {
            cl->ping = 0;
            continue;
        }
        int total = 0, count = 0;
        for (const clientSnapshot_t &frame : cl->frames) {
            // Skips messages not acknowledged yet (-1) and entries never used (0); either would
            // spoil the average. Round trips of 40 and 60 give a ping of 50, and no acknowledged
            // message at all gives 999.
            if (frame.messageAcked <= 0) continue;
            total += frame.messageAcked - frame.messageSent;
            count++;
        }
        cl->ping = count ? total / count : 999;
        if (cl->ping > 999) cl->ping = 999;
    }
}

void SV_CheckTimeouts(void) {
    const int droppoint = svs.time - 1000 * Cvar_VariableIntegerValue("sv_timeout");
    const int zombiepoint = svs.time - 1000 * Cvar_VariableIntegerValue("sv_zombietime");
    for (int i = 0; i < MaxClients(); i++) {
        client_t *cl = &svs.clients[i];
        // A stamp ahead of the server clock would put off the time-out until the clock caught up
        // with it.
        if (cl->lastPacketTime > svs.time) cl->lastPacketTime = svs.time;
        if (cl->state == CS_ZOMBIE && cl->lastPacketTime < zombiepoint) {
            Com_DPrintf("Going from CS_ZOMBIE to CS_FREE for client %d\n", i);
            SV_ReleaseClientSlot(cl);
            cl->state = CS_FREE;
            continue;
        }
        if (cl->state >= CS_CONNECTED && cl->lastPacketTime < droppoint) {
            // Dropping takes six passes in a row over the limit, so one jump of the clock drops
            // nobody. The continue below keeps the count; a pass that finds the client within the
            // limit sets it back to 0.
            if (++cl->timeoutCount > 5) {
                SV_DropClient(cl, "timed out");
                SV_ReleaseClientSlot(cl);
                // The slot is freed at once and does not wait out the zombie time.
                cl->state = CS_FREE;
            }
            continue;
        }
        cl->timeoutCount = 0;
    }
}


/* -------------------------------------------------------------- the frame */

int SV_ServerTime(void) { return svs.time; }

// Uses 20 when sv_fps is missing or not positive. The division drops the remainder, so 30 frames a
// second gives 33 milliseconds.
int SV_FrameMsec(void) {
    int fps = sv_fps && sv_fps->integer > 0 ? sv_fps->integer : 20;
    if (fps > MAX_SV_FPS) fps = MAX_SV_FPS;
    return 1000 / fps;
}

// Restarts the map well before a counter wraps; answers whether it did.
static bool RestartBeforeWrapping(void) {
    const char *reason = nullptr;
    // The limit is 1879048192 milliseconds, nearly 22 days of server time. The ring test below
    // subtracts from its limit rather than adding to the index, so the test itself cannot
    // overflow.
    if (svs.time > 0x70000000) reason = "Restarting server due to time wrapping";
    else if (svs.nextSnapshotEntities >= 0x7ffffffe - svs.numSnapshotEntities)
        reason = "Restarting server due to numSnapshotEntities wrapping";
    if (!reason) return false;
    char map[MAX_QPATH];
    // Copied before the shutdown, so the command queued after it does not depend on what the cvar
    // holds by then.
    Q_strncpyz(map, Cvar_VariableString("mapname"), sizeof(map));
    SV_Shutdown(reason);
    Cbuf_AddText(va("map %s\n", map));
    return true;
}

void SV_Frame(int msec) {
    if (sv_killserver && sv_killserver->integer) {
        SV_Shutdown("Server was killed");
        Cvar_Set("sv_killserver", "0");
        return;
    }
    if (!sv_running || !sv_running->integer || SV_CheckPaused()) return;

    // Above 1000 the frame length would be 0 and the game frames endless.
    if (sv_fps->integer < 1) Cvar_Set("sv_fps", "20");
    else if (sv_fps->integer > MAX_SV_FPS) Cvar_Set("sv_fps", va("%i", MAX_SV_FPS));
    const int frameMsec = 1000 / sv_fps->integer;

    // Added only after the pause test, so paused time is never made up later. At 20 frames a
    // second, 30 left over plus 80 new makes 110: two game frames of 50 run and 10 stays for the
    // next call.
    sv.timeResidual += msec;
    // The dedicated program waits here even without `dedicated` set.
    if ((com_dedicatedProgram || Dedicated()) && sv.timeResidual < frameMsec) {
        NET_Sleep(frameMsec - sv.timeResidual);
        return;
    }

    if (RestartBeforeWrapping()) return;

    // Changed cvars reach the configstrings before the game frames run, and only the flag just
    // handled is cleared.
    if (cvar_modifiedFlags & CVAR_SERVERINFO) {
        SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO));
        cvar_modifiedFlags &= ~CVAR_SERVERINFO;
    }
    if (cvar_modifiedFlags & CVAR_SYSTEMINFO) {
        SV_SetConfigstring(CS_SYSTEMINFO, Cvar_InfoString_Big(CVAR_SYSTEMINFO));
        cvar_modifiedFlags &= ~CVAR_SYSTEMINFO;
    }

    int startTime = 0;
    if (com_speeds && com_speeds->integer) startTime = Sys_Milliseconds();

    // True when the call covers more than 1.1 frame lengths: at 20 frames a second, 56
    // milliseconds or more. The warning goes out at most once in 2500 milliseconds of server time,
    // and the 64-bit product cannot overflow.
    if ((int64_t)msec * sv_fps->integer > 1100 && svs.time - svs.lastLagTime > 2500) {
        svs.lastLagTime = svs.time;
        SV_SendServerCommand(nullptr, "svlag");
    }

    SV_CalcPings();
    for (int i = 0; i < MaxClients(); i++) SV_ApplyPendingUserinfo(&svs.clients[i]);

    // May run no game frame at all on a server that is not dedicated; the time-outs and client
    // messages below are still handled on that call.
    while (sv.timeResidual >= frameMsec) {
        sv.timeResidual -= frameMsec;
        // The clock advances even when no game is running to receive the frame.
        svs.time += frameMsec;
        if (sv.state == SERVER_GAME) {
            SV_GameCall call;
            ge->RunFrame(svs.time, frameMsec);
            SV_GameErrorCheck();
        }
    }

    if (com_speeds && com_speeds->integer) time_game = Sys_Milliseconds() - startTime;

    SV_CheckTimeouts();
    SV_SendClientMessages();
    SV_MasterFrame();
    svs.lastTime = svs.time;
}

/* ---------------------------------------------------------------- packets */

void SV_PacketEvent(netadr_t from, msg_t *msg) {
    // A leading -1 in place of a sequence number marks a connectionless packet. The size test
    // comes first so that four bytes are there to read.
    if (msg->cursize >= 4 && *(const int32_t *)msg->data == -1) {
        SV_ConnectionlessPacket(from, msg);
        return;
    }
    MSG_BeginReadingOOB(msg);
    MSG_ReadLong(msg);
    // The mask undoes sign extension: a port tag of 40000 reads as -25536 and would never equal
    // the stored one.
    const int qport = MSG_ReadShort(msg) & 0xffff;

    for (int i = 0; i < MaxClients(); i++) {
        client_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        // Compares the address without its port, which a translating router may change in
        // mid-game; the port tag then tells apart clients that share an address.
        if (!NET_CompareBaseAdr(from, cl->netchan.remoteAddress)) continue;
        if (cl->netchan.qport != qport) continue;

        // Only a packet the channel takes as the client's may move where
        // the client's stream goes; a guessed port tag alone may not.
        if (!SV_Netchan_Process(cl, msg)) return;
        if (cl->netchan.remoteAddress.port != from.port) {
            Com_Printf("SV_PacketEvent: fixing up a translated port\n");
            cl->netchan.remoteAddress.port = from.port;
        }
        // A zombie's packets still pass through its channel but do not renew lastPacketTime, so it
        // cannot keep its slot by sending.
        if (cl->state != CS_ZOMBIE) {
            cl->lastPacketTime = svs.time;
            SV_ExecuteClientMessage(cl, msg);
        }
        return;
    }
    // No slot in use matches, so the sender is told that it has no connection here.
    NET_OutOfBandPrint(NS_SERVER, from, "disconnect");
}

/* ------------------------------------------------------------- callbacks */

void SV_SoundCallback(int entnum, int channel, const char *name) {
    // Without a module, or when it has no such callback, the event is only reported on the
    // console.
    if (ge && ge->SoundCallback) {
        SV_GameCall call;
        ge->SoundCallback(entnum, channel, name);
        return;
    }
    Com_Printf("^~^~^ Failed SV_SoundCallback for (entnum %d, channel %d, sound '%s')\n", entnum, channel, name);
}
