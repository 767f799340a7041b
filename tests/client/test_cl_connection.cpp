// The connection: the handshake against a test socket playing the server
// (its packets decoded by the tests' own Python protocol code), every
// connectionless row, runts and strangers, the spoofed packets a stranger
// could send to take over or end the connection, and the time-out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "net/netchan.h"
#include "support/test_support.h"
#include "support/udp_peer.h"
#include "support/loopback.h"

namespace {

using tw::Bytes;


// Builds a loopback address, 127.0.0.lastByte, with the port swapped to network order, so callers
// pass the plain port number. Changing lastByte stands for another machine and changing the port
// for another program on the same one; the tests need both because the client does not treat the
// two alike.
netadr_t Address(int port, int lastByte = 1) {
    netadr_t a = {};
    a.type = NA_IP;
    a.ip[0] = 127;
    a.ip[3] = (byte)lastByte;
    a.port = BigShort((uint16_t)port);
    return a;
}

// Hands the client one packet as the event loop would.
void Deliver(netadr_t from, const Bytes &data) {
    // The buffer is shared by all deliveries and keeps the bytes of earlier, longer packets, so
    // only cursize marks where this one ends. Nothing checks the length here: data must not exceed
    // MAX_MSGLEN.
    static byte buf[MAX_MSGLEN];
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes; the empty runt case comes through here.
    if (!data.empty()) memcpy(buf, data.data(), data.size());
    msg_t m;
    MSG_Init(&m, buf, sizeof(buf));
    m.cursize = data.size();
    CL_PacketEvent(from, &m);
}

// Sends a connectionless packet from the server's side: four 0xff bytes, the direction byte 1 (the
// client's own packets carry 2), then the text without a terminating zero.
void DeliverText(netadr_t from, const std::string &text) {
    Bytes b = {0xff, 0xff, 0xff, 0xff, 1};
    b.insert(b.end(), text.begin(), text.end());
    Deliver(from, b);
}

// Runs the command at once rather than through the command buffer, and returns what was printed
// while the capture was alive.
std::string Exec(const std::string &command) {
    tw::PrintCapture cap;
    Cmd_ExecuteString(command.c_str());
    return cap.text();
}

// "pushmenu" as the UI would have it: noted, so the queued one shows.
std::vector<std::string> pushedMenus;
// Keeps the first argument of each call in a global, which the time-out test compares after
// running the command buffer.
void PushMenu_f(void) { pushedMenus.push_back(Cmd_Argv(1)); }

// Runs the real client against a real UDP socket in one direction only. What the client sends is
// read from peer_, but the answers go straight into CL_PacketEvent through Deliver, so a test can
// claim any source address. No frame loop runs: tests move cls.realtime and call CL_CheckForResend
// or CL_CheckTimeout themselves.
class ClConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        tw::InitCoreServices();
        Com_ResetErrorState();
        tw::StartFileSystemIn(dir_);
        com_developer = Cvar_Get("developer", "1", 0);
        Cvar_Get("com_errorMessage", "", 0);
        Cvar_Set("net_ip", "127.0.0.1");
        Cvar_Set("net_port", "0");
        // A fixed qport, 0x321 or 801 in decimal, which the tests look for in the connect data and
        // in the channel made by connectResponse.
        Netchan_Init(0x321);
        // The whole client, as the program starts it: disconnecting needs
        // it running.
        CL_Init();
        Cmd_AddCommand("pushmenu", PushMenu_f);
        pushedMenus.clear();
        Cvar_Set("name", "Tester");
        // The client's state is global and outlives a test, so the connection is zeroed and the
        // fields of cls that the tests depend on are set by hand.
        memset(&clc, 0, sizeof(clc));
        CL_ClearState();
        cls.state = CA_DISCONNECTED;
        cls.servername[0] = 0;
        cls.realtime = 20000;  // well past the first 15 s
        server_ = Address(peer_.port());
    }
    // Takes things down in the reverse of the order SetUp brought them up: the client first, while
    // the network and the file system it uses still exist.
    void TearDown() override {
        CL_Shutdown();
        NET_Shutdown();
        tw::StopFileSystem();
    }

    // "connect" to the peer, and take the "getchallenge" it sends.
    void StartConnect() {
        std::string out = Exec(std::string("connect 127.0.0.1:") + std::to_string(peer_.port()));
        std::string addr = "127.0.0.1:" + std::to_string(peer_.port());
        EXPECT_NE(out.find(addr + " resolved to " + addr + "\n"), std::string::npos) << out;
        ASSERT_EQ(cls.state, CA_CONNECTING);
        // Connecting only sets the state; the request itself leaves at the next resend check,
        // which a test has to make itself.
        CL_CheckForResend();
        std::string got;
        ASSERT_TRUE(peer_.Receive(&got)) << "no getchallenge";
        // The length is 4 mark bytes, 1 direction byte and the 12 letters of the command, 17 in
        // all, so a trailing zero in the packet would fail the comparison.
        EXPECT_EQ(got, std::string("\xff\xff\xff\xff\x02getchallenge", 17));
    }

    // Walks the whole handshake with challenge 77. The Python server test passes the same 77 to
    // its script, so the two must change together. A failed ASSERT returns only from this helper,
    // not from the test that called it.
    void ToConnected() {
        StartConnect();
        DeliverText(server_, "challengeResponse 77");
        ASSERT_EQ(cls.state, CA_CHALLENGING);
        CL_CheckForResend();
        Bytes connect;
        // Takes the connect request off the socket, so a later Receive does not find it in place
        // of the packet it expects.
        ASSERT_TRUE(peer_.Receive(&connect));
        DeliverText(server_, "connectResponse");
        ASSERT_EQ(cls.state, CA_CONNECTED);
    }

    // The peer is constructed with the fixture, before SetUp runs, so its port is already known
    // when server_ is filled in.
    tw::TempDir dir_;
    tw::UdpPeer peer_;
    netadr_t server_;
};

/* ------------------------------------------------------------ handshake */

TEST_F(ClConnectionTest, ConnectResendsEveryThreeSeconds) {
    StartConnect();
    EXPECT_EQ(clc.connectStartTime, 20000) << "the connecting screen measures from now, not from 0";
    std::string got;
    // The first request went out at 20000. At 22999 the client must stay quiet, and at 23000 it
    // must send again, which makes the packet count 2.
    cls.realtime += 2999;
    CL_CheckForResend();
    EXPECT_FALSE(peer_.Receive(&got, 100)) << "resent too soon";
    cls.realtime += 1;
    CL_CheckForResend();
    EXPECT_TRUE(peer_.Receive(&got)) << "not resent after 3000 ms";
    EXPECT_EQ(clc.connectPacketCount, 2);

    EXPECT_EQ(Exec("connect"), "usage: connect [server]\n");
    // The .invalid top-level domain is reserved and never resolves, so this fails on any network.
    // A failed connect also has to leave the connecting state entered above.
    EXPECT_NE(Exec("connect no.such.host.invalid").find("Bad server address\n"), std::string::npos);
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
}

// The connect data as the server reads it: the challenge, qport and
// protocol pairs in front (each set goes to the front), then the user info.
TEST_F(ClConnectionTest, ConnectDataAsThePythonServerReadsIt) {
    StartConnect();
    tw::PrintCapture cap;
    DeliverText(server_, "challengeResponse 12345");
    EXPECT_NE(cap.text().find("challengeResponse: 12345\n"), std::string::npos) << cap.text();
    ASSERT_EQ(cls.state, CA_CHALLENGING);
    EXPECT_EQ(clc.challenge, 12345);
    CL_CheckForResend();
    Bytes packet;
    ASSERT_TRUE(peer_.Receive(&packet));

    tw::TempDir dir;
    dir.write("packet.bin", std::string(packet.begin(), packet.end()));
    // The script prints the direction byte, the body's length and then the body itself, each of
    // the first two on its own line.
    dir.write("read.py",
              "import sys\n"
              "sys.path.insert(0, '" TEST_SOURCE_DIR
              "/support')\n"
              "import twproto\n"
              "d, body = twproto.parse_oob(open(sys.argv[1], 'rb').read())\n"
              "print(d)\n"
              "print(len(body))\n"
              "sys.stdout.write(body.decode('latin-1'))\n");
    tw::RunResult r = tw::RunProgram(SYSTEM_PYTHON, {dir.file("read.py"), dir.file("packet.bin")}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // a and b are the ends of the first two lines; everything after b is the body, which is not
    // searched for line ends.
    size_t a = r.output.find('\n'), b = r.output.find('\n', a + 1);
    EXPECT_EQ(r.output.substr(0, a), "2") << "from the client";
    std::string body = r.output.substr(b + 1);
    EXPECT_EQ(std::stoul(r.output.substr(a + 1, b - a - 1)), body.size());
    // The opening word, the space and the quote take 9 characters. With the closing quote that
    // makes 10, which is why the info string below is cut out with substr(9, size - 10).
    const std::string front = "connect \"\\challenge\\12345\\qport\\" + std::to_string(0x321) + "\\protocol\\8\\";
    ASSERT_EQ(body.substr(0, front.size()), front) << body;
    EXPECT_EQ(body.back(), '"');
    std::string info = body.substr(9, body.size() - 10);
    EXPECT_EQ(body.size(), info.size() + 10) << "no terminator is sent";
    EXPECT_STREQ(Info_ValueForKey(info.c_str(), "name"), "Tester");
    // The connect request has just carried the user info, so the mark that it changed must be gone
    // by now.
    EXPECT_FALSE(cvar_modifiedFlags & CVAR_USERINFO) << "the server has the fresh user info";
}

TEST_F(ClConnectionTest, ChallengeResponses) {
    StartConnect();
    // Someone else answering first would take the connection over.
    DeliverText(Address(peer_.port() + 1), "challengeResponse 1");
    // One stranger shares the server's machine but not its port, the other has the port but a
    // different machine. At this stage both parts must match, unlike for connectResponse, which
    // accepts another port.
    DeliverText(Address(peer_.port(), 2), "challengeResponse 1");
    EXPECT_EQ(cls.state, CA_CONNECTING) << "an answer from anyone but the server is ignored";

    DeliverText(server_, "challengeResponse 9");
    EXPECT_EQ(cls.state, CA_CHALLENGING);
    // With the clock at 20000 the gap is 119999 ms, far over the 3000 ms resend wait, so the next
    // CL_CheckForResend sends without delay.
    EXPECT_EQ(clc.connectTime, -99999) << "the connect request goes at the next check";
    tw::PrintCapture cap;
    DeliverText(server_, "challengeResponse 10");
    EXPECT_NE(cap.text().find("Unwanted challenge response received.  Ignored.\n"), std::string::npos);
    // The second answer comes once the state has moved on to challenging, so it must not replace
    // the number already taken.
    EXPECT_EQ(clc.challenge, 9);
}

TEST_F(ClConnectionTest, ConnectResponses) {
    tw::PrintCapture cap;
    DeliverText(server_, "connectResponse");
    EXPECT_NE(cap.text().find("connectResponse packet while not connecting.  Ignored.\n"), std::string::npos);
    StartConnect();
    DeliverText(server_, "challengeResponse 9");
    CL_CheckForResend();
    Bytes b;
    ASSERT_TRUE(peer_.Receive(&b));

    tw::PrintCapture cap2;
    DeliverText(Address(peer_.port(), 2), "connectResponse");
    std::string p = std::to_string(peer_.port());
    EXPECT_NE(cap2.text().find("connectResponse from a different address.  Ignored.\n127.0.0.2:" + p +
                               " should have been 127.0.0.1:" + p + "\n"),
              std::string::npos)
        << cap2.text();
    EXPECT_EQ(cls.state, CA_CHALLENGING);

    // Another port of the server's machine is the server (its channel).
    netadr_t other = Address(peer_.port() + 5);
    // The channel is set up with the address this answer came from, not the one connected to, so
    // later packets are matched against the new port.
    DeliverText(other, "connectResponse");
    ASSERT_EQ(cls.state, CA_CONNECTED);
    EXPECT_TRUE(NET_CompareAdr(clc.netchan.remoteAddress, other));
    EXPECT_EQ(clc.netchan.qport, 0x321);
    EXPECT_EQ(clc.lastPacketSentTime, -9999);
    tw::PrintCapture cap3;
    DeliverText(other, "connectResponse");
    EXPECT_NE(cap3.text().find("Dup connect received.  Ignored.\n"), std::string::npos);
}

/* ------------------------------------------------ connectionless rows */

TEST_F(ClConnectionTest, EchoPrintAndUnknown) {
    // The reply holds only the argument, behind the client's own mark and direction byte: 4 + 1 +
    // 11 letters are 16 bytes.
    DeliverText(server_, "echo hello-there");
    std::string got;
    ASSERT_TRUE(peer_.Receive(&got));
    EXPECT_EQ(got, std::string("\xff\xff\xff\xff\x02hello-there", 16));

    tw::PrintCapture cap;
    // The message starts after the line break that ends the command word, and its own line break
    // is kept in serverMessage.
    DeliverText(server_, "print\nServer is full.\n");
    EXPECT_NE(cap.text().find("Server is full.\n"), std::string::npos);
    EXPECT_STREQ(clc.serverMessage, "Server is full.\n");
    std::string longText(1500, 'x');
    DeliverText(server_, "print\n" + longText);
    // A text of 1500 letters is cut to 1023, leaving room for the terminating zero in 1024 bytes.
    EXPECT_EQ(strlen(clc.serverMessage), 1023u);

    tw::PrintCapture cap2;
    DeliverText(server_, "whatIsThis 1 2");
    EXPECT_NE(cap2.text().find("Unknown connectionless packet command: \"whatIsThis\".\n"), std::string::npos);
    EXPECT_NE(cap2.text().find("CL packet 127.0.0.1:" + std::to_string(peer_.port()) + ": whatIsThis\n"),
              std::string::npos);
}

TEST_F(ClConnectionTest, DroperrorOnlyFromTheServer) {
    // Without a connection there is nothing to drop, and the state stays as it was.
    DeliverText(server_, "droperror\nnot connected");
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
    ToConnected();
    DeliverText(Address(peer_.port() + 1), "droperror\nspoofed");
    DeliverText(Address(peer_.port(), 9), "droperror\nspoofed");
    EXPECT_EQ(cls.state, CA_CONNECTED) << "a stranger cannot drop the connection";

    tw::PrintCapture cap;
    // The reason after the line break goes both to the console and into com_errorMessage.
    DeliverText(server_, "droperror\nkicked");
    EXPECT_NE(cap.text().find("Server dropped connection. Reason: kicked"), std::string::npos) << cap.text();
    EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "kicked");
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
}

TEST_F(ClConnectionTest, DisconnectPacketAfterTheServerFellSilent) {
    ToConnected();
    DeliverText(Address(peer_.port() + 1), "disconnect");
    EXPECT_EQ(cls.state, CA_CONNECTED) << "a stranger's is ignored";
    cls.realtime += 100;
    DeliverText(server_, "disconnect");
    EXPECT_EQ(cls.state, CA_CONNECTED) << "the server was still talking 100 ms ago";

    // The silence is now 3100 ms counted from the handshake, or 3000 ms if the disconnect just
    // ignored counted as a sign of life; either is long enough for the packet to be believed.
    cls.realtime += 3000;
    tw::PrintCapture cap;
    DeliverText(server_, "disconnect");
    EXPECT_NE(cap.text().find("Server disconnected for unknown reason\n"), std::string::npos) << cap.text();
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
    EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "Server disconnected for unknown reason\n");
}

/* ------------------------------------------------ sequenced packets */

TEST_F(ClConnectionTest, RuntsAndStrangers) {
    // Below connected a sequenced packet is silently dropped.
    tw::PrintCapture quiet;
    Deliver(server_, {1, 2, 3});
    EXPECT_EQ(quiet.text(), "");

    ToConnected();
    std::string p = std::to_string(peer_.port());
    struct Case {
        Bytes data;
        const char *what;
    } runts[] = {
        {{1, 2, 3}, "3 bytes"}, {{0xff, 0xff, 0xff}, "three 0xFF bytes are not connectionless"}, {{}, "empty"}};
    // Each runt is compared with the whole output, so any additional line fails too. Three 0xff
    // bytes fall one short of the connectionless mark and must be handled as a sequenced packet.
    for (const Case &c : runts) {
        tw::PrintCapture cap;
        Deliver(server_, c.data);
        EXPECT_EQ(cap.text(), "127.0.0.1:" + p + ": Runt packet\n") << c.what;
    }
    tw::PrintCapture cap;
    netadr_t stranger = Address(peer_.port() + 1);
    // Eight bytes are enough to get past the runt check, so the packet reaches the comparison of
    // addresses. Its message must not advance the server's sequence.
    Deliver(stranger, {1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(cap.text(), "127.0.0.1:" + std::to_string(peer_.port() + 1) + ":sequenced packet without connection\n");
    EXPECT_EQ(clc.serverMessageSequence, 0);
}

// The tests' own Python protocol code plays the server: a scrambled server
// message through its channel, taken by the client's whole packet path.
TEST_F(ClConnectionTest, APythonServersMessageIsParsed) {
    ToConnected();
    // Becomes reliable command 1. Its text is part of what the server's messages are scrambled
    // with, so the script is given the client's stored copy, and it must exist before the first
    // message arrives.
    CL_AddReliableCommand("userinfo \"\\name\\Tester\"");
    tw::TempDir dir;
    // Builds three messages, n from 0 to 2. Each acknowledges client command 1 and carries server
    // command n + 1, and is scrambled with the challenge, its own sequence number and the last
    // client command. Each resulting packet is printed as one line of hex.
    dir.write("send.py",
              "import sys\n"
              "sys.path.insert(0, '" TEST_SOURCE_DIR
              "/support')\n"
              "import twproto as tp\n"
              "challenge, last = int(sys.argv[1]), sys.argv[2].encode('latin-1')\n"
              "chan = tp.Netchan(tp.SIDE_SERVER)\n"
              "for n in range(3):\n"
              "    m = tp.Msg()\n"
              "    m.write_long(1)\n"  // the client's command 1 is acknowledged
              "    m.write_byte(tp.SVC_SERVERCOMMAND)\n"
              "    m.write_long(n + 1)\n"
              "    m.write_string('print \"hello %d\"' % n)\n"
              "    m.write_byte(tp.SVC_NOP)\n"
              "    m.write_byte(tp.SVC_EOF)\n"
              "    payload = tp.server_encode(m.bytes(), challenge, chan.outgoing_sequence, last)\n"
              "    for p in chan.transmit_all(payload):\n"
              "        print(p.hex())\n");
    tw::RunResult r = tw::RunProgram(SYSTEM_PYTHON, {dir.file("send.py"), "77", clc.reliableCommands[1]}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    size_t start = 0;
    int packets = 0;
    for (size_t end; (end = r.output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = r.output.substr(start, end - start);
        Bytes b;
        // Two hex digits make one byte: a line starting 01000000 gives the bytes 1, 0, 0, 0.
        for (size_t i = 0; i + 1 < line.size(); i += 2) b.push_back((byte)std::stoi(line.substr(i, 2), nullptr, 16));
        Deliver(server_, b);
        packets++;
    }
    // One packet per message: none of them was long enough to be split by the channel.
    EXPECT_EQ(packets, 3);
    EXPECT_EQ(clc.serverMessageSequence, 3);
    EXPECT_EQ(clc.reliableAcknowledge, 1);
    EXPECT_EQ(clc.serverCommandSequence, 3);
    // Commands are stored under their sequence number, which starts at 1, so command 1 holds text
    // 0 and command 3 holds text 2.
    EXPECT_STREQ(clc.serverCommands[1], "print \"hello 0\"");
    EXPECT_STREQ(clc.serverCommands[3], "print \"hello 2\"");
    EXPECT_EQ(clc.lastPacketTime, cls.realtime);
}

/* ------------------------------------------------------------ time-out */

TEST_F(ClConnectionTest, TimesOutOnTheSixthFramePastTheLimit) {
    ToConnected();
    // The cvar counts seconds and the clock milliseconds, so 200 becomes a limit of 200000.
    Cvar_Set("cl_timeout", "200");
    int last = clc.lastPacketTime;
    cls.realtime = last + 200000;
    CL_CheckTimeout();
    EXPECT_EQ(cl.timeoutcount, 0) << "exactly 200 s is not past the limit";
    cls.realtime = last + 200001;
    // Five checks past the limit only raise the count; the connection has to survive them, since
    // it is the sixth that ends it.
    for (int i = 0; i < 5; i++) CL_CheckTimeout();
    EXPECT_EQ(cls.state, CA_CONNECTED);
    // One packet in between starts the count again.
    DeliverText(server_, "whatever");
    CL_CheckTimeout();
    EXPECT_EQ(cl.timeoutcount, 0);
    // The packet above moved the last packet time up to the current clock, so the full limit plus
    // 1 ms has to pass again, and the count again needs six checks.
    cls.realtime += 200001;
    for (int i = 0; i < 5; i++) CL_CheckTimeout();
    EXPECT_EQ(cls.state, CA_CONNECTED);
    tw::PrintCapture cap;
    CL_CheckTimeout();
    EXPECT_NE(cap.text().find("\nServer connection timed out.\n"), std::string::npos);
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
    // The time-out only queues the menu command; running the buffer is what makes it reach
    // PushMenu_f.
    Cbuf_Execute(0);
    EXPECT_EQ(pushedMenus, std::vector<std::string>{"servertimeout"});
}

/* ------------------------------------------------------------ commands */

TEST_F(ClConnectionTest, ClientinfoHidesThePassword) {
    Cvar_Set("password", "s3cret");
    std::string out = Exec("clientinfo");
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
    EXPECT_NE(out.find("********"), std::string::npos) << out;
    EXPECT_NE(out.find("--------- Client Information ---------\nstate: 1\nServer: "), std::string::npos) << out;
    EXPECT_NE(out.find("User info settings:\n"), std::string::npos);
    EXPECT_NE(out.find("Tester"), std::string::npos);
    // The stars belong to the printed listing alone. The cvar keeps its value, and the string sent
    // to the server is made from it.
    EXPECT_STREQ(Info_ValueForKey(Cvar_InfoString(CVAR_USERINFO), "password"), "s3cret") << "still sent";
}

TEST_F(ClConnectionTest, Rcon) {
    EXPECT_EQ(Exec("rcon status"), "You must set 'rconpassword' before\nissuing an rcon command.\n");
    Cvar_Set("rconPassword", "pw");
    // The password is checked before the address. With the password set and no connection,
    // rconAddress is the only place left to learn where to send.
    EXPECT_EQ(Exec("rcon status"),
              "You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon commands\n");
    Cvar_Set("rconAddress", ("127.0.0.1:" + std::to_string(peer_.port())).c_str());
    Exec("rcon kick  \"some one\"");
    std::string got;
    ASSERT_TRUE(peer_.Receive(&got));
    // The two spaces and the quotes arrive as typed, so the command must be passed on as raw text;
    // joining the parsed arguments again would lose both.
    EXPECT_EQ(got, std::string("\xff\xff\xff\xff\x02", 5) + "rcon pw kick  \"some one\"");
}

TEST_F(ClConnectionTest, DisconnectCommandLeavesThroughTheErrorPath) {
    Cmd_ExecuteString("disconnect");  // not connected: nothing to leave
    ToConnected();
    // Stays -1 if the command returns normally, so a disconnect that does not throw fails the
    // check below.
    int code = -1;
    try {
        Cmd_ExecuteString("disconnect");
    } catch (const EngineError &e) {
        code = e.code();
    }
    EXPECT_EQ(code, ERR_DISCONNECT);
    EXPECT_STREQ(Com_ErrorMessage(), "Disconnected from server");
    Com_ResetErrorState();
}

TEST_F(ClConnectionTest, SmallCommands) {
    EXPECT_EQ(Exec("reconnect"), "Can't reconnect to localhost.\n");
    // An empty server name, as SetUp leaves it, and localhost are both refused with the same
    // words, so neither starts a connection.
    Q_strncpyz(cls.servername, "localhost", sizeof(cls.servername));
    EXPECT_EQ(Exec("reconnect"), "Can't reconnect to localhost.\n");
    EXPECT_EQ(Exec("cmd say hi"), "Not connected to a server.\n");
    EXPECT_EQ(Exec("configstrings"), "Not connected to a server.\n");
    // The argument of menuconnect is the name of a cvar, and the address is read from that cvar's
    // value.
    Cvar_Set("serveraddr", "no.such.host.invalid");
    EXPECT_NE(Exec("menuconnect serveraddr").find("Bad server address\n"), std::string::npos);
}

}  // namespace
