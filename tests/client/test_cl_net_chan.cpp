// The client's side of its channel: scrambling of its messages both ways
// (worked vectors, round trips, the tests' own Python protocol code), and end
// to end against the server's side of the same channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "core/common.h"
#include "core/strutil.h"
#include "net/msg.h"
#include "net/netchan.h"
#include "server/sv_local.h"
#include "support/test_support.h"
#include "support/loopback.h"
#include "support/server_channel.h"

namespace {

using tw::Loopback;
using tw::DrainLoop;
using tw::Bytes;


using tw::Hex;

Bytes FromHex(const std::string &h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back((byte)std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
}

class ClNetchanTest : public ::testing::Test {
protected:
    void SetUp() override {
        tw::InitCoreServices();
        memset(&clc, 0, sizeof(clc));
        clc.challenge = 0x1234;
        Q_strncpyz(clc.serverCommands[3], "ab", sizeof(clc.serverCommands[3]));
        Q_strncpyz(clc.reliableCommands[3], "ab", sizeof(clc.reliableCommands[3]));
    }

    // A client message: the three header values in the bit stream, then
    // `tail` zero bytes from byte 12 on. Returns the bytes after encoding.
    Bytes EncodeHeader(int serverId, int messageAck, int reliableAck, size_t tail, Bytes *before = nullptr) {
        byte buf[256] = {};
        msg_t m;
        MSG_Init(&m, buf, sizeof(buf));
        MSG_Bitstream(&m);
        MSG_WriteLong(&m, serverId);
        MSG_WriteLong(&m, messageAck);
        MSG_WriteLong(&m, reliableAck);
        EXPECT_LE(m.cursize, 12u) << "header values too long for the layout";
        m.cursize = 12 + tail;
        m.readcount = 7;
        m.bit = 3;
        if (before) before->assign(buf, buf + m.cursize);
        CL_Netchan_Encode(&m);
        EXPECT_EQ(m.readcount, 7) << "encode moved the read position";
        EXPECT_EQ(m.bit, 3) << "encode moved the bit position";
        EXPECT_FALSE(m.oob) << "encode changed the mode";
        return Bytes(buf, buf + m.cursize);
    }

    // A server message as the channel leaves it: the sequence read raw, the
    // reliable acknowledge in the bit stream, `tail` zero bytes from 4 past
    // the read position. Returns the bytes after decoding, past the header.
    Bytes DecodeFrom(int sequence, int reliableAck, size_t tail) {
        byte buf[256] = {};
        msg_t m;
        MSG_InitOOB(&m, buf, sizeof(buf));
        MSG_WriteLong(&m, sequence);
        MSG_Bitstream(&m);
        MSG_WriteLong(&m, reliableAck);
        EXPECT_LE(m.cursize, 8u);
        m.cursize = 8 + tail;
        MSG_BeginReadingOOB(&m);
        MSG_ReadLong(&m);
        Bytes before(buf, buf + 8);
        CL_Netchan_Decode(&m);
        EXPECT_EQ(m.readcount, 4) << "decode moved the read position";
        EXPECT_TRUE(m.oob) << "decode changed the mode";
        EXPECT_EQ(Bytes(buf, buf + 8), before) << "header bytes touched";
        return Bytes(buf + 8, buf + m.cursize);
    }
};

/* --------------------------------------------------------------- vectors */

// Worked by hand: challenge 0x1234 keeps 0x34; server id 0x10 and message
// acknowledge 0x20 make the first key 0x04; 'a' stirs it at an even
// position as itself (0x65), 'b' at an odd one doubled (0x65 ^ 0xc4).
TEST_F(ClNetchanTest, EncodeVectors) {
    Bytes before;
    Bytes out = EncodeHeader(0x10, 0x20, 3, 0, &before);
    EXPECT_EQ(out, before) << "a message of 12 bytes goes out untouched";

    out = EncodeHeader(0x10, 0x20, 3, 1, &before);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), Bytes(before.begin(), before.begin() + 12));
    EXPECT_EQ(out[12], 0x65) << "13 bytes: only the last scrambles";

    out = EncodeHeader(0x10, 0x20, 3, 3);
    EXPECT_EQ(Bytes(out.begin() + 12, out.end()), (Bytes{0x65, 0xa1, 0xc0})) << "the text starts again";

    out = EncodeHeader(0x10, 0x20, 3 + 64, 2);
    EXPECT_EQ(Bytes(out.begin() + 12, out.end()), (Bytes{0x65, 0xa1})) << "the ring wraps at 64";

    out = EncodeHeader(0x10, 0x20, 4, 3);
    EXPECT_EQ(Bytes(out.begin() + 12, out.end()), (Bytes{0x04, 0x04, 0x04})) << "an empty slot keeps the key";
}

TEST_F(ClNetchanTest, UnprintableCharactersStirAsDot) {
    // '.' is 0x2e: 0x04 ^ 0x2e = 0x2a, then 0x2a ^ 0x5c = 0x76.
    for (const char *text : {".", "%", "\x80", "\xff"}) {
        Q_strncpyz(clc.serverCommands[5], text, sizeof(clc.serverCommands[5]));
        Bytes out = EncodeHeader(0x10, 0x20, 5, 2);
        EXPECT_EQ(Bytes(out.begin() + 12, out.end()), (Bytes{0x2a, 0x76})) << Hex(Bytes(text, text + 1));
    }
}

// The server message keys from the packet's first byte, the low byte of the
// sequence: 0x56 ^ 0x34 = 0x62, stirred by the client's own command.
TEST_F(ClNetchanTest, DecodeVectors) {
    EXPECT_EQ(DecodeFrom(0x156, 3, 0), Bytes{});
    EXPECT_EQ(DecodeFrom(0x156, 3, 2), (Bytes{0x03, 0xc7}));
    EXPECT_EQ(DecodeFrom(0x156, 4, 3), (Bytes{0x62, 0x62, 0x62})) << "an empty slot";
}

TEST_F(ClNetchanTest, ScramblingTwiceGivesTheBytesBack) {
    std::mt19937 rng(7);
    for (int n = 0; n < 50; n++) {
        for (int i = 0; i < CL_MAX_RELIABLE_COMMANDS; i++) {
            std::string s(rng() % 40, ' ');
            for (char &c : s) c = (char)(1 + rng() % 255);
            Q_strncpyz(clc.serverCommands[i], s.c_str(), sizeof(clc.serverCommands[i]));
        }
        byte buf[512];
        msg_t m;
        MSG_Init(&m, buf, sizeof(buf));
        MSG_WriteLong(&m, (int)rng());
        MSG_WriteLong(&m, (int)rng());
        MSG_WriteLong(&m, (int)rng());
        while (m.cursize < 12 + rng() % 300) MSG_WriteByte(&m, (int)(rng() & 0xff));
        Bytes plain(buf, buf + m.cursize);
        CL_Netchan_Encode(&m);
        CL_Netchan_Encode(&m);
        EXPECT_EQ(Bytes(buf, buf + m.cursize), plain);
    }
}

/* --------------------------------------------- against the server's side */



// Messages both ways over the loopback channel, each end scrambling with its
// own records, each reading back what the other wrote.
TEST_F(ClNetchanTest, EndToEndWithTheServersSide) {
    const int qport = 0x2a7;
    auto sv = tw::OpenServerChannel(qport, clc.challenge);
    Netchan_Setup(NS_CLIENT, &clc.netchan, Loopback(), qport);

    std::mt19937 rng(11);
    for (int round = 1; round <= 40; round++) {
        // Client to server: the server keys with its own command the client
        // acknowledges.
        int ack = (int)(rng() % 200);
        std::string command = "cs " + std::to_string(rng()) + " %s \x81";
        Q_strncpyz(sv->reliableCommands[ack & 63], command.c_str(), sizeof(sv->reliableCommands[0]));
        Q_strncpyz(clc.serverCommands[ack & 63], command.c_str(), sizeof(clc.serverCommands[0]));
        sv->reliableSequence = ack;

        static byte data[MAX_MSGLEN];
        msg_t out;
        MSG_Init(&out, data, sizeof(data));
        MSG_Bitstream(&out);
        MSG_WriteLong(&out, 77);
        MSG_WriteLong(&out, round);
        MSG_WriteLong(&out, ack);
        size_t extra = rng() % 1800;  // some messages fragment
        for (size_t i = 0; i < extra; i++) MSG_WriteByte(&out, (int)(i * 7 & 0xff));
        CL_Netchan_Transmit(&clc.netchan, &out);
        while (clc.netchan.unsentFragments) CL_Netchan_TransmitNextFragment(&clc.netchan);

        bool got = false;
        for (const Bytes &p : DrainLoop(NS_SERVER)) {
            static byte in[MAX_MSGLEN];
            memcpy(in, p.data(), p.size());
            msg_t m;
            MSG_Init(&m, in, sizeof(in));
            m.cursize = p.size();
            if (!SV_Netchan_Process(sv.get(), &m)) continue;
            got = true;
            MSG_Bitstream(&m);
            EXPECT_EQ(MSG_ReadLong(&m), 77);
            EXPECT_EQ(MSG_ReadLong(&m), round);
            EXPECT_EQ(MSG_ReadLong(&m), ack);
            bool same = true;
            for (size_t i = 0; i < extra; i++) same = same && MSG_ReadByte(&m) == (int)(i * 7 & 0xff);
            EXPECT_TRUE(same) << "round " << round;
            EXPECT_EQ(MSG_ReadByte(&m), 5) << "clc_EOF closes the message";
        }
        EXPECT_TRUE(got) << "round " << round;

        // Server to client: the client keys with its own command the server
        // acknowledges, and the server stirs with the last it executed.
        int rack = (int)(rng() % 100);
        std::string mine = "userinfo " + std::to_string(rng());
        Q_strncpyz(clc.reliableCommands[rack & 63], mine.c_str(), sizeof(clc.reliableCommands[0]));
        Q_strncpyz(sv->lastClientCommandString, mine.c_str(), sizeof(sv->lastClientCommandString));
        MSG_Init(&out, data, sizeof(data));
        MSG_Bitstream(&out);
        MSG_WriteLong(&out, rack);
        extra = rng() % 1800;
        for (size_t i = 0; i < extra; i++) MSG_WriteByte(&out, (int)(i * 13 & 0xff));
        SV_Netchan_Transmit(sv.get(), &out);
        while (sv->netchan.unsentFragments || sv->netchan_start_queue) SV_Netchan_TransmitNextFragment(sv.get());

        got = false;
        for (const Bytes &p : DrainLoop(NS_CLIENT)) {
            static byte in[MAX_MSGLEN];
            memcpy(in, p.data(), p.size());
            msg_t m;
            MSG_Init(&m, in, sizeof(in));
            m.cursize = p.size();
            if (!CL_Netchan_Process(&clc.netchan, &m)) continue;
            got = true;
            MSG_Bitstream(&m);
            EXPECT_EQ(MSG_ReadLong(&m), rack);
            bool same = true;
            for (size_t i = 0; i < extra; i++) same = same && MSG_ReadByte(&m) == (int)(i * 13 & 0xff);
            EXPECT_TRUE(same) << "round " << round;
            EXPECT_EQ(MSG_ReadByte(&m), 11) << "svc_EOF closes the message";
        }
        EXPECT_TRUE(got) << "round " << round;
    }
    SV_Netchan_ClearQueue(sv.get());
}

/* ------------------------------------------ the tests' own protocol code */

// The client's scrambling beside twproto's: random messages and command
// rings both ways, compared byte for byte.
TEST_F(ClNetchanTest, MatchesThePythonProtocolCode) {
    std::mt19937 rng(5);
    std::string script =
        "import sys\n"
        "sys.path.insert(0, '" TEST_SOURCE_DIR
        "/support')\n"
        "import twproto\n"
        "for line in sys.stdin:\n"
        "    f = line.split()\n"
        "    ring = [bytes.fromhex(x) if x != '-' else b'' for x in f[3:]]\n"
        "    data = bytes.fromhex(f[2]) if f[2] != '-' else b''\n"
        "    if f[0] == 'enc':\n"
        "        out = twproto.client_encode(data, int(f[1]), ring)\n"
        "    else:\n"
        "        seq = int.from_bytes(data[:4], 'little')\n"
        "        out = data[:4] + twproto.client_decode(data[4:], seq, int(f[1]), ring)\n"
        "    print(out.hex() or '-')\n";
    tw::TempDir dir;
    dir.write("check.py", script);

    std::string input;
    std::vector<Bytes> ours;
    for (int n = 0; n < 60; n++) {
        bool enc = n % 2 == 0;
        clc.challenge = (int)rng();
        std::string ring;
        for (int i = 0; i < CL_MAX_RELIABLE_COMMANDS; i++) {
            std::string s(rng() % 12, ' ');
            for (char &c : s) c = (char)(1 + rng() % 255);
            char *slot = enc ? clc.serverCommands[i] : clc.reliableCommands[i];
            Q_strncpyz(slot, s.c_str(), sizeof(clc.serverCommands[i]));
            ring += " " + Hex(Bytes(s.begin(), s.end()));
        }
        byte buf[512];
        msg_t m;
        if (enc) {
            MSG_Init(&m, buf, sizeof(buf));
            MSG_WriteLong(&m, (int)rng());
            MSG_WriteLong(&m, (int)rng());
            MSG_WriteLong(&m, (int)rng());
        } else {
            MSG_InitOOB(&m, buf, sizeof(buf));
            MSG_WriteLong(&m, (int)(rng() & 0x7fffffff));
            MSG_Bitstream(&m);
            MSG_WriteLong(&m, (int)rng());
        }
        size_t size = m.cursize + rng() % 200;
        while (m.cursize < size) MSG_WriteByte(&m, (int)(rng() & 0xff));
        Bytes plain(buf, buf + m.cursize);
        input += std::string(enc ? "enc " : "dec ") + std::to_string(clc.challenge) + " " + Hex(plain) + ring + "\n";
        if (enc) {
            CL_Netchan_Encode(&m);
        } else {
            MSG_BeginReadingOOB(&m);
            MSG_ReadLong(&m);
            CL_Netchan_Decode(&m);
        }
        ours.emplace_back(buf, buf + m.cursize);
    }
    tw::RunResult r = tw::RunProgram(SYSTEM_PYTHON, {dir.file("check.py")}, dir.path(), input);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<Bytes> theirs;
    size_t start = 0;
    for (size_t end; (end = r.output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = r.output.substr(start, end - start);
        theirs.push_back(line == "-" ? Bytes{} : FromHex(line));
    }
    ASSERT_EQ(theirs.size(), ours.size()) << r.output;
    for (size_t i = 0; i < ours.size(); i++) EXPECT_EQ(Hex(ours[i]), Hex(theirs[i])) << "message " << i;
}

}  // namespace
