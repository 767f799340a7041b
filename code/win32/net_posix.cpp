// UDP sockets on POSIX: a small stand-in for the platform's socket layer.
//
// One non-blocking IPv4 UDP socket bound to net_ip:net_port (port 0 picks
// a free port, which net_port then shows). There is no IPX socket and no
// relay: packets to IPX addresses are not sent. The local addresses found
// when the socket opens decide which peers count as on the LAN.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "net/msg.h"
#include "net/net.h"

#define MAX_LOCAL_ADDRESSES 16

static struct {
    int ipSocket = -1;
    cvar_t *net_ip;
    cvar_t *net_port;
    int numLocal;
    byte localIP[MAX_LOCAL_ADDRESSES][4];
} netsys;

/* ------------------------------------------------------------ helpers */

static const char *NET_ErrorString(int err) {
    const char *name = strerrorname_np(err);
    return name ? name : strerror(err);
}

static void NetadrToSockadr(const netadr_t *a, struct sockaddr_in *s) {
    memset(s, 0, sizeof(*s));
    s->sin_family = AF_INET;
    if (a->type == NA_BROADCAST) s->sin_addr.s_addr = INADDR_BROADCAST;
    else memcpy(&s->sin_addr.s_addr, a->ip, 4);
    s->sin_port = a->port;
}

static void SockadrToNetadr(const struct sockaddr_in *s, netadr_t *a) {
    memset(a, 0, sizeof(*a));
    a->type = NA_IP;
    memcpy(a->ip, &s->sin_addr.s_addr, 4);
    a->port = s->sin_port;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static void NET_FindLocalAddresses(void) {
    netsys.numLocal = 0;
    struct ifaddrs *list;
    if (getifaddrs(&list) != 0) return;
    for (struct ifaddrs *i = list; i && netsys.numLocal < MAX_LOCAL_ADDRESSES; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        const struct sockaddr_in *s = (const struct sockaddr_in *)i->ifa_addr;
        memcpy(netsys.localIP[netsys.numLocal++], &s->sin_addr.s_addr, 4);
    }
    freeifaddrs(list);
}

/* -------------------------------------------------------- the socket */

void NET_Init(void) {
    netsys.net_ip = Cvar_Get("net_ip", "127.0.0.1", CVAR_LATCH);
    netsys.net_port = Cvar_Get("net_port", va("%i", PORT_SERVER), CVAR_LATCH);

    if (netsys.ipSocket >= 0) {
        close(netsys.ipSocket);
        netsys.ipSocket = -1;
    }

    netadr_t bindAdr;
    if (!Sys_StringToAdr(netsys.net_ip->string, &bindAdr) || bindAdr.type != NA_IP) {
        Com_Printf("WARNING: NET_Init: bad net_ip \"%s\"\n", netsys.net_ip->string);
        return;
    }
    uint16_t port = (uint16_t)netsys.net_port->integer;
    bindAdr.port = htons(port);

    int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s < 0) {
        Com_Printf("WARNING: NET_Init: socket: %s\n", NET_ErrorString(errno));
        return;
    }
    struct sockaddr_in addr;
    NetadrToSockadr(&bindAdr, &addr);
    int flags = fcntl(s, F_GETFL, 0);
    if (flags == -1 || fcntl(s, F_SETFL, flags | O_NONBLOCK) == -1 ||
        bind(s, (struct sockaddr *)&addr, sizeof(addr)) == -1) {
        Com_Printf("WARNING: NET_Init: %s:%i: %s\n", netsys.net_ip->string, port, NET_ErrorString(errno));
        close(s);
        return;
    }
    socklen_t len = sizeof(addr);
    if (getsockname(s, (struct sockaddr *)&addr, &len) == 0 && ntohs(addr.sin_port) != port) {
        Cvar_Set2("net_port", va("%i", ntohs(addr.sin_port)), qtrue);
    }
    netsys.ipSocket = s;
    NET_FindLocalAddresses();
    Com_Printf("UDP socket opened on %s:%i\n", netsys.net_ip->string, ntohs(addr.sin_port));
}

void Sys_SendPacket(size_t length, const void *data, netadr_t to) {
    if (to.type == NA_IPX || to.type == NA_BROADCAST_IPX) return;  // no IPX socket
    if (to.type != NA_IP && to.type != NA_BROADCAST) Com_Error(ERR_FATAL, "Sys_SendPacket: bad address type");
    if (netsys.ipSocket < 0) return;

    struct sockaddr_in addr;
    NetadrToSockadr(&to, &addr);
    if (sendto(netsys.ipSocket, data, length, 0, (struct sockaddr *)&addr, sizeof(addr)) == -1) {
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK) return;
        if (to.type == NA_BROADCAST && err == EADDRNOTAVAIL) return;
        Com_Printf("NET_SendPacket: %s\n", NET_ErrorString(err));
    }
}

qboolean NET_GetPacket(netadr_t *from, msg_t *msg) {
    if (netsys.ipSocket < 0) return qfalse;
    struct sockaddr_in addr;
    socklen_t len = sizeof(addr);
    ssize_t n = recvfrom(netsys.ipSocket, msg->data, msg->maxsize, 0, (struct sockaddr *)&addr, &len);
    if (n < 0) {
        int err = errno;
        if (err != EAGAIN && err != EWOULDBLOCK && err != ECONNREFUSED && err != EINTR)
            Com_Printf("NET_GetPacket: %s\n", NET_ErrorString(err));
        return qfalse;
    }
    SockadrToNetadr(&addr, from);
    msg->readcount = 0;
    // A datagram that fills the whole buffer may have been cut short.
    if ((size_t)n >= msg->maxsize) {
        Com_Printf("Oversize packet from %s\n", NET_AdrToString(*from));
        return qfalse;
    }
    msg->cursize = (size_t)n;
    return qtrue;
}

void NET_Sleep(int) {}

/* -------------------------------------------------------- addresses */

qboolean Sys_StringToAdr(const char *s, netadr_t *a) {
    memset(a, 0, sizeof(*a));
    if (!s || !*s) return qfalse;

    if (strlen(s) == 21 && s[8] == '.') {
        int n = 0;
        for (int i = 0; i < 21; i++) {
            if (i == 8) continue;
            int d = HexDigit(s[i]);
            if (d < 0) return qfalse;
            a->ipx[n / 2] = (byte)((a->ipx[n / 2] << 4) | d);
            n++;
        }
        a->type = NA_IPX;
        return qtrue;
    }

    struct in_addr in;
    if (inet_pton(AF_INET, s, &in) == 1) {
        a->type = NA_IP;
        memcpy(a->ip, &in.s_addr, 4);
        return qtrue;
    }

    struct addrinfo hints, *res = nullptr;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (getaddrinfo(s, nullptr, &hints, &res) != 0 || !res) return qfalse;
    const struct sockaddr_in *sin = (const struct sockaddr_in *)res->ai_addr;
    a->type = NA_IP;
    memcpy(a->ip, &sin->sin_addr.s_addr, 4);
    freeaddrinfo(res);
    return qtrue;
}

// Same network: class A, B or C by the first byte; 172.16/12 and
// 192.168/16 each count as one network.
static bool SameNetwork(const byte *a, const byte *b) {
    if (a[0] == 172 && (a[1] & 0xF0) == 16) return b[0] == 172 && (b[1] & 0xF0) == 16;
    if (a[0] == 192 && a[1] == 168) return b[0] == 192 && b[1] == 168;
    if (a[0] >= 224) return false;  // multicast and reserved: no network of ours
    int bytes = a[0] < 128 ? 1 : a[0] < 192 ? 2 : 3;
    return memcmp(a, b, (size_t)bytes) == 0;
}

qboolean Sys_IsLANAddress(netadr_t adr) {
    if (adr.type == NA_LOOPBACK || adr.type == NA_IPX) return qtrue;
    if (adr.type != NA_IP) return qfalse;
    if (adr.ip[0] == 127 && adr.ip[1] == 0 && adr.ip[2] == 0 && adr.ip[3] == 1) return qtrue;
    for (int i = 0; i < netsys.numLocal; i++) {
        if (SameNetwork(adr.ip, netsys.localIP[i])) return qtrue;
    }
    return qfalse;
}
