// The network channel and connectionless packets, between two endpoints
// of one process over loopback and over a real UDP socket on 127.0.0.1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "net/huffman.h"
#include "net/msg.h"
#include "net/net.h"
#include "net/netchan.h"
#include "support/test_support.h"
#include "support/loopback.h"

namespace {

using tw::Loopback;
using tw::DrainLoop;
using tw::Bytes;



// Fills n bytes from a generator seeded with the given number. The same size and seed give the
// same bytes, so a failing run can be repeated exactly.
Bytes Pattern(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b) x = (byte)rng();
    return b;
}

// Sets up a fresh channel for one side. The 77 handed to the set-up is not what client packets
// carry: the fragment-run test below reads 0x2345 from them, the value of net_qport.
std::unique_ptr<netchan_t> Channel(netsrc_t side, netadr_t remote) {
    auto chan = std::make_unique<netchan_t>();
    Netchan_Setup(side, chan.get(), remote, 77);
    return chan;
}


// Netchan_Transmit sends a short message completely but only the first fragment of a long one, and
// leaves unsentFragments set. The loop sends the rest, including the empty last fragment of a
// message whose length is a multiple of 1300.
void SendWhole(netchan_t *chan, const Bytes &data) {
    Netchan_Transmit(chan, data.size(), data.data());
    while (chan->unsentFragments) Netchan_TransmitNextFragment(chan);
}

// Reads four bytes, lowest first. The widening to uint32_t comes before the shift, so a top byte
// of 0x80 or more does not run into the sign bit of an int. The caller must make sure that at + 3
// lies inside the packet.
uint32_t Le32(const Bytes &p, size_t at) {
    return (uint32_t)p[at] | ((uint32_t)p[at + 1] << 8) | ((uint32_t)p[at + 2] << 16) | ((uint32_t)p[at + 3] << 24);
}
// The result is signed: bytes FF FF read as -1. The values compared here, 0x2345 and lengths up to
// 1300, stay below 0x8000 and come out unchanged.
int Le16(const Bytes &p, size_t at) { return (int16_t)(p[at] | (p[at + 1] << 8)); }

// A packet as the server side sends it (no qport).
Bytes Packet(uint32_t sequence, const Bytes &payload) {
    Bytes p(4);
    for (int i = 0; i < 4; i++) p[i] = (byte)(sequence >> (8 * i));
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Puts the start offset (4 bytes) and the length (2 bytes) between the sequence and the payload,
// which makes a 10-byte header. The length is written as given and not taken from the payload, so
// a test can make the two disagree; -1 goes out as FF FF.
Bytes Fragment(uint32_t sequence, int start, int length, const Bytes &payload) {
    Bytes head(6);
    for (int i = 0; i < 4; i++) head[i] = (byte)((uint32_t)start >> (8 * i));
    head[4] = (byte)length;
    head[5] = (byte)(length >> 8);
    head.insert(head.end(), payload.begin(), payload.end());
    return Packet(sequence | FRAGMENT_BIT, head);
}

// Feeds one packet to a channel through a receive buffer of the given room;
// returns the message body when the channel accepts a whole message.
struct Receiver {
    // The channel rebuilds a fragmented message in this same buffer, so its size limits the
    // finished message as well as the single packet.
    Bytes buf;
    msg_t msg;
    explicit Receiver(size_t room = MAX_MSGLEN) : buf(room) {}
    bool Feed(netchan_t *chan, const Bytes &packet) {
        // A packet larger than the buffer is refused here and never reaches the channel.
        if (packet.size() > buf.size()) return false;
        if (!packet.empty()) memcpy(buf.data(), packet.data(), packet.size());
        // The message gets the whole buffer as its room, not just the packet's size, because
        // reassembly may write back far more than the last fragment held.
        MSG_Init(&msg, buf.data(), buf.size());
        msg.cursize = packet.size();
        return Netchan_Process(chan, &msg);
    }
    // Meaningful only after a Feed that returned true, and only until the next Feed overwrites the
    // buffer. The read position then stands behind the header, so the body is what remains up to
    // cursize.
    Bytes Body() const { return Bytes(buf.begin() + msg.readcount, buf.begin() + msg.cursize); }
};

// Counts the places where the text occurs. The search resumes one character after each hit, so
// overlapping occurrences count too.
int Count(const std::string &text, const std::string &line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
    return n;
}

class NetchanTest : public ::testing::Test {
protected:
    void SetUp() override {
        tw::InitCoreServices();
        // The start value has more than 16 bits, which lets the first test see that the upper ones
        // are cut off.
        Netchan_Init(0x12345);
    }
};

TEST_F(NetchanTest, QPortDefaultsToTheLow16BitsOfTheStartArgument) {
    // 0x12345 & 0xFFFF = 0x2345.
    EXPECT_EQ(net_qport->integer, 0x2345);
    EXPECT_TRUE(net_qport->flags & CVAR_INIT);
}

// Packet layout and fragment runs: lengths from the sizes given.
TEST_F(NetchanTest, LongMessagesGoOutAsFragmentRuns) {
    // A fragment shorter than 1300 bytes ends a message. 5000 bytes split into 3 * 1300 + 1100 and
    // end by themselves, while 1300 or 2600 bytes fill their fragments exactly and need an empty
    // one to mark the end. At 1299 bytes the message still fits one plain packet.
    struct Case {
        size_t length;
        std::vector<int> fragments;  // empty: one plain packet
    } cases[] = {
        {0, {}},
        {1299, {}},
        {1300, {1300, 0}},
        {2600, {1300, 1300, 0}},
        {5000, {1300, 1300, 1300, 1100}},
        {MAX_MSGLEN, std::vector<int>(37, 1300)},
    };
    // Index 5 is the MAX_MSGLEN row, so this line depends on the order of the table. The row
    // starts with 37 full fragments, 48100 bytes, and the remainder is added here.
    cases[5].fragments.push_back(MAX_MSGLEN - 37 * 1300);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        auto client = Channel(NS_CLIENT, Loopback());
        auto server = Channel(NS_SERVER, Loopback());
        Bytes data = Pattern(c.length, (unsigned)c.length);

        Netchan_Transmit(client.get(), data.size(), data.data());
        std::vector<Bytes> packets = DrainLoop(NS_SERVER);
        // The loopback queue is drained after each fragment, so the packets are collected in the
        // order they were sent and do not pile up.
        while (client->unsentFragments) {
            EXPECT_EQ(client->outgoingSequence, 1);  // advances after the last fragment only
            Netchan_TransmitNextFragment(client.get());
            for (Bytes &p : DrainLoop(NS_SERVER)) packets.push_back(p);
        }
        EXPECT_EQ(client->outgoingSequence, 2);

        // An empty fragment list stands for one plain packet, not for none.
        size_t expected = c.fragments.empty() ? 1 : c.fragments.size();
        ASSERT_EQ(packets.size(), expected);
        Receiver rx(MAX_MSGLEN + 4);  // the rebuilt message puts the sequence in front
        int start = 0;
        for (size_t i = 0; i < packets.size(); i++) {
            const Bytes &p = packets[i];
            EXPECT_EQ(Le16(p, 4), 0x2345);  // the client writes its qport after the sequence
            if (c.fragments.empty()) {
                EXPECT_EQ(Le32(p, 0), 1u);
                // Four bytes of sequence and two of qport come before the data.
                EXPECT_EQ(p.size(), 6 + c.length);
            } else {
                EXPECT_EQ(Le32(p, 0), 1u | FRAGMENT_BIT);
                // With the qport at offset 4, the fragment start sits at 6, the length at 10 and
                // the data at 12. A 1300-byte message thus goes out as packets of 1312 and 12
                // bytes.
                EXPECT_EQ((int)Le32(p, 6), start);
                EXPECT_EQ(Le16(p, 10), c.fragments[i]);
                EXPECT_EQ(p.size(), 12u + c.fragments[i]);
                start += c.fragments[i];
            }
            bool whole = rx.Feed(server.get(), p);
            // Only the last packet may complete the message; an earlier true would mean that
            // reassembly had stopped short.
            EXPECT_EQ(whole, i + 1 == packets.size());
        }
        EXPECT_EQ(rx.Body(), data);
        EXPECT_EQ(server->incomingSequence, 1);
        EXPECT_EQ((int)Le32(rx.buf, 0), 1);  // a rebuilt message starts with its sequence
    }
}

// The traced sizes are those of whole packets: 10 + 6 = 16 for the plain one, 1300 + 12 = 1312 and
// 100 + 12 = 112 for the two fragments of the 1400-byte message.
TEST_F(NetchanTest, ShowPacketsTracesSendsAndReceives) {
    Cvar_Set("showpackets", "1");
    auto client = Channel(NS_CLIENT, Loopback());
    auto server = Channel(NS_SERVER, Loopback());
    Receiver rx;
    tw::PrintCapture cap;
    // The temporary pattern lives until the end of the full statement, so its data stays valid
    // throughout the call.
    Netchan_Transmit(client.get(), 10, Pattern(10, 1).data());
    Bytes data = Pattern(1400, 2);
    Netchan_Transmit(client.get(), data.size(), data.data());
    // One further call is enough: 1400 bytes make a fragment of 1300 and a short one of 100.
    Netchan_TransmitNextFragment(client.get());
    for (const Bytes &p : DrainLoop(NS_SERVER)) rx.Feed(server.get(), p);
    EXPECT_EQ(cap.text(),
              "client send   16 : s=1 ack=0\n"
              "client send 1312 : s=2 fragment=0,1300\n"
              "client send  112 : s=2 fragment=1300,100\n"
              "server recv   16 : s=1\n"
              "server recv 1312 : s=2 fragment=0,1300\n"
              "server recv  112 : s=2 fragment=1300,100\n");
}

TEST_F(NetchanTest, ServerPacketsCarryNoQPort) {
    auto server = Channel(NS_SERVER, Loopback());
    Netchan_Transmit(server.get(), 3, (const byte *)"abc");
    std::vector<Bytes> packets = DrainLoop(NS_CLIENT);
    ASSERT_EQ(packets.size(), 1u);
    // Comparing the whole packet proves that the data follows the sequence directly, and that a
    // new channel numbers its first message 1.
    EXPECT_EQ(packets[0], Packet(1, {'a', 'b', 'c'}));
}

TEST_F(NetchanTest, SequenceGapsAndDuplicates) {
    Cvar_Set("showdrop", "1");
    auto client = Channel(NS_CLIENT, Loopback());
    Receiver rx;
    tw::PrintCapture cap;
    EXPECT_TRUE(rx.Feed(client.get(), Packet(5, {1})));
    // A new channel has seen sequence 0, so the arrival of 5 means that 1 to 4 are missing.
    EXPECT_EQ(client->dropped, 4);
    EXPECT_TRUE(rx.Feed(client.get(), Packet(7, {2})));
    // The count is replaced and not added up: 7 after 5 leaves one gap, and the earlier 4 is gone.
    EXPECT_EQ(client->dropped, 1);
    EXPECT_EQ(rx.Body(), Bytes{2});
    // A repeated sequence is refused just like an older one, and neither moves incomingSequence
    // back from 7.
    EXPECT_FALSE(rx.Feed(client.get(), Packet(7, {3})));
    EXPECT_FALSE(rx.Feed(client.get(), Packet(6, {4})));
    EXPECT_EQ(client->incomingSequence, 7);
    EXPECT_EQ(cap.text(),
              "loopback:Dropped 4 packets at 5\n"
              "loopback:Dropped 1 packets at 7\n"
              "loopback:Out of order packet 7 at 7\n"
              "loopback:Out of order packet 6 at 7\n");
}

TEST_F(NetchanTest, FragmentOutOfPlaceLosesItsMessageUntilANewerOne) {
    Cvar_Set("showdrop", "1");
    auto client = Channel(NS_CLIENT, Loopback());
    Bytes data = Pattern(4000, 1);
    // Cuts the piece at the given offset out of the data. Of 4000 bytes, offsets 0, 1300 and 2600
    // give 1300 bytes and 3900 gives the closing 100.
    auto frag = [&](uint32_t seq, int start) {
        int len = std::min(1300, (int)data.size() - start);
        return Fragment(seq, start, len, Bytes(data.begin() + start, data.begin() + start + len));
    };
    Receiver rx;
    tw::PrintCapture cap;
    // The third fragment overtakes the second: it is dropped, and so is the
    // last, which no longer follows on.
    EXPECT_FALSE(rx.Feed(client.get(), frag(3, 0)));
    // With 1300 bytes gathered, a start of 2600 does not fit and is dropped. The start of 1300
    // then fits and brings the total to 2600, so the last fragment at 3900 is dropped in turn: two
    // reports.
    EXPECT_FALSE(rx.Feed(client.get(), frag(3, 2600)));
    EXPECT_FALSE(rx.Feed(client.get(), frag(3, 1300)));
    EXPECT_FALSE(rx.Feed(client.get(), frag(3, 3900)));
    EXPECT_EQ(Count(cap.text(), "loopback:Dropped a message fragment\n"), 2);
    // An unfinished message leaves the sequence alone; it moves on when a whole message is
    // accepted.
    EXPECT_EQ(client->incomingSequence, 0);

    // The next message restarts reassembly.
    for (int start : {0, 1300, 2600}) EXPECT_FALSE(rx.Feed(client.get(), frag(4, start)));
    EXPECT_TRUE(rx.Feed(client.get(), frag(4, 3900)));
    EXPECT_EQ(rx.Body(), data);
    EXPECT_EQ(client->incomingSequence, 4);
}

// The rebuilt message needs four bytes for the sequence in front of the
// reassembled ones: a receive buffer short by even one byte refuses it.
TEST_F(NetchanTest, ReassemblyChecksTheRoomForTheSequence) {
    Bytes data = Pattern(1400, 2);
    Bytes first = Fragment(1, 0, 1300, Bytes(data.begin(), data.begin() + 1300));
    Bytes last = Fragment(1, 1300, 100, Bytes(data.begin() + 1300, data.end()));
    // The rooms are 1403 and 1404 bytes. Both hold either fragment packet, the larger being 1310
    // bytes, so the difference shows only when the message is put together.
    for (size_t room : {data.size() + 3, data.size() + 4}) {
        auto client = Channel(NS_CLIENT, Loopback());
        Receiver rx(room);
        tw::PrintCapture cap;
        EXPECT_FALSE(rx.Feed(client.get(), first));
        bool whole = rx.Feed(client.get(), last);
        if (room == data.size() + 3) {
            EXPECT_FALSE(whole);
            // The printed 1400 is the length of the body without the four bytes of the sequence.
            EXPECT_EQ(cap.text(), "loopback:fragmentLength 1400 > msg->maxsize\n");
        } else {
            ASSERT_TRUE(whole);
            // The finished message fills the buffer to its last byte: 4 + 1400 = 1404.
            EXPECT_EQ(rx.msg.cursize, room);
            EXPECT_EQ(rx.Body(), data);
        }
    }
}

TEST_F(NetchanTest, IllegalFragmentLengthsAreDropped) {
    Cvar_Set("showdrop", "1");
    Bytes payload(1300, 7);
    struct Case {
        const char *what;
        Bytes packet;
    } cases[] = {
        {"negative", Fragment(1, 0, -1, payload)},
        {"longer than the packet", Fragment(1, 0, 500, Bytes(100, 7))},
        {"over the packet by one", Fragment(1, 0, 101, Bytes(100, 7))},
    };
    for (const Case &c : cases) {
        // A new channel for each case keeps one refused fragment from influencing the next.
        auto client = Channel(NS_CLIENT, Loopback());
        Receiver rx;
        tw::PrintCapture cap;
        EXPECT_FALSE(rx.Feed(client.get(), c.packet)) << c.what;
        EXPECT_EQ(cap.text(), "loopback:illegal fragment length\n") << c.what;
        // A refused fragment must add nothing to the bytes gathered so far.
        EXPECT_EQ(client->fragmentLength, 0) << c.what;
    }

    // Reassembly stops at the largest message.
    for (int lastLength : {MAX_MSGLEN - 37 * 1300, MAX_MSGLEN - 37 * 1300 + 1}) {
        auto client = Channel(NS_CLIENT, Loopback());
        // Room for the sequence is included, so the limit met here is that of reassembly and not
        // that of the receive buffer.
        Receiver rx(MAX_MSGLEN + 4);
        for (int i = 0; i < 37; i++) ASSERT_FALSE(rx.Feed(client.get(), Fragment(1, i * 1300, 1300, payload)));
        // Capturing begins after the 37 good fragments, so the text compared below comes from the
        // last one alone.
        tw::PrintCapture cap;
        bool whole = rx.Feed(client.get(), Fragment(1, 37 * 1300, lastLength, Bytes(lastLength, 7)));
        EXPECT_EQ(whole, lastLength == MAX_MSGLEN - 37 * 1300);
        if (!whole) {
            EXPECT_EQ(cap.text(), "loopback:illegal fragment length\n");
        } else {
            EXPECT_EQ(rx.msg.cursize, (size_t)MAX_MSGLEN + 4);
        }
    }
}

TEST_F(NetchanTest, PacketsShorterThanTheirHeaderAreDiscarded) {
    auto client = Channel(NS_CLIENT, Loopback());
    auto server = Channel(NS_SERVER, Loopback());
    Receiver rx;
    Bytes fragment = Fragment(1, 0, 0, {});
    // Tries the 10-byte fragment header cut to 0 through 9 bytes. The client side must refuse each
    // length without taking note of the sequence.
    for (size_t cut = 0; cut < fragment.size(); cut++) {
        EXPECT_FALSE(rx.Feed(client.get(), Bytes(fragment.begin(), fragment.begin() + cut))) << cut;
    }
    // This packet has 5 bytes: enough for the client side, but one short of the 6 that sequence
    // and qport take on the server side.
    EXPECT_FALSE(rx.Feed(server.get(), Packet(1, {9})));  // the server side also needs the qport
    EXPECT_EQ(client->incomingSequence, 0);
    EXPECT_EQ(server->incomingSequence, 0);
    // The complete header passes as an empty message, since a length of 0 is below 1300 and ends
    // it. It also shows that no cut packet used up sequence 1, because a repeat would be refused.
    EXPECT_TRUE(rx.Feed(client.get(), fragment));
}

TEST_F(NetchanTest, TooLongMessageIsADropError) {
    auto client = Channel(NS_CLIENT, Loopback());
    // One byte over the limit; the fragment-run test sends exactly MAX_MSGLEN without an error.
    Bytes data(MAX_MSGLEN + 1);
    EXPECT_THROW(Netchan_Transmit(client.get(), data.size(), data.data()), EngineError);
}

TEST_F(NetchanTest, OutOfBandText) {
    NET_OutOfBandPrint(NS_CLIENT, Loopback(), "getstatus %d", 5);
    NET_OutOfBandPrint(NS_SERVER, Loopback(), "%s", "print\nhello\n");
    std::vector<Bytes> toServer = DrainLoop(NS_SERVER);
    std::vector<Bytes> toClient = DrainLoop(NS_CLIENT);
    ASSERT_EQ(toServer.size(), 1u);
    ASSERT_EQ(toClient.size(), 1u);
    // Four FF bytes stand where a sequence would be, followed by a byte for the direction: 02
    // towards the server, 01 towards the client. The hex escape ends before the g, which is not a
    // hex digit.
    const char want[] = "\xff\xff\xff\xff\x02getstatus 5";
    // The last byte of the array is the terminating zero of the literal, which is not sent.
    EXPECT_EQ(toServer[0], Bytes(want, want + sizeof(want) - 1));
    EXPECT_EQ(toClient[0][4], 0x01);
    EXPECT_EQ(std::string(toClient[0].begin() + 5, toClient[0].end()), "print\nhello\n");

    // Text longer than a packet buffer is cut to fit it.
    std::string huge(60000, 'h');
    NET_OutOfBandPrint(NS_SERVER, Loopback(), "%s", huge.c_str());
    toClient = DrainLoop(NS_CLIENT);
    ASSERT_EQ(toClient.size(), 1u);
    // Five header bytes and 49146 characters remain of the 60000.
    EXPECT_EQ(toClient[0].size(), 5u + 49146);
}

TEST_F(NetchanTest, OutOfBandDataIsCodedAfterTheCommandWord) {
    std::string connect = "connect \"\\name\\player\\rate\\25000\\protocol\\8\\qport\\9029\"";
    NET_OutOfBandData(NS_CLIENT, Loopback(), (const byte *)connect.data(), (int)connect.size());
    std::vector<Bytes> packets = DrainLoop(NS_SERVER);
    ASSERT_EQ(packets.size(), 1u);
    Bytes p = packets[0];
    EXPECT_EQ(std::string(p.begin() + 5, p.begin() + 13), "connect ");
    EXPECT_EQ(p[4], 0x02);
    // The command word is still readable, but what follows it must differ from the plain text.
    EXPECT_NE(std::string(p.begin() + 5, p.end()), connect);

    // Decompression works in place and its output is longer than the coded bytes, so the copy is
    // enlarged first. The message size below comes from the untouched original, as p no longer
    // knows it.
    p.resize(MAX_MSGLEN);
    msg_t m;
    MSG_Init(&m, p.data(), p.size());
    m.cursize = packets[0].size();
    // Decoding starts at 13: five header bytes plus the eight of the command word and its space.
    Huff_Decompress(&m, 13);
    EXPECT_EQ(std::string(p.begin() + 5, p.begin() + (long)m.cursize), connect);

    Bytes tooLong(98304 - 4);
    EXPECT_THROW(NET_OutOfBandData(NS_CLIENT, Loopback(), tooLong.data(), (int)tooLong.size()), EngineError);
}

/* ------------- two endpoints of one process exchanging over a transport */

struct Transport {
    netadr_t clientSees;  // the server's address as the client knows it
    netadr_t serverSees;
    // A false result means that nothing arrived; the receive loops in Exchange rely on it to end.
    std::function<bool(netsrc_t to, Bytes *packet)> receive;  // next packet for a side
};

// Runs one conversation that works the same over either transport. What one side sends is read
// before the other side sends, and this order matters: with a single shared socket, nothing but
// the order tells whose packet comes next. A failed ASSERT leaves this function only, not the test
// that called it.
void Exchange(const Transport &t) {
    auto client = Channel(NS_CLIENT, t.clientSees);
    auto server = Channel(NS_SERVER, t.serverSees);
    Bytes packet;

    // Connectionless request and reply.
    NET_OutOfBandPrint(NS_CLIENT, t.clientSees, "getchallenge");
    ASSERT_TRUE(t.receive(NS_SERVER, &packet));
    EXPECT_EQ(std::string(packet.begin() + 5, packet.end()), "getchallenge");
    NET_OutOfBandPrint(NS_SERVER, t.serverSees, "challengeResponse %i", 4242);
    ASSERT_TRUE(t.receive(NS_CLIENT, &packet));
    EXPECT_EQ(std::string(packet.begin() + 5, packet.end()), "challengeResponse 4242");
    std::string connect = "connect \"\\name\\tester\"";
    NET_OutOfBandData(NS_CLIENT, t.clientSees, (const byte *)connect.data(), (int)connect.size());
    ASSERT_TRUE(t.receive(NS_SERVER, &packet));
    size_t coded = packet.size();
    packet.resize(MAX_MSGLEN);
    msg_t m;
    MSG_Init(&m, packet.data(), packet.size());
    m.cursize = coded;
    Huff_Decompress(&m, 13);
    EXPECT_EQ(std::string(packet.begin() + 5, packet.begin() + (long)m.cursize), connect);

    // Sequenced messages both ways, short and fragmented.
    Receiver rx;
    // 10 and 1299 bytes travel as one packet, 1300 as two, and 16384 as thirteen: 12 * 1300 =
    // 15600, with 784 left over.
    for (size_t size : {10u, 1299u, 1300u, 16384u}) {
        Bytes up = Pattern(size, (unsigned)size), down = Pattern(size, (unsigned)size + 1);
        SendWhole(client.get(), up);
        bool whole = false;
        while (!whole && t.receive(NS_SERVER, &packet)) whole = rx.Feed(server.get(), packet);
        ASSERT_TRUE(whole) << size;
        EXPECT_EQ(rx.Body(), up);

        SendWhole(server.get(), down);
        whole = false;
        while (!whole && t.receive(NS_CLIENT, &packet)) whole = rx.Feed(client.get(), packet);
        ASSERT_TRUE(whole) << size;
        EXPECT_EQ(rx.Body(), down);
    }
    // The fragments of a message share its sequence, so long messages leave no gaps.
    EXPECT_EQ(server->dropped, 0);
    EXPECT_EQ(client->dropped, 0);

    // A 16 KB message loses its second fragment: it never arrives, and the
    // next message does, with the loss counted.
    Bytes lost = Pattern(16384, 99), next = Pattern(500, 100);
    SendWhole(server.get(), lost);
    int fragments = 0;
    while (fragments < 13 && t.receive(NS_CLIENT, &packet)) {
        // Skips the fragment with index 1, the second. The third then starts at 2600 while the
        // channel holds 1300 bytes, so it and its followers are refused.
        if (fragments++ == 1) continue;
        EXPECT_FALSE(rx.Feed(client.get(), packet));
    }
    EXPECT_EQ(fragments, 13);
    SendWhole(server.get(), next);
    ASSERT_TRUE(t.receive(NS_CLIENT, &packet));
    ASSERT_TRUE(rx.Feed(client.get(), packet));
    EXPECT_EQ(rx.Body(), next);
    // The server's messages so far were 1 to 4, the lost one was 5 and this one is 6; the
    // connectionless packets took no numbers.
    EXPECT_EQ(client->dropped, 1);
    // outgoingSequence is the number of the next message, so the last one sent is one below it.
    EXPECT_EQ(client->incomingSequence, server->outgoingSequence - 1);
}

TEST_F(NetchanTest, EndpointsExchangeOverLoopback) {
    Transport t;
    t.clientSees = t.serverSees = Loopback();
    t.receive = [](netsrc_t to, Bytes *packet) {
        static byte buf[MAX_MSGLEN];
        msg_t m;
        MSG_Init(&m, buf, sizeof(buf));
        netadr_t from;
        // An empty queue ends the call at once, with no waiting; the side decides which queue is
        // read.
        if (!NET_GetLoopPacket(to, &from, &m)) return false;
        packet->assign(buf, buf + m.cursize);
        return true;
    };
    Exchange(t);
}

// One socket on 127.0.0.1 serves both ends: each sends to the socket's own
// address, and the packets are handed to the end they were meant for.
TEST_F(NetchanTest, EndpointsExchangeOverUdp) {
    // Address and port must be set before NET_Init opens the socket. Port 0 asks the system for a
    // free one, and net_port holds the actual number when it is read below.
    Cvar_Set("net_ip", "127.0.0.1");
    Cvar_Set("net_port", "0");
    NET_Init();
    netadr_t self;
    ASSERT_TRUE(NET_StringToAdr(va("127.0.0.1:%s", Cvar_VariableString("net_port")), &self));
    Transport t;
    t.clientSees = t.serverSees = self;
    // The side is ignored, because both ends share the socket and Exchange keeps the order.
    t.receive = [self](netsrc_t, Bytes *packet) {
        static byte buf[MAX_MSGLEN];
        msg_t m;
        MSG_Init(&m, buf, sizeof(buf));
        // A datagram may take a moment even on one machine, so the socket is polled every half
        // millisecond for up to two seconds before the packet counts as lost.
        int deadline = Sys_Milliseconds() + 2000;
        do {
            netadr_t from;
            if (NET_GetPacket(&from, &m)) {
                EXPECT_TRUE(NET_CompareAdr(from, self));
                packet->assign(buf, buf + m.cursize);
                return true;
            }
            usleep(500);
        } while (Sys_Milliseconds() < deadline);
        return false;
    };
    Exchange(t);
}

}  // namespace
