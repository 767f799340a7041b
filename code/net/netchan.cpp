// The network channel and connectionless packets.
//
// A channel numbers its messages, drops stale and duplicate packets,
// counts lost ones, and sends messages of FRAGMENT_SIZE bytes or more as a
// run of fragments under one sequence number (a short, possibly empty, last
// fragment ends the run). The receive path reads bytes from anyone on the
// network before any check of who sent them, so every length it reads is
// checked against the packet and against both buffers before a copy.
#include "net/netchan.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "net/huffman.h"

#define OOB_DATA_BUFFER 98304  // connection packets: the data before coding
#define OOB_CODED_FROM 13      // marker, direction and "connect " stay plain

cvar_t *showpackets;
cvar_t *showdrop;
cvar_t *net_qport;

static struct {
    byte oobText[MAX_MSGLEN];
    byte oobData[OOB_DATA_BUFFER];
} netchan;

/* ------------------------------------------------------------ helpers */

static bool CvarOn(const cvar_t *var) { return var && var->integer; }
static bool ShowDrops(void) { return CvarOn(showdrop) || CvarOn(showpackets); }
static int QPort(void) { return net_qport ? net_qport->integer : 0; }

/* ------------------------------------------------------------ set-up */

void Netchan_Init(int port) {
    port &= 0xFFFF;
    showpackets = Cvar_Get("showpackets", "0", CVAR_TEMP);
    showdrop = Cvar_Get("showdrop", "0", CVAR_TEMP);
    net_qport = Cvar_Get("net_qport", va("%i", port), CVAR_INIT);
}

void Netchan_Setup(netsrc_t sock, netchan_t *chan, netadr_t adr, int qport) {
    memset(chan, 0, sizeof(*chan));
    chan->sock = sock;
    chan->remoteAddress = adr;
    chan->qport = qport;
    chan->incomingSequence = 0;
    chan->outgoingSequence = 1;
}

/* ------------------------------------------------------------ sending */

void Netchan_TransmitNextFragment(netchan_t *chan) {
    byte buffer[MAX_PACKETLEN];
    msg_t send;
    MSG_InitOOB(&send, buffer, sizeof(buffer));

    MSG_WriteLong(&send, (int)((uint32_t)chan->outgoingSequence | FRAGMENT_BIT));
    if (chan->sock == NS_CLIENT) MSG_WriteShort(&send, QPort());

    size_t length = chan->unsentLength - chan->unsentFragmentStart;
    if (length > FRAGMENT_SIZE) length = FRAGMENT_SIZE;
    MSG_WriteLong(&send, (int)chan->unsentFragmentStart);
    MSG_WriteShort(&send, (int)length);
    MSG_WriteData(&send, chan->unsentBuffer + chan->unsentFragmentStart, length);

    NET_SendPacket(chan->sock, send.cursize, send.data, chan->remoteAddress);
    if (CvarOn(showpackets)) {
        Com_Printf("%s send %4zu : s=%i fragment=%zu,%zu\n", NET_SourceName(chan->sock), send.cursize,
                   chan->outgoingSequence, chan->unsentFragmentStart, length);
    }

    // A full-sized last fragment would look like more to come, so a
    // message of a multiple of FRAGMENT_SIZE ends with an empty one.
    chan->unsentFragmentStart += length;
    if (chan->unsentFragmentStart == chan->unsentLength && length != FRAGMENT_SIZE) {
        chan->outgoingSequence++;
        chan->unsentFragments = qfalse;
    }
}

void Netchan_Transmit(netchan_t *chan, size_t length, const byte *data) {
    if (length > MAX_MSGLEN) Com_Error(ERR_DROP, "Netchan_Transmit: length = %zu", length);
    chan->unsentFragmentStart = 0;

    if (length >= FRAGMENT_SIZE) {
        chan->unsentFragments = qtrue;
        chan->unsentLength = length;
        memcpy(chan->unsentBuffer, data, length);
        Netchan_TransmitNextFragment(chan);
        return;
    }

    byte buffer[MAX_PACKETLEN];
    msg_t send;
    MSG_InitOOB(&send, buffer, sizeof(buffer));
    MSG_WriteLong(&send, chan->outgoingSequence);
    chan->outgoingSequence++;
    if (chan->sock == NS_CLIENT) MSG_WriteShort(&send, QPort());
    MSG_WriteData(&send, data, length);

    NET_SendPacket(chan->sock, send.cursize, send.data, chan->remoteAddress);
    if (CvarOn(showpackets)) {
        Com_Printf("%s send %4zu : s=%i ack=%i\n", NET_SourceName(chan->sock), send.cursize,
                   chan->outgoingSequence - 1, chan->incomingSequence);
    }
}

/* ---------------------------------------------------------- receiving */

qboolean Netchan_Process(netchan_t *chan, msg_t *msg) {
    MSG_BeginReadingOOB(msg);
    int32_t sequence = MSG_ReadLong(msg);
    if (chan->sock == NS_SERVER) MSG_ReadShort(msg);  // the qport, matched by the caller

    bool fragmented = ((uint32_t)sequence & FRAGMENT_BIT) != 0;
    int32_t fragmentStart = 0;
    int32_t fragmentLength = 0;
    if (fragmented) {
        sequence = (int32_t)((uint32_t)sequence & ~FRAGMENT_BIT);
        fragmentStart = MSG_ReadLong(msg);
        fragmentLength = MSG_ReadShort(msg);
    }
    // A packet too short for its own header carries nothing to trust.
    if ((size_t)msg->readcount > msg->cursize) return qfalse;

    if (CvarOn(showpackets)) {
        if (fragmented) {
            Com_Printf("%s recv %4zu : s=%u fragment=%i,%i\n", NET_SourceName(chan->sock), msg->cursize,
                       (unsigned)sequence, fragmentStart, fragmentLength);
        } else {
            Com_Printf("%s recv %4zu : s=%i\n", NET_SourceName(chan->sock), msg->cursize, sequence);
        }
    }

    auto from = [chan] { return NET_AdrToString(chan->remoteAddress); };
    if (sequence <= chan->incomingSequence) {
        if (ShowDrops()) Com_Printf("%s:Out of order packet %i at %i\n", from(), sequence, chan->incomingSequence);
        return qfalse;
    }

    chan->dropped = sequence - (chan->incomingSequence + 1);
    if (chan->dropped > 0 && ShowDrops()) Com_Printf("%s:Dropped %i packets at %i\n", from(), chan->dropped, sequence);

    if (!fragmented) {
        chan->incomingSequence = sequence;
        return qtrue;
    }

    // A fragment of a newer message restarts reassembly.
    if (sequence != chan->fragmentSequence) {
        chan->fragmentSequence = sequence;
        chan->fragmentLength = 0;
    }
    if (fragmentStart != chan->fragmentLength) {
        if (ShowDrops()) Com_Printf("%s:Dropped a message fragment\n", from());
        return qfalse;
    }
    size_t left = msg->cursize - (size_t)msg->readcount;
    if (fragmentLength < 0 || (size_t)fragmentLength > left ||
        (size_t)chan->fragmentLength + (size_t)fragmentLength > MAX_MSGLEN) {
        if (ShowDrops()) Com_Printf("%s:illegal fragment length\n", from());
        return qfalse;
    }
    memcpy(chan->fragmentBuffer + chan->fragmentLength, msg->data + msg->readcount, (size_t)fragmentLength);
    chan->fragmentLength += fragmentLength;
    if (fragmentLength == FRAGMENT_SIZE) return qfalse;  // more to come

    // The rebuilt message is the sequence followed by the reassembled bytes.
    if ((size_t)chan->fragmentLength + 4 > msg->maxsize) {
        Com_Printf("%s:fragmentLength %i > msg->maxsize\n", from(), chan->fragmentLength);
        return qfalse;
    }
    msg->data[0] = (byte)sequence;
    msg->data[1] = (byte)(sequence >> 8);
    msg->data[2] = (byte)(sequence >> 16);
    msg->data[3] = (byte)(sequence >> 24);
    memcpy(msg->data + 4, chan->fragmentBuffer, (size_t)chan->fragmentLength);
    msg->cursize = (size_t)chan->fragmentLength + 4;
    chan->fragmentLength = 0;
    msg->readcount = 4;
    msg->bit = 32;
    chan->incomingSequence = sequence;
    return qtrue;
}

/* ------------------------------------------------ connectionless packets */

static void WriteOOBHeader(byte *p, netsrc_t sock) {
    p[0] = p[1] = p[2] = p[3] = 0xFF;
    p[4] = sock == NS_SERVER ? 1 : 2;
}

void NET_OutOfBandPrint(netsrc_t sock, netadr_t adr, const char *format, ...) {
    byte *string = netchan.oobText;
    WriteOOBHeader(string, sock);
    va_list ap;
    va_start(ap, format);
    vsnprintf((char *)string + 5, sizeof(netchan.oobText) - 5, format, ap);
    va_end(ap);
    NET_SendPacket(sock, 5 + strlen((char *)string + 5), string, adr);
}

void NET_OutOfBandData(netsrc_t sock, netadr_t adr, const byte *data, int len) {
    if (len < 0 || (size_t)len > sizeof(netchan.oobData) - 5)
        Com_Error(ERR_DROP, "NET_OutOfBandData: length = %i", len);
    byte *string = netchan.oobData;
    WriteOOBHeader(string, sock);
    memcpy(string + 5, data, (size_t)len);

    msg_t mesg;
    MSG_InitOOB(&mesg, string, sizeof(netchan.oobData));
    mesg.cursize = (size_t)len + 5;
    Huff_Compress(&mesg, OOB_CODED_FROM);
    if (mesg.overflowed) {
        Com_Printf("NET_OutOfBandData: %i bytes do not fit a packet\n", len);
        return;
    }
    NET_SendPacket(sock, mesg.cursize, mesg.data, adr);
}
