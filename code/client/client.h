// The client's face: every entry point and state that the rest of the
// engine calls or reads, and nothing else. The client program links the
// client, the dedicated server a null client defining the few of them its
// shared code still calls (the faces test lists which).
#pragma once

#include "core/types.h"
#include "net/msg.h"
#include "net/net.h"
#include "public/hud_draw.h"
#include "renderer/renderer.h"

// Where the client stands with a server. Tests on it are ordered
// comparisons, so the numbers (2 is never used) are part of the meaning.
typedef enum {
    CA_UNINITIALIZED = 0,
    CA_DISCONNECTED = 1,
    CA_CONNECTING = 3,   // sending "getchallenge"
    CA_CHALLENGING = 4,  // sending "connect"; a loopback connection starts here
    CA_CONNECTED = 5,    // waiting for the gamestate
    CA_LOADING = 6,
    CA_PRIMED = 7,       // level loaded, waiting for the first snapshot
    CA_ACTIVE = 8,
    CA_CINEMATIC = 9
} connstate_t;

// Key catcher bits.
#define KEYCATCH_CONSOLE 1
#define KEYCATCH_UI 2
#define KEYCATCH_CGAME 8

#define CL_RENDERER_INFO_COUNT 6

// The client's whole-process state: it survives level changes and
// disconnects.
typedef struct {
    int32_t startStage;  // read by the UI's start-up test; stays 0
    int32_t state;       // connstate_t
    int32_t loadState;   // owned by the UI's loading screen
    int32_t keyCatchers;
    int32_t saveshot;    // set while a "saveshot" screenshot is taken
    char servername[MAX_OSPATH];
    glconfig_t glconfig;
    int32_t rendererInfo[CL_RENDERER_INFO_COUNT];
    int32_t rendererStarted;
    int32_t cgameStarted;
    int32_t uiStarted;
    int32_t timescaleNotOne;  // gates the slow drift of the server time
    int32_t framecount;
    int32_t frametime;
    int32_t realFrametime;
    int32_t realtime;  // ms; also the clock of the timed event queue
    int32_t stereoFrame;
} clientStatic_t;

extern clientStatic_t cls;

// Hands the client's entry points, the UI's loading progress, the sound
// buffer clear and the client's clock to the layers below (each program's
// start-up; the dedicated one installs its null client).
void CL_InstallEntries(void);
void CL_Init(void);
void CL_Frame(int msec);
void CL_SetFrameNumber(int frameNumber);
void CL_Shutdown(void);
void CL_Disconnect(qboolean showMainMenu);
void CL_FlushMemory(void);
void CL_MapLoading(qboolean flush, const char *pszMapName);
void CL_KeyEvent(int key, qboolean down, unsigned time);
void CL_CharEvent(int key);
void CL_MouseEvent(int dx, int dy, int time);
void CL_JoystickEvent(int axis, int value, int time);
void CL_PacketEvent(netadr_t from, msg_t *msg);
qboolean CL_GameCommand(void);
void CL_ForwardCommandToServer(const char *string);
void CL_ClearButtons(void);
// Resets the HUD draw elements and the client-game module's view of them;
// called at every map spawn.
void CL_ClearHudDrawState(void);
// Tell a loaded client-game module that an element's picture or font, or
// the whole restored table, must be registered anew.
void CL_HudDrawShaderChanged(int index);
void CL_HudDrawFontChanged(int index);
void CL_HudDrawRestored(void);

// Adds one sample to the debug graph (game import slot 35).
void SCR_DebugGraph(float value, int color);
// The game field by connection state; the UI's 3-D view draws it.
void SCR_DrawScreenField(int stereoFrame);
// The screen updates only while it is ready: the renderer clears the flag
// over a level's registration and sets it again after. Setting it before
// the screen was first started does nothing.
void SCR_SetScreenReady(qboolean ready);

void Key_Init(void);
void Key_WriteBindings(fileHandle_t f);
const char *Key_KeynumToString(int keynum);
// The first two keys bound to command, or -1 (game import slot 155).
void Key_GetKeysForCommand(const char *command, int *key1, int *key2);
// The key-catcher bits of cls (1 the console); the input layer reads them.
int Key_GetCatcher(void);
