// Demos: "record" and its refusals and names, the made-up gamestate record
// and the written messages read back by an independent walker in Python,
// "stoprecord", the "demo" name rules, playback of a demo Python wrote, a
// truncated file, bad record lengths, the timedemo report and its log, and
// "nextdemo".
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>
#include <climits>

#include "client/cl_local.h"
#include "client/client_fixture.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "net/delta.h"

namespace {

// Drives demo recording, playback and the timedemo report through console commands and direct
// client calls, on connection state filled in by hand instead of by a live server. SetUp puts that
// state into cls, clc and cl. The recording tests use the record command, and the walk test also
// passes messages through ReceiveSnapshot, which parses a message before recording it, then has a
// Python script read the file. Playback goes the other way: the script or the test writes a file
// and the demo command reads it. Since the client state is global, it must be set before the
// command that uses it.
class ClDemoTest : public tw::ClientRunning {
protected:
    void SetUp() override {
        tw::ClientRunning::SetUp();
        // A level in progress on a remote server.
        cls.state = CA_ACTIVE;
        clc.serverAddress.type = NA_IP;
        clc.serverMessageSequence = 40;
        clc.reliableSequence = 3;
        clc.serverCommandSequence = 9;
        clc.clientNum = 4;
        clc.checksumFeed = 0x77;
        // The string pool starts at 1, so no string set here gets offset 0. This must come before
        // the SetConfigstring calls: the 31-character info string takes offset 1 and moves the
        // count to 33, which is where "five" then goes.
        cl.gameState.dataCount = 1;
        SetConfigstring(0, "\\mapname\\sample\\sv_hostname\\rec");
        SetConfigstring(5, "five");
        entityState e;
        MSG_GetNullEntityState(&e);
        e.number = 12;
        e.netorigin[0] = 96;
        cl.entityBaselines[12] = e;
    }

    // Appends the string with its terminator to the shared pool and points the index at it.
    // Setting the same index twice would leave the older text in the pool, and the pool's end is
    // not checked.
    static void SetConfigstring(int i, const char *s) {
        cl.gameState.stringOffsets[i] = cl.gameState.dataCount;
        strcpy(cl.gameState.stringData + cl.gameState.dataCount, s);
        cl.gameState.dataCount += (int)strlen(s) + 1;
    }

    // Returns what the command printed, for exact comparison. Commands expected to raise a drop
    // error are run inside tw::DropError instead.
    static std::string Run(const std::string &line) {
        tw::PrintCapture capture;
        Cmd_ExecuteString(line.c_str());
        return capture.text();
    }

    tw::RunResult Tool(const std::vector<std::string> &args) {
        std::vector<std::string> full = {TEST_SOURCE_DIR "/client/demo_tool.py"};
        full.insert(full.end(), args.begin(), args.end());
        return tw::RunProgram(SYSTEM_PYTHON, full, dir.path());
    }

    // The walker's lines with the record lengths left out.
    static std::string WithoutLengths(const std::string &text) {
        std::istringstream in(text);
        std::string line, out;
        while (std::getline(in, line)) {
            // Cuts the last word, so a walker line "record 39 <length>" becomes "record 39". The
            // lengths depend on how the bit coding packs a message, which these tests do not pin
            // down.
            if (line.rfind("record ", 0) == 0) line = line.substr(0, line.rfind(' '));
            out += line + "\n";
        }
        return out;
    }

    std::string DemoPath(const std::string &name) const { return dir.file(std::string(BASEGAME) + "/demos/" + name); }
    static bool Exists(const std::string &path) { return std::ifstream(path).good(); }

    // One server message as the channel hands it over: the raw 4-byte
    // sequence, then the bit-stream coded body from its own first bit.
    static void ReceiveSnapshot(int sequence, int serverTime, int deltaBack) {
        static byte body[MAX_MSGLEN], data[MAX_MSGLEN];
        msg_t b;
        MSG_Init(&b, body, sizeof(body));
        // The body is coded in its own buffer from bit 0 and copied behind the raw sequence later.
        // Coding it straight after the header would mix the two layouts.
        MSG_Bitstream(&b);
        MSG_WriteLong(&b, clc.reliableSequence);
        MSG_WriteByte(&b, svc_snapshot);
        MSG_WriteLong(&b, serverTime);
        MSG_WriteByte(&b, 0);
        // The delta distance counts back from this message: 0 is a full snapshot, 1 builds on the
        // message just before it.
        MSG_WriteByte(&b, deltaBack);
        MSG_WriteByte(&b, 0);
        MSG_WriteByte(&b, 0);
        playerState ps = {};
        MSG_WriteDeltaPlayerstate(&b, nullptr, &ps);
        // The highest entity number ends the entity list, so this snapshot carries no entities.
        MSG_WriteEntityNum(&b, MAX_GENTITIES - 1);
        MSG_WriteSounds(&b, nullptr, 0);
        MSG_WriteByte(&b, svc_EOF);

        int32_t head = LittleLong(sequence);
        memcpy(data, &head, 4);
        memcpy(data + 4, body, b.cursize);
        msg_t m;
        MSG_Init(&m, data, sizeof(data));
        m.cursize = b.cursize + 4;
        // Reading starts behind the 4 raw sequence bytes, and the bit position must agree with the
        // byte position: 4 * 8 = 32.
        m.readcount = 4;
        m.bit = 32;
        // Must be set before parsing, because the parser numbers the snapshot and finds its delta
        // base from this sequence.
        clc.serverMessageSequence = sequence;
        CL_ParseServerMessage(&m);
        // Parsing comes first because a full snapshot clears demowaiting, and that same message
        // must then be the first one written. The 4 leaves out the raw sequence at the front of
        // the message.
        if (clc.demorecording && !clc.demowaiting) CL_WriteDemoMessage(&m, 4);
    }
};

/* ------------------------------------------------------------- recording */

TEST_F(ClDemoTest, RecordRefusesWhatItCannotDo) {
    EXPECT_EQ(Run("record a b"), "record <demoname>\n");
    // CA_PRIMED is one step short of CA_ACTIVE, so this shows that a connection still waiting for
    // its first snapshot is refused too.
    cls.state = CA_PRIMED;
    EXPECT_EQ(Run("record"), "You must be in a level to record.\n");
    EXPECT_EQ(Run("stoprecord"), "Not recording a demo.\n");
    cls.state = CA_ACTIVE;
    EXPECT_EQ(Run("record first"), "recording to demos/first.dm_8.\n");
    EXPECT_EQ(Run("record second"), "Already recording.\n");
    EXPECT_EQ(Run("stoprecord"), "Stopped demo.\n");
    // a single-player recording takes a second "record" silently
    Cvar_Set("ui_recordSPDemo", "1");
    Run("record sp");
    EXPECT_EQ(Run("record again"), "");
    Run("stoprecord");
    EXPECT_FALSE(Exists(DemoPath("again.dm_8")));
}

TEST_F(ClDemoTest, RecordWithoutANameCountsUpAndWarnsOnALoopbackServer) {
    EXPECT_EQ(Run("record"), "recording to demos/demo0000.dm_8.\n");
    Run("stoprecord");
    EXPECT_TRUE(Exists(DemoPath("demo0000.dm_8")));
    // The warning needs both a loopback server and g_synchronousClients at 0. The first recording
    // ran with the NA_IP address from SetUp, and the third has the cvar at 1, so neither prints
    // it.
    clc.serverAddress.type = NA_LOOPBACK;
    Cvar_Set("g_synchronousClients", "0");
    EXPECT_EQ(Run("record"),
              "^3WARNING: You should set 'g_synchronousClients 1' for smoother demo recording\n"
              "recording to demos/demo0001.dm_8.\n");
    Run("stoprecord");
    Cvar_Set("g_synchronousClients", "1");
    EXPECT_EQ(Run("record"), "recording to demos/demo0002.dm_8.\n");
    Run("stoprecord");
}

// The file read by the Python walker: the made-up gamestate, nothing while
// waiting for a full snapshot, then every message, and the end record.
TEST_F(ClDemoTest, ARecordingReadsBackRecordByRecordInAnIndependentWalker) {
    // the last snapshot before recording, for a delta that must not be kept
    ReceiveSnapshot(40, 900, 0);
    // Recording starts while the current message is 40. Message 41 builds on 40, which the file
    // does not hold, so it has to be left out; 42 is complete in itself, and 43 may be a delta
    // because 42 was written.
    Run("record walk");
    EXPECT_TRUE(clc.demowaiting);
    ReceiveSnapshot(41, 950, 1);  // a delta: skipped while waiting
    EXPECT_TRUE(clc.demowaiting);
    ReceiveSnapshot(42, 1000, 0);
    EXPECT_FALSE(clc.demowaiting);
    ReceiveSnapshot(43, 1050, 1);
    Run("stoprecord");

    tw::RunResult walk = Tool({"walk", DemoPath("walk.dm_8")});
    EXPECT_EQ(walk.exitCode, 0) << walk.output;
    // The first record carries the sequence before the current message.
    EXPECT_EQ(WithoutLengths(walk.output),
              "record 39\n"
              "gamestate 9 4 119\n"
              "configstring 0 \\mapname\\sample\\sv_hostname\\rec\n"
              "configstring 5 five\n"
              "baseline 12 96\n"
              "record 42\n"
              "snapshot 1000 0\n"
              "record 43\n"
              "snapshot 1050 1\n"
              "end\n")
        << walk.output;
}

/* -------------------------------------------------------------- playback */

TEST_F(ClDemoTest, TheDemoNameRulesPickTheFile) {
    struct Case {
        const char *arg;
        const char *printed;  // before the drop error
        const char *error;
    } cases[] = {
        {"test.dm_8", "", "couldn't open demos/test.dm_8"},
        {"test.DM_8", "", "couldn't open demos/test.DM_8"},
        {"test.dm_15", "Protocol 15 not supported for demos\nNot found: demos/test.dm_8\n",
         "couldn't open demos/test.dm_8"},
        {"test", "Not found: demos/test.dm_8\n", "couldn't open demos/test.dm_8"},
        {"ab", "Not found: demos/ab.dm_8\n", "couldn't open demos/ab.dm_8"},
    };
    // A name with the supported extension is tried as typed, in either case. With another protocol
    // number the extension is dropped and the supported one tried, so test.dm_15 leads to
    // test.dm_8. A bare name gets the extension added, even one as short as "ab", which is shorter
    // than the extension itself.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        tw::PrintCapture capture;
        std::string line = std::string("demo ") + c.arg;
        EXPECT_EQ(tw::DropError([&] { Cmd_ExecuteString(line.c_str()); }), c.error);
        // what was printed before the error's own banner, but for the
        // disconnect's "------ ... ------" lines
        std::istringstream lines(capture.text().substr(0, capture.text().find("****")));
        std::string text, printed;
        while (std::getline(lines, text))
            if (text.rfind("------", 0) != 0) printed += text + "\n";
        EXPECT_EQ(printed, c.printed);
    }
    EXPECT_EQ(Run("demo"), "playdemo <demoname>\n");
}

TEST_F(ClDemoTest, AFoundDemoIsNamedAndItsGamestateLoads) {
    // An assertion, since without the file the playback below would fail for an unrelated reason.
    ASSERT_EQ(Tool({"write", DemoPath("py.dm_8"), "10", "3"}).exitCode, 0);
    InstallSampleModule();
    // At level 2 the parser prints the name of each server operation, which is how the test sees
    // that the gamestate was reached even if the level load drops afterwards.
    Cvar_Set("cl_shownet", "2");
    tw::PrintCapture capture;
    // The level start runs into the client-game module; while there is
    // none, its drop error (and disconnect) ends the playback there.
    const std::string error = tw::DropError([] { Cmd_ExecuteString("demo py"); });
    Cvar_Set("cl_shownet", "0");
    const std::string out = capture.text();
    EXPECT_NE(out.find("Demo file: demos/py.dm_8\n"), std::string::npos) << out;
    EXPECT_NE(out.find(":svc_gamestate\n"), std::string::npos) << out;
    // The level itself (its map) is not here: the load may end in a drop.
    if (error != "(no error)") return;
    EXPECT_TRUE(clc.demoplaying);
    EXPECT_STREQ(cls.servername, "py");
    EXPECT_STREQ(CL_ConfigString(0), "\\mapname\\sample\\sv_hostname\\demo");
    EXPECT_EQ(clc.clientNum, 2);
    EXPECT_EQ(clc.checksumFeed, 77);
}

TEST_F(ClDemoTest, ATruncatedDemoEndsWithTheMessageAndDisconnects) {
    ASSERT_EQ(Tool({"write", DemoPath("cut.dm_8"), "10", "0", "cut"}).exitCode, 0);
    tw::PrintCapture capture;
    // A file that breaks off is treated as the end of the demo: a message and a disconnect, but no
    // drop error.
    EXPECT_EQ(tw::DropError([] { Cmd_ExecuteString("demo cut"); }), "(no error)");
    EXPECT_NE(capture.text().find("Demo file was truncated.\n"), std::string::npos) << capture.text();
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
    EXPECT_FALSE(clc.demoplaying);
}

// Negative lengths other than -1 must fail with the same error as one that is too large, since a
// signed comparison against the upper limit alone would let -2 and INT32_MIN through. The value -1
// marks the end of the demo and finishes quietly.
TEST_F(ClDemoTest, RecordLengthsOutsideTheMessageAreTheDropError) {
    struct Case {
        int32_t length;
        const char *error;
    } cases[] = {
        {-2, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN"},
        {INT32_MIN, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN"},
        {49153, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN"},
        {-1, "(no error)"},  // the end record
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        // An output stream does not create folders, so the file is first made through the test
        // folder helper and then overwritten with binary data.
        dir.write(std::string(BASEGAME) + "/demos/bad.dm_8", "");
        {
            std::ofstream f(DemoPath("bad.dm_8"), std::ios::binary);
            int32_t head[2] = {5, c.length};
            f.write(reinterpret_cast<const char *>(head), sizeof(head));
            // Bytes behind the header keep the file from simply ending there, so the result comes
            // from the length and not from a short read.
            f << std::string(64, '\0');
        }
        EXPECT_EQ(tw::DropError([] { Cmd_ExecuteString("demo bad"); }), c.error);
        // Puts the client back to a disconnected state, so that one case's playback does not carry
        // over into the next.
        CL_Disconnect(qtrue);
    }
}

TEST_F(ClDemoTest, NextdemoRunsWhenADemoEnds) {
    ASSERT_EQ(Tool({"write", DemoPath("cut.dm_8"), "10", "0", "cut"}).exitCode, 0);
    // The cvar holds a command line, here one that leaves a visible mark. It is empty afterwards,
    // so the command does not run again when a later demo ends.
    Cvar_Set("nextdemo", "set demo_followed yes");
    tw::DropError([] { Cmd_ExecuteString("demo cut"); });
    EXPECT_STREQ(Cvar_VariableString("demo_followed"), "yes");
    EXPECT_STREQ(Cvar_VariableString("nextdemo"), "");
}

/* -------------------------------------------------------------- timedemo */

TEST_F(ClDemoTest, TheTimedemoReportGivesFramesSecondsRateAndSpread) {
    // There is one duration fewer than frames, as durations lie between frames. In the second case
    // 60 ms is 0.06 s, printed as 0.1, and 3 frames in 60 ms make 50.0 fps. The last group is
    // minimum, mean, maximum and deviation: 10 and 30 both lie 10 from the mean of 20, which gives
    // a deviation of 10.0.
    struct Case {
        int frames, elapsed;
        std::vector<int> durations;
        const char *expected;
    } cases[] = {
        {101, 2020, std::vector<int>(100, 20), "101 frames 2.0 seconds 50.0 fps 20.0/20.0/20.0/0.0 ms\n"},
        {3, 60, {10, 30}, "3 frames 0.1 seconds 50.0 fps 10.0/20.0/30.0/10.0 ms\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // Starting high lets the first duration become the minimum.
        clc.timeDemoMinDuration = 1 << 30;
        clc.timeDemoMaxDuration = 0;
        for (size_t i = 0; i < c.durations.size(); i++) {
            // Durations are stored in one byte, so values in this table must stay at or below 255.
            clc.timeDemoDurations[i] = (unsigned char)c.durations[i];
            clc.timeDemoMinDuration = std::min(clc.timeDemoMinDuration, c.durations[i]);
            clc.timeDemoMaxDuration = std::max(clc.timeDemoMaxDuration, c.durations[i]);
        }
        char report[256];
        CL_FormatTimedemoReport(report, sizeof(report), c.frames, c.elapsed);
        EXPECT_STREQ(report, c.expected);
    }
}

TEST_F(ClDemoTest, TheTimedemoLogHoldsTheReportAndEveryStoredDuration) {
    Cvar_Set("timedemo", "1");
    Cvar_Set("cl_timedemoLog", "timedemo.log");
    clc.timeDemoFrames = 4;
    // Puts the start 100 ms in the past, so the report reads 0.1 seconds. The frame rate moves
    // with the real clock, so the checks below stop before it.
    clc.timeDemoStart = Sys_Milliseconds() - 100;
    clc.timeDemoMinDuration = 5;
    clc.timeDemoMaxDuration = 40;
    // Three durations for four frames, deliberately unsorted, so the log check also shows that
    // they are written in stored order.
    const unsigned char durations[] = {5, 40, 12};
    memcpy(clc.timeDemoDurations, durations, sizeof(durations));
    tw::PrintCapture capture;
    CL_DemoCompleted();
    EXPECT_NE(capture.text().find("4 frames 0.1 seconds "), std::string::npos) << capture.text();
    EXPECT_NE(capture.text().find("timedemo.log written\n"), std::string::npos) << capture.text();
    std::ifstream f(dir.file(std::string(BASEGAME) + "/timedemo.log"));
    std::stringstream s;
    s << f.rdbuf();
    const std::string log = s.str();
    // The report is the first line, marked with "# ", and the durations follow one to a line. An
    // assertion, because the next check splits the log at that first line break.
    ASSERT_EQ(log.rfind("# 4 frames 0.1 seconds ", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.find('\n') + 1), "5\n40\n12\n");
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
    Cvar_Set("timedemo", "0");
}

}  // namespace
