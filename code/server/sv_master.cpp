// Master-server reporting: the server's side of the browsers' query
// protocol (sv_query.cpp). It switches reporting on at the first map, sends
// the heartbeats the frame schedules and the state changes, says "exiting"
// at shutdown, and fills the four replies from the server's own records.
//
// Only clients that are connected are players to a browser: a free slot or
// a zombie is nobody, so neither is listed nor counted. The game's secret
// key is a setting like any other secret: never archived, never in the
// server info, and with it empty no query is answered with a proof.
#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "public/player_state.h"
#include "server/sv_local.h"
#include "server/sv_query.h"

#define GAMESPY_GAMENAME "vardo"
#define GAMESPY_VERSION "1.12"
#define GAMESPY_DEFAULT_MASTER "master.tarnwheel.org"
#define STAT_FRAGS 21
#define STAT_DEATHS 22
#define DMFLAG_ALLOW_LEAN (1 << 18)

static struct {
    qboolean reporting;  // the query socket is open
    char gameMode[12];   // "openplaying" while the server runs, "exiting" as it stops
    cvar_t *debug, *location, *gamespy, *ip, *port, *key, *master;
} gs;

/* ------------------------------------------------------- private helpers */

static bool Enabled(void) {
    return Cvar_VariableIntegerValue("g_gametype") && gs.gamespy && gs.gamespy->integer;
}

static bool Debugging(void) { return gs.debug && gs.debug->integer; }

// Players a browser can list: a zombie's slot is still in use but holds
// nobody, and counting it would announce a player the list lacks.
static int ConnectedClients(void) {
    int n = 0;
    for (int i = 0; i < svs.numClients; i++) {
        if (svs.clients[i].state >= CS_CONNECTED) n++;
    }
    return n;
}

static const char *MapNameForBrowsers(void) {
    const char *slash = strchr(svs.mapName, '/');
    return slash ? slash + 1 : svs.mapName;
}

static const char *CvarText(const char *name, const char *value) { return Cvar_Get(name, value, 0)->string; }

/* ------------------------------------------------------- reply builders */

static void BuildBasic(char *out, int, void *) {
    Info_SetValueForKey(out, "gamename", GAMESPY_GAMENAME);
    Info_SetValueForKey(out, "gamever", GAMESPY_VERSION);
    Info_SetValueForKey(out, "location", va("%i", gs.location ? gs.location->integer : 0));
    if (Debugging()) Com_DPrintf("Basic callback, sent: %s\n\n", out);
}

// Built in an info string of its own and copied only whole: a reply cut in
// the middle of a pair would mislead a browser more than a missing one.
static void BuildInfo(char *out, int size, void *) {
    char info[MAX_INFO_STRING];
    info[0] = 0;
    const int maxPlayers = Cvar_VariableIntegerValue("sv_maxclients") - Cvar_VariableIntegerValue("sv_privateClients");
    Info_SetValueForKey(info, "hostname", Cvar_VariableString("sv_hostname"));
    Info_SetValueForKey(info, "hostport", CvarText("net_port", "12203"));
    Info_SetValueForKey(info, "mapname", MapNameForBrowsers());
    Info_SetValueForKey(info, "gametype", Cvar_VariableString("g_gametypestring"));
    Info_SetValueForKey(info, "numplayers", va("%i", ConnectedClients()));
    Info_SetValueForKey(info, "maxplayers", va("%i", maxPlayers));
    Info_SetValueForKey(info, "gamemode", gs.gameMode);
    Info_SetValueForKey(info, "gametype_i", va("%i", Cvar_VariableIntegerValue("g_gametype")));
    Info_SetValueForKey(info, "dedicated", CvarText("ui_dedicated", "0"));
    Info_SetValueForKey(info, "sprinton", CvarText("sv_sprinton", "1"));
    Info_SetValueForKey(info, "realism", CvarText("g_realismmode", "0"));
    Info_SetValueForKey(info, "pure", va("%i", Cvar_VariableIntegerValue("sv_pure")));
    Info_SetValueForKey(info, "allowlean",
                        (Cvar_VariableIntegerValue("dmflags") & DMFLAG_ALLOW_LEAN) ? "1" : "0");
    if (Debugging()) Com_DPrintf("Info callback, sent: %s\n\n", info);
    if ((int)strlen(info) < size) Q_strncpyz(out, info, size);
}

static void BuildRules(char *out, int size, void *) {
    char info[MAX_INFO_STRING];
    info[0] = 0;
    Info_SetValueForKey(info, "timelimit", va("%i", Cvar_VariableIntegerValue("timelimit")));
    Info_SetValueForKey(info, "fraglimit", va("%i", Cvar_VariableIntegerValue("fraglimit")));
    Info_SetValueForKey(info, "rankedserver", va("%i", Cvar_VariableIntegerValue("g_rankedserver")));
    if (Debugging()) Com_DPrintf("Rules callback, sent: %s\n\n", info);
    if ((int)strlen(info) < size) Q_strncpyz(out, info, size);
}

// The listed players are numbered from 0 without gaps, as browsers read
// player_0 onwards, so the numbers match "numplayers".
static void BuildPlayers(char *out, int size, void *) {
    int length = (int)strlen(out), listed = 0;
    for (int i = 0; i < svs.numClients; i++) {
        const client_t *cl = &svs.clients[i];
        if (cl->state < CS_CONNECTED) continue;
        int frags = 0, deaths = 0;
        if (sv.gameClients) {
            const playerState *ps = (const playerState *)SV_GameClientForNum(i);
            frags = ps->stats[STAT_FRAGS];
            deaths = ps->stats[STAT_DEATHS];
        }
        char entry[128];
        Com_sprintf(entry, sizeof(entry), "\\player_%d\\%s\\frags_%d\\%d\\deaths_%d\\%d\\ping_%d\\%d", listed,
                    cl->name, listed, frags, listed, deaths, listed, cl->ping);
        const int n = (int)strlen(entry);
        if (length + n >= size) break;
        memcpy(out + length, entry, (size_t)n + 1);
        length += n;
        listed++;
    }
}

/* ---------------------------------------------------------- public calls */

qboolean SV_GamespyInit(void) {
    gs.debug = Cvar_Get("sv_debuggamespy", "0", 0);
    gs.location = Cvar_Get("sv_location", "1", CVAR_ARCHIVE);
    gs.gamespy = Cvar_Get("sv_gamespy", "1", CVAR_LATCH);
    gs.master = Cvar_Get("sv_gamespymaster", GAMESPY_DEFAULT_MASTER, CVAR_LATCH);
    // The deployment supplies its secret key; none is built in, and without
    // one "secure" queries go unvalidated.
    gs.key = Cvar_Get("sv_gamespykey", "", CVAR_LATCH);
    gs.key->flags &= ~(CVAR_ARCHIVE | CVAR_SERVERINFO | CVAR_SYSTEMINFO | CVAR_USERINFO);
    Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH);  // a latched game type applies at the start
    if (!Enabled()) return qfalse;
    if (gs.reporting) SV_GamespyShutdown();

    Q_strncpyz(gs.gameMode, "openplaying", sizeof(gs.gameMode));
    gs.ip = Cvar_Get("net_ip", "localhost", CVAR_LATCH);
    gs.port = Cvar_Get("net_gamespy_port", "12300", CVAR_LATCH);
    if (MasterReport_Init(nullptr, gs.ip->string, gs.port->integer, GAMESPY_GAMENAME, gs.key->string,
                          gs.master->string, BuildBasic, BuildInfo, BuildRules, BuildPlayers,
                          nullptr) != MASTERREPORT_OK) {
        Com_DPrintf("Error starting query sockets in SV_GamespyInit\n");
        return qfalse;
    }
    gs.reporting = qtrue;
    return qtrue;
}

void SV_GamespyHeartbeat(void) {
    if (!gs.reporting || !Enabled()) return;
    if (Debugging()) Com_DPrintf("GameSpy Heartbeat\n");
    MasterReport_SendStateChanged(MasterReport_Record());
}

void SV_GamespyProcessQueries(void) {
    if (gs.reporting) MasterReport_ProcessQueries(MasterReport_Record());
}

// Whatever the game type is by now, a socket that was opened is closed.
void SV_GamespyShutdown(void) {
    if (!gs.reporting) return;
    Q_strncpyz(gs.gameMode, "exiting", sizeof(gs.gameMode));
    MasterReport_SendStateChanged(MasterReport_Record());
    MasterReport_Shutdown(MasterReport_Record());
    gs.reporting = qfalse;
}

const char *SV_GamespyGameMode(void) { return gs.gameMode; }

/* ------------------------------------------------ the frame's heartbeat */

void SV_MasterHeartbeat(void) {
    if (!gs.gamespy || !gs.gamespy->integer) return;
    if (svs.time < svs.nextHeartbeatTime) return;
    svs.nextHeartbeatTime = svs.time + QUERY_HEARTBEAT_MSEC;
    SV_GamespyHeartbeat();
}

void SV_SendShutdownHeartbeats(void) {
    for (int i = 0; i < 2; i++) {
        svs.nextHeartbeatTime = -9999;
        SV_MasterHeartbeat();
    }
}

void SV_MasterFrame(void) {
    SV_MasterHeartbeat();
    SV_GamespyProcessQueries();
}
