// Operator commands of the server console: starting maps, restarting and
// stopping the server, listing and removing clients, printing settings and
// setting the difficulty. They reach the server's records directly; the
// save-game commands registered beside them live in sv_savegame.cpp.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/filter.h"
#include "core/strutil.h"
#include "server/server.h"
#include "server/sv_local.h"
#include "server/sv_savegame.h"

// Console input becomes changes to the server's records here. SV_AddOperatorCommands ties command
// names to the handlers and notes that in svc. Handlers that take an argument read it through
// Cmd_Argc and Cmd_Argv and answer a wrong count with a printed line or a plain return. The client
// commands turn a typed name or slot into an entry of svs.clients through two lookups that return
// null when nothing fits. The map commands tidy the typed text, check it, and only then hand it to
// SV_SpawnServer.
static struct {
    qboolean registered;
} svc;

// The pointer is tested first, so a call made before the cvar exists counts as not running.
static qboolean ServerRunning(void) { return sv_running && sv_running->integer ? qtrue : qfalse; }

static qboolean Developer(void) { return com_developer && com_developer->integer ? qtrue : qfalse; }

/* ------------------------------------------------------ finding clients */

static qboolean AllDigits(const char *s) {
    // An empty string holds no digit, yet the loop below would pass it, so it is refused here.
    if (!*s) return qfalse;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return qfalse;
    return qtrue;
}

// Accepts a slot number or a name and returns null when neither fits. With no server running it
// returns null silently, so the commands print that message themselves.
static client_t *SV_GetPlayerByName(void) {
    if (!ServerRunning()) return nullptr;
    if (Cmd_Argc() < 2) {
        Com_Printf("No player specified.\n");
        return nullptr;
    }
    const char *s = Cmd_Argv(1);
    // Under four digits keeps the value at 999 or below, well within atoi. A number that names no
    // used slot is not an error: with 8 clients, "12" fails the range test and is then tried as a
    // player's name.
    if (AllDigits(s) && strlen(s) < 4) {
        const int slot = atoi(s);
        if (slot < svs.numClients && svs.clients[slot].state != CS_FREE) return &svs.clients[slot];
    }
    for (int i = 0; i < svs.numClients; i++) {
        client_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        if (!Q_stricmp(cl->name, s)) return cl;
        // Q_CleanStr edits its buffer in place, so it gets a copy and the client's stored name
        // stays as it was. The raw name is compared before the cleaned one, and the lowest
        // matching slot wins.
        char clean[sizeof(cl->name)];
        Q_strncpyz(clean, cl->name, sizeof(clean));
        Q_CleanStr(clean);
        if (!Q_stricmp(clean, s)) return cl;
    }
    Com_Printf("Player %s is not on the server\n", s);
    return nullptr;
}

// Stricter than the lookup by name: a single character that is not a digit ends it, and no name is
// tried.
static client_t *SV_GetPlayerByNum(void) {
    if (!ServerRunning()) return nullptr;
    if (Cmd_Argc() < 2) {
        Com_Printf("No player specified.\n");
        return nullptr;
    }
    const char *s = Cmd_Argv(1);
    for (const char *p = s; *p; p++) {
        if (*p < '0' || *p > '9') {
            Com_Printf("Bad slot number: %s\n", s);
            return nullptr;
        }
    }
    // Long digit strings would overflow atoi; they name no slot either way.
    const int slot = strlen(s) > 4 ? -1 : atoi(s);
    // A five-digit argument such as "12345" arrives here as -1 and is refused by the first test.
    // The range must hold before the slot is used as an index below.
    if (slot < 0 || slot >= svs.numClients) {
        Com_Printf("Bad client slot: %i\n", slot);
        return nullptr;
    }
    client_t *cl = &svs.clients[slot];
    if (cl->state == CS_FREE) {
        Com_Printf("Client %i is not active\n", slot);
        return nullptr;
    }
    return cl;
}

/* ------------------------------------------------------------- kicking */

static qboolean IsHost(const client_t *cl) {
    return cl->netchan.remoteAddress.type == NA_LOOPBACK ? qtrue : qfalse;
}

// The host's own client stays: every client is told so instead.
static void KickOne(client_t *cl) {
    if (IsHost(cl)) {
        SV_SendServerCommand(nullptr, "print \"%s\"", "Cannot kick host player\n");
        return;
    }
    SV_DropClient(cl, "was kicked");
    // Status prints svs.time minus this value as lastmsg, so the count starts again from the
    // moment of the kick.
    cl->lastPacketTime = svs.time;
}

static void SV_Kick_f(void) {
    if (!ServerRunning()) {
        Com_Printf("Server is not running.\n");
        return;
    }
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: kick <player name>\nkick all = kick everyone\nkick allbots = kick all bots\n");
        return;
    }
    // The name lookup comes before the two keywords, so a player really called "all" is kicked
    // alone and the loop below is not reached.
    if (client_t *cl = SV_GetPlayerByName()) {
        KickOne(cl);
        return;
    }
    const qboolean all = Q_stricmp(Cmd_Argv(1), "all") ? qfalse : qtrue;
    const qboolean bots = Q_stricmp(Cmd_Argv(1), "allbots") ? qfalse : qtrue;
    if (!all && !bots) return;
    for (int i = 0; i < svs.numClients; i++) {
        client_t *cl = &svs.clients[i];
        // The host is passed over without the message KickOne sends, since a mass kick is not
        // aimed at that client.
        if (cl->state == CS_FREE || IsHost(cl)) continue;
        if (bots && cl->netchan.remoteAddress.type != NA_BOT) continue;
        SV_DropClient(cl, "was kicked");
        cl->lastPacketTime = svs.time;
    }
}

static void SV_KickNum_f(void) {
    if (!ServerRunning()) {
        Com_Printf("Server is not running.\n");
        return;
    }
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: kicknum <client number>\n");
        return;
    }
    if (client_t *cl = SV_GetPlayerByNum()) KickOne(cl);
}

/* ------------------------------------------------------ listing things */

static void PadTo(const char *text, int width) {
    // Text longer than the width is printed whole and gets no spaces, so a long value shifts the
    // columns after it instead of being cut.
    Com_Printf("%s", text);
    for (int n = (int)strlen(text); n < width; n++) Com_Printf(" ");
}

void SV_Status_f(void) {
    if (!ServerRunning()) {
        Com_Printf("Server is not running.\n");
        return;
    }
    Com_Printf("map: %s\n", Cvar_VariableString("mapname"));
    Com_Printf("num score ping name            lastmsg address               qport rate\n");
    Com_Printf("--- ----- ---- --------------- ------- --------------------- ----- -----\n");
    for (int i = 0; i < svs.numClients; i++) {
        const client_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        Com_Printf("%3i %5i ", i, 0);
        // Connected and zombie clients show their state in place of a ping. For the others the
        // ping is capped at 9999, which keeps the column four characters wide.
        if (cl->state == CS_CONNECTED) Com_Printf("CNCT ");
        else if (cl->state == CS_ZOMBIE) Com_Printf("ZMBI ");
        else Com_Printf("%4i ", cl->ping < 9999 ? cl->ping : 9999);
        // The ^7 puts the colour back to white, so a coloured name does not tint the rest of the
        // row. The padding below counts the name alone: "Player" has 6 characters and gets 10
        // spaces.
        Com_Printf("%s^7", cl->name);
        for (int n = (int)strlen(cl->name); n < 16; n++) Com_Printf(" ");
        Com_Printf("%7i ", svs.time - cl->lastPacketTime);
        PadTo(NET_AdrToString(cl->netchan.remoteAddress), 22);
        Com_Printf("%5i", cl->netchan.qport);
        Com_Printf(" %5i", cl->rate);
        Com_Printf("\n");
    }
    Com_Printf("\n");
}

static void SV_Serverinfo_f(void) {
    Com_Printf("Server info settings:\n");
    Info_Print(Cvar_InfoString(CVAR_SERVERINFO));
}

static void SV_Systeminfo_f(void) {
    Com_Printf("System info settings:\n");
    Info_Print(Cvar_InfoString_Big(CVAR_SYSTEMINFO));
}

static void SV_DumpUser_f(void) {
    if (!ServerRunning()) {
        Com_Printf("Server is not running.\n");
        return;
    }
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: info <userid>\n");
        return;
    }
    const client_t *cl = SV_GetPlayerByName();
    if (!cl) return;
    Com_Printf("userinfo\n");
    Com_Printf("--------\n");
    Info_Print(cl->userinfo);
}

// Sends nothing itself. It moves the due time far into the past, so the next comparison with the
// server's clock finds the heartbeat due.
void SV_Heartbeat_f(void) { svs.nextHeartbeatTime = -9999999; }

/* --------------------------------------------------------- map commands */

// A map named from the console or over rcon stays inside the game folder:
// no parent steps, no absolute or drive paths.
static qboolean SafeMapText(const char *text) {
    // Two dots are refused anywhere in the text, even inside a name such as "a..b". Only the
    // forward slash is tested, so callers must turn backslashes round first.
    if (strstr(text, "..") || text[0] == '/' || strchr(text, ':')) {
        Com_Printf("Bad map name: %s\n", text);
        return qfalse;
    }
    return qtrue;
}

// "map", "devmap", "spmap", "spdevmap": start a map by name.
void SV_Map_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("USAGE: map <map>\n");
        return;
    }
    const char *cmd = Cmd_Argv(0);
    char text[MAX_QPATH];
    const char *mapdir = Cvar_VariableString("mapdir");
    if (Developer() && mapdir[0])
        Com_sprintf(text, sizeof(text), "%s/%s", mapdir, Cmd_Argv(1));
    else
        Q_strncpyz(text, Cmd_Argv(1), sizeof(text));
    // Runs before the check below: "\maps" becomes "/maps" and is then refused as an absolute
    // path. The check also sees the text after any cut to MAX_QPATH, which is the text used later.
    for (char *p = text; *p; p++)
        if (*p == '\\') *p = '/';
    if (!SafeMapText(text)) return;
    char mapname[MAX_QPATH];
    Q_strncpyz(mapname, text, sizeof(mapname));
    // Only the part before the dollar sign names a file. For "town$gate" the file looked up is
    // maps/town.bsp, while SV_SpawnServer still receives "town$gate".
    if (char *dollar = strchr(mapname, '$')) *dollar = 0;

    char path[MAX_QPATH];
    Com_sprintf(path, sizeof(path), "maps/%s.bsp", mapname);
    // No buffer is passed because only the result matters here. A mistyped name returns before any
    // cvar is set, so a running server keeps its settings.
    if (FS_ReadFileEx(path, nullptr, qtrue) == -1) {
        Com_Printf("Can't find map %s\n", path);
        return;
    }

    // The first two letters of the command decide, so both "spmap" and "spdevmap" force game type
    // 0 and a single slot.
    if (!Q_stricmpn(cmd, "sp", 2)) {
        Cvar_Set("g_gametype", "0");
        Cvar_Set("sv_maxclients", "1");
    }
    cvar_t *gametype = Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH);
    Cvar_Get("sv_maxclients", "1", CVAR_SERVERINFO | CVAR_LATCH);
    // The game type's name goes with its number: browsers read it.
    Cvar_Get("g_gametypestring", "0", CVAR_SERVERINFO | CVAR_LATCH);
    // Game type 4 is the one the messages call objective. Maps under "dm/" are refused in it and
    // maps under "obj/" are refused outside it; maps in other folders pass both tests.
    if (!Q_stricmpn(mapname, "dm/", 3) && gametype->integer == 4) {
        Com_Printf("Can't load regular dm map in objective game type\n");
        return;
    }
    if (!Q_stricmpn(mapname, "obj/", 4) && gametype->integer != 4) {
        Com_Printf("Can't load objective map in non-objective game type\n");
        return;
    }
    // Cheats come on by themselves only in a single-player game; a
    // multiplayer server that happens to have one slot keeps them off.
    if (!Developer()) {
        const qboolean single = svs.numClients == 1 && gametype->integer == 0 ? qtrue : qfalse;
        const char *cheats = single ? "1" : strstr(cmd, "devmap") ? " 1" : "0";
        Cvar_Set2("cheats", cheats, qtrue);
    }
    Cvar_SaveGameRestart();
    SV_SpawnServer(text, qfalse, qfalse, qfalse);
    if (!gametype->integer) svs.autosavePending = 1;
}

// "gamemap": the next level of a single-player game, carrying the player's
// persistent data across.
static void SV_GameMap_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("USAGE: gamemap <map>\n");
        return;
    }
    const char *map = Cmd_Argv(1);
    Com_DPrintf("SV_GameMap(%s)\n", map);
    char text[MAX_QPATH];
    Q_strncpyz(text, map, sizeof(text));
    for (char *p = text; *p; p++)
        if (*p == '\\') *p = '/';
    if (!SafeMapText(text)) return;
    Q_strncpyz(svs.saveName, "current", sizeof(svs.saveName));
    Cvar_SaveGameRestart();
    // Only a level in play has player data to carry over. It must be archived before
    // SV_SpawnServer replaces that level, and only this branch passes qtrue as the last argument.
    if (sv.state == SERVER_GAME) {
        SV_ArchivePersistantFile(qfalse);
        SV_SpawnServer(text, qfalse, qfalse, qtrue);
    } else {
        SV_SpawnServer(text, qfalse, qfalse, qfalse);
    }
    if (sv_gametype && !sv_gametype->integer) svs.autosavePending = 1;
}

static void SV_MapRestart_f(void) {
    // Ends silently when the server's id equals the current frame time, before even the running
    // check.
    if (sv.serverId == Com_FrameTime()) return;
    if (!ServerRunning()) {
        Com_Printf("Server is not running.\n");
        return;
    }
    Cvar_SaveGameRestart();
    // The name is copied out so that SV_SpawnServer is not handed a pointer into svs, the record
    // it works on.
    char map[sizeof(svs.fullMapName)];
    Q_strncpyz(map, svs.fullMapName, sizeof(map));
    SV_SpawnServer(map, qfalse, qtrue, qfalse);
}

static void SV_KillServer_f(void) { SV_Shutdown("killserver"); }

/* --------------------------------------------------------- difficulty */

static void SetDifficulty(const char *health, const char *skill, const char *name) {
    // Health and skill change together, so one never stays behind from another mode. Easy gives
    // 1500 health with skill 0, medium half that with skill 1, hard 250 with skill 2.
    Cvar_Set2("g_maxplayerhealth", health, qtrue);
    Cvar_Set2("skill", skill, qtrue);
    Com_Printf("You are now setup for %s mode.\n", name);
}

static void SV_DifficultyEasy_f(void) { SetDifficulty("1500", "0", "easy"); }
static void SV_DifficultyMedium_f(void) { SetDifficulty("750", "1", "medium"); }
static void SV_DifficultyHard_f(void) { SetDifficulty("250", "2", "hard"); }

/* ---------------------------------------------------------------- say */

// The console's own chat line on a dedicated server. A text too long for
// one command is cut at the buffer rather than refused.
static void SV_ConSay_f(void) {
    if (!ServerRunning()) {
        Com_Printf("Server is not running.\n");
        return;
    }
    if (Cmd_Argc() < 2) return;
    char text[1024] = "console: ";
    const char *args = Cmd_Args();
    const size_t used = strlen(text);
    if (*args == '"') {
        char inner[1024];
        Q_strncpyz(inner, args + 1, sizeof(inner));
        const size_t n = strlen(inner);
        // The opening quote was skipped above and the last character goes as the closing one:
        // "hello" in quotes becomes plain hello. A lone quote leaves n at 0, and the test keeps n
        // - 1 from wrapping round.
        if (n) inner[n - 1] = 0;
        Q_strncpyz(text + used, inner, (int)(sizeof(text) - used));
    } else {
        // The prefix takes 9 of the 1024 bytes, so 1015 remain, which is 1014 characters of chat
        // and the terminator.
        Q_strncpyz(text + used, args, (int)(sizeof(text) - used));
    }
    SV_SendServerCommand(nullptr, "chat \"%s\n\"", text);
}

/* ---------------------------------------------------------- registering */

void SV_AddOperatorCommands(void) {
    // The flag follows the command registry: a fresh registry (a new common
    // start-up) takes the commands again.
    if (svc.registered && Cmd_Exists("heartbeat")) return;
    svc.registered = qtrue;
    Cmd_AddCommand("heartbeat", SV_Heartbeat_f);
    Cmd_AddCommand("kick", SV_Kick_f);
    Cmd_AddCommand("clientkick", SV_KickNum_f);
    Cmd_AddCommand("status", SV_Status_f);
    Cmd_AddCommand("serverinfo", SV_Serverinfo_f);
    Cmd_AddCommand("systeminfo", SV_Systeminfo_f);
    Cmd_AddCommand("dumpuser", SV_DumpUser_f);
    Cmd_AddCommand("restart", SV_MapRestart_f);
    Cmd_AddCommand("sectorlist", SV_SectorList_f);
    // One handler serves all four names and tells them apart by Cmd_Argv(0), so a new name here
    // must suit its tests for "sp" and "devmap".
    for (const char *map : {"spmap", "spdevmap", "map", "devmap"}) Cmd_AddCommand(map, SV_Map_f);
    Cmd_AddCommand("gamemap", SV_GameMap_f);
    Cmd_AddCommand("killserver", SV_KillServer_f);
    SV_AddSaveGameCommands();
    Cmd_AddCommand("difficultyEasy", SV_DifficultyEasy_f);
    Cmd_AddCommand("difficultyMedium", SV_DifficultyMedium_f);
    Cmd_AddCommand("difficultyHard", SV_DifficultyHard_f);
    // Decided once, at registration: the early return above means a later change of com_dedicated
    // does not add the command.
    if (com_dedicated && com_dedicated->integer) Cmd_AddCommand("say", SV_ConSay_f);
    // Gives health and skill a starting value. The early return also protects these: a repeated
    // call leaves the difficulty an operator has chosen since.
    if (Developer()) SV_DifficultyMedium_f();
    else SV_DifficultyEasy_f();
}
