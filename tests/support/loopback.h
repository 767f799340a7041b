// What the network tests share: byte strings, the loopback address, the
// packets waiting in one side's loopback queue and a hex form of bytes for
// comparing against the Python side.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "net/msg.h"
#include "net/net.h"

namespace tw {

using Bytes = std::vector<byte>;

inline netadr_t Loopback() {
    netadr_t a = {};
    a.type = NA_LOOPBACK;
    return a;
}

// Every packet waiting in a side's loopback queue.
inline std::vector<Bytes> DrainLoop(netsrc_t side) {
    static byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    netadr_t from;
    std::vector<Bytes> out;
    while (NET_GetLoopPacket(side, &from, &m)) out.emplace_back(buf, buf + m.cursize);
    return out;
}

// Lower-case hex digits, "-" for no bytes.
inline std::string Hex(const byte *b, size_t n) {
    if (n == 0) return "-";
    std::string s;
    char two[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(two, sizeof(two), "%02x", b[i]);
        s += two;
    }
    return s;
}
inline std::string Hex(const Bytes &b) { return Hex(b.data(), b.size()); }

}  // namespace tw
