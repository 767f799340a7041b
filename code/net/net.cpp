// Network addresses with their text forms and comparisons, the loopback
// queues, the delay queue and the send operation that chooses between them
// and the platform socket.
//
// Loopback slots are as large as the largest message any reader accepts,
// so connectionless replies (which may exceed one network packet) pass
// between a client and a server of the same process; anything larger is
// refused at the sender, and nothing is copied into a reader's buffer that
// does not fit it.
#include "net/net.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/msg.h"
#include "net/netchan.h"

// Routes outgoing datagrams by destination type: loopback goes into a ring in memory, bot and bad
// addresses are dropped, and the rest goes to the platform socket, at once or through the delay
// queue. Sending only fills the queues. The receiving side must poll NET_GetLoopPacket, and
// NET_FlushPacketQueue must be called repeatedly for delayed packets to leave. Both sides share
// one static state block, including the text buffer for printed addresses.
#define MAX_LOOPBACK 16
#define MAX_LOOPBACK_PACKET MAX_MSGLEN
#define MAX_DELAY_MSEC 999

static_assert(sizeof(netadr_t) == 20, "packet events carry the address as 20 bytes");

typedef struct {
    byte data[MAX_LOOPBACK_PACKET];
    size_t datalen;
} loopmsg_t;

// A count modulo MAX_LOOPBACK gives its slot. As 16 divides 2^32, the slot order stays unbroken
// when a count wraps to 0.
typedef struct {
    loopmsg_t msgs[MAX_LOOPBACK];
    uint32_t get, send;  // running counts; unsigned so they wrap cleanly
} loopback_t;

typedef struct delayedPacket_s {
    struct delayedPacket_s *next;
    netadr_t to;
    int releaseTime;
    size_t length;
    // First byte of the payload; the allocation adds `length` bytes so the packet runs on past the
    // struct.
    byte data[1];
} delayedPacket_t;

static struct {
    loopback_t loopbacks[2];  // indexed by the receiving side
    delayedPacket_t *delayHead;
    delayedPacket_t *delayTail;
    char adrText[64];
} net;

/* ------------------------------------------------------------ addresses */

const char *NET_SourceName(netsrc_t sock) { return sock == NS_SERVER ? "server" : "client"; }

const char *NET_AdrToString(netadr_t a) {
    // Swaps the two bytes from network order for printing: on a little-endian host port 12203
    // (0x2FAB) is held as 0xAB2F and comes back as 0x2FAB.
    uint16_t port = (uint16_t)((a.port >> 8) | (a.port << 8));
    switch (a.type) {
    case NA_BOT:
        snprintf(net.adrText, sizeof(net.adrText), "bot");
        break;
    case NA_LOOPBACK:
        snprintf(net.adrText, sizeof(net.adrText), "loopback");
        break;
    case NA_IP:
        snprintf(net.adrText, sizeof(net.adrText), "%i.%i.%i.%i:%hu", a.ip[0], a.ip[1], a.ip[2], a.ip[3], port);
        break;
    case NA_IPX:
        snprintf(net.adrText, sizeof(net.adrText), "%02x%02x%02x%02x.%02x%02x%02x%02x%02x%02x:%hu", a.ipx[0],
                 a.ipx[1], a.ipx[2], a.ipx[3], a.ipx[4], a.ipx[5], a.ipx[6], a.ipx[7], a.ipx[8], a.ipx[9], port);
        break;
    case NA_BROADCAST:
        snprintf(net.adrText, sizeof(net.adrText), "broadcast:%hu", port);
        break;
    case NA_BROADCAST_IPX:
        snprintf(net.adrText, sizeof(net.adrText), "ipx broadcast:%hu", port);
        break;
    default:
        snprintf(net.adrText, sizeof(net.adrText), "bad");
        break;
    }
    return net.adrText;
}

// Ignores the port, unlike NET_CompareAdr. Two addresses of the same type other than loopback or
// IP print a message and count as different, even when identical.
qboolean NET_CompareBaseAdr(netadr_t a, netadr_t b) {
    if (a.type != b.type) return qfalse;
    if (a.type == NA_LOOPBACK) return qtrue;
    if (a.type == NA_IP) return memcmp(a.ip, b.ip, 4) == 0 ? qtrue : qfalse;
    Com_Printf("NET_CompareBaseAdr: bad address type\n");
    return qfalse;
}

qboolean NET_CompareAdr(netadr_t a, netadr_t b) {
    if (a.type != b.type) return qfalse;
    if (a.type == NA_LOOPBACK) return qtrue;
    if (a.type == NA_IP) return (memcmp(a.ip, b.ip, 4) == 0 && a.port == b.port) ? qtrue : qfalse;
    Com_Printf("NET_CompareAdr: bad address type\n");
    return qfalse;
}

qboolean NET_IsLocalAddress(netadr_t adr) { return adr.type == NA_LOOPBACK ? qtrue : qfalse; }

// Only the exact text "localhost" gives loopback; "localhost:12203" is split at the colon and its
// host part goes to the platform resolver.
qboolean NET_StringToAdr(const char *s, netadr_t *a) {
    if (!strcmp(s, "localhost")) {
        memset(a, 0, sizeof(*a));
        a->type = NA_LOOPBACK;
        return qtrue;
    }

    // The text is split in place at the colon, so a copy is needed; input beyond 2047 characters
    // is cut off.
    char base[2048];
    snprintf(base, sizeof(base), "%s", s);
    char *port = strchr(base, ':');
    if (port) *port++ = 0;

    // The all-255 address is refused along with failed lookups, and the type is set to NA_BAD so
    // that NET_SendPacket drops anything sent to it.
    if (!Sys_StringToAdr(base, a) ||
        (a->type == NA_IP && a->ip[0] == 255 && a->ip[1] == 255 && a->ip[2] == 255 && a->ip[3] == 255)) {
        a->type = NA_BAD;
        return qfalse;
    }
    // Without a colon the default port applies; a colon with no digits after it gives port 0.
    uint16_t p = port ? (uint16_t)atoi(port) : (uint16_t)PORT_SERVER;
    a->port = (uint16_t)((p >> 8) | (p << 8));
    return qtrue;
}

/* ------------------------------------------------------------- loopback */

static void NET_SendLoopPacket(netsrc_t sock, size_t length, const void *data) {
    if (length > MAX_LOOPBACK_PACKET) {
        Com_Printf("NET_SendLoopPacket: %zu byte packet too long\n", length);
        return;
    }
    // Flipping the low bit picks the other side's queue: the client (0) writes to 1, the server
    // (1) to 0.
    loopback_t *loop = &net.loopbacks[sock ^ 1];
    loopmsg_t *slot = &loop->msgs[loop->send % MAX_LOOPBACK];
    loop->send++;
    memcpy(slot->data, data, length);
    slot->datalen = length;
}

qboolean NET_GetLoopPacket(netsrc_t sock, netadr_t *from, msg_t *msg) {
    loopback_t *loop = &net.loopbacks[sock];
    // The sender never waits, so a slow reader loses the oldest packets. With get 3 and send 20,
    // packet 19 has overwritten packet 3 in slot 3, so get moves up to 4.
    if (loop->send - loop->get > MAX_LOOPBACK) loop->get = loop->send - MAX_LOOPBACK;

    while (loop->get != loop->send) {
        loopmsg_t *slot = &loop->msgs[loop->get % MAX_LOOPBACK];
        loop->get++;
        // The count has already advanced, so an oversized packet is discarded and the loop tries
        // the next one.
        if (slot->datalen > msg->maxsize) {
            Com_Printf("NET_GetLoopPacket: %zu byte packet too long for the buffer\n", slot->datalen);
            continue;
        }
        memcpy(msg->data, slot->data, slot->datalen);
        // Only the length is set here; the read position is left for the caller to reset.
        msg->cursize = slot->datalen;
        memset(from, 0, sizeof(*from));
        from->type = NA_LOOPBACK;
        return qtrue;
    }
    return qfalse;
}

/* ---------------------------------------------------------- delay queue */

static void NET_QueuePacket(size_t length, const void *data, netadr_t to, int delay) {
    if (delay > MAX_DELAY_MSEC) delay = MAX_DELAY_MSEC;
    delayedPacket_t *p = (delayedPacket_t *)Z_TagMalloc(sizeof(delayedPacket_t) + length, TAG_GENERAL);
    p->next = nullptr;
    p->to = to;
    p->releaseTime = Sys_Milliseconds() + delay;
    p->length = length;
    memcpy(p->data, data, length);
    // Appending at the tail keeps packets in sending order.
    if (net.delayTail) net.delayTail->next = p;
    else net.delayHead = p;
    net.delayTail = p;
}

void NET_FlushPacketQueue(void) {
    int now = Sys_Milliseconds();
    // Stops at the first packet not yet due, so a later one with a shorter delay waits behind it.
    // A packet queued at 1000 with delay 50 leaves once the clock reads 1051.
    while (net.delayHead && net.delayHead->releaseTime < now) {
        delayedPacket_t *p = net.delayHead;
        net.delayHead = p->next;
        // An emptied queue must clear the tail too, or the next append would write through a freed
        // packet.
        if (!net.delayHead) net.delayTail = nullptr;
        Sys_SendPacket(p->length, p->data, p->to);
        Z_Free(p);
    }
}

/* -------------------------------------------------------------- sending */

void NET_SendPacket(netsrc_t sock, size_t length, const void *data, netadr_t to) {
    // The cvar pointer is null until Netchan_Init has run, and the length test keeps the 4-byte
    // marker read inside the data.
    if (showpackets && showpackets->integer && length >= 4) {
        int32_t marker;
        memcpy(&marker, data, 4);
        if (marker == -1) Com_Printf("%s send OOB packet %4zu\n", NET_SourceName(sock), length);
    }

    // Tested before the delay cvars, so loopback traffic is never delayed.
    if (to.type == NA_LOOPBACK) {
        NET_SendLoopPacket(sock, length, data);
        return;
    }
    if (to.type == NA_BOT || to.type == NA_BAD) return;

    cvar_t *delay = sock == NS_CLIENT ? cl_packetdelay : sv_packetdelay;
    if (delay && delay->integer > 0) {
        NET_QueuePacket(length, data, to, delay->integer);
        return;
    }
    Sys_SendPacket(length, data, to);
}
