// Network addresses, the loopback queues, the delay queue and the
// platform's UDP socket on 127.0.0.1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "net/msg.h"
#include "net/net.h"
#include "net/netchan.h"
#include "support/test_support.h"
#include "support/loopback.h"

namespace {

using tw::Loopback;


// Builds an IPv4 address in the layout the net code uses. The port is stored with its two bytes
// swapped, which on a little-endian host is network order: 27960 is 0x6D38 and is kept as 0x386D.
// The empty initialiser clears the fields not set here.
netadr_t Ip(byte a, byte b, byte c, byte d, uint16_t port) {
    netadr_t adr = {};
    adr.type = NA_IP;
    adr.ip[0] = a;
    adr.ip[1] = b;
    adr.ip[2] = c;
    adr.ip[3] = d;
    adr.port = (uint16_t)((port >> 8) | (port << 8));
    return adr;
}

// Undoes the swap made by Ip, so tests can compare ports as ordinary numbers.
uint16_t HostPort(const netadr_t &a) { return (uint16_t)((a.port >> 8) | (a.port << 8)); }

// Opens the platform socket on a free port of 127.0.0.1; returns its address.
netadr_t OpenSocket() {
    tw::InitCoreServices();
    // Both cvars must be set before NET_Init, which opens the socket from them. Port 0 leaves the
    // choice of a free port to the system.
    Cvar_Set("net_ip", "127.0.0.1");
    Cvar_Set("net_port", "0");
    NET_Init();
    netadr_t self;
    // After NET_Init the net_port cvar has to hold the port really bound, not the 0 asked for,
    // since the address the tests send to is built from it.
    EXPECT_TRUE(NET_StringToAdr(va("127.0.0.1:%s", Cvar_VariableString("net_port")), &self));
    EXPECT_NE(HostPort(self), 0);
    return self;
}

// Polls the socket until a packet arrives or the time is up. The body runs before the clock is
// tested, so a zero or negative timeout still makes one attempt.
bool ReceiveUdp(std::vector<byte> *out, netadr_t *from, int timeoutMs) {
    static byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    int deadline = Sys_Milliseconds() + timeoutMs;
    do {
        // Packets held by the delay queue leave only when it is flushed, so each pass flushes
        // before it reads. Without this a delayed packet would never reach the socket.
        NET_FlushPacketQueue();
        if (NET_GetPacket(from, &m)) {
            out->assign(buf, buf + m.cursize);
            return true;
        }
        usleep(1000);
    } while (Sys_Milliseconds() < deadline);
    return false;
}

TEST(NetAdr, StringToAdr) {
    tw::InitCoreServices();
    struct Case {
        const char *text;
        bool ok;
        netadrtype_t type;
        byte ip[4];
        uint16_t port;
    } cases[] = {
        {"localhost", true, NA_LOOPBACK, {0, 0, 0, 0}, 0},
        {"localhost:27960", true, NA_IP, {127, 0, 0, 1}, 27960},  // not the loopback text
        {"127.0.0.1", true, NA_IP, {127, 0, 0, 1}, 12203},
        {"10.1.2.3:80", true, NA_IP, {10, 1, 2, 3}, 80},
        {"255.255.255.255", false, NA_BAD, {}, 0},
        {"255.255.255.255:5", false, NA_BAD, {}, 0},
        {"", false, NA_BAD, {}, 0},
        {":27960", false, NA_BAD, {}, 0},
    };
    for (const Case &c : cases) {
        netadr_t a;
        // Garbage in the result shows that a failed parse still sets the type to NA_BAD, and that
        // the loopback case clears the port itself.
        memset(&a, 0x5A, sizeof(a));
        EXPECT_EQ(NET_StringToAdr(c.text, &a), c.ok ? qtrue : qfalse) << c.text;
        EXPECT_EQ(a.type, c.type) << c.text;
        if (c.type == NA_IP) {
            EXPECT_EQ(memcmp(a.ip, c.ip, 4), 0) << c.text;
            EXPECT_EQ(HostPort(a), c.port) << c.text;
        }
        if (c.type == NA_LOOPBACK) {
            EXPECT_EQ(a.port, 0);
        }
    }

    // An IPX address is 8 hex digits of network, a dot, 12 hex digits of node and a decimal port.
    // The digits fill the 10 bytes of ipx in the order written.
    netadr_t ipx;
    ASSERT_TRUE(NET_StringToAdr("0123abcd.00c0ffee1234:9", &ipx));
    EXPECT_EQ(ipx.type, NA_IPX);
    const byte want[10] = {0x01, 0x23, 0xab, 0xcd, 0x00, 0xc0, 0xff, 0xee, 0x12, 0x34};
    EXPECT_EQ(memcmp(ipx.ipx, want, 10), 0);
    EXPECT_EQ(HostPort(ipx), 9);
    EXPECT_STREQ(NET_AdrToString(ipx), "0123abcd.00c0ffee1234:9");
}

TEST(NetAdr, TextFormsAndComparisons) {
    tw::InitCoreServices();
    // An all-zero address counts as a bot, so a cleared netadr_t already has a valid type.
    netadr_t bot = {};
    EXPECT_STREQ(NET_AdrToString(bot), "bot");
    EXPECT_STREQ(NET_AdrToString(Loopback()), "loopback");
    netadr_t a = Ip(1, 2, 3, 4, 27960);
    EXPECT_STREQ(NET_AdrToString(a), "1.2.3.4:27960");
    netadr_t back;
    ASSERT_TRUE(NET_StringToAdr(NET_AdrToString(a), &back));
    EXPECT_TRUE(NET_CompareAdr(a, back));

    // Loopback addresses match by type alone: a different ip and port in l2 must change nothing.
    netadr_t l1 = Loopback(), l2 = Loopback();
    memset(l2.ip, 9, 4);
    l2.port = 1234;
    EXPECT_TRUE(NET_CompareAdr(l1, l2));
    EXPECT_TRUE(NET_IsLocalAddress(l2));
    EXPECT_FALSE(NET_IsLocalAddress(a));

    // NET_CompareAdr includes the port, while NET_CompareBaseAdr looks only at the ip.
    netadr_t otherPort = Ip(1, 2, 3, 4, 1);
    EXPECT_FALSE(NET_CompareAdr(a, otherPort));
    EXPECT_TRUE(NET_CompareBaseAdr(a, otherPort));
    EXPECT_FALSE(NET_CompareBaseAdr(a, Ip(1, 2, 3, 5, 27960)));
    EXPECT_FALSE(NET_CompareAdr(a, l1));

    // Neither comparison handles IPX, so even an address compared with itself is unequal, and each
    // call prints its own message.
    tw::PrintCapture cap;
    netadr_t ipx = {};
    ipx.type = NA_IPX;
    EXPECT_FALSE(NET_CompareAdr(ipx, ipx));
    EXPECT_FALSE(NET_CompareBaseAdr(ipx, ipx));
    EXPECT_EQ(cap.text(), "NET_CompareAdr: bad address type\nNET_CompareBaseAdr: bad address type\n");
}

TEST(NetLoopback, SeventeenUnreadPacketsKeepTheNewestSixteen) {
    tw::InitCoreServices();
    // Each packet carries its own number. The queue holds 16, so the 17th send pushes out number 1
    // and the reader gets 2 to 17 in order.
    for (int i = 1; i <= 17; i++) NET_SendPacket(NS_CLIENT, sizeof(i), &i, Loopback());
    byte buf[64];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    netadr_t from;
    std::vector<int> got;
    while (NET_GetLoopPacket(NS_SERVER, &from, &m)) {
        ASSERT_EQ(m.cursize, sizeof(int));
        EXPECT_EQ(from.type, NA_LOOPBACK);
        int v;
        memcpy(&v, buf, sizeof(v));
        got.push_back(v);
    }
    std::vector<int> want;
    for (int i = 2; i <= 17; i++) want.push_back(i);
    EXPECT_EQ(got, want);
    EXPECT_FALSE(NET_GetLoopPacket(NS_CLIENT, &from, &m));  // the sender's own queue stays empty
}

// Connectionless replies can be longer than one network packet; they pass
// whole, and nothing lands in a reader's buffer that does not fit it.
TEST(NetLoopback, LongPacketsPassWholeAndNeverOverrunTheReader) {
    tw::InitCoreServices();
    std::vector<byte> longPacket(2000), fullPacket(MAX_MSGLEN), tooLong(MAX_MSGLEN + 1);
    // The pattern repeats only every 256 bytes, so a packet that is cut, shifted or mixed with
    // another does not compare equal.
    for (size_t i = 0; i < fullPacket.size(); i++) fullPacket[i] = (byte)(i * 31);
    memcpy(longPacket.data(), fullPacket.data(), longPacket.size());

    tw::PrintCapture cap;
    NET_SendPacket(NS_SERVER, longPacket.size(), longPacket.data(), Loopback());
    NET_SendPacket(NS_SERVER, fullPacket.size(), fullPacket.data(), Loopback());
    NET_SendPacket(NS_SERVER, tooLong.size(), tooLong.data(), Loopback());
    // Nothing has been read yet, so the message comes from the send itself: a packet one byte over
    // MAX_MSGLEN is refused there and never queued.
    EXPECT_NE(cap.text().find("too long"), std::string::npos);

    static byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    netadr_t from;
    ASSERT_TRUE(NET_GetLoopPacket(NS_CLIENT, &from, &m));
    EXPECT_EQ(std::vector<byte>(buf, buf + m.cursize), longPacket);
    ASSERT_TRUE(NET_GetLoopPacket(NS_CLIENT, &from, &m));
    EXPECT_EQ(std::vector<byte>(buf, buf + m.cursize), fullPacket);
    EXPECT_FALSE(NET_GetLoopPacket(NS_CLIENT, &from, &m));

    // A reader with a small buffer skips what does not fit.
    NET_SendPacket(NS_SERVER, longPacket.size(), longPacket.data(), Loopback());
    NET_SendPacket(NS_SERVER, 3, "abc", Loopback());
    // The reader is told of 100 bytes. The 16 bytes behind them are a guard that must keep the
    // value 0xCD.
    std::vector<byte> small(100 + 16, 0xCD);
    MSG_Init(&m, small.data(), 100);
    // A single call passes over the 2000-byte packet and returns the next one that fits.
    ASSERT_TRUE(NET_GetLoopPacket(NS_CLIENT, &from, &m));
    EXPECT_EQ(m.cursize, 3u);
    EXPECT_EQ(memcmp(small.data(), "abc", 3), 0);
    for (size_t i = 100; i < small.size(); i++) ASSERT_EQ(small[i], 0xCD);
    EXPECT_NE(cap.text().find("too long for the buffer"), std::string::npos);
}

TEST(NetLoopback, ShowPacketsNamesOutOfBandSends) {
    tw::InitCoreServices();
    Netchan_Init(0);
    Cvar_Set("showpackets", "1");
    tw::PrintCapture cap;
    NET_SendPacket(NS_CLIENT, 9, "\xff\xff\xff\xffhello", Loopback());
    // Four leading 0xff bytes mark a packet as out of band. The second send starts with sequence
    // number 1 instead, so it prints nothing here.
    NET_SendPacket(NS_SERVER, 9, "\x01\x00\x00\x00hello", Loopback());
    EXPECT_EQ(cap.text(), "client send OOB packet    9\n");
}

TEST(NetUdp, DatagramsReachTheSocketWithTheSendersAddress) {
    netadr_t self = OpenSocket();
    // The socket sends to itself, so the sender's address must equal the destination.
    NET_SendPacket(NS_CLIENT, 5, "hello", self);
    std::vector<byte> got;
    netadr_t from;
    ASSERT_TRUE(ReceiveUdp(&got, &from, 2000));
    EXPECT_EQ(std::string(got.begin(), got.end()), "hello");
    EXPECT_TRUE(NET_CompareAdr(from, self));

    // A datagram that fills the whole buffer may be cut: it is dropped.
    NET_SendPacket(NS_CLIENT, 64, std::string(64, 'x').c_str(), self);
    byte small[64];
    msg_t m;
    MSG_Init(&m, small, sizeof(small));
    tw::PrintCapture cap;
    int deadline = Sys_Milliseconds() + 2000;
    // The loop ends once the drop is reported. Until then, and on the drop itself, NET_GetPacket
    // must return false.
    while (cap.text().empty() && Sys_Milliseconds() < deadline) {
        EXPECT_FALSE(NET_GetPacket(&from, &m));
        usleep(1000);
    }
    EXPECT_EQ(cap.text(), std::string("Oversize packet from ") + NET_AdrToString(self) + "\n");

    // Bot and bad destinations send nothing.
    netadr_t bad = self;
    bad.type = NA_BAD;
    NET_SendPacket(NS_CLIENT, 3, "bad", bad);
    EXPECT_FALSE(ReceiveUdp(&got, &from, 50));
}

TEST(NetUdp, DelayQueueHoldsPacketsAtMost999ms) {
    netadr_t self = OpenSocket();
    // Points both delay globals at their cvars, so the Cvar_Set calls below change the delays the
    // send code sees.
    sv_packetdelay = Cvar_Get("sv_packetdelay", "0", 0);
    cl_packetdelay = Cvar_Get("cl_packetdelay", "0", 0);

    Cvar_Set("sv_packetdelay", "5000");
    int start = Sys_Milliseconds();
    NET_SendPacket(NS_SERVER, 7, "delayed", self);
    NET_SendPacket(NS_CLIENT, 6, "direct", self);  // the client side has no delay

    std::vector<byte> got;
    netadr_t from;
    ASSERT_TRUE(ReceiveUdp(&got, &from, 500));
    EXPECT_EQ(std::string(got.begin(), got.end()), "direct");
    // Subtracting the time already spent makes the wait end about 700 ms after the send, however
    // long the direct packet took.
    EXPECT_FALSE(ReceiveUdp(&got, &from, 700 - (Sys_Milliseconds() - start)));
    ASSERT_TRUE(ReceiveUdp(&got, &from, 1500));
    int elapsed = Sys_Milliseconds() - start;
    EXPECT_EQ(std::string(got.begin(), got.end()), "delayed");
    // The 5000 ms asked for is cut to 999. The packet leaves only when the clock has passed its
    // release time: queued at 0 and due at 999, it goes at 1000 at the earliest.
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 1600);

    // Release follows list order: a shorter delay behind a longer one waits.
    Cvar_Set("sv_packetdelay", "300");
    start = Sys_Milliseconds();
    NET_SendPacket(NS_SERVER, 5, "first", self);
    Cvar_Set("sv_packetdelay", "20");
    NET_SendPacket(NS_SERVER, 6, "second", self);
    // The second packet is due after 20 ms, so it would show up within these 200 ms if it could
    // overtake the first, which is due after 300.
    EXPECT_FALSE(ReceiveUdp(&got, &from, 200));
    ASSERT_TRUE(ReceiveUdp(&got, &from, 1000));
    EXPECT_GE(Sys_Milliseconds() - start, 300);
    EXPECT_EQ(std::string(got.begin(), got.end()), "first");
    ASSERT_TRUE(ReceiveUdp(&got, &from, 1000));
    EXPECT_EQ(std::string(got.begin(), got.end()), "second");
}

TEST(NetUdp, LanAddresses) {
    OpenSocket();
    netadr_t ipx = {};
    ipx.type = NA_IPX;
    // Loopback and IPX addresses count as LAN by type alone; the IPX one here is all zeros apart
    // from its type.
    EXPECT_TRUE(Sys_IsLANAddress(Loopback()));
    EXPECT_TRUE(Sys_IsLANAddress(ipx));
    EXPECT_TRUE(Sys_IsLANAddress(Ip(127, 0, 0, 1, 1)));
    EXPECT_TRUE(Sys_IsLANAddress(Ip(127, 9, 9, 9, 1)));  // class A of the loopback interface
    EXPECT_FALSE(Sys_IsLANAddress(Ip(224, 0, 0, 1, 1)));
    netadr_t bot = {};
    EXPECT_FALSE(Sys_IsLANAddress(bot));
}

}  // namespace
