// The one-pass decoding of an animation's bit stream against the message's
// own byte reads, the reference it must equal: the same bytes, the same end
// of the data, the same bit position before every byte, and the message left
// where the reads would leave it. Streams long enough for the split decoding,
// streams full of codes that are not bytes, streams cut short, and streams
// that start mid-byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/huffman.h"
#include "net/msg.h"
#include "tiki/anim_stream.h"

namespace {

// What reading byte after byte gives, with the position before each byte.
struct Reference {
    std::vector<byte> bytes;
    std::vector<int32_t> before;  // one more than the bytes: the failing read's start
    std::vector<int32_t> readcountAfter;
};

Reference ReadByByte(msg_t msg) {
    Reference r;
    for (;;) {
        r.before.push_back(msg.bit);
        const int c = MSG_ReadByte(&msg);
        if (c < 0) break;
        r.bytes.push_back((byte)c);
        r.readcountAfter.push_back(msg.readcount);
    }
    return r;
}

struct Stream {
    std::vector<byte> buffer;
    size_t cursize;
    int startBits;  // raw bits read before the run starts
};

// A message holding `lead` raw bits and then `payload` written as bytes.
Stream Written(const std::vector<byte> &payload, int lead) {
    Stream s;
    s.buffer.assign(payload.size() * 2 + 64, 0);
    msg_t m;
    MSG_Init(&m, s.buffer.data(), s.buffer.size());
    if (lead) MSG_WriteBits(&m, 5, lead);
    MSG_WriteData(&m, payload.data(), payload.size());
    EXPECT_FALSE(m.overflowed);
    s.cursize = m.cursize;
    s.startBits = lead;
    return s;
}

// Bytes that were never written as codes, so the not-a-byte code turns up.
Stream Garbage(size_t size, unsigned seed) {
    Stream s;
    std::mt19937 random(seed);
    s.buffer.resize(size);
    for (byte &b : s.buffer) b = (byte)random();
    s.cursize = size;
    s.startBits = 0;
    return s;
}

msg_t Reader(Stream &s) {
    msg_t m;
    MSG_Init(&m, s.buffer.data(), s.buffer.size());
    m.cursize = s.cursize;
    MSG_BeginReading(&m);
    if (s.startBits) MSG_ReadBits(&m, s.startBits);
    return m;
}

std::vector<byte> RandomBytes(size_t n, unsigned seed, int spread) {
    std::mt19937 random(seed);
    std::vector<byte> out(n);
    // A narrow spread gives many short codes, so look-ups take several.
    for (byte &b : out) b = (byte)(random() % (unsigned)spread);
    return out;
}

void ExpectSameAsByteReads(Stream &s) {
    const msg_t start = Reader(s);
    const Reference ref = ReadByByte(start);
    AnimStream got;
    AnimStream_Decode(&start, &got);

    ASSERT_EQ(got.valid, ref.bytes.size());
    ASSERT_GE(got.length, got.valid);
    EXPECT_EQ(std::vector<byte>(got.bytes.get(), got.bytes.get() + got.valid), ref.bytes);
    for (size_t k = 0; k <= got.valid; k++) {
        ASSERT_EQ(AnimStream_BitBefore(&got, k), ref.before[k]) << "before byte " << k;
    }
    // Seeking leaves the reads where they would be; past the data, reads fail.
    const size_t points[] = {0, 1, 2, got.valid / 3, got.valid / 2, got.valid, got.valid + 1, got.valid + 50};
    for (size_t count : points) {
        msg_t m = start;
        AnimStream_Seek(&got, count, &m);
        if (count <= got.valid) {
            EXPECT_EQ(m.bit, ref.before[count]) << count;
            EXPECT_EQ(m.readcount, count ? ref.readcountAfter[count - 1] : start.readcount) << count;
            const int next = MSG_ReadByte(&m);
            EXPECT_EQ(next, count < got.valid ? ref.bytes[count] : -1) << count;
        } else {
            EXPECT_GT((size_t)m.readcount, m.cursize) << count;
            EXPECT_EQ(MSG_ReadByte(&m), -1) << count;
        }
    }
    // Bytes asked for past the data read as 0xFF, as the message's data reads give.
    const byte *tail = AnimStream_Bytes(&got, got.valid, 7);
    for (int i = 0; i < 7; i++) EXPECT_EQ(tail[i], 0xFF);
    // Short fields, -1 once any byte lies past the data.
    if (got.valid >= 2) {
        const int want = (int16_t)(ref.bytes[got.valid - 2] | ref.bytes[got.valid - 1] << 8);
        EXPECT_EQ(AnimStream_Short(&got, got.valid - 2), want);
    }
    if (got.valid >= 1) {
        EXPECT_EQ(AnimStream_Short(&got, got.valid - 1), -1);
    }
    EXPECT_EQ(AnimStream_Short(&got, got.valid), -1);
}

TEST(AnimStream, WrittenBytesReadBackAsTheByteReadsGive) {
    struct Case {
        const char *label;
        size_t size;
        int spread, lead;
    } cases[] = {
        {"empty", 0, 256, 0},          {"one byte", 1, 256, 0},
        {"a few bytes", 10, 256, 3},   {"short, all values", 300, 256, 0},
        {"one chain", 5000, 256, 5},   {"split, all values", 60000, 256, 0},
        {"split, mid-byte", 60000, 256, 7}, {"split, short codes", 90000, 4, 1},
        {"split, zeros", 70000, 1, 0},
        // Long enough to be shared out over worker threads.
        {"workers, all values", 700000, 256, 0}, {"workers, mid-byte", 420000, 256, 3},
        {"workers, short codes", 1200000, 4, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Stream s = Written(RandomBytes(c.size, (unsigned)c.size + 17, c.spread), c.lead);
        ExpectSameAsByteReads(s);
    }
}

// Processors without the single-instruction shifts take the other build of
// the same look-ups; both give the byte reads' bytes and positions.
TEST(AnimStream, BothBuildsOfTheLookUpsReadAsTheByteReads) {
    struct Plain {
        bool was = AnimStream_UseShiftInstructions(false);
        ~Plain() { AnimStream_UseShiftInstructions(true); }
    } plain;
    const struct {
        size_t size;
        int spread, lead;
    } cases[] = {{5000, 256, 5}, {60000, 256, 7}, {90000, 4, 1}, {70000, 1, 0}, {420000, 256, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        Stream s = Written(RandomBytes(c.size, (unsigned)c.size + 17, c.spread), c.lead);
        ExpectSameAsByteReads(s);
        const msg_t m = Reader(s);
        AnimStream plainBytes, shiftBytes;
        AnimStream_Decode(&m, &plainBytes);
        AnimStream_UseShiftInstructions(true);
        AnimStream_Decode(&m, &shiftBytes);
        AnimStream_UseShiftInstructions(false);
        ASSERT_EQ(plainBytes.valid, shiftBytes.valid);
        EXPECT_EQ(0, memcmp(plainBytes.bytes.get(), shiftBytes.bytes.get(), plainBytes.valid));
        EXPECT_EQ(plainBytes.marks, shiftBytes.marks);
    }
    for (unsigned seed = 1; seed <= 4; seed++) {
        SCOPED_TRACE(seed);
        Stream g = Garbage(40000, seed);
        ExpectSameAsByteReads(g);
    }
}

TEST(AnimStream, CutStreamsEndWhereTheByteReadsEnd) {
    const std::vector<byte> payload = RandomBytes(80000, 5, 256);
    const Stream whole = Written(payload, 0);
    for (size_t cut : {(size_t)1, (size_t)9, (size_t)17, (size_t)40000, whole.cursize - 20, whole.cursize - 1}) {
        SCOPED_TRACE(cut);
        Stream s = whole;
        s.cursize = cut;
        ExpectSameAsByteReads(s);
    }
    // Cuts of a run long enough for the worker threads: early in a later
    // worker's share, at a share's edge and near the end.
    const Stream large = Written(RandomBytes(900000, 8, 256), 2);
    for (size_t cut : {(size_t)300000, large.cursize / 2, large.cursize / 2 + 1, large.cursize - 3}) {
        SCOPED_TRACE(cut);
        Stream s = large;
        s.cursize = cut;
        ExpectSameAsByteReads(s);
    }
}

TEST(AnimStream, CodesThatAreNotBytesEndTheData) {
    int endedEarly = 0;
    for (unsigned seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE(seed);
        Stream s = Garbage(seed % 3 ? 40000 : 700, seed);
        ExpectSameAsByteReads(s);
        const msg_t m = Reader(s);
        AnimStream got;
        AnimStream_Decode(&m, &got);
        if (AnimStream_BitBefore(&got, got.valid) + 64 < (int64_t)s.cursize * 8) endedEarly++;
    }
    EXPECT_GT(endedEarly, 0) << "no stream met a code that is not a byte";
    // A run of zero bytes leads to the not-a-byte code every time.
    Stream zeros = Garbage(30000, 1);
    std::fill(zeros.buffer.begin() + 20000, zeros.buffer.end(), 0);
    ExpectSameAsByteReads(zeros);
    // The same inside a later worker's share of a long run, and at its very
    // start, where every worker after the first stands on such codes.
    for (size_t from : {(size_t)650000, (size_t)1000}) {
        SCOPED_TRACE(from);
        Stream s = Written(RandomBytes(800000, 3, 256), 0);
        std::fill(s.buffer.begin() + (long)from, s.buffer.end(), 0);
        ExpectSameAsByteReads(s);
    }
}

// With the threshold lowered, short runs go through the worker threads'
// split too, and still read as the byte reads do.
TEST(AnimStream, ALoweredThresholdSharesShortRunsOverTheWorkers) {
    struct Lowered {
        Lowered() { AnimStream_SetThreadedBytes(2048); }
        ~Lowered() { AnimStream_SetThreadedBytes(256 * 1024); }
    } lowered;
    struct Case {
        const char *label;
        size_t size;
        int spread, lead;
    } cases[] = {{"all values", 30000, 256, 0}, {"mid-byte", 9000, 256, 5}, {"short codes", 40000, 3, 2},
                 {"zeros", 12000, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Stream s = Written(RandomBytes(c.size, (unsigned)c.size + 3, c.spread), c.lead);
        ExpectSameAsByteReads(s);
        const msg_t m = Reader(s);
        AnimStream got;
        AnimStream_DecodeInPieces(&m, &got);
        if (std::thread::hardware_concurrency() > 1) {
            EXPECT_GT(got.workers, 1);
        }
    }
    for (unsigned seed = 20; seed < 26; seed++) {
        SCOPED_TRACE(seed);
        Stream s = Garbage(6000 + seed * 700, seed);
        ExpectSameAsByteReads(s);
    }
    // Runs so short that each chain's range is only a few codes long, in a
    // buffer that ends where the data does, so no chain may read past it.
    // The bytes whose codes are longest make the fewest codes a range.
    std::vector<std::pair<int, byte>> lengths;
    for (int v = 0; v < 256; v++) {
        Stream one = Written({(byte)v}, 0);
        msg_t m = Reader(one);
        MSG_ReadByte(&m);
        lengths.emplace_back(m.bit, (byte)v);
    }
    std::sort(lengths.rbegin(), lengths.rend());
    for (size_t size : {(size_t)2500, (size_t)4000, (size_t)6000}) {
        SCOPED_TRACE(size);
        std::vector<byte> longest = RandomBytes(size, (unsigned)size, 8);
        for (byte &b : longest) b = lengths[b].second;
        for (const std::vector<byte> &payload : {RandomBytes(size, (unsigned)size, 256), longest}) {
            Stream s = Written(payload, 1);
            s.buffer.resize(s.cursize);
            s.buffer.shrink_to_fit();
            ExpectSameAsByteReads(s);
        }
        Stream g = Garbage(size, (unsigned)size);
        ExpectSameAsByteReads(g);
    }
    // Below the lowered threshold one thread decodes the run.
    Stream small = Written(RandomBytes(1500, 4, 256), 0);
    const msg_t m = Reader(small);
    AnimStream got;
    AnimStream_DecodeInPieces(&m, &got);
    EXPECT_EQ(got.workers, 1);
}

// Whatever the threads' timing, a long run decodes to the same bytes and
// marks each time, into a fresh record or one kept from a shorter run.
TEST(AnimStream, LongRunsDecodeTheSameEveryTime) {
    Stream s = Written(RandomBytes(1000000, 11, 200), 5);
    const msg_t m = Reader(s);
    AnimStream first;
    AnimStream_Decode(&m, &first);
    ASSERT_GT(first.valid, 900000u);
    Stream small = Written(RandomBytes(3000, 12, 256), 0);
    const msg_t sm = Reader(small);
    AnimStream again;
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        AnimStream_Decode(&sm, &again);
        AnimStream_Decode(&m, &again);
        ASSERT_EQ(again.valid, first.valid);
        ASSERT_EQ(0, memcmp(again.bytes.get(), first.bytes.get(), first.valid));
        ASSERT_EQ(again.marks, first.marks);
    }
}

// Bytes left in the pieces they were decoded in read as the ordered bytes,
// and spreading them into wider records gives each record its bytes and
// zeros after them, however the pieces cut the records; every record is
// handed to the check.
TEST(AnimStream, PiecesReadAndSpreadAsTheOrderedBytes) {
    struct Case {
        const char *label;
        size_t size;
        int lead;
    } cases[] = {{"one chain", 3000, 1}, {"split", 90000, 0}, {"workers", 900000, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Stream s = Written(RandomBytes(c.size, (unsigned)c.size, 256), c.lead);
        const msg_t m = Reader(s);
        AnimStream ordered, pieces;
        AnimStream_Decode(&m, &ordered);
        AnimStream_DecodeInPieces(&m, &pieces);
        ASSERT_EQ(pieces.valid, ordered.valid);
        const std::vector<byte> want(ordered.bytes.get(), ordered.bytes.get() + ordered.valid);
        std::vector<byte> got(want.size() + 5);
        AnimStream_Read(&pieces, 0, got.size(), got.data());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
        for (size_t i = want.size(); i < got.size(); i++) EXPECT_EQ(got[i], 0xFF);
        for (size_t at : {(size_t)0, want.size() / 3, want.size() - 2}) {
            EXPECT_EQ(AnimStream_Short(&pieces, at), (int16_t)(want[at] | want[at + 1] << 8)) << at;
        }

        // Spreads of the shapes the loader uses and of odd ones, with gaps.
        const size_t shapes[][2] = {{44, 56}, {20, 20}, {16, 20}, {8, 20}, {7, 13}, {3, 3}};
        std::vector<AnimSpread> spreads;
        std::vector<std::vector<byte>> out;
        size_t at = 5;
        for (int round = 0; at < want.size(); round++) {
            const size_t *shape = shapes[round % 6];
            const size_t count = std::min((want.size() - at) / shape[0], (size_t)(1 + round * 977 % 3000));
            if (!count) break;
            out.emplace_back(count * shape[1], (byte)0xAA);
            spreads.push_back({at, count, shape[0], shape[1], nullptr});
            at += count * shape[0] + round % 3;
        }
        for (size_t i = 0; i < spreads.size(); i++) spreads[i].to = out[i].data();
        std::vector<std::vector<std::atomic<int>>> seen;
        for (const AnimSpread &d : spreads) seen.emplace_back(d.count);
        AnimStream_Spread(&pieces, spreads.data(), spreads.size(), [&](size_t i, size_t first, size_t n) {
            for (size_t k = first; k < first + n; k++) seen[i][k]++;
        });
        for (size_t i = 0; i < spreads.size(); i++) {
            const AnimSpread &d = spreads[i];
            for (size_t k = 0; k < d.count; k++) {
                const byte *rec = out[i].data() + k * d.size;
                ASSERT_EQ(0, memcmp(rec, want.data() + d.at + k * d.stride, d.stride)) << i << " " << k;
                for (size_t b = d.stride; b < d.size; b++) ASSERT_EQ(rec[b], 0) << i << " " << k;
                ASSERT_GE(seen[i][k].load(), 1) << i << " " << k;
            }
        }
        // The pieces kept their bytes: the readers that want them in order
        // still get them so.
        EXPECT_EQ(0, memcmp(AnimStream_Bytes(&pieces, 0, want.size()), want.data(), want.size()));
    }
}

}  // namespace
