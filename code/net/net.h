// Network addresses and the one road every datagram leaves by.
//
// NET_SendPacket picks the way by the destination: the in-process loopback
// queues between a client and a server of the same process, the delay
// queue when a test delay is set, or the platform's socket. The socket
// calls themselves belong to the platform layer and are declared here so
// the network code and the platform meet in one header.
#pragma once

#include <cstddef>

#include "core/types.h"

#define PORT_SERVER 12203

typedef struct msg_t msg_t;

typedef enum {
    NA_BOT = 0,
    NA_BAD = 1,
    NA_LOOPBACK = 2,
    NA_BROADCAST = 3,
    NA_IP = 4,
    NA_IPX = 5,
    NA_BROADCAST_IPX = 6
} netadrtype_t;

// 20 bytes, carried as is in packet events.
typedef struct netadr_t {
    netadrtype_t type;
    byte ip[4];    // network order
    byte ipx[10];
    uint16_t port; // network byte order
} netadr_t;

// Side of a connection.
typedef enum {
    NS_CLIENT = 0,
    NS_SERVER = 1
} netsrc_t;

// --- addresses ---
const char *NET_AdrToString(netadr_t a);  // static buffer, reused by the next call
qboolean NET_CompareAdr(netadr_t a, netadr_t b);
qboolean NET_CompareBaseAdr(netadr_t a, netadr_t b);
qboolean NET_IsLocalAddress(netadr_t adr);
qboolean NET_StringToAdr(const char *s, netadr_t *a);
const char *NET_SourceName(netsrc_t sock);  // "client" or "server"

// --- sending and the in-process queues ---
void NET_SendPacket(netsrc_t sock, size_t length, const void *data, netadr_t to);
qboolean NET_GetLoopPacket(netsrc_t sock, netadr_t *from, msg_t *msg);
void NET_FlushPacketQueue(void);

// --- provided by the platform layer ---
void Sys_SendPacket(size_t length, const void *data, netadr_t to);
qboolean Sys_StringToAdr(const char *s, netadr_t *a);  // the port is not set
qboolean Sys_IsLANAddress(netadr_t adr);
// Reads one waiting datagram into msg (cursize = its length); false when
// none waits. The platform's event pump queues what it returns.
qboolean NET_GetPacket(netadr_t *from, msg_t *msg);
void NET_Sleep(int msec);
