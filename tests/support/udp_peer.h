// A plain UDP socket of a test on 127.0.0.1, bound to a port of its own (or
// the one asked for), for talking to the engine's sockets from outside.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/types.h"

namespace tw {

class UdpPeer {
public:
    explicit UdpPeer(int port = 0) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = Loopback(port);
        bound_ = bind(fd_, (sockaddr *)&a, sizeof(a)) == 0;
        socklen_t len = sizeof(a);
        getsockname(fd_, (sockaddr *)&a, &len);
        port_ = ntohs(a.sin_port);
    }
    ~UdpPeer() { close(fd_); }
    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;
    bool bound() const { return bound_; }
    int port() const { return port_; }

    // One datagram to the port on 127.0.0.1; true when all of it went.
    bool SendTo(int port, const std::vector<byte> &data) { return Send(port, data.data(), data.size()); }
    bool SendText(int port, const std::string &text) { return Send(port, text.data(), text.size()); }

    // Waits up to timeoutMs for one datagram; its sender's port in *fromPort.
    bool Receive(std::vector<byte> *out, int timeoutMs = 2000, int *fromPort = nullptr) {
        return Take(timeoutMs, fromPort, [out](const char *data, size_t n) { out->assign(data, data + n); });
    }
    bool Receive(std::string *out, int timeoutMs = 2000, int *fromPort = nullptr) {
        return Take(timeoutMs, fromPort, [out](const char *data, size_t n) { out->assign(data, n); });
    }

    static sockaddr_in Loopback(int port) {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        return a;
    }

private:
    bool Send(int port, const void *data, size_t size) {
        sockaddr_in a = Loopback(port);
        return sendto(fd_, data, size, 0, (sockaddr *)&a, sizeof(a)) == (ssize_t)size;
    }
    template <typename Keep>
    bool Take(int timeoutMs, int *fromPort, Keep keep) {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        std::vector<char> buf(65536);
        sockaddr_in from;
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(fd_, buf.data(), buf.size(), 0, (sockaddr *)&from, &len);
        if (n < 0) return false;
        keep(buf.data(), (size_t)n);
        if (fromPort) *fromPort = ntohs(from.sin_port);
        return true;
    }

    int fd_;
    int port_ = 0;
    bool bound_ = false;
};

}  // namespace tw
