// The server's side of a client's channel: scrambling of messages both ways
// (worked vectors, round trips, and a check against an independent Python
// scrambler), the queue behind fragmented messages, and a client's header
// values that must not pick memory outside the command ring.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/strutil.h"
#include "net/msg.h"
#include "net/net.h"
#include "net/netchan.h"
#include "server/sv_local.h"
#include "support/test_support.h"
#include "support/loopback.h"
#include "support/server_channel.h"

namespace {

using tw::Loopback;
using tw::DrainLoop;
using tw::Bytes;


constexpr int kQport = 0x1d2;



using tw::Hex;

class SvNetchanTest : public ::testing::Test {
protected:
    void SetUp() override {
        tw::InitCoreServices();
        cl_ = tw::OpenServerChannel(kQport, 0x1234);
        cl_->state = CS_ACTIVE;
    }
    void TearDown() override { tw::CloseServerChannel(cl_.get()); }

    // Encodes data as a message to the client would be.
    Bytes Encode(Bytes data) {
        msg_t m;
        MSG_Init(&m, data.data(), data.size());
        m.cursize = data.size();
        SV_Netchan_Encode(cl_.get(), &m);
        return data;
    }

    // A message from the client as the channel leaves it: sequence and port
    // tag read raw, then the three header values in the bit stream, then
    // `tail` bytes of zero from 12 bytes past the read position. Returns the
    // bytes after Decode.
    Bytes DecodeFrom(int serverId, int messageAck, int reliableAck, size_t tail) {
        byte buf[256] = {};
        msg_t m;
        MSG_InitOOB(&m, buf, sizeof(buf));
        MSG_WriteLong(&m, 1);
        MSG_WriteShort(&m, kQport);
        MSG_Bitstream(&m);
        MSG_WriteLong(&m, serverId);
        MSG_WriteLong(&m, messageAck);
        MSG_WriteLong(&m, reliableAck);
        EXPECT_LE(m.cursize, 6u + 12u) << "header values too long for the layout";
        m.cursize = 6 + 12 + tail;
        MSG_BeginReadingOOB(&m);
        MSG_ReadLong(&m);
        MSG_ReadShort(&m);
        Bytes before(buf, buf + m.cursize);
        SV_Netchan_Decode(cl_.get(), &m);
        EXPECT_EQ(m.readcount, 6) << "decode moved the read position";
        EXPECT_TRUE(m.oob) << "decode changed the mode";
        Bytes after(buf, buf + m.cursize);
        for (size_t i = 0; i < 18; i++) EXPECT_EQ(before[i], after[i]) << "byte " << i << " touched";
        return Bytes(after.begin() + 18, after.end());
    }

    std::unique_ptr<client_t> cl_;
};

/* --------------------------------------------------------------- vectors */

// Worked by hand: challenge 0x1234, sequence 0x56, so the first key is 0x62;
// a character stirs the key as itself at even positions and doubled at odd.
TEST_F(SvNetchanTest, EncodeVectors) {
    struct Case {
        const char *what;
        const char *text;
        Bytes in, out;
    } cases[] = {
        {"4 bytes untouched", "ab", {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"shorter than 4 untouched", "ab", {9, 9}, {9, 9}},
        {"5th byte is the first scrambled", "ab", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0x03}},
        {"two characters", "ab", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0x03, 0xc7}},
        {"text starts again at its end", "a", {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0x03, 0xc1, 0xa0}},
        {"empty text keeps the key", "", {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0x62, 0x62, 0x62}},
        {"'%' counts as '.'", "%", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0x4c, 0x10}},
        {"byte 128 counts as '.'", "\x80", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0x4c, 0x10}},
        {"byte 255 counts as '.'", "\xff", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0x4c, 0x10}},
        {"'.' itself", ".", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0x4c, 0x10}},
        {"data bytes are XORed", "", {7, 7, 7, 7, 0xff, 0x62}, {7, 7, 7, 7, 0x9d, 0x00}},
    };
    cl_->netchan.outgoingSequence = 0x156;  // only the low byte keys
    for (const Case &c : cases) {
        Q_strncpyz(cl_->lastClientCommandString, c.text, sizeof(cl_->lastClientCommandString));
        EXPECT_EQ(Encode(c.in), c.out) << c.what;
    }
}

// challenge 0x1234 ^ server id 0x10 ^ acknowledge 0x20: first key 0x04.
TEST_F(SvNetchanTest, DecodeVectors) {
    Q_strncpyz(cl_->reliableCommands[3], "ab", sizeof(cl_->reliableCommands[3]));
    cl_->reliableSequence = 3;
    EXPECT_EQ(DecodeFrom(0x10, 0x20, 3, 0), Bytes{}) << "12 bytes after the header untouched";
    EXPECT_EQ(DecodeFrom(0x10, 0x20, 3, 1), (Bytes{0x65})) << "the 13th scrambles one";
    EXPECT_EQ(DecodeFrom(0x10, 0x20, 3, 2), (Bytes{0x65, 0xa1}));
    EXPECT_EQ(DecodeFrom(0x10, 0x20, 3 + 64, 2), (Bytes{0x65, 0xa1})) << "the ring wraps at 64";
    EXPECT_EQ(DecodeFrom(0x10, 0x20, 4, 3), (Bytes{0x04, 0x04, 0x04})) << "an empty command slot";
}

/* ----------------------------------------------- the client's acknowledge */

// A hostile acknowledge only ever picks a slot of the ring (ASan watches the
// far ones); it decodes as the slot it masks to.
TEST_F(SvNetchanTest, DecodeMasksAnyAcknowledge) {
    for (int i = 0; i < MAX_RELIABLE_COMMANDS; i++)
        snprintf(cl_->reliableCommands[i], sizeof(cl_->reliableCommands[i]), "cmd %d", i);
    for (int ack : {-1, -64, -65, INT_MIN, INT_MAX, 1000000, 64 * 1000 + 5}) {
        Bytes got = DecodeFrom(0x10, 0x20, ack, 8);
        Bytes want = DecodeFrom(0x10, 0x20, ack & (MAX_RELIABLE_COMMANDS - 1), 8);
        EXPECT_EQ(got, want) << "acknowledge " << ack;
    }
}

// Through the channel: a message whose reliable acknowledge is below zero or
// names a command never sent is refused; one in range is unscrambled.
TEST_F(SvNetchanTest, ProcessRefusesImpossibleAcknowledges) {
    netchan_t client;
    Netchan_Setup(NS_CLIENT, &client, Loopback(), kQport);
    cl_->reliableSequence = 10;
    Q_strncpyz(cl_->reliableCommands[10], "print hi", sizeof(cl_->reliableCommands[10]));

    struct Case {
        int ack;
        bool accepted;
    } cases[] = {{-1, false}, {INT_MIN, false}, {11, false}, {1 << 20, false}, {0, true}, {10, true}};
    for (const Case &c : cases) {
        byte out[64] = {};
        msg_t m;
        MSG_Init(&m, out, sizeof(out));
        MSG_WriteLong(&m, 5);
        MSG_WriteLong(&m, 6);
        MSG_WriteLong(&m, c.ack);
        for (int i = 0; i < 10; i++) MSG_WriteByte(&m, 0x41);
        Netchan_Transmit(&client, m.cursize, m.data);

        static byte in[MAX_MSGLEN];
        msg_t r;
        MSG_Init(&r, in, sizeof(in));
        netadr_t from;
        ASSERT_TRUE(NET_GetLoopPacket(NS_SERVER, &from, &r));
        EXPECT_EQ((bool)SV_Netchan_Process(cl_.get(), &r), c.accepted) << "acknowledge " << c.ack;
        if (c.accepted) {
            // Scrambling twice restores: re-scrambling gives back what was sent.
            SV_Netchan_Decode(cl_.get(), &r);
            EXPECT_EQ(0, memcmp(r.data + 6, out, m.cursize));
        }
    }
}

/* ----------------------------------------------------------- round trips */

TEST_F(SvNetchanTest, ScramblingTwiceRestores) {
    std::mt19937 rng(21);
    for (int round = 0; round < 50; round++) {
        Bytes data(rng() % 300);
        for (auto &b : data) b = (byte)rng();
        std::string text;
        for (size_t n = rng() % 20; n; n--) text += (char)(1 + rng() % 255);
        Q_strncpyz(cl_->lastClientCommandString, text.c_str(), sizeof(cl_->lastClientCommandString));
        cl_->challenge = (int32_t)rng();
        cl_->netchan.outgoingSequence = (int32_t)(rng() & 0x7fffffff);
        EXPECT_EQ(Encode(Encode(data)), data);
    }
}

// The same inputs through an independent scrambler written in Python.
TEST_F(SvNetchanTest, MatchesIndependentScrambler) {
    std::mt19937 rng(6121);
    std::string input;
    std::vector<Bytes> ours;
    for (int round = 0; round < 60; round++) {
        Bytes data(rng() % 200);
        for (auto &b : data) b = (byte)rng();
        std::string text;
        size_t n = round % 5 == 0 ? 0 : rng() % 40;
        for (; n; n--) {
            int pick = (int)(rng() % 8);
            text += pick == 0 ? '%' : pick == 1 ? (char)(128 + rng() % 128) : (char)(32 + rng() % 95);
        }
        Q_strncpyz(cl_->lastClientCommandString, text.c_str(), sizeof(cl_->lastClientCommandString));
        cl_->challenge = (int32_t)rng();
        cl_->netchan.outgoingSequence = (int32_t)(rng() & 0x7fffffff);
        int key = (cl_->challenge ^ cl_->netchan.outgoingSequence) & 0xff;
        ours.push_back(Encode(data));
        Bytes textBytes(text.begin(), text.end());
        // Messages under 4 bytes are left alone by rule, which the start
        // position alone gives for the Python side.
        input += "4 " + std::to_string(key) + " " + Hex(textBytes) + " " + Hex(data) + "\n";
    }

    tw::TempDir dir;
    std::string in = dir.path() + "/in.txt";
    FILE *f = fopen(in.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(input.c_str(), f);
    fclose(f);
    std::string cmd = "/usr/bin/python3 " + std::string(TEST_SOURCE_DIR) + "/server/netchan_scramble.py < " + in;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> theirs;
    char line[4096];
    while (fgets(line, sizeof(line), p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        theirs.push_back(s);
    }
    ASSERT_EQ(pclose(p), 0);
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); i++) EXPECT_EQ(Hex(ours[i]), theirs[i]) << "input " << i;
}

/* ------------------------------------------------------------- the queue */

// Unscrambles a packet the client received, as the client would: the key
// from the challenge and the packet's own sequence.
Bytes Unscramble(const client_t *cl, const Bytes &payload, uint32_t sequence) {
    client_t copy_keys;
    memset(&copy_keys, 0, sizeof(copy_keys));
    copy_keys.challenge = cl->challenge;
    copy_keys.netchan.outgoingSequence = (int32_t)sequence;
    memcpy(copy_keys.lastClientCommandString, cl->lastClientCommandString, sizeof(cl->lastClientCommandString));
    Bytes data = payload;
    msg_t m;
    MSG_Init(&m, data.data(), data.size());
    m.cursize = data.size();
    SV_Netchan_Encode(&copy_keys, &m);
    return data;
}

uint32_t Le32(const Bytes &p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Random bytes, which the bit stream cannot shrink.
Bytes Message(size_t length, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(length);
    for (auto &x : b) x = (byte)rng();
    return b;
}

// The body written into a message as the server writes one, with the
// end-of-message operation after it when asked.
Bytes Written(const Bytes &body, bool closed) {
    static byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    MSG_WriteData(&m, body.data(), body.size());
    if (closed) MSG_WriteByte(&m, 11);
    return Bytes(buf, buf + m.cursize);
}

void Send(client_t *cl, const Bytes &body) {
    static byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    MSG_WriteData(&m, body.data(), body.size());
    SV_Netchan_Transmit(cl, &m);
}

TEST_F(SvNetchanTest, QueuedMessagesGoOutInOrderWithTheirOwnSequence) {
    Q_strncpyz(cl_->lastClientCommandString, "userinfo x", sizeof(cl_->lastClientCommandString));
    cl_->netchan.outgoingSequence = 40;
    Send(cl_.get(), Message(8000, 1));  // at least seven fragments
    Bytes small[3] = {Message(30, 2), Message(40, 3), Message(50, 4)};
    for (const Bytes &b : small) {
        ASSERT_TRUE(cl_->netchan.unsentFragments);
        Send(cl_.get(), b);
    }
    EXPECT_EQ(cl_->netchan_queue_length, 3);
    while (cl_->netchan.unsentFragments) SV_Netchan_TransmitNextFragment(cl_.get());
    EXPECT_EQ(cl_->netchan_start_queue, nullptr);
    EXPECT_EQ(cl_->netchan_end_queue, &cl_->netchan_start_queue);
    EXPECT_EQ(cl_->netchan_queue_length, 0);

    std::vector<Bytes> packets = DrainLoop(NS_CLIENT);
    ASSERT_GE(packets.size(), 3u + 7u);
    size_t fragments = packets.size() - 3;
    for (size_t i = 0; i < fragments; i++) EXPECT_EQ(Le32(packets[i]), 40u | FRAGMENT_BIT) << "fragment " << i;
    for (int i = 0; i < 3; i++) {
        const Bytes &p = packets[fragments + i];
        uint32_t sequence = Le32(p);
        EXPECT_EQ(sequence, 41u + (uint32_t)i);
        Bytes body = Unscramble(cl_.get(), Bytes(p.begin() + 4, p.end()), sequence);
        EXPECT_EQ(body, Written(small[i], true)) << "queued message " << i;
    }
}

TEST_F(SvNetchanTest, TinyMessageGoesOutUnscrambled) {
    Q_strncpyz(cl_->lastClientCommandString, "abc", sizeof(cl_->lastClientCommandString));
    Bytes body = Written(Bytes{0, 0}, true);
    ASSERT_LE(body.size(), 4u);
    Send(cl_.get(), Bytes{0, 0});
    std::vector<Bytes> packets = DrainLoop(NS_CLIENT);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Bytes(packets[0].begin() + 4, packets[0].end()), body);
}

// A client that never lets the fragments finish is dropped once its queue
// is full, and the queue is freed (ASan's leak check watches it).
TEST_F(SvNetchanTest, OverflowingTheQueueDropsTheClient) {
    // The channel part way into a largest message, which no number of
    // sends below the cap can finish.
    cl_->netchan.unsentFragments = qtrue;
    cl_->netchan.unsentLength = MAX_MSGLEN;
    cl_->netchan.unsentFragmentStart = 0;
    for (int i = 0; i < SV_NETCHAN_MAX_QUEUE; i++) {
        Send(cl_.get(), Message(100, (unsigned)i));
        ASSERT_EQ(cl_->state, CS_ACTIVE) << "dropped after " << i;
    }
    ASSERT_TRUE(cl_->netchan.unsentFragments);
    EXPECT_EQ(cl_->netchan_queue_length, SV_NETCHAN_MAX_QUEUE);
    Send(cl_.get(), Message(100, 9));
    EXPECT_EQ(cl_->state, CS_ZOMBIE);
    EXPECT_EQ(cl_->netchan_start_queue, nullptr);
    EXPECT_EQ(cl_->netchan_end_queue, &cl_->netchan_start_queue);
    EXPECT_EQ(cl_->netchan_queue_length, 0);
}

TEST_F(SvNetchanTest, UnsetQueueIsADropError) {
    cl_->netchan_end_queue = nullptr;
    Send(cl_.get(), Message(5000, 1));
    ASSERT_TRUE(cl_->netchan.unsentFragments);
    // Only the call that finds the fragments done looks at the queue.
    EXPECT_THROW(
        {
            for (int i = 0; i < 100; i++) SV_Netchan_TransmitNextFragment(cl_.get());
        },
        EngineError);
    EXPECT_FALSE(cl_->netchan.unsentFragments);
    cl_->netchan_end_queue = &cl_->netchan_start_queue;
}

}  // namespace
