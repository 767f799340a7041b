// The two tables between the engine and the game module: the engine fills
// game_import_t with its services and hands it to the module's exported
// GetGameAPI, which returns the module's game_export_t. Both are read by
// position, so entries are only ever added at their own slot.
//
// The import table has only its leading entries laid out so far: those the
// loader uses. The export table is laid out whole, since the server calls
// into it while spawning maps. Game entities live in the module's own array;
// each begins with the part both sides read, laid out here. The records the
// entries pass are in this folder too; a module needs no other.
#pragma once

#include "cvar_types.h"
#include "entity_state.h"
#include "player_state.h"
#include "shared_types.h"
#include "trace.h"
#include "usercmd.h"

#define GAME_API_VERSION 12

struct dtiki_s;
struct gclient_s;

typedef struct game_import_s {
    void (*Printf)(const char *fmt, ...);        // 0
    void (*DPrintf)(const char *fmt, ...);       // 1
    void (*DPrintf2)(const char *fmt, ...);      // 2, the same developer print
    void *unused3;                               // 3, left empty
    void (*Error)(int code, const char *fmt, ...);  // 4, never returns
    int (*Milliseconds)(void);                   // 5
} game_import_t;

typedef struct game_export_s {
    int apiversion;                              // 0, GAME_API_VERSION
    void (*Init)(int startTime, int currentTime);  // 1
    void (*Shutdown)(void);                      // 2
    void (*Cleanup)(qboolean samemap);           // 3, 0 on a full load
    void (*Precache)(void);                      // 4
    void (*SetMap)(const char *mapname);         // 5
    void (*Restart)(void);                       // 6
    void (*SetTime)(int svsStartTime, int svsTime);  // 7
    void (*SpawnEntities)(char *entstring, int levelTime);  // 8
    // 9: a refusal text, or null to accept.
    char *(*ClientConnect)(int clientNum, qboolean firstTime);
    void (*ClientBegin)(struct gentity_s *ent, usercmd_t *cmd);  // 10
    void (*ClientUserinfoChanged)(struct gentity_s *ent, char *userinfo);  // 11
    void (*ClientDisconnect)(struct gentity_s *ent);  // 12
    void (*ClientCommand)(struct gentity_s *ent);     // 13
    void (*ClientThink)(struct gentity_s *ent, usercmd_t *cmd, usereyes_t *eyeinfo);  // 14
    void *unused15, *unused16, *unused17;        // 15-17, never called
    void (*RunFrame)(int levelTime, int frameTime);  // 18
    void (*ServerSpawned)(void);                 // 19
    void (*PostSpawnDedicated)(void);            // 20
    qboolean (*AllowPaused)(void);               // 21
    qboolean (*ConsoleCommand)(void);            // 22
    void (*ArchivePersistant)(const char *name, qboolean loading);  // 23
    void (*WriteLevel)(const char *filename, qboolean autosave);    // 24
    qboolean (*ReadLevel)(const char *filename);                    // 25
    qboolean (*LevelArchiveValid)(const char *filename);            // 26
    void (*ArchiveInteger)(int *i);              // 27
    void (*ArchiveFloat)(float *fl);             // 28
    void (*ArchiveString)(char *s);              // 29
    void *unused30;                              // 30, never called
    void *EntityTagOrientation;                  // 31, typed with hit locations
    void *DebugCircle;                           // 32, typed with hit locations
    void (*SetFrameNumber)(int frameNumber);     // 33
    void (*SoundCallback)(int entNum, int channelNumber, const char *name);  // 34
    void *unused35, *unused36, *unused37, *unused38;  // 35-38, never called
    // 39: set by the module when a call failed; the engine clears it and
    // raises it as a drop error.
    const char *errorMessage;
} game_export_t;

// Each entry is one pointer wide at its slot.
#define GAME_SLOT(n) ((n) * sizeof(void *))
static_assert(offsetof(game_import_t, Printf) == GAME_SLOT(0) && offsetof(game_import_t, Error) == GAME_SLOT(4) &&
                  offsetof(game_import_t, Milliseconds) == GAME_SLOT(5),
              "import entries sit at their slots");
static_assert(offsetof(game_export_t, Init) == GAME_SLOT(1) && offsetof(game_export_t, Shutdown) == GAME_SLOT(2) &&
                  offsetof(game_export_t, SpawnEntities) == GAME_SLOT(8) &&
                  offsetof(game_export_t, ClientThink) == GAME_SLOT(14) &&
                  offsetof(game_export_t, RunFrame) == GAME_SLOT(18) &&
                  offsetof(game_export_t, ArchiveString) == GAME_SLOT(29) &&
                  offsetof(game_export_t, SoundCallback) == GAME_SLOT(34) &&
                  offsetof(game_export_t, errorMessage) == GAME_SLOT(39) && sizeof(game_export_t) == GAME_SLOT(40),
              "export entries sit at their slots");

// Solid types of entityShared_t.solidType.
enum { SOLID_NOT = 0, SOLID_TRIGGER = 1, SOLID_BBOX = 2, SOLID_BSP = 3 };

// Server flags of entityShared_t.svFlags the engine reads.
#define SVF_NOSERVERINFO 0x200  // the client is not sent the server info

// The engine's part of a game entity, after its entityState.
typedef struct entityShared_s {
    qboolean linked;     // in the world sectors
    int32_t linkcount;   // bumped at every link
    int32_t svFlags;
    int32_t singleClient;
    qboolean bmodel;     // an inline model of the map
    vec3_t mins, maxs;
    int32_t contents;
    vec3_t absmin, absmax;  // world bounds, grown by one unit
    int32_t areanum;
    vec3_t currentAngles;
    int32_t ownerNum;
    int32_t solidType;
    struct dtiki_s *tiki;   // the model instance, or null
    vec3_t axis[3];      // rotation of mins..maxs when currentAngles are set
} entityShared_t;

// What the engine knows of a game entity: the module's records are larger
// and are reached through the entity size it declares.
typedef struct gentity_s {
    entityState s;
    entityShared_t r;
} gentity_t;

static_assert(offsetof(entityShared_t, mins) == 20 && offsetof(entityShared_t, absmin) == 48 &&
                  offsetof(entityShared_t, tiki) == 96 && sizeof(entityShared_t) == 144,
              "the shared part of a game entity keeps its layout");
static_assert(offsetof(gentity_t, s) == 0 && offsetof(gentity_t, r) >= sizeof(entityState), "the shared part follows the entity state");

// The module's only export, looked up by name.
typedef game_export_t *(*GetGameAPI_t)(game_import_t *import);
