// Server entry points. The server itself is not built yet: these keep the
// common layer's calls in place and do nothing.
#include "server/server.h"

void SV_Init(void) {}
void SV_Shutdown(const char *) {}
void SV_Frame(int) {}
void SV_SetFrameNumber(int) {}
qboolean SV_GameCommand(void) { return qfalse; }
void SV_PacketEvent(netadr_t, msg_t *) {}
void SV_ClearSvsTimeFixups(void) {}
