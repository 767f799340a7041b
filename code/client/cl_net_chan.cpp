// The client's side of its channel to the server: every message to the
// server is closed and scrambled before the channel sends it, and every
// packet the channel accepts from the server is unscrambled before the
// parser reads it.
//
// Both scramblings use the step shared with the server's side
// (net/netchan_scramble.h). Outgoing messages are keyed by the header values
// the client itself just wrote and stirred by the server command it
// acknowledges; incoming ones are keyed by the channel sequence and stirred
// by the client's own command the server acknowledges, so the two ends stay
// in step without sending a key.
#include "client/cl_local.h"
#include "net/netchan_scramble.h"

/* ------------------------------------------------------------ scrambling */

// Reads `count` 32-bit values from the bit stream, at the message's start or
// where it stands, leaving its read position, bit and mode as they were.
static void PeekLongs(msg_t *msg, bool fromStart, int32_t *values, int count) {
    int32_t readcount = msg->readcount;
    int32_t bit = msg->bit;
    qboolean oob = msg->oob;
    if (fromStart) {
        msg->readcount = 0;
        msg->bit = 0;
    }
    msg->oob = qfalse;
    for (int i = 0; i < count; i++) values[i] = MSG_ReadLong(msg);
    msg->readcount = readcount;
    msg->bit = bit;
    msg->oob = oob;
}

void CL_Netchan_Encode(msg_t *msg) {
    if (msg->cursize <= 12) return;
    int32_t h[3];  // server id, message acknowledge, reliable acknowledge
    PeekLongs(msg, true, h, 3);
    const char *text = clc.serverCommands[h[2] & (CL_MAX_RELIABLE_COMMANDS - 1)];
    byte key = (byte)(h[0] ^ clc.challenge ^ h[1]);
    Netchan_Scramble(msg, 12, key, text);
}

void CL_Netchan_Decode(msg_t *msg) {
    if (msg->readcount < 0) return;
    int32_t reliableAcknowledge;
    PeekLongs(msg, false, &reliableAcknowledge, 1);
    const char *text = clc.reliableCommands[reliableAcknowledge & (CL_MAX_RELIABLE_COMMANDS - 1)];
    // The packet's first byte is the low byte of the channel sequence.
    byte key = (byte)(msg->data[0] ^ clc.challenge);
    Netchan_Scramble(msg, (size_t)msg->readcount + 4, key, text);
}

/* ------------------------------------------------------------- the channel */

void CL_Netchan_Transmit(netchan_t *chan, msg_t *msg) {
    MSG_WriteByte(msg, clc_EOF);
    CL_Netchan_Encode(msg);
    Netchan_Transmit(chan, msg->cursize, msg->data);
}

void CL_Netchan_TransmitNextFragment(netchan_t *chan) { Netchan_TransmitNextFragment(chan); }

qboolean CL_Netchan_Process(netchan_t *chan, msg_t *msg) {
    if (!Netchan_Process(chan, msg)) return qfalse;
    CL_Netchan_Decode(msg);
    return qtrue;
}
