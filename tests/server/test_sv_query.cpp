// The query-and-reporting protocol on its own, with reply builders of the
// test's: the socket's binding and port search, heartbeats and their timer
// against a master socket of the test, the parser's keys, packet splitting
// with its query ids, the reply rate limit, and the proof of "secure"
// checked against the Python peer's own cipher and encoding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "server/query_support.h"
#include "server/sv_query.h"
#include "support/test_support.h"

namespace {

using qtest::Peer;

constexpr uint32_t kLoopback = 0x7f000001;

// One captured reply: its bytes, and the address and port the record wanted it sent to.
struct Sent {
    std::string data;
    uint32_t address;
    int port;
};

// Filled by Capture and read by the tests. It outlives a test, so SetUp empties it, and tests that
// loop over cases empty it again before each query.
std::vector<Sent> sent;
// What the four builders below hand out. They are read when a query is answered, so a test may
// change them after Start and the next reply shows the change.
std::string basicText, infoText, rulesText, playersText;

// Stands in for the socket as the record's sink. The bytes are taken by length, so the test sees
// exactly what would have gone out, with no reliance on a closing zero.
void Capture(masterReport_t *, const char *data, int length, uint32_t address, int port) {
    sent.push_back({std::string(data, (size_t)length), address, port});
}

// Cuts the text at size - 1 characters and closes it with a zero, so a text too long for the
// caller's buffer arrives shortened instead of running past it.
void Copy(char *out, int size, const std::string &text) { Q_strncpyz(out, text.c_str(), size); }
void Basic(char *out, int size, void *) { Copy(out, size, basicText); }
void Info(char *out, int size, void *) { Copy(out, size, infoText); }
void Rules(char *out, int size, void *) { Copy(out, size, rulesText); }
void Players(char *out, int size, void *) { Copy(out, size, playersText); }

// "\\k0\\vvvv\\k1\\vvvv..." of about length characters.
std::string PairsOf(const char *prefix, int length) {
    std::string s;
    // Stops at the first whole pair that reaches the length, so the result may overshoot: a
    // request for 300 with a one-letter prefix gives ten pairs of 24 characters and three of 25,
    // 315 in all.
    for (int i = 0; (int)s.size() < length; i++) s += va("\\%s%d\\%s", prefix, i, std::string(20, 'v').c_str());
    return s;
}

// Holds one record and one master socket for each test. Start makes the record, Query hands it a
// datagram directly, and the replies land in sent while heartbeats still travel to master_ over a
// real socket.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        tw::InitCoreServices();
        sent.clear();
        basicText = "\\gamename\\vardo\\gamever\\1.12\\location\\1";
        infoText = "\\numplayers\\0\\hostname\\box";
        rulesText = "\\timelimit\\0\\fraglimit\\20";
        playersText = "";
    }
    void TearDown() override {
        // A record kept in a local variable is not seen here, so tests that make their own shut it
        // down themselves.
        if (rec_) MasterReport_Shutdown(rec_);
    }
    // A record on 127.0.0.1 whose master is the test's socket; replies are
    // captured unless sockets is true.
    void Start(const char *key = "tW4x9q", bool sockets = false) {
        // Base port 0 lets the system choose, so tests do not collide on a fixed port. A failed
        // ASSERT leaves just this helper, and the calling test runs on.
        ASSERT_EQ(MasterReport_Init(&rec_, "127.0.0.1", 0, "vardo", key, va("127.0.0.1:%d", master_.port()), Basic,
                                    Info, Rules, Players, nullptr),
                  MASTERREPORT_OK);
        // Set after Init. It diverts replies but not heartbeats, which is why the heartbeat tests
        // can use a captured record and still listen on master_.
        if (!sockets) rec_->sink = Capture;
        rec_->replyRefillMsec = 0;  // the limit has its own test
    }
    // Skips the socket and goes straight to the parser. The size is passed along, so a text with a
    // zero byte inside arrives whole, and 4000 is the sender's port that replies must be addressed
    // to.
    void Query(const std::string &text, uint32_t from = kLoopback) {
        MasterReport_HandleDatagram(rec_, text.data(), (int)text.size(), from, 4000);
    }
    // Asks the socket itself, since the record was started with base port 0. It reads rec_, so it
    // is of no use for a record held in a local variable.
    int BoundPort() {
        int port = 0;
        Sys_PlainSocketName(rec_->sock, nullptr, &port);
        return port;
    }

    Peer master_;
    masterReport_t *rec_ = nullptr;
};

/* ------------------------------------------------------------ binding */

TEST_F(QueryTest, BindsTheAskedAddressAndSearchesUpwardForAFreePort) {
    // A bound address of 0 means every interface.
    struct Case {
        const char *ip;
        uint32_t bound;
    } cases[] = {
        {"127.0.0.1", kLoopback},  // loopback asked: loopback only, not every interface
        {"localhost", 0},          // the default, as for the engine's own socket
        {"", 0},
    };
    for (const Case &c : cases) {
        masterReport_t *rec = nullptr;
        ASSERT_EQ(MasterReport_Init(&rec, c.ip, 0, "vardo", "k", "", Basic, Info, Rules, Players, nullptr), 0) << c.ip;
        // Starts at 1, which no case expects, so a read that left the address unset could not pass
        // for the 0 of the last two cases.
        uint32_t address = 1;
        ASSERT_TRUE(Sys_PlainSocketName(rec->sock, &address, nullptr));
        EXPECT_EQ(address, c.bound) << c.ip;
        EXPECT_GT(rec->reportedPort, 0) << "a base port of 0 is the system's choice, read back";
        MasterReport_Shutdown(rec);
    }

    // The first two ports of the run are taken: the third is reported.
    Peer first;
    // Takes the port right after the first. With first on 40000 and second on 40001, the search
    // from 40000 has to settle on 40002.
    Peer second(first.port() + 1);
    ASSERT_TRUE(second.bound());
    masterReport_t *rec = nullptr;
    ASSERT_EQ(MasterReport_Init(&rec, "127.0.0.1", first.port(), "vardo", "k", "", Basic, Info, Rules, Players, nullptr), 0);
    EXPECT_EQ(rec->reportedPort, first.port() + 2);
    MasterReport_Shutdown(rec);

    // An address that is none fails as an unbindable port, never widens.
    EXPECT_EQ(MasterReport_Init(&rec, "300.1.2.3", 0, "vardo", "k", "", Basic, Info, Rules, Players, nullptr),
              MASTERREPORT_NO_PORT);
}

TEST_F(QueryTest, FailsWithNoPortWhenAHundredPortsAreTaken) {
    // Ports past 65535 do not exist: a base just below the end leaves no
    // port to try once the last one is taken.
    Peer last(65535);
    // The test must hold the port itself to know it is taken, so it is skipped where the bind
    // fails.
    if (!last.bound()) GTEST_SKIP() << "port 65535 is in use here";
    masterReport_t *rec = nullptr;
    EXPECT_EQ(MasterReport_Init(&rec, "127.0.0.1", 65535, "vardo", "k", "", Basic, Info, Rules, Players, nullptr),
              MASTERREPORT_NO_PORT);
}

/* ---------------------------------------------------------- heartbeats */

TEST_F(QueryTest, HeartbeatsCarryThePortAndNameAndStateOnlyWhenItChanged) {
    Start();
    std::string got;
    // The master was given as a numeric address, so the heartbeat can go out from this call, with
    // no ProcessQueries in between.
    MasterReport_SendStateChanged(rec_);
    ASSERT_TRUE(master_.Receive(&got));
    EXPECT_EQ(got, va("\\heartbeat\\%d\\gamename\\vardo\\statechanged\\1", BoundPort()));

    // The timer's own heartbeat: the last one is too old.
    rec_->lastHeartbeat = (uint32_t)Sys_RawMilliseconds() - QUERY_HEARTBEAT_MSEC - 1;
    MasterReport_ProcessQueries(rec_);
    ASSERT_TRUE(master_.Receive(&got));
    EXPECT_EQ(got, va("\\heartbeat\\%d\\gamename\\vardo", BoundPort()));
}

TEST_F(QueryTest, TheHeartbeatTimerFollowsItsSchedule) {
    Start();
    struct Case {
        const char *what;
        // The value -1 is a marker for no heartbeat so far and becomes a stored 0; other negative
        // values are real offsets, so -60000 puts the last heartbeat a minute ahead of now.
        int64_t ago;        // the last heartbeat this long ago (negative: in the future)
        // Despite its name this counts up: a start-up heartbeat takes 1 to 2, and the one sent at
        // 10 sets it to 0, which ends the series. Heartbeats sent for another reason leave it as
        // it was.
        int countdown;
        bool beats;
        int countdownAfter;
    } cases[] = {
        {"none yet", -1, 1, true, 1},
        {"five minutes passed", QUERY_HEARTBEAT_MSEC + 1000, 0, true, 0},
        {"the tick wrapped below it", -60000, 0, true, 0},
        {"recent, no first heartbeats left", 1000, 0, false, 0},
        {"thirty seconds after start-up", QUERY_FIRST_HEARTBEATS_MSEC + 1000, 1, true, 2},
        {"the first heartbeats are over after ten", QUERY_FIRST_HEARTBEATS_MSEC + 1000, 10, true, 0},
        {"recent, first heartbeats waiting", 1000, 3, false, 3},
    };
    for (const Case &c : cases) {
        std::string got;
        // Empties the master's socket without waiting, so a heartbeat left from an earlier case is
        // not taken for this one's.
        while (master_.Receive(&got, 0)) {
        }
        // Read afresh for each case, because the waits below let time pass and the offsets are
        // measured from now.
        const uint32_t now = (uint32_t)Sys_RawMilliseconds();
        rec_->lastHeartbeat = c.ago == -1 ? 0 : now - (uint32_t)c.ago;
        rec_->firstHeartbeats = (int8_t)c.countdown;
        MasterReport_ProcessQueries(rec_);
        // An expected heartbeat gets up to two seconds to arrive, while 50 ms of silence is enough
        // for the quiet cases, which keeps the test short.
        EXPECT_EQ(master_.Receive(&got, c.beats ? 2000 : 50), c.beats) << c.what;
        if (c.beats) {
            EXPECT_EQ(got, va("\\heartbeat\\%d\\gamename\\vardo", BoundPort())) << c.what;
        }
        EXPECT_EQ(rec_->firstHeartbeats, c.countdownAfter) << c.what;
    }

    // A query ends the first heartbeats.
    rec_->firstHeartbeats = 4;
    Query("\\basic\\");
    EXPECT_EQ(rec_->firstHeartbeats, 0);
}

TEST_F(QueryTest, AMasterNamedByHostIsLookedUpWithoutHoldingTheCaller) {
    // "localhost" needs a look-up; the state change waits for it and then
    // goes out.
    masterReport_t *rec = nullptr;
    // Start names its master by number, so this test makes its own records.
    ASSERT_EQ(MasterReport_Init(&rec, "127.0.0.1", 0, "vardo", "k", va("localhost:%d", master_.port()), Basic,
                                Info, Rules, Players, nullptr),
              0);
    MasterReport_SendStateChanged(rec);
    std::string got;
    bool arrived = false;
    for (int i = 0; i < 400 && !arrived; i++) {
        // The waiting state change goes out from these calls once the look-up has ended. With 5 ms
        // spent listening in each round, the loop gives it about two seconds.
        MasterReport_ProcessQueries(rec);
        arrived = master_.Receive(&got, 5);
    }
    ASSERT_TRUE(arrived);
    // The port comes from the record, as BoundPort would read rec_, which this test never starts.
    EXPECT_EQ(got, va("\\heartbeat\\%d\\gamename\\vardo\\statechanged\\1", rec->reportedPort));
    MasterReport_Shutdown(rec);

    // A name that does not resolve is printed once its look-up ends; the
    // calls meanwhile return at once.
    tw::PrintCapture cap;
    // The clock runs over both Init and the state change, so a look-up done inside either call
    // would count against the 500 ms.
    const int start = Sys_Milliseconds();
    ASSERT_EQ(MasterReport_Init(&rec, "127.0.0.1", 0, "vardo", "k", "no-such-master.invalid", Basic, Info, Rules,
                                Players, nullptr),
              0);
    MasterReport_SendStateChanged(rec);
    EXPECT_LT(Sys_Milliseconds() - start, 500) << "nothing waits for the name server";
    // State 0 lasts while the look-up is pending and 2 means the name was not found. A thousand
    // rounds of 10 ms allow a slow name server about ten seconds.
    for (int i = 0; i < 1000 && rec->masterState == 0; i++) {
        MasterReport_ProcessQueries(rec);
        Sys_Sleep(10);
    }
    EXPECT_EQ(rec->masterState, 2);
    EXPECT_NE(cap.text().find("Master server no-such-master.invalid not found"), std::string::npos) << cap.text();
    MasterReport_Shutdown(rec);
}

/* -------------------------------------------------------------- parsing */

TEST_F(QueryTest, EachKeyAddsItsPartsAndTheReplyEndsWithFinalAndTheQueryId) {
    // The expected replies show the parser's own order, whatever the order of the query: basic,
    // info, rules, then the echo. An echo of 50 characters is returned, one of 51 is left out, and
    // a query with no known key still gets a closing reply.
    struct Case {
        std::string query;
        std::string reply;  // before the query id
    } cases[] = {
        {"\\basic\\", basicText + "\\final\\"},
        {"\\info\\", infoText + "\\final\\"},
        {"\\rules\\", rulesText + "\\final\\"},
        {"\\players\\", "\\final\\"},
        {"\\status\\", basicText + infoText + rulesText + "\\final\\"},
        {"\\rules\\\\basic\\", basicText + rulesText + "\\final\\"},  // in the parser's order
        {"\\echo\\hello", "\\echoresponse\\hello\\final\\"},
        {"\\echo\\hello\\basic\\", basicText + "\\echoresponse\\hello\\final\\"},
        {"\\echo\\" + std::string(50, 'e'), "\\echoresponse\\" + std::string(50, 'e') + "\\final\\"},
        {"\\echo\\" + std::string(51, 'e'), "\\final\\"},
        {"\\nothing\\", "\\final\\"},
        {"basic", "\\final\\"},  // no backslashes: no key
    };
    Start();
    // Raised before each comparison, because the first query answered is number 2; the twelve
    // cases run from 2 to 13.
    int id = 1;
    for (const Case &c : cases) {
        sent.clear();
        Query(c.query);
        id++;
        ASSERT_EQ(sent.size(), 1u) << c.query;
        EXPECT_EQ(sent[0].data, c.reply + va("\\queryid\\%d.0", id)) << c.query;
        EXPECT_EQ(sent[0].address, kLoopback);
        EXPECT_EQ(sent[0].port, 4000);
    }
}

TEST_F(QueryTest, TheFirstQueryAfterStartUpIsNumberTwoAndSemicolonQueriesAreIgnored) {
    Start();
    // An ignored query uses up no number either: the next one is still answered as 2.
    Query(";basic\\basic\\");
    EXPECT_TRUE(sent.empty());
    Query("\\status\\");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].data.find("\\final\\\\queryid\\2.0"), std::string::npos) << sent[0].data;
}

TEST_F(QueryTest, PacketsSendsEachPartInAPacketOfItsOwn) {
    Start();
    // SetUp leaves the players text empty; it needs content here to be seen as a part of its own.
    playersText = "\\player_0\\ann\\frags_0\\3\\deaths_0\\1\\ping_0\\50";
    Query("\\packets\\");
    ASSERT_EQ(sent.size(), 4u);
    // The number before the dot belongs to the query and stays 2; the one after it counts packets
    // from 0. The closing key appears in the last packet alone.
    EXPECT_EQ(sent[0].data, basicText + "\\queryid\\2.0");
    EXPECT_EQ(sent[1].data, infoText + "\\queryid\\2.1");
    EXPECT_EQ(sent[2].data, rulesText + "\\queryid\\2.2");
    EXPECT_EQ(sent[3].data, playersText + "\\final\\\\queryid\\2.3");
}

TEST_F(QueryTest, LongRepliesSplitBeforeAKeyAndNoPacketPassesTheLimitWithItsId) {
    struct Case {
        const char *what;
        // Lengths asked of PairsOf, not the final ones, since the texts are cut to 1399 characters
        // below.
        int infoLength, playersLength;
        size_t packets;
    } cases[] = {
        {"fits in one", 300, 300, 1},
        {"two parts that fill a packet", 700, 700, 2},
        {"a part longer than a packet", 200, 2600, 3},
        {"near the builder's size", 1390, 1390, 4},
    };
    Start();
    for (const Case &c : cases) {
        sent.clear();
        // Cutting here keeps the expected text equal to what the builder can deliver, so the
        // rejoined packets can be compared exactly. A request for 2600 makes 2620 characters, and
        // the cut leaves \p56\vvvv as the last pair.
        infoText = PairsOf("i", c.infoLength).substr(0, 1399);
        playersText = PairsOf("p", c.playersLength).substr(0, 1399);
        // A value cut off by the builder's size still ends the text.
        Query("\\info\\\\players\\");
        // Read from the record, as the number goes on rising from case to case.
        const int id = rec_->queryId;
        EXPECT_EQ(sent.size(), c.packets) << c.what;
        std::string whole;
        for (size_t n = 0; n < sent.size(); n++) {
            const std::string &p = sent[n].data;
            EXPECT_LE(p.size(), (size_t)QUERY_PACKET_MAX) << c.what << " packet " << n;
            const std::string tail = va("\\queryid\\%d.%d", id, (int)n);
            // Without this, a packet shorter than its expected tail would make the subtraction
            // below wrap and substr throw.
            ASSERT_GE(p.size(), tail.size());
            EXPECT_EQ(p.substr(p.size() - tail.size()), tail) << c.what << " packet " << n;
            const std::string body = p.substr(0, p.size() - tail.size());
            EXPECT_EQ(body.find("\\final\\") != std::string::npos, n + 1 == sent.size()) << c.what;
            if (n + 1 < sent.size()) {
                // Cut before a key: the next packet starts with one.
                const std::string &next = sent[n + 1].data;
                // A cut inside a value would make the next packet start with a v. A start with
                // \final is allowed for the case where the last key no longer fits beside the
                // text.
                EXPECT_TRUE(next.rfind("\\i", 0) == 0 || next.rfind("\\p", 0) == 0 || next.rfind("\\final", 0) == 0)
                    << c.what << " packet " << n + 1 << " starts " << next.substr(0, 10);
            }
            whole += body;
        }
        EXPECT_EQ(whole, infoText + playersText + "\\final\\") << c.what << ": nothing lost or doubled";
    }
}

TEST_F(QueryTest, AnOverlongTextWithNoKeyToCutAtIsDropped) {
    Start();
    // The one backslash is at the very start, so there is no later key to split before. The rules
    // still go out as packet 0, so the dropped text takes no packet number.
    infoText = "\\" + std::string(1398, 'x');  // one key, longer than a packet
    Query("\\info\\\\rules\\");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, rulesText + "\\final\\\\queryid\\2.0");
}

TEST_F(QueryTest, DatagramsAreReadUpTo255BytesAndEndAtAZeroByte) {
    Start();
    // The first 255 bytes hold the 250 fillers and \echo; the backslash that closes the key is
    // byte 256, so the echo is not answered.
    std::string padded = std::string(250, 'x') + "\\echo\\hello";  // the key starts past the reader's end
    Query(padded);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, "\\final\\\\queryid\\2.0");
    sent.clear();
    // The length is given because the string would otherwise end at the zero and the hidden key
    // would never be sent: 7 characters, the zero, then 12 more.
    Query(std::string("\\basic\\\0\\echo\\hidden", 20));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, basicText + "\\final\\\\queryid\\3.0");
}

/* ------------------------------------------------------------- validate */

TEST_F(QueryTest, EncodingCompletesTheLastGroupWithZerosAndNeverPads) {
    // Missing input bytes count as zero, so the output length is a multiple of four. "fo" is 66 6f
    // 00 in hex, which splits into 25, 38, 60 and 0: Z, m, 8 and A, where common base64 would end
    // in an equals sign.
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""}, {"f", "ZgAA"}, {"fo", "Zm8A"}, {"foo", "Zm9v"}, {"foob", "Zm9vYgAA"}, {"fooba", "Zm9vYmEA"},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Case &c : cases) {
        char out[64];
        const int n = MasterReport_Encode((const unsigned char *)c.in, (int)strlen(c.in), out);
        EXPECT_STREQ(out, c.out) << c.in;
        // The returned length leaves out the closing zero.
        EXPECT_EQ(n, (int)strlen(c.out));
    }
}

TEST_F(QueryTest, TheProofMatchesAnIndependentCipherAndEncoding) {
    // The lengths include zero and some that are not multiples of three, so the cipher and the
    // filling of the last group are tested together. None holds a zero byte, which could not be
    // passed as a program argument.
    const char *challenges[] = {"", "A", "abc", "IJKLMN", "\x7f\x7e\x01 spaced challenge", "0123456789",
                                "the quick brown fox jumps over the lazy dog, twice over: the quick brown fox"};
    const char *keys[] = {"tW4x9q", "Zz", "a much longer key than six"};
    for (const char *key : keys) {
        for (const char *challenge : challenges) {
            unsigned char data[256];
            const int length = (int)strlen(challenge);
            memcpy(data, challenge, (size_t)length);
            // Works in place on the copy, as the challenge itself must stay unchanged for the
            // Python run. The result may contain zero bytes, so from here on the length goes with
            // it.
            MasterReport_Encrypt(key, data, length);
            // Room enough even for a full data buffer: 256 bytes make 86 groups of four, 344
            // characters and a closing zero.
            char ours[400];
            MasterReport_Encode(data, length, ours);
            tw::RunResult r = tw::RunProgram(SYSTEM_PYTHON, {qtest::PeerScript(), "validate", key, challenge}, "/tmp");
            ASSERT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(std::string(ours) + "\n", r.output) << key << " / " << challenge;
        }
    }
}

TEST_F(QueryTest, SecureIsAnsweredWithAProofOnlyForAKeyAndAChallengeOf128AtMost) {
    struct Case {
        const char *key;
        int challengeLength;
        bool validates;
    } cases[] = {
        {"tW4x9q", 6, true},
        {"tW4x9q", 128, true},
        {"tW4x9q", 129, false},
        {"", 6, false},  // no key: no proof, and no division by its length
    };
    for (const Case &c : cases) {
        // The key is fixed when the record is made, so each case starts a new one.
        Start(c.key);
        sent.clear();
        std::string challenge;
        // Letters only, so that no backslash inside the challenge ends it early.
        for (int i = 0; i < c.challengeLength; i++) challenge += (char)('A' + i % 26);
        Query("\\basic\\\\secure\\" + challenge);
        ASSERT_EQ(sent.size(), 1u);
        const std::string &p = sent[0].data;
        const size_t at = p.find("\\validate\\");
        EXPECT_EQ(at != std::string::npos, c.validates) << c.key << " " << c.challengeLength;
        EXPECT_NE(p.find("\\final\\\\queryid\\"), std::string::npos) << "every reply still ends";
        if (at != std::string::npos) {
            // Ten is the length of \validate\, so the proof runs from there to the next backslash.
            const size_t end = p.find('\\', at + 10);
            const std::string proof = p.substr(at + 10, end - at - 10);
            // Four characters for each group of three bytes begun: 6 bytes give 8, and 128 give 43
            // groups, 172 characters.
            EXPECT_EQ(proof.size(), (size_t)(c.challengeLength + 2) / 3 * 4);
            tw::RunResult r =
                tw::RunProgram(SYSTEM_PYTHON, {qtest::PeerScript(), "validate", c.key, challenge}, "/tmp");
            EXPECT_EQ(proof + "\n", r.output);
        }
        MasterReport_Shutdown(rec_);
        // Cleared so that TearDown does not shut the last record down a second time.
        rec_ = nullptr;
    }
}

/* ------------------------------------------------------- the rate limit */

TEST_F(QueryTest, EachSenderGetsABurstOfRepliesThenOnePerInterval) {
    Start();
    rec_->replyBurst = 3;
    rec_->replyRefillMsec = 200;
    const uint32_t other = 0x7f000002;
    for (int i = 0; i < 6; i++) Query("\\status\\");
    EXPECT_EQ(sent.size(), 3u) << "the burst, then nothing";
    Query("\\status\\", other);
    EXPECT_EQ(sent.size(), 4u) << "another sender has its own";
    EXPECT_EQ(sent.back().address, other);
    // Between two intervals and three: 400 ms must have passed and 600 must not, which leaves 150
    // ms of slack for a slow machine.
    Sys_Sleep(450);
    for (int i = 0; i < 4; i++) Query("\\status\\");
    EXPECT_EQ(sent.size(), 6u) << "two intervals passed: two more";

    // A sender forgotten for lack of room starts with a full burst again;
    // the table never grows.
    sent.clear();
    for (uint32_t a = 1; a <= QUERY_SENDERS + 8; a++) Query("\\basic\\", 0x0a000000 + a);
    EXPECT_EQ(sent.size(), (size_t)QUERY_SENDERS + 8);
}

/* ------------------------------------------------------- over the sockets */

TEST_F(QueryTest, RepliesReachTheQuerierOverTheSocket) {
    // With no sink set, replies leave through the record's own socket.
    Start("tW4x9q", true);
    infoText = PairsOf("i", 1300).substr(0, 1399);
    // The Python peer waits for its answer in another process, so the record has to be served
    // while it runs; the callback does that. The query names info both by itself and through
    // status.
    tw::RunResult r = qtest::RunPeerBeside({"query", va("%d", BoundPort()), "5", "\\info\\\\status\\\\secure\\QRSTUV", "tW4x9q"},
                                           [&] { MasterReport_ProcessQueries(rec_); });
    ASSERT_EQ(r.exitCode, 0) << r.output;
    qtest::Reply reply = qtest::ReadReply(r.output);
    EXPECT_TRUE(reply.faults.empty()) << r.output;
    EXPECT_EQ(reply.meta["packets"], "4") << r.output;
    EXPECT_EQ(reply.meta["queryid"], "2");
    EXPECT_EQ(reply.Value("gamename"), "vardo");
    EXPECT_EQ(reply.Value("fraglimit"), "20");
    // The splitter must not merge repeated parts, so each info pair arrives once for each time it
    // was asked.
    EXPECT_EQ(reply.pairs.count("i0"), 2u) << "info asked twice, sent twice";
    // The peer works out the expected proof from the key it was given as its last argument.
    EXPECT_EQ(reply.Value("validate"), reply.meta["expected-validate"]);
    EXPECT_TRUE(reply.Has("final"));
}

}  // namespace
