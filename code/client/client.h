// The client's face: every entry point and state that the rest of the
// engine calls or reads, and nothing else. The client program links the
// client, the dedicated server a null client defining exactly these names.
#pragma once

#include "core/types.h"
#include "net/msg.h"
#include "net/net.h"
#include "public/hud_draw.h"

typedef struct {
    int32_t realtime;
    // Written by the game module through the server, read by the
    // client-game module of the same process.
    hudDrawElement_t hudDrawElements[MAX_HUDDRAW_ELEMENTS];
} clientStatic_t;

extern clientStatic_t cls;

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
// Resets the HUD draw elements the server writes; called at every map spawn.
void CL_ClearHudDrawState(void);
// Tell a loaded client-game module that an element's picture or font, or
// the whole restored table, must be registered anew.
void CL_HudDrawShaderChanged(int index);
void CL_HudDrawFontChanged(int index);
void CL_HudDrawRestored(void);

// Adds one sample to the debug graph (game import slot 35).
void SCR_DebugGraph(float value, int color);

void Key_Init(void);
void Key_WriteBindings(fileHandle_t f);
const char *Key_KeynumToString(int keynum);
// The first two keys bound to command, or -1 (game import slot 155).
void Key_GetKeysForCommand(const char *command, int *key1, int *key2);
// The key-catcher bits of cls (1 the console); the input layer reads them.
int Key_GetCatcher(void);
