// What the query tests share: a plain UDP socket of the test on 127.0.0.1
// (tw::UdpPeer),
// the Python peer (a master, a browser and an independent proof of
// "secure"), run beside the engine while the engine's frame keeps going, and
// the reading of the peer's key-value output.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/udp_peer.h"

namespace qtest {

using Peer = tw::UdpPeer;

inline std::string PeerScript() { return std::string(TEST_SOURCE_DIR) + "/server/query_peer.py"; }

// Runs the peer with args while frame() runs every few milliseconds on this
// thread, as the engine's frame would; ends when the peer does.
inline tw::RunResult RunPeerBeside(const std::vector<std::string> &args, const std::function<void()> &frame,
                                   int timeoutMs = 15000) {
    std::vector<std::string> full = {PeerScript()};
    full.insert(full.end(), args.begin(), args.end());
    auto done = std::async(std::launch::async, [full, timeoutMs] {
        return tw::RunProgram(SYSTEM_PYTHON, full, "/tmp", "", timeoutMs);
    });
    while (done.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
        if (frame) frame();
    }
    return done.get();
}

// A reply as the peer printed it: its pairs, and its "#name value" lines.
struct Reply {
    std::multimap<std::string, std::string> pairs;
    std::map<std::string, std::string> meta;
    std::vector<std::string> faults;
    std::string Value(const std::string &key) const {
        auto it = pairs.find(key);
        return it == pairs.end() ? "(absent)" : it->second;
    }
    bool Has(const std::string &key) const { return pairs.count(key) != 0; }
};

inline Reply ReadReply(const std::string &output) {
    Reply r;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("#fault ", 0) == 0) {
            r.faults.push_back(line.substr(7));
        } else if (line[0] == '#') {
            size_t sp = line.find(' ');
            r.meta[line.substr(1, sp - 1)] = sp == std::string::npos ? "" : line.substr(sp + 1);
        } else {
            size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            r.pairs.emplace(line.substr(0, tab), line.substr(tab + 1));
        }
    }
    return r;
}

// Pairs of one line of backslash-led text.
inline std::vector<std::pair<std::string, std::string>> Pairs(const std::string &text) {
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = 0; i <= text.size(); i++) {
        if (i == text.size() || text[i] == '\\') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += text[i];
        }
    }
    if (!parts.empty() && parts[0].empty()) parts.erase(parts.begin());
    std::vector<std::pair<std::string, std::string>> out;
    for (size_t i = 0; i < parts.size(); i += 2) out.emplace_back(parts[i], i + 1 < parts.size() ? parts[i + 1] : "");
    return out;
}

}  // namespace qtest
