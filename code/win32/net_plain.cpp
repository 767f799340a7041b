// Plain UDP sockets for the services that speak their own text protocol
// beside the engine's socket (master reporting and its queries). They carry
// no packet events and no SOCKS relay: the caller reads them itself, each
// frame, with a readable test that never waits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "core/sys.h"

/* ------------------------------------------------------- private helpers */

static sockaddr_in PlainAddress(uint32_t address, int port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons((uint16_t)port);
    return a;
}

/* ---------------------------------------------------------- public calls */

int Sys_PlainSocketOpen(void) {
    int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == -1) return -1;
    int on = 1;
    // Non-blocking mode makes a receive with nothing waiting return at once instead of stalling
    // the caller's frame.
    if (ioctl(s, FIONBIO, &on) == -1) {
        close(s);
        return -1;
    }
    return s;
}

// Accepts the -1 of a failed open. The descriptor comes by value, so the caller must forget its
// own copy afterwards.
void Sys_PlainSocketClose(int sock) {
    if (sock != -1) close(sock);
}

qboolean Sys_PlainSocketBind(int sock, uint32_t address, int port) {
    // PlainAddress keeps the low 16 bits of the port, so 65536 would turn into 0 and bind to a
    // port of the system's choice.
    if (sock == -1 || port < 0 || port > 65535) return qfalse;
    sockaddr_in a = PlainAddress(address, port);
    return bind(sock, (sockaddr *)&a, sizeof(a)) == 0 ? qtrue : qfalse;
}

// After a bind to port 0 this tells which port the system picked. Either output may be null, and
// both stay untouched on failure.
qboolean Sys_PlainSocketName(int sock, uint32_t *address, int *port) {
    sockaddr_in a = {};
    socklen_t len = sizeof(a);
    if (sock == -1 || getsockname(sock, (sockaddr *)&a, &len) != 0 || a.sin_family != AF_INET)
        return qfalse;
    if (address) *address = ntohl(a.sin_addr.s_addr);
    if (port) *port = ntohs(a.sin_port);
    return qtrue;
}

qboolean Sys_PlainSocketSend(int sock, const void *data, int length, uint32_t address, int port) {
    if (sock == -1 || length < 0) return qfalse;
    sockaddr_in a = PlainAddress(address, port);
    // True means the system accepted the whole datagram, not that it arrived.
    return sendto(sock, data, (size_t)length, MSG_NOSIGNAL, (sockaddr *)&a, sizeof(a)) == length ? qtrue
                                                                                               : qfalse;
}

// Gives the byte count, 0 for an empty datagram, and -1 both for an error and for nothing waiting.
// A datagram longer than size is cut and its rest is lost.
int Sys_PlainSocketReceive(int sock, void *buffer, int size, uint32_t *address, int *port) {
    if (sock == -1 || size <= 0) return -1;
    sockaddr_in a = {};
    socklen_t len = sizeof(a);
    ssize_t n = recvfrom(sock, buffer, (size_t)size, 0, (sockaddr *)&a, &len);
    if (n < 0) return -1;
    if (address) *address = ntohl(a.sin_addr.s_addr);
    if (port) *port = ntohs(a.sin_port);
    return (int)n;
}

qboolean Sys_PlainSocketReadable(int sock) {
    if (sock == -1) return qfalse;
    pollfd p = {sock, POLLIN, 0};
    // The zero timeout makes poll return at once. POLLIN is tested as well because poll also
    // counts a socket that has nothing but an error to report.
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) ? qtrue : qfalse;
}
