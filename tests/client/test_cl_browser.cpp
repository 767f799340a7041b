// The server browser in process: answers reach it through the client's
// real packet dispatch. The master's lists (256 a packet, the overflow into
// the extra addresses, the end mark, strangers ignored), pings and their
// times, other protocols, the LAN list, server status tables and their
// bound, the MOTD challenge, and the "fastconnect" search.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_browser.h"
#include "client/client_fixture.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"

namespace {

// Each test asks for something with a console command through Run, plays the server's answer
// through Receive, then checks the shared clb state, the printed text or a cvar. Order matters:
// the client matches an answer against what it is waiting for, so an answer fed in before its
// request is ignored. Time is cls.realtime, moved by hand, which makes ping times and timeouts
// exact. SetUp and TearDown zero clb, so slots and lists start empty in each test.
class ClBrowserTest : public tw::ClientRunning {
protected:
    void SetUp() override {
        tw::ClientRunning::SetUp();
        memset(&clb, 0, sizeof(clb));
        cls.realtime = 1000;
        // The address has no port, so the client adds its default, and being numeric it needs no
        // name lookup.
        Cvar_Set("cl_master", "127.0.0.1");
    }
    void TearDown() override {
        // What "fastconnect" queued runs out here, not in a later test.
        for (int i = 0; i < 8; i++) Cbuf_Execute(1000);
        memset(&clb, 0, sizeof(clb));
        tw::ClientRunning::TearDown();
    }
    // No socket: the scans would broadcast on the machine's network.
    void BeforeInit() override {
        // Cvar_Get leaves an existing value alone, and AfterShutdown of an earlier test leaves
        // this one at 0. The forced set after it therefore does the real work, and it also gets
        // past the latch.
        Cvar_Get("net_noudp", "1", CVAR_ARCHIVE | CVAR_LATCH);
        Cvar_Set2("net_noudp", "1", qtrue);
    }
    void AfterShutdown() override { Cvar_Set2("net_noudp", "0", qtrue); }

    static netadr_t Adr(const char *s) {
        netadr_t a;
        EXPECT_TRUE(NET_StringToAdr(s, &a));
        return a;
    }
    // A connectionless packet from `from`, through the client's dispatch.
    static void Receive(netadr_t from, const std::string &body) {
        static byte data[MAX_MSGLEN];
        // Four 0xff bytes mark a connectionless packet. The body is handled by its size, not as a
        // C string, because master lists and LAN answers carry zero bytes.
        std::string packet = std::string("\xff\xff\xff\xff\x01", 5) + body;
        // The body and its five leading bytes have to fit MAX_MSGLEN; the longest body in these
        // tests is a little over 49000 bytes.
        memcpy(data, packet.data(), packet.size());
        msg_t m;
        MSG_Init(&m, data, sizeof(data));
        // The buffer is static and keeps the tail of earlier packets, so cursize has to tell the
        // parser where this one ends.
        m.cursize = packet.size();
        CL_PacketEvent(from, &m);
    }
    // Captures just what this one command prints. Text that a queued command prints later, from
    // Cbuf_Execute, is not in the result.
    static std::string Run(const std::string &line) {
        tw::PrintCapture capture;
        Cmd_ExecuteString(line.c_str());
        return capture.text();
    }
    // "getserversResponse" with `count` records 10.0.(i/256).(i%256):(27000+i).
    static std::string MasterList(int first, int count, bool eot) {
        std::string s = "getserversResponse";
        for (int i = first; i < first + count; i++) {
            int port = 27000 + i % 1000;
            s += '\\';
            s += std::string{10, 0, (char)(i / 256), (char)(i % 256), (char)(port >> 8), (char)(port & 0xff)};
        }
        // This backslash closes the last record, which does not count without it. With "EOT"
        // behind it, it opens the end mark instead.
        s += '\\';
        if (eot) s += "EOT";
        return s;
    }
    static std::string Address(const serverInfo_t &e) { return NET_AdrToString(e.adr); }
};

/* ---------------------------------------------------------------- master */

TEST_F(ClBrowserTest, GlobalserversAsksTheMasterAndMarksItsListPending) {
    EXPECT_EQ(Run("globalservers"), "usage: globalservers <master# 0-1> <protocol> [keywords]\n");
    EXPECT_EQ(Run("globalservers 0 8 full empty"), "Requesting servers from the master...\n");
    // A count of -1 means asked but not yet answered. It differs from 0, the state in which a list
    // is ignored as unasked.
    EXPECT_EQ(clb.numglobalservers, -1);
    EXPECT_EQ(clb.pingUpdateSource, AS_GLOBAL);
    EXPECT_STREQ(NET_AdrToString(clb.masterAddress), "127.0.0.1:27950");
    // Master number 1 fills a list of its own with its own count, so the pending mark moves to
    // nummplayerservers.
    Run("globalservers 1 8");
    EXPECT_EQ(clb.nummplayerservers, -1);
    EXPECT_EQ(clb.pingUpdateSource, AS_MPLAYER);
}

TEST_F(ClBrowserTest, APacketOf300RecordsFills256Entries) {
    Run("globalservers 0 8");
    tw::PrintCapture capture;
    Receive(Adr("127.0.0.1:27950"), MasterList(0, 300, true));
    // The packet holds 300 records but one packet yields at most 256, so the last 44 are dropped.
    // Record 92 has an address byte equal to a backslash, which must be read as data for the count
    // to come out right.
    EXPECT_EQ(capture.text(), "CL_ServersResponsePacket\n256 servers parsed (total 256)\n");
    ASSERT_EQ(clb.numglobalservers, 256);
    EXPECT_EQ(Address(clb.globalServers[0]), "10.0.0.0:27000");
    EXPECT_EQ(Address(clb.globalServers[255]), "10.0.0.255:27255");
    // Ping -1 marks an entry whose server has not been measured yet.
    EXPECT_EQ(clb.globalServers[7].ping, -1);
    EXPECT_EQ(clb.globalServers[7].adr.type, NA_IP);
}

TEST_F(ClBrowserTest, TheGlobalListOverflowsIntoTheExtraAddresses) {
    Run("globalservers 0 8");
    // Eight packets of 256 fill the 2048 main entries exactly. They carry no end mark, so the
    // request stays open for the ninth packet.
    for (int p = 0; p < 8; p++) Receive(Adr("127.0.0.1:27950"), MasterList(p * 256, 256, false));
    EXPECT_EQ(clb.numglobalservers, 2048);
    tw::PrintCapture capture;
    Receive(Adr("127.0.0.1:27950"), MasterList(2048, 100, true));
    EXPECT_EQ(capture.text(), "CL_ServersResponsePacket\n100 servers parsed (total 2148)\n");
    EXPECT_EQ(clb.numGlobalServerAddresses, 100);
    EXPECT_EQ(clb.globalServerAddresses[0].ip[2], 2048 / 256);
    // the end mark closed the request: a late copy changes nothing
    Receive(Adr("127.0.0.1:27950"), MasterList(5000, 10, true));
    EXPECT_EQ(clb.numGlobalServerAddresses, 100);
}

TEST_F(ClBrowserTest, MasterListsFromStrangersOrUnaskedAreIgnored) {
    Receive(Adr("127.0.0.1:27950"), MasterList(0, 5, true));
    EXPECT_EQ(clb.numglobalservers, 0);
    Run("globalservers 0 8");
    Receive(Adr("127.0.0.2:27950"), MasterList(0, 5, true));
    // The right host with the wrong port is still a stranger: address and port must both match the
    // master that was asked.
    Receive(Adr("127.0.0.1:27951"), MasterList(0, 5, true));
    EXPECT_EQ(clb.numglobalservers, -1);
    // The refused packets must leave the request open, so the real master's answer still counts
    // after them.
    Receive(Adr("127.0.0.1:27950"), MasterList(0, 5, true));
    EXPECT_EQ(clb.numglobalservers, 5);
}

TEST_F(ClBrowserTest, RecordsCutShortOrMalformedEndTheScan) {
    struct Case {
        const char *name;
        std::string body;
        // Records the parser should accept. Three records without the closing backslash give 2,
        // since the third is never closed; two bytes after a closed record are too short to be a
        // third one.
        int parsed;
    } cases[] = {
        {"no closing backslash", MasterList(0, 3, false).substr(0, MasterList(0, 3, false).size() - 1), 2},
        {"short last record", MasterList(0, 2, false) + std::string("\x0a\x00", 2), 2},
        {"empty", "getserversResponse", 0},
        {"end mark first", "getserversResponse\\EOT", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing clb also wipes the master's address and the pending mark, so the request has to
        // be made again for each case.
        memset(&clb, 0, sizeof(clb));
        Run("globalservers 0 8");
        tw::PrintCapture capture;
        Receive(Adr("127.0.0.1:27950"), c.body);
        // The cases that expect 0 matter too: an answer without servers still moves the count from
        // -1 to 0.
        EXPECT_EQ(clb.numglobalservers, c.parsed);
        EXPECT_NE(capture.text().find(std::to_string(c.parsed) + " servers parsed"), std::string::npos)
            << capture.text();
    }
}

/* ----------------------------------------------------------------- pings */

TEST_F(ClBrowserTest, APingAnsweredAfter120msHolds121AndTheNetType) {
    EXPECT_EQ(Run("ping"), "usage: ping [server]\n");
    Run("ping 127.0.0.1:27960");
    ASSERT_EQ(clb.pings[0].start, 1000);
    cls.realtime = 1120;
    Receive(Adr("127.0.0.1:27960"), "infoResponse\n\\protocol\\8\\hostname\\one\\clients\\3");
    // The time is 1120 - 1000 + 1. Zero means no answer yet, so the extra millisecond keeps an
    // instant answer apart from a waiting slot.
    EXPECT_EQ(clb.pings[0].time, 121);
    // The server's answer has no nettype key; the client adds it to the stored info.
    EXPECT_STREQ(Info_ValueForKey(clb.pings[0].info, "nettype"), "1");
    EXPECT_STREQ(Info_ValueForKey(clb.pings[0].info, "hostname"), "one");
    // a second answer finds no waiting slot and no LAN scan
    clb.pingUpdateSource = AS_GLOBAL;
    cls.realtime = 1300;
    // Had this answer been taken, the time would now read 301.
    Receive(Adr("127.0.0.1:27960"), "infoResponse\n\\protocol\\8");
    EXPECT_EQ(clb.pings[0].time, 121);
    EXPECT_EQ(clb.numlocalservers, 0);
}

TEST_F(ClBrowserTest, AnotherProtocolsInfoIsIgnored) {
    Run("ping 127.0.0.1:27960");
    cls.realtime = 1050;
    Receive(Adr("127.0.0.1:27960"), "infoResponse\n\\protocol\\7\\hostname\\old");
    // The slot goes on waiting, because an answer with protocol 7 does not count as a reply.
    EXPECT_EQ(clb.pings[0].time, 0);
    EXPECT_EQ(clb.numlocalservers, 0);
}

TEST_F(ClBrowserTest, PingSlotsAreReusedWhenStaleOrElseTheOldest) {
    for (int i = 0; i < MAX_PINGREQUESTS; i++) {
        // Each slot starts one millisecond after the one before, so slot 0 is the oldest.
        cls.realtime = 1000 + i;
        Run("ping 127.0.0.1:" + std::to_string(30000 + i));
    }
    // all waiting and fresh: the oldest is taken
    cls.realtime = 1100;
    Run("ping 127.0.0.1:31000");
    EXPECT_STREQ(NET_AdrToString(clb.pings[0].adr), "127.0.0.1:31000");
    // over 499 ms waiting: the first stale one
    cls.realtime = 1550;
    // Slot 0 was restarted at 1100 and has waited 450 ms, which is still fresh. Slot 1 started at
    // 1001 and has waited 549 ms, so it is the first stale one.
    Run("ping 127.0.0.1:31001");
    EXPECT_STREQ(NET_AdrToString(clb.pings[1].adr), "127.0.0.1:31001");
}

TEST_F(ClBrowserTest, ALanAnswerJoinsTheListOnceAndPrintsItsMessage) {
    Run("localservers");
    EXPECT_STREQ(Cvar_VariableString("cl_langamerefreshstatus"), "Scanning for servers on the local network...\n");
    tw::PrintCapture capture;
    // The length 37 covers the info string without a terminator. The next line adds a zero byte
    // and the message after it, which is how the client tells the two apart.
    std::string answer = std::string("infoResponse\n\\protocol\\8\\hostname\\lan", 37);
    Receive(Adr("127.0.0.1:27961"), answer + std::string("\0hello", 6));
    Receive(Adr("127.0.0.1:27961"), answer);
    EXPECT_EQ(capture.text(), "127.0.0.1:27961: hello\n");
    ASSERT_EQ(clb.numlocalservers, 1);
    EXPECT_EQ(clb.localServers[0].ping, -1);
    EXPECT_EQ(clb.localServers[0].netType, NA_IP);
    // The scan stores the address alone and leaves the name empty, although this answer carried a
    // hostname.
    EXPECT_STREQ(clb.localServers[0].hostName, "");
}

/* ---------------------------------------------------------------- status */

TEST_F(ClBrowserTest, ServerStatusPrintsTheSettingsAndPlayers) {
    EXPECT_EQ(Run("serverstatus"), "Not connected to a server.\nUsage: serverstatus [server]\n");
    Run("serverstatus 127.0.0.1:27960");
    tw::PrintCapture capture;
    Receive(Adr("127.0.0.1:27960"), "statusResponse\n\\sv_hostname\\box\\mapname\\sample\n12 48 \"Grim Joe\"\n3 999 x\n");
    EXPECT_EQ(capture.text(),
              "Server settings:\n"
              "sv_hostname             box\n"
              "mapname                 sample\n"
              "\nPlayers:\n"
              "num: score: ping: name:\n"
              "0    12     48    \"Grim Joe\"\n"
              "1    3      999   x\n");
    const serverStatus_t &s = clb.statuses[0];
    // Line ends are stored as backslashes, and a double backslash parts the settings from the
    // player lines.
    EXPECT_STREQ(s.string, "\\sv_hostname\\box\\mapname\\sample\\\\12 48 \"Grim Joe\"\\3 999 x\\");
    EXPECT_FALSE(s.pending);
    EXPECT_TRUE(s.retrieved);
}

TEST_F(ClBrowserTest, StatusFromAnAddressNotAskedIsIgnoredAndLongAnswersAreBounded) {
    tw::PrintCapture capture;
    Receive(Adr("127.0.0.1:27960"), "statusResponse\n\\a\\b\n");
    EXPECT_EQ(capture.text(), "");
    Run("serverstatus 127.0.0.1:27960");
    // Printing is turned off so that the long answer is just stored.
    clb.statuses[0].print = qfalse;
    std::string body = "statusResponse\n\\sv_hostname\\big\n";
    while (body.size() < 49000) body += "1 2 " + std::string(60, 'n') + "\n";
    Receive(Adr("127.0.0.1:27960"), body);
    // The answer is cut to one char below the buffer size, which leaves room for the terminator.
    EXPECT_EQ(strlen(clb.statuses[0].string), SERVER_STATUS_CHARS - 1u);
}

/* ------------------------------------------------------------------ MOTD */

TEST_F(ClBrowserTest, TheMotdIsTakenOnlyFromTheUpdateServerWithItsChallenge) {
    Cvar_Set("cl_motd", "1");
    Cvar_Get("cl_updateServer", "", 0);
    Cvar_Set("cl_updateServer", "127.0.0.1");
    tw::PrintCapture capture;
    CL_RequestMotd();
    EXPECT_EQ(capture.text(), "Resolving 127.0.0.1\n127.0.0.1 resolved to 127.0.0.1:27951\n");
    // Copied out, because the next request overwrites clb.updateChallenge and the old value is
    // needed for the stale answer.
    const std::string challenge = clb.updateChallenge;
    ASSERT_FALSE(challenge.empty());
    CL_RequestMotd();
    EXPECT_NE(challenge, clb.updateChallenge);  // drawn afresh, not from the clock
    const std::string current = clb.updateChallenge;

    auto motd = [](const std::string &c, const char *text) {
        // The quotes keep the info string together as one argument when the packet is split into
        // tokens.
        return "motd \"\\challenge\\" + c + "\\motd\\" + text + "\"";
    };
    // This answer has the right challenge but the wrong host; the next has the right host but the
    // replaced challenge. Either fault alone must be enough to refuse it.
    Receive(Adr("127.0.0.2:27951"), motd(current, "stranger"));
    Receive(Adr("127.0.0.1:27951"), motd(challenge, "stale"));
    EXPECT_STREQ(Cvar_VariableString("cl_motdString"), "");
    Receive(Adr("127.0.0.1:27951"), motd(current, "welcome"));
    EXPECT_STREQ(Cvar_VariableString("cl_motdString"), "welcome");
    CL_ClearMotdInfo();
    EXPECT_STREQ(clb.updateInfoString, "");
}

/* ----------------------------------------------------------- fastconnect */

TEST_F(ClBrowserTest, FastconnectWithoutALanServerSearchesTenSecondsThenGivesUp) {
    tw::PrintCapture capture;
    Cmd_ExecuteString("fastconnect");
    // frames of 100 ms, the command buffer's waits counting them down
    for (int i = 0; i < 200 && capture.text().find("Done.") == std::string::npos; i++) {
        cls.realtime += 100;
        Cbuf_Execute(100);
    }
    const std::string out = capture.text();
    // rfind with position 0 tests for a prefix, as it can match nowhere but at the start.
    ASSERT_EQ(out.rfind("Scanning for servers on the local network...\nSearching...", 0), 0u) << out;
    EXPECT_NE(out.find("Done. !Server Not Found!\n"), std::string::npos) << out;
    // a dot per re-queued search (half a second and the frames it waits)
    const size_t from = out.find("Searching...") + strlen("Searching..."), to = out.find("Done.");
    const size_t dots = (size_t)std::count(out.begin() + from, out.begin() + to, '.');
    EXPECT_GE(dots, 20u);
    EXPECT_LE(dots, 26u);
    EXPECT_FALSE(clb.fastconnectSearching);
}

TEST_F(ClBrowserTest, FastconnectJoinsTheFirstLanServerByItsAddress) {
    // The list is filled by hand, so fastconnect finds servers at once and skips the scan.
    clb.numlocalservers = 2;
    clb.localServers[0].adr = Adr("127.0.0.1:27999");
    // A server picks its own host name, so the name may be printed but must not be used for
    // connecting. The .invalid ending is reserved and never resolves.
    strcpy(clb.localServers[0].hostName, "evil.invalid");
    clb.localServers[1].adr = Adr("127.0.0.1:27998");
    strcpy(clb.localServers[1].hostName, "other");
    std::string out = Run("fastconnect");
    EXPECT_EQ(out.rfind("Done.\n Connecting To Server\nServer 0 - 'evil.invalid'\nServer 1 - 'other'\n", 0), 0u)
        << out;
    EXPECT_STREQ(cls.servername, "127.0.0.1:27999");
    EXPECT_EQ(cls.state, CA_CONNECTING);
}

}  // namespace
