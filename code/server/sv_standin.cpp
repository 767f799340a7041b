// Server parts not built yet: operator commands, snapshots, downloads,
// save games and the client-game message buffers. Each keeps its caller's road open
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

static void Note(const char *name) {
    standinLog += name;
    standinLog += ' ';
}

const char *SV_StandinLog(void) { return standinLog.c_str(); }
void SV_ClearStandinLog(void) { standinLog.clear(); }

/* ---------------------------------------------------- operator commands */

// Only the sector listing, the map commands and "status" exist so far.
void SV_AddOperatorCommands(void) {
    Cmd_AddCommand("sectorlist", SV_SectorList_f);
    for (const char *map : {"map", "devmap", "spmap", "spdevmap"}) Cmd_AddCommand(map, SV_Map_f);
    Cmd_AddCommand("status", SV_Status_f);
}

/* ------------------------------------------------------------ snapshots */

void SV_SendClientSnapshot(client_t *) { Note("snapshot"); }

// Until snapshots are built, a message carries what a client must not miss:
// its reliable commands (a zombie's "disconnect" among them), paced by its
// snapshot interval, and the rest of a fragmented message.
void SV_SendClientMessages(void) {
    for (int i = 0; i < sv_maxclients->integer && i < svs.numClients; i++) {
        client_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE || svs.time < cl->nextSnapshotTime) continue;
        cl->nextSnapshotTime = svs.time + (cl->snapshotMsec > 0 ? cl->snapshotMsec : 50);
        if (cl->netchan.unsentFragments) {
            SV_Netchan_TransmitNextFragment(cl);
            continue;
        }
        if (cl->reliableSent == cl->reliableSequence && cl->state != CS_ZOMBIE) continue;
        byte buffer[MAX_MSGLEN];
        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        MSG_WriteLong(&msg, cl->lastClientCommand);
        SV_UpdateServerCommandsToClient(cl, &msg);
        SV_SendMessageToClient(&msg, cl);
    }
}

void SV_UpdateServerCommandsToClient(client_t *client, msg_t *msg) {
    for (int i = client->reliableAcknowledge + 1; i <= client->reliableSequence; i++) {
        MSG_WriteByte(msg, 5);  // svc_serverCommand
        MSG_WriteLong(msg, i);
        MSG_WriteString(msg, client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }
    client->reliableSent = client->reliableSequence;
}

void SV_SendMessageToClient(msg_t *msg, client_t *client) {
    clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    frame->messageSize = (intptr_t)msg->cursize;
    frame->messageSent = svs.time;
    frame->messageAcked = -1;
    SV_Netchan_Transmit(client, msg);
}

void SV_ResetClientGameBuffers(void) {}

/* ------------------------------------------------------------- downloads */

// No file is ever offered yet: the commands are taken and nothing starts.
void SV_BeginDownload_f(client_t *) { COM_STUB_FUNCTION_NOTICE(); }
void SV_NextDownload_f(client_t *) { COM_STUB_FUNCTION_NOTICE(); }
void SV_StopDownload_f(client_t *) { COM_STUB_FUNCTION_NOTICE(); }
void SV_EndDownload(client_t *cl) { cl->downloadName[0] = 0; }

/* ----------------------------------------------------------- save games */

qboolean SV_ArchiveLevelFile(qboolean, qboolean) { return qfalse; }
// Nothing writes save games yet, so none is ever pending.
qboolean SV_SaveGamePending(void) { return qfalse; }
void SV_ArchivePersistantFile(qboolean) {}
void SV_SaveGame(const char *, qboolean autosave) { Note(autosave ? "autosave" : "save"); }
