// The two tables between the engine and the game module: the engine fills
// game_import_t with its services and hands it to the module's exported
// GetGameAPI, which returns the module's game_export_t. Both are read by
// position, so entries are only ever added at their own slot.
//
// Only the leading entries are laid out so far: those the loader and the
// server's version check use.
#pragma once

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

// The module's only export, looked up by name.
typedef game_export_t *(*GetGameAPI_t)(game_import_t *import);
