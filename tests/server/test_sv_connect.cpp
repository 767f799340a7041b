// Connectionless packets: queries and their limits, challenges, connecting
// clients and the remote console.
#include <set>
#include <string>

#include "server/sv_client_support.h"

using game_double::CountCalls;

namespace {

// Collects the keys of an info string as a set, so a test can compare them without depending on
// their order.
std::set<std::string> Keys(const std::string &info) {
    std::set<std::string> keys;
    const char *s = info.c_str();
    char key[MAX_INFO_KEY], value[MAX_INFO_VALUE];
    for (;;) {
        Info_NextPair(&s, key, value);
        // The end of the string is reported as an empty key, which is the loop's only way out.
        if (!key[0]) break;
        keys.insert(key);
    }
    return keys;
}

}  // namespace

// Fixture that starts each test with fresh query limits, no remote console password and no replies
// waiting, so that what one test sent can't change what the next is answered.
class ConnectTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        SV_ResetQueryLimits();
        Cvar_Set("rconPassword", "");
        // Replies hands over what has been sent so far and starts afresh, so calling it here
        // throws away anything left from the setup.
        Replies();
    }
    netadr_t loop_ = Address(NA_LOOPBACK);
};

/* ---------------------------------------------------------------- queries */

TEST_F(ConnectTest, GetinfoAnswersExactlyItsKeys) {
    Cvar_Set("sv_hostname", "box");
    // The client sits in slot 2 and not 0, so the count of 1 expected below has to come from
    // looking at the slots.
    Connected(2, CS_ACTIVE, loop_);
    Connectionless(loop_, "getinfo abc");
    std::vector<std::string> r = Replies();
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].rfind("infoResponse\n", 0), 0u) << r[0];
    // The heading with its newline is 13 characters, and the info string follows directly.
    const std::string info = r[0].substr(13);
    // The sets must be equal, so an extra key fails the test just as a missing one does.
    EXPECT_EQ(Keys(info), (std::set<std::string>{"challenge", "protocol", "hostname", "mapname", "clients",
                                                 "sv_maxclients", "gametype", "gametypestring", "pure"}));
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "challenge"), "abc");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "clients"), "1");
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "sv_maxclients"), "8");
    // The ping limit was absent from the keys above and is reported only once it is set.
    Cvar_Set("sv_maxPing", "300");
    Connectionless(loop_, "getinfo");
    r = Replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_STREQ(Info_ValueForKey(r[0].substr(13).c_str(), "maxPing"), "300");
}

TEST_F(ConnectTest, GetstatusListsConnectedPlayersWithScoreAndPing) {
    client_t *a = Connected(0, CS_ACTIVE, loop_, "\\name\\ann");
    // The value is chosen so that it can be recognised in the player line.
    a->ping = 999;
    Connected(1, CS_ZOMBIE, loop_, "\\name\\ghost");
    Connectionless(loop_, "getstatus xyz");
    std::vector<std::string> r = Replies();
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].rfind("statusResponse\n", 0), 0u);
    // The heading takes 15 characters with its newline, so the search starts behind it and finds
    // the newline that ends the info string. Player lines come after that.
    const size_t infoEnd = r[0].find('\n', 15);
    EXPECT_STREQ(Info_ValueForKey(r[0].substr(15, infoEnd - 15).c_str(), "challenge"), "xyz");
    // The rest of the reply is compared to its end: score, ping and quoted name for the one active
    // player, and no line for the zombie.
    EXPECT_EQ(r[0].substr(infoEnd + 1), "0 999 \"ann\"\n");
}

TEST_F(ConnectTest, QueriesRefuseLongChallengesAndFloods) {
    // An overlong challenge gets no answer at all, not even a refusal, for either query.
    Connectionless(loop_, "getstatus " + std::string(129, 'c'));
    Connectionless(loop_, "getinfo " + std::string(129, 'c'));
    EXPECT_TRUE(Replies().empty());
    for (int i = 0; i < 30; i++) Connectionless(loop_, "getstatus");
    // The count is taken once and kept, since Replies gives each reply out only one time. Of 30
    // queries sent back to back, 8 to 11 may be answered.
    const size_t answered = Replies().size();
    EXPECT_GE(answered, 8u);
    EXPECT_LT(answered, 12u) << "one sender gets a burst, not every reply";
}

TEST_F(ConnectTest, ASinglePlayerServerAnswersNoQueries) {
    Cvar_Set("ui_singlePlayerActive", "1");
    Connectionless(loop_, "getinfo");
    Connectionless(loop_, "getchallenge");
    EXPECT_TRUE(Replies().empty());
    // Set back so that the setting doesn't silence the queries of later tests in the same process.
    Cvar_Set("ui_singlePlayerActive", "0");
}

/* ------------------------------------------------------------- challenges */

TEST_F(ConnectTest, OneAddressKeepsItsChallengeAndCannotEvictOthers) {
    netadr_t victim = Address(NA_IP, 10, 0, 0, 1, 1);
    SV_GetChallenge(victim);
    // The first request is expected in the first entry, and its number is noted to tell later
    // whether the entry survived.
    int victims = svs.challenges[0].challenge;
    SV_GetChallenge(victim);
    // Asking again from the same address and port has to find the existing entry; two matches
    // would mean that every repeat takes up another place.
    int same = 0;
    for (const challenge_t &c : svs.challenges)
        if (NET_CompareAdr(c.adr, victim)) same++;
    EXPECT_EQ(same, 1);
    // A flood from one host on many ports, past the table's size.
    for (int port = 2; port < 3000; port++) {
        // The clock moves with each request, which makes the first host's entry the oldest in the
        // table. Simply replacing the oldest entry would therefore push it out during these 2998
        // requests.
        svs.time += 1;
        SV_GetChallenge(Address(NA_IP, 10, 0, 0, 9, port));
    }
    bool kept = false;
    for (const challenge_t &c : svs.challenges)
        if (NET_CompareAdr(c.adr, victim) && c.challenge == victims) kept = true;
    EXPECT_TRUE(kept) << "the flood renewed only its own entries";
}

TEST_F(ConnectTest, ChallengesAreNotTheTimeOrASequence) {
    std::set<int> seen;
    for (int i = 0; i < 64; i++) {
        SV_GetChallenge(Address(NA_IP, 10, 1, 0, (uint8_t)i));
        // The entry is searched for by address right after each request, so the test doesn't
        // depend on where in the table it was put.
        for (const challenge_t &c : svs.challenges)
            if (c.adr.ip[1] == 1 && c.adr.ip[3] == i) seen.insert(c.challenge);
    }
    // The server time is not moved during the loop, so numbers taken from it would repeat and
    // leave fewer than 64 in the set.
    EXPECT_EQ(seen.size(), 64u);
}

/* ------------------------------------------------------------- connecting */

TEST_F(ConnectTest, ALocalConnectNeedsNoChallengeAndReachesTheGame) {
    // The challenge 5 was not given out by the server; a loopback address is let in with it all
    // the same, and the number is stored as sent.
    Connectionless(loop_, "connect \"\\protocol\\8\\qport\\77\\name\\loc\\challenge\\5\"");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"connectResponse"}));
    client_t *cl = &svs.clients[0];
    EXPECT_EQ(cl->state, CS_CONNECTED);
    EXPECT_EQ(cl->netchan.qport, 77);
    EXPECT_EQ(cl->challenge, 5);
    EXPECT_EQ(cl->gamestateSequence, -1);
    // This key was not in the connect text: the server adds it from the sender's address.
    EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "ip"), "localhost");
    // The game must be asked exactly once, for slot 0.
    EXPECT_EQ(CountCalls("ClientConnect 0 1"), 1);
}

TEST_F(ConnectTest, RefusalsAreAnsweredInWords) {
    // The second text has the right protocol, so only its length can be the reason. It is 14 +
    // 1330 = 1344 characters by itself, and the pair \ip\localhost would bring it to 1357.
    struct Case {
        const char *what;
        std::string userinfo;
        const char *reply;
    } cases[] = {
        {"old protocol", "\\protocol\\7", "print\nServer uses protocol version 8.\n"},
        {"too long", "\\protocol\\8\\x\\" + std::string(1330, 'x'),
         "print\nUserinfo string length exceeded.  Try removing setu cvars from your config.\n"},
    };
    for (const Case &c : cases) {
        Connectionless(loop_, "connect \"" + c.userinfo + "\"");
        EXPECT_EQ(Replies(), (std::vector<std::string>{c.reply})) << c.what;
    }
    // A text returned by the game's hook means refusal. It is passed on to the player as a print,
    // and the slot that had been picked must be free again.
    game_double::onClientConnect = [](int) { return "banned here"; };
    Connectionless(loop_, "connect \"\\protocol\\8\\qport\\1\"");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"print\nbanned here\n"}));
    EXPECT_EQ(svs.clients[0].state, CS_FREE);
}

TEST_F(ConnectTest, AFullServerRefusesEvenItsLocalPlayer) {
    // Eight clients fill all the slots, and being local doesn't earn a player one of them.
    for (int i = 0; i < 8; i++) Connected(i, CS_ACTIVE, Address(NA_IP, 10, 0, 0, (uint8_t)i));
    Connectionless(loop_, "connect \"\\protocol\\8\\qport\\1\"");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"print\nServer is full.\n"}));
    // The same slots are filled again, now with bots, which is the only difference between the two
    // connects.
    for (int i = 0; i < 8; i++) Connected(i, CS_ACTIVE, Address(NA_BOT));
    Connectionless(loop_, "connect \"\\protocol\\8\\qport\\1\"");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"connectResponse"})) << "a bot makes way";
    // The bot in the last slot is the one that gives way, so the lower slots are left alone.
    EXPECT_EQ(svs.clients[7].netchan.remoteAddress.type, NA_LOOPBACK);
}

TEST_F(ConnectTest, PrivateSlotsNeedThePassword) {
    Cvar_Set("sv_privateClients", "2");
    Cvar_Set("sv_privatePassword", "vip");
    Connectionless(loop_, "connect \"\\protocol\\8\\qport\\1\"");
    // Without the password the search begins after the two private slots, although both are free.
    EXPECT_EQ(svs.clients[2].state, CS_CONNECTED);
    EXPECT_EQ(svs.clients[0].state, CS_FREE);
    // Ten seconds pass, and the next connect comes from another port with another qport, so it
    // counts as a new client and not as a return of the one in slot 2.
    svs.time += 10000;
    Connectionless(Address(NA_LOOPBACK, 0, 0, 0, 0, 5), "connect \"\\protocol\\8\\qport\\2\\password\\vip\"");
    EXPECT_EQ(svs.clients[0].state, CS_CONNECTED);
    Cvar_Set("sv_privateClients", "0");
    Cvar_Set("sv_privatePassword", "");
}

TEST_F(ConnectTest, AReconnectReleasesTheOldSlotsQueuedMessages) {
    Connectionless(loop_, "connect \"\\protocol\\8\\qport\\9\"");
    client_t *cl = &svs.clients[0];
    ASSERT_EQ(cl->state, CS_CONNECTED);
    // Two messages stuck behind a fragmented one (ASan's leak check watches).
    cl->netchan.unsentFragments = qtrue;
    // A channel with unsent fragments can't take a new message, so what is transmitted now has to
    // be queued behind them.
    cl->netchan.unsentLength = MAX_MSGLEN;
    byte data[8] = {};
    for (int i = 0; i < 2; i++) {
        msg_t m;
        MSG_Init(&m, data, sizeof(data));
        // The size is set by hand in place of writing data; the content doesn't matter here.
        m.cursize = 4;
        SV_Netchan_Transmit(cl, &m);
    }
    // This must hold before the reconnect, or the empty queue expected at the end would prove
    // nothing.
    ASSERT_EQ(cl->netchan_queue_length, 2);
    svs.time += 10000;
    // The same address and qport lead back to the same slot, whose old queue has to be freed
    // before the client record is started over.
    Connectionless(loop_, "connect \"\\protocol\\8\\qport\\9\"");
    EXPECT_EQ(cl->state, CS_CONNECTED);
    EXPECT_EQ(cl->netchan_queue_length, 0);
}

/* --------------------------------------------------------- remote console */

TEST_F(ConnectTest, RconChecksItsPasswordPerSenderAndRunsTheRest) {
    Connectionless(loop_, "rcon x echo hi");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"print\nNo rconpassword set on the server.\n"}));
    Cvar_Set("rconPassword", "s3cret");
    // The attempt above used up this sender's window, so without a reset the next one would go
    // unanswered.
    SV_ResetQueryLimits();
    Connectionless(loop_, "rcon wrong echo hi");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"print\nBad rconpassword.\n"}));
    // Even the right password gets no answer inside the window, so a quick series of guesses can't
    // tell a hit from a miss.
    Connectionless(loop_, "rcon s3cret echo hi");
    EXPECT_TRUE(Replies().empty()) << "the same sender within 500 ms";
    SV_ResetQueryLimits();
    Connectionless(loop_, "rcon s3cret echo hi there");
    // The words are joined again with a space after each, which explains the one before the
    // newline.
    EXPECT_EQ(Replies(), (std::vector<std::string>{"print\nhi there \n"}));
    SV_ResetQueryLimits();
    // With quotes the password takes up more characters in the packet than in its parsed form, so
    // the command can't be found by skipping the password's length.
    Connectionless(loop_, "rcon \"s3cret\" echo quoted");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"print\nquoted \n"})) << "nothing of the password is left";
    SV_ResetQueryLimits();
    Connectionless(loop_, "\"rcon\" s3cret echo quoted word");
    EXPECT_EQ(Replies(), (std::vector<std::string>{"print\nquoted word \n"})) << "a quoted rcon word too";
}

TEST_F(ConnectTest, OneSendersRconFloodDoesNotLockOthersOut) {
    Cvar_Set("rconPassword", "s3cret");
    netadr_t attacker = Address(NA_IP, 10, 9, 9, 9);
    // The handler is called directly to use up the window of this one address; the local sender
    // has to keep a window of its own.
    SVC_RemoteCommand(attacker, nullptr);
    // Going past the packet code means that nobody has split the command into words yet, and the
    // handler reads them from the tokenizer.
    Cmd_TokenizeString("rcon s3cret echo operator");
    SVC_RemoteCommand(loop_, nullptr);
    EXPECT_EQ(Replies(), (std::vector<std::string>{"print\noperator \n"}));
}

// More senders than the table holds: those without a slot share one
// window, so 200 addresses at once get no more checks than 64 slots and
// that one window give.
TEST_F(ConnectTest, RconSendersBeyondTheTableShareOneWindow) {
    Cvar_Set("rconPassword", "s3cret");
    testing::internal::CaptureStdout();
    // The second round repeats the same 200 addresses. It must add no checks, since the 64 slots
    // and the shared window are already used up by the first.
    for (int round = 0; round < 2; round++)
        for (int i = 0; i < 200; i++) Connectionless(Address(NA_IP, 10, 7, (byte)(i >> 8), (byte)i), "rcon guess status");
    const std::string out = testing::internal::GetCapturedStdout();
    size_t checked = 0;
    // Checks are counted by the line each failed one prints, because an attempt turned away by the
    // limit leaves no trace. The expected total is 64 + 1 = 65.
    for (size_t at = out.find("Bad rcon from 10.7."); at != std::string::npos; at = out.find("Bad rcon from 10.7.", at + 1))
        checked++;
    EXPECT_EQ(checked, 65u) << out.substr(0, 400);
}

TEST_F(ConnectTest, TheRconPasswordIsNeverPrinted) {
    Cvar_Set("rconPassword", "s3cret");
    // The console itself, since rcon redirects prints of its own.
    testing::internal::CaptureStdout();
    // The two attempts come from different addresses, as the second would otherwise be dropped by
    // the limit and print nothing.
    Connectionless(Address(NA_IP, 10, 2, 2, 2), "rcon s3cret status");
    // The wrong guess contains the real password, so a single search below covers both the
    // accepted and the refused attempt.
    Connectionless(Address(NA_IP, 10, 2, 2, 3), "rcon s3cretx status");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
    // These two lines prove that the output was really captured; with an empty capture the search
    // for the password would pass for no reason.
    EXPECT_NE(out.find("Rcon from 10.2.2.2"), std::string::npos) << out;
    EXPECT_NE(out.find("Bad rcon from 10.2.2.3"), std::string::npos) << out;
}
