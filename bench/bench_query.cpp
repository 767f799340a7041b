// Answering a browser's "status" query on a full server (64 connected
// players), over the loopback: the query goes out, the server's frame step
// reads and parses it, the builders fill basic, info, rules and players and
// the reply comes back in its packets. The baseline in the same run is a
// plain UDP echo of the same traffic: the same query in, packets of the same
// sizes back, with no parsing or building at all, so the ratio shows what
// the protocol adds to the system calls it cannot avoid.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "server/sv_local.h"
#include "server/sv_query.h"

namespace {

const char kQuery[] = "\\status\\";

int UdpSocket(int *port) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr *)&a, sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(s, (sockaddr *)&a, &len);
    *port = ntohs(a.sin_port);
    return s;
}

void SendTo(int s, int port, const void *data, size_t length) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    sendto(s, data, length, 0, (sockaddr *)&a, sizeof(a));
}

// Takes the packets of one reply, up to the one ending it; their sizes.
std::vector<size_t> ReceiveReply(int s, bool (*last)(const char *, size_t)) {
    std::vector<size_t> sizes;
    char buf[2048];
    for (;;) {
        pollfd p = {s, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) break;
        ssize_t n = recv(s, buf, sizeof(buf), 0);
        if (n <= 0) break;
        sizes.push_back((size_t)n);
        if (last(buf, (size_t)n)) break;
    }
    return sizes;
}

bool EndsReply(const char *buf, size_t n) { return memmem(buf, n, "\\final\\", 7) != nullptr; }

struct Setup {
    masterReport_t *rec = nullptr;
    int browser = -1, browserPort = 0;
    std::vector<size_t> replySizes;
};

Setup &Server() {
    static Setup setup = [] {
        Setup s;
        Com_InitCoreServices();
        static char printBuffer[4096];
        Com_BeginRedirect(printBuffer, sizeof(printBuffer), [](char *) {});
        SV_Init();
        Cvar_Set("g_gametype", "1");
        Cvar_Set("sv_gamespy", "1");
        Cvar_Set("net_ip", "127.0.0.1");
        Cvar_Set("net_gamespy_port", "0");
        Cvar_Set("sv_gamespymaster", "");
        Cvar_Set("sv_hostname", "Benchmark Server");
        Cvar_Set("sv_maxclients", "64");
        static std::vector<client_t> clients(MAX_CLIENTS);
        svs.clients = clients.data();
        svs.numClients = MAX_CLIENTS;
        Q_strncpyz(svs.mapName, "dm/arena", sizeof(svs.mapName));
        for (int i = 0; i < MAX_CLIENTS; i++) {
            clients[i].state = CS_ACTIVE;
            Com_sprintf(clients[i].name, sizeof(clients[i].name), "player number %02d", i);
            clients[i].ping = 40 + i;
        }
        if (!SV_GamespyInit()) abort();
        s.rec = MasterReport_Record();
        s.rec->replyRefillMsec = 0;  // the figure is the reply path, not the limit
        s.browser = UdpSocket(&s.browserPort);
        SendTo(s.browser, s.rec->reportedPort, kQuery, strlen(kQuery));
        for (int i = 0; i < 100 && !Sys_PlainSocketReadable(s.rec->sock); i++) usleep(1000);
        SV_GamespyProcessQueries();
        s.replySizes = ReceiveReply(s.browser, EndsReply);
        if (s.replySizes.empty()) abort();
        return s;
    }();
    return setup;
}

void BM_StatusQuery(benchmark::State &state) {
    Setup &s = Server();
    size_t bytes = 0;
    for (auto _ : state) {
        SendTo(s.browser, s.rec->reportedPort, kQuery, strlen(kQuery));
        while (!Sys_PlainSocketReadable(s.rec->sock)) {
        }
        SV_GamespyProcessQueries();
        std::vector<size_t> got = ReceiveReply(s.browser, EndsReply);
        if (got.size() != s.replySizes.size()) state.SkipWithError("a reply came back incomplete");
        for (size_t n : got) bytes += n;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed((int64_t)bytes);
    state.counters["packets"] = (double)s.replySizes.size();
}

// The same traffic with nothing between reading and answering.
void BM_PlainEcho(benchmark::State &state) {
    Setup &s = Server();
    static int echoPort = 0;
    static int echo = UdpSocket(&echoPort);
    std::vector<std::string> packets;
    for (size_t n : s.replySizes) packets.emplace_back(n, 'x');
    packets.back().replace(0, 7, "\\final\\");
    size_t bytes = 0;
    char buf[512];
    for (auto _ : state) {
        SendTo(s.browser, echoPort, kQuery, strlen(kQuery));
        for (;;) {
            pollfd p = {echo, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) break;
        }
        sockaddr_in from = {};
        socklen_t len = sizeof(from);
        recvfrom(echo, buf, sizeof(buf), 0, (sockaddr *)&from, &len);
        for (const std::string &p : packets) sendto(echo, p.data(), p.size(), 0, (sockaddr *)&from, len);
        std::vector<size_t> got = ReceiveReply(s.browser, EndsReply);
        for (size_t n : got) bytes += n;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed((int64_t)bytes);
}

BENCHMARK(BM_StatusQuery);
BENCHMARK(BM_PlainEcho);

}  // namespace

int main(int argc, char **argv) {
    return tw::RunWithRatios(argc, argv, {{"BM_StatusQuery", "BM_PlainEcho"}});
}
