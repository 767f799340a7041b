// The two tables between the engine and the game module: the engine fills
// game_import_t with its services and hands it to the module's exported
// GetGameAPI, which returns the module's game_export_t. Both are read by
// position, so entries are only ever added at their own slot.
//
// Both tables are laid out whole; the layout of the game entity's and the
// game client's engine parts carries its own version, which the loader
// checks beside the interface version. Game entities live in the module's own array;
// each begins with the part both sides read, laid out here. The records the
// entries pass are in this folder too; a module needs no other.
#pragma once

#include "cvar_types.h"
#include "debug_lines.h"
#include "entity_state.h"
#include "player_state.h"
#include "shared_types.h"
#include "trace.h"
#include "usercmd.h"

#define GAME_API_VERSION 12
// The layout of gentity_t and gclient_t below; a module built against
// another layout reads the engine's fields at the wrong places.
#define GAME_LAYOUT_VERSION 1

struct dtiki_s;
struct dtikianim_s;
struct gclient_s;

// A tag's place on a model: origin and axis.
typedef struct orientation_s {
    vec3_t origin;
    vec3_t axis[3];
} orientation_t;

typedef struct game_import_s {
    void (*Printf)(const char *fmt, ...);        // 0
    void (*DPrintf)(const char *fmt, ...);       // 1
    void (*DPrintf2)(const char *fmt, ...);      // 2, the same developer print
    void *unused3;                               // 3, left empty
    void (*Error)(int code, const char *fmt, ...);  // 4, never returns
    int (*Milliseconds)(void);                   // 5
    const char *(*LV_ConvertString)(const char *text);  // 6
    void *(*Malloc)(int size);                   // 7
    void (*Free)(void *ptr);                     // 8
    cvar_t *(*Cvar_Get)(const char *name, const char *value, int flags);  // 9
    cvar_t *(*Cvar_Set)(const char *name, const char *value);            // 10
    cvar_t *(*Cvar_Set2)(const char *name, const char *value, qboolean force);  // 11
    cvar_t *(*NextCvar)(cvar_t *var);            // 12
    int (*Argc)(void);                           // 13
    const char *(*Argv)(int arg);                // 14
    const char *(*Args)(void);                   // 15
    void (*AddCommand)(const char *name, void (*handler)(void));  // 16
    int (*FS_ReadFile)(const char *path, void **buffer, qboolean quiet);  // 17
    void (*FS_FreeFile)(void *buffer);           // 18
    int (*FS_WriteFile)(const char *path, const void *buffer, int size);  // 19
    fileHandle_t (*FS_FOpenFileWrite)(const char *path);   // 20
    fileHandle_t (*FS_FOpenFileAppend)(const char *path);  // 21
    const char *(*FS_PrepFileWrite)(const char *path);     // 22
    int (*FS_Write)(const void *buffer, int len, fileHandle_t f);  // 23
    int (*FS_Read)(void *buffer, int len, fileHandle_t f);         // 24
    void (*FS_FCloseFile)(fileHandle_t f);       // 25
    int (*FS_Tell)(fileHandle_t f);              // 26
    int (*FS_Seek)(fileHandle_t f, long offset, int origin);  // 27
    void (*FS_Flush)(fileHandle_t f);            // 28
    int (*FsFileNewer)(const char *source, const char *destination);  // 29
    void (*FS_CanonicalFilename)(char *name);    // 30
    char **(*FS_ListFiles)(const char *dir, const char *ext, qboolean wantSubs, int *numFiles);  // 31
    void (*FS_FreeFileList)(char **list);        // 32
    const char *(*GetArchiveFileName)(const char *name, const char *extension);  // 33
    void (*SendConsoleCommand)(const char *text);  // 34
    void (*DebugGraph)(float value, int color);  // 35
    // 36: one client, or -1 for all.
    void (*SendServerCommand)(int client, const char *fmt, ...);
    void (*DropClient)(int client, const char *reason);  // 37
    // 38-55: the client-game message being built.
    void (*MSG_WriteBits)(int value, int bits);  // 38
    void (*MSG_WriteChar)(int c);                // 39
    void (*MSG_WriteByte)(int c);                // 40
    void (*MSG_WriteSVC)(int c);                 // 41
    void (*MSG_WriteShort)(int c);               // 42
    void (*MSG_WriteLong)(int c);                // 43
    void (*MSG_WriteFloat)(float f);             // 44
    void (*MSG_WriteString)(const char *s);      // 45
    void (*MSG_WriteAngle8)(float f);            // 46
    void (*MSG_WriteAngle16)(float f);           // 47
    void (*MSG_WriteCoord)(float f);             // 48
    void (*MSG_WriteDir)(const vec3_t dir);      // 49
    void (*MSG_StartCGM)(int type);              // 50
    void (*MSG_EndCGM)(void);                    // 51
    void (*MSG_SetClient)(int client);           // 52
    void (*SetBroadcastVisible)(const vec3_t pos, const vec3_t posB);   // 53
    void (*SetBroadcastHearable)(const vec3_t pos, const vec3_t posB);  // 54
    void (*SetBroadcastAll)(void);               // 55
    void (*SetConfigstring)(int index, const char *value);  // 56
    char *(*GetConfigstring)(int index);         // 57
    void (*SetUserinfo)(int client, const char *userinfo);  // 58
    void (*GetUserinfo)(int client, char *buffer, int bufferSize);  // 59
    void (*SetBrushModel)(struct gentity_s *ent, const char *name);  // 60
    void (*ModelBoundsFromName)(const char *name, vec3_t mins, vec3_t maxs);  // 61
    qboolean (*SightTraceEntity)(struct gentity_s *ent, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                                 const vec3_t end, int contentmask, qboolean cylinder);  // 62
    qboolean (*SightTrace)(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                           int passEntityNum, int passEntityNum2, int contentmask, qboolean cylinder);  // 63
    void (*Trace)(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                  int passEntityNum, int contentmask, qboolean cylinder, qboolean tracedeep);  // 64
    void *(*GetShader)(int shaderNum);           // 65, the collision shader record
    int (*PointContents)(const vec3_t point, int passEntityNum);  // 66
    int (*PointBrushnum)(const vec3_t point, clipHandle_t model);  // 67
    void (*AdjustAreaPortalState)(struct gentity_s *ent, qboolean open);  // 68
    int (*AreaForPoint)(const vec3_t point);     // 69
    qboolean (*AreasConnected)(int area1, int area2);  // 70
    qboolean (*InPVS)(const vec3_t p1, const vec3_t p2);  // 71
    void (*LinkEntity)(struct gentity_s *ent);   // 72
    void (*UnlinkEntity)(struct gentity_s *ent); // 73
    int (*AreaEntities)(const vec3_t mins, const vec3_t maxs, int *list, int maxcount);  // 74
    void (*ClipToEntity)(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                         const vec3_t end, int entityNum, int contentmask);  // 75
    int (*Index1588)(const char *name);          // 76
    int (*ItemIndex)(const char *name);          // 77
    int (*SoundIndex)(const char *name, qboolean streamed);  // 78
    struct dtiki_s *(*ModelIndex)(const char *name);  // 79
    struct dtiki_s *(*ModelTiki)(const char *name);   // 80
    struct dtikianim_s *(*ModelTikiAnim)(const char *name);  // 81
    void (*SetConfigstring1652)(int index, const char *value);  // 82
    const char *(*GameDir)(void);                // 83
    qboolean (*SetModel)(struct gentity_s *ent, const char *name);  // 84
    void (*ClearModel)(struct gentity_s *ent);   // 85
    // 86-124: model instances, their animations, surfaces, tags and aliases.
    int (*TIKI_NumAnims)(struct dtiki_s *tiki);      // 86
    int (*TIKI_NumSurfaces)(struct dtiki_s *tiki);   // 87
    int (*TIKI_NumTags)(struct dtiki_s *tiki);       // 88
    void (*TIKI_CalculateBounds)(struct dtiki_s *tiki, float scale, vec3_t mins, vec3_t maxs);  // 89
    void *(*TIKI_GetSkeletor)(struct dtiki_s *tiki, int entityNum);  // 90
    const char *(*Anim_NameForNum)(struct dtiki_s *tiki, int anim);  // 91
    int (*Anim_NumForName)(struct dtiki_s *tiki, const char *name);  // 92
    int (*Anim_Random)(struct dtiki_s *tiki, const char *name);      // 93
    int (*Anim_NumFrames)(struct dtiki_s *tiki, int anim);           // 94
    float (*Anim_Time)(struct dtiki_s *tiki, int anim);              // 95
    float (*Anim_Frametime)(struct dtiki_s *tiki, int anim);         // 96
    float (*Anim_CrossTime)(struct dtiki_s *tiki, int anim);         // 97
    void (*Anim_Delta)(struct dtiki_s *tiki, int anim, vec3_t delta);  // 98
    qboolean (*Anim_HasDelta)(struct dtiki_s *tiki, int anim);       // 99
    void (*Anim_DeltaOverTime)(struct dtiki_s *tiki, int anim, float time1, float time2, vec3_t delta);  // 100
    int (*Anim_Flags)(struct dtiki_s *tiki, int anim);               // 101
    int (*Anim_FlagsSkel)(struct dtiki_s *tiki, int anim);           // 102
    qboolean (*Anim_HasCommands)(struct dtiki_s *tiki, int anim);    // 103
    int (*NumHeadModels)(const char *model);                         // 104
    void (*GetHeadModel)(const char *model, int num, char *name);    // 105
    int (*NumHeadSkins)(const char *model);                          // 106
    void (*GetHeadSkin)(const char *model, int num, char *name);     // 107
    qboolean (*Frame_Commands)(struct dtiki_s *tiki, int anim, int frame, void *commands);  // 108
    int (*Surface_NameToNum)(struct dtiki_s *tiki, const char *name);  // 109
    const char *(*Surface_NumToName)(struct dtiki_s *tiki, int num);   // 110
    int (*Tag_NumForName)(struct dtiki_s *tiki, const char *name);     // 111
    const char *(*Tag_NameForNum)(struct dtiki_s *tiki, int num);      // 112
    void (*TIKI_Orientation)(orientation_t *result, struct gentity_s *ent, int tagNum);  // 113
    void *(*TIKI_Transform)(struct gentity_s *ent, int tagNum, float *matrix);  // 114
    qboolean (*TIKI_IsOnGround)(struct gentity_s *ent, int tagNum, float threshold);  // 115
    void (*SetPoseInternal)(struct dtiki_s *tiki, int entityNum, const frameInfo_t *frameInfo, const int *boneTag,
                            const vec4_t *boneQuat, float actionWeight);  // 116
    // 117-118: a location's bone name (null past the table) and its first or
    // second sphere, radius and offset along the bone's axes.
    const char *(*GetHitLocationInfo)(int location, float *radius, float *offset);  // 117
    const char *(*GetHitLocationInfoSecondary)(int location, float *radius, float *offset);  // 118
    qboolean (*Alias_Add)(struct dtiki_s *tiki, const char *alias, const char *name, const char *parameters);  // 119
    const char *(*Alias_FindRandom)(struct dtiki_s *tiki, const char *alias, void **node);  // 120
    void (*Alias_Dump)(struct dtiki_s *tiki);    // 121
    void (*Alias_Dump2)(struct dtiki_s *tiki);   // 122, the same dump
    void (*Alias_Lookup)(struct dtiki_s *tiki, const char *alias);  // 123
    const char *(*TIKI_NameForNum)(struct dtiki_s *tiki);  // 124
    qboolean (*GlobalAlias_Add)(const char *alias, const char *name, const char *parameters);  // 125
    const char *(*GlobalAlias_FindRandom)(const char *alias, void **node);  // 126
    void (*GlobalAlias_Dump)(void);              // 127
    void (*GlobalAlias_Clear)(void);             // 128
    void (*Centerprintf)(struct gentity_s *ent, const char *fmt, ...);  // 129
    void (*Locationprintf)(struct gentity_s *ent, int x, int y, const char *fmt, ...);  // 130
    void (*Sound)(vec3_t *origin, int entityNum, int channel, const char *name, float volume, float minDist,
                  float pitch, float maxDist, int streamed);  // 131
    void (*StopSound)(int entityNum, int channel);  // 132
    void *unused133, *unused134;                 // 133-134, left empty
    int (*S_IsSoundPlaying)(int channel, const char *name);  // 135
    unsigned short (*CalcCRC)(const byte *start, int count);  // 136
    // 137-140: the debug lines and strings the renderer draws.
    void **DebugLines;                           // 137
    int *numDebugLines;                          // 138
    void **DebugStrings;                         // 139
    int *numDebugStrings;                        // 140
    void (*LocateGameData)(struct gentity_s *gEnts, int numGEntities, int sizeofGEntity, struct gclient_s *clients,
                           int sizeofGameClient);  // 141
    void (*SetFarPlane)(int farplane);           // 142, the squared range
    void (*SetSkyPortal)(qboolean skyPortal);    // 143, the game flag
    void (*Popmenu)(int client, int i);          // 144
    void (*Showmenu)(int client, const char *name, qboolean force);  // 145
    void (*Hidemenu)(int client, const char *name, qboolean force);  // 146
    void (*Pushmenu)(int client, const char *name);  // 147
    void (*HideMouseCursor)(int client);         // 148
    void (*ShowMouseCursor)(int client);         // 149
    const char *(*MapTime)(void);                // 150
    void (*LoadResource)(const char *name);      // 151
    void (*ClearResource)(void);                 // 152, redraws the loading screen
    int (*Key_StringToKeynum)(const char *str);  // 153
    const char *(*Key_KeynumToBindString)(int keynum);  // 154
    void (*Key_GetKeysForCommand)(const char *command, int *key1, int *key2);  // 155
    void (*ArchiveLevel)(qboolean loading);      // 156, the HUD draw elements
    void (*AddSvsTimeFixup)(int *value);         // 157
    void (*HudDrawShader)(int index, const char *name);  // 158
    void (*HudDrawAlign)(int index, int horizontal, int vertical);  // 159
    void (*HudDrawRect)(int index, int x, int y, int width, int height);  // 160
    void (*HudDrawVirtualSize)(int index, qboolean virtualScreen);  // 161
    void (*HudDrawColor)(int index, const float *rgb);  // 162
    void (*HudDrawAlpha)(int index, float alpha);  // 163
    void (*HudDrawString)(int index, const char *text);  // 164
    void (*HudDrawFont)(int index, const char *name);  // 165
    qboolean (*SanitizeName)(const char *name, char *out);  // 166
    cvar_t *fsDebug;                             // 167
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
    // 15: GAME_LAYOUT_VERSION, the layout the module was built with.
    intptr_t layoutVersion;
    void *unused16, *unused17;                   // 16-17, never called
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
    // 31: where a bone of the entity's skeleton is, in the entity's frame
    // (hit-location traces ask it for each location's bone).
    void (*EntityTagOrientation)(orientation_t *result, struct gentity_s *ent, int tagNum);
    // 32: a debug circle of hit-location traces; the last argument is 0.
    void (*DebugCircle)(const float *centre, float radius, float red, float green, float blue, float alpha,
                        qboolean horizontal);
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
                  offsetof(game_import_t, Milliseconds) == GAME_SLOT(5) &&
                  offsetof(game_import_t, AddCommand) == GAME_SLOT(16) &&
                  offsetof(game_import_t, SendServerCommand) == GAME_SLOT(36) &&
                  offsetof(game_import_t, SetBroadcastAll) == GAME_SLOT(55) &&
                  offsetof(game_import_t, SetBrushModel) == GAME_SLOT(60) &&
                  offsetof(game_import_t, Trace) == GAME_SLOT(64) &&
                  offsetof(game_import_t, LinkEntity) == GAME_SLOT(72) &&
                  offsetof(game_import_t, ClearModel) == GAME_SLOT(85) &&
                  offsetof(game_import_t, TIKI_NameForNum) == GAME_SLOT(124) &&
                  offsetof(game_import_t, StopSound) == GAME_SLOT(132) &&
                  offsetof(game_import_t, S_IsSoundPlaying) == GAME_SLOT(135) &&
                  offsetof(game_import_t, LocateGameData) == GAME_SLOT(141) &&
                  offsetof(game_import_t, ArchiveLevel) == GAME_SLOT(156) &&
                  offsetof(game_import_t, HudDrawShader) == GAME_SLOT(158) &&
                  offsetof(game_import_t, HudDrawFont) == GAME_SLOT(165) &&
                  offsetof(game_import_t, fsDebug) == GAME_SLOT(167) && sizeof(game_import_t) == GAME_SLOT(168),
              "import entries sit at their slots");
static_assert(offsetof(game_export_t, Init) == GAME_SLOT(1) && offsetof(game_export_t, Shutdown) == GAME_SLOT(2) &&
                  offsetof(game_export_t, SpawnEntities) == GAME_SLOT(8) &&
                  offsetof(game_export_t, ClientThink) == GAME_SLOT(14) &&
                  offsetof(game_export_t, layoutVersion) == GAME_SLOT(15) &&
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

// What the engine knows of a game client record: the player state leads,
// the module's own members follow, reached through the record size it
// declares.
typedef struct gclient_s {
    playerState ps;
} gclient_t;

static_assert(offsetof(gclient_t, ps) == 0 && sizeof(gclient_t) == sizeof(playerState),
              "a game client record begins with its player state");
static_assert(sizeof(gentity_t) == 760 && offsetof(gentity_t, r) == 616,
              "a game entity's shared part sits after its state, pointer-aligned");

// The module's only export, looked up by name.
typedef game_export_t *(*GetGameAPI_t)(game_import_t *import);
