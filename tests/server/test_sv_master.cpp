// Master reporting from a running server: when it switches on, the
// heartbeats a master of the Python peer receives from start to shutdown,
// the four replies read from the server's own records by the peer's
// browser, through the server frame, and the secret key as a setting.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/sys.h"
#include "net/msg.h"
#include "net/net.h"
#include "public/player_state.h"
#include "server/query_support.h"
#include "server/server_fixture.h"
#include "server/sv_query.h"

namespace {

using qtest::Peer;
using qtest::Reply;

// Sets up a multiplayer server whose reports go to a peer on the loopback address. Settings are
// made before any spawn, since the first heartbeat is due right after the load. Ask runs server
// frames while the peer waits for its reply, and Name prepares an occupied slot so that the
// replies have a player to show.
class MasterTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        Cvar_Set("g_gametype", "1");
        Cvar_Set("g_gametypestring", "Free-For-All");
        Cvar_Set("sv_gamespy", "1");
        Cvar_Set("net_ip", "127.0.0.1");
        // Zero lets the system choose a free query port, which QueryPort reads back from the
        // reporting record.
        Cvar_Set("net_gamespy_port", "0");
        // The peer is a member and so exists before SetUp runs, with its port already known.
        Cvar_Set("sv_gamespymaster", va("127.0.0.1:%d", master_.port()));
    }
    // Meaningful only while reporting is on, that is after a spawn and before the shutdown.
    int QueryPort() { return MasterReport_Record()->reportedPort; }
    // The peer's browser sends text while the server frame runs.
    Reply Ask(const std::string &text, const char *key = nullptr) {
        std::vector<std::string> args = {"query", va("%d", QueryPort()), "5", text};
        // The key lets the peer work out the proof it expects, for comparison with the server's.
        if (key) args.push_back(key);
        // The server answers queries from its frame, so it has to keep running while the peer
        // waits. Without the callback no reply would come.
        tw::RunResult r = qtest::RunPeerBeside(args, [] { SV_Frame(5); });
        EXPECT_EQ(r.exitCode, 0) << text << "\n" << r.output;
        return qtest::ReadReply(r.output);
    }
    // The frame computes pings from the messages' send and acknowledge
    // times, so the client's messages come back after `ping` ms.
    void Name(client_t *cl, const char *name, int ping) {
        Q_strncpyz(cl->name, name, sizeof(cl->name));
        cl->ping = ping;
        // The slot number is the client's distance from the start of the array, and the entity of
        // the same number belongs to it.
        cl->gentity = SV_GameEntityForNum((int)(cl - svs.clients));
        // Every stored frame gets the same delay, so the computed ping equals the wanted one
        // whichever frames are used: 1050 - 1000 = 50.
        for (clientSnapshot_t &frame : cl->frames) {
            frame.messageSent = 1000;
            frame.messageAcked = 1000 + ping;
        }
    }

    Peer master_;
    // One entry for each possible slot, all zero, so a test sets only the scores it cares about.
    gclient_t players_[MAX_CLIENTS] = {};
};

/* ---------------------------------------------------------- switching on */

TEST_F(MasterTest, OnlyAMultiplayerGameWithReportingOnOpensTheQuerySocket) {
    struct Case {
        const char *gametype, *gamespy;
        bool reports;
    } cases[] = {{"1", "1", true}, {"0", "1", false}, {"1", "0", false}};
    for (const Case &c : cases) {
        Cvar_Set("g_gametype", c.gametype);
        Cvar_Set("sv_gamespy", c.gamespy);
        Spawn("room");
        // The heartbeat goes out from the frame, not from the spawn, so a few frames have to run.
        for (int i = 0; i < 3; i++) SV_Frame(50);
        EXPECT_EQ(MasterReport_Record()->sock != -1, c.reports) << c.gametype << c.gamespy;
        std::string got;
        // A heartbeat that should come gets two seconds to arrive. Its absence is settled after
        // 100 ms to keep the test short.
        EXPECT_EQ(master_.Receive(&got, c.reports ? 2000 : 100), c.reports)
            << "the first frame's heartbeat, only when reporting: " << got;
        SV_Shutdown("next case");
        EXPECT_EQ(MasterReport_Record()->sock, -1);
        // Empties the socket of the shutdown's heartbeats. The next two cases expect nothing and
        // would otherwise read these.
        while (master_.Receive(&got, 50)) {
        }
    }
}

/* ----------------------------------------------------------- heartbeats */

TEST_F(MasterTest, TheMasterHearsTheStartAStateChangeAndTheShutdown) {
    std::string portFile = base_.file("master.port");
    int stage = 0, port = 0;
    std::string portText;
    // The callback runs again and again while the peer is up, so each call does one step and the
    // stage remembers how far it got.
    tw::RunResult r = qtest::RunPeerBeside({"master", portFile, "5", "10"}, [&] {
        if (stage == 0) {
            FILE *f = fopen(portFile.c_str(), "r");
            // The peer has not written its port yet; the next call tries again.
            if (!f) return;
            char buf[16] = {};
            // One byte of the zeroed buffer is left unread, so the text is always terminated.
            fread(buf, 1, sizeof(buf) - 1, f);
            fclose(f);
            Cvar_Set("sv_gamespymaster", va("127.0.0.1:%s", buf));
            Spawn("room");
            // Saved now because the shutdown closes the socket, while the expected text is built
            // after it.
            port = QueryPort();
            stage = 1;
        } else if (stage < 20) {
            // Stages 1 to 19 run 19 frames of 50 ms, less than a second in all. Only the first
            // heartbeat falls due in that time.
            SV_Frame(50);  // the frame's heartbeat, due at once after the load
            stage++;
        } else if (stage == 20) {
            SV_GamespyHeartbeat();
            SV_Shutdown("Server quit");  // two heartbeats, then "exiting"
            stage++;
        }
    });
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // All five lines are the same, so the test proves their number and not which event sent which.
    const std::string beat = va("heartbeat\t%d\tgamename\tvardo\tstatechanged\t1\n", port);
    EXPECT_EQ(r.output, beat + beat + beat + beat + beat)
        << "the load's, the state change's, the shutdown's two and the exiting one, all while the socket "
           "was open";
    EXPECT_STREQ(SV_GamespyGameMode(), "exiting");
}

TEST_F(MasterTest, ScheduledHeartbeatsFollowTheServerClock) {
    Spawn("room");
    std::string got;
    SV_MasterHeartbeat();
    // The spawn leaves the next heartbeat time in the past, so the first call sends at once.
    ASSERT_TRUE(master_.Receive(&got));
    EXPECT_EQ(svs.nextHeartbeatTime, svs.time + QUERY_HEARTBEAT_MSEC);
    SV_MasterHeartbeat();
    // The clock has not moved since the last heartbeat, so a repeated call stays silent.
    EXPECT_FALSE(master_.Receive(&got, 100)) << "not due before five minutes of server time";
    // Moves the clock to exactly the due time, which must be enough to send.
    svs.time = svs.nextHeartbeatTime;
    SV_MasterHeartbeat();
    EXPECT_TRUE(master_.Receive(&got));
}

/* -------------------------------------------------------------- replies */

TEST_F(MasterTest, RepliesReadTheServersStateAndListOnlyConnectedClients) {
    // The map lies in a directory, and the reply is expected to name only the last part, "arena".
    WriteMap("dm/arena", mapgen::BoxRoom());
    Cvar_Set("sv_maxclients", "16");
    // Private slots are not offered to the public: maxplayers must read 16 - 4 = 12.
    Cvar_Set("sv_privateClients", "4");
    Cvar_Set("sv_hostname", "Box Fight");
    Cvar_Set("dmflags", va("%i", 1 << 18));
    Cvar_Set("timelimit", "15");
    Cvar_Set("fraglimit", "30");
    Cvar_Set("net_port", "27960");
    Spawn("dm/arena");
    // Called after the spawn, so the scores are read from the test's own array.
    SV_LocateGameData(game_double::entities, game_double::kEntities, sizeof(gentity_t), players_,
                      sizeof(gclient_t));
    Name(Occupy(0, CS_ACTIVE), "ann", 50);
    // These two entries come back as frags_0 and deaths_0.
    players_[0].ps.stats[21] = 7;
    players_[0].ps.stats[22] = 2;
    Name(Occupy(1, CS_ZOMBIE), "ghost", 999);
    // Still connecting: the frame gives it no ping yet, whatever it had.
    Name(Occupy(3, CS_CONNECTED), "bob", 120);
    // A negative score must come through with its sign.
    players_[3].ps.stats[21] = -1;

    struct Pair {
        const char *key, *value;
    };
    const std::vector<Pair> basic = {{"gamename", "vardo"}, {"gamever", "1.12"}, {"location", "1"}};
    const std::vector<Pair> info = {
        {"hostname", "Box Fight"}, {"hostport", "27960"}, {"mapname", "arena"},
        {"gametype", "Free-For-All"}, {"numplayers", "2"}, {"maxplayers", "12"}, {"gamemode", "openplaying"},
        {"gametype_i", "1"}, {"dedicated", "0"}, {"sprinton", "1"}, {"realism", "0"}, {"pure", "0"},
        {"allowlean", "1"}};
    const std::vector<Pair> rules = {{"timelimit", "15"}, {"fraglimit", "30"}, {"rankedserver", "0"}};
    // Players are numbered in the order listed, not by slot: slot 1 is a zombie and slot 2 is
    // free, so bob in slot 3 becomes player_1.
    const std::vector<Pair> players = {{"player_0", "ann"}, {"frags_0", "7"}, {"deaths_0", "2"}, {"ping_0", "50"},
                                       {"player_1", "bob"}, {"frags_1", "-1"}, {"deaths_1", "0"}, {"ping_1", "999"}};
    struct Case {
        const char *query;
        std::vector<const std::vector<Pair> *> parts;
        const char *packets;
    } cases[] = {
        {"\\basic\\", {&basic}, "1"},
        {"\\info\\", {&info}, "1"},
        {"\\rules\\", {&rules}, "1"},
        {"\\players\\", {&players}, "1"},
        {"\\status\\", {&basic, &info, &rules, &players}, "1"},
        {"\\packets\\", {&basic, &info, &rules, &players}, "4"},
    };
    // Each reply is checked against all four groups, so one that carries a group nobody asked for
    // fails as well.
    const std::vector<const std::vector<Pair> *> all = {&basic, &info, &rules, &players};
    for (const Case &c : cases) {
        Reply reply = Ask(c.query);
        EXPECT_TRUE(reply.faults.empty()) << c.query;
        // "packets" brings the same data as "status", but each group comes in a packet of its own.
        EXPECT_EQ(reply.meta["packets"], c.packets) << c.query;
        EXPECT_TRUE(reply.Has("final")) << c.query;
        for (const auto *part : all) {
            const bool asked = std::find(c.parts.begin(), c.parts.end(), part) != c.parts.end();
            for (const Pair &p : *part) {
                if (asked)
                    EXPECT_EQ(reply.Value(p.key), p.value) << c.query << " " << p.key;
                else
                    EXPECT_FALSE(reply.Has(p.key)) << c.query << " " << p.key;
            }
        }
        EXPECT_FALSE(reply.Has("player_2")) << "the zombie and the free slots are nobody";
    }
}

TEST_F(MasterTest, AFullServersStatusIsSplitAndReassembles) {
    Cvar_Set("sv_maxclients", "64");
    Spawn("room");
    // Each name is 28 characters, so 64 of them make 1792 before any score or ping. Ping and
    // number both equal the slot, which lets the loop below check each entry against its index.
    for (int i = 0; i < 64; i++) Name(Occupy(i, CS_ACTIVE), va("a rather long player name %02d", i), i);
    // Two queries in one text: the echo shows that the reply still goes on after the long player
    // list.
    Reply reply = Ask("\\status\\\\echo\\split");
    EXPECT_TRUE(reply.faults.empty());
    EXPECT_GE(std::stoi(reply.meta["packets"]), 2);
    // The count covers all 64 clients even though the list is cut short.
    EXPECT_EQ(reply.Value("numplayers"), "64");
    EXPECT_EQ(reply.Value("echoresponse"), "split");
    // The player list is cut where the builder's room ends, whole entries
    // only, numbered without gaps.
    int listed = 0;
    // Stops at the first missing number, so a gap would end the count early.
    while (reply.Has(va("player_%d", listed))) {
        EXPECT_EQ(reply.Value(va("player_%d", listed)), va("a rather long player name %02d", listed));
        EXPECT_EQ(reply.Value(va("ping_%d", listed)), va("%d", listed));
        listed++;
    }
    EXPECT_GT(listed, 10);
    EXPECT_LT(listed, 64);
    // The last player listed still has its ping, so the cut fell between entries.
    EXPECT_TRUE(reply.Has(va("ping_%d", listed - 1)));
}

TEST_F(MasterTest, DebuggingPrintsEachBuildersTextAndEachHeartbeatForDevelopers) {
    Cvar_Set("sv_debuggamespy", "1");
    Spawn("room");
    struct Case {
        const char *developer;
        bool printed;
    } cases[] = {{"1", true}, {"0", false}};
    for (const Case &c : cases) {
        // The debug setting stays on in both cases, so the developer cvar alone decides whether
        // anything is printed.
        Cvar_Set("developer", c.developer);
        tw::PrintCapture cap;
        SV_GamespyHeartbeat();
        Reply reply = Ask("\\status\\");
        const std::string out = cap.text();
        const std::string expected[] = {
            "GameSpy Heartbeat\n",
            "Basic callback, sent: \\location\\1\\gamever\\1.12\\gamename\\vardo\n\n",
            "Info callback, sent: \\allowlean\\0\\pure\\0",
            "Rules callback, sent: \\rankedserver\\0\\fraglimit\\20\\timelimit\\0\n\n",
        };
        // Every text must appear in the first case and be missing in the second.
        for (const std::string &e : expected)
            EXPECT_EQ(out.find(e) != std::string::npos, c.printed) << c.developer << ": " << e << "\n" << out;
    }
}

/* ----------------------------------------------------------- the secret */

TEST_F(MasterTest, TheSecretKeyIsASettingKeptOutOfTheConfigurationAndTheServerInfo) {
    // "seta" normally marks a cvar for the configuration file, so this is the command most likely
    // to get the key written there.
    Cmd_ExecuteString("seta sv_gamespykey abc123");
    Spawn("room");
    EXPECT_FALSE(Cvar_Flags("sv_gamespykey") & CVAR_ARCHIVE);
    EXPECT_FALSE(Cvar_Flags("sv_gamespykey") & CVAR_SERVERINFO);
    EXPECT_EQ(std::string(Info_ValueForKey(sv.configstrings[CS_SERVERINFO], "sv_gamespykey")), "");
    Reply reply = Ask("\\basic\\\\secure\\QRSTUV", "abc123");
    EXPECT_EQ(reply.Value("validate"), reply.meta["expected-validate"]);
    // Without the length check, two empty values would pass as equal.
    EXPECT_EQ(reply.Value("validate").size(), 8u);
}

TEST_F(MasterTest, NoKeyIsBuiltInAndWithoutOneNothingIsProved) {
    Spawn("room");
    EXPECT_STREQ(Cvar_VariableString("sv_gamespykey"), "");
    Reply reply = Ask("\\secure\\QRSTUV");
    // The query is still answered and closed with "final"; only the proof is left out.
    EXPECT_FALSE(reply.Has("validate"));
    EXPECT_TRUE(reply.Has("final"));
    // The key changes while the server is down, so the next spawn starts reporting with it.
    SV_Shutdown("restart");

    // The deployment's six-character key proves the challenge.
    Cvar_Set("sv_gamespykey", "tW4x9q");
    Spawn("room");
    reply = Ask("\\secure\\QRSTUV", Cvar_VariableString("sv_gamespykey"));
    EXPECT_EQ(reply.Value("validate"), reply.meta["expected-validate"]);
}

/* ------------------------------------------------- the engine's socket */

TEST_F(MasterTest, TheGameSocketStillWorksAfterReportingShutsDown) {
    Cvar_Set("net_port", "0");
    NET_Init();
    Spawn("room");
    ASSERT_NE(MasterReport_Record()->sock, -1);
    SV_Shutdown("Server was killed");
    ASSERT_EQ(MasterReport_Record()->sock, -1);

    // A new peer, separate from the master, so no heartbeat can be mistaken for the greeting.
    Peer peer;
    netadr_t to = {};
    to.type = NA_IP;
    to.ip[0] = 127;
    to.ip[3] = 1;
    // The address holds its port in network byte order.
    to.port = htons((uint16_t)peer.port());
    NET_SendPacket(NS_SERVER, 5, "hello", to);
    std::string got;
    ASSERT_TRUE(peer.Receive(&got)) << "the engine's socket still sends";
    EXPECT_EQ(got, "hello");

    // Set to 0 before NET_Init, the cvar now has to hold the port actually opened, or the peer
    // could not reach it.
    ASSERT_TRUE(peer.SendText(Cvar_VariableIntegerValue("net_port"), "back"));
    byte buf[64];
    msg_t msg;
    MSG_Init(&msg, buf, sizeof(buf));
    netadr_t from;
    bool received = false;
    // NET_GetPacket does not wait, so it is tried up to 200 times with 5 ms between, about a
    // second in all.
    for (int i = 0; i < 200 && !received; i++) {
        received = NET_GetPacket(&from, &msg);
        if (!received) Sys_Sleep(5);
    }
    ASSERT_TRUE(received) << "and still receives";
    EXPECT_EQ(std::string((const char *)buf, (size_t)msg.cursize), "back");
    NET_Shutdown();
}

}  // namespace
