// The sockets on 127.0.0.1: opening with the port search, the missing IPX,
// address parsing, datagrams turned into packet events, and the SOCKS5
// client, against a scripted proxy that can misbehave and against a real
// one (Debian's dante-server).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/msg.h"
#include "net/net.h"
#include "support/test_support.h"
#include "support/udp_peer.h"
#include "support/loopback.h"


namespace {

using tw::Bytes;

/* ------------------------------------------------------------ helpers */

using Peer = tw::UdpPeer;

// A port that was free a moment ago (and the next nine, for the search).
int FreePortRun(int run = 1) {
    // Each attempt takes the port of a fresh Peer as the base and then binds the run - 1 ports
    // above it. The peers go out of scope on return, so the caller gets ports that were free, not
    // ports that are reserved.
    for (int attempt = 0; attempt < 50; attempt++) {
        Peer probe;
        int base = probe.port();
        // Keeps the whole run inside the 16-bit port range: with a run of 10, base 64990 is
        // accepted and probes up to 64999, while 64991 is skipped.
        if (base + run > 65000) continue;
        bool ok = true;
        std::vector<std::unique_ptr<Peer>> held;
        // Starts at 1 because the probe itself already holds the base. With a run of 1 the loop
        // does nothing and the base is returned as it is.
        for (int i = 1; i < run && ok; i++) {
            held.emplace_back(new Peer(base + i));
            ok = held.back()->bound();
        }
        if (ok) return base;
    }
    // 0 means that no run was found in 50 attempts; the tests that ask for more than one port
    // assert on it before going on.
    return 0;
}

// A TCP port nobody listens on (a moment ago).
int FreeTcpPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Peer::Loopback(0);
    bind(s, (sockaddr *)&a, sizeof(a));
    socklen_t len = sizeof(a);
    // Binding to port 0 lets the kernel choose, so the number has to be read back from the socket.
    getsockname(s, (sockaddr *)&a, &len);
    // The socket never listened, so a later connect to this port is refused until something else,
    // such as the proxy server below, listens on it.
    close(s);
    return ntohs(a.sin_port);
}

// The order matters: the core services carry the cvars and commands, and the extra commands run
// before NET_Init so that their values already hold when the sockets are first opened.
void OpenSockets(int port, std::vector<const char *> commands = {}) {
    tw::InitCoreServices();
    Cvar_Set("net_ip", "127.0.0.1");
    Cvar_Set("net_port", va("%i", port));
    for (const char *c : commands) Cmd_ExecuteString(c);
    NET_Init();
}

// The port search writes the port it really got back into the cvar, so tests send to this value
// and not to the one they asked for.
int NetPort() { return Cvar_VariableIntegerValue("net_port"); }

// Zeroing first leaves the middle two bytes of the address 0, which makes it the loopback address.
// The port is kept in network byte order, as ntohs on a received address shows.
netadr_t IpAdr(int port) {
    netadr_t a = {};
    a.type = NA_IP;
    a.ip[0] = 127;
    a.ip[3] = 1;
    a.port = htons((uint16_t)port);
    return a;
}

// Polls the event queue until a packet event arrives.
bool NextPacketEvent(sysEvent_t *ev, int timeoutMs = 2000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        *ev = Sys_GetEvent();
        // On success the event's data passes to the caller, who has to release it with Z_Free.
        if (ev->evType == SE_PACKET) return true;
        // Other events are thrown away, but their data still has to be freed here because the
        // event has already left the queue.
        if (ev->evPtr) Z_Free(ev->evPtr);
        usleep(1000);
    }
    // After a timeout *ev may still hold the last discarded event, whose data is freed, so callers
    // must check the result before they look at it.
    return false;
}

// The note of oversize datagrams keeps its pace of one a second across
// socket restarts, so a test of it first lets the second of an earlier
// test's note run out. A count still hidden is printed then, which starts a
// second of its own.
bool g_oversizeSent = false;
// Must be called with the sockets open, since it reads through them. The first call skips the
// loop, as no test has sent an oversize datagram yet, and sets the flag for the next caller. Later
// calls wait 1.1 seconds and poll; if that printed a held-back count, a new second has begun and
// another round is needed.
void LetEarlierOversizeNotesLapse() {
    for (bool wait = g_oversizeSent; wait;) {
        usleep(1100000);
        tw::PrintCapture cap;
        static byte buf[MAX_MSGLEN];
        msg_t m;
        netadr_t from;
        // MSG_Init runs before each read so that every datagram starts with an empty message. The
        // loop ends when nothing is left to read; the contents are discarded.
        do MSG_Init(&m, buf, sizeof(buf));
        while (NET_GetPacket(&from, &m));
        wait = !cap.text().empty();
    }
    g_oversizeSent = true;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

}  // namespace

/* ------------------------------------------------------------ opening */

TEST(Sockets, BusyPortMovesToTheNextAndNetPortShowsIt) {
    // A run of two, because the first port is about to be occupied and the one above it must be
    // free for the search to land on.
    int port = FreePortRun(2);
    ASSERT_NE(port, 0);
    Peer squatter(port);
    ASSERT_TRUE(squatter.bound());
    tw::PrintCapture cap;
    OpenSockets(port);
    std::string out = cap.text();
    EXPECT_EQ(NetPort(), port + 1);
    size_t first = out.find(va("Opening IP socket: 127.0.0.1:%i\n", port));
    size_t busy = out.find("WARNING: UDP_OpenSocket: bind: WSAEADDRINUSE\n");
    size_t second = out.find(va("Opening IP socket: 127.0.0.1:%i\n", port + 1));
    // The positions are checked for npos before they are compared: npos is the largest size_t, so
    // a missing line would otherwise pass as coming last.
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(busy, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, busy);
    EXPECT_LT(busy, second);
    EXPECT_EQ(out.find("Winsock Initialized\n"), 0u) << out;
}

TEST(Sockets, TenBusyPortsGiveUpWithAWarning) {
    int port = FreePortRun(10);
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<Peer>> squatters;
    for (int i = 0; i < 10; i++) squatters.emplace_back(new Peer(port + i));
    // The text outlives the block so that the first capture ends there and the quiet one further
    // down sees only what the send prints.
    std::string out;
    {
        tw::PrintCapture cap;
        OpenSockets(port);
        out = cap.text();
    }
    // Exactly ten notices mean that the search tried the given port and the nine above it, and did
    // not go on to an eleventh.
    EXPECT_EQ(Count(out, "Opening IP socket: "), 10u) << out;
    EXPECT_NE(out.find("WARNING: Couldn't allocate IP port\n"), std::string::npos) << out;
    // Without a socket, sends to IP addresses are silent no-ops.
    tw::PrintCapture quiet;
    Sys_SendPacket(4, "ping", IpAdr(port));
    EXPECT_EQ(quiet.text(), "");
}

TEST(Sockets, IpxFailsOnceWithItsWarningAndSendsNothing) {
    int port = FreePortRun();
    std::string out;
    {
        tw::PrintCapture cap;
        OpenSockets(port);
        out = cap.text();
    }
    // One warning shows that the IPX failure is not repeated for further ports in the way a busy
    // IP port is.
    EXPECT_EQ(Count(out, "WARNING: IPX_Socket: socket: WSAEAFNOSUPPORT\n"), 1u) << out;
    // Only the type is filled in. Both the direct and the broadcast kind must be dropped quietly,
    // as there is no IPX socket to send them on.
    netadr_t ipx = {};
    ipx.type = NA_IPX;
    netadr_t ipxAll = {};
    ipxAll.type = NA_BROADCAST_IPX;
    tw::PrintCapture quiet;
    Sys_SendPacket(3, "abc", ipx);
    Sys_SendPacket(3, "abc", ipxAll);
    EXPECT_EQ(quiet.text(), "");
}

TEST(Sockets, NoUdpAndNoIpxTurnNetworkingOff) {
    tw::PrintCapture cap;
    // The commands run before NET_Init, so both switches are already on at the first opening and
    // neither kind of socket is even tried.
    OpenSockets(FreePortRun(), {"set net_noudp 1", "set net_noipx 1"});
    std::string out = cap.text();
    EXPECT_EQ(out.find("Opening IP socket"), std::string::npos) << out;
    EXPECT_EQ(out.find("IPX_Socket"), std::string::npos) << out;
}

TEST(Sockets, RestartReopensOnlyWhenALatchedCvarChanged) {
    int port = FreePortRun();
    OpenSockets(port);
    {
        tw::PrintCapture cap;
        NET_Restart();
        EXPECT_EQ(cap.text(), "") << "nothing changed, nothing reopens";
    }
    // The engine still holds the first port while this one is chosen, so the two numbers cannot be
    // the same.
    int newPort = FreePortRun();
    // Set as a console command, the new port is only latched: the cvar keeps reading as the old
    // one until NET_Restart picks up the change and reopens.
    Cmd_ExecuteString(va("set net_port %i", newPort));
    EXPECT_EQ(NetPort(), port) << "latched until the restart";
    tw::PrintCapture cap;
    NET_Restart();
    EXPECT_NE(cap.text().find(va("Opening IP socket: 127.0.0.1:%i\n", newPort)), std::string::npos) << cap.text();
    EXPECT_EQ(NetPort(), newPort);
    // Being able to bind the old port from the test is the evidence that the engine has let go of
    // it.
    Peer old(port);
    EXPECT_TRUE(old.bound()) << "the old socket must be closed";

    // Turning both kinds off closes everything; turning UDP on reopens it.
    Cmd_ExecuteString("set net_noudp 1");
    Cmd_ExecuteString("set net_noipx 1");
    NET_Restart();
    Peer freed(newPort);
    EXPECT_TRUE(freed.bound());
}

TEST(Sockets, InterfaceThatDoesNotParseBindsNothing) {
    tw::InitCoreServices();
    // 300 does not fit in one byte of an address. The port is a free one, so the bind failure can
    // only come from the interface.
    Cvar_Set("net_ip", "300.1.2.3");
    Cvar_Set("net_port", va("%i", FreePortRun()));
    tw::PrintCapture cap;
    NET_Init();
    EXPECT_NE(cap.text().find("WARNING: UDP_OpenSocket: bind: WSAEADDRNOTAVAIL\n"), std::string::npos)
        << cap.text();
    EXPECT_NE(cap.text().find("WARNING: Couldn't allocate IP port\n"), std::string::npos);
}

TEST(Sockets, CvarsAreArchivedAndLatchedButThePasswordIsNeverArchived) {
    OpenSockets(FreePortRun());
    for (const char *name : {"net_noudp", "net_noipx", "net_socksEnabled", "net_socksServer", "net_socksPort",
                             "net_socksUsername"}) {
        // Masking with both flags and comparing with both makes the check fail if either is
        // missing; testing the mask for non-zero would pass with just one.
        EXPECT_EQ(Cvar_Flags(name) & (CVAR_ARCHIVE | CVAR_LATCH), CVAR_ARCHIVE | CVAR_LATCH) << name;
    }
    EXPECT_STREQ(Cvar_VariableString("net_socksPort"), "1080");
    EXPECT_TRUE(Cvar_Flags("net_socksPassword") & CVAR_LATCH);
    EXPECT_FALSE(Cvar_Flags("net_socksPassword") & CVAR_ARCHIVE);
    // seta asks for the archive flag explicitly. The check comes after a restart, by which time
    // the flag has to be gone again.
    Cmd_ExecuteString("seta net_socksPassword hunter2");
    NET_Restart();
    EXPECT_FALSE(Cvar_Flags("net_socksPassword") & CVAR_ARCHIVE) << "not even after a seta";
    EXPECT_FALSE(Cvar_Flags("net_ip") & CVAR_ARCHIVE);
    EXPECT_FALSE(Cvar_Flags("net_port") & CVAR_ARCHIVE);
}

/* ---------------------------------------------------------- addresses */

TEST(Sockets, StringToAdr) {
    tw::InitCoreServices();
    // For texts that must fail, type and bytes are placeholders that the loop never reads. In
    // "127.1" the last number fills the remaining three bytes, which gives the loopback address.
    struct Case {
        const char *text;
        bool ok;
        netadrtype_t type;
        std::vector<byte> bytes;  // ip or ipx
    } cases[] = {
        {"0000000a.00a0c9123456", true, NA_IPX, {0, 0, 0, 0x0a, 0x00, 0xa0, 0xc9, 0x12, 0x34, 0x56}},
        {"DEADBEEF.0123456789AB", true, NA_IPX, {0xde, 0xad, 0xbe, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab}},
        {"0000000g.00a0c9123456", false, NA_BOT, {}},
        {"192.168.7.9", true, NA_IP, {192, 168, 7, 9}},
        {"127.1", true, NA_IP, {127, 0, 0, 1}},
        {"localhost", true, NA_IP, {127, 0, 0, 1}},
        {"1.2.3.x", false, NA_BOT, {}},  // not read as 255.255.255.255
        {"255.255.255.255", true, NA_IP, {255, 255, 255, 255}},
        {"", false, NA_BOT, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        netadr_t a;
        // The filler makes untouched fields recognisable: a port of 0 afterwards was written by
        // the call and is not just left over from a cleared struct.
        memset(&a, 0xcc, sizeof(a));
        ASSERT_EQ(Sys_StringToAdr(c.text, &a) != 0, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(a.type, c.type);
        EXPECT_EQ(a.port, 0) << "the port is not set";
        if (c.type == NA_IP) {
            EXPECT_EQ(Bytes(a.ip, a.ip + 4), c.bytes);
        } else {
            // The eight hex digits before the dot give the first 4 bytes and the twelve after it
            // the other 6, so all 10 are compared in one go.
            EXPECT_EQ(Bytes(a.ipx, a.ipx + 10), c.bytes);
        }
    }
}

TEST(Sockets, LocalAddressesAreKeptAndShown) {
    std::string out;
    {
        tw::PrintCapture cap;
        OpenSockets(FreePortRun());
        out = cap.text();
    }
    ASSERT_NE(out.find("Hostname: "), std::string::npos) << out;
    // Every "IP:" line at start-up is shown again by Sys_ShowIP.
    std::string ips;
    // Gathers each stretch from "IP: " through its newline. The "Opening IP socket: " notices do
    // not match, because there the colon does not follow "IP". If the last line had no newline,
    // npos + 1 is 0 and the wrapped length makes substr take the rest.
    for (size_t p = out.find("IP: "); p != std::string::npos; p = out.find("IP: ", p + 1))
        ips += out.substr(p, out.find('\n', p) + 1 - p);
    tw::PrintCapture show;
    Sys_ShowIP();
    // Compared as a whole, so the command must print the same lines in the same order and nothing
    // besides.
    EXPECT_EQ(show.text(), ips);
    EXPECT_TRUE(Sys_IsLANAddress(IpAdr(5)));
}

/* ---------------------------------------------------------- datagrams */

TEST(Sockets, DatagramBecomesAPacketEventWithItsSender) {
    OpenSockets(FreePortRun());
    Peer peer;
    ASSERT_TRUE(peer.SendTo(NetPort(), {'h', 'e', 'l', 'l', 'o'}));
    sysEvent_t ev;
    ASSERT_TRUE(NextPacketEvent(&ev));
    // The event's data is the sender's netadr_t followed directly by the payload, here 5 bytes,
    // and the length covers both parts.
    ASSERT_EQ(ev.evPtrLength, (int)sizeof(netadr_t) + 5);
    netadr_t from;
    memcpy(&from, ev.evPtr, sizeof(from));
    EXPECT_TRUE(NET_CompareAdr(from, IpAdr(peer.port())));
    EXPECT_EQ(memcmp((byte *)ev.evPtr + sizeof(netadr_t), "hello", 5), 0);
    Z_Free(ev.evPtr);

    // And back: a send reaches the peer from the engine's own port.
    Sys_SendPacket(4, "pong", IpAdr(peer.port()));
    Bytes got;
    int fromPort = 0;
    ASSERT_TRUE(peer.Receive(&got, 2000, &fromPort));
    EXPECT_EQ(std::string(got.begin(), got.end()), "pong");
    // The reply has to leave from the port the engine listens on, or the peer's next answer would
    // not find its way back.
    EXPECT_EQ(fromPort, NetPort());
}

TEST(Sockets, DatagramAsLargeAsTheBufferIsOversizeAndDropped) {
    OpenSockets(FreePortRun());
    LetEarlierOversizeNotesLapse();
    Peer peer;
    // The limit is exclusive: MAX_MSGLEN bytes are refused and MAX_MSGLEN - 1 are accepted.
    // Sending the large one first also shows that dropping it does not keep the next from being
    // read.
    ASSERT_TRUE(peer.SendTo(NetPort(), Bytes(MAX_MSGLEN, 'x')));
    ASSERT_TRUE(peer.SendTo(NetPort(), Bytes(MAX_MSGLEN - 1, 'y')));
    tw::PrintCapture cap;
    sysEvent_t ev;
    ASSERT_TRUE(NextPacketEvent(&ev));
    EXPECT_EQ(ev.evPtrLength, (int)sizeof(netadr_t) + MAX_MSGLEN - 1) << "only the one that fits arrives";
    Z_Free(ev.evPtr);
    EXPECT_EQ(cap.text(), std::string("Oversize packet from ") + NET_AdrToString(IpAdr(peer.port())) + "\n");
}

// A flood of oversize datagrams prints the first at once, then a count at
// most once a second; a later one after a quiet second prints in full again.
TEST(Sockets, OversizeDatagramsAreNotedAtMostOnceASecond) {
    OpenSockets(FreePortRun());
    LetEarlierOversizeNotesLapse();
    Peer peer;
    std::string from = NET_AdrToString(IpAdr(peer.port()));
    // Fetching events is what makes the engine read its socket, so this serves both to take
    // datagrams in and to give a held-back count its chance to be printed.
    auto drain = [] {
        for (int i = 0; i < 50; i++) {
            sysEvent_t ev = Sys_GetEvent();
            if (ev.evPtr) Z_Free(ev.evPtr);
        }
    };
    tw::PrintCapture cap;
    // One at a time, as the socket's buffer holds only a few of this size.
    for (int i = 0; i < 30; i++) {
        // Thirty rounds with a 2 ms pause take little more than 60 ms, so they all fall within the
        // second opened by the first note.
        ASSERT_TRUE(peer.SendTo(NetPort(), Bytes(MAX_MSGLEN, 'x')));
        usleep(2000);
        drain();
    }
    EXPECT_EQ(cap.text(), "Oversize packet from " + from + "\n");

    usleep(1100000);
    drain();  // the count comes with the next look at the socket, flood or not
    // 30 datagrams were sent and the first was noted in full, which leaves 29 for the count.
    std::string counted = "Oversize packet from " + from + "\n29 more oversize packets, the last from " + from + "\n";
    EXPECT_EQ(cap.text(), counted);
    drain();
    EXPECT_EQ(cap.text(), counted) << "nothing more to count";

    // The count line opened a second of its own. Only after that has passed too does the next
    // oversize datagram get the full note again.
    usleep(1100000);
    ASSERT_TRUE(peer.SendTo(NetPort(), Bytes(MAX_MSGLEN, 'x')));
    usleep(50000);
    drain();
    EXPECT_EQ(cap.text(), counted + "Oversize packet from " + from + "\n");
}

// NET_Sleep waits on the sockets: a datagram ends the wait at once, and
// without one the whole time passes.
TEST(Sockets, SleepWakesOnADatagramAndOtherwiseWaitsItsTime) {
    OpenSockets(FreePortRun());
    Peer peer;
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };

    auto t0 = Clock::now();
    NET_Sleep(150);
    // The bound is 10 ms below the requested time, to allow for rounding in timers.
    EXPECT_GE(ms(Clock::now() - t0), 140);

    // Sends about 30 ms into the long wait. A wake-up after at least 20 ms shows that the call
    // really waited, and one before 1500 ms that it did not run its full 3000.
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_TRUE(peer.SendTo(NetPort(), {'w', 'a', 'k', 'e'}));
    });
    t0 = Clock::now();
    NET_Sleep(3000);
    auto woke = ms(Clock::now() - t0);
    sender.join();
    EXPECT_GE(woke, 20);
    EXPECT_LT(woke, 1500) << "the datagram did not end the wait";
    sysEvent_t ev;
    // Sleeping only wakes on the datagram and must not swallow it: it still has to come out as an
    // event afterwards.
    ASSERT_TRUE(NextPacketEvent(&ev));
    Z_Free(ev.evPtr);
}

// The frame loop's wait keeps its time whatever arrives, taking datagrams
// into the event queue as they come; it leaves room in the queue, never
// pushing an event out, and what it leaves stays in the socket.
TEST(Sockets, WaitBetweenFramesQueuesDatagramsAsTheyComeAndKeepsItsTime) {
    struct Case {
        int bursts, perBurst;
        size_t queuedAtMost;
    } cases[] = {
        {10, 10, 100},   // every one is taken during the wait
        {10, 40, 240},   // the wait stops at the queue's reserve
    };
    OpenSockets(FreePortRun());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bursts * c.perBurst);
        Peer peer;
        tw::PrintCapture cap;
        std::thread sender([&] {
            for (int b = 0; b < c.bursts; b++) {
                for (int i = 0; i < c.perBurst; i++) {
                    // The two bytes number the datagram by burst and place within the burst, so
                    // that the receiving side can check the order.
                    byte n[2] = {(byte)b, (byte)i};
                    // A failed assertion here leaves only this lambda, not the test; the loss then
                    // shows as a total that is not reached.
                    ASSERT_TRUE(peer.SendTo(NetPort(), Bytes(n, n + 2)));
                }
                // Ten bursts 10 ms apart take about 100 ms, so the sending is normally over well
                // before the 400 ms wait ends.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        auto t0 = std::chrono::steady_clock::now();
        Sys_WaitEvents(400);
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        sender.join();
        // Unlike NET_Sleep, this wait is not cut short by arriving datagrams.
        EXPECT_GE(waited, 390);
        EXPECT_LT(waited, 1500);

        // Everything sent arrives, in order, the queue first, then the socket.
        size_t total = (size_t)(c.bursts * c.perBurst), got = 0;
        // The limit on tries turns a lost datagram into a failed check instead of an endless loop;
        // fetches that return no packet use up a try as well.
        for (int tries = 0; got < total && tries < 5000; tries++) {
            sysEvent_t ev = Sys_GetEvent();
            if (ev.evType == SE_PACKET) {
                const byte *d = (const byte *)ev.evPtr + sizeof(netadr_t);
                // Rebuilds the running number: with 40 per burst, burst 3 and place 5 must be
                // datagram 3 * 40 + 5 = 125. A lost, doubled or swapped one breaks the match.
                EXPECT_EQ(d[0] * c.perBurst + d[1], (int)got);
                got++;
            }
            if (ev.evPtr) Z_Free(ev.evPtr);
        }
        EXPECT_EQ(got, total);
        EXPECT_EQ(cap.text(), "") << "no event was pushed out of the queue";
    }
}

TEST(Sockets, SendToAClosedPortIsNoErrorOnEitherSide) {
    OpenSockets(FreePortRun());
    int closedPort = FreePortRun();
    tw::PrintCapture cap;
    // Sending and fetching take turns, with a pause for a refusal to come back, so that both the
    // send and the receive side would have the chance to report it.
    for (int i = 0; i < 3; i++) {
        Sys_SendPacket(4, "knock", IpAdr(closedPort));
        Sys_GetEvent();
        usleep(5000);
    }
    for (int i = 0; i < 5; i++) Sys_GetEvent();
    EXPECT_EQ(cap.text(), "") << "a refused datagram is the peer's business";
}

TEST(SocketsDeathTest, BadAddressTypeIsFatal) {
    OpenSockets(FreePortRun());
    netadr_t bot = {};
    bot.type = NA_BOT;
    // The statement runs in a child process, which has to exit with status 1 and have the message
    // on its stderr; the test process itself goes on.
    EXPECT_EXIT(Sys_SendPacket(1, "x", bot), testing::ExitedWithCode(1), "Sys_SendPacket: bad address type");
}

/* ------------------------------------------------ SOCKS, scripted proxy */

namespace {

// One step of a proxy conversation: what it expects to read next (the
// whole message) and what it answers; an empty answer with `hangUp` set
// closes the connection.
struct Step {
    // ScriptedProxy uses this only to size its read buffer and does not compare it with what
    // arrives. Tests that care about the exact bytes check received() afterwards.
    Bytes expect;
    Bytes answer;
    // Takes effect after the message has been read and before any answer is sent, so an answer
    // given along with it would not go out.
    bool hangUp = false;
};

// A TCP listener on 127.0.0.1 that plays one scripted conversation.
class ScriptedProxy {
public:
    explicit ScriptedProxy(std::vector<Step> steps) : steps_(std::move(steps)) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Peer::Loopback(0);
        bind(listen_, (sockaddr *)&a, sizeof(a));
        listen(listen_, 1);
        socklen_t len = sizeof(a);
        getsockname(listen_, (sockaddr *)&a, &len);
        port_ = ntohs(a.sin_port);
        // Started last, because Run uses the listening socket at once. Clients may connect even
        // before the thread accepts, as the listen above already queues them.
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedProxy() {
        // Joined before the socket is closed, since Run may still be polling it. Each wait in Run
        // has a time limit, so the join ends even if no client ever came.
        thread_.join();
        close(listen_);
    }
    int port() const { return port_; }
    const std::vector<Bytes> &received() const { return received_; }

private:
    void Run() {
        pollfd p = {listen_, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        int c = accept(listen_, nullptr, nullptr);
        for (const Step &s : steps_) {
            // The 600 spare bytes let a message longer than expected be seen as such and not be
            // cut to fit. They also hold the longest login, 513 bytes, when the script leaves the
            // expectation empty.
            Bytes got(s.expect.size() + 600);
            pollfd q = {c, POLLIN, 0};
            if (poll(&q, 1, 5000) <= 0) break;
            // One recv counts as one message. That works because the client waits for each answer
            // before it sends its next request.
            ssize_t n = recv(c, got.data(), got.size(), 0);
            if (n <= 0) break;
            got.resize((size_t)n);
            received_.push_back(got);
            if (s.hangUp) break;
            // Without MSG_NOSIGNAL, writing to a connection the engine has already closed would
            // raise SIGPIPE and end the whole test program.
            send(c, s.answer.data(), s.answer.size(), MSG_NOSIGNAL);
        }
        // Keep the control connection open while the engine may still use
        // the relay; the engine closes it when the test ends.
        pollfd q = {c, POLLIN, 0};
        // End of stream counts as readable, so this returns as soon as the engine closes its side,
        // and after 300 ms at the latest. A scripted hang-up passes through here as well before
        // the connection is closed.
        poll(&q, 1, 300);
        close(c);
    }
    std::vector<Step> steps_;
    std::vector<Bytes> received_;
    int listen_ = -1, port_ = 0;
    std::thread thread_;
};

// The SOCKS5 request for a UDP relay: version 5, command 3, a reserved byte, address type 1 for
// IPv4, an all-zero address, and the engine's UDP port with the high byte first.
Bytes Associate(int port) {
    return {5, 3, 0, 1, 0, 0, 0, 0, (byte)(port >> 8), (byte)(port & 0xff)};
}

// Laid out like the request, but byte 1 is the reply code, 0 for success, and the address and port
// tell where the relay listens. Another atyp changes only the type byte; the address stays four
// bytes long.
Bytes RelayAnswer(int relayPort, byte atyp = 1) {
    return {5, 0, 0, atyp, 127, 0, 0, 1, (byte)(relayPort >> 8), (byte)(relayPort & 0xff)};
}

// Opens the sockets with SOCKS on, talking to the scripted proxy; returns
// what was printed.
std::string OpenWithProxy(int proxyPort, int udpPort, const char *user, const char *pass) {
    // The proxy settings must all be in place before NET_Init, which holds the whole conversation
    // with the proxy. The capture starts right before it, so the returned text has the messages of
    // that start alone.
    tw::InitCoreServices();
    Cvar_Set("net_ip", "127.0.0.1");
    Cvar_Set("net_port", va("%i", udpPort));
    Cvar_Set("net_socksEnabled", "1");
    Cvar_Set("net_socksServer", "127.0.0.1");
    Cvar_Set("net_socksPort", va("%i", proxyPort));
    Cvar_Set("net_socksUsername", user);
    Cvar_Set("net_socksPassword", pass);
    tw::PrintCapture cap;
    NET_Init();
    return cap.text();
}

}  // namespace

TEST(SocksScripted, NoCredentialsGreetsWithThreeBytesAndTheRelayCarriesDatagrams) {
    int udpPort = FreePortRun();
    Peer relay;  // stands in for the proxy's UDP relay
    // The greeting offers one method, 0 for no authentication, and the proxy accepts it. The
    // second step hands out the port of the relay peer.
    ScriptedProxy proxy({{{5, 1, 0}, {5, 0}}, {Associate(udpPort), RelayAnswer(relay.port())}});
    std::string out = OpenWithProxy(proxy.port(), udpPort, "", "");
    EXPECT_NE(out.find("Opening connection to SOCKS server.\n"), std::string::npos) << out;
    // The failure messages of the SOCKS client start with this name, so its absence stands for a
    // completed handshake.
    EXPECT_EQ(out.find("NET_OpenSocks"), std::string::npos) << out;

    // Out: to the relay, with the real peer in the header.
    Sys_SendPacket(3, "abc", IpAdr(4242));
    Bytes got;
    ASSERT_TRUE(relay.Receive(&got));
    // Two reserved bytes, fragment 0 and address type 1 come first, then the peer's address and
    // port, 4242 being 0x1092, and only then the payload.
    EXPECT_EQ(got, (Bytes{0, 0, 0, 1, 127, 0, 0, 1, 0x10, 0x92, 'a', 'b', 'c'}));

    // In: the header names the real sender and never reaches the engine.
    ASSERT_TRUE(relay.SendTo(udpPort, {0, 0, 0, 1, 10, 1, 2, 3, 0x1f, 0x90, 'x', 'y'}));
    ASSERT_TRUE(relay.SendTo(udpPort, {0, 0, 0, 3, 10, 1, 2, 3, 0x1f, 0x90, 'b', 'a', 'd'}));  // not IPv4: dropped
    ASSERT_TRUE(relay.SendTo(udpPort, {0, 0, 0}));                                              // too short: dropped
    ASSERT_TRUE(relay.SendTo(udpPort, {0, 0, 0, 1, 10, 1, 2, 4, 0x1f, 0x91, 'z'}));
    sysEvent_t ev;
    ASSERT_TRUE(NextPacketEvent(&ev));
    ASSERT_EQ(ev.evPtrLength, (int)sizeof(netadr_t) + 2);
    netadr_t from;
    memcpy(&from, ev.evPtr, sizeof(from));
    EXPECT_EQ(from.type, NA_IP);
    EXPECT_EQ(Bytes(from.ip, from.ip + 4), (Bytes{10, 1, 2, 3}));
    // The header's port bytes 0x1f 0x90 make 8080, so the sender is taken from the header and not
    // from the relay's own socket.
    EXPECT_EQ(ntohs(from.port), 8080);
    EXPECT_EQ(memcmp((byte *)ev.evPtr + sizeof(netadr_t), "xy", 2), 0);
    Z_Free(ev.evPtr);
    // The very next packet must be the fourth one sent, with its single byte of payload. Had
    // either of the two bad ones become an event, it would turn up here instead.
    ASSERT_TRUE(NextPacketEvent(&ev));
    memcpy(&from, ev.evPtr, sizeof(from));
    EXPECT_EQ(Bytes(from.ip, from.ip + 4), (Bytes{10, 1, 2, 4}));
    EXPECT_EQ(ev.evPtrLength, (int)sizeof(netadr_t) + 1);
    Z_Free(ev.evPtr);

    // Broadcasts do not go through the relay.
    netadr_t all = IpAdr(relay.port());
    all.type = NA_BROADCAST;
    Sys_SendPacket(1, "b", all);
    EXPECT_FALSE(relay.Receive(&got, 100));
    // Closing the engine's control connection lets the proxy thread leave its last poll early,
    // before its destructor joins it.
    NET_Shutdown();
}

TEST(SocksScripted, CredentialsAreOfferedAndSentAsTheRfcSays) {
    int udpPort = FreePortRun();
    Peer relay;
    // The login message: version 1, then each string preceded by its length in one byte, 4 for the
    // user name and 6 for the password.
    Bytes auth = {1, 4, 'u', 's', 'e', 'r', 6, 's', 'e', 'c', 'r', 'e', 't'};
    // With a user name set, the greeting offers two methods, 0 for none and 2 for user name and
    // password. The proxy picks 2, and the status 0 in its second answer lets the client go on to
    // the relay request.
    ScriptedProxy proxy({{{5, 2, 0, 2}, {5, 2}}, {auth, {1, 0}}, {Associate(udpPort), RelayAnswer(relay.port())}});
    std::string out = OpenWithProxy(proxy.port(), udpPort, "user", "secret");
    EXPECT_EQ(out.find("NET_OpenSocks"), std::string::npos) << out;
    NET_Shutdown();
    ASSERT_EQ(proxy.received().size(), 3u);
    EXPECT_EQ(proxy.received()[0], (Bytes{5, 2, 0, 2}));
    EXPECT_EQ(proxy.received()[1], auth);
    EXPECT_EQ(proxy.received()[2], Associate(udpPort));
    EXPECT_EQ(out.find("secret"), std::string::npos) << "the password is never printed";
}

TEST(SocksScripted, LongCredentialsAreCutAt255Bytes) {
    int udpPort = FreePortRun();
    std::string user(300, 'u'), pass(400, 'p');
    // Each length is a single byte, so 255 is the most it can state. The full message is 1 + 1 +
    // 255 + 1 + 255 = 513 bytes.
    Bytes auth = {1, 255};
    auth.insert(auth.end(), 255, 'u');
    auth.push_back(255);
    auth.insert(auth.end(), 255, 'p');
    // A non-zero status refuses the login, so the conversation ends after two messages and no
    // relay is asked for.
    ScriptedProxy proxy({{{5, 2, 0, 2}, {5, 2}}, {auth, {1, 1}}});
    std::string out = OpenWithProxy(proxy.port(), udpPort, user.c_str(), pass.c_str());
    EXPECT_NE(out.find("NET_OpenSocks: authentication failed\n"), std::string::npos) << out;
    NET_Shutdown();
    ASSERT_EQ(proxy.received().size(), 2u);
    EXPECT_EQ(proxy.received()[1], auth);
}

// Every bad answer ends the attempt with its message, and the UDP socket
// goes on working without the relay.
TEST(SocksScripted, BadAnswersAreRefusedAndUdpWorksDirect) {
    struct Case {
        const char *name;
        // A function and not a fixed list, because the ports that go into the messages are only
        // chosen when the case runs.
        std::function<std::vector<Step>(int udpPort, int relayPort)> script;
        // An empty name makes the client offer only the method without login, greeting {5, 1, 0}.
        // Any other name makes it offer both, even though the password is empty here.
        const char *user;
        const char *message;
    } cases[] = {
        {"greeting answer of three bytes", [](int, int) { return std::vector<Step>{{{5, 1, 0}, {5, 0, 0}}}; }, "",
         "NET_OpenSocks: bad response\n"},
        {"greeting answer of another version", [](int, int) { return std::vector<Step>{{{5, 1, 0}, {4, 0}}}; }, "",
         "NET_OpenSocks: bad response\n"},
        {"no acceptable method", [](int, int) { return std::vector<Step>{{{5, 1, 0}, {5, 0xff}}}; }, "",
         "NET_OpenSocks: request denied\n"},
        {"authentication refused",
         [](int, int) { return std::vector<Step>{{{5, 2, 0, 2}, {5, 2}}, {{}, {1, 1}}}; }, "me",
         "NET_OpenSocks: authentication failed\n"},
        {"authentication answer of one byte",
         [](int, int) { return std::vector<Step>{{{5, 2, 0, 2}, {5, 2}}, {{}, {1}}}; }, "me",
         "NET_OpenSocks: bad response\n"},
        {"associate answer of two bytes",
         [](int udp, int) { return std::vector<Step>{{{5, 1, 0}, {5, 0}}, {Associate(udp), {5, 0}}}; }, "",
         "NET_OpenSocks: bad response\n"},
        {"associate answer cut inside the address",
         [](int udp, int) { return std::vector<Step>{{{5, 1, 0}, {5, 0}}, {Associate(udp), {5, 0, 0, 1, 127, 0}}}; },
         "", "NET_OpenSocks: bad response\n"},
        {"associate denied",
         [](int udp, int relay) {
             Bytes a = RelayAnswer(relay);
             // Byte 1 is the reply code; the same number must appear at the end of the printed
             // message.
             a[1] = 2;
             return std::vector<Step>{{{5, 1, 0}, {5, 0}}, {Associate(udp), a}};
         },
         "", "NET_OpenSocks: request denied: 2\n"},
        {"relay not IPv4",
         [](int udp, int relay) {
             return std::vector<Step>{{{5, 1, 0}, {5, 0}}, {Associate(udp), RelayAnswer(relay, 4)}};
         },
         "", "NET_OpenSocks: relay address is not IPV4: 4\n"},
        {"proxy hangs up", [](int, int) { return std::vector<Step>{{{5, 1, 0}, {}, true}}; }, "",
         "NET_OpenSocks: recv: WSAECONNRESET\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int udpPort = FreePortRun();
        // The relay is a real, bound peer even though it should stay silent: a datagram wrongly
        // sent its way would be caught below.
        Peer relay, target;
        std::string out;
        {
            // The inner block ends the proxy, and joins its thread, before the next case starts.
            // NET_Shutdown comes first inside it, so the join need not wait for the poll's time
            // limit.
            ScriptedProxy proxy(c.script(udpPort, relay.port()));
            out = OpenWithProxy(proxy.port(), udpPort, c.user, "");
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            // The relay is not used: the datagram goes straight to its peer.
            Sys_SendPacket(6, "direct", IpAdr(target.port()));
            Bytes got;
            EXPECT_TRUE(target.Receive(&got));
            EXPECT_EQ(std::string(got.begin(), got.end()), "direct");
            EXPECT_FALSE(relay.Receive(&got, 50));
            NET_Shutdown();
        }
    }
}

TEST(SocksScripted, NoProxyListeningIsAConnectFailure) {
    // The TCP port has no listener, so the connect is refused at once and the attempt ends before
    // any SOCKS message is exchanged.
    std::string out = OpenWithProxy(FreeTcpPort(), FreePortRun(), "", "");
    EXPECT_NE(out.find("NET_OpenSocks: connect: WSAECONNREFUSED\n"), std::string::npos) << out;
    NET_Shutdown();
}

/* --------------------------------------------------- SOCKS, real proxy */

namespace {

// Debian's dante-server on 127.0.0.1, in a process group of its own that
// the destructor ends.
class Dante {
public:
    Dante() {
        port_ = FreeTcpPort();
        std::string conf = dir_.file("danted.conf");
        dir_.write("danted.conf", std::string("logoutput: ") + dir_.file("danted.log") +
                                      "\n"
                                      "internal: 127.0.0.1 port = " +
                                      std::to_string(port_) +
                                      "\n"
                                      "external: 127.0.0.1\n"
                                      "socksmethod: none\n"
                                      "clientmethod: none\n"
                                      "user.privileged: root\n"
                                      "user.unprivileged: nobody\n"
                                      "client pass { from: 127.0.0.1/32 to: 0.0.0.0/0 }\n"
                                      "socks pass { from: 127.0.0.1/32 to: 0.0.0.0/0 command: udpassociate "
                                      "udpreply }\n");
        pid_ = fork();
        if (pid_ == 0) {
            // Both child and parent set the group, since either may run first. Whichever call
            // comes first, the group exists before the destructor signals it.
            setpgid(0, 0);
            // Points the server's standard streams at the null device so that they do not mix with
            // the test's own output; its messages go to the log file named in the configuration.
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl("/usr/sbin/danted", "danted", "-f", conf.c_str(), "-p", dir_.file("danted.pid").c_str(),
                  (char *)nullptr);
            // Reached only if the program could not be started. _exit skips the exit handlers and
            // stdio buffers copied from the test process, which must not run or be flushed twice.
            _exit(127);
        }
        setpgid(pid_, pid_);
        // Ready once it accepts connections.
        for (int i = 0; i < 100 && !ready_; i++) {
            // Every try uses a new socket, as one whose connect failed should not be reused. 100
            // tries 50 ms apart give the server about 5 seconds; after that ready_ stays false and
            // the test stops there.
            int c = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = Peer::Loopback(port_);
            ready_ = connect(c, (sockaddr *)&a, sizeof(a)) == 0;
            close(c);
            if (!ready_) usleep(50 * 1000);
        }
    }
    ~Dante() {
        // A failed fork leaves -1 here, and negating that below would send the signal to process 1
        // instead of a group.
        if (pid_ <= 0) return;
        // The negative number addresses the whole process group, so worker processes started by
        // the server are ended along with it.
        kill(-pid_, SIGTERM);
        // Allows about 2 seconds, 40 checks 50 ms apart, for an orderly end. The waitpid also
        // reaps the child, so no zombie is left behind.
        for (int i = 0; i < 40; i++) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            usleep(50 * 1000);
        }
        kill(-pid_, SIGKILL);
        // May block without a limit, because SIGKILL cannot be ignored.
        waitpid(pid_, nullptr, 0);
    }
    bool ready() const { return ready_; }
    int port() const { return port_; }
    std::string log() const { return dir_.read("danted.log"); }

private:
    // Holds the configuration, log and pid file. The destructor's body ends the server before the
    // members are destroyed, so the directory is there for as long as the server runs.
    tw::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    bool ready_ = false;
};

}  // namespace

TEST(SocksDante, DatagramsGoThroughARealRelayBothWays) {
    Dante dante;
    ASSERT_TRUE(dante.ready()) << dante.log();
    int udpPort = FreePortRun();
    Peer peer;
    std::string out = OpenWithProxy(dante.port(), udpPort, "", "");
    EXPECT_EQ(out.find("NET_OpenSocks"), std::string::npos) << out << dante.log();

    // Out: the peer hears from the relay, not from the engine's port.
    Sys_SendPacket(5, "hello", IpAdr(peer.port()));
    Bytes got;
    int relayPort = 0;
    // Receive also reports which port the datagram came from. That is the relay's, and the only
    // one through which the peer can answer.
    ASSERT_TRUE(peer.Receive(&got, 3000, &relayPort)) << dante.log();
    EXPECT_EQ(std::string(got.begin(), got.end()), "hello");
    EXPECT_NE(relayPort, udpPort) << "the datagram must come through the relay";

    // Back: the answer reaches the engine as the peer's own, without header.
    ASSERT_TRUE(peer.SendTo(relayPort, {'w', 'o', 'r', 'l', 'd'}));
    sysEvent_t ev;
    ASSERT_TRUE(NextPacketEvent(&ev, 3000)) << dante.log();
    ASSERT_EQ(ev.evPtrLength, (int)sizeof(netadr_t) + 5);
    netadr_t from;
    memcpy(&from, ev.evPtr, sizeof(from));
    // The sender must be the peer's own address and port, recovered from the relay's header,
    // although the datagram physically came from the relay.
    EXPECT_TRUE(NET_CompareAdr(from, IpAdr(peer.port()))) << NET_AdrToString(from);
    EXPECT_EQ(memcmp((byte *)ev.evPtr + sizeof(netadr_t), "world", 5), 0);
    Z_Free(ev.evPtr);
    NET_Shutdown();
}
