// The server frame: fixed-length game frames out of real time, sv_fps
// clamps, time-outs and zombies, pause, and packets handed to the client
// they come from.
#include <string>

#include "server/sv_client_support.h"

using game_double::CountCalls;

namespace {

const netadr_t kRemote = ClientTest::Address(NA_IP, 8, 8, 4, 4);

}  // namespace

/* ------------------------------------------------------------ game frames */

TEST_F(ClientTest, RealTimeBecomesWholeGameFramesAndTheRestWaits) {
    struct Case {
        const char *fps;
        int dedicated;
        int msec;
        int frames;
        int residual;
        const char *fpsAfter;
    } cases[] = {
        {"20", 0, 120, 2, 20, "20"},   {"20", 1, 30, 0, 30, "20"},   {"0", 0, 100, 2, 0, "20"},
        {"30", 0, 100, 3, 1, "30"},    {"5000", 0, 3, 3, 0, "1000"}, {"-4", 0, 50, 1, 0, "20"},
    };
    for (const Case &c : cases) {
        Cvar_Set("dedicated", va("%i", c.dedicated));
        Cvar_Set("sv_fps", c.fps);
        sv.timeResidual = 0;
        game_double::calls.clear();
        const int before = svs.time;
        SV_Frame(c.msec);
        EXPECT_EQ(CountCalls("RunFrame"), c.frames) << c.fps << " " << c.msec;
        EXPECT_EQ(sv.timeResidual, c.residual) << c.fps << " " << c.msec;
        EXPECT_EQ(svs.time - before, c.msec - c.residual) << c.fps;
        EXPECT_STREQ(Cvar_VariableString("sv_fps"), c.fpsAfter);
    }
    Cvar_Set("sv_fps", "20");
}

TEST_F(ClientTest, ChangedServerInfoReachesItsConfigstringAtTheNextFrame) {
    Cvar_Set("sv_hostname", "renamed box");
    SV_Frame(50);
    EXPECT_STREQ(Info_ValueForKey(sv.configstrings[CS_SERVERINFO], "sv_hostname"), "renamed box");
}

/* -------------------------------------------------------- time-outs */

TEST_F(ClientTest, ASilentClientTimesOutAtTheSixthFrameAndAZombieIsFreedLater) {
    Cvar_Set("sv_timeout", "1");
    Cvar_Set("sv_zombietime", "2");
    client_t *silent = Connected(0, CS_ACTIVE, kRemote);
    client_t *zombie = Connected(1, CS_ACTIVE, kRemote);
    SV_DropClient(zombie, "left");
    silent->lastPacketTime = zombie->lastPacketTime = svs.time;
    SV_Frame(1050);  // past the limit: the first count
    for (int i = 0; i < 4; i++) SV_Frame(50);
    EXPECT_EQ(silent->state, CS_ACTIVE) << "five frames past the limit";
    SV_Frame(50);
    EXPECT_EQ(silent->state, CS_FREE) << "the sixth";
    EXPECT_EQ(CountCalls("ClientDisconnect 0"), 1);
    EXPECT_EQ(zombie->state, CS_ZOMBIE);
    SV_Frame(1000);
    EXPECT_EQ(zombie->state, CS_FREE);
}

/* ------------------------------------------------------------------ pause */

TEST_F(ClientTest, APauseFreezesTheServerUntilASecondPlayerIsThere) {
    Connected(0, CS_ACTIVE, Address(NA_LOOPBACK));
    Connected(1, CS_ACTIVE, Address(NA_BOT));
    Cvar_Set("paused", "1");
    const int before = svs.time;
    SV_Frame(100);
    EXPECT_EQ(svs.time, before);
    EXPECT_STREQ(Cvar_VariableString("paused"), "1") << "a bot is not a second player";
    Connected(2, CS_CONNECTED, kRemote);
    SV_Frame(100);
    EXPECT_EQ(svs.time, before) << "the frame that lifts the pause is still skipped";
    EXPECT_STREQ(Cvar_VariableString("paused"), "0");
    SV_Frame(100);
    EXPECT_EQ(svs.time, before + 100);
}

TEST_F(ClientTest, MenuPausesOnlyLiftTheirOwn) {
    Cvar_Set("paused", "0");
    SV_MenuPause();
    EXPECT_STREQ(Cvar_VariableString("paused"), "2");
    SV_MenuUnpause();
    EXPECT_STREQ(Cvar_VariableString("paused"), "0");
    Cvar_Set("paused", "1");
    SV_MenuPause();
    SV_MenuUnpause();
    EXPECT_STREQ(Cvar_VariableString("paused"), "1");
    SV_Unpause();
    EXPECT_STREQ(Cvar_VariableString("paused"), "0");
}

/* ---------------------------------------------------------------- packets */

// A sequenced packet as the client's channel sends it.
static void Sequenced(netadr_t from, int sequence, int qport, const std::vector<byte> &body) {
    static byte buf[MAX_MSGLEN];
    msg_t m;
    MSG_InitOOB(&m, buf, sizeof(buf));
    MSG_WriteLong(&m, sequence);
    MSG_WriteShort(&m, qport);
    MSG_WriteData(&m, body.data(), body.size());
    SV_PacketEvent(from, &m);
}

TEST_F(ClientTest, AStrangerOrAWrongPortTagIsToldToDisconnect) {
    netadr_t loop = Address(NA_LOOPBACK);
    Connected(0, CS_ACTIVE, loop);
    Replies();
    Sequenced(loop, 1, 999, {1, 2, 3});
    EXPECT_EQ(Replies(), (std::vector<std::string>{"disconnect"}));
}

TEST_F(ClientTest, OnlyAPacketTheChannelAcceptsMovesTheClientsPort) {
    netadr_t home = Address(NA_IP, 8, 8, 4, 4, 1000);
    client_t *cl = Connected(0, CS_ACTIVE, home);
    cl->netchan.incomingSequence = 10;
    netadr_t thief = Address(NA_IP, 8, 8, 4, 4, 2000);
    Sequenced(thief, 5, cl->netchan.qport, std::vector<byte>(16, 0));  // an old sequence
    EXPECT_EQ(cl->netchan.remoteAddress.port, home.port) << "a guessed tag alone moves nothing";

    // A real message from the new port: the client's own header, acknowledges 0.
    ClientMessage m(sv.serverId, 0, 0);
    m.End();
    std::vector<byte> body(m.data, m.data + m.msg.cursize);
    tw::PrintCapture out;
    Sequenced(thief, 11, cl->netchan.qport, body);
    EXPECT_EQ(cl->netchan.remoteAddress.port, thief.port);
    EXPECT_NE(out.text().find("SV_PacketEvent: fixing up a translated port\n"), std::string::npos);
}
