// A connected client's messages as the server reads them: acknowledges that
// lie, reliable commands (repeats, gaps, flood control), user moves, the
// gamestate, entering the world, drops and user info.
#include <string>

#include "server/sv_client_support.h"

using game_double::calls;
using game_double::CountCalls;

namespace {

// Feeds messages and commands to client slots and checks the client_t fields, the reliable
// commands queued for each client, the prints and the calls that reach the game double.
// ClientMessage starts with the server id and the two acknowledges, then takes commands and moves
// in the order they are added; Execute hands it to the server. Other tests call
// SV_RunClientCommand, SV_DropClient or SV_SendServerCommand directly. The call record is shared,
// so tables clear it before each case they count. The address here is a remote one, so flood
// control and the rate limits apply to it.
const netadr_t kRemote = ClientTest::Address(NA_IP, 8, 8, 4, 4);

}  // namespace

/* ------------------------------------------------------------- acknowledges */

TEST_F(ClientTest, AcknowledgesThatNameWhatWasNeverSentAreIgnored) {
    struct Case {
        int messageAck, reliableAck;
        const char *what;
    } cases[] = {
        {-1, 0, "a negative message acknowledge"},
        {500, 0, "a message acknowledge past the outgoing sequence"},
        {1, 0, "an acknowledge of the message not yet sent"},
        {0, -7, "a negative reliable acknowledge"},
        {0, 9, "a reliable acknowledge past the sequence"},
        {0, INT32_MIN, "the smallest reliable acknowledge"},
    };
    for (const Case &c : cases) {
        client_t *cl = Connected(0, CS_ACTIVE, kRemote);
        // Three commands queued make 9 an acknowledge past the sequence.
        cl->reliableSequence = 3;
        // Makes the move at time 10 a new one, so it would reach ClientThink if the message were
        // read on.
        cl->lastUserCommand.serverTime = 0;
        ClientMessage m(sv.serverId, c.messageAck, c.reliableAck);
        m.Command(1, "vdr").Moves(cl, {Cmd(10)});
        calls.clear();
        Execute(cl, m);
        // Command 1 and the move are both valid, so a zero here and no ClientThink show that the
        // whole message was dropped, not only its acknowledge.
        EXPECT_EQ(cl->lastClientCommand, 0) << c.what;
        EXPECT_EQ(CountCalls("ClientThink"), 0) << c.what;
        EXPECT_EQ(cl->reliableAcknowledge, 0) << c.what;
    }
}

TEST_F(ClientTest, AReliableAcknowledgeFarBehindCatchesUpAndStops) {
    client_t *cl = Connected(0, CS_ACTIVE, kRemote);
    for (int i = 0; i < 60; i++) SV_AddServerCommand(cl, "x");
    // Keeps the queue from overflowing while it is filled. The first 60 commands fit in the 64
    // places; with 58 of them acknowledged, the next 20 leave 80 - 58 = 22 open. Without this step
    // the 65th command would drop the client.
    cl->reliableAcknowledge = 58;
    for (int i = 0; i < 20; i++) SV_AddServerCommand(cl, "y");
    ASSERT_EQ(cl->state, CS_ACTIVE);
    // 80 queued, the client says 10: more than 64 behind.
    ClientMessage m(sv.serverId, 0, 10);
    m.Command(1, "vdr");
    Execute(cl, m);
    // The client is 80 - 10 = 70 commands behind, more than the ring still holds, so the
    // acknowledge jumps to 80 instead of taking the 10.
    EXPECT_EQ(cl->reliableAcknowledge, cl->reliableSequence);
    EXPECT_EQ(cl->lastClientCommand, 0) << "the rest of the message is not read";
}

/* ------------------------------------------------------- reliable commands */

TEST_F(ClientTest, ARepeatIsIgnoredAndAGapDropsCountingTheLostOnes) {
    client_t *cl = Connected(0, CS_ACTIVE, kRemote);
    cl->lastClientCommand = 4;
    // The vdr command sets this back to 0, so a value that stays 1 proves the command did not run.
    cl->pureReported = 1;
    ClientMessage repeat(sv.serverId, 0, 0);
    repeat.Command(4, "vdr");
    Execute(cl, repeat);
    EXPECT_EQ(cl->pureReported, 1) << "a repeat is not run again";

    tw::PrintCapture out;
    ClientMessage gap(sv.serverId, 0, 0);
    // After command 4 the next one should be 5. Number 7 means 5 and 6 are missing, hence the 2 in
    // the message, and the client is dropped because lost reliable commands cannot be made up.
    gap.Command(7, "vdr");
    Execute(cl, gap);
    EXPECT_NE(out.text().find("Client tester lost 2 clientCommands\n"), std::string::npos) << out.text();
    EXPECT_EQ(cl->state, CS_ZOMBIE);
    EXPECT_EQ(CountCalls("ClientDisconnect 0"), 1);
}

// The three commands arrive in one message, so "say two" falls within a second of "say one". Only
// a loopback client on a machine that also runs a client gets both through to the game module.
TEST_F(ClientTest, FloodControlHoldsBackAllButTheListenServersOwnPlayer) {
    struct Case {
        const char *what;
        const char *clRunning;
        netadr_t adr;
        bool second;  // whether the second command within a second reaches the module
    } cases[] = {
        {"a dedicated server's remote client", "0", kRemote, false},
        {"a listen server's remote client", "1", kRemote, false},
        {"a listen server's own player", "1", Address(NA_LOOPBACK), true},
    };
    for (const Case &c : cases) {
        Cvar_Set2("cl_running", c.clRunning, qtrue);
        client_t *cl = Connected(0, CS_ACTIVE, c.adr);
        cl->pureReported = 1;
        calls.clear();
        ClientMessage m(sv.serverId, 0, 0);
        m.Command(1, "say one").Command(2, "say two").Command(3, "vdr");
        Execute(cl, m);
        EXPECT_EQ(CountCalls("ClientCommand 0 say"), c.second ? 2 : 1) << c.what;
        EXPECT_EQ(cl->pureReported, 0) << c.what << ": the server's own commands always run";
        // A command held back still counts as received: the number goes on to 3, so "say two" is
        // neither taken for a gap nor run later.
        EXPECT_EQ(cl->lastClientCommand, 3) << c.what;
    }
    Cvar_Set2("cl_running", "0", qtrue);
}

/* ------------------------------------------------------------------ moves */

TEST_F(ClientTest, MovesEnterAPrimedClientAndApplyOnlyNewerCommandsInOrder) {
    client_t *cl = Connected(0, CS_PRIMED, kRemote);
    ClientMessage m(sv.serverId, 0, 0);
    // Traced in order: 100 enters the world through ClientBegin, 150 is applied, 120 is skipped as
    // older than 150, and 200 is applied. The second argument of Cmd turns up in the recorded call
    // and shows which command it was.
    m.Moves(cl, {Cmd(100, 1), Cmd(150, 2), Cmd(120, 3), Cmd(200, 4)});
    Execute(cl, m);
    EXPECT_EQ(cl->state, CS_ACTIVE);
    EXPECT_EQ(CountCalls("ClientBegin 0"), 1);
    // The first command went to ClientBegin; one older than the last
    // applied one is skipped.
    EXPECT_EQ(game_double::CallsStartingWith("ClientThink"),
              (std::vector<std::string>{"ClientThink 0 150 2", "ClientThink 0 200 4"}));

    calls.clear();
    ClientMessage again(sv.serverId, 0, 0);
    // A command with the same time as the last one applied is skipped too, so moves that are sent
    // again do not run twice.
    again.Moves(cl, {Cmd(200, 5), Cmd(250, 6)});
    Execute(cl, again);
    EXPECT_EQ(game_double::CallsStartingWith("ClientThink"), (std::vector<std::string>{"ClientThink 0 250 6"}));
}

TEST_F(ClientTest, APacketOfMoveCountsOutsideOneTo32IsIgnoredWhole) {
    // The values sit just outside both ends of the range, and 255 is the largest a byte can hold:
    // it has to be read as too many, not as -1.
    for (int count : {0, 33, 255}) {
        client_t *cl = Connected(0, CS_PRIMED, kRemote);
        ClientMessage m(sv.serverId, 0, 0);
        MSG_WriteByte(&m.msg, 3);
        // No commands follow the count, so it must be refused before anything after it is read.
        MSG_WriteByte(&m.msg, count);
        tw::PrintCapture out;
        calls.clear();
        Execute(cl, m);
        // The client must not enter the world on a refused packet, so it stays primed and
        // ClientBegin is not called.
        EXPECT_EQ(cl->state, CS_PRIMED) << count;
        EXPECT_EQ(CountCalls("ClientBegin"), 0) << count;
        EXPECT_NE(out.text().find(count < 1 ? "cmdCount < 1\n" : "cmdCount > MAX_PACKET_USERCMDS\n"),
                  std::string::npos);
    }
}

TEST_F(ClientTest, AStaleServerIdGetsTheGamestateOnceUntilItIsAcknowledged) {
    client_t *cl = Connected(0, CS_CONNECTED, kRemote);
    cl->netchan.outgoingSequence = 5;
    ClientMessage first(sv.serverId - 1, 0, 0);
    Execute(cl, first);
    EXPECT_EQ(cl->state, CS_PRIMED);
    EXPECT_EQ(cl->gamestateSequence, 5);
    // The gamestate went out as message 5. Without the extra messages, an acknowledge of 6 would
    // name one not yet sent and the whole message would be ignored.
    cl->netchan.outgoingSequence += 2;  // two more messages went out since
    const int sent = cl->netchan.outgoingSequence;
    // An acknowledge of 5 is not greater than the gamestate's 5, so the old server id is put down
    // to messages still under way. The 6 below is past it, and the gamestate goes out once more.
    ClientMessage same(sv.serverId - 1, 5, 0);
    Execute(cl, same);
    EXPECT_EQ(cl->netchan.outgoingSequence, sent) << "not past the gamestate yet";
    ClientMessage later(sv.serverId - 1, 6, 0);
    Execute(cl, later);
    EXPECT_EQ(cl->netchan.outgoingSequence, sent + 1) << "acknowledged past it with an old id: sent again";
}

TEST_F(ClientTest, ABadOperationIsReported) {
    client_t *cl = Connected(3, CS_ACTIVE, kRemote);
    ClientMessage m(sv.serverId, 0, 0);
    MSG_WriteByte(&m.msg, 77);
    tw::PrintCapture out;
    Execute(cl, m);
    EXPECT_NE(out.text().find("WARNING: bad command byte for client 3\n"), std::string::npos);
}

/* -------------------------------------------------------------- user info */

TEST_F(ClientTest, UserInfoSetsRateSnapshotsHandicapAndAName) {
    // Snapshots per second are held between 1 and sv_fps, and the interval is 1000 divided by
    // that: 100 becomes 20 and gives 50 ms, 0 becomes 1 and gives 1000 ms. A remote rate is held
    // between 1000 and 90000, and is 3000 when not given. Handicaps of 0 and 00050 turn into 100,
    // while a missing one stays missing. Quotes and semicolons are taken out of names, which would
    // otherwise break the quoted commands they are put into.
    struct Case {
        const char *info;
        const char *fps;
        int rate, snapshotMsec;
        const char *handicap;
        const char *name;
    } cases[] = {
        {"\\name\\ann\\snaps\\100", "20", 3000, 50, "", "ann"},
        {"\\name\\ann\\snaps\\0", "20", 3000, 1000, "", "ann"},
        {"\\name\\ann\\rate\\500", "20", 1000, 50, "", "ann"},
        {"\\name\\ann\\rate\\200000\\snaps\\10", "20", 90000, 100, "", "ann"},
        {"\\name\\ann\\snaps\\10", "0", 3000, 100, "", "ann"},  // sv_fps 0 stands for 20
        {"\\name\\ann\\handicap\\0", "20", 3000, 50, "100", "ann"},
        {"\\name\\ann\\handicap\\00050", "20", 3000, 50, "100", "ann"},
        {"\\name\\ann\\handicap\\40", "20", 3000, 50, "40", "ann"},
        {"\\name\\a\"n;n\\rate\\5000", "20", 5000, 50, "", "ann"},
    };
    for (const Case &c : cases) {
        Cvar_Set("sv_fps", c.fps);
        client_t *cl = Connected(0, CS_CONNECTED, kRemote, c.info);
        EXPECT_EQ(cl->rate, c.rate) << c.info;
        EXPECT_EQ(cl->snapshotMsec, c.snapshotMsec) << c.info;
        EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "handicap"), c.handicap) << c.info;
        EXPECT_STREQ(cl->name, c.name) << c.info;
        // The cleaned name must also be written back, since the user info is read again elsewhere.
        EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "name"), c.name) << c.info;
        // The server adds the ip key itself. Only the start is compared because a port follows the
        // colon.
        EXPECT_EQ(std::string(Info_ValueForKey(cl->userinfo, "ip")).rfind("8.8.4.4:", 0), 0u) << c.info;
    }
    Cvar_Set("sv_fps", "20");
    client_t *lan = Connected(1, CS_CONNECTED, Address(NA_LOOPBACK), "\\rate\\2000");
    EXPECT_EQ(lan->rate, 99999) << "the local network is not rate-limited";
    EXPECT_STREQ(Info_ValueForKey(lan->userinfo, "ip"), "localhost");
}

// The first change is applied at once. The next two arrive at the same server time and are held in
// one place, so "three" replaces "two", and "two" never reaches the game module.
TEST_F(ClientTest, UserInfoFasterThanOnceASecondIsHeldAndTheLatestApplied) {
    client_t *cl = Connected(0, CS_ACTIVE, kRemote);
    SV_RunClientCommand(cl, "userinfo \"\\name\\one\"", qtrue);
    SV_RunClientCommand(cl, "userinfo \"\\name\\two\"", qtrue);
    SV_RunClientCommand(cl, "userinfo \"\\name\\three\"", qtrue);
    EXPECT_EQ(CountCalls("ClientUserinfoChanged"), 1);
    EXPECT_STREQ(cl->name, "one");
    // No packets arrive during the frames below; a packet time ahead of the clock keeps the client
    // from looking silent.
    cl->lastPacketTime = svs.time + 2000;
    // Exactly 1000 ms is still too soon. The 50 ms frame after it passes the limit and applies the
    // held user info without a new message from the client.
    SV_Frame(1000);
    EXPECT_EQ(CountCalls("ClientUserinfoChanged"), 1) << "not yet a second";
    SV_Frame(50);
    EXPECT_EQ(CountCalls("ClientUserinfoChanged"), 2);
    EXPECT_STREQ(cl->name, "three");
}

TEST_F(ClientTest, DoneDownloadResendsTheGamestateAtMostOnceASecond) {
    client_t *cl = Connected(0, CS_CONNECTED, kRemote);
    const int before = cl->netchan.outgoingSequence;
    // The five requests come at the same server time, so only the first may send anything, and the
    // outgoing sequence rises by one.
    for (int i = 0; i < 5; i++) SV_RunClientCommand(cl, "donedl", qtrue);
    EXPECT_EQ(cl->netchan.outgoingSequence, before + 1);
}

/* ------------------------------------------------------------------ drops */

TEST_F(ClientTest, ADropTellsEveryoneOnceAndLeavesAZombie) {
    client_t *other = Connected(1, CS_ACTIVE, kRemote);
    client_t *cl = Connected(0, CS_ACTIVE, Address(NA_IP, 8, 8, 8, 8));
    // The line about CS_ZOMBIE is printed only in developer mode, so the cvar is on around the
    // drops and off again afterwards.
    Cvar_Set("developer", "1");
    tw::PrintCapture out;
    SV_DropClient(cl, "was kicked");
    // The second call finds a zombie and must do nothing; otherwise the print, the disconnect and
    // the ClientDisconnect call would come twice.
    SV_DropClient(cl, "was kicked");
    Cvar_Set("developer", "0");
    EXPECT_EQ(cl->state, CS_ZOMBIE);
    EXPECT_EQ(Commands(other), (std::vector<std::string>{"print \"tester was kicked\n\""}));
    // The dropped client gets the print to everyone first and then its own disconnect, both
    // through the reliable queue.
    EXPECT_EQ(Commands(cl), (std::vector<std::string>{"print \"tester was kicked\n\"", "disconnect \"was kicked\""}));
    EXPECT_EQ(CountCalls("ClientDisconnect 0"), 1);
    EXPECT_NE(out.text().find("Going to CS_ZOMBIE for tester\n"), std::string::npos) << out.text();
    EXPECT_STREQ(cl->userinfo, "");
}

TEST_F(ClientTest, TheSixtyFifthUnacknowledgedCommandDropsWithoutRecursing) {
    client_t *cl = Connected(0, CS_ACTIVE, kRemote);
    // Nothing is acknowledged, so these 64 fill the ring exactly and the client is still active.
    for (int i = 0; i < 64; i++) SV_SendServerCommand(cl, "cmd %i", i);
    EXPECT_EQ(cl->state, CS_ACTIVE);
    tw::PrintCapture out;
    // The drop sends reliable commands of its own to a client whose ring is already full. These
    // must not start another drop, which the single ClientDisconnect call below confirms.
    SV_SendServerCommand(cl, "one too many");
    EXPECT_EQ(cl->state, CS_ZOMBIE);
    EXPECT_NE(out.text().find("===== pending server commands =====\n"), std::string::npos);
    EXPECT_NE(out.text().find("cmd    65: one too many\n"), std::string::npos) << out.text();
    EXPECT_EQ(CountCalls("ClientDisconnect 0"), 1);
}

TEST_F(ClientTest, ACommandTooLongForTheRingIsNotSentAndSaysSo) {
    client_t *cl = Connected(0, CS_ACTIVE, kRemote);
    // 2047 characters and the terminating zero make 2048 bytes, the longest command that fits. The
    // later one is 6 + 2042 = 2048 characters, one too many, and must leave the sequence at 1.
    SV_SendServerCommand(cl, "%s", std::string(2047, 'a').c_str());
    EXPECT_EQ(cl->reliableSequence, 1);
    Cvar_Set("developer", "1");
    tw::PrintCapture out;
    SV_SendServerCommand(cl, "%s", ("print " + std::string(2042, 'b')).c_str());
    Cvar_Set("developer", "0");
    EXPECT_EQ(cl->reliableSequence, 1);
    EXPECT_NE(out.text().find("too long to send: print bbbb"), std::string::npos) << out.text();
}

/* -------------------------------------------------------------- pure check */

TEST_F(ClientTest, APureServerDropsAClientWhoseCheckFailsAndIgnoresOldOnes) {
    client_t *cl = Connected(0, CS_PRIMED, kRemote);
    Cvar_Set("sv_pure", "0");
    SV_RunClientCommand(cl, "cp 1 2 3 @ 4 5", qtrue);
    EXPECT_EQ(cl->pureReported, 0) << "a server that is not pure does not check";

    Cvar_Set("sv_pure", "1");
    // The first number of a cp command is compared with this id. 49 is from before it and is
    // passed over without a verdict, while 50 counts as current.
    sv.checksumFeedServerId = 50;
    SV_RunClientCommand(cl, "cp 49 2 3 @ 4 5", qtrue);
    EXPECT_EQ(cl->pureReported, 0) << "an outdated check has no verdict";
    EXPECT_EQ(cl->state, CS_PRIMED);

    // No pk3 holds the client-game or UI code here, so no check can pass.
    SV_RunClientCommand(cl, "cp 50 2 3 @ 4 5", qtrue);
    // Reported but not verified means the check ran and failed, as opposed to the two cases above
    // where it was not made at all.
    EXPECT_EQ(cl->pureReported, 1);
    EXPECT_EQ(cl->pureVerified, 0);
    EXPECT_EQ(cl->state, CS_ZOMBIE);
    EXPECT_EQ(Commands(cl).back(), "disconnect \"Unpure client detected. Invalid .PK3 files referenced!\"");
    // Cvars outlive the test, so the pure check is switched off again for those that follow.
    Cvar_Set("sv_pure", "0");
}
