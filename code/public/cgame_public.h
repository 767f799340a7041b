// The two tables between the client and the client-game module: the client
// fills clientGameImport_t with its services and hands its address to the
// module's exported GetCGameAPI, which returns the module's
// clientGameExport_t. Both are read by position only (there is no version
// check either way), so every entry is pinned to its slot below; slots whose
// services are not typed here yet are plain pointers of their own name.
#pragma once

#include <cstddef>

#include "cvar_types.h"
#include "entity_state.h"
#include "hud_draw.h"
#include "player_state.h"
#include "shared_types.h"
#include "snapshot_sound.h"
#include "usercmd.h"

// Fixes the memory layout on which two separately built modules must agree: a table of pointers
// going in, a table coming back, and the records those calls fill. The module pulls state by
// passing its own cgGameState_t, cgSnapshot_t or entityState for the client to fill, while the
// client drives the module through the export entries. A mismatch would show up as a call through
// the wrong pointer, so the asserts at the end tie entries to slot numbers at compile time. Adding
// or dropping an entry moves all that follow it, and both sides must then be rebuilt together.
#define CG_IMPORT_SLOTS 171
#define CG_MAX_CONFIGSTRINGS 2736
#define CG_MAX_GAMESTATE_CHARS 32000
// Equal to MAX_GENTITIES, so one snapshot has room for every entity number at once.
#define CG_MAX_ENTITIES_IN_SNAPSHOT 1024
#define CG_MAX_SNAPSHOT_SOUNDS 64
#define CG_MAX_HUDDRAW_ELEMENTS 256

// Incomplete types are enough here: glconfig_s and refEntity_s are passed as pointers, so this
// header does not depend on their layout.
struct glconfig_s;
struct refEntity_s;
struct msg_s;

/* ------------------------------------------------------------ records */

// The configstrings: offsets into one block of text; offset 0 is "".
typedef struct {
    // String i starts at stringData + stringOffsets[i]. Offsets, unlike pointers, stay valid when
    // the whole record is copied to another address.
    int32_t stringOffsets[CG_MAX_CONFIGSTRINGS];
    char stringData[CG_MAX_GAMESTATE_CHARS];
    // Sits at byte 42944 (2736 * 4 + 32000). Changing either limit moves it, so both sides must be
    // built with the same limits.
    int32_t dataCount;
} cgGameState_t;

// One sound of a snapshot, as the wire carries it.
typedef snapshotSound_t cgSnapshotSound_t;

// One snapshot as the module receives it.
typedef struct {
    int32_t snapFlags;
    int32_t ping;
    int32_t serverTime;
    byte areamask[32];
    playerState ps;
    // Tells how many entries at the front of the next array are in use; it must stay within
    // 0..CG_MAX_ENTITIES_IN_SNAPSHOT.
    int32_t numEntities;
    // Stored in full rather than by pointer: 1024 states of 612 bytes make 626688 bytes. Keep
    // snapshots in static or heap storage and avoid passing them by value.
    entityState entities[CG_MAX_ENTITIES_IN_SNAPSHOT];
    int32_t numServerCommands;
    // The record carries no command text. Commands are fetched by number through GetServerCommand.
    int32_t serverCommandSequence;
    // Bounds the sounds array in the same way, up to CG_MAX_SNAPSHOT_SOUNDS.
    int32_t number_of_sounds;
    cgSnapshotSound_t sounds[CG_MAX_SNAPSHOT_SOUNDS];
} cgSnapshot_t;

// The block the client keeps for the module; the engine only resets it.
typedef struct {
    // These bytes put values at offset 192, so their size is part of the layout even though the
    // contents are not described.
    byte opaque[192];
    int32_t values[4];  // reset to -1, -1, 0, 9999
    int32_t value4;     // 0
    int32_t value5;     // -1
    byte flag;          // 0
    // The 8-byte members need alignment: flag is at byte 216, so where uint64_t is 8-byte aligned,
    // 7 bytes of padding follow it and words starts at 224. No assert covers this record, so check
    // the offsets by hand when changing a member.
    uint64_t words[2];  // 0
} cgStateBlock_t;

/* ------------------------------------------------------- import table */

typedef struct clientGameImport_s {
    // Unused entries still take up a slot. Removing this one would put Printf at slot 0 and shift
    // the rest of the table.
    void *unused0;                                              // 0
    void (*Printf)(const char *fmt, ...);                       // 1
    void (*DPrintf)(const char *fmt, ...);                      // 2
    void *unused3;                                              // 3
    // Release these blocks through Free in the next slot, not with the C runtime's free, because
    // they belong to the client's allocator.
    void *(*Malloc)(int size);                                  // 4, TAG_CGAME
    void (*Free)(void *ptr);                                    // 5
    void (*Error)(int code, const char *fmt, ...);              // 6
    int (*Milliseconds)(void);                                  // 7
    const char *(*LV_ConvertString)(const char *text);          // 8
    // Returns a pointer to the engine's own record, which the module reads directly. The member
    // offsets of cvar_t are therefore part of this contract too.
    cvar_t *(*Cvar_Get)(const char *name, const char *value, int flags);  // 9
    cvar_t *(*Cvar_Set)(const char *name, const char *value);   // 10
    int (*Argc)(void);                                          // 11
    const char *(*Argv)(int arg);                               // 12
    const char *(*Args)(void);                                  // 13
    // Takes no handler, unlike the game module's AddCommand. The name alone is registered, and the
    // module answers the command in CG_ConsoleCommand, reading its words with Argc and Argv.
    void (*AddCommand)(const char *name);                       // 14
    void (*Cmd_Stuff)(const char *text);                        // 15
    void (*Cmd_Execute)(int when, const char *text);            // 16
    void (*Cmd_TokenizeString)(const char *text);               // 17
    // An entry typed void * holds its place but cannot be called as it stands; the caller must
    // cast it to the exact signature of the service behind it.
    void *FS_ReadFile;                                          // 18
    void (*FS_FreeFile)(void *buffer);                          // 19
    void *FS_WriteFile;                                         // 20
    void *FS_WriteTextFile;                                     // 21
    void (*SendConsoleCommand)(const char *text);               // 22, as 15
    // A group takes one slot per element, so its length positions what follows: 23 + 14 = 37, the
    // slot of SendClientCommand. Slot 30 is MSG_Read[7].
    void *MSG_Read[14];                                         // 23-36
    void (*SendClientCommand)(const char *cmd);                 // 37
    void *collision[11];                                        // 38-48
    void *R_MarkFragments;                                      // 49
    // The numbers in the name are not slots of this table; the five entries sit at 50-54.
    void *R_Stubs40to44[5];                                     // 50-54
    void *sound[19];                                            // 55-73
    void *GetBlankData;                                         // 74
    void (*R_ClearScene)(void);                                 // 75
    // The untyped argument means the compiler cannot check what is passed, so the caller must
    // supply the layout the renderer expects.
    void (*R_RenderScene)(const void *refdef);                  // 76
    void *R_LoadWorldMap;                                       // 77
    void *R_Stub13;                                             // 78
    void *unused79;                                             // 79
    void *R_Stub14;                                             // 80
    void *R_RegisterModel[4];                                   // 81-84
    void *unused85;                                             // 85
    void *R_RegisterShader;                                     // 86
    void *R_RegisterShaderNoMip;                                // 87
    void (*R_AddRefEntityToScene)(const struct refEntity_s *ent);  // 88
    void *R_Stub17;                                             // 89
    void *R_AddLightToScene;                                    // 90
    void *R_AddPolyToScene;                                     // 91
    void *R_Stub19;                                             // 92
    void *R_Draw2D[4];                                          // 93-96
    void *R_GetRenderEntity;                                    // 97
    void *R_ModelBounds;                                        // 98
    void *R_ModelRadius;                                        // 99
    void *R_Noise;                                              // 100
    void *R_DebugLine;                                          // 101
    void *CM_ShaderPointer;                                     // 102
    void *R_Stub52;                                             // 103
    void *R_Stub53;                                             // 104, empty as the renderer's slot
    void *R_Stub54;                                             // 105
    void *R_GetShaderWidth;                                     // 106
    void *R_GetShaderHeight;                                    // 107
    void *R_DrawBox;                                            // 108
    void (*GetGameState)(cgGameState_t *out);                   // 109
    // Fills the caller's record and reports success; test the result before reading out.
    // GetCurrentSnapshotNumber supplies the number to ask for.
    qboolean (*GetSnapshot)(int snapshotNumber, cgSnapshot_t *out);  // 110
    int (*GetServerStartTime)(void);                            // 111
    void (*SetServerTime)(int time);                            // 112
    void (*GetCurrentSnapshotNumber)(int *snapshotNumber, int *serverTime);  // 113
    void (*GetGlconfig)(struct glconfig_s *out);                // 114
    qboolean (*GetParseEntityState)(int number, entityState *out);  // 115
    int (*GetCurrentCmdNumber)(void);                           // 116
    qboolean (*GetUserCmd)(int cmdNumber, usercmd_t *out);      // 117
    // There is no output parameter: the result tells whether the command was available, and its
    // words are then read with Argc and Argv.
    qboolean (*GetServerCommand)(int serverCommandNumber);      // 118
    void *alias[9];                                             // 119-127
    void *UI_Menu[2];                                           // 128-129
    void *UIFont_getWidth;                                      // 130
    void *keys[3];                                              // 131-133
    void *tiki[25];                                             // 134-158
    void *UI_Scoreboard[5];                                     // 159-163
    void *TIKI_FindTiki;                                        // 164
    void *UI_LoadResource;                                      // 165
    void *FS_CanonicalFilename;                                 // 166
    // From here to the end the entries are addresses of data, not functions, so they are read
    // through and never called.
    cvar_t *fs_debug;                                           // 167
    hudDrawElement_t *hudDrawElements;                          // 168
    cgStateBlock_t *stateBlock;                                 // 169
    // The extra level of indirection lets the module see the pointer's current value each time it
    // reads through this entry. As slot 170, it brings the table to 171 slots.
    void **hudPointer;                                          // 170
} clientGameImport_t;

/* ------------------------------------------------------- export table */

typedef struct clientGameExport_s {
    // The two sequence arguments share their numbering with GetSnapshot and GetServerCommand,
    // giving the module its starting points.
    void (*CG_Init)(clientGameImport_t *imported, int serverMessageNum, int serverCommandSequence,
                    int clientNum);                             // 0
    void (*CG_Shutdown)(void);                                  // 1
    void (*CG_DrawActiveFrame)(int serverTime, int frameTime, int stereoView, qboolean demoPlayback);  // 2
    // The result tells the client whether the module recognised the command, so false must be
    // returned for names it does not handle.
    qboolean (*CG_ConsoleCommand)(void);                        // 3
    void (*CG_GetRendererConfig)(void);                         // 4
    void (*CG_Draw2D)(void);                                    // 5
    void *unused6;                                              // 6
    void (*CG_EyePosition)(vec3_t out);                         // 7
    // The array size in a parameter is not enforced, since it decays to a pointer. The caller must
    // provide two floats here, but three for CG_EyePosition.
    void (*CG_EyeAngles)(float out[2]);                         // 8
    float (*CG_SensitivityScale)(void);                         // 9
    void (*CG_ParseCGMessage)(void);                            // 10
    void (*CG_RefreshHudDrawElements)(void);                    // 11
    void (*CG_HudDrawShader)(int info);                         // 12
    void (*CG_HudDrawFont)(int info);                           // 13
    void *unused14;                                             // 14
    int (*CG_GetHudBoxOffset)(void);                            // 15
    int (*CG_Renderer36)(void);                                 // 16
    int (*CG_Renderer37)(void);                                 // 17
    void (*CG_Renderer38)(void);                                // 18
    int (*CG_ModelRegistered)(struct dtiki_s *tiki, struct refEntity_s *ent);  // 19
    void (*CG_ModelFreed)(struct dtiki_s *tiki);                // 20
    // The scoreboard: column i's title (null ends the columns) and width in
    // 640-wide units, the text and back colours, the layout value and the
    // rectangle in 640x480 units.
    const char *(*CG_GetScoreboardColumn)(int column, float *width);        // 21
    void (*CG_GetScoreboardFontColor)(float *r, float *g, float *b, float *a);  // 22
    void (*CG_GetScoreboardBackColor)(float *r, float *g, float *b, float *a);  // 23
    int (*CG_GetScoreboardLayout)(void);                                    // 24
    void (*CG_GetScoreboardPosition)(float *x, float *y, float *w, float *h);   // 25
    void *unused26;                                             // 26
    int (*CG_CheckCaptureKey)(int keynum);                      // 27
} clientGameExport_t;

/* ------------------------------------------------------- slot layout */

// Each entry is one pointer wide at its slot.
#define CG_SLOT(n) ((n) * sizeof(void *))
// In C++ the dtiki_s named in CG_ModelRegistered's parameters already belongs to the enclosing
// namespace, so this redeclares the same type.
struct dtiki_s;
// Checks anchor entries rather than each one. With 8-byte pointers, SendConsoleCommand must be at
// byte 176 (22 * 8). An entry inserted or removed between anchors moves the next anchor and stops
// the build, but swapping two neighbours such as Argv and Args does not, so their order must be
// kept by hand.
static_assert(offsetof(clientGameImport_t, Printf) == CG_SLOT(1) && offsetof(clientGameImport_t, Malloc) == CG_SLOT(4) &&
                  offsetof(clientGameImport_t, Argc) == CG_SLOT(11) &&
                  offsetof(clientGameImport_t, SendConsoleCommand) == CG_SLOT(22) &&
                  offsetof(clientGameImport_t, MSG_Read) == CG_SLOT(23) &&
                  offsetof(clientGameImport_t, SendClientCommand) == CG_SLOT(37) &&
                  offsetof(clientGameImport_t, R_MarkFragments) == CG_SLOT(49) &&
                  offsetof(clientGameImport_t, sound) == CG_SLOT(55) &&
                  offsetof(clientGameImport_t, GetBlankData) == CG_SLOT(74) &&
                  offsetof(clientGameImport_t, unused79) == CG_SLOT(79) &&
                  offsetof(clientGameImport_t, unused85) == CG_SLOT(85) &&
                  offsetof(clientGameImport_t, R_AddRefEntityToScene) == CG_SLOT(88) &&
                  offsetof(clientGameImport_t, R_Stub53) == CG_SLOT(104) &&
                  offsetof(clientGameImport_t, GetGameState) == CG_SLOT(109) &&
                  offsetof(clientGameImport_t, GetServerCommand) == CG_SLOT(118) &&
                  offsetof(clientGameImport_t, tiki) == CG_SLOT(134) &&
                  offsetof(clientGameImport_t, UI_Scoreboard) == CG_SLOT(159) &&
                  offsetof(clientGameImport_t, fs_debug) == CG_SLOT(167) &&
                  offsetof(clientGameImport_t, hudPointer) == CG_SLOT(170) &&
                  sizeof(clientGameImport_t) == CG_SLOT(CG_IMPORT_SLOTS),
              "import entries sit at their slots");
// The same anchor scheme for the export table. The last anchor is also the last entry, and the
// total size is not checked, so an entry appended after slot 27 would still compile.
static_assert(offsetof(clientGameExport_t, CG_Shutdown) == CG_SLOT(1) &&
                  offsetof(clientGameExport_t, CG_ConsoleCommand) == CG_SLOT(3) &&
                  offsetof(clientGameExport_t, CG_EyePosition) == CG_SLOT(7) &&
                  offsetof(clientGameExport_t, CG_ParseCGMessage) == CG_SLOT(10) &&
                  offsetof(clientGameExport_t, CG_GetHudBoxOffset) == CG_SLOT(15) &&
                  offsetof(clientGameExport_t, CG_ModelFreed) == CG_SLOT(20) &&
                  offsetof(clientGameExport_t, CG_GetScoreboardColumn) == CG_SLOT(21) &&
                  offsetof(clientGameExport_t, CG_GetScoreboardPosition) == CG_SLOT(25) &&
                  offsetof(clientGameExport_t, CG_CheckCaptureKey) == CG_SLOT(27),
              "export entries sit at their slots");
// The sounds are embedded in cgSnapshot_t by value, so this size sets the array's stride: sound 2
// starts 96 bytes in, and all 64 take 3072 bytes.
static_assert(sizeof(cgSnapshotSound_t) == 48, "a snapshot sound is 48 bytes");
