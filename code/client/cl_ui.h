// What the client UI layer asks of the client: the calls and reads it needs
// of the client's own insides, and nothing more (the rest of the client is
// cl_local.h, which the UI does not include).
#pragma once

#include "client/client.h"
#include "core/types.h"
#include "public/player_state.h"
#include "renderer/renderer.h"

#define CL_MAX_CONFIGSTRINGS 2736
#define CS_SERVERINFO_INDEX 0

// The renderer's export table; all zero while no renderer runs.
extern refexport_t re;

/* ------------------------------------------------------- the connection */

void CL_Connect(const char *server);
// When the current connection attempt began (cls.realtime ms).
int CL_ConnectStartTime(void);
// Queues a reliable command for the server; drop error on the 65th
// unacknowledged one.
void CL_AddReliableCommand(const char *cmd);
const char *CL_ConfigString(int index);
// The player state of the latest snapshot.
const playerState &CL_SnapshotPlayerState(void);

/* ------------------------------------------------ the client-game module */

// The scoreboard's queries of the module (exports 21 to 25); without a
// module, or a module leaving a slot empty, a null title, zeros and 0.
const char *CL_CG_ScoreboardColumn(int column, float *width);
void CL_CG_ScoreboardFontColor(float rgba[4]);
void CL_CG_ScoreboardBackColor(float rgba[4]);
int CL_CG_ScoreboardLayout(void);
void CL_CG_ScoreboardPosition(float rect[4]);
// The HUD message boxes' text alpha: 1 minus the module's export 15, or
// the fallback without a module.
float CL_CG_HudBoxAlpha(float fallback);
// The module's 2-D pass (export 5) over the game view; nothing without one.
void CL_CGameDraw2D(void);

/* ------------------------------------------------------------ the screen */

void SCR_UpdateScreen(void);
// Scales from the 640x480 virtual screen to the video size; null skipped.
void SCR_AdjustFrom640(float *x, float *y, float *w, float *h);
void SCR_DrawDebugGraph(void);
// The client-game module's 2-D pass over the whole window, in game, as the
// UI's 3-D view gives it when the UI is up.
void SCR_DrawCGame2D(void);

/* ------------------------------------------------- the mouse and the keys */

void IN_MouseOn(void);
void IN_MouseOff(void);
// True while the mouse drives the UI cursor rather than the view.
qboolean IN_UIMouseMode(void);
void CL_GetMousePosition(int *x, int *y, int *buttons);
void CL_SetMousePosition(int x, int y);
qboolean Key_IsDown(int keynum);
void Key_SetBinding(int keynum, const char *text);
const char *Key_GetBinding(int keynum);
const char *Key_GetKeyNameForCommand(const char *command);
