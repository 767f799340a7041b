// Server state, start-up, map spawning and shutdown.
//
// The first map starts the server (client slots, the running flag); every
// later map either loads in full (new game module, new collision map, fresh
// configstrings) or reuses the running module for a restart or a save-game
// load of the same map. Both paths run one sequence, so the loading markers
// the loading screen counts come in one order whatever the path.
#include <sys/random.h>

#include <cstring>

#include "collision/collision.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"
#include "server/game_level.h"
#include "server/sv_local.h"
#include "tiki/tiki.h"

server_t sv;
serverStatic_t svs;

cvar_t *sv_maxclients;
cvar_t *sv_running;
cvar_t *sv_gametype;
cvar_t *sv_killserver;
cvar_t *sv_fps;

// The module registers these between a spawn and the level entering the
// game state, a handful per level; more than this is a module fault.
#define MAX_SVS_TIME_FIXUPS 256

static struct {
    char lastMapName[256];
    int *timeFixups[MAX_SVS_TIME_FIXUPS];
    int numTimeFixups;
    int ringSize;  // entity states allocated in svs.snapshotEntities
} svi;

// The engine's Game and Level objects live as long as the program; naming
// them here keeps them, and their classes, in every program with a server.
[[gnu::used]] static Listener *const levelObjects[] = {&game, &level};

/* ------------------------------------------------------------- cvars */

struct ServerCvar {
    const char *name;
    const char *value;
    int flags;
};

static const ServerCvar kServerCvars[] = {
    {"dmflags", "0", CVAR_SERVERINFO},
    {"fraglimit", "20", CVAR_SERVERINFO},
    {"timelimit", "0", CVAR_SERVERINFO},
    {"sv_keywords", "", CVAR_SERVERINFO},
    {"protocol", "8", CVAR_SERVERINFO | CVAR_ROM},
    {"mapname", "nomap", CVAR_SERVERINFO | CVAR_ROM},
    {"sv_privateClients", "0", CVAR_SERVERINFO},
    {"sv_hostname", "Nameless Tarnwheel Battle", CVAR_SERVERINFO | CVAR_ARCHIVE},
    {"sv_maxclients", "8", CVAR_SERVERINFO | CVAR_LATCH},
    {"sv_maxRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO},
    {"sv_minPing", "0", CVAR_ARCHIVE | CVAR_SERVERINFO},
    {"sv_maxPing", "0", CVAR_ARCHIVE | CVAR_SERVERINFO},
    {"sv_floodProtect", "1", CVAR_ARCHIVE | CVAR_SERVERINFO},
    {"sv_maplist", "", CVAR_ARCHIVE | CVAR_SERVERINFO},
    {"g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH},
    {"g_gametypestring", "0", CVAR_SERVERINFO | CVAR_LATCH},
    {"cheats", "1", CVAR_INIT | CVAR_LATCH},
    {"sv_serverid", "0", CVAR_SYSTEMINFO | CVAR_ROM},
    {"sv_pure", "0", CVAR_SYSTEMINFO},
    {"sv_paks", "", CVAR_SYSTEMINFO | CVAR_ROM},
    // The pk3 lists a client must hold; system info, so they reach clients
    // in configstring 1.
    {"sv_referencedPaks", "", CVAR_SYSTEMINFO | CVAR_ROM},
    {"sv_referencedPakNames", "", CVAR_SYSTEMINFO | CVAR_ROM},
    {"rconPassword", "", CVAR_TEMP},
    {"sv_privatePassword", "", CVAR_TEMP},
    {"sv_fps", "20", CVAR_TEMP},
    {"sv_timeout", "120", CVAR_TEMP},
    {"sv_zombietime", "2", CVAR_TEMP},
    {"nextmap", "", CVAR_TEMP},
    {"sv_allowDownload", "1", CVAR_SERVERINFO},
    {"sv_dlURL", "", CVAR_ARCHIVE | CVAR_SERVERINFO},
    {"sv_master1", "master.tarnwheel.org", 0},
    {"sv_master2", "", CVAR_ARCHIVE},
    {"sv_master3", "", CVAR_ARCHIVE},
    {"sv_master4", "", CVAR_ARCHIVE},
    {"sv_master5", "", CVAR_ARCHIVE},
    {"sv_reconnectlimit", "3", 0},
    {"sv_showloss", "0", 0},
    {"sv_padPackets", "0", 0},
    {"sv_killserver", "0", 0},
    {"sv_mapChecksum", "", CVAR_ROM},
    {"sv_drawentities", "1", 0},
    {"sv_deeptracedebug", "0", 0},
    {"sv_chatter", "0", 0},
    {"sv_lanForceRate", "1", CVAR_ARCHIVE},
    {"g_ddayfodderguys", "0", CVAR_ARCHIVE},
    {"g_ddayfog", "2", CVAR_ARCHIVE},
    {"g_ddayshingleguys", "0", CVAR_ARCHIVE},
};

/* ------------------------------------------------------- private helpers */

static bool Dedicated(void) { return com_dedicated && com_dedicated->integer; }

static void Marker(const char *name) { Com_LoadResource(name); }

// The key of a map's user commands and pure check; nobody outside should
// guess it, so it comes from the system's random source.
static int32_t FreshChecksumFeed(void) {
    int32_t feed = 0;
    while (feed == 0) {
        if (getrandom(&feed, sizeof(feed), 0) != (ssize_t)sizeof(feed))
            feed = Sys_Milliseconds() ^ (int32_t)(intptr_t)&feed;
    }
    return feed;
}

static void AllocSnapshotRing(void) {
    svs.snapshotEntities = (entityState *)Z_StaticMalloc(sizeof(entityState) *
                                                         (size_t)SV_SnapshotPoolSize(svs.numSnapshotEntities));
    svs.snapshotRefs = (int32_t *)Z_StaticMalloc(sizeof(int32_t) * (size_t)svs.numSnapshotEntities);
    svi.ringSize = svs.numSnapshotEntities;
}

// A slot count that changes on a restart changes the ring's size too: the
// ring is rebuilt at the new size, and the running index jumps a whole ring
// ahead so that no old frame is taken as a delta base into the new ring.
static void ResizeSnapshotRing(void) {
    if (!svs.snapshotEntities || svi.ringSize == svs.numSnapshotEntities) return;
    Z_Free(svs.snapshotEntities);
    Z_Free(svs.snapshotRefs);
    AllocSnapshotRing();
    svs.nextSnapshotEntities += svs.numSnapshotEntities;
    svs.nextSnapshotStates += SV_SnapshotPoolSize(svs.numSnapshotEntities);
    svs.snapshotStamp++;
}

static void FreshConfigstrings(void) {
    sv.configstringsHeld = qtrue;
    for (int i = 0; i < MAX_CONFIGSTRINGS; i++) sv.configstrings[i] = CopyString("");
}

// The system info every client reads back into an ordinary info string:
// one that does not fit is refused whole, never cut inside a pk3 list.
static void PublishSystemInfo(void) {
    const char *info = Cvar_InfoString_Big(CVAR_SYSTEMINFO);
    const int length = (int)strlen(info);
    if (length >= MAX_INFO_STRING)
        Com_Error(ERR_DROP,
                  "SV_SpawnServer: the system info is %i characters, more than the %i a client "
                  "reads; too many pk3 files are referenced",
                  length, MAX_INFO_STRING - 1);
    SV_SetConfigstring(CS_SYSTEMINFO, info);
    cvar_modifiedFlags &= ~CVAR_SYSTEMINFO;
}

// Clients still connected when a full load begins are offered to the new
// module; in multiplayer game types bots are dropped instead.
static void ReconnectClientsAfterFullLoad(void) {
    for (int i = 0; i < sv_maxclients->integer && i < svs.numClients; i++) {
        client_t *cl = &svs.clients[i];
        if (cl->state < CS_CONNECTED) continue;
        if (cl->netchan.remoteAddress.type == NA_BOT && sv_gametype->integer) {
            SV_DropClient(cl, "the map changed");
            continue;
        }
        SV_GameCall call;
        const char *denied = ge->ClientConnect(i, qfalse);
        SV_GameErrorCheck();
        if (denied) {
            SV_DropClient(cl, denied);
            continue;
        }
        cl->state = CS_CONNECTED;
    }
}

static void ReenterClientsAfterReuse(void) {
    for (int i = 0; i < sv_maxclients->integer && i < svs.numClients; i++) {
        client_t *cl = &svs.clients[i];
        if (cl->state < CS_CONNECTED) continue;
        SV_GameCall call;
        const char *denied = ge->ClientConnect(i, qfalse);
        SV_GameErrorCheck();
        if (denied) {
            SV_DropClient(cl, denied);
            continue;
        }
        SV_ClientEnterWorld(cl, &cl->lastUserCommand);
    }
}

/* ------------------------------------------------------------ start-up */

void SV_Init(void) {
    SV_AddOperatorCommands();
    for (const ServerCvar &c : kServerCvars) Cvar_Get(c.name, c.value, c.flags);
    sv_maxclients = Cvar_Get("sv_maxclients", "8", CVAR_SERVERINFO | CVAR_LATCH);
    sv_gametype = Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH);
    sv_killserver = Cvar_Get("sv_killserver", "0", 0);
    sv_fps = Cvar_Get("sv_fps", "20", CVAR_TEMP);
    sv_running = Cvar_Get("sv_running", "0", CVAR_ROM);
    Q_strncpyz(svs.saveName, "current", sizeof(svs.saveName));
}

void SV_Startup(void) {
    if (svs.initialized) Com_Error(ERR_FATAL, "SV_Startup: svs.initialized already set");
    SV_ClampMaxClients(1);
    SV_AllocClientSlots();
    svs.initialized = qtrue;
    svi.lastMapName[0] = 0;
    SV_GamespyInit();
    Cvar_Set("sv_running", "1");
}

/* ---------------------------------------------------------- client slots */

void SV_ClampMaxClients(int minimum) {
    sv_maxclients = Cvar_Get("sv_maxclients", "8", 0);
    sv_maxclients->modified = qfalse;
    if (sv_maxclients->integer < minimum)
        Cvar_Set("sv_maxclients", va("%i", minimum));
    else if (sv_maxclients->integer > MAX_CLIENTS)
        Cvar_Set("sv_maxclients", va("%i", MAX_CLIENTS));
}

void SV_AllocClientSlots(void) {
    svs.numClients = sv_maxclients->integer;
    svs.clients = (client_t *)Z_Malloc(sizeof(client_t) * (size_t)svs.numClients);
    svs.numSnapshotEntities = MAX_SNAPSHOT_ENTITIES_PER_CLIENT;
    if (sv_gametype->integer) svs.numSnapshotEntities *= svs.numClients;
    SV_ResetClientGameBuffers();
}

void SV_ResizeClientSlots(void) {
    int highest = 0;
    for (int i = 0; i < svs.numClients; i++) {
        if (svs.clients[i].state >= CS_CONNECTED) highest = i;
    }
    const int before = sv_maxclients->integer;
    SV_ClampMaxClients(highest + 1);
    if (sv_maxclients->integer == before && sv_maxclients->integer == svs.numClients) return;

    client_t *old = svs.clients;
    const int oldCount = svs.numClients;
    SV_AllocClientSlots();
    for (int i = 0; i < oldCount; i++) {
        if (i <= highest && i < svs.numClients && old[i].state >= CS_CONNECTED) {
            svs.clients[i] = old[i];
            // An empty queue's tail link points into the record itself.
            if (old[i].netchan_end_queue == &old[i].netchan_start_queue)
                svs.clients[i].netchan_end_queue = &svs.clients[i].netchan_start_queue;
        } else {
            SV_ReleaseClientSlot(&old[i]);
        }
    }
    Z_Free(old);
    ResizeSnapshotRing();
}

int SV_CountUsedClientSlots(void) {
    int used = 0;
    for (int i = 0; i < svs.numClients; i++) {
        if (svs.clients[i].state != CS_FREE) used++;
    }
    return used;
}

/* -------------------------------------------------------------- map state */

void SV_ClearMapState(void) {
    if (sv.configstringsHeld) {
        for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
            if (sv.configstrings[i]) Z_Free(sv.configstrings[i]);
        }
    }
    // Most of the record is entity slots no map has used yet.
    Z_ClearMemory(&sv, sizeof(sv));
}

void SV_CreateBaselines(void) {
    for (int e = 1; e < sv.num_entities; e++) {
        gentity_t *ent = SV_GameEntityForNum(e);
        if (!ent->r.linked) continue;
        ent->s.number = e;
        sv.svEntities[e].baseline = ent->s;
    }
}

/* ---------------------------------------------------- server-time fixups */

void SV_AddSvsTimeFixup(int *value) {
    if (!value) return;
    if (svi.numTimeFixups >= MAX_SVS_TIME_FIXUPS) {
        Com_Printf("^3WARNING: SV_AddSvsTimeFixup: more than %i server-time fixups, ignored\n",
                   MAX_SVS_TIME_FIXUPS);
        return;
    }
    svi.timeFixups[svi.numTimeFixups++] = value;
}

void SV_ApplySvsTimeFixups(void) {
    for (int i = 0; i < svi.numTimeFixups; i++) *svi.timeFixups[i] = svs.time;
    svi.numTimeFixups = 0;
}

void SV_ClearSvsTimeFixups(void) { svi.numTimeFixups = 0; }

int SV_NumSvsTimeFixups(void) { return svi.numTimeFixups; }

/* ------------------------------------------------------------- spawning */

void SV_SpawnServer(const char *server, qboolean loadgame, qboolean restart, qboolean bTransition) {
    Com_Printf("------ Server Initialization ------\n");
    const int startMsec = Sys_Milliseconds();
    Com_Printf("Server: %s\n", server);

    sv.state = SERVER_LOADING;
    svs.autosavePending = 0;
    svs.loadedSaveGame = 0;
    SV_Unpause();

    Q_strncpyz(svs.fullMapName, server, sizeof(svs.fullMapName));
    char mapname[256];
    Q_strncpyz(mapname, server, sizeof(mapname));
    if (char *dollar = strchr(mapname, '$')) *dollar = 0;
    Q_strncpyz(svs.mapName, mapname, sizeof(svs.mapName));

    bool fullLoad = true;
    if (svs.initialized) {
        fullLoad = !(ge && !Q_stricmp(svi.lastMapName, mapname) && (restart || loadgame));
        if (sv_maxclients->modified) SV_ResizeClientSlots();
        sv.restarting = fullLoad ? 0 : 1;
    } else {
        SV_Startup();
        sv.restarting = 0;
    }

    Q_strncpyz(svi.lastMapName, mapname, sizeof(svi.lastMapName));
    com_client.MapLoading(fullLoad ? qtrue : qfalse, mapname);
    Marker("*132");

    if (!loadgame) {
        svs.startTime = svs.time;
        svs.lastLagTime = svs.time;
    }

    qboolean cleanup;
    if (fullLoad) {
        SV_ShutdownGameProgs();
        Z_ClearStatic();
        CM_ClearMap();  // its tables lived in the static memory just freed
        svs.snapshotEntities = nullptr;
        svs.snapshotRefs = nullptr;
        SV_InitGameProgs();
        AllocSnapshotRing();
        svs.nextSnapshotEntities = 0;
        svs.nextSnapshotStates = 0;
        SV_ClearMapState();
        FreshConfigstrings();
        sv.checksumFeed = FreshChecksumFeed();
        cleanup = qfalse;
    } else {
        SV_GameCall call;
        ge->Restart();
        cleanup = (!com_developer || !com_developer->integer || loadgame) ? qtrue : qfalse;
        sv.restarting = 1;
    }

    // From here on the module stays loaded: one call held for the rest of
    // the load, ended before anything that could load it again.
    SV_GameCall call;
    ge->Cleanup(cleanup);
    ge->SetTime(svs.startTime, svs.time);
    Marker("*133");

    SV_ClearModelUserCount();
    TIKI_FreeSkeletorCache();
    TIKI_InitSkeletorCache();
    Marker("*134");

    if (fullLoad) {
        TIKI_FreeAll();
        int checksum = 0;
        CM_LoadMap(va("maps/%s.bsp", mapname), qfalse, &checksum);
        Cvar_Set("sv_mapChecksum", va("%i", checksum));
        Cvar_Set("mapname", server);
        com_client.ClearHudDrawState();
        Marker("*135");
        sv.serverId = Com_FrameTime();
        sv.restartedServerId = sv.serverId;
    } else {
        com_client.ClearHudDrawState();
        Marker("*135");
        sv.restartedServerId = sv.serverId;
        sv.serverId = Com_FrameTime();
    }

    Cvar_Set("sv_serverid", va("%i", sv.serverId));
    svs.snapFlagServerBit ^= 4;
    CM_ResetAreaPortals();
    Marker("*136");

    if (!loadgame) SV_SetConfigstring(CS_SPAWNED_MARK, "none");

    SV_ClearWorld();
    Marker("*137");

    ge->SetMap(Cvar_VariableString("mapname"));
    if (!cleanup) ge->Precache();
    Marker("*138");

    bool levelRead = false;
    if (loadgame) {
        if (SV_ArchiveLevelFile(qtrue, qfalse)) {
            if (fullLoad && Dedicated()) TIKI_FinishLoad();
            Marker("*139");
            levelRead = true;
        } else {
            ge->Cleanup(cleanup);
        }
    }

    if (!levelRead) {
        Marker("*139");
        Marker("*139a");
        ge->SpawnEntities(CM_EntityString(), svs.time);
        Marker("*140");
        SV_GameErrorCheck();
        if (bTransition) SV_ArchivePersistantFile(qtrue);
        Marker("*141");
        if (fullLoad && Dedicated()) TIKI_FinishLoad();

        sv_gametype->modified = qfalse;
        for (int i = 0; i < 3; i++) {
            ge->RunFrame(svs.time, 100);
            svs.time += 100;
            SV_GameErrorCheck();
        }
        svs.levelTime = svs.time - svs.startTime;
    }

    Marker("*142");

    if (fullLoad) {
        SV_CreateBaselines();
        ReconnectClientsAfterFullLoad();
        Cvar_Set("sv_paks", "");
        Cvar_Set("sv_referencedPaks", FS_ReferencedPakChecksums());
        Cvar_Set("sv_referencedPakNames", FS_ReferencedPakNames());
        PublishSystemInfo();
        SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO));
        cvar_modifiedFlags &= ~CVAR_SERVERINFO;
        sv.state = SERVER_LOADED;
        sv.restarting = 0;
        svs.nextHeartbeatTime = -9999;
        if (Dedicated()) ge->PostSpawnDedicated();
    } else {
        sv.state = SERVER_LOADED;
        sv.restarting = 0;
        ReenterClientsAfterReuse();
    }

    Z_MarkStatic();  // what the spawned map allocated is its static memory
    Q_strncpyz(svs.saveName, "current", sizeof(svs.saveName));
    Com_Printf("------ Server Initialization Complete ------ %5.2f seconds\n",
               (Sys_Milliseconds() - startMsec) / 1000.0);
    Marker("*143");

    if (sv_gametype->integer) SV_ServerLoaded();
}

void SV_ServerLoaded(void) {
    if (!sv_running || !sv_running->integer || sv.state == SERVER_GAME) return;
    svs.startTime = svs.time - svs.levelTime;
    sv.state = SERVER_GAME;
    sv.timeResidual = 0;
    if (svs.startTime < 0) {
        svs.time = svs.levelTime;
        svs.startTime = 0;
    }
    svs.lastLagTime = svs.time;
    {
        SV_GameCall call;
        ge->SetTime(svs.startTime, svs.time);
        SV_ApplySvsTimeFixups();
        ge->ServerSpawned();
        SV_GameErrorCheck();
    }
    if (svs.autosavePending) {
        if (Q_stricmp(svs.fullMapName, "credits")) SV_SaveGame(nullptr, qtrue);
        svs.autosavePending = 0;
    }
}

/* ------------------------------------------------------------- shutdown */

// Clients that have not finished loading read no server messages, so they
// are also told by a connectionless "disconnect", which a connecting
// client obeys from its server's address.
void SV_SendFinalMessage(const char *message) {
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < sv_maxclients->integer && i < svs.numClients; i++) {
            client_t *cl = &svs.clients[i];
            if (cl->state < CS_CONNECTED) continue;
            if (cl->netchan.remoteAddress.type != NA_LOOPBACK) {
                SV_AddServerCommand(cl, va("print \"%s\n\"\n", message));
                SV_AddServerCommand(cl, va("disconnect \"%s\"", message));
                if (cl->state < CS_ACTIVE && pass == 0)
                    NET_OutOfBandPrint(NS_SERVER, cl->netchan.remoteAddress, "disconnect");
            }
            cl->nextSnapshotTime = -1;
            SV_SendClientSnapshot(cl);
        }
    }
}

void SV_Shutdown(const char *finalmsg) {
    cvar_t *running = Cvar_FindVar("sv_running");
    if (!running || !running->integer) return;

    Com_Printf("----- Server Shutdown (%s) -----\n", finalmsg);
    if (svs.clients && !Com_ErrorEntered()) SV_SendFinalMessage(finalmsg);

    // The last heartbeats tell the masters the server is gone; they go out
    // while master reporting is still up.
    SV_SendShutdownHeartbeats();
    SV_GamespyShutdown();

    SV_ShutdownGameProgs();
    SV_ClearMapState();
    for (int i = 0; svs.clients && i < svs.numClients; i++) SV_ReleaseClientSlot(&svs.clients[i]);
    if (svs.clients) Z_Free(svs.clients);
    if (svs.snapshotEntities) Z_Free(svs.snapshotEntities);
    if (svs.snapshotRefs) Z_Free(svs.snapshotRefs);
    Z_ClearMemory(&svs, sizeof(svs));
    svi.ringSize = 0;
    svi.numTimeFixups = 0;

    SV_ResetQueryLimits();
    Cvar_Set("sv_running", "0");
    Cvar_Set("ui_singlePlayerActive", "0");
    Com_Printf("---------------------------\n");
    if (!sv_killserver || sv_killserver->integer != 2) com_client.Disconnect(qfalse);
}

void SV_TouchClientGameModule(void) {
    fileHandle_t f = 0;
    FS_FOpenFileRead("vm/cgame.zvm", &f, qfalse, qtrue);
    if (f) FS_FCloseFile(f);
}
