// The services the client offers the client-game module over its import
// table, and the client's game clock. Shared with the tests; the rest of
// the client calls the few entries in cl_local.h.
#pragma once

#include "client/cl_local.h"
#include "public/cgame_public.h"

/* ------------------------------------------------- the module's data */

// Import slots 169 and 170; CL_ClearHudDrawState resets both.
cgStateBlock_t *CL_CGameStateBlock(void);
void **CL_CGameHudPointer(void);

/* -------------------------------------------- snapshots and commands */

void CL_GetGameState(cgGameState_t *out);
qboolean CL_GetSnapshot(int snapshotNumber, cgSnapshot_t *out);
int CL_GetServerStartTime(void);
void CL_SetServerTime(int time);
void CL_GetCurrentSnapshotNumber(int *snapshotNumber, int *serverTime);
qboolean CL_GetParseEntityState(int number, entityState *out);
int CL_GetCurrentCmdNumber(void);
qboolean CL_GetUserCmd(int cmdNumber, usercmd_t *out);
// Runs the engine's part of one reliable server command ("disconnect",
// "cs") and leaves its tokens for the module.
qboolean CL_GetServerCommand(int serverCommandNumber);
// "cs <index> <text>" in the current tokens: rebuilds the gamestate.
void CL_ConfigstringModified(void);

/* ------------------------------------------------------- game clock */

void CL_AdjustTimeDelta(void);
void CL_FirstSnapshot(void);

/* ------------------------------------------------------- the module */

// The import table as the client filled it at the last start.
const clientGameImport_t *CL_CGameImports(void);
qboolean CL_CGameLoaded(void);
// Fills every slot from the client's services and the current `re`.
void CL_FillCGameImports(clientGameImport_t *imp);
// The client UI layer's slots 128-130 and 159-162 (menus, font widths,
// scoreboard) and the end of level registration.
void CL_FillCGameUIImports(clientGameImport_t *imp);
void CL_EndRegistration(void);
