// The server's entry points called by the common layer.
#pragma once

#include "core/types.h"
#include "net/msg.h"
#include "net/net.h"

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

// What the client of the same process calls: the end of its level load,
// the unpause and the time fix-ups after a renderer restart.
void SV_ServerLoaded(void);
void SV_Unpause(void);
void SV_ApplySvsTimeFixups(void);
