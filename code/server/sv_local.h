// The server's own records and the calls its modules make of each other.
// Other subsystems see only server.h; the server's files and its tests see
// this too.
//
// Two records hold everything: `svs` lives from the first map start to
// shutdown (client slots, the snapshot entity ring, the server clock), `sv`
// holds one map (configstrings, the per-entity records) and is cleared at
// every full load.
#pragma once

#include <cstdint>

#include "core/common.h"
#include "core/types.h"
#include "net/delta.h"
#include "net/netchan.h"
#include "public/game_public.h"
#include "server/server.h"

struct cvar_s;

#define MAX_CLIENTS 64
#define MAX_CONFIGSTRINGS 2736
#define MAX_MODELS 1024
#define MAX_RELIABLE_COMMANDS 64
#define MAX_SNAPSHOT_ENTITIES_PER_CLIENT 2048

// Configstring numbers and ranges.
#define CS_SERVERINFO 0
#define CS_SYSTEMINFO 1
#define CS_LEVEL_TITLE 2
#define CS_SAVE_COMMENT 3
#define CS_SPAWNED_MARK 8  // "none" after every spawn that loads no save game
#define CS_MODELS 32
#define CS_SOUNDS 1076
#define CS_1588 1588
#define CS_1652 1652
#define CS_ITEMS 1748
#define MAX_SOUNDS 512
#define MAX_1588 64
#define MAX_ITEMS 48

/* ------------------------------------------------------------- records */

typedef enum { SERVER_DEAD, SERVER_LOADING, SERVER_LOADED, SERVER_GAME } serverState_t;

typedef enum { CS_FREE, CS_ZOMBIE, CS_CONNECTED, CS_PRIMED, CS_ACTIVE } clientState_t;

struct worldSector_s;

// One cache line holds what linking and the snapshot builder read for most
// entities (the sector links, the counters and the first few clusters).
typedef struct alignas(64) svEntity_s {
    struct worldSector_s *worldSector;
    struct svEntity_s *nextEntityInWorldSector;
    struct svEntity_s **linkToThis;  // the pointer in the sector's list that points here
    int32_t numClusters;
    int32_t lastCluster;   // set when the entity touched more clusters than listed
    int32_t areanum, areanum2;
    int32_t snapshotCounter;
    int32_t pooledState;  // running index of its latest copy in svs.snapshotEntities
    int32_t pooledStamp;  // svs.snapshotStamp when that copy was last known current
    int32_t clusternums[16];
    entityState baseline;  // what the first delta of a new entity starts from
} svEntity_t;

typedef struct worldSector_s {
    int32_t axis;  // -1 for a leaf
    float dist;
    struct worldSector_s *children[2];  // 0 above dist, 1 below
    svEntity_t *entities;
} worldSector_t;

// What one message to a client carried: the snapshot it was built from
// and when it went out and came back, which the pings read.
#define PACKET_BACKUP 32
#define PACKET_MASK (PACKET_BACKUP - 1)
#define MAX_AREA_BYTES 32
#define MAX_CLIENT_SOUNDS 64
#define MAX_DOWNLOAD_WINDOW 8

typedef struct {
    int32_t areabytes;
    byte areabits[MAX_AREA_BYTES];  // sent inverted: a set bit is an area not seen
    playerState ps;
    int32_t num_entities;
    int32_t first_entity;  // running index into svs.snapshotRefs
    int32_t first_state;   // the oldest running index into svs.snapshotEntities it refers to
    int32_t messageSent;   // server time the message left
    int32_t messageAcked;  // server time the client acknowledged it, -1 until then
    intptr_t messageSize;
} clientSnapshot_t;

// One client slot, from its connect to its time-out as a zombie.
typedef struct client_s {
    int32_t state;
    // What a pass over every slot touches (map start, shut-down) comes first,
    // on the record's first page: a slot no client used costs one page, not
    // one per field, of a record hundreds of kilobytes long.
    gentity_t *gentity;
    // The messages waiting behind a fragmented one (sv_net_chan.cpp).
    struct netchan_buffer_s *netchan_start_queue;
    struct netchan_buffer_s **netchan_end_queue;  // the link the next one goes on
    int32_t netchan_queue_length;
    // A file being sent to the client.
    char downloadName[256];
    fileHandle_t download;
    int64_t downloadSize;
    int64_t downloadCount;
    int32_t downloadClientBlock;
    int32_t downloadCurrentBlock;
    int32_t downloadXmitBlock;
    byte *downloadBlocks[MAX_DOWNLOAD_WINDOW];
    int64_t downloadBlockSize[MAX_DOWNLOAD_WINDOW];
    int32_t downloadEOF;
    int32_t downloadSendTime;

    char userinfo[MAX_INFO_STRING];
    char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS * 2];
    int32_t reliableSequence;
    int32_t reliableAcknowledge;
    usercmd_t lastUserCommand;
    char name[32];
    int32_t nextSnapshotTime;
    netchan_t netchan;
    int32_t configstringChanged[MAX_CONFIGSTRINGS + 1];
    int32_t ping;
    int32_t lastPacketTime;
    int32_t rate;
    // The game module's centre or location print, sent with the next snapshot.
    char centerPrintText[256];
    int32_t locationPrint;
    int32_t locationX, locationY;
    // The channel's scrambling key (sv_net_chan.cpp).
    int32_t challenge;
    char lastClientCommandString[MAX_STRING_CHARS];

    // What the client has read and said (sv_client.cpp).
    int32_t reliableSent;
    int32_t messageAcknowledge;
    int32_t gamestateSequence;  // -1 until the first gamestate goes out
    usereyes_t lastEyeInfo;
    int32_t lastClientCommand;
    int32_t deltaBaseMessage;  // -1: the next snapshot goes whole
    int32_t nextCommandTime;   // flood control
    int32_t nextUserinfoTime;  // flood control of "userinfo" and "donedl"
    qboolean userinfoPending;  // a held-back "userinfo", applied when its time comes
    int32_t lastConnectTime;
    int32_t rateDelayed;
    int32_t timeoutCount;
    int32_t snapshotMsec;
    int32_t pureVerified;
    int32_t pureReported;

    // The messages sent, and the sounds for the next one.
    clientSnapshot_t frames[PACKET_BACKUP];
    snapshotSound_t sounds[MAX_CLIENT_SOUNDS];
    int32_t numSounds;
} client_t;

// A message waiting for the channel's fragments to finish, kept unscrambled
// because its key depends on the sequence it finally goes out with.
typedef struct netchan_buffer_s {
    msg_t msg;
    byte msgBuffer[MAX_MSGLEN];
    struct netchan_buffer_s *next;
} netchan_buffer_t;

typedef struct {
    int32_t state;
    int32_t restarting;
    int32_t serverId;
    int32_t restartedServerId;
    int32_t checksumFeed;
    int32_t checksumFeedServerId;
    int32_t snapshotCounter;
    int32_t timeResidual;
    float frameTime;
    // Some configstring was set since the record was last cleared: before
    // the first map the table was never written and is not even read.
    qboolean configstringsHeld;
    char *configstrings[MAX_CONFIGSTRINGS];
    svEntity_t svEntities[MAX_GENTITIES];
    gentity_t *gentities;
    int32_t gentitySize;
    int32_t num_entities;
    void *gameClients;
    int32_t gameClientSize;
    int32_t squaredRange;
    int32_t gameFlag;
} server_t;

// A challenge handed to an address, proof on its connect that the address
// is its own.
#define MAX_CHALLENGES 1024

typedef struct {
    netadr_t adr;
    int32_t challenge;
    int32_t time;      // when the entry was last filled
    int32_t pingTime;  // when the challenge was last sent
    int32_t firstTime;
    qboolean connected;
} challenge_t;

typedef struct {
    int32_t initialized;
    int32_t snapFlagServerBit;
    int32_t time;
    int32_t startTime;
    int32_t lastTime;
    int32_t lastLagTime;
    int32_t autosavePending;
    int32_t levelTime;
    client_t *clients;
    int32_t numClients;
    // Frames list their entities as running indexes (svs.snapshotRefs, a
    // ring of numSnapshotEntities) into a pool of entity states
    // (svs.snapshotEntities, SV_SnapshotPoolSize of them), so a state seen
    // by many clients, and unchanged over frames, is stored once.
    int32_t numSnapshotEntities;
    int32_t nextSnapshotEntities;
    entityState *snapshotEntities;
    int32_t *snapshotRefs;
    int32_t nextSnapshotStates;
    int32_t snapshotStamp;  // bumped whenever entity states may have changed
    int32_t nextHeartbeatTime;
    char saveName[256];
    char mapName[256];
    char fullMapName[256];
    int32_t loadedSaveGame;
    challenge_t challenges[MAX_CHALLENGES];
    netadr_t redirectAddress;  // where an rcon command's output goes
} serverStatic_t;

extern server_t sv;
extern serverStatic_t svs;
extern game_export_t *ge;

extern struct cvar_s *sv_maxclients;
extern struct cvar_s *sv_running;
extern struct cvar_s *sv_gametype;
extern struct cvar_s *sv_killserver;
extern struct cvar_s *sv_fps;

/* ------------------------------------------ state, start-up, spawning */

void SV_Startup(void);
void SV_SpawnServer(const char *server, qboolean loadgame, qboolean restart, qboolean bTransition);
void SV_SendFinalMessage(const char *message);
void SV_ClampMaxClients(int minimum);
void SV_ResizeClientSlots(void);
void SV_AllocClientSlots(void);
void SV_ClearMapState(void);
void SV_CreateBaselines(void);
void SV_AddSvsTimeFixup(int *value);
int SV_NumSvsTimeFixups(void);
int SV_CountUsedClientSlots(void);
void SV_TouchClientGameModule(void);

/* --------------------------------------- configstrings and user info */

void SV_SetConfigstring(int index, const char *val);
char *SV_GetConfigstring(int index);
void SV_QueueConfigstring(client_t *client, int index);
void SV_FlushChangedConfigstrings(client_t *client);
int SV_FindIndex(const char *name, int start, int max, qboolean create);
int SV_Index1588(const char *name);
int SV_ItemIndex(const char *name);
int SV_SoundIndex(const char *name, qboolean streamed);
void SV_SetConfigstring1652(int index, const char *val);
struct dtiki_s *SV_ModelIndex(const char *name);
int SV_ModelIndexUsers(int index);
qboolean SV_SetModel(gentity_t *ent, const char *name);
void SV_ClearModel(gentity_t *ent);
void SV_ClearModelUserCount(void);
void SV_SetUserinfo(int index, const char *val);
void SV_GetUserinfo(int index, char *buffer, int bufferSize);
void SV_GetServerinfo(char *buffer, int bufferSize);

/* ------------------------------------------------------ world sectors */

void SV_ClearWorld(void);
void SV_LinkEntity(gentity_t *ent);
void SV_UnlinkEntity(gentity_t *ent);
int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *entityList, int maxcount);
void SV_SectorList_f(void);
const worldSector_t *SV_WorldSector(int n);  // the pool, for inspection
int SV_NumWorldSectors(void);

/* ----------------------------------------------- the game module's side */

// Loading goes through the platform's loader; tests stand a module of their
// own in for the library.
typedef game_export_t *(*SV_GameLoader_t)(game_import_t *import);
void SV_SetGameModuleLoader(SV_GameLoader_t load, void (*unload)(void));
// Held for the length of every call into the module. An error raised under
// a call shuts the game down before it unwinds through the module's frames,
// so the library is closed only once the outermost call has returned.
struct SV_GameCall {
    SV_GameCall();
    ~SV_GameCall();
    SV_GameCall(const SV_GameCall &) = delete;
    SV_GameCall &operator=(const SV_GameCall &) = delete;
};
void SV_GameErrorCheck(void);
void SV_LocateGameData(gentity_t *gEnts, int numGEntities, int sizeofGEntity, gclient_t *clients,
                       int sizeofGameClient);
// The table the module was last handed.
const game_import_t *SV_GameImports(void);
// The entity the module names through an import, or a drop error.
gentity_t *SV_CheckGameEntity(gentity_t *ent, const char *import);
void SV_SetBrushModel(gentity_t *ent, const char *name);
void SV_AdjustAreaPortalState(gentity_t *ent, qboolean open);
void SV_StoreSquaredRange(int range);
void SV_StoreGameFlag(qboolean flag);
void SV_GameSendServerCommand(int clientNum, const char *fmt, ...) PRINTF_LIKE(2, 3);
void SV_Centerprint(gentity_t *ent, const char *fmt, ...) PRINTF_LIKE(2, 3);
void SV_Locationprint(gentity_t *ent, int x, int y, const char *fmt, ...) PRINTF_LIKE(4, 5);

/* ------------------------------------------------- HUD draw elements */

void SV_HudDrawShader(int index, const char *name);
void SV_HudDrawAlign(int index, int horizontal, int vertical);
void SV_HudDrawRect(int index, int x, int y, int width, int height);
void SV_HudDrawVirtualScreen(int index, qboolean virtualScreen);
void SV_HudDrawColor(int index, const float *rgb);
void SV_HudDrawAlpha(int index, float alpha);
void SV_HudDrawString(int index, const char *text);
void SV_HudDrawFont(int index, const char *name);
void SV_ArchiveHudDrawElements(qboolean restored);

/* ------------------------------------- traces, world and entities */

clipHandle_t SV_ClipHandleForEntity(const gentity_t *ent);

void SV_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
              int passEntityNum, int contentmask, qboolean cylinder, qboolean tracedeep);
qboolean SV_SightTrace(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                       int passEntityNum, int passEntityNum2, int contentmask, qboolean cylinder);
void SV_ClipToEntity(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                     int entityNum, int contentmask);
qboolean SV_SightTraceEntity(gentity_t *ent, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                             const vec3_t end, int contentmask, qboolean cylinder);
int SV_PointContents(const vec3_t point, int passEntityNum);
// Hands the module's bone places and debug circles to hit-location traces
// (null: none, when the module goes).
void SV_HookDeepTraces(const game_export_t *exports);
// The collision shader of a map shader number, or a drop error.
void *SV_GetShaderPointer(int shaderNum);
const char *SV_GetHitLocationInfo(int location, float *radius, float *offset);
const char *SV_GetHitLocationInfoSecondary(int location, float *radius, float *offset);
// Fills the model, animation, skeleton and model-alias imports.
void SV_FillGameModelImports(game_import_t *gi);
gentity_t *SV_GameEntityForNum(int num);
void *SV_GameClientForNum(int num);
svEntity_t *SV_SvEntityForGentity(const gentity_t *gEnt);
gentity_t *SV_GameEntityForSvEntity(const svEntity_t *svEnt);
struct dtiki_s *SV_RegisterTiki(const char *path);

/* --------------------------------------------------- master reporting */

// True when reporting started (a multiplayer game type with sv_gamespy set).
qboolean SV_GamespyInit(void);
void SV_GamespyHeartbeat(void);       // a state-changed heartbeat
void SV_GamespyProcessQueries(void);  // the protocol's heartbeat timer and the waiting queries
void SV_GamespyShutdown(void);        // "exiting", then the socket closes
const char *SV_GamespyGameMode(void);
// Frame steps: the scheduled heartbeat, and the two the shutdown sends.
void SV_MasterHeartbeat(void);
void SV_SendShutdownHeartbeats(void);
// The frame's last step: heartbeats on schedule, then the browsers' queries.
void SV_MasterFrame(void);

/* ---------------------------------------------------- operator commands */

void SV_Map_f(void);     // "map", "devmap", "spmap", "spdevmap"
void SV_Status_f(void);  // "status"

/* ------------------------------------------------------ client channel */

// Messages waiting behind a fragmented one, at most; a client past this
// never acknowledges and is dropped rather than left to grow memory.
#define SV_NETCHAN_MAX_QUEUE 32

// Frees any queued messages and leaves the queue empty and ready; called
// when a client's slot is set up or released.
void SV_Netchan_ClearQueue(client_t *client);
void SV_Netchan_Encode(client_t *client, msg_t *msg);
void SV_Netchan_Decode(client_t *client, msg_t *msg);
void SV_Netchan_Transmit(client_t *client, msg_t *msg);
void SV_Netchan_TransmitNextFragment(client_t *client);
// True when msg now holds a whole message from the client, unscrambled.
qboolean SV_Netchan_Process(client_t *client, msg_t *msg);

/* ------------------------------------------------------ client records */

// The client commands a client names at most this often (milliseconds):
// each "userinfo" and "donedl" costs the server a module call or a whole
// gamestate, so a client cannot make it spend them every packet.
#define SV_USERINFO_MSEC 1000

void SV_ExecuteClientMessage(client_t *cl, msg_t *msg);
qboolean SV_ReadClientCommand(client_t *cl, msg_t *msg);
void SV_RunClientCommand(client_t *cl, const char *s, qboolean accepted);
void SV_ReadUserMoves(client_t *cl, msg_t *msg, qboolean delta);
void SV_ApplyUserCommand(client_t *cl, usercmd_t *cmd);
void SV_SendClientGameState(client_t *client);
void SV_ClientEnterWorld(client_t *client, usercmd_t *cmd);
void SV_DropClient(client_t *drop, const char *reason);
void SV_ApplyUserinfo(client_t *cl);
void SV_VerifyPureClient(client_t *cl);
// Releases what a slot holds (queued messages, a download) before it is
// cleared or freed.
void SV_ReleaseClientSlot(client_t *cl);

/* ------------------------------------- server frame and command queue */

void SV_SendServerCommand(client_t *cl, const char *fmt, ...) PRINTF_LIKE(2, 3);
void SV_AddServerCommand(client_t *client, const char *cmd);
const char *SV_EscapeNewlines(const char *text);
qboolean SV_ReplacePendingConfigstring(client_t *client, const char *cmd);
qboolean SV_CheckPaused(void);
void SV_CalcPings(void);
void SV_CheckTimeouts(void);
void SV_SoundCallback(int entnum, int channel, const char *name);
void SV_Pause(void);
void SV_TogglePause(void);
// The frame length sv_fps gives, after the frame has clamped it.
int SV_FrameMsec(void);

/* ------------------------------------------------ connectionless packets */

void SV_ConnectionlessPacket(netadr_t from, msg_t *msg);
void SV_GetChallenge(netadr_t from);
void SVC_DirectConnect(netadr_t from);
void SVC_Status(netadr_t from);
void SVC_Info(netadr_t from);
void SVC_RemoteCommand(netadr_t from, msg_t *msg);
void SV_FlushRedirect(char *outputbuf);
// Forgets the per-address limits of rcon and the queries (a new server run).
void SV_ResetQueryLimits(void);

/* ----------------------------- snapshots (sv_snapshot.cpp, srv-b's part) */

void SV_SendClientMessages(void);
void SV_SendClientSnapshot(client_t *client);
// States the pool holds for a ring of `ringSize` frame entries: an eighth
// more, so that a state kept over frames outlives every frame using it.
inline int32_t SV_SnapshotPoolSize(int32_t ringSize) { return ringSize + ringSize / 8; }
// The i-th entity state of a built frame.
const entityState *SV_SnapshotEntity(const clientSnapshot_t *frame, int i);
void SV_SendMessageToClient(msg_t *msg, client_t *client);
void SV_UpdateServerCommandsToClient(client_t *client, msg_t *msg);
// Milliseconds a message of that many bytes costs at the client's rate.
int SV_RateMsec(client_t *client, int messageSize);
// The game module's imports: a sound started or stopped, queued for every
// active client's next snapshot.
void SV_StartSound(vec3_t *origin, int entnum, int channel, const char *name, float volume, float minDist,
                   float pitch, float maxDist, int streamed);
void SV_StopSound(int entnum, int channel);
// What the client-game message buffers and a running download add to a
// snapshot message.
void SV_WriteClientGameMessages(client_t *client, msg_t *msg);
void SV_WriteDownloadToClient(client_t *client, msg_t *msg);

/* ------------------------- client-game message buffers (sv_cgame_messages) */

// Frees every slot's buffer and gives each allocated slot fresh ones.
void SV_ResetClientGameBuffers(void);
void SV_FillClientGameMessageImports(game_import_t *gi);
// Bytes held for the slot's next snapshot; -1 when it has no buffer.
int SV_ClientGameBufferBytes(int slot);
void SV_MSG_StartCGM(int type);
void SV_MSG_EndCGM(void);
void SV_MSG_SetClient(int slot);
void SV_MSG_SetBroadcastAll(void);
void SV_MSG_SetBroadcastVisible(const vec3_t pos, const vec3_t posB);
void SV_MSG_WriteBits(int value, int bits);
void SV_MSG_WriteChar(int c);
void SV_MSG_WriteByte(int c);
void SV_MSG_WriteSVC(int c);
void SV_MSG_WriteShort(int c);
void SV_MSG_WriteLong(int c);
void SV_MSG_WriteFloat(float f);
void SV_MSG_WriteString(const char *s);
void SV_MSG_WriteAngle8(float f);
void SV_MSG_WriteAngle16(float f);
void SV_MSG_WriteCoord(float f);
void SV_MSG_WriteDir(const vec3_t dir);

/* ------------------ operator commands, downloads and save games (own files) */

void SV_AddOperatorCommands(void);
// Downloads: the client commands and the slot's release.
void SV_BeginDownload_f(client_t *cl);
void SV_NextDownload_f(client_t *cl);
void SV_StopDownload_f(client_t *cl);
void SV_EndDownload(client_t *cl);
qboolean SV_ArchiveLevelFile(qboolean loading, qboolean autosave);
void SV_ArchivePersistantFile(qboolean loading);
void SV_SaveGame(const char *gamename, qboolean autosave);
