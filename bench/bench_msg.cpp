// Huffman-coded message writing and reading, and the channel's fragment
// and reassembly of a 16 KB message, each beside a plain copy of the same
// bytes measured in the same run. Bytes are drawn with the frequencies the
// fixed tree was built from, so the codes have their usual lengths.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "net/huffman.h"
#include "net/msg.h"
#include "net/netchan.h"

static constexpr size_t kSize = 16384;

static const std::vector<byte> &GameBytes() {
    static std::vector<byte> bytes = [] {
        std::mt19937 rng(1);
        std::discrete_distribution<int> dist(msg_hData, msg_hData + 256);
        std::vector<byte> b(kSize);
        for (auto &x : b) x = (byte)dist(rng);
        return b;
    }();
    return bytes;
}

static void InitEngine() {
    static bool done = [] {
        Com_InitCoreServices();
        Netchan_Init(0);
        MSG_InitHuffman();
        return true;
    }();
    (void)done;
}

/* ---------------------------------------------------- baseline */

static void BM_ByteCopy(benchmark::State &state) {
    const std::vector<byte> &src = GameBytes();
    std::vector<byte> dst(kSize);
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), kSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(BM_ByteCopy);

/* -------------------------------------------- Huffman-coded bytes */

static void BM_HuffmanWrite(benchmark::State &state) {
    InitEngine();
    const std::vector<byte> &src = GameBytes();
    static byte buf[kSize * 2];
    msg_t m;
    for (auto _ : state) {
        MSG_Init(&m, buf, sizeof(buf));
        MSG_WriteData(&m, src.data(), kSize);
        benchmark::DoNotOptimize(m.cursize);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
    state.counters["coded_bytes"] = (double)m.cursize;
}
BENCHMARK(BM_HuffmanWrite);

static void BM_HuffmanRead(benchmark::State &state) {
    InitEngine();
    static byte buf[kSize * 2];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    MSG_WriteData(&m, GameBytes().data(), kSize);
    std::vector<byte> out(kSize);
    for (auto _ : state) {
        MSG_BeginReading(&m);
        MSG_ReadData(&m, out.data(), (int)kSize);
        benchmark::ClobberMemory();
    }
    if (memcmp(out.data(), GameBytes().data(), kSize) != 0) state.SkipWithError("read back differs");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(BM_HuffmanRead);

/* ------------------------------------ channel fragment and reassembly */

static void BM_NetchanFragment16K(benchmark::State &state) {
    InitEngine();
    static netchan_t sender, receiver;
    netadr_t loop = {};
    loop.type = NA_LOOPBACK;
    Netchan_Setup(NS_SERVER, &sender, loop, 0);
    Netchan_Setup(NS_CLIENT, &receiver, loop, 0);
    const std::vector<byte> &src = GameBytes();
    static byte buf[MAX_MSGLEN + 4];
    msg_t m;
    size_t got = 0;
    for (auto _ : state) {
        Netchan_Transmit(&sender, kSize, src.data());
        while (sender.unsentFragments) Netchan_TransmitNextFragment(&sender);
        netadr_t from;
        MSG_Init(&m, buf, sizeof(buf));
        while (NET_GetLoopPacket(NS_CLIENT, &from, &m)) {
            if (Netchan_Process(&receiver, &m)) got = m.cursize - 4;
            MSG_Init(&m, buf, sizeof(buf));
        }
    }
    if (got != kSize) state.SkipWithError("message not reassembled");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(BM_NetchanFragment16K);

int main(int argc, char **argv) {
    return tw::RunWithRatios(argc, argv,
                             {{"BM_HuffmanWrite", "BM_ByteCopy"},
                              {"BM_HuffmanRead", "BM_ByteCopy"},
                              {"BM_NetchanFragment16K", "BM_ByteCopy"}});
}
