// The engine's datagram sockets on BSD sockets: one UDP socket and one IPX
// socket, both non-blocking and broadcast-capable, on the port in net_port,
// and an optional SOCKS5 client (RFC 1928, RFC 1929) whose UDP relay then
// carries the UDP traffic with a 10-byte header in front of each datagram.
//
// Linux has no IPX any more: opening that socket fails like any failed open,
// with its warning, and IPX addresses then send nothing. Error names keep
// their Winsock spelling so logs read the same on every platform.
//
// The SOCKS client itself is net_socks.cpp. The proxy password is never
// archived into the configuration file.
//
// Oversize datagrams are noted at most once a second (the first at once,
// then a count), so a flood of them cannot flood the log. NET_Sleep waits
// on the sockets, so a waiting program wakes as soon as a datagram comes.
#include "core/sys.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netipx/ipx.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "net/msg.h"
#include "net/net.h"
#include "win32/net_socks.h"
#include "win32/sys_posix.h"

// Local addresses past the sixteenth are not recorded, so Sys_IsLANAddress cannot match against
// them.
#define MAX_IPS 16
// With net_port at 5000, the UDP open tries 5000 to 5009 before it gives up.
#define MAX_PORT_TRIES 10
// Two reserved bytes, a fragment number, an address type, four address bytes and two port bytes: 2
// + 1 + 1 + 4 + 2 = 10.
#define RELAY_HEADER 10
#define NSPROTO_IPX 1000
#define OVERSIZE_NOTE_MSEC 1000

static struct {
    qboolean initialized;
    // The state NET_Config last settled on, not proof of an open socket: it stays true when the
    // opens fail.
    qboolean networkingEnabled;
    // -1 marks a closed socket, since 0 is a valid descriptor. Sends, receives and waits test for
    // it.
    int ipSocket = -1;
    int ipxSocket = -1;

    // Sys_SendPacket joins the relay header and the payload here, so a payload of up to MAX_MSGLEN
    // bytes fits.
    byte relayBuf[MAX_MSGLEN + RELAY_HEADER];

    // Survives NET_Stop; the list is replaced when a later UDP open looks the host up
    // successfully.
    int numIP;
    byte localIP[MAX_IPS][4];

    cvar_t *noudp, *noipx;
    cvar_t *socksEnabled, *socksServer, *socksPort, *socksUsername, *socksPassword;
    // Null until the first open registers them, which is why NET_GetCvars and NET_Config test them
    // before use.
    cvar_t *ip, *port;

    // oversize datagrams not printed since the last note
    int oversizeHidden;
    int oversizeNotedAt;
    // False until the first note, so that one prints whatever the clock says.
    bool oversizeNoted;
    netadr_t oversizeFrom;
} net;

/* --------------------------------------------------------- error names */

static const char *NET_ErrnoName(int err) {
    switch (err) {
        case EINTR: return "WSAEINTR";
        case EBADF: return "WSAEBADF";
        case EACCES: return "WSAEACCES";
        case EFAULT: return "WSAEFAULT";
        case EINVAL: return "WSAEINVAL";
        case EMFILE: return "WSAEMFILE";
        // EAGAIN has no case of its own because it has the same value on Linux, and a duplicate
        // label would not compile.
        case EWOULDBLOCK: return "WSAEWOULDBLOCK";
        case EINPROGRESS: return "WSAEINPROGRESS";
        case EALREADY: return "WSAEALREADY";
        case ENOTSOCK: return "WSAENOTSOCK";
        case EDESTADDRREQ: return "WSAEDESTADDRREQ";
        case EMSGSIZE: return "WSAEMSGSIZE";
        case EPROTOTYPE: return "WSAEPROTOTYPE";
        case ENOPROTOOPT: return "WSAENOPROTOOPT";
        case EPROTONOSUPPORT: return "WSAEPROTONOSUPPORT";
        case ESOCKTNOSUPPORT: return "WSAESOCKTNOSUPPORT";
        case EOPNOTSUPP: return "WSAEOPNOTSUPP";
        case EPFNOSUPPORT: return "WSAEPFNOSUPPORT";
        case EAFNOSUPPORT: return "WSAEAFNOSUPPORT";
        case EADDRINUSE: return "WSAEADDRINUSE";
        case EADDRNOTAVAIL: return "WSAEADDRNOTAVAIL";
        case ENETDOWN: return "WSAENETDOWN";
        case ENETUNREACH: return "WSAENETUNREACH";
        case ENETRESET: return "WSAENETRESET";
        case ECONNABORTED: return "WSAECONNABORTED";
        case ECONNRESET: return "WSAECONNRESET";
        case ENOBUFS: return "WSAENOBUFS";
        case EISCONN: return "WSAEISCONN";
        case ENOTCONN: return "WSAENOTCONN";
        case ESHUTDOWN: return "WSAESHUTDOWN";
        case ETOOMANYREFS: return "WSAETOOMANYREFS";
        case ETIMEDOUT: return "WSAETIMEDOUT";
        case ECONNREFUSED: return "WSAECONNREFUSED";
        case ELOOP: return "WSAELOOP";
        case ENAMETOOLONG: return "WSAENAMETOOLONG";
        case EHOSTDOWN: return "WSAEHOSTDOWN";
        default: return "NO ERROR";
    }
}

// Reads errno as it stands, so it must run before another call can change it. Code that needs the
// value for longer saves it and uses NET_ErrnoName.
const char *NET_ErrorString(void) { return NET_ErrnoName(errno); }

/* ------------------------------------------------- address conversion */

// A union large enough for both families the engine speaks.
typedef union {
    // The family field lies at the same place in all three views, so it can be read through sa
    // before choosing between in and ipx.
    struct sockaddr sa;
    struct sockaddr_in in;
    struct sockaddr_ipx ipx;
} sockadr_t;

// Address bytes and port are kept in network order in netadr_t, so they are copied without
// swapping. The result is the address length that sendto needs for that family.
static socklen_t NetadrToSockadr(const netadr_t *a, sockadr_t *s) {
    memset(s, 0, sizeof(*s));
    switch (a->type) {
        case NA_BROADCAST:
            s->in.sin_family = AF_INET;
            s->in.sin_addr.s_addr = INADDR_BROADCAST;
            s->in.sin_port = a->port;
            return sizeof(s->in);
        case NA_IP:
            s->in.sin_family = AF_INET;
            memcpy(&s->in.sin_addr.s_addr, a->ip, 4);
            s->in.sin_port = a->port;
            return sizeof(s->in);
        case NA_IPX:
            s->ipx.sipx_family = AF_IPX;
            memcpy(&s->ipx.sipx_network, a->ipx, 4);
            memcpy(s->ipx.sipx_node, a->ipx + 4, 6);
            s->ipx.sipx_port = a->port;
            return sizeof(s->ipx);
        case NA_BROADCAST_IPX:
            s->ipx.sipx_family = AF_IPX;
            // A node of all ones addresses every station; the network number stays zero from the
            // memset, which stands for the local network.
            memset(s->ipx.sipx_node, 0xff, 6);
            s->ipx.sipx_port = a->port;
            return sizeof(s->ipx);
        default:
            return sizeof(s->in);
    }
}

// The reverse of NetadrToSockadr, again without byte swapping. For a family other than these two
// the result stays all zero.
static void SockadrToNetadr(const sockadr_t *s, netadr_t *a) {
    memset(a, 0, sizeof(*a));
    if (s->sa.sa_family == AF_INET) {
        a->type = NA_IP;
        memcpy(a->ip, &s->in.sin_addr.s_addr, 4);
        a->port = s->in.sin_port;
    } else if (s->sa.sa_family == AF_IPX) {
        a->type = NA_IPX;
        memcpy(a->ipx, &s->ipx.sipx_network, 4);
        // The ten ipx bytes hold the network in 0 to 3 and the node in 4 to 9, the layout
        // NET_ParseIpx also fills.
        memcpy(a->ipx + 4, s->ipx.sipx_node, 6);
        a->port = s->ipx.sipx_port;
    }
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "nnnnnnnn.hhhhhhhhhhhh": the 4-byte network and 6-byte node in hex.
static bool NET_ParseIpx(const char *s, netadr_t *a) {
    // 8 digits, a dot and 12 digits make 21. The length is tested first, so s[8] is known to lie
    // inside the text.
    if (strlen(s) != 21 || s[8] != '.') return false;
    int n = 0;
    for (int i = 0; i < 21; i++) {
        if (i == 8) continue;
        int d = HexDigit(s[i]);
        if (d < 0) return false;
        // Two digits share a byte, the high one first: "1f" stores 0x01, then (0x01 << 4) | 15 =
        // 0x1f. The 20 digits fill bytes 0 to 9.
        a->ipx[n / 2] = (byte)((a->ipx[n / 2] << 4) | d);
        n++;
    }
    a->type = NA_IPX;
    return true;
}

// Dotted numbers for text beginning with a digit, else a host-name look-up.
// Text that is not a valid dotted address fails rather than reading as
// 255.255.255.255.
static bool NET_ParseIPv4(const char *s, struct in_addr *out) {
    // A host name that begins with a digit is therefore not looked up.
    if (s[0] >= '0' && s[0] <= '9') return inet_aton(s, out) != 0;
    struct addrinfo hints = {}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    // The hints restrict the answer to IPv4, which makes the cast below valid. The first entry is
    // taken, and the look-up can block while the resolver waits.
    if (getaddrinfo(s, nullptr, &hints, &res) != 0 || !res) return false;
    *out = ((const struct sockaddr_in *)res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

// Fills in the address but leaves the port zero for the caller to set. On failure the result is
// all zero.
qboolean Sys_StringToAdr(const char *s, netadr_t *a) {
    memset(a, 0, sizeof(*a));
    if (!s || !*s) return qfalse;
    // IPX goes first because its text may begin with a digit, which the IPv4 parser would take for
    // a dotted address and reject.
    if (NET_ParseIpx(s, a)) return qtrue;
    // A failed IPX parse may have stored some digits before it met a bad one.
    memset(a, 0, sizeof(*a));
    struct in_addr in;
    if (!NET_ParseIPv4(s, &in)) return qfalse;
    a->type = NA_IP;
    memcpy(a->ip, &in.s_addr, 4);
    return qtrue;
}

/* ---------------------------------------------------- local addresses */

static void NET_GetLocalAddress(void) {
    char hostname[256];
    if (gethostname(hostname, sizeof(hostname)) != 0) return;
    // A name that was cut to fit may come back without its terminator.
    hostname[sizeof(hostname) - 1] = 0;
    struct hostent *h = gethostbyname(hostname);
    if (!h) return;
    Com_Printf("Hostname: %s\n", h->h_name);
    for (int i = 0; h->h_aliases[i]; i++) Com_Printf("Alias: %s\n", h->h_aliases[i]);
    // The copies below take four bytes per entry, which holds for IPv4 addresses.
    if (h->h_addrtype != AF_INET) return;
    // Starting from zero keeps a reopen from appending the same addresses again. The returns above
    // leave the earlier list in place.
    net.numIP = 0;
    for (int i = 0; h->h_addr_list[i] && net.numIP < MAX_IPS; i++) {
        memcpy(net.localIP[net.numIP], h->h_addr_list[i], 4);
        const byte *ip = net.localIP[net.numIP];
        Com_Printf("IP: %i.%i.%i.%i\n", ip[0], ip[1], ip[2], ip[3]);
        net.numIP++;
    }
}

void Sys_ShowIP(void) {
    for (int i = 0; i < net.numIP; i++)
        Com_Printf("IP: %i.%i.%i.%i\n", net.localIP[i][0], net.localIP[i][1], net.localIP[i][2], net.localIP[i][3]);
}

// Compares the address with the recorded local ones by the old class rules: the first byte picks
// how many leading bytes must agree. No netmask is consulted.
qboolean Sys_IsLANAddress(netadr_t adr) {
    if (adr.type == NA_LOOPBACK || adr.type == NA_IPX) return qtrue;
    if (adr.type != NA_IP) return qfalse;
    const byte *a = adr.ip;
    // Tested ahead of the list, so it holds even when no local address was found.
    if (a[0] == 127 && a[1] == 0 && a[2] == 0 && a[3] == 1) return qtrue;
    for (int i = 0; i < net.numIP; i++) {
        const byte *l = net.localIP[i];
        if (a[0] < 128) {
            if (l[0] == a[0]) return qtrue;
        } else if (a[0] < 192) {
            if (l[0] == a[0] && l[1] == a[1]) return qtrue;
            if (a[0] == 172 && l[0] == 172 && a[1] >= 16 && a[1] <= 31 && l[1] >= 16 && l[1] <= 31) return qtrue;
        } else {
            if (l[0] == a[0] && l[1] == a[1] && l[2] == a[2]) return qtrue;
            if (a[0] == 192 && a[1] == 168 && l[0] == 192 && l[1] == 168) return qtrue;
        }
    }
    return qfalse;
}

/* ------------------------------------------------------- socket opens */

static int NET_MakeNonBlockingBroadcast(int s, const char *who) {
    // On failure the socket is left open, and closing it is the caller's job. Non-blocking mode
    // matters because NET_GetPacket reads without first asking whether data is there.
    int on = 1;
    if (ioctl(s, FIONBIO, &on) == -1) {
        Com_Printf("WARNING: %s: ioctl FIONBIO: %s\n", who, NET_ErrorString());
        return -1;
    }
    // Without this option the system refuses a send to the broadcast address.
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == -1) {
        Com_Printf("WARNING: %s: setsockopt SO_BROADCAST: %s\n", who, NET_ErrorString());
        return -1;
    }
    return 0;
}

// Returns a bound socket that the caller owns, or -1 with the socket already closed, so NET_OpenIP
// can simply try the next port.
static int NET_IPSocket(const char *iface, int port) {
    if (iface && *iface)
        Com_Printf("Opening IP socket: %s:%i\n", iface, port);
    else
        Com_Printf("Opening IP socket: localhost:%i\n", port);

    int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == -1) {
        // A system without IPv4 support is passed over quietly; other failures are printed.
        if (errno != EAFNOSUPPORT) Com_Printf("WARNING: UDP_OpenSocket: socket: %s\n", NET_ErrorString());
        return -1;
    }
    if (NET_MakeNonBlockingBroadcast(s, "UDP_OpenSocket") == -1) {
        close(s);
        return -1;
    }

    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    // "localhost", the default of net_ip, means all interfaces here, not just 127.0.0.1.
    if (!iface || !*iface || !Q_stricmp(iface, "localhost")) {
        addr.sin_addr.s_addr = INADDR_ANY;
    } else if (!NET_ParseIPv4(iface, &addr.sin_addr)) {
        // An interface that does not parse must not widen to every one.
        errno = EADDRNOTAVAIL;
        Com_Printf("WARNING: UDP_OpenSocket: bind: %s\n", NET_ErrorString());
        close(s);
        return -1;
    }
    // Both -1 and 0 end up as 0, which lets the system choose a free port.
    addr.sin_port = port == -1 ? 0 : htons((uint16_t)port);
    if (bind(s, (struct sockaddr *)&addr, sizeof(addr)) == -1) {
        Com_Printf("WARNING: UDP_OpenSocket: bind: %s\n", NET_ErrorString());
        close(s);
        return -1;
    }
    return s;
}

// Makes a single attempt, unlike the UDP side. It reads net.port, so NET_Config must have
// registered that first.
static void NET_OpenIPX(void) {
    int port = net.port->integer;
    int s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
    if (s == -1) {
        Com_Printf("WARNING: IPX_Socket: socket: %s\n", NET_ErrorString());
        return;
    }
    if (NET_MakeNonBlockingBroadcast(s, "IPX_Socket") == -1) {
        close(s);
        return;
    }
    struct sockaddr_ipx addr = {};
    addr.sipx_family = AF_IPX;
    addr.sipx_port = port == -1 ? 0 : htons((uint16_t)port);
    if (bind(s, (struct sockaddr *)&addr, sizeof(addr)) == -1) {
        Com_Printf("WARNING: IPX_Socket: bind: %s\n", NET_ErrorString());
        close(s);
        return;
    }
    // Stored only once the bind has worked; the early returns leave the -1 that marks the socket
    // closed.
    net.ipxSocket = s;
}

/* ------------------------------------------------------ configuration */

static cvar_t *NET_Cvar(cvar_t **slot, const char *name, const char *value, int flags, qboolean *modified) {
    *slot = Cvar_Get(name, value, flags);
    // The flag is raised here but not lowered, so one call can gather changes over several cvars.
    // Clearing modified below makes a change count once.
    if ((*slot)->modified) *modified = qtrue;
    (*slot)->modified = qfalse;
    return *slot;
}

// Registers the socket cvars; true when one changed since the last call.
static qboolean NET_GetCvars(void) {
    qboolean modified = qfalse;
    const int flags = CVAR_ARCHIVE | CVAR_LATCH;
    NET_Cvar(&net.noudp, "net_noudp", "0", flags, &modified);
    NET_Cvar(&net.noipx, "net_noipx", "0", flags, &modified);
    NET_Cvar(&net.socksEnabled, "net_socksEnabled", "0", flags, &modified);
    NET_Cvar(&net.socksServer, "net_socksServer", "", flags, &modified);
    NET_Cvar(&net.socksPort, "net_socksPort", "1080", flags, &modified);
    NET_Cvar(&net.socksUsername, "net_socksUsername", "", flags, &modified);
    // A secret stays out of the configuration file, even after a "seta".
    NET_Cvar(&net.socksPassword, "net_socksPassword", "", CVAR_LATCH, &modified);
    net.socksPassword->flags &= ~CVAR_ARCHIVE;
    // The interface and port are registered when the UDP side opens; a
    // latched change to them also asks for a reopen.
    cvar_t *opened[2] = {net.ip, net.port};
    // Both are null before the first open. Their flags are cleared even if an earlier cvar has
    // already set modified.
    for (cvar_t *cv : opened) {
        if (cv && cv->modified) modified = qtrue;
        if (cv) cv->modified = qfalse;
    }
    return modified;
}

static void NET_OpenIP(void) {
    net.ip = Cvar_Get("net_ip", "localhost", CVAR_LATCH);
    net.port = Cvar_Get("net_port", va("%i", PORT_SERVER), CVAR_LATCH);
    net.ip->modified = net.port->modified = qfalse;  // their values are in use from now on
    int port = net.port->integer;
    for (int i = 0; i < MAX_PORT_TRIES; i++) {
        // -1 must stay -1 on each try; adding i would turn the second try into port 0 and the
        // third into port 1.
        int tryPort = port == -1 ? -1 : port + i;
        net.ipSocket = NET_IPSocket(net.ip->string, tryPort);
        if (net.ipSocket == -1) continue;
        // Any port (0 or -1) shows the one the system chose.
        struct sockaddr_in bound;
        socklen_t blen = sizeof(bound);
        // If the system will not tell the bound port, the requested one is published instead.
        int actual = tryPort;
        if (getsockname(net.ipSocket, (struct sockaddr *)&bound, &blen) == 0) actual = ntohs(bound.sin_port);
        Cvar_Set2("net_port", va("%i", actual), qtrue);
        // Left set, this flag would make the next NET_GetCvars report a change, and NET_Restart
        // would reopen the sockets for nothing.
        net.port->modified = qfalse;  // our own update, not the operator's
        // The proxy is set up after the bind because it is given the port that was actually bound.
        if (net.socksEnabled->integer)
            NET_OpenSocks(actual, net.socksServer->string, net.socksPort->integer, net.socksUsername->string,
                          net.socksPassword->string);
        NET_GetLocalAddress();
        return;
    }
    Com_Printf("WARNING: Couldn't allocate IP port\n");
}

// Can be called repeatedly: setting a socket to -1 keeps a later call from closing a descriptor
// number that the system has since reused.
static void NET_Stop(void) {
    if (net.ipSocket != -1) close(net.ipSocket);
    net.ipSocket = -1;
    NET_CloseSocks();
    if (net.ipxSocket != -1) close(net.ipxSocket);
    net.ipxSocket = -1;
}

// Compares the wanted state with the current one. A switch opens or closes the sockets, staying on
// with changed cvars does both, and staying on without changes leaves the sockets alone.
void NET_Config(qboolean enable) {
    qboolean modified = NET_GetCvars();
    // With both protocols refused there is nothing to open, so a running network is shut down.
    if (net.noudp->integer && net.noipx->integer) enable = qfalse;

    bool stop, start;
    if (enable == net.networkingEnabled) {
        if (!modified) return;
        // While networking stays off, both are false. The changes are already marked as seen, and
        // a later enable works from the values of that time.
        stop = start = enable != 0;
    } else {
        net.networkingEnabled = enable;
        stop = !enable;
        start = enable != 0;
    }
    // Closing comes first so that a reopen can bind the same port again.
    if (stop) NET_Stop();
    if (start) {
        if (!net.noudp->integer) NET_OpenIP();
        if (!net.noipx->integer) {
            // With UDP turned off NET_OpenIP has not registered net_port, and NET_OpenIPX would
            // dereference a null pointer.
            if (!net.port) net.port = Cvar_Get("net_port", va("%i", PORT_SERVER), CVAR_LATCH);
            NET_OpenIPX();
        }
    }
}

void NET_Init(void) {
    // BSD sockets need no start-up; the message keeps its place in the log.
    net.initialized = qtrue;
    Com_Printf("Winsock Initialized\n");
    NET_Config(qtrue);
}

// Asks for the state already in force, so the sockets reopen only when networking is on and a cvar
// has changed.
void NET_Restart(void) { NET_Config(net.networkingEnabled); }

void NET_Shutdown(void) {
    // Makes a second shutdown, or one without NET_Init, do nothing.
    if (!net.initialized) return;
    NET_Config(qfalse);
    net.initialized = qfalse;
}

// Returns nothing, so the caller finds out through NET_GetPacket whether a datagram or the timeout
// ended the wait. A null wait has no timeout.
void NET_SleepTimespec(const struct timespec *wait) {
    struct pollfd fds[2];
    nfds_t n = 0;
    for (int s : {net.ipSocket, net.ipxSocket}) {
        if (s == -1) continue;
        fds[n].fd = s;
        fds[n].events = POLLIN;
        fds[n].revents = 0;
        n++;
    }
    // Without sockets this is a plain sleep; an interrupted wait ends early,
    // like a datagram.
    ppoll(n ? fds : nullptr, n, wait, nullptr);
}

void NET_Sleep(int msec) {
    if (msec <= 0) return;
    // Nanoseconds must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000
    // ns.
    struct timespec wait = {msec / 1000, (long)(msec % 1000) * 1000000L};
    NET_SleepTimespec(&wait);
}

/* --------------------------------------------------- oversize notes */

static bool NET_NoteDue(void) {
    // As an unsigned number a negative difference becomes huge: -5 reads as 4294967291 and counts
    // as due, so a clock that moved back cannot silence the notes.
    return (uint32_t)(Sys_Milliseconds() - net.oversizeNotedAt) >= OVERSIZE_NOTE_MSEC;
}

// The count of oversize datagrams not printed, once a second has passed
// since the last note.
static void NET_FlushOversizeNote(void) {
    if (!net.oversizeHidden || !NET_NoteDue()) return;
    Com_Printf("%i more oversize packets, the last from %s\n", net.oversizeHidden,
               NET_AdrToString(net.oversizeFrom));
    net.oversizeHidden = 0;
    net.oversizeNotedAt = Sys_Milliseconds();
}

static void NET_NoteOversize(const netadr_t *from) {
    // Say datagrams come at 0, 100, 400 and 1200 ms. The first prints, the next two are counted,
    // and the last joins them and flushes "3 more". A pending count blocks the single note, so the
    // hidden ones are reported first.
    if (!net.oversizeNoted || (!net.oversizeHidden && NET_NoteDue())) {
        Com_Printf("Oversize packet from %s\n", NET_AdrToString(*from));
        net.oversizeNoted = true;
        net.oversizeNotedAt = Sys_Milliseconds();
        return;
    }
    net.oversizeHidden++;
    net.oversizeFrom = *from;
    NET_FlushOversizeNote();
}

/* ----------------------------------------------------------- datagrams */

qboolean NET_GetPacket(netadr_t *from, msg_t *msg) {
    // Flushing here as well lets the count appear after a flood has ended, when no further
    // oversize datagram would trigger it.
    if (net.oversizeHidden) NET_FlushOversizeNote();
    // UDP is tried before IPX, and a call hands over at most one datagram.
    const int sockets[2] = {net.ipSocket, net.ipxSocket};
    for (int s : sockets) {
        if (s == -1) continue;
        sockadr_t src;
        // recvfrom takes the space available from this and writes back the address length, so it
        // is set afresh for each socket.
        socklen_t srclen = sizeof(src);
        memset(&src, 0, sizeof(src));
        ssize_t ret = recvfrom(s, msg->data, msg->maxsize, 0, &src.sa, &srclen);
        if (ret == -1) {
            // A refused earlier send shows up here (Winsock's "reset").
            int err = errno;
            // These codes mean an empty queue, an interrupted call or the echo of an earlier send,
            // so printing them would fill the log in normal running.
            if (err != EWOULDBLOCK && err != EAGAIN && err != ECONNREFUSED && err != ECONNRESET && err != EINTR)
                Com_Printf("NET_GetPacket: %s\n", NET_ErrnoName(err));
            continue;
        }

        const struct sockaddr_in *relay = NET_SocksRelay();
        // Both address and port must match the relay; a datagram from elsewhere, even from another
        // port on the proxy's machine, is read as direct traffic without a header.
        if (s == net.ipSocket && relay && src.sa.sa_family == AF_INET &&
            src.in.sin_addr.s_addr == relay->sin_addr.s_addr && src.in.sin_port == relay->sin_port) {
            const byte *d = msg->data;
            // Accepted are zero reserved bytes, fragment number 0, meaning a whole datagram, and
            // address type 1, IPv4. Others are dropped without a note.
            if (ret < RELAY_HEADER || d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 1) continue;
            memset(from, 0, sizeof(*from));
            from->type = NA_IP;
            // The true sender stands in the header; the socket address names just the relay.
            memcpy(from->ip, d + 4, 4);
            memcpy(&from->port, d + 8, 2);
            // The header stays in the buffer and reading starts behind it. cursize counts it too:
            // 50 bytes of payload give cursize 60 and readcount 10.
            msg->readcount = RELAY_HEADER;
        } else {
            SockadrToNetadr(&src, from);
            msg->readcount = 0;
        }

        // A datagram that fills the whole buffer may have been cut short.
        if ((size_t)ret == msg->maxsize) {
            NET_NoteOversize(from);
            continue;
        }
        msg->cursize = (size_t)ret;
        return qtrue;
    }
    return qfalse;
}

void Sys_SendPacket(size_t length, const void *data, netadr_t to) {
    int s;
    if (to.type == NA_BROADCAST || to.type == NA_IP)
        s = net.ipSocket;
    else if (to.type == NA_IPX || to.type == NA_BROADCAST_IPX)
        s = net.ipxSocket;
    else
        Com_Error(ERR_FATAL, "Sys_SendPacket: bad address type");
    // A closed socket drops the datagram silently, so callers need not know which protocols are
    // open.
    if (s == -1) return;

    sockadr_t addr;
    socklen_t addrlen = NetadrToSockadr(&to, &addr);
    ssize_t ret;
    const struct sockaddr_in *relay = NET_SocksRelay();
    // Broadcasts go out directly even when a relay is set, since this path takes just NA_IP.
    if (relay && to.type == NA_IP) {
        // The limit comes to MAX_MSGLEN, and it must be checked before the memcpy below writes
        // into the fixed buffer.
        if (length > sizeof(net.relayBuf) - RELAY_HEADER) {
            errno = EMSGSIZE;
            Com_Printf("NET_SendPacket: %s\n", NET_ErrorString());
            return;
        }
        byte *b = net.relayBuf;
        b[0] = b[1] = b[2] = 0;
        b[3] = 1;
        // NetadrToSockadr has already put address and port in network order, as the header wants
        // them.
        memcpy(b + 4, &addr.in.sin_addr.s_addr, 4);
        memcpy(b + 8, &addr.in.sin_port, 2);
        memcpy(b + RELAY_HEADER, data, length);
        // The datagram goes to the relay, which reads the final destination from the header.
        ret = sendto(s, b, length + RELAY_HEADER, 0, (const struct sockaddr *)relay, sizeof(*relay));
    } else {
        ret = sendto(s, data, length, 0, &addr.sa, addrlen);
    }
    if (ret == -1) {
        // Saved at once, because later calls, printing included, may change errno.
        int err = errno;
        // A full send queue loses the datagram quietly, a loss that users of UDP must expect
        // anyway.
        if (err == EWOULDBLOCK || err == EAGAIN) return;
        // A broadcast with no usable interface is not worth a message; the same error for a single
        // address is printed.
        if (err == EADDRNOTAVAIL && (to.type == NA_BROADCAST || to.type == NA_BROADCAST_IPX)) return;
        Com_Printf("NET_SendPacket: %s\n", NET_ErrnoName(err));
    }
}
