// The LZO1X compressor against liblzo2 in both directions, the bounded
// decoder on damaged streams, and the temporary arena.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/compressor.h"
#include "core/random.h"
#include "core/zone.h"
#include "support/test_support.h"

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes Compress(const Bytes &in) {
    Bytes out(in.size() + in.size() / 16 + 67);
    size_t len = 0;
    EXPECT_EQ(g_lz77.Compress(in.data(), in.size(), out.data(), &len), 0);
    out.resize(len);
    return out;
}

Bytes LzoDecompress(const Bytes &packed, size_t expected) {
    Bytes out(expected + 1);
    lzo_uint len = out.size();
    int r = lzo1x_decompress_safe(packed.data(), packed.size(), out.data(), &len, nullptr);
    EXPECT_EQ(r, LZO_E_OK);
    out.resize(len);
    return out;
}

Bytes LzoCompress(const Bytes &in) {
    static std::vector<unsigned char> wrk(LZO1X_1_MEM_COMPRESS);
    Bytes out(in.size() + in.size() / 16 + 67);
    lzo_uint len = 0;
    EXPECT_EQ(lzo1x_1_compress(in.data(), in.size(), out.data(), &len, wrk.data()), LZO_E_OK);
    out.resize(len);
    return out;
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

Bytes Text(size_t n) {
    static const char *words[] = {"seta ", "com_maxfps ", "\"85\"\n", "bind ", "mouse1 ", "+attack\n", "map ",
                                  "obj/team1 ", "the quick brown fox "};
    Bytes out;
    Rand_Seed(7);
    while (out.size() < n) {
        const char *w = words[Rand_Next() % 9];
        out.insert(out.end(), w, w + strlen(w));
    }
    out.resize(n);
    return out;
}

Bytes Random(size_t n, uint32_t seed) {
    Rand_Seed(seed);
    Bytes out(n);
    for (auto &b : out) b = (unsigned char)(Rand_Next() & 0xff);
    return out;
}

// Random bytes with one long literal run of length n after a repeated
// prefix, to hit every literal-run code.
Bytes MatchThenLiterals(size_t n) {
    Bytes out(64, 'a');
    Bytes lit = Random(n, (uint32_t)n);
    out.insert(out.end(), lit.begin(), lit.end());
    out.insert(out.end(), 64, 'b');
    return out;
}

class Compressor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(lzo_init(), LZO_E_OK);
        tw::InitCoreServices();
    }
};

}  // namespace

TEST_F(Compressor, SmallInputsAreLiteralsAndTheEndMarker) {
    Bytes empty = Compress({});
    EXPECT_EQ(empty, (Bytes{0x11, 0x00, 0x00}));
    Bytes five = Compress({1, 2, 3, 4, 5});
    EXPECT_EQ(five, (Bytes{22, 1, 2, 3, 4, 5, 0x11, 0x00, 0x00}));

    unsigned char out[16];
    size_t len = sizeof(out);
    EXPECT_EQ(g_lz77.Decompress(empty.data(), empty.size(), out, &len), LZ77_OK);
    EXPECT_EQ(len, 0u);
}

TEST_F(Compressor, OurOutputReadsBackWithLiblzo) {
    std::vector<std::pair<std::string, Bytes>> inputs = {
        {"zeros 256K", Zeros(262144)},
        {"text 1M", Text(1 << 20)},
        {"random 64K", Random(65536, 1)},
        {"far repeats", [] {
             Bytes b = Random(40000, 3);
             Bytes copy(b.begin(), b.begin() + 20000);
             b.insert(b.end(), copy.begin(), copy.end());  // matches beyond 16 KB: M4
             return b;
         }()},
    };
    // Lengths around every literal-run and input-size boundary.
    for (size_t n : {13, 14, 15, 17, 18, 19, 20, 21, 238, 239, 240, 272, 273, 274, 527, 528, 529, 783})
        inputs.push_back({"literals " + std::to_string(n), MatchThenLiterals(n)});
    for (size_t n : {1, 3, 4, 12, 13, 14, 237, 238, 239, 254, 255, 256})
        inputs.push_back({"random " + std::to_string(n), Random(n, (uint32_t)n + 100)});

    for (const auto &[name, in] : inputs) {
        Bytes packed = Compress(in);
        EXPECT_EQ(LzoDecompress(packed, in.size()), in) << name;
        Bytes back(in.size());
        size_t len = back.size();
        EXPECT_EQ(g_lz77.Decompress(packed.data(), packed.size(), back.data(), &len), LZ77_OK) << name;
        back.resize(len);
        EXPECT_EQ(back, in) << name;
    }
}

TEST_F(Compressor, LiblzoOutputReadsBackWithOurs) {
    std::vector<Bytes> inputs = {Zeros(262144), Text(300000), Random(70000, 9), MatchThenLiterals(273),
                                 MatchThenLiterals(528), Random(5, 1), {}};
    for (const auto &in : inputs) {
        Bytes packed = LzoCompress(in);
        Bytes back(in.size());
        size_t len = back.size();
        EXPECT_EQ(g_lz77.Decompress(packed.data(), packed.size(), back.data(), &len), LZ77_OK);
        back.resize(len);
        EXPECT_EQ(back, in) << in.size();
    }
}

// Random bytes at offset 4 (where the matcher first looks), zeros up to
// dist bytes later, the same bytes again and a byte that breaks the match:
// the zeros keep the matcher from skipping ahead, so the copy is coded as
// one match of len bytes at distance dist.
Bytes RepeatAt(size_t len, size_t dist) {
    Bytes b = Random(4 + len, (uint32_t)(len * 7 + dist));
    b.resize(4 + dist, 0);
    b.insert(b.end(), b.begin() + 4, b.begin() + 4 + (long)len);
    b.push_back((unsigned char)(b[4 + len - 1] ^ 0x5a));
    Bytes tail = Random(64, (uint32_t)len);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

TEST_F(Compressor, MatchLengthsAroundEveryCodeBoundary) {
    // M2 up to 8 bytes near, M3 up to 33 bytes and M4 up to 9 bytes before
    // their lengths spill into zero bytes of 255 each.
    const size_t lengths[] = {3, 4, 5, 7, 8, 9, 10, 11, 32, 33, 34, 35, 36, 263, 264, 265, 266,
                              286, 287, 288, 289, 290, 519, 520, 521, 541, 542, 543, 544, 545};
    for (size_t dist : {100, 2048, 2049, 16384, 16385, 30000, 0xbfff}) {
        for (size_t len : lengths) {
            if (dist < len + 16) continue;
            Bytes in = RepeatAt(len, dist);
            Bytes packed = Compress(in);
            // Against the same input with other bytes in place of the copy:
            // a copy written out as literals would cost about len bytes more.
            if (len >= 32) {
                Bytes other = in;
                Bytes fill = Random(len, (uint32_t)(len + dist + 1));
                std::copy(fill.begin(), fill.end(), other.begin() + (long)(4 + dist));
                EXPECT_LT(packed.size() + len / 2, Compress(other).size())
                    << "copy not matched: " << len << " at " << dist;
            }
            EXPECT_EQ(LzoDecompress(packed, in.size()), in) << len << " at " << dist;
            Bytes back(in.size());
            size_t n = back.size();
            EXPECT_EQ(g_lz77.Decompress(packed.data(), packed.size(), back.data(), &n), LZ77_OK)
                << len << " at " << dist;
            back.resize(n);
            EXPECT_EQ(back, in) << len << " at " << dist;

            Bytes theirs = LzoCompress(in);
            back.assign(in.size(), 0);
            n = back.size();
            EXPECT_EQ(g_lz77.Decompress(theirs.data(), theirs.size(), back.data(), &n), LZ77_OK)
                << len << " at " << dist;
            back.resize(n);
            EXPECT_EQ(back, in) << len << " at " << dist;
        }
    }
}

// A copy at distances around the farthest a match may reach and around
// 64 KB, where the dictionary's 16-bit offsets wrap and a stale slot names
// some other earlier byte: within reach the copy is one match (the input
// codes about its length shorter than with other bytes there), beyond it
// the copy is literals, and every stream reads back with liblzo2 and ours.
TEST_F(Compressor, CopiesAtTheFarthestDistanceAndPastTheDictionaryWrap) {
    const size_t len = 64;
    for (size_t dist : {0xbffeu, 0xbfffu, 0xc000u, 0xc001u, 65535u, 65536u, 65537u, 70000u, 131076u}) {
        Bytes in = RepeatAt(len, dist);
        Bytes other = in;
        Bytes fill = Random(len, (uint32_t)(len + dist + 1));
        std::copy(fill.begin(), fill.end(), other.begin() + (long)(4 + dist));
        Bytes packed = Compress(in);
        size_t without = Compress(other).size();
        if (dist <= 0xbfff) {
            EXPECT_LT(packed.size() + len / 2, without) << "copy not matched at " << dist;
        } else {
            EXPECT_GE(packed.size() + 4, without) << "copy beyond reach coded at " << dist;
        }
        EXPECT_EQ(LzoDecompress(packed, in.size()), in) << dist;
        Bytes back(in.size());
        size_t n = back.size();
        EXPECT_EQ(g_lz77.Decompress(packed.data(), packed.size(), back.data(), &n), LZ77_OK) << dist;
        back.resize(n);
        EXPECT_EQ(back, in) << dist;
    }
}

// Matches that overlap what they produce, at every short distance, decoded
// into a buffer of exactly the output's size (the last bytes of a copy have
// no room to run over) and into a roomy one.
TEST_F(Compressor, OverlappingMatchesAtShortDistances) {
    for (size_t period = 1; period <= 24; period++) {
        Bytes unit = Random(period, (uint32_t)(period * 31));
        Bytes in(Random(7, 5));
        while (in.size() < 3000) in.insert(in.end(), unit.begin(), unit.end());
        for (const Bytes &packed : {Compress(in), LzoCompress(in)}) {
            for (size_t room : {in.size(), in.size() + 64}) {
                Bytes back(room);
                size_t n = room;
                ASSERT_EQ(g_lz77.Decompress(packed.data(), packed.size(), back.data(), &n), LZ77_OK) << period;
                back.resize(n);
                EXPECT_EQ(back, in) << "period " << period << " room " << room;
            }
        }
    }
}

TEST_F(Compressor, DamagedStreamsEndInADistinctResult) {
    Bytes in = Text(5000);
    Bytes packed = Compress(in);
    Bytes out(in.size());

    size_t len = out.size();
    Bytes truncated(packed.begin(), packed.end() - 4);
    EXPECT_EQ(g_lz77.Decompress(truncated.data(), truncated.size(), out.data(), &len), LZ77_INPUT_OVERRUN);

    len = out.size();
    Bytes extra = packed;
    extra.push_back(0x55);
    EXPECT_EQ(g_lz77.Decompress(extra.data(), extra.size(), out.data(), &len), LZ77_INPUT_NOT_CONSUMED);

    len = in.size() - 1;
    EXPECT_EQ(g_lz77.Decompress(packed.data(), packed.size(), out.data(), &len), LZ77_OUTPUT_OVERRUN);
    EXPECT_LE(len, in.size() - 1);

    // One literal, then a match 8 bytes back: before the output's start.
    Bytes lookbehind = {18, 'x', 0x40 | (7 << 2), 0x00, 0x11, 0x00, 0x00};
    len = out.size();
    EXPECT_EQ(g_lz77.Decompress(lookbehind.data(), lookbehind.size(), out.data(), &len), LZ77_LOOKBEHIND_OVERRUN);

    // Any corruption stays inside the buffers (the sanitizer build checks it).
    for (size_t i = 0; i < packed.size(); i++) {
        Bytes bad = packed;
        bad[i] ^= 0xa5;
        len = out.size();
        g_lz77.Decompress(bad.data(), bad.size(), out.data(), &len);
        EXPECT_LE(len, out.size());
    }
}

TEST_F(Compressor, SelfTestPasses) {
    testing::internal::CaptureStdout();
    LZ77_CompressionTest();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Compressed 262144 bytes into "), std::string::npos) << out;
    EXPECT_NE(out.find("into 262144 bytes\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Compression Test: Passed"), std::string::npos) << out;
}

TEST(TempArenaTest, BlockSizeZeroGivesEachAllocationItsOwnBlock) {
    tw::InitCoreServices();
    size_t before = Z_TagBlocks(TAG_GENERAL);
    TempArena arena;
    for (int i = 0; i < 5; i++) memset(arena.Alloc(10), 0xcc, 10);
    EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), before + 5);
    arena.FreeAll();
    EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), before);
}

TEST(TempArenaTest, AlignedAllocationInASharedBlock) {
    tw::InitCoreServices();
    TempArena arena;
    arena.SetBlockSize(64);
    char *first = (char *)arena.Alloc(3);
    char *aligned = (char *)arena.AllocAligned(4, 8);
    EXPECT_EQ(aligned, first + 8);
    char *next = (char *)arena.Alloc(52);  // 12 used: exactly fills 64
    EXPECT_EQ(next, first + 12);
    char *own = (char *)arena.Alloc(1);  // no room: a new block
    EXPECT_NE(own, first + 64);
    arena.FreeAll();
}

TEST(MemHelpersTest, ZeroedGeneralBlocksBackToTheZone) {
    tw::InitCoreServices();
    size_t before = Z_TagBlocks(TAG_GENERAL);
    // A block filled and freed first, so one taken again must be cleared.
    unsigned char *dirty = (unsigned char *)Mem_Alloc(100);
    memset(dirty, 0xcc, 100);
    Mem_Free(dirty);
    unsigned char *block = (unsigned char *)Mem_Alloc(100);
    EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), before + 1);
    for (int i = 0; i < 100; i++) ASSERT_EQ(block[i], 0) << i;
    Mem_Free(block);
    EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), before);
}
