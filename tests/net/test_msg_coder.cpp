// The bit stream's table coder against the tree-walking coder it replaced
// (tests/net/msg_reference.cpp): on random messages of every primitive, in
// buffers of every size from a few bytes up, the two must leave the same
// bytes and the same message state after each write, and read the same
// values with the same state after each read.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/huffman.h"
#include "net/msg.h"
#include "net/msg_reference.h"
#include "support/test_support.h"

namespace {

enum Op {
    OP_BITS, OP_BYTE, OP_SVC, OP_SHORT, OP_LONG, OP_FLOAT, OP_DATA, OP_STRING, OP_BIG_STRING,
    OP_ANGLE8, OP_ANGLE16, OP_DELTA, OP_DELTA_FLOAT, OP_DELTA_KEY, OP_CHAR, OP_STRING_LINE,
    OP_COORD, OP_DIR, OP_COUNT
};

// Whole-byte kinds, the only ones raw mode carries.
bool RawModeKind(Op op) {
    return op == OP_BYTE || op == OP_SVC || op == OP_SHORT || op == OP_LONG || op == OP_FLOAT ||
           op == OP_CHAR || op == OP_DIR;
}

int RandomBits(std::mt19937 &rng) {
    int n = 1 + (int)(rng() % 32);
    return (rng() & 1) && n < 32 ? -n : n;
}

float RandomFloat(std::mt19937 &rng) {
    switch (rng() % 3) {
    case 0: return (float)(int)(rng() % 2001) - 1000.0f;
    case 1: return std::uniform_real_distribution<float>(-4000.0f, 4000.0f)(rng);
    default: {
        uint32_t bits = rng();
        float f;
        memcpy(&f, &bits, sizeof(f));
        return f != f ? 0.5f : f;  // a NaN never equals itself as a delta
    }
    }
}

// Texts of game-like characters, sometimes longer than the string limits.
std::string RandomText(std::mt19937 &rng, size_t bigLimit) {
    size_t len = rng() % 24;
    if (rng() % 16 == 0) len = MSG_MAX_STRING - 2 + rng() % 4;
    if (bigLimit && rng() % 32 == 0) len = bigLimit - 2 + rng() % 4;
    std::string s(len, ' ');
    for (auto &c : s) c = (char)(1 + rng() % 255);
    return s;
}

struct Pair {
    std::vector<byte> oldBytes, newBytes;
    msg_t oldMsg, newMsg;
};

void ExpectSameState(const Pair &p, const std::string &where) {
    ASSERT_EQ(p.oldBytes, p.newBytes) << where;
    ASSERT_EQ(p.oldMsg.overflowed, p.newMsg.overflowed) << where;
    ASSERT_EQ(p.oldMsg.cursize, p.newMsg.cursize) << where;
    ASSERT_EQ(p.oldMsg.bit, p.newMsg.bit) << where;
    ASSERT_EQ(p.oldMsg.readcount, p.newMsg.readcount) << where;
}

void WriteBoth(Pair &p, Op op, std::mt19937 &rng) {
    msg_t *a = &p.oldMsg, *b = &p.newMsg;
    int v = (int)rng(), w = (int)rng(), bits = RandomBits(rng);
    float f = RandomFloat(rng), g = rng() % 2 ? f : RandomFloat(rng);
    if (rng() % 2) w = v;  // unchanged deltas write one bit
    switch (op) {
    case OP_BITS: OldMSG_WriteBits(a, v, bits); MSG_WriteBits(b, v, bits); break;
    case OP_BYTE: case OP_CHAR: case OP_DIR: OldMSG_WriteByte(a, v); MSG_WriteByte(b, v); break;
    case OP_SVC: OldMSG_WriteSVC(a, v); MSG_WriteSVC(b, v); break;
    case OP_SHORT: OldMSG_WriteShort(a, v); MSG_WriteShort(b, v); break;
    case OP_LONG: OldMSG_WriteLong(a, v); MSG_WriteLong(b, v); break;
    case OP_FLOAT: OldMSG_WriteFloat(a, f); MSG_WriteFloat(b, f); break;
    case OP_DATA: {
        std::vector<byte> data(rng() % 40);
        for (auto &x : data) x = (byte)rng();
        OldMSG_WriteData(a, data.data(), data.size());
        MSG_WriteData(b, data.data(), data.size());
        break;
    }
    case OP_STRING: case OP_STRING_LINE: {
        std::string s = RandomText(rng, 0);
        const char *text = rng() % 20 ? s.c_str() : nullptr;
        OldMSG_WriteString(a, text);
        MSG_WriteString(b, text);
        break;
    }
    case OP_BIG_STRING: {
        std::string s = RandomText(rng, MSG_MAX_BIG_STRING);
        OldMSG_WriteBigString(a, s.c_str());
        MSG_WriteBigString(b, s.c_str());
        break;
    }
    case OP_ANGLE8: OldMSG_WriteAngle8(a, f); MSG_WriteAngle8(b, f); break;
    case OP_ANGLE16: OldMSG_WriteAngle16(a, f); MSG_WriteAngle16(b, f); break;
    case OP_DELTA: case OP_COORD: OldMSG_WriteDelta(a, v, w, bits); MSG_WriteDelta(b, v, w, bits); break;
    case OP_DELTA_FLOAT: OldMSG_WriteDeltaFloat(a, f, g); MSG_WriteDeltaFloat(b, f, g); break;
    case OP_DELTA_KEY: OldMSG_WriteDeltaKey(a, v ^ w, v, w, bits); MSG_WriteDeltaKey(b, v ^ w, v, w, bits); break;
    default: break;
    }
}

// Reads one value with both coders and returns both results as text, so
// every kind (floats bit for bit, strings, directions) compares the same way.
void ReadBoth(Pair &p, Op op, std::mt19937 &rng, std::string *oldOut, std::string *newOut) {
    msg_t *a = &p.oldMsg, *b = &p.newMsg;
    int v = (int)rng(), bits = RandomBits(rng);
    float f = RandomFloat(rng);
    auto fl = [](float x) {
        uint32_t u;
        memcpy(&u, &x, sizeof(u));
        return std::to_string(u);
    };
    auto num = [](int x) { return std::to_string(x); };
    switch (op) {
    case OP_BITS: *oldOut = num(OldMSG_ReadBits(a, bits)); *newOut = num(MSG_ReadBits(b, bits)); break;
    case OP_BYTE: *oldOut = num(OldMSG_ReadByte(a)); *newOut = num(MSG_ReadByte(b)); break;
    case OP_CHAR: *oldOut = num(OldMSG_ReadChar(a)); *newOut = num(MSG_ReadChar(b)); break;
    case OP_SVC: *oldOut = num(OldMSG_ReadSVC(a)); *newOut = num(MSG_ReadSVC(b)); break;
    case OP_SHORT: *oldOut = num(OldMSG_ReadShort(a)); *newOut = num(MSG_ReadShort(b)); break;
    case OP_LONG: *oldOut = num(OldMSG_ReadLong(a)); *newOut = num(MSG_ReadLong(b)); break;
    case OP_FLOAT: *oldOut = fl(OldMSG_ReadFloat(a)); *newOut = fl(MSG_ReadFloat(b)); break;
    case OP_DATA: {
        int n = (int)(rng() % 40);
        std::vector<byte> x(n + 1, 0x5A), y(n + 1, 0x5A);
        OldMSG_ReadData(a, x.data(), n);
        MSG_ReadData(b, y.data(), n);
        *oldOut = std::string(x.begin(), x.end());
        *newOut = std::string(y.begin(), y.end());
        break;
    }
    case OP_STRING: *oldOut = OldMSG_ReadString(a); *newOut = MSG_ReadString(b); break;
    case OP_BIG_STRING: *oldOut = OldMSG_ReadBigString(a); *newOut = MSG_ReadBigString(b); break;
    case OP_STRING_LINE: *oldOut = OldMSG_ReadStringLine(a); *newOut = MSG_ReadStringLine(b); break;
    case OP_ANGLE8: *oldOut = fl(OldMSG_ReadAngle8(a)); *newOut = fl(MSG_ReadAngle8(b)); break;
    case OP_ANGLE16: *oldOut = fl(OldMSG_ReadAngle16(a)); *newOut = fl(MSG_ReadAngle16(b)); break;
    case OP_COORD: *oldOut = fl(OldMSG_ReadCoord(a)); *newOut = fl(MSG_ReadCoord(b)); break;
    case OP_DIR: {
        vec3_t x, y;
        OldMSG_ReadDir(a, x);
        MSG_ReadDir(b, y);
        *oldOut = fl(x[0]) + " " + fl(x[1]) + " " + fl(x[2]);
        *newOut = fl(y[0]) + " " + fl(y[1]) + " " + fl(y[2]);
        break;
    }
    case OP_DELTA: *oldOut = num(OldMSG_ReadDelta(a, v, bits)); *newOut = num(MSG_ReadDelta(b, v, bits)); break;
    case OP_DELTA_FLOAT: *oldOut = fl(OldMSG_ReadDeltaFloat(a, f)); *newOut = fl(MSG_ReadDeltaFloat(b, f)); break;
    case OP_DELTA_KEY: *oldOut = num(OldMSG_ReadDeltaKey(a, v, v, bits)); *newOut = num(MSG_ReadDeltaKey(b, v, v, bits)); break;
    default: break;
    }
}

// Buffers from a few bytes (every write near the end) to many (the table
// paths throughout), filled with the same garbage so kept bits show.
size_t RandomRoom(std::mt19937 &rng) {
    static const size_t rooms[] = {4, 5, 6, 9, 12, 16, 23, 40, 64, 200, 1500, 9000};
    return rooms[rng() % (sizeof(rooms) / sizeof(rooms[0]))];
}

void InitPair(Pair &p, size_t room, std::mt19937 &rng, bool oob) {
    p.oldBytes.resize(room);
    for (auto &x : p.oldBytes) x = (byte)rng();
    p.newBytes = p.oldBytes;
    if (oob) {
        MSG_InitOOB(&p.oldMsg, p.oldBytes.data(), room);
        MSG_InitOOB(&p.newMsg, p.newBytes.data(), room);
    } else {
        MSG_Init(&p.oldMsg, p.oldBytes.data(), room);
        MSG_Init(&p.newMsg, p.newBytes.data(), room);
    }
}

Op RandomOp(std::mt19937 &rng, bool oob) {
    for (;;) {
        Op op = (Op)(rng() % OP_COUNT);
        if (!oob || RawModeKind(op)) return op;
    }
}

TEST(MsgCoder, WritesLeaveTheOldCodersBytesAndState) {
    tw::InitCoreServices();
    MSG_InitHuffman();
    ASSERT_TRUE(msgHuff.tables.usable);
    std::mt19937 rng(2024);
    for (int round = 0; round < 1500; round++) {
        bool oob = round % 10 == 9;
        Pair p;
        InitPair(p, RandomRoom(rng), rng, oob);
        // A stream may resume in the middle of a byte that holds other bits.
        if (!oob && rng() % 3 == 0) {
            p.oldMsg.bit = p.newMsg.bit = (int)(rng() % 13);
            p.oldMsg.cursize = p.newMsg.cursize = (size_t)(p.oldMsg.bit >> 3) + 1;
        }
        int ops = 1 + (int)(rng() % 60);
        for (int i = 0; i < ops; i++) {
            Op op = RandomOp(rng, oob);
            std::mt19937 same = rng;
            WriteBoth(p, op, same);
            rng.discard(64);
            ExpectSameState(p, "round " + std::to_string(round) + " write " + std::to_string(i) + " kind " +
                                   std::to_string(op) + " room " + std::to_string(p.oldBytes.size()));
            if (HasFatalFailure()) return;
        }
    }
}

TEST(MsgCoder, ReadsGiveTheOldCodersValuesAndState) {
    tw::InitCoreServices();
    MSG_InitHuffman();
    std::mt19937 rng(77);
    for (int round = 0; round < 1500; round++) {
        bool oob = round % 10 == 9;
        Pair p;
        InitPair(p, RandomRoom(rng), rng, oob);
        // Half the rounds read a real message, half garbage (which reaches
        // the code no writer sends, and runs off the data's end).
        if (round % 2 == 0) {
            int ops = 1 + (int)(rng() % 40);
            for (int i = 0; i < ops; i++) {
                std::mt19937 same = rng;
                WriteBoth(p, RandomOp(rng, oob), same);
                rng.discard(64);
            }
            p.oldMsg.overflowed = p.newMsg.overflowed = qfalse;
        } else {
            p.oldMsg.cursize = p.newMsg.cursize = rng() % (p.oldBytes.size() + 1);
        }
        if (oob) {
            MSG_BeginReadingOOB(&p.oldMsg);
            MSG_BeginReadingOOB(&p.newMsg);
        } else {
            MSG_BeginReading(&p.oldMsg);
            MSG_BeginReading(&p.newMsg);
        }
        int ops = 1 + (int)(rng() % 60);
        for (int i = 0; i < ops; i++) {
            Op op = RandomOp(rng, oob);
            std::mt19937 same = rng;
            std::string a, b;
            ReadBoth(p, op, same, &a, &b);
            rng.discard(64);
            std::string where = "round " + std::to_string(round) + " read " + std::to_string(i) + " kind " +
                                std::to_string(op) + " room " + std::to_string(p.oldBytes.size());
            ASSERT_EQ(a, b) << where;
            ExpectSameState(p, where);
            if (HasFatalFailure()) return;
        }
    }
}

// Long data reads, as animation files make, of bytes mostly small (the
// short codes several of which fit one table lookup), across the end of
// the data and of the buffer, give the old coder's bytes and state.
TEST(MsgCoder, LongDataReadsGiveTheOldCodersBytesAndState) {
    tw::InitCoreServices();
    MSG_InitHuffman();
    std::mt19937 rng(91);
    for (int round = 0; round < 120; round++) {
        Pair p;
        InitPair(p, 1500 + rng() % 8000, rng, false);
        std::vector<byte> payload(rng() % (p.oldBytes.size() + 200));
        for (auto &x : payload) x = (byte)(rng() % 4 ? rng() % 3 : rng());
        OldMSG_WriteData(&p.oldMsg, payload.data(), payload.size());
        MSG_WriteData(&p.newMsg, payload.data(), payload.size());
        p.oldMsg.overflowed = p.newMsg.overflowed = qfalse;
        if (round % 3 == 2) p.oldMsg.cursize = p.newMsg.cursize = rng() % (p.oldMsg.cursize + 1);
        MSG_BeginReading(&p.oldMsg);
        MSG_BeginReading(&p.newMsg);
        for (int i = 0; i < 12; i++) {
            const int n = 1 + (int)(rng() % 3000);
            std::vector<byte> x(n, 0x5A), y(n, 0x5A);
            OldMSG_ReadData(&p.oldMsg, x.data(), n);
            MSG_ReadData(&p.newMsg, y.data(), n);
            const std::string where = "round " + std::to_string(round) + " read " + std::to_string(i);
            ASSERT_EQ(x, y) << where;
            ExpectSameState(p, where);
            if (HasFatalFailure()) return;
        }
    }
}

// The code no writer sends, at every bit offset and after every raw prefix,
// ends the data the same way in both coders, in a buffer roomy enough for
// the table path.
TEST(MsgCoder, NotYetTransmittedCodeAtEveryOffset) {
    tw::InitCoreServices();
    MSG_InitHuffman();
    std::vector<bool> path;
    for (const HuffNode *n = msgHuff.decompressor.leafOf[HUFF_NYT]; n->parent; n = n->parent)
        path.insert(path.begin(), n->parent->right == n);
    for (int offset = 0; offset < 16; offset++) {
        for (int bits : {8, 9, 15, 16, 17, 32, -32, -12}) {
            Pair p;
            p.oldBytes.assign(64, 0xA5);
            int pos = offset + ((bits < 0 ? -bits : bits) & 7);
            for (bool bit : path) Huff_PutBitAt(bit, p.oldBytes.data(), pos++, 64 * 8);
            p.newBytes = p.oldBytes;
            MSG_Init(&p.oldMsg, p.oldBytes.data(), 64);
            MSG_Init(&p.newMsg, p.newBytes.data(), 64);
            p.oldMsg.cursize = p.newMsg.cursize = 40;
            p.oldMsg.bit = p.newMsg.bit = offset;
            int a = OldMSG_ReadBits(&p.oldMsg, bits), b = MSG_ReadBits(&p.newMsg, bits);
            EXPECT_EQ(a, b) << offset << " " << bits;
            ExpectSameState(p, "offset " + std::to_string(offset) + " bits " + std::to_string(bits));
            EXPECT_EQ(p.newMsg.bit, 40 * 8);
        }
    }
}

}  // namespace
