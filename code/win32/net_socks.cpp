// The SOCKS5 client of the datagram sockets (RFC 1928, RFC 1929): a control
// connection to the proxy asks for a UDP relay, which then carries the UDP
// traffic with a 10-byte header in front of each datagram.
//
// The proxy is a peer like any other: every answer is checked for its full
// length before a byte of it is used, and the control connection waits at
// most SOCKS_TIMEOUT_SEC for an answer.
#include "win32/net_socks.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/common.h"
#include "core/sys.h"

#define SOCKS_TIMEOUT_SEC 10

static struct {
    int control = -1;       // the TCP connection to the proxy
    qboolean relayed;       // the relay below carries the UDP traffic
    struct sockaddr_in relay;
} socks;

// Name look-ups report through h_errno, not errno.
static const char *NET_HostErrorString(void) {
    switch (h_errno) {
        case HOST_NOT_FOUND: return "WSAHOST_NOT_FOUND";
        case TRY_AGAIN: return "WSATRY_AGAIN";
        case NO_RECOVERY: return "WSANO_RECOVERY";
        case NO_DATA: return "WSANO_DATA";
        default: return "NO ERROR";
    }
}

static bool NET_SocksSend(const void *data, size_t len) {
    if (send(socks.control, data, len, MSG_NOSIGNAL) != (ssize_t)len) {
        Com_Printf("NET_OpenSocks: send: %s\n", NET_ErrorString());
        return false;
    }
    return true;
}

// One answer of the proxy; its length, or -1 after the failure message.
static int NET_SocksRecv(byte *buf, size_t size) {
    ssize_t len = recv(socks.control, buf, size, 0);
    if (len <= 0) {
        if (len == 0) errno = ECONNRESET;
        Com_Printf("NET_OpenSocks: recv: %s\n", NET_ErrorString());
        return -1;
    }
    return (int)len;
}

void NET_CloseSocks(void) {
    if (socks.control != -1) close(socks.control);
    socks.control = -1;
    socks.relayed = qfalse;
}

// Asks the proxy for a UDP relay for the local UDP port; on success the
// relay carries every datagram to an IP address from now on.
void NET_OpenSocks(int port, const char *server, int serverPort, const char *user, const char *pass) {
    socks.relayed = qfalse;
    Com_Printf("Opening connection to SOCKS server.\n");

    socks.control = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socks.control == -1) {
        Com_Printf("WARNING: NET_OpenSocks: socket: %s\n", NET_ErrorString());
        return;
    }
    struct timeval tv = {SOCKS_TIMEOUT_SEC, 0};
    setsockopt(socks.control, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(socks.control, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));

    struct hostent *h = gethostbyname(server);
    if (!h) {
        Com_Printf("WARNING: NET_OpenSocks: gethostbyname: %s\n", NET_HostErrorString());
        NET_CloseSocks();
        return;
    }
    if (h->h_addrtype != AF_INET) {
        Com_Printf("WARNING: NET_OpenSocks: gethostbyname: address type was not AF_INET\n");
        NET_CloseSocks();
        return;
    }
    struct sockaddr_in proxy = {};
    proxy.sin_family = AF_INET;
    memcpy(&proxy.sin_addr.s_addr, h->h_addr_list[0], 4);
    proxy.sin_port = htons((uint16_t)serverPort);
    if (connect(socks.control, (struct sockaddr *)&proxy, sizeof(proxy)) == -1) {
        Com_Printf("NET_OpenSocks: connect: %s\n", NET_ErrorString());
        NET_CloseSocks();
        return;
    }

    // Greeting: offer user/password only when credentials are set.
    bool rfc1929 = *user || *pass;
    byte buf[64];
    static const byte withAuth[4] = {5, 2, 0, 2}, noAuth[3] = {5, 1, 0};
    if (!(rfc1929 ? NET_SocksSend(withAuth, 4) : NET_SocksSend(noAuth, 3))) return NET_CloseSocks();
    int len = NET_SocksRecv(buf, sizeof(buf));
    if (len < 0) return NET_CloseSocks();
    if (len != 2 || buf[0] != 5) {
        Com_Printf("NET_OpenSocks: bad response\n");
        return NET_CloseSocks();
    }
    if (buf[1] == 2) {
        // RFC 1929: one-byte lengths, so each credential is cut at 255 bytes.
        size_t ulen = strlen(user), plen = strlen(pass);
        if (ulen > 255) ulen = 255;
        if (plen > 255) plen = 255;
        byte auth[3 + 255 + 255];
        size_t n = 0;
        auth[n++] = 1;
        auth[n++] = (byte)ulen;
        memcpy(auth + n, user, ulen);
        n += ulen;
        auth[n++] = (byte)plen;
        memcpy(auth + n, pass, plen);
        n += plen;
        bool sent = NET_SocksSend(auth, n);
        memset(auth, 0, sizeof(auth));  // no copy of the password lingers
        if (!sent) return NET_CloseSocks();
        len = NET_SocksRecv(buf, sizeof(buf));
        if (len < 0) return NET_CloseSocks();
        if (len != 2 || buf[0] != 1) {
            Com_Printf("NET_OpenSocks: bad response\n");
            return NET_CloseSocks();
        }
        if (buf[1] != 0) {
            Com_Printf("NET_OpenSocks: authentication failed\n");
            return NET_CloseSocks();
        }
    } else if (buf[1] != 0) {
        Com_Printf("NET_OpenSocks: request denied\n");
        return NET_CloseSocks();
    }

    // UDP associate for 0.0.0.0 and our UDP port.
    byte req[10] = {5, 3, 0, 1, 0, 0, 0, 0, (byte)((port >> 8) & 0xff), (byte)(port & 0xff)};
    if (!NET_SocksSend(req, sizeof(req))) return NET_CloseSocks();
    len = NET_SocksRecv(buf, sizeof(buf));
    if (len < 0) return NET_CloseSocks();
    if (len < 2 || buf[0] != 5) {
        Com_Printf("NET_OpenSocks: bad response\n");
        return NET_CloseSocks();
    }
    if (buf[1] != 0) {
        Com_Printf("NET_OpenSocks: request denied: %i\n", buf[1]);
        return NET_CloseSocks();
    }
    // The address type and the relay address are read only once they came.
    if (len < 4) {
        Com_Printf("NET_OpenSocks: bad response\n");
        return NET_CloseSocks();
    }
    if (buf[3] != 1) {
        Com_Printf("NET_OpenSocks: relay address is not IPV4: %i\n", buf[3]);
        return NET_CloseSocks();
    }
    if (len < 10) {
        Com_Printf("NET_OpenSocks: bad response\n");
        return NET_CloseSocks();
    }
    memset(&socks.relay, 0, sizeof(socks.relay));
    socks.relay.sin_family = AF_INET;
    memcpy(&socks.relay.sin_addr.s_addr, buf + 4, 4);
    memcpy(&socks.relay.sin_port, buf + 8, 2);
    socks.relayed = qtrue;
}

const struct sockaddr_in *NET_SocksRelay(void) { return socks.relayed ? &socks.relay : nullptr; }
