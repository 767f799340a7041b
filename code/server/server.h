// The server's entry points called by the common layer.
#pragma once

#include "core/types.h"
#include "net/msg.h"
#include "net/net.h"

// Hands the entry points below to the common layer (each program's start-up).
void SV_InstallEntries(void);
void SV_Init(void);
void SV_Shutdown(const char *finalmsg);
void SV_Frame(int msec);
void SV_SetFrameNumber(int frameNumber);
qboolean SV_GameCommand(void);
void SV_PacketEvent(netadr_t from, msg_t *msg);
void SV_ClearSvsTimeFixups(void);
// Loads the game module with the engine's import table and checks its
// version; unloads it again.
void SV_InitGameProgs(void);
void SV_ShutdownGameProgs(void);

// What the client side asks of a local server: pauses, the server clock
// after a renderer restart, a loaded level entering the game, whether a
// save is still being written, and a heartbeat due at once.
void SV_Unpause(void);
void SV_MenuPause(void);
void SV_MenuUnpause(void);
void SV_ApplySvsTimeFixups(void);
void SV_ServerLoaded(void);
// Whether the level just loaded came from a saved game; asking clears it.
qboolean SV_TakeLoadedSaveGame(void);
qboolean SV_SaveGamePending(void);
// The server's clock, which a client of the same process catches up with
// while a save waits; the save then runs once it has.
int SV_ServerTime(void);
void SV_RunPendingSave(int clientServerTime);
void SV_Heartbeat_f(void);
