// Huffman-coded message writing and reading, and the channel's fragment
// and reassembly of a 16 KB message, beside two baselines measured in the
// same run: an aligned copy of the same bytes, and a plain table coder of
// the same code written here (a 64-bit bit buffer and a look-up table, no
// bounds or message state), which is what the message coder should come
// close to. Bytes are drawn with the frequencies the fixed tree was built
// from, so the codes have their usual lengths. Also the building of the
// fixed trees, which every program start pays.
#include <benchmark/benchmark.h>

#include <cstdlib>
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

// Drawn once, on the first call, from a generator with a fixed seed, so the coders and the copy
// all work on the same bytes. Each of the 256 counts in msg_hData is the relative chance of its
// byte value.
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

// Runs its steps once, however many benchmarks call it. It has to come before PlainTables, which
// reads the tree that MSG_InitHuffman builds.
static void InitEngine() {
    static bool done = [] {
        Com_InitCoreServices();
        Netchan_Init(0);
        MSG_InitHuffman();
        return true;
    }();
    (void)done;
}

/* ---------------------------------------------------- baselines */

// Source and destination both start on a cache line.
static byte *AlignedBlock(size_t size) { return (byte *)aligned_alloc(64, size); }

static void BM_AlignedCopy(benchmark::State &state) {
    // aligned_alloc wants a size that is a multiple of the alignment, and kSize is 256 * 64. The
    // blocks are static, so repeated runs of the benchmark reuse them.
    static byte *src = AlignedBlock(kSize), *dst = AlignedBlock(kSize);
    memcpy(src, GameBytes().data(), kSize);
    for (auto _ : state) {
        memcpy(dst, src, kSize);
        // Makes the compiler assume memory is read here, so it can't drop the repeated copies.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(BM_AlignedCopy);

// The plain coder's tables, taken from the fixed tree itself.
static struct {
    // The code's first bit, the step taken at the root, is bit 0.
    uint32_t code[256];
    int length[256];
    uint16_t decode[1 << 12];  // symbol | length << 8, for the next 12 bits
} plain;

// Needs InitEngine to have run. Derives each byte's code from its leaf's place in the tree, then
// fills the look-up table the decoder indexes with its next 12 bits.
static void PlainTables() {
    static bool done = [] {
        const HuffTree &t = msgHuff.compressor;
        for (int b = 0; b < 256; b++) {
            uint32_t c = 0;
            int n = 0;
            // Climbs from the leaf to the root, shifting earlier bits up, so the step nearest the
            // root ends in bit 0. A leaf reached by going right and then left gives 0 first, then
            // 1: c = 1 with n = 2.
            for (const HuffNode *x = t.leafOf[b]; x->parent; x = x->parent, n++)
                c = (c << 1) | (x->parent->right == x ? 1u : 0u);
            plain.code[b] = c;
            plain.length[b] = n;
            // The bits above the code belong to whatever follows, so each of their values gets the
            // same entry. With c = 1 and n = 2 that is 1024 entries: 1, 5, 9 and so on. A code
            // longer than 12 bits would make the shift negative.
            for (uint32_t rest = 0; rest < (1u << (12 - n)); rest++)
                plain.decode[c | (rest << n)] = (uint16_t)(b | (n << 8));
        }
        return true;
    }();
    (void)done;
}

// Packs codes from the low end of acc and returns the number of bytes used, the last one possibly
// partial. Storing acc by its first bytes relies on a little-endian machine.
static size_t PlainEncode(const byte *in, size_t n, byte *out) {
    uint64_t acc = 0;
    int bits = 0;
    byte *op = out;
    for (size_t i = 0; i < n; i++) {
        acc |= (uint64_t)plain.code[in[i]] << bits;
        bits += plain.length[in[i]];
        // Flushing at 32 leaves at most 31 bits waiting, so another code of up to 12 bits fits
        // easily in the 64.
        if (bits >= 32) {
            memcpy(op, &acc, 4);
            op += 4;
            acc >>= 32;
            bits -= 32;
        }
    }
    // Writes 8 bytes however few bits are left, so the output needs that much slack. The count
    // rounds up: 13 leftover bits take (13 + 7) / 8 = 2 bytes.
    memcpy(op, &acc, 8);
    return (size_t)(op - out) + (size_t)(bits + 7) / 8;
}

// A running 64-bit bit buffer, refilled whenever fewer bits remain than the
// longest code.
static void PlainDecode(const byte *in, size_t n, byte *out) {
    size_t pos = 0;
    uint64_t w;
    memcpy(&w, in, 8);
    int avail = 64;
    for (size_t i = 0; i < n; i++) {
        // Reloads from the byte holding the next unread bit and shifts off the bits already used.
        // After 53 bits, 11 remain: the load starts at byte 6, drops 5 bits and leaves 59. Near
        // the end this reads past the coded bytes, so the input buffer needs slack too.
        if (avail < 12) {
            memcpy(&w, in + (pos >> 3), 8);
            w >>= pos & 7;
            avail = 64 - (int)(pos & 7);
        }
        // The entry's low byte is the symbol and the rest its length: 1345 is symbol 65 with 5
        // bits, as 5 * 256 + 65 = 1345. Only those 5 bits are then consumed.
        uint32_t e = plain.decode[w & 0xFFF];
        out[i] = (byte)e;
        int len = (int)(e >> 8);
        w >>= len;
        avail -= len;
        pos += (size_t)len;
    }
}

static void BM_TableCoderWrite(benchmark::State &state) {
    InitEngine();
    PlainTables();
    const std::vector<byte> &src = GameBytes();
    // Codes of at most 12 bits need no more than 1.5 bytes per input byte; the extra 8 are for the
    // encoder's final store.
    static byte buf[kSize * 2 + 8];
    size_t len = 0;
    for (auto _ : state) {
        len = PlainEncode(src.data(), kSize, buf);
        benchmark::DoNotOptimize(len);
        benchmark::ClobberMemory();
    }
    // The same code gives the message coder's bytes.
    static byte msgBuf[kSize * 2];
    msg_t m;
    MSG_Init(&m, msgBuf, sizeof(msgBuf));
    MSG_WriteData(&m, src.data(), kSize);
    if (m.cursize != len || memcmp(msgBuf, buf, len) != 0) state.SkipWithError("not the message coder's bytes");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(BM_TableCoderWrite);

static void BM_TableCoderRead(benchmark::State &state) {
    InitEngine();
    PlainTables();
    static byte buf[kSize * 2 + 8];
    // Encoded once, outside the timed loop, so that only decoding is measured.
    PlainEncode(GameBytes().data(), kSize, buf);
    std::vector<byte> out(kSize);
    for (auto _ : state) {
        PlainDecode(buf, kSize, out.data());
        benchmark::ClobberMemory();
    }
    if (memcmp(out.data(), GameBytes().data(), kSize) != 0) state.SkipWithError("read back differs");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(BM_TableCoderRead);

/* -------------------------------------------- Huffman-coded bytes */

static void BM_HuffmanWrite(benchmark::State &state) {
    InitEngine();
    const std::vector<byte> &src = GameBytes();
    static byte buf[kSize * 2];
    msg_t m;
    for (auto _ : state) {
        // Starts the message afresh, since otherwise each pass would append to the last.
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
        // Rewinds to the start, so each pass decodes the same message.
        MSG_BeginReading(&m);
        MSG_ReadData(&m, out.data(), (int)kSize);
        benchmark::ClobberMemory();
    }
    if (memcmp(out.data(), GameBytes().data(), kSize) != 0) state.SkipWithError("read back differs");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(BM_HuffmanRead);

/* ------------------------------------------------- the fixed trees */

static void BM_InitHuffman(benchmark::State &state) {
    // Keeps the one-time start-up out of the timing; the loop then builds the trees anew in each
    // iteration.
    InitEngine();
    for (auto _ : state) {
        MSG_InitHuffman();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InitHuffman);

/* ------------------------------------ channel fragment and reassembly */

static void BM_NetchanFragment16K(benchmark::State &state) {
    InitEngine();
    // Static for their size and set up again on each run, so no sequence state carries over from
    // an earlier one.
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
        // Starts the send; the loop below pushes out the fragments still waiting, so the whole
        // message is queued before the receiver drains it.
        Netchan_Transmit(&sender, kSize, src.data());
        while (sender.unsentFragments) Netchan_TransmitNextFragment(&sender);
        netadr_t from;
        MSG_Init(&m, buf, sizeof(buf));
        while (NET_GetLoopPacket(NS_CLIENT, &from, &m)) {
            // The length is recorded only when Netchan_Process accepts a packet as a complete
            // message. The 4 bytes taken off are those the buffer has beyond MAX_MSGLEN.
            if (Netchan_Process(&receiver, &m)) got = m.cursize - 4;
            // Empties the buffer again before the next packet is fetched into it.
            MSG_Init(&m, buf, sizeof(buf));
        }
    }
    if (got != kSize) state.SkipWithError("message not reassembled");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(BM_NetchanFragment16K);

int main(int argc, char **argv) {
    using tw::Goal;
    // Bytes handled per iteration, which turns a time into a rate: 200 MB/s allows about 80
    // microseconds for 16384 bytes.
    const double bytes = (double)kSize;
    return tw::RunWithGoals(
        argc, argv,
        {{"Huffman-coded message write", Goal::MIN_MB_PER_S, "BM_HuffmanWrite", "", 200, bytes},
         {"Huffman-coded message write vs a plain table coder", Goal::RATIO, "BM_HuffmanWrite",
          "BM_TableCoderWrite", 2.0},
         {"Huffman-coded message read", Goal::MIN_MB_PER_S, "BM_HuffmanRead", "", 200, bytes},
         {"Huffman-coded message read vs a plain table coder", Goal::RATIO, "BM_HuffmanRead", "BM_TableCoderRead",
          2.0},
         {"Huffman-coded message write vs an aligned copy", Goal::INFO, "BM_HuffmanWrite", "BM_AlignedCopy", 0},
         {"plain table coder write vs an aligned copy", Goal::INFO, "BM_TableCoderWrite", "BM_AlignedCopy", 0},
         {"16 KB channel fragment and reassembly vs an aligned copy", Goal::INFO, "BM_NetchanFragment16K",
          "BM_AlignedCopy", 0},
         {"MSG_InitHuffman at start-up", Goal::MAX_SECONDS, "BM_InitHuffman", "", 1e-3}});
}
