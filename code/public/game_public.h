// The two tables between the engine and the game module: the engine fills
// game_import_t with its services and hands it to the module's exported
// GetGameAPI, which returns the module's game_export_t. Both are read by
// position, so entries are only ever added at their own slot.
//
// Only the leading entries are laid out so far: those the loader and the
// server's version check use. The records the entries pass are in this
// folder too; a module needs no other.
#pragma once

#include "cvar_types.h"
#include "entity_state.h"
#include "player_state.h"
#include "shared_types.h"
#include "trace.h"
#include "usercmd.h"

#define GAME_API_VERSION 12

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
} game_export_t;

// Each entry is one pointer wide at its slot.
#define GAME_SLOT(n) ((n) * sizeof(void *))
static_assert(offsetof(game_import_t, Printf) == GAME_SLOT(0) && offsetof(game_import_t, Error) == GAME_SLOT(4) &&
                  offsetof(game_import_t, Milliseconds) == GAME_SLOT(5),
              "import entries sit at their slots");
static_assert(offsetof(game_export_t, Init) == GAME_SLOT(1) && offsetof(game_export_t, Shutdown) == GAME_SLOT(2),
              "export entries sit at their slots");

// The module's only export, looked up by name.
typedef game_export_t *(*GetGameAPI_t)(game_import_t *import);
