// The server's entry table, handed to the common layer at start-up.
#include "core/programs.h"
#include "server/server.h"

// Gives the common layer one table of pointers to the server's functions. The packet adapter
// dereferences the address it is handed, so that pointer must not be null.
static void PacketEvent(const netadr_t *from, msg_t *msg) { SV_PacketEvent(*from, msg); }

void SV_InstallEntries(void) {
    // Static because only its address is handed on.
    static const serverEntries_t entries = {.Init = SV_Init,
                                            .Shutdown = SV_Shutdown,
                                            .Frame = SV_Frame,
                                            .SetFrameNumber = SV_SetFrameNumber,
                                            .GameCommand = SV_GameCommand,
                                            .PacketEvent = PacketEvent,
                                            .ClearSvsTimeFixups = SV_ClearSvsTimeFixups};
    Com_SetServerEntries(&entries);
}
