// What the common layer asks of the programs above it: the server's and the
// client's entry points, in two tables that each program's start-up fills
// (the dedicated program fills the client's with its null client), and the
// loading-progress hook the UI installs. The loaders below the UI report
// progress through Com_LoadResource. Unfilled entries do nothing and answer
// "nothing here", so the common layer also runs alone.
#pragma once

#include "core/types.h"

typedef struct msg_t msg_t;
typedef struct netadr_t netadr_t;

typedef struct {
    void (*Init)(void);
    void (*Shutdown)(const char *finalmsg);
    void (*Frame)(int msec);
    void (*SetFrameNumber)(int frameNumber);
    qboolean (*GameCommand)(void);
    void (*PacketEvent)(const netadr_t *from, msg_t *msg);
    void (*ClearSvsTimeFixups)(void);
} serverEntries_t;

typedef struct {
    void (*Init)(void);
    void (*Shutdown)(void);
    void (*Frame)(int msec);
    void (*SetFrameNumber)(int frameNumber);
    void (*Disconnect)(qboolean showMainMenu);
    void (*FlushMemory)(void);
    void (*MapLoading)(qboolean flush, const char *mapName);
    void (*ClearButtons)(void);
    void (*KeyEvent)(int key, qboolean down, unsigned time);
    void (*CharEvent)(int key);
    void (*MouseEvent)(int dx, int dy, int time);
    void (*JoystickEvent)(int axis, int value, int time);
    void (*PacketEvent)(const netadr_t *from, msg_t *msg);
    qboolean (*GameCommand)(void);
    void (*ForwardCommandToServer)(const char *text);
    void (*KeyInit)(void);
    void (*WriteBindings)(fileHandle_t f);
    const char *(*KeynumToString)(int keynum);
    void (*GetKeysForCommand)(const char *command, int *key1, int *key2);
    // What the server's game module drives on a client of the same process.
    void (*ClearHudDrawState)(void);
    void (*HudDrawShaderChanged)(int index);
    void (*HudDrawFontChanged)(int index);
    void (*HudDrawRestored)(void);
    void (*DebugGraph)(float value, int color);
    // The renderer holds the screen's updates back over a level's
    // registration.
    void (*SetScreenReady)(qboolean ready);
    int (*IsSoundPlaying)(int channelNumber, const char *name);
    // The UI's console and whether the UI has finished starting.
    void (*PrintConsole)(const char *msg);
    qboolean (*UIStartupDone)(void);
} clientEntries_t;

typedef struct {
    void (*LoadResource)(const char *name);
    void (*RefreshLoadingScreen)(void);
} loadingHooks_t;

// The tables as filled so far; every entry is callable.
extern serverEntries_t com_server;
extern clientEntries_t com_client;

// Fill a whole table; a null entry keeps its "nothing here" version.
void Com_SetServerEntries(const serverEntries_t *entries);
void Com_SetClientEntries(const clientEntries_t *entries);

// One tick of the loading screen's progress, and a redraw of it.
void Com_SetLoadingHooks(const loadingHooks_t *hooks);
void Com_LoadResource(const char *name);
void Com_RefreshLoadingScreen(void);
