// Server entry points and server parts not built yet: the frame and packet
// dispatch, operator commands, client records and snapshots, save games
// and the client-game message buffers. Each keeps its caller's road open
// and does the least that caller needs; none of them reports work it did
// not do.
#include <cstring>
#include <string>

#include "core/cmd.h"
#include "core/strutil.h"
#include "server/server.h"
#include "server/sv_local.h"

// The stand-ins with an order that matters to their callers note their
// calls here, so the order can be checked before the real parts exist.
static std::string standinLog;

const char *SV_StandinLog(void) { return standinLog.c_str(); }
void SV_ClearStandinLog(void) { standinLog.clear(); }

/* ------------------------------------------------- frame and packets */

// Only the frame's last step runs yet: the master heartbeat and the
// browsers' queries, which need nothing else of the frame.
void SV_Frame(int) {
    if (sv_running && sv_running->integer) SV_MasterFrame();
}
void SV_PacketEvent(netadr_t, msg_t *) {}
void SV_Unpause(void) {}

/* ------------------------------------------------------- client records */

// Queues the command in the client's ring; sending it (and the overflow
// check) comes with the frame.
void SV_AddServerCommand(client_t *client, const char *cmd) {
    client->reliableSequence++;
    Q_strncpyz(client->reliableCommands[client->reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd,
               sizeof(client->reliableCommands[0]));
}


// Frees the slot for reuse; telling the client and the module comes with
// the client records.
void SV_DropClient(client_t *drop, const char *) {
    if (drop->state == CS_ZOMBIE) return;
    drop->state = CS_ZOMBIE;
    drop->gentity = nullptr;
}

// Puts the client into the world: its entity, its queued configstrings and
// the module's ClientBegin.
void SV_ClientEnterWorld(client_t *client, usercmd_t *cmd) {
    client->state = CS_ACTIVE;
    client->gentity = SV_GameEntityForNum((int)(client - svs.clients));
    SV_FlushChangedConfigstrings(client);
    ge->ClientBegin(client->gentity, cmd);
}

