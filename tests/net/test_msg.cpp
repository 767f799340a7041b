// Message buffers in raw and bit-stream modes.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/mathlib.h"
#include "net/huffman.h"
#include "net/msg.h"
#include "support/test_support.h"

namespace {

struct Buffer {
    std::vector<byte> bytes;
    msg_t msg;
    explicit Buffer(size_t size, bool oob = false) : bytes(size) {
        if (oob) MSG_InitOOB(&msg, bytes.data(), size);
        else MSG_Init(&msg, bytes.data(), size);
    }
};

// One value of every kind, written and read back in both modes; raw mode
// carries only the whole-byte kinds.
TEST(Msg, EveryPrimitiveRoundTrips) {
    tw::InitCoreServices();
    for (bool oob : {false, true}) {
        SCOPED_TRACE(oob ? "raw" : "bit-stream");
        Buffer b(8192, oob);
        msg_t *m = &b.msg;
        MSG_WriteByte(m, 0);
        MSG_WriteByte(m, 255);
        MSG_WriteByte(m, -128);  // read back as a char
        MSG_WriteShort(m, -32768);
        MSG_WriteShort(m, 32767);
        MSG_WriteLong(m, INT_MIN);
        MSG_WriteLong(m, INT_MAX);
        MSG_WriteLong(m, -1);
        MSG_WriteFloat(m, 3.25f);
        MSG_WriteFloat(m, -1e30f);
        MSG_WriteString(m, "hello world");
        MSG_WriteString(m, "");
        MSG_WriteString(m, nullptr);
        MSG_WriteBigString(m, "big");
        MSG_WriteData(m, "\x01\x02\x03", 3);
        MSG_WriteString(m, "two\nlines");
        MSG_WriteSVC(m, 7);
        MSG_WriteAngle8(m, 90.0f);
        MSG_WriteAngle16(m, -45.0f);
        ASSERT_FALSE(m->overflowed);

        MSG_BeginReading(m);
        m->oob = oob;
        EXPECT_EQ(MSG_ReadByte(m), 0);
        EXPECT_EQ(MSG_ReadByte(m), 255);
        EXPECT_EQ(MSG_ReadChar(m), -128);
        EXPECT_EQ(MSG_ReadShort(m), -32768);
        EXPECT_EQ(MSG_ReadShort(m), 32767);
        EXPECT_EQ(MSG_ReadLong(m), INT_MIN);
        EXPECT_EQ(MSG_ReadLong(m), INT_MAX);
        EXPECT_EQ(MSG_ReadLong(m), -1);
        EXPECT_EQ(MSG_ReadFloat(m), 3.25f);
        EXPECT_EQ(MSG_ReadFloat(m), -1e30f);
        EXPECT_STREQ(MSG_ReadString(m), "hello world");
        EXPECT_STREQ(MSG_ReadString(m), "");
        EXPECT_STREQ(MSG_ReadString(m), "");
        EXPECT_STREQ(MSG_ReadBigString(m), "big");
        byte data[3];
        MSG_ReadData(m, data, 3);
        EXPECT_EQ(memcmp(data, "\x01\x02\x03", 3), 0);
        EXPECT_STREQ(MSG_ReadStringLine(m), "two");
        EXPECT_STREQ(MSG_ReadString(m), "lines");
        EXPECT_EQ(MSG_ReadSVC(m), 7);
        EXPECT_FLOAT_EQ(MSG_ReadAngle8(m), 64 * 360.0f / 255);  // 90 degrees is byte 64
        EXPECT_FLOAT_EQ(MSG_ReadAngle16(m), -45.0f);
        EXPECT_EQ((size_t)m->readcount, m->cursize);
        // Past the end every typed reader gives -1.
        EXPECT_EQ(MSG_ReadByte(m), -1);
        EXPECT_EQ(MSG_ReadChar(m), -1);
        EXPECT_EQ(MSG_ReadShort(m), -1);
        EXPECT_EQ(MSG_ReadLong(m), -1);
        EXPECT_EQ(MSG_ReadFloat(m), -1.0f);
        EXPECT_EQ(MSG_ReadAngle8(m), -1.0f);
        EXPECT_STREQ(MSG_ReadString(m), "");
    }
}

TEST(Msg, BitFieldsOfEveryWidthRoundTrip) {
    std::mt19937 rng(5);
    struct Field {
        int bits;
        int value;
    };
    std::vector<Field> fields;
    for (int round = 0; round < 8; round++) {
        for (int bits = 1; bits <= 32; bits++) fields.push_back({bits, (int)rng()});
        for (int bits = 1; bits <= 31; bits++) fields.push_back({-bits, (int)rng()});
    }
    Buffer b(16384);
    for (const Field &f : fields) MSG_WriteBits(&b.msg, f.value, f.bits);
    ASSERT_FALSE(b.msg.overflowed);
    MSG_BeginReading(&b.msg);
    for (const Field &f : fields) {
        int n = std::abs(f.bits);
        int64_t expect = n == 32 ? f.value : (int64_t)((uint32_t)f.value & ((1u << n) - 1));
        if (f.bits < 0 && (expect & (1ll << (n - 1)))) expect -= 1ll << n;
        ASSERT_EQ(MSG_ReadBits(&b.msg, f.bits), (int)expect) << "bits " << f.bits;
    }
}

TEST(Msg, DeltaOperations) {
    Buffer b(1024);
    msg_t *m = &b.msg;
    MSG_WriteDelta(m, 5, 5, 12);
    EXPECT_EQ(m->bit, 1);  // unchanged costs one bit
    MSG_WriteDelta(m, 5, 900, 12);
    MSG_WriteDeltaFloat(m, 1.5f, 1.5f);
    MSG_WriteDeltaFloat(m, 1.5f, -2.75f);
    MSG_WriteDeltaKey(m, 0x13, 0, 5, 4);
    MSG_WriteDeltaKey(m, 0x13, 9, 9, 4);
    MSG_BeginReading(m);
    EXPECT_EQ(MSG_ReadDelta(m, 5, 12), 5);
    EXPECT_EQ(MSG_ReadDelta(m, 5, 12), 900);
    EXPECT_EQ(MSG_ReadDeltaFloat(m, 1.5f), 1.5f);
    EXPECT_EQ(MSG_ReadDeltaFloat(m, 1.5f), -2.75f);
    // The key mask is one bit wider than the field; the field's own bits
    // come back as sent.
    int keyed = MSG_ReadDeltaKey(m, 0x13, 0, 4);
    EXPECT_EQ(keyed & 0xF, 5);
    EXPECT_EQ(keyed, 0x15);
    EXPECT_EQ(MSG_ReadDeltaKey(m, 0x13, 9, 4), 9);
}

TEST(Msg, CoordDirAndAngleReaders) {
    Buffer b(64);
    msg_t *m = &b.msg;
    MSG_WriteBits(m, (1 << 18) | (100 * 16 + 8), 19);  // -100.5
    MSG_WriteBits(m, 3 * 16 + 4, 19);                  // 3.25
    vec3_t up = {0, 0, 1};
    MSG_WriteByte(m, DirToByte(up));
    MSG_WriteByte(m, 255);
    MSG_BeginReading(m);
    EXPECT_FLOAT_EQ(MSG_ReadCoord(m), -100.5f);
    EXPECT_FLOAT_EQ(MSG_ReadCoord(m), 3.25f);
    vec3_t dir;
    MSG_ReadDir(m, dir);
    EXPECT_NEAR(dir[2], 1.0f, 1e-5);
    EXPECT_FLOAT_EQ(MSG_ReadAngle8(m), 360.0f);
    EXPECT_EQ(MSG_ReadCoord(m), -1.0f);
    MSG_ReadDir(m, dir);  // past the end: no direction
    EXPECT_EQ(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2], 0.0f);
}

// A 10-bit value: 2 raw bits, then the fixed code of the upper 8 bits.
TEST(Msg, SubByteBitsGoRawBeforeTheCodedBytes) {
    Buffer b(16);
    int value = (0x5A << 2) | 0x2;
    MSG_WriteBits(&b.msg, value, 10);
    EXPECT_EQ(Huff_GetBitAt(b.bytes.data(), 0, 128), 0);
    EXPECT_EQ(Huff_GetBitAt(b.bytes.data(), 1, 128), 1);
    int pos = 2, sym = -1;
    Huff_OffsetReceive(msgHuff.decompressor.root, &sym, b.bytes.data(), &pos, 128);
    EXPECT_EQ(sym, 0x5A);
    EXPECT_EQ(pos, b.msg.bit);
    EXPECT_EQ(b.msg.cursize, (size_t)(pos >> 3) + 1);
}

TEST(Msg, BadBitCountsAreDropErrors) {
    for (int bits : {0, 33, -32}) {
        Buffer b(64);
        EXPECT_THROW(MSG_WriteBits(&b.msg, 1, bits), EngineError) << bits;
        Com_ResetErrorState();
    }
    Buffer raw(64, true);
    EXPECT_THROW(MSG_WriteBits(&raw.msg, 1, 10), EngineError);
    Com_ResetErrorState();
    MSG_WriteLong(&raw.msg, 0);
    EXPECT_THROW(MSG_ReadBits(&raw.msg, 10), EngineError);
}

TEST(Msg, RawReadPastTheEnd) {
    Buffer b(64, true);
    MSG_WriteLong(&b.msg, 0x11223344);
    b.msg.cursize = 3;
    MSG_BeginReadingOOB(&b.msg);
    EXPECT_EQ(MSG_ReadBits(&b.msg, 32), 0);
    EXPECT_EQ(b.msg.readcount, 4);  // marked as read past its end
    MSG_BeginReadingOOB(&b.msg);
    EXPECT_EQ(MSG_ReadLong(&b.msg), -1);
}

TEST(Msg, StringLimits) {
    tw::InitCoreServices();
    std::string s2047(2047, 'x'), s2048(2048, 'y');
    Buffer b(MAX_MSGLEN);
    tw::PrintCapture cap;
    MSG_WriteString(&b.msg, s2047.c_str());
    MSG_WriteString(&b.msg, s2048.c_str());
    MSG_WriteString(&b.msg, "100% \x80\xff!");
    EXPECT_NE(cap.text().find("MSG_WriteString: MAX_STRING_CHARS"), std::string::npos);
    MSG_WriteBigString(&b.msg, std::string(8192, 'z').c_str());
    EXPECT_NE(cap.text().find("MSG_WriteString: BIG_INFO_STRING"), std::string::npos);
    MSG_BeginReading(&b.msg);
    EXPECT_EQ(MSG_ReadString(&b.msg), s2047);
    EXPECT_STREQ(MSG_ReadString(&b.msg), "");
    EXPECT_STREQ(MSG_ReadString(&b.msg), "100. ..!");
    EXPECT_STREQ(MSG_ReadBigString(&b.msg), "");

    // A longer string than the reader takes: the rest stays in the message.
    Buffer c(MAX_MSGLEN);
    std::string longer(2047, 'a');
    longer += "tail";
    MSG_WriteBigString(&c.msg, longer.c_str());
    MSG_WriteString(&c.msg, std::string(2047, 'b').c_str());
    MSG_WriteString(&c.msg, "next");
    MSG_BeginReading(&c.msg);
    EXPECT_EQ(strlen(MSG_ReadString(&c.msg)), 2047u);
    EXPECT_STREQ(MSG_ReadString(&c.msg), "tail");
    EXPECT_EQ(strlen(MSG_ReadString(&c.msg)), 2047u);
    EXPECT_STREQ(MSG_ReadString(&c.msg), "next");
}

// Writes stop at the buffer's end and never run past it, however many
// follow: cursize can never pass maxsize, so the room test cannot wrap.
TEST(Msg, FullMessageIgnoresFurtherWrites) {
    // The byte with the rarest count has the longest code.
    int rare = 0;
    for (int i = 0; i < 256; i++)
        if (msg_hData[i] < msg_hData[rare]) rare = i;
    const int rareLong = (int)((uint32_t)rare * 0x01010101u);

    for (size_t room : {3u, 4u, 5u, 6u, 7u, 37u, 64u}) {
        for (bool oob : {false, true}) {
            std::vector<byte> bytes(room + 16, 0xCD);
            msg_t m;
            if (oob) MSG_InitOOB(&m, bytes.data(), room);
            else MSG_Init(&m, bytes.data(), room);
            for (int i = 0; i < 200; i++) {
                MSG_WriteLong(&m, rareLong);
                MSG_WriteBits(&m, 1, oob ? 8 : 1 + i % 7);
            }
            EXPECT_TRUE(m.overflowed) << room;
            EXPECT_LE(m.cursize, room);
            for (size_t i = room; i < bytes.size(); i++) ASSERT_EQ(bytes[i], 0xCD) << "room " << room;
            if (room == 3) {
                EXPECT_EQ(m.cursize, 0u);
            }
        }
    }
}

TEST(Msg, ValuesBeforeAnOverflowReadBack) {
    std::vector<byte> bytes(40);
    msg_t m;
    MSG_Init(&m, bytes.data(), bytes.size());
    int n = 0;
    while (!m.overflowed) MSG_WriteLong(&m, n++ * 7919);
    MSG_BeginReading(&m);
    for (int i = 0; i < n - 1; i++) EXPECT_EQ(MSG_ReadLong(&m), i * 7919);
}

TEST(Msg, CopyTakesTheSizeOfItsOwnBuffer) {
    std::vector<byte> src(1000);
    msg_t from;
    MSG_Init(&from, src.data(), src.size());
    MSG_WriteString(&from, "copied");

    std::vector<byte> dst(32 + 16, 0xCD);
    msg_t to;
    MSG_Copy(&to, dst.data(), 32, &from);
    EXPECT_EQ(to.maxsize, 32u);
    EXPECT_EQ(to.cursize, from.cursize);
    while (!to.overflowed) MSG_WriteLong(&to, -1);
    for (size_t i = 32; i < dst.size(); i++) ASSERT_EQ(dst[i], 0xCD);
    MSG_BeginReading(&to);
    EXPECT_STREQ(MSG_ReadString(&to), "copied");

    std::vector<byte> tiny(2);
    EXPECT_THROW(MSG_Copy(&to, tiny.data(), tiny.size(), &from), EngineError);
}

// The fixed tree holds a leaf for the not-yet-transmitted symbol, which no
// writer codes; reaching it is the end of the data, not a value of 256.
TEST(Msg, NotYetTransmittedCodeEndsTheData) {
    MSG_InitHuffman();
    std::vector<bool> path;
    for (const HuffNode *n = msgHuff.decompressor.leafOf[HUFF_NYT]; n->parent; n = n->parent)
        path.insert(path.begin(), n->parent->right == n);
    std::vector<byte> bytes(16, 0);
    int pos = 0;
    for (bool bit : path) Huff_PutBitAt(bit, bytes.data(), pos++, 128);
    msg_t m;
    MSG_Init(&m, bytes.data(), bytes.size());
    m.cursize = 8;
    EXPECT_EQ(MSG_ReadBits(&m, 8), 0);
    EXPECT_GT((size_t)m.readcount, m.cursize);
    MSG_BeginReading(&m);
    EXPECT_EQ(MSG_ReadByte(&m), -1);
    MSG_BeginReading(&m);
    EXPECT_EQ(MSG_ReadLong(&m), -1);
    for (int bits = 1; bits <= 16; bits++) {
        MSG_BeginReading(&m);
        int v = MSG_ReadBits(&m, bits);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 1 << bits);
    }
}

// A bit-stream read looks at nothing past maxsize: the same message in
// buffers whose trailing bytes differ reads the same.
TEST(Msg, ReadsNeverLookPastTheBuffer) {
    std::mt19937 rng(9);
    for (int round = 0; round < 20; round++) {
        size_t size = 1 + rng() % 40;
        std::vector<byte> content(size);
        for (auto &b : content) b = (byte)rng();
        std::vector<int> seen[2];
        for (int fill = 0; fill < 2; fill++) {
            std::vector<byte> bytes(size + 64, fill ? 0xFF : 0x00);
            memcpy(bytes.data(), content.data(), size);
            msg_t m;
            MSG_Init(&m, bytes.data(), size);
            m.cursize = size;
            for (int i = 0; i < 30; i++) {
                seen[fill].push_back(MSG_ReadBits(&m, 32));
                seen[fill].push_back(MSG_ReadBits(&m, 3));
                seen[fill].push_back(MSG_ReadString(&m)[0]);
            }
        }
        EXPECT_EQ(seen[0], seen[1]) << "round " << round;
    }
}

// A run of coded bits taken from one message and appended to another, at
// any bit offset on either side, leaves exactly the bytes, bit position and
// size that writing its values again would; next to the buffer's end it is
// refused untouched, and wherever it is taken the writes it stands for
// would have fitted whole.
TEST(Msg, CodedRunsAppendAsTheirValuesWould) {
    struct Value {
        int v, bits;
    };
    std::mt19937 rng(61);
    for (int runLength : {1, 3, 8, 12, 40, 200}) {
        std::vector<Value> run;
        for (int i = 0; i < runLength; i++) {
            const int bits = i % 5 == 0 ? 1 : 1 + (int)(rng() % 32);
            run.push_back({(int)rng(), bits});
        }
        for (int lead = 0; lead < 16; lead += 3) {
            Buffer src(4096);
            for (int i = 0; i < lead; i++) MSG_WriteBits(&src.msg, (int)rng(), 1 + i % 3);
            const int start = src.msg.bit;
            for (const Value &x : run) MSG_WriteBits(&src.msg, x.v, x.bits);
            const int count = src.msg.bit - start;
            std::vector<byte> coded((size_t)count / 8 + 9, 0);
            MSG_CopyCodedBits(&src.msg, start, coded.data());

            for (int destLead = 0; destLead < 16; destLead += 5) {
                for (size_t room : {4096u, 64u, 40u, 24u, 12u}) {
                    std::vector<byte> a(room + 16, 0xCD), b(room + 16, 0xCD);
                    msg_t ma, mb;
                    MSG_Init(&ma, a.data(), room);
                    MSG_Init(&mb, b.data(), room);
                    for (int i = 0; i < destLead; i++) {
                        MSG_WriteBits(&ma, i * 37, 1 + i % 4);
                        MSG_WriteBits(&mb, i * 37, 1 + i % 4);
                    }
                    const std::vector<byte> before = a;
                    const msg_t beforeMsg = ma;
                    const bool taken = MSG_WriteCodedBits(&ma, coded.data(), count);
                    for (const Value &x : run) MSG_WriteBits(&mb, x.v, x.bits);
                    const std::string where = "run " + std::to_string(runLength) + " lead " + std::to_string(lead) +
                                              " dest " + std::to_string(destLead) + " room " + std::to_string(room);
                    if (!taken) {
                        EXPECT_EQ(a, before) << where;
                        EXPECT_EQ(ma.bit, beforeMsg.bit) << where;
                        EXPECT_EQ(ma.cursize, beforeMsg.cursize) << where;
                        EXPECT_LT(room, 4096u) << where << ": refused with room to spare";
                        continue;
                    }
                    EXPECT_FALSE(mb.overflowed) << where << ": taken where a write would not fit";
                    EXPECT_EQ(a, b) << where;
                    EXPECT_EQ(ma.bit, mb.bit) << where;
                    EXPECT_EQ(ma.cursize, mb.cursize) << where;
                    EXPECT_EQ(ma.overflowed, mb.overflowed) << where;
                }
            }
        }
    }
    // Nothing to add is always taken; a raw byte message takes no run.
    Buffer raw(64, true), bits(64);
    const byte one[16] = {1};
    EXPECT_TRUE(MSG_WriteCodedBits(&bits.msg, one, 0));
    EXPECT_EQ(bits.msg.cursize, 0u);
    EXPECT_FALSE(MSG_WriteCodedBits(&raw.msg, one, 1));
    EXPECT_EQ(raw.msg.cursize, 0u);
}

// The size counts the byte the next bit goes into, so a message whose bits
// end on a byte boundary counts one byte no write reached. It is sent with
// the rest and must read as nothing, whatever the buffer held: every bit
// from the write position to the counted end is zero, for each way of
// writing (single values, byte runs, appended coded runs).
TEST(Msg, CountedBitsPastTheLastWriteAreZero) {
    tw::InitCoreServices();
    std::mt19937 rng(67);
    int boundaries[3] = {};
    for (int round = 0; round < 600; round++) {
        const int way = round % 3;
        std::vector<byte> bytes(512, 0xAA);
        msg_t msg;
        MSG_Init(&msg, bytes.data(), bytes.size());
        const int values = 1 + (int)(rng() % 12);
        for (int i = 0; i < values; i++) MSG_WriteBits(&msg, (int)rng(), 1 + (int)(rng() % 32));
        if (way == 1) {
            std::vector<byte> run(4 + rng() % 40);
            for (byte &b : run) b = (byte)rng();
            MSG_WriteData(&msg, run.data(), run.size());
        } else if (way == 2) {
            std::vector<byte> src(512, 0x55);
            msg_t from;
            MSG_Init(&from, src.data(), src.size());
            for (int i = 0; i < 20; i++) MSG_WriteBits(&from, (int)rng(), 1 + (int)(rng() % 32));
            std::vector<byte> coded((size_t)from.bit / 8 + 9, 0);
            MSG_CopyCodedBits(&from, 0, coded.data());
            ASSERT_TRUE(MSG_WriteCodedBits(&msg, coded.data(), from.bit));
        }
        ASSERT_FALSE(msg.overflowed);
        ASSERT_EQ(msg.cursize, (size_t)(msg.bit >> 3) + 1);
        const byte last = bytes[msg.cursize - 1];
        EXPECT_EQ(last >> (msg.bit & 7), 0) << "round " << round << ", bit " << msg.bit;
        if (!(msg.bit & 7)) boundaries[way]++;
    }
    // Each way ended on a boundary often enough to be tried there.
    for (int n : boundaries) EXPECT_GT(n, 5);
}

}  // namespace
