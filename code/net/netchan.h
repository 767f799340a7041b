// The network channel: sequenced messages between a connected client and
// its server, with fragmentation of long messages and their reassembly,
// and the connectionless packets sent outside a connection.
#pragma once

#include <cstddef>

#include "core/common.h"
#include "core/types.h"
#include "net/msg.h"
#include "net/net.h"

#define MAX_PACKETLEN 1400     // largest packet the channel sends
#define FRAGMENT_SIZE 1300     // messages this long or longer go in fragments
#define FRAGMENT_BIT (1u << 31)

struct cvar_s;
extern struct cvar_s *showpackets;
extern struct cvar_s *showdrop;
extern struct cvar_s *net_qport;

typedef struct netchan_t {
    netsrc_t sock;
    int32_t dropped;  // packets lost before the last accepted one
    netadr_t remoteAddress;
    int32_t qport;    // the client's port tag, for the server's matching
    int32_t incomingSequence;
    int32_t outgoingSequence;

    int32_t fragmentSequence;
    int32_t fragmentLength;
    byte fragmentBuffer[MAX_MSGLEN];

    qboolean unsentFragments;  // a fragmented message is still going out
    size_t unsentFragmentStart;
    size_t unsentLength;
    byte unsentBuffer[MAX_MSGLEN];
} netchan_t;

void Netchan_Init(int port);
void Netchan_Setup(netsrc_t sock, netchan_t *chan, netadr_t adr, int qport);
void Netchan_Transmit(netchan_t *chan, size_t length, const byte *data);
void Netchan_TransmitNextFragment(netchan_t *chan);
// True when msg now holds a whole new message, read position after the
// sequence; false to discard it.
qboolean Netchan_Process(netchan_t *chan, msg_t *msg);

void NET_OutOfBandPrint(netsrc_t sock, netadr_t adr, const char *format, ...) PRINTF_LIKE(3, 4);
void NET_OutOfBandData(netsrc_t sock, netadr_t adr, const byte *data, int len);

// "changeVectors": the delta coders' report of which fields changed
// (defined with the field tables in net/delta.cpp).
void MSG_ReportChangeVectors_f(void);
