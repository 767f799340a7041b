// Status and information replies to server browsers, with 0 and 64 players
// on the sample map, each beside a plain UDP send of a reply of the same
// size in the same run: what the server adds to the bare datagram is
// building the reply (info strings, the player lines). Replies go to a
// socket of this process on 127.0.0.1 and are read back and thrown away.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bench_ratio.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "server/server.h"
#include "server/sv_local.h"

namespace {

int g_sink = -1;          // where replies land
int g_echo = -1;          // the baseline's sending socket
netadr_t g_browser = {};  // the sink's address, as the server sees it
sockaddr_in g_sinkAddr = {};
size_t g_replySize[2][2];  // [players?][status?]

void Drain() {
    static char buf[65536];
    while (recv(g_sink, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
    }
}

void StartServer() {
    static bool started = false;
    if (started) return;
    started = true;
    Com_InitCoreServices();
    Cvar_Set("fs_basepath", TW_BUILD_DIR);
    Cvar_Set("fs_homepath", TW_BUILD_DIR);
    FS_InitFilesystem();
    Cvar_Set("net_ip", "127.0.0.1");
    Cvar_Set("net_port", "0");
    NET_Init();
    SV_Init();
    Cvar_Set("sv_maxclients", "64");
    Cvar_Set("g_gametype", "1");
    SV_SpawnServer("sample", qfalse, qfalse, qfalse);

    g_sink = socket(AF_INET, SOCK_DGRAM, 0);
    g_sinkAddr.sin_family = AF_INET;
    g_sinkAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(g_sink, (sockaddr *)&g_sinkAddr, sizeof(g_sinkAddr));
    socklen_t len = sizeof(g_sinkAddr);
    getsockname(g_sink, (sockaddr *)&g_sinkAddr, &len);
    int big = 1 << 22;
    setsockopt(g_sink, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    g_echo = socket(AF_INET, SOCK_DGRAM, 0);
    NET_StringToAdr(va("127.0.0.1:%d", ntohs(g_sinkAddr.sin_port)), &g_browser);
}

void SetPlayers(int count) {
    for (int i = 0; i < svs.numClients; i++) {
        client_t *cl = &svs.clients[i];
        cl->state = i < count ? CS_ACTIVE : CS_FREE;
        Q_strncpyz(cl->name, va("a player called number %02d", i), sizeof(cl->name));
        cl->ping = 40 + i;
    }
}

// One reply as a browser's query asks it.
size_t Reply(bool status) {
    Cmd_TokenizeString(status ? "getstatus 1234567" : "getinfo 1234567");
    SV_ResetQueryLimits();
    if (status) SVC_Status(g_browser);
    else SVC_Info(g_browser);
    static char buf[65536];
    ssize_t n = recv(g_sink, buf, sizeof(buf), 0);
    return n > 0 ? (size_t)n : 0;
}

void BM_Reply(benchmark::State &state) {
    StartServer();
    const bool status = state.range(0) != 0;
    const int players = (int)state.range(1);
    SetPlayers(players);
    Drain();
    size_t size = 0;
    for (auto _ : state) size = Reply(status);
    g_replySize[players ? 1 : 0][status ? 1 : 0] = size;
    state.counters["bytes"] = (double)size;
    if (!size) state.SkipWithError("no reply");
}

// The same datagram without the server: a buffer of the reply's size sent
// and read back, and the limiter's reset the reply pays for too.
void BM_Echo(benchmark::State &state) {
    StartServer();
    const bool status = state.range(0) != 0;
    const int players = (int)state.range(1);
    SetPlayers(players);
    size_t size = g_replySize[players ? 1 : 0][status ? 1 : 0];
    if (!size) size = Reply(status);
    static char out[65536], in[65536];
    memset(out, 'x', size);
    for (auto _ : state) {
        SV_ResetQueryLimits();
        sendto(g_echo, out, size, 0, (sockaddr *)&g_sinkAddr, sizeof(g_sinkAddr));
        benchmark::DoNotOptimize(recv(g_sink, in, sizeof(in), 0));
    }
    state.counters["bytes"] = (double)size;
}

BENCHMARK(BM_Reply)->Args({0, 0})->Args({0, 64})->Args({1, 0})->Args({1, 64});
BENCHMARK(BM_Echo)->Args({0, 0})->Args({0, 64})->Args({1, 0})->Args({1, 64});

}  // namespace

int main(int argc, char **argv) {
    return tw::RunWithGoals(
        argc, argv,
        {
            {"getinfo, 0 players (reply / echo)", tw::Goal::INFO, "BM_Reply/0/0", "BM_Echo/0/0", 0},
            {"getinfo, 64 players", tw::Goal::INFO, "BM_Reply/0/64", "BM_Echo/0/64", 0},
            {"getstatus, 0 players", tw::Goal::INFO, "BM_Reply/1/0", "BM_Echo/1/0", 0},
            {"getstatus, 64 players", tw::Goal::RATIO, "BM_Reply/1/64", "BM_Echo/1/64", 8},
        });
}
