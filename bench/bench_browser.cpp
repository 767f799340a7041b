// The master's answer: CL_ServersResponsePacket over 256 address records
// beside a plain scan of the same bytes for '\', the least any reader of
// the records must do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "client/cl_browser.h"
#include "core/common.h"
#include "core/strutil.h"

namespace {

// Builds one master reply in memory and times the client's handler on it, with a count of
// backslash bytes over the same reply as the floor. Each benchmark builds the reply before its
// loop, so building it isn't timed. The handler works through the shared browser state in clb,
// which is put back before each call and read after the last one to prove the records were taken
// in.
std::vector<byte> Packet() {
    const std::string head = "\xff\xff\xff\xff\x01getserversResponse";
    std::vector<byte> p(head.begin(), head.end());
    for (int i = 0; i < MAX_SERVERSPERPACKET; i++) {
        int port = 27000 + i;
        p.push_back('\\');
        byte record[6] = {10, 0, (byte)(i / 256), (byte)(i % 256), (byte)(port >> 8), (byte)(port & 0xff)};
        p.insert(p.end(), record, record + 6);
    }
    const char *end = "\\EOT";
    p.insert(p.end(), end, end + 4);
    return p;
}

void BM_ServersResponsePacket(benchmark::State &state) {
    static bool ready = (Com_InitCoreServices(), true);
    (void)ready;
    static char quiet[4096];
    Com_BeginRedirect(quiet, sizeof(quiet), [](char *) {});
    std::vector<byte> p = Packet();
    netadr_t master = {};
    master.type = NA_IP;
    master.ip[0] = 127;
    master.ip[3] = 1;
    master.port = BigShort(PORT_MASTER);
    for (auto _ : state) {
        // Each pass starts from the same browser state, so no pass sees the servers stored by the
        // one before.
        clb.masterAddress = master;
        clb.masterPending = qtrue;
        clb.masterNum = 0;
        clb.numglobalservers = -1;
        msg_t m;
        MSG_Init(&m, p.data(), p.size());
        m.cursize = p.size();
        CL_ServersResponsePacket(master, &m);
        benchmark::DoNotOptimize(clb.numglobalservers);
    }
    Com_EndRedirect();
    if (clb.numglobalservers != MAX_SERVERSPERPACKET) state.SkipWithError("the records did not parse");
}
BENCHMARK(BM_ServersResponsePacket);

void BM_PlainBackslashScan(benchmark::State &state) {
    std::vector<byte> p = Packet();
    for (auto _ : state) {
        int count = 0;
        // The count exceeds the number of records, since data bytes can equal a backslash too:
        // record 92 has one as its last address byte.
        for (byte b : p) count += b == '\\';
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_PlainBackslashScan);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    return tw::RunWithGoals(argc, argv,
                            {{"CL_ServersResponsePacket of 256 records vs a plain scan for '\\'", Goal::INFO,
                              "BM_ServersResponsePacket", "BM_PlainBackslashScan", 0}});
}
