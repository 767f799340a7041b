// Input buttons and user commands: key slots, taps shorter than a frame, the
// run bit and moves, frames that share a millisecond, and the client
// messages (pacing by cl_maxpackets, commands sent twice with cl_packetdup,
// at most 32 a packet), read back by the server's side of the channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "client/client_fixture.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "net/delta.h"
#include "net/netchan.h"
#include "server/sv_local.h"
#include "support/test_support.h"
#include "support/udp_peer.h"
#include "support/loopback.h"
#include "support/server_channel.h"

namespace {

using tw::Loopback;

// Drives the client's input code with console text and a hand-set clock, then checks the user
// command that comes out or the packets built from it. Exec runs one line at once and returns what
// it printed. ClInputTest resets the buttons and makes commands through Frame; ClPacketTest adds a
// loopback channel into which CL_WritePacket puts packets and from which Received decodes them as
// the server would. The two ends must agree on the challenge, the checksum feed and reliable
// command 9, or the keyed commands decode to other numbers. State lives in the globals cl, clc and
// cls, which SetUp resets.
std::string Exec(const std::string &command) {
    tw::PrintCapture cap;
    Cmd_ExecuteString(command.c_str());
    return cap.text();
}

class ClInputTest : public ::testing::Test {
protected:
    // CL_InitInput comes before the Exec lines, which need the button commands. Those releases
    // carry no key number, so they let go of a button whatever pressed it.
    void SetUp() override {
        tw::ClearClientState();
        CL_InitInput();
        CL_ClearButtons();
        Exec("-forward");
        Exec("-speed");
        Exec("-strafe");
        // The clock starts at 10000 ms, so key times written out in the tests, such as 10001 or
        // 10010, fall inside a first frame of 16 ms, which ends at 10016.
        Com_SetFrameTime(10000);
        cls.state = CA_ACTIVE;
        cls.frametime = 16;
    }
    void TearDown() override { CL_ShutdownInput(); }

    // One common frame of `msec` and the command made in it.
    usercmd_t Frame(int msec) {
        // The clock moves before the command is made, so a key time inside the interval just ended
        // counts toward it. A msec of 0 leaves the clock standing, which FramesSharingAMillisecond
        // relies on.
        Com_SetFrameTime(Com_FrameTime() + msec);
        CL_CreateNewCommands();
        // The masked number picks the newest entry of a ring. Returning by value keeps the command
        // intact when a later one takes over that entry.
        return cl.cmds[cl.cmdNumber & CL_CMD_MASK];
    }
};

/* -------------------------------------------------------------- buttons */

TEST_F(ClInputTest, ThreeKeysDownForAButton) {
    // A button has two key slots. Keys 10 and 11 fill them, and the second press of 10 finds its
    // own slot and takes no other, so key 12 is the first to be turned away.
    EXPECT_EQ(Exec("+forward 10 10000"), "");
    EXPECT_EQ(Exec("+forward 11 10000"), "");
    EXPECT_EQ(Exec("+forward 10 10000"), "") << "the same key again is a repeat";
    EXPECT_EQ(Exec("+forward 12 10000"), "Three keys down for a button!\n");
    Exec("-forward 10 10010");
    Exec("-forward 12 10010");  // never took a slot: changes nothing
    usercmd_t cmd = Frame(16);
    EXPECT_GT(cmd.forwardmove, 0) << "key 11 still holds it";
    Exec("-forward 11 10020");
    // Key 11 goes up at 10020, inside the frame from 10016 to 10032, so this frame may still carry
    // 4 ms of movement and is not checked. The frame after it is the first with no held time.
    Frame(16);
    cmd = Frame(16);
    EXPECT_EQ(cmd.forwardmove, 0);
}

TEST_F(ClInputTest, TypedButtonHoldsUntilReleasedWithoutArguments) {
    // A press without a key number needs no repeats: one line keeps the bit set in all the frames
    // that follow.
    Exec("+attackprimary");
    for (int i = 0; i < 3; i++) EXPECT_TRUE(Frame(16).buttons & 1) << i;
    Exec("-attackprimary 55 0");  // a key that never held it
    EXPECT_TRUE(Frame(16).buttons & 1);
    // The frames above have used up the press, so this release clears the bit in the very next
    // command.
    Exec("-attackprimary");
    EXPECT_FALSE(Frame(16).buttons & 1);
}

TEST_F(ClInputTest, TapWithinAFrameStillCounts) {
    struct Case {
        const char *button;
        // The value of the button in usercmd_t.buttons: button6 is 1 << 6 = 64 and button14 is 1
        // << 14 = 16384.
        int bit;
    } cases[] = {{"attackprimary", 1}, {"attacksecondary", 2}, {"use", 8},         {"leanleft", 16},
                 {"leanright", 32},    {"button6", 64},        {"button14", 16384}};
    for (const Case &c : cases) {
        // Press and release both arrive before a command is made, so the press has to be
        // remembered until one has carried it. The times lie inside the first case's frame only;
        // for the later cases the clock is already past them, and the bit must be set all the
        // same.
        Exec(std::string("+") + c.button + " 40 10001");
        Exec(std::string("-") + c.button + " 40 10003");
        EXPECT_EQ(Frame(16).buttons & c.bit, c.bit) << c.button;
        EXPECT_EQ(Frame(16).buttons & c.bit, 0) << c.button << ": once only";
    }
}

TEST_F(ClInputTest, RunBitAndMoves) {
    struct Case {
        const char *run;
        // Holding speed reverses what cl_run selects. The run bit and the full move of 127 appear
        // when exactly one of the two is on; otherwise the move is 64.
        bool speedHeld;
        bool bit;
        int move;
    } cases[] = {{"1", false, true, 127}, {"1", true, false, 64}, {"0", false, false, 64}, {"0", true, true, 127}};
    for (const Case &c : cases) {
        Cvar_Set("cl_run", c.run);
        if (c.speedHeld) Exec("+speed");
        // These presses carry no time and count for the whole frame, so the move shows the chosen
        // speed and not a fraction of it.
        Exec("+forward");
        Exec("+moveright");
        usercmd_t cmd = Frame(16);
        EXPECT_EQ((cmd.buttons & 4) != 0, c.bit) << c.run << c.speedHeld;
        EXPECT_EQ(cmd.forwardmove, c.move) << c.run << c.speedHeld;
        EXPECT_EQ(cmd.rightmove, c.move);
        Exec("-forward");
        Exec("-moveright");
        Exec("-speed");
    }
    Cvar_Set("cl_run", "1");
    Exec("+back");
    EXPECT_EQ(Frame(16).forwardmove, -127);
    Exec("-back");
}

TEST_F(ClInputTest, HalfAFrameHeldMovesHalfAsFar) {
    Cvar_Set("cl_run", "1");
    // This frame fixes where the measured one begins: the next runs from now to now + 20.
    Frame(20);
    int now = Com_FrameTime();
    // Pressed at now + 10, the key is down for half the frame: 127 * 10 / 20 = 63.5, cut to 63. In
    // the frame after, it is down throughout and gives 127.
    Exec(std::string("+forward 30 ") + std::to_string(now + 10));
    usercmd_t cmd = Frame(20);
    EXPECT_EQ(cmd.forwardmove, 63) << "held 10 of 20 ms";
    EXPECT_EQ(Frame(20).forwardmove, 127);
}

// Above 1000 frames a second two frames share a millisecond: the command
// must still come out with finite moves and angles.
TEST_F(ClInputTest, FramesSharingAMillisecond) {
    Cvar_Set("cl_showmouserate", "1");
    Cvar_Set("cl_mouseAccel", "1");
    Frame(5);
    int now = Com_FrameTime();
    // Both keys go down at the frame's own time, so held time and frame length are both 0, and a
    // plain quotient of the two would be 0 / 0.
    Exec(std::string("+forward 30 ") + std::to_string(now));
    Exec(std::string("+left 31 ") + std::to_string(now));
    // The mouse moves by (30, 40), a length of 50. Divided by a frame of 0 ms, that rate would
    // print as inf.
    CL_MouseEvent(30, 40, now);
    tw::PrintCapture cap;
    usercmd_t cmd = Frame(0);
    EXPECT_EQ(cap.text().find("inf"), std::string::npos) << cap.text();
    EXPECT_EQ(cap.text().find("nan"), std::string::npos) << cap.text();
    EXPECT_TRUE(std::isfinite(cl.viewangles[1]));
    EXPECT_TRUE(std::isfinite(cl.viewangles[0]));
    EXPECT_GE(cmd.forwardmove, 0);
}

TEST_F(ClInputTest, EyeOffsetsFitASignedByte) {
    struct Case {
        // Offsets are rounded to the nearest whole number and held to -128..127. So 3.5 gives 4
        // and -0.6 gives -1, where cutting would give 3 and 0, and 127.6 stays at 127 instead of
        // wrapping to -128.
        float in;
        int out;
    } cases[] = {{0, 0},       {127.4f, 127}, {127.6f, 127}, {128, 127}, {500, 127},
                 {-128, -128}, {-300, -128},  {-0.6f, -1},   {3.5f, 4}};
    for (const Case &c : cases) {
        vec3_t ofs = {c.in, 0, 0};
        float angles[2] = {10, 20};
        usereyes_t e = CL_EyeInfoFrom(ofs, angles);
        EXPECT_EQ(e.ofs[0], c.out) << c.in;
        EXPECT_FLOAT_EQ(e.angles[1], 20);
    }
}

TEST_F(ClInputTest, JoystickAxes) {
    // Axes run from 0 to 5. The last one stores its value; 6 and -1, the nearest numbers outside,
    // raise an error whose text DropError returns.
    CL_JoystickEvent(5, 77, 0);
    EXPECT_EQ(cl.joystickAxis[5], 77);
    EXPECT_EQ(tw::DropError([] { CL_JoystickEvent(6, 1, 0); }), "CL_JoystickEvent: bad axis 6");
    EXPECT_EQ(tw::DropError([] { CL_JoystickEvent(-1, 1, 0); }), "CL_JoystickEvent: bad axis -1");
}

/* -------------------------------------------------------------- packets */


// The server's side of the channel reads what the client sends.
class ClPacketTest : public ClInputTest {
protected:
    // Sets up by hand what a handshake would have agreed on: both channels get the same challenge
    // and the same 0x155.
    void SetUp() override {
        ClInputTest::SetUp();
        clc.challenge = 0x4242;
        sv_ = tw::OpenServerChannel(0x155, clc.challenge);
        Netchan_Setup(NS_CLIENT, &clc.netchan, Loopback(), 0x155);
        // Has to equal the constant in Received, which mixes it into the key of the user commands.
        clc.checksumFeed = 0x1badcafe;
        clc.serverMessageSequence = 300;
        clc.serverCommandSequence = 9;
        // Both sides store the same text under number 9, because its hash is part of the key. A
        // difference in the text would garble every user command.
        Q_strncpyz(clc.serverCommands[9], "cs 5 \"x\"", sizeof(clc.serverCommands[9]));
        Q_strncpyz(sv_->reliableCommands[9], "cs 5 \"x\"", sizeof(sv_->reliableCommands[9]));
        sv_->reliableSequence = 9;
        // The server id reaches the client through the system info string. The text is copied with
        // its closing zero to offset 1, the index entry points there, and CL_SystemInfoChanged
        // then reads the 31 that packets must carry.
        const char *info = "\\sv_serverid\\31";
        memcpy(cl.gameState.stringData + 1, info, strlen(info) + 1);
        cl.gameState.stringOffsets[CS_SYSTEMINFO_INDEX] = 1;
        CL_SystemInfoChanged();
        cl.serverTime = 5000;
    }
    void TearDown() override {
        // The queue is emptied while sv_ still exists; the unique_ptr frees the record only after
        // TearDown.
        SV_Netchan_ClearQueue(sv_.get());
        ClInputTest::TearDown();
    }

    // What one packet held, in reading order. A moveOp of 0 means that it had no move block, and
    // cmds is then empty.
    struct Packet {
        int serverId = 0, messageAck = 0, reliableAck = 0;
        std::vector<std::string> commands;
        int moveOp = 0;
        std::vector<usercmd_t> cmds;
    };

    // Reads every packet the client sent since the last call, as a server.
    std::vector<Packet> Received() {
        std::vector<Packet> out;
        // Static because of its size. Each packet overwrites the last, so whatever is kept has to
        // be copied into a Packet.
        static byte buf[MAX_MSGLEN];
        msg_t m;
        MSG_Init(&m, buf, sizeof(buf));
        netadr_t from;
        while (NET_GetLoopPacket(NS_SERVER, &from, &m)) {
            if (!SV_Netchan_Process(sv_.get(), &m)) continue;
            MSG_Bitstream(&m);
            Packet p;
            p.serverId = MSG_ReadLong(&m);
            p.messageAck = MSG_ReadLong(&m);
            p.reliableAck = MSG_ReadLong(&m);
            while (true) {
                // Op 5 ends the message, and a negative value means that the data ran out. Op 4 is
                // a reliable command; 2 and 3 are the move with and without delta.
                int op = MSG_ReadByte(&m);
                if (op == 5 || op < 0) break;
                if (op == 4) {
                    // The command's sequence number is read only to stay in step with the stream.
                    MSG_ReadLong(&m);
                    p.commands.push_back(MSG_ReadString(&m));
                    continue;
                }
                EXPECT_TRUE(op == 2 || op == 3) << op;
                p.moveOp = op;
                int count = MSG_ReadByte(&m);
                usereyes_t eyes, none = {};
                // The eye data stands ahead of the commands, so it must be decoded to reach them;
                // its values are dropped.
                MSG_ReadDeltaEyeInfo(&m, &none, &eyes);
                // Rebuilds the client's key from the feed, the acknowledged message number and a
                // hash over at most 32 characters of the acknowledged server command. The mask
                // finds that command in its ring: number 9 is in slot 9.
                int key = 0x1badcafe ^ p.messageAck ^ Com_HashKey(sv_->reliableCommands[p.reliableAck & 63], 32);
                usercmd_t prev = {}, cmd;
                for (int i = 0; i < count; i++) {
                    MSG_ReadDeltaUsercmdKey(&m, key, &prev, &cmd);
                    p.cmds.push_back(cmd);
                    // Each command is coded as a difference from the one before, the first from
                    // all zeros, so prev has to move along or the later ones decode wrongly.
                    prev = cmd;
                }
            }
            out.push_back(p);
        }
        return out;
    }

    std::unique_ptr<client_t> sv_;
};

TEST_F(ClPacketTest, PacketdupSendsEachCommandTwice) {
    Cvar_Set("cl_packetdup", "1");
    std::vector<int> times;
    for (int i = 0; i < 4; i++) {
        // Set before Frame, because the command takes its time from it. The times 5000, 5050, 5100
        // and 5150 tell the four commands apart.
        cl.serverTime = 5000 + 50 * i;
        Frame(50);
        CL_WritePacket();
        cls.realtime += 50;
    }
    std::vector<Packet> got = Received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].serverId, 31);
    EXPECT_EQ(got[0].messageAck, 300);
    EXPECT_EQ(got[0].reliableAck, 9);
    EXPECT_EQ(got[0].moveOp, 3) << "no valid snapshot: no delta";
    // The first packet has no earlier command to repeat, so it holds one even with cl_packetdup at
    // 1.
    ASSERT_EQ(got[0].cmds.size(), 1u);
    EXPECT_EQ(got[0].cmds[0].serverTime, 5000);
    for (size_t i = 1; i < got.size(); i++) {
        ASSERT_EQ(got[i].cmds.size(), 2u) << i;
        EXPECT_EQ(got[i].cmds[0].serverTime, 5000 + 50 * (int)(i - 1)) << "the previous packet's command again";
        EXPECT_EQ(got[i].cmds[1].serverTime, 5000 + 50 * (int)i);
    }

    // Writing a packet puts an excessive setting back into range, and the variable itself changes
    // from 9 to 5.
    Cvar_Set("cl_packetdup", "9");
    Frame(50);
    CL_WritePacket();
    EXPECT_EQ(Cvar_VariableIntegerValue("cl_packetdup"), 5);
}

TEST_F(ClPacketTest, AtMostThirtyTwoCommandsAPacket) {
    Cvar_Set("cl_packetdup", "0");
    // This packet is sent and thrown away first, so the one checked below holds commands from the
    // loop alone.
    CL_WritePacket();
    Received();
    // The 40 commands carry the times 6000 to 6039 and wait for one packet. The oldest 40 - 32 = 8
    // fall away, so it opens with 6008.
    for (int i = 0; i < 40; i++) {
        cl.serverTime = 6000 + i;
        Frame(5);
    }
    tw::PrintCapture cap;
    CL_WritePacket();
    EXPECT_NE(cap.text().find("MAX_PACKET_USERCMDS\n"), std::string::npos);
    std::vector<Packet> got = Received();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].cmds.size(), 32u);
    EXPECT_EQ(got[0].cmds.back().serverTime, 6039) << "the last 32 are sent";
    EXPECT_EQ(got[0].cmds.front().serverTime, 6008);
}

TEST_F(ClPacketTest, UnacknowledgedReliableCommandsGoInEveryPacket) {
    // Sequence 3 with 1 acknowledged leaves commands 2 and 3 open. Nothing is acknowledged between
    // the two writes, so both packets carry both, oldest first.
    clc.reliableSequence = 3;
    clc.reliableAcknowledge = 1;
    Q_strncpyz(clc.reliableCommands[2], "say one", sizeof(clc.reliableCommands[2]));
    Q_strncpyz(clc.reliableCommands[3], "say two", sizeof(clc.reliableCommands[3]));
    CL_WritePacket();
    CL_WritePacket();
    std::vector<Packet> got = Received();
    ASSERT_EQ(got.size(), 2u);
    for (const Packet &p : got) EXPECT_EQ(p.commands, (std::vector<std::string>{"say one", "say two"}));
}

// The tests' own Python protocol code plays the server: it takes the raw
// packets through its channel, unscrambles them and reads the keyed user
// commands, which must be the ones the client made.
TEST_F(ClPacketTest, ThePythonServerReadsTheCommands) {
    Cvar_Set("cl_packetdup", "0");
    Cvar_Set("cl_run", "1");
    // Command 1 stays unacknowledged throughout, so the expected text below repeats it for all six
    // packets.
    clc.reliableSequence = 1;
    Q_strncpyz(clc.reliableCommands[1], "userinfo \"\\name\\x\"", sizeof(clc.reliableCommands[1]));
    std::vector<usercmd_t> made;
    std::string input;
    static byte buf[MAX_MSGLEN];
    for (int i = 0; i < 6; i++) {
        cl.serverTime = 7000 + 40 * i;
        // Forward is held in steps 2 to 4 and attack from step 4 on, so the six commands include
        // idle, moving and firing ones.
        if (i == 2) Exec("+forward");
        if (i == 4) Exec("+attackprimary");
        if (i == 5) Exec("-forward");
        made.push_back(Frame(40));
        CL_WritePacket();
        msg_t m;
        MSG_Init(&m, buf, sizeof(buf));
        netadr_t from;
        while (NET_GetLoopPacket(NS_SERVER, &from, &m)) {
            char two[3];
            // A byte becomes two hex digits and a packet one line, which carries the binary data
            // to the script as plain text.
            for (size_t k = 0; k < m.cursize; k++) {
                snprintf(two, sizeof(two), "%02x", buf[k]);
                input += two;
            }
            input += "\n";
        }
    }
    std::string hex;
    for (char c : std::string(clc.serverCommands[9])) {
        char two[3];
        // The script needs this text for the key, and hex avoids trouble with its blanks and
        // quotes. The cast stops a negative char from being widened to eight digits.
        snprintf(two, sizeof(two), "%02x", (unsigned char)c);
        hex += two;
    }
    tw::TempDir dir;
    tw::RunResult r = tw::RunProgram(SYSTEM_PYTHON,
                                     {TEST_SOURCE_DIR "/client/client_packets.py", std::to_string(clc.challenge),
                                      std::to_string(clc.checksumFeed), std::to_string(0x155), "9=" + hex},
                                     dir.path(), input);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string want;
    for (int i = 0; i < 6; i++) {
        want += "msg 31 300 9\n";
        want += "command 1 " + std::string("75736572696e666f20225c6e616d655c7822") + "\n";
        want += "move 3 1\n";
        const usercmd_t &c = made[i];
        want += "cmd " + std::to_string(c.serverTime) + " " + std::to_string(c.buttons) + " " +
                std::to_string(c.forwardmove) + " " + std::to_string(c.rightmove) + " " + std::to_string(c.upmove) +
                "\nend\n";
    }
    EXPECT_EQ(r.output, want);
    // The comparison would also pass if all the moves were zero, so two commands are checked to
    // hold real input.
    EXPECT_EQ(made[3].forwardmove, 127);
    EXPECT_TRUE(made[4].buttons & 1);
}

// Pacing over a real socket to an address that is not forced through.
TEST_F(ClInputTest, MaxpacketsPacesThePackets) {
    // Address and port are set before NET_Init opens the socket. Port 0 lets the system pick a
    // free one.
    Cvar_Set("net_ip", "127.0.0.1");
    Cvar_Set("net_port", "0");
    NET_Init();
    Netchan_Init(0x155);
    tw::UdpPeer peer;
    netadr_t to = {};
    to.type = NA_IP;
    to.ip[0] = 127;
    to.ip[3] = 1;
    to.port = BigShort((uint16_t)peer.port());
    Netchan_Setup(NS_CLIENT, &clc.netchan, to, 0x155);
    // With this on, an address in the local network could be sent to in every frame and no pacing
    // would show.
    Cvar_Set("cl_lanForcePackets", "0");
    cls.realtime = 1000;

    struct Case {
        const char *set;
        const char *now;
        // The gap in whole milliseconds after the setting is held to 15..125: 1000 / 30 = 33, 1000
        // / 125 = 8 and 1000 / 15 = 66.
        int spacing;
    } cases[] = {{"30", "30", 33}, {"200", "125", 8}, {"5", "15", 66}};
    for (const Case &c : cases) {
        Cvar_Set("cl_maxpackets", c.set);
        std::vector<int> sentAt;
        for (int t = 0; t < 200; t++) {
            cls.realtime += 1;
            // The sequence number rises with a send, so a change across CL_SendCmd marks one. At
            // the widest gap of 66 ms, 200 steps of 1 ms still leave room for three.
            int before = clc.netchan.outgoingSequence;
            CL_SendCmd();
            if (clc.netchan.outgoingSequence != before) sentAt.push_back(cls.realtime);
        }
        EXPECT_STREQ(Cvar_VariableString("cl_maxpackets"), c.now) << c.set;
        ASSERT_GE(sentAt.size(), 3u) << c.set;
        for (size_t i = 2; i < sentAt.size(); i++) EXPECT_EQ(sentAt[i] - sentAt[i - 1], c.spacing) << c.set;
        std::vector<byte> b;
        while (peer.Receive(&b, 50)) {
        }
    }

    // Connected but not yet in the game: a packet a second keeps the
    // connection alive whatever cl_maxpackets says.
    cls.state = CA_CONNECTED;
    std::vector<int> sentAt;
    // cl_maxpackets is still 15 from the last case, so gaps of 66 ms would show up here if it
    // counted in this state.
    for (int t = 0; t < 3500; t++) {
        cls.realtime += 1;
        int before = clc.netchan.outgoingSequence;
        CL_SendCmd();
        if (clc.netchan.outgoingSequence != before) sentAt.push_back(cls.realtime);
    }
    ASSERT_GE(sentAt.size(), 3u);
    for (size_t i = 1; i < sentAt.size(); i++) EXPECT_EQ(sentAt[i] - sentAt[i - 1], 1000);
    NET_Shutdown();
}

}  // namespace
