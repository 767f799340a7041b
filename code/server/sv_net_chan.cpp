// The server's side of a client's channel: every message to a client is
// closed and scrambled before the channel sends it, every message from a
// client is unscrambled once the channel has taken it, and messages that find
// the channel still sending a fragmented one wait in a queue.
//
// The scrambling's step is the one both ends share (net/netchan_scramble.h);
// this side keys it from its own sequence and the client's last command. A
// queued message is scrambled only when it is popped, because its key
// depends on the sequence it finally goes out with.
#include <cstring>

#include "core/common.h"
#include "core/zone.h"
#include "net/netchan_scramble.h"
#include "server/sv_local.h"

// The end-of-message operation that closes every server message.
static constexpr int svc_EOF = 11;

/* ------------------------------------------------------------ scrambling */

// The three values at the head of a client's message, read without moving
// the read position or the mode.
struct ClientHeader {
    int32_t serverId;
    int32_t messageAcknowledge;
    int32_t reliableAcknowledge;
};

static ClientHeader PeekHeader(msg_t *msg) {
    int32_t readcount = msg->readcount;
    int32_t bit = msg->bit;
    qboolean oob = msg->oob;
    MSG_Bitstream(msg);
    ClientHeader h;
    h.serverId = MSG_ReadLong(msg);
    h.messageAcknowledge = MSG_ReadLong(msg);
    h.reliableAcknowledge = MSG_ReadLong(msg);
    msg->readcount = readcount;
    msg->bit = bit;
    msg->oob = oob;
    return h;
}

void SV_Netchan_Decode(client_t *client, msg_t *msg) {
    ClientHeader h = PeekHeader(msg);
    byte key = (byte)(client->challenge ^ h.serverId ^ h.messageAcknowledge);
    // The acknowledge is the client's word: masked, it can only pick a slot.
    const char *text = client->reliableCommands[h.reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
    if (msg->readcount < 0) return;
    Netchan_Scramble(msg, (size_t)msg->readcount + 12, key, text);
}

void SV_Netchan_Encode(client_t *client, msg_t *msg) {
    if (msg->cursize < 4) return;
    byte key = (byte)(client->challenge ^ client->netchan.outgoingSequence);
    Netchan_Scramble(msg, 4, key, client->lastClientCommandString);
}

/* --------------------------------------------------------------- the queue */

void SV_Netchan_ClearQueue(client_t *client) {
    netchan_buffer_t *next;
    for (netchan_buffer_t *b = client->netchan_start_queue; b; b = next) {
        next = b->next;
        Z_Free(b);
    }
    client->netchan_start_queue = nullptr;
    client->netchan_end_queue = &client->netchan_start_queue;
    client->netchan_queue_length = 0;
}

static void SendNow(client_t *client, msg_t *msg) {
    SV_Netchan_Encode(client, msg);
    Netchan_Transmit(&client->netchan, msg->cursize, msg->data);
}

// Sends queued messages, oldest first, for as long as the channel is free;
// one that fragments makes it busy again and the rest wait behind it.
static void SendQueued(client_t *client) {
    while (!client->netchan.unsentFragments && client->netchan_start_queue) {
        netchan_buffer_t *queued = client->netchan_start_queue;
        Com_DPrintf("#462 Netchan_TransmitNextFragment: popping a queued message for transmit\n");
        SendNow(client, &queued->msg);
        client->netchan_start_queue = queued->next;
        client->netchan_queue_length--;
        if (client->netchan_start_queue) {
            Com_DPrintf("#462 Netchan_TransmitNextFragment: remaining queued message\n");
        } else {
            Com_DPrintf("#462 Netchan_TransmitNextFragment: emptied queue\n");
            client->netchan_end_queue = &client->netchan_start_queue;
        }
        Z_Free(queued);
    }
}

void SV_Netchan_Transmit(client_t *client, msg_t *msg) {
    MSG_WriteByte(msg, svc_EOF);
    // A message that found others still waiting goes behind them, so the
    // client reads them in the order they were made.
    if (!client->netchan.unsentFragments && !client->netchan_start_queue) {
        SendNow(client, msg);
        return;
    }

    Com_DPrintf("#462 SV_Netchan_Transmit: unsent fragments, stacked\n");
    if (!client->netchan_end_queue)
        Com_Error(ERR_DROP, "netchan queue is not properly initialized in SV_Netchan_Transmit\n");
    // A client that lets this many pile up is not taking its messages; the
    // queue is emptied before the drop so the drop's own message fits.
    if (client->netchan_queue_length >= SV_NETCHAN_MAX_QUEUE) {
        SV_Netchan_ClearQueue(client);
        SV_DropClient(client, "netchan queue overflowed");
        return;
    }
    auto *queued = (netchan_buffer_t *)Z_Malloc(sizeof(netchan_buffer_t));
    MSG_Copy(&queued->msg, queued->msgBuffer, sizeof(queued->msgBuffer), msg);
    queued->next = nullptr;
    *client->netchan_end_queue = queued;
    client->netchan_end_queue = &queued->next;
    client->netchan_queue_length++;

    if (client->netchan.unsentFragments) Netchan_TransmitNextFragment(&client->netchan);
    SendQueued(client);
}

void SV_Netchan_TransmitNextFragment(client_t *client) {
    // With nothing unsent the channel would send an empty fragment under a
    // sequence of its own.
    if (client->netchan.unsentFragments) Netchan_TransmitNextFragment(&client->netchan);
    if (client->netchan.unsentFragments) return;

    if (!client->netchan_end_queue)
        Com_Error(ERR_DROP, "netchan queue is not properly initialized in SV_Netchan_TransmitNextFragment\n");
    SendQueued(client);
}

/* -------------------------------------------------------------- receiving */

qboolean SV_Netchan_Process(client_t *client, msg_t *msg) {
    if (!Netchan_Process(&client->netchan, msg)) return qfalse;
    // An acknowledge of a command never sent, or below zero, names no text
    // the client can have keyed with: the message cannot be read.
    ClientHeader h = PeekHeader(msg);
    if (h.reliableAcknowledge < 0 || h.reliableAcknowledge > client->reliableSequence) {
        Com_DPrintf("%s: bad reliable acknowledge %i\n", NET_AdrToString(client->netchan.remoteAddress),
                    h.reliableAcknowledge);
        return qfalse;
    }
    SV_Netchan_Decode(client, msg);
    return qtrue;
}
