// The client's start-up, frame, disconnect, map loading, restarts, shutdown,
// reliable-command queue, small commands and renderer import table, run on
// the real renderer (SDL's offscreen window) and sound (SDL's dummy device).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "client/cl_local.h"
#include "client/client_fixture.h"
#include "client/ui/ui_client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "objects/event_queue.h"
#include "objects/listener.h"
#include "support/test_support.h"

namespace {

// Works on a started client: tests call functions such as CL_Frame, CL_Disconnect and
// CL_MapLoading and check the globals cls, clc, cl and re, the cvars and the printed text. Derived
// fixtures use BeforeInit to prepare cvars or files ahead of start-up. Run executes a console line
// here, Forward offers one to the server, and LastReliable reads the newest entry of the queue
// such commands go to. cls.state is set by hand in place of a real connection, so what a call does
// depends on the state assigned just before it.
class ClientTest : public tw::ClientStarted {
protected:
    static std::string Run(const char *line) {
        tw::PrintCapture capture;
        Cmd_ExecuteString(line);
        return capture.text();
    }
    // What CL_ForwardCommandToServer does with a console line nobody knows.
    static std::string Forward(const char *line) {
        tw::PrintCapture capture;
        // The line is split first so that the command name can be looked up. The raw text is
        // passed as well, which is how the double blank in "say hello  there" survives.
        Cmd_TokenizeString(line);
        CL_ForwardCommandToServer(line);
        return capture.text();
    }
    static const char *LastReliable() {
        // The sequence number keeps growing, and the mask maps it onto the ring: 64 goes to slot 0
        // and 65 to slot 1. This works because the ring size is a power of two.
        return clc.reliableCommands[clc.reliableSequence & (CL_MAX_RELIABLE_COMMANDS - 1)];
    }
};

/* ------------------------------------------------------------- start-up */

TEST_F(ClientTest, StartUpLeavesTheClientDisconnectedAndRunning) {
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
    EXPECT_EQ(Cvar_VariableIntegerValue("cl_running"), 1);
    EXPECT_TRUE(cls.rendererStarted);
    EXPECT_TRUE(cls.uiStarted);
    EXPECT_FALSE(cls.cgameStarted);  // only above the connected state
    EXPECT_NE(re.BeginFrame, nullptr);
    EXPECT_GT(cls.glconfig.vidWidth, 0);  // registration copied the configuration

    // a second start returns at once
    tw::PrintCapture capture;
    CL_Init();
    EXPECT_EQ(capture.text(), "");
}

TEST_F(ClientTest, StartUpRegistersTheCvarsWithTheirDefaultsAndFlags) {
    const int A = CVAR_ARCHIVE, U = CVAR_USERINFO, R = CVAR_ROM, T = CVAR_TEMP;
    struct Case {
        const char *name, *value;
        int flags;
    } cases[] = {
        {"cl_noprint", "0", 0},
        {"cl_timeout", "200", 0},
        {"cl_connect_timeout", "15", 0},
        {"cl_timeNudge", "0", T},
        {"cl_shownet", "0", T},
        {"rconPassword", "", T},
        {"cl_timedemoLog", "", A},
        {"cl_aviFrameRate", "25", A},
        {"cl_forceavidemo", "0", 0},
        {"cl_anglespeedkey", "1.5", 0},
        {"cl_maxpackets", "30", A},
        {"cl_packetdup", "1", A},
        {"sensitivity", "5", A},
        {"cl_platformSensitivity", "1.0", R},
        {"cl_altbindings", "0", A},
        {"cl_serverStatusResendTime", "750", 0},
        {"m_pitch", "0.022", A},
        {"cl_motdString", "", R},
        {"cl_langamerefreshstatus", "Ready", 0},
        {"cl_maxPing", "800", A},
        {"cl_consoleKeys", "~ ` 0x7e 0x60", A},
        {"name", "UnnamedSoldier", A | U},
        {"rate", "5000", A | U},
        {"snaps", "20", A | U},
        {"password", "", U},
        {"dm_playermodel", "american_army", A | U},
        {"dm_playergermanmodel", "german_wehrmacht_soldier", A | U},
        {"cg_predictItems", "1", A | U},
        {"cg_running", "0", R},
        {"cl_guid", "", U | R},
    };
    for (const Case &c : cases) {
        cvar_t *cv = Cvar_FindVar(c.name);
        ASSERT_NE(cv, nullptr) << c.name;
        // The reset string is the default given at registration, so the check does not depend on
        // the current value.
        EXPECT_STREQ(cv->resetString, c.value) << c.name;
        // A variable set before it was registered may carry the user-created flag, so it is masked
        // out. The other flags must match exactly.
        EXPECT_EQ(cv->flags & ~CVAR_USER_CREATED, c.flags) << c.name;
    }
    // This variable follows the sign of m_pitch, whose default of 0.022 is positive.
    EXPECT_STREQ(Cvar_VariableString("m_invert_pitch"), "0");
}

class InvertedPitch : public ClientTest {
    // Set ahead of start-up, so registration finds the variable in place and start-up sees -0.022,
    // not the default.
    void BeforeInit() override { Cvar_Set("m_pitch", "-0.022"); }
};

TEST_F(InvertedPitch, ANegativePitchInvertsIt) { EXPECT_STREQ(Cvar_VariableString("m_invert_pitch"), "1"); }

TEST_F(ClientTest, StartUpRegistersTheCommandsAndShutdownRemovesThem) {
    const char *names[] = {"cmd",        "configstrings", "clientinfo",  "snd_restart",   "vid_restart",
                           "disconnect", "record",        "demo",        "cinematic",     "stoprecord",
                           "connect",    "menuconnect",   "reconnect",   "localservers",  "globalservers",
                           "refreshserverlist", "rcon",   "setenv",      "ping",          "tikianimlist",
                           "tikilist",   "animlist",      "tiki",        "vidmode",       "saveshot",
                           "dialog",     "aliasdump",     "fastconnect", "serverstatus",  "showip",
                           "fs_openedList", "fs_referencedList", "video", "stopvideo",    "cl_eventlist",
                           "cl_classtree", "cl_dumpallclasses"};
    for (const char *name : names) EXPECT_TRUE(Cmd_Exists(name)) << name;
    // The same names are checked before and after, so a listed command that shutdown leaves behind
    // is caught. Starting once more shows that shutdown leaves the client fit to start.
    CL_Shutdown();
    for (const char *name : names) EXPECT_FALSE(Cmd_Exists(name)) << name;
    EXPECT_EQ(Cvar_VariableIntegerValue("cl_running"), 0);
    // and the client starts again
    CL_Init();
    EXPECT_TRUE(Cmd_Exists("vid_restart"));
    EXPECT_EQ(Cvar_VariableIntegerValue("cl_running"), 1);
}

/* ------------------------------------------------------------------ guid */

using tw::PythonMd5;

TEST_F(ClientTest, TheGuidIsTheDigestOfAKeyOfExactly2048Bytes) {
    struct Case {
        // One byte too few or too many gives an empty guid, the same as an empty file. A size of
        // -1 means that there is no file at all.
        int size;
        bool digest;
    } cases[] = {{2048, true}, {2047, false}, {2049, false}, {0, false}, {-1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        std::string path = dir.file("zkey");
        // Removed first, or the -1 case would find the key of the case before it.
        std::remove(path.c_str());
        if (c.size >= 0) {
            std::string key;
            // Because 131 is odd, i * 131 + 7 runs through all 256 byte values before it repeats.
            // The key therefore holds zero bytes and bytes from 0x80 up, which would show up a
            // digest that treats it as text.
            for (int i = 0; i < c.size; i++) key.push_back((char)((i * 131 + 7) & 0xff));
            dir.write("zkey", key);
        }
        // disconnecting reads the key again
        CL_Disconnect(qtrue);
        std::string guid = Cvar_VariableString("cl_guid");
        if (c.digest) {
            EXPECT_EQ(guid.size(), 32u);
            // The expected digest comes from Python, so an error in the client's own MD5 cannot
            // cancel out. Its 16 bytes make 32 hex digits.
            EXPECT_EQ(guid, PythonMd5(path));
        } else {
            EXPECT_EQ(guid, "");
        }
    }
}

/* ------------------------------------------------------ reliable commands */

TEST_F(ClientTest, SixtyFourUnacknowledgedCommandsFitAndTheNextOverflows) {
    cls.state = CA_ACTIVE;
    // Numbers start at 1, so the 64 commands are 1 to 64 and the last one lands in slot 0.
    for (int i = 1; i <= 64; i++) {
        CL_AddReliableCommand(("say " + std::to_string(i)).c_str());
        EXPECT_STREQ(LastReliable(), ("say " + std::to_string(i)).c_str());
    }
    EXPECT_STREQ(clc.reliableCommands[1], "say 1");
    EXPECT_EQ(clc.reliableSequence, 64);
    // With nothing acknowledged, command 65 would land in slot 1 on top of "say 1", which the
    // server may still need. The client gives up with an error and keeps the queue whole.
    tw::ExpectDrop([] { CL_AddReliableCommand("say 65"); }, "Client command overflow");
    // the error path leaves the server
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
}

TEST_F(ClientTest, AnAcknowledgementMakesRoomForOneMoreCommand) {
    cls.state = CA_ACTIVE;
    for (int i = 1; i <= 64; i++) CL_AddReliableCommand(("say " + std::to_string(i)).c_str());
    // Acknowledging command 1 frees slot 1, and 65 & 63 = 1 takes it. Command 66 would need slot
    // 2, whose command is still open, so it overflows again.
    clc.reliableAcknowledge = 1;
    CL_AddReliableCommand("say 65");
    EXPECT_STREQ(clc.reliableCommands[65 & 63], "say 65");
    EXPECT_STREQ(clc.reliableCommands[2], "say 2");  // unacknowledged, untouched
    tw::ExpectDrop([] { CL_AddReliableCommand("say 66"); }, "Client command overflow");
}

TEST_F(ClientTest, AReliableCommandKeepsAtMost2047Characters) {
    std::string longCommand(3000, 'x');
    CL_AddReliableCommand(longCommand.c_str());
    // With its closing zero the shortened command takes 2048 bytes.
    EXPECT_EQ(strlen(LastReliable()), 2047u);
}

TEST_F(ClientTest, UnknownCommandsGoToTheServerOnlyWhenConnected) {
    // A command led by - is dropped without a word in either state tried. One led by + is reported
    // even in play and not sent. Other lines are queued from CA_CONNECTED up, unless a demo is
    // playing.
    struct Case {
        int state;
        qboolean demoplaying;
        const char *line, *printed, *queued;  // queued: null when nothing is
    } cases[] = {
        {CA_DISCONNECTED, qfalse, "-forward", "", nullptr},
        {CA_ACTIVE, qfalse, "-forward", "", nullptr},
        {CA_ACTIVE, qfalse, "+lean", "Unknown command \"+lean^7\"\n", nullptr},
        {CA_DISCONNECTED, qfalse, "kill", "Unknown command \"kill^7\"\n", nullptr},
        {CA_CHALLENGING, qfalse, "kill", "Unknown command \"kill^7\"\n", nullptr},
        {CA_CONNECTED, qtrue, "kill", "Unknown command \"kill^7\"\n", nullptr},
        {CA_CONNECTED, qfalse, "kill", "", "kill"},
        {CA_ACTIVE, qfalse, "say hello  there", "", "say hello  there"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        cls.state = c.state;
        clc.demoplaying = c.demoplaying;
        // Rows that queue a command leave it there, so a row is judged by the change and not by
        // the number itself.
        int before = clc.reliableSequence;
        EXPECT_EQ(Forward(c.line), c.printed);
        if (c.queued) {
            EXPECT_EQ(clc.reliableSequence, before + 1);
            EXPECT_STREQ(LastReliable(), c.queued);
        } else {
            EXPECT_EQ(clc.reliableSequence, before);
        }
    }
    cls.state = CA_DISCONNECTED;
    clc.demoplaying = qfalse;
}

/* ------------------------------------------------------------ disconnect */

TEST_F(ClientTest, DisconnectClearsTheConnectionAndTheLevel) {
    // The fields below get values other than their cleared ones, and sv_cheats is set to 0, so
    // that each reset can be seen.
    cls.state = CA_ACTIVE;
    clc.serverMessageSequence = 77;
    clc.challenge = 1234;
    cl.serverTime = 5000;
    cl.snap.valid = 1;
    Cvar_Set("sv_cheats", "0");
    CL_Disconnect(qtrue);
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
    EXPECT_EQ(clc.serverMessageSequence, 0);
    EXPECT_EQ(clc.challenge, 0);
    EXPECT_EQ(clc.reliableSequence, 0);  // the farewell went with the record
    EXPECT_EQ(cl.serverTime, 0);
    EXPECT_EQ(cl.snap.valid, 0);
    EXPECT_STREQ(Cvar_VariableString("sv_cheats"), "1");
    EXPECT_STREQ(Cvar_VariableString("r_uiFullScreen"), "1");
}

// The common error path disconnects after "Client command overflow": the
// farewell must not raise the same error inside it.
TEST_F(ClientTest, DisconnectWithAFullCommandQueueRaisesNothing) {
    cls.state = CA_ACTIVE;
    // Fills the queue exactly with none acknowledged, so the farewell finds no free slot.
    for (int i = 0; i < 64; i++) CL_AddReliableCommand("say");
    EXPECT_EQ(tw::DropError([] { CL_Disconnect(qtrue); }), "(no error)");
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
}

TEST_F(ClientTest, NothingHappensWhileTheClientIsNotRunning) {
    CL_Shutdown();
    // Made active after the shutdown, so that a disconnect or a map load that did run would show
    // as a change of state.
    cls.state = CA_ACTIVE;
    int before = cls.realtime;
    CL_Frame(50);
    CL_Disconnect(qtrue);
    CL_MapLoading(qtrue, "sample");
    EXPECT_EQ(cls.realtime, before);
    EXPECT_EQ(cls.state, CA_ACTIVE);
    // Put back by hand, because the disconnect above did nothing.
    cls.state = CA_DISCONNECTED;
}

/* ----------------------------------------------------------- map loading */

TEST_F(ClientTest, AMapOfTheLocalServerKeepsALocalConnection) {
    cls.state = CA_ACTIVE;
    // Written in mixed case because the comparison with localhost must ignore case.
    strcpy(cls.servername, "LocalHost");
    // A marker: 99 survives only if the connection record is kept and not cleared.
    clc.challenge = 99;
    strcpy(clc.serverMessage, "hello");
    cl.gameState.dataCount = 40;
    UI_MenuEscape("main");
    CL_MapLoading(qtrue, "sample");
    EXPECT_EQ(cls.state, CA_CONNECTED);
    EXPECT_EQ(clc.challenge, 99);  // the same connection
    EXPECT_STREQ(clc.serverMessage, "");
    EXPECT_EQ(cl.gameState.dataCount, 0);
    // A time far in the past, so that the next packet need not wait for its interval.
    EXPECT_EQ(clc.lastPacketSentTime, -9999);
    EXPECT_FALSE(UI_MenuActive());
    EXPECT_FALSE(cls.rendererStarted);  // flushed: registers again
}

TEST_F(ClientTest, AMapWhileElsewhereStartsALoopbackConnection) {
    // Three ways of not being connected to the local server: a remote address, no server at all,
    // and the right name in a state still below connected.
    struct Case {
        int state;
        const char *server;
    } cases[] = {{CA_ACTIVE, "10.0.0.1:12203"}, {CA_DISCONNECTED, ""}, {CA_CHALLENGING, "localhost"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.server);
        cls.state = c.state;
        strcpy(cls.servername, c.server);
        clc.challenge = 99;
        // An unusual clock value, so that the connect times checked below can only have come from
        // it.
        cls.realtime = 4321;
        // A map still waiting in nextmap has to be dropped, so that it does not follow the one
        // being loaded.
        Cvar_Set("nextmap", "map other");
        CL_MapLoading(qtrue, "sample");
        EXPECT_EQ(cls.state, CA_CHALLENGING);
        EXPECT_STREQ(cls.servername, "localhost");
        EXPECT_EQ(clc.challenge, 0);  // a new connection
        // Forced (-3000) and sent at once: the resend check ran.
        EXPECT_EQ(clc.connectTime, 4321);
        EXPECT_EQ(clc.connectPacketCount, 1);
        EXPECT_EQ(clc.connectStartTime, 4321);
        EXPECT_EQ(clc.serverAddress.type, NA_LOOPBACK);
        EXPECT_STREQ(Cvar_VariableString("nextmap"), "");
    }
}

TEST_F(ClientTest, AMapLoadWithoutANameOnlyClosesTheMenus) {
    cls.state = CA_ACTIVE;
    // With a map name, this remote address would lead to a new loopback connection, as in the test
    // above. The null name stops the call before that.
    strcpy(cls.servername, "10.0.0.1:12203");
    UI_MenuEscape("main");
    CL_MapLoading(qtrue, nullptr);
    EXPECT_EQ(cls.state, CA_ACTIVE);
    EXPECT_FALSE(UI_MenuActive());
    cls.state = CA_DISCONNECTED;
}

/* ------------------------------------------------------------------ frame */

TEST_F(ClientTest, AFrameAdvancesTheClocksAndCounts) {
    int frames = cls.framecount;
    cls.realtime = 1000;
    CL_Frame(16);
    EXPECT_EQ(cls.realtime, 1016);
    EXPECT_EQ(cls.frametime, 16);
    EXPECT_EQ(cls.realFrametime, 16);
    EXPECT_EQ(cls.framecount, frames + 1);
    EXPECT_EQ(cls.timescaleNotOne, 0);
    Cvar_Set("timescale", "2");
    CL_Frame(16);
    EXPECT_EQ(cls.timescaleNotOne, 1);
    // A check on the integer value for anything above 1 would overlook slow motion, so this value
    // is tried next to 2.
    Cvar_Set("timescale", "0.5");  // integer value 0
    CL_Frame(16);
    EXPECT_EQ(cls.timescaleNotOne, 1);
}

// With the widget library's fonts and a main menu to bring up.
class ClientWithMenusTest : public ClientTest {
protected:
    void BeforeInit() override {
        // Fonts and menu script are written ahead of start-up, so the UI can find them from the
        // beginning.
        tw::WriteUIFonts(dir);
        dir.write(std::string(BASEGAME) + "/ui/main.urc", "menu main 640 480 NONE 0\nfullscreen 1\nend.\n");
    }
};

TEST_F(ClientWithMenusTest, ADisconnectedFrameWithoutMenuBringsUpTheMainMenu) {
    // Any open menu is forced off, so that a menu seen afterwards must come from the frame.
    UI_ForceMenuOff(qtrue);
    CL_Frame(10);
    EXPECT_TRUE(UI_MenuActive());

    // not while the local server runs
    UI_ForceMenuOff(qtrue);
    // Set with force, which also works on a read-only variable. It is put back at the end in the
    // same way.
    Cvar_Set2("sv_running", "1", qtrue);
    CL_Frame(10);
    EXPECT_FALSE(UI_MenuActive());
    Cvar_Set2("sv_running", "0", qtrue);
}

// The frame's clock is the event queue's: an event runs in the first frame
// whose advanced real time reaches its due time.
TEST_F(ClientTest, AFrameRunsTheTimedEventsThatFallDue) {
    cls.realtime = 0;
    Listener *target = new Listener;
    // A SafePtr turns null when its object is deleted, so the test can watch for the deletion
    // without touching freed memory. The event owns the delete; the test has none of its own.
    SafePtr<Listener> watch(target);
    // Posted at time 0 with a delay of 0.05 s, so it is due at 50 ms. The frame of 20 leaves it
    // pending, and the frame of 30 brings the clock to exactly 50, which is enough.
    target->PostEvent(EV_Delete, 0.05f);
    CL_Frame(20);
    EXPECT_EQ(Events_NumPending(), 1);
    EXPECT_TRUE(watch.get() != nullptr);
    CL_Frame(30);
    EXPECT_EQ(Events_NumPending(), 0);
    EXPECT_TRUE(watch.get() == nullptr);
}

std::string g_recorded;
// Cmd_Args gives everything after the command name, which here is the demo's name.
void RecordCapture_f(void) { g_recorded = Cmd_Args(); }

TEST_F(ClientTest, AutoRecordingNamesTheDemoByTimeServerAndMap) {
    // The real command gives way to the recorder, so no demo is written and the chosen name can be
    // read from g_recorded.
    Cmd_RemoveCommand("record");
    Cmd_AddCommand("record", RecordCapture_f);
    g_recorded.clear();

    cls.state = CA_ACTIVE;
    cls.cgameStarted = 1;  // as any client in play has it; the frame would start it
    strcpy(cls.servername, "10.0.0.1:12203");
    strcpy(cl.mapname, "maps/dm1.bsp");
    // An active level has a snapshot, ahead of the clock so no demo is read.
    cl.snap.valid = 1;
    cl.snap.serverTime = 1 << 30;
    CL_Frame(10);
    EXPECT_EQ(g_recorded, "");  // off by default

    Cvar_Set("cl_autoRecordDemo", "1");
    CL_Frame(10);
    // The name is 14 digits that begin with the year, then the server with its colon turned into a
    // dot, then the map without maps/ and .bsp.
    ASSERT_EQ(g_recorded.size(), 14u + strlen("-10.0.0.1.12203-dm1")) << g_recorded;
    for (int i = 0; i < 14; i++) EXPECT_TRUE(isdigit((unsigned char)g_recorded[i])) << g_recorded;
    EXPECT_EQ(g_recorded.substr(14), "-10.0.0.1.12203-dm1");
    // the date is today's
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char year[16];
    snprintf(year, sizeof(year), "%04d", local.tm_year + 1900);
    EXPECT_EQ(g_recorded.substr(0, 4), year);

    // not while a demo plays
    g_recorded.clear();
    // Auto recording is still switched on, so the playing demo is what keeps the command from
    // running.
    clc.demoplaying = qtrue;
    CL_Frame(10);
    EXPECT_EQ(g_recorded, "");
    clc.demoplaying = qfalse;
    cls.state = CA_DISCONNECTED;
    // No module was loaded behind this flag, so it is cleared before a shutdown could act on it.
    cls.cgameStarted = 0;
}

/* ------------------------------------------------------------- restarts */

TEST_F(ClientTest, VidRestartRestartsTheRendererAndTellsAConnectedServer) {
    cls.state = CA_DISCONNECTED;
    // The state at the time of the command decides whether the server is told: disconnected queues
    // nothing, connected queues one vdr.
    Run("vid_restart");
    EXPECT_EQ(clc.reliableSequence, 0);  // nobody to tell
    EXPECT_NE(re.BeginFrame, nullptr);
    EXPECT_TRUE(cls.rendererStarted);
    EXPECT_TRUE(cls.uiStarted);

    cls.state = CA_CONNECTED;
    std::string out = Run("vid_restart");
    // The 1 is the argument that asks for the window to be destroyed too, so this is a full
    // shutdown and not just a release of resources.
    EXPECT_NE(out.find("RE_Shutdown( 1 )"), std::string::npos) << out;
    EXPECT_NE(out.find("----- Initializing Renderer ----"), std::string::npos) << out;
    EXPECT_STREQ(LastReliable(), "vdr");
    EXPECT_EQ(clc.reliableSequence, 1);
    cls.state = CA_DISCONNECTED;
}

TEST_F(ClientTest, SndRestartRestartsSoundThenTheRenderer) {
    std::string out = Run("snd_restart");
    size_t sound = out.find("------- sound initialization -------");
    size_t renderer = out.find("----- Initializing Renderer ----");
    ASSERT_NE(sound, std::string::npos) << out;
    ASSERT_NE(renderer, std::string::npos) << out;
    // Both lines are in one captured text, so their positions give the order in which the two
    // systems started.
    EXPECT_LT(sound, renderer);
    EXPECT_TRUE(Cmd_Exists("play"));  // sound is up again
}

/* --------------------------------------------------------------- shutdown */

void (*g_realShutdown)(qboolean);
void ShutdownCallingShutdown(qboolean destroyWindow) {
    // Runs while the outer CL_Shutdown is still waiting for the renderer. This inner call has to
    // return early, after which the real shutdown lets the outer one finish.
    CL_Shutdown();
    g_realShutdown(destroyWindow);
}

TEST_F(ClientTest, AShutdownInsideAShutdownSaysSoAndStops) {
    // Saved before the entry is replaced, or the wrapper would end up calling itself.
    g_realShutdown = re.Shutdown;
    re.Shutdown = ShutdownCallingShutdown;
    // The message is looked for on standard output itself, not in the console text that
    // PrintCapture gathers.
    testing::internal::CaptureStdout();
    CL_Shutdown();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("recursive shutdown\n"), std::string::npos) << out;
    EXPECT_EQ(Cvar_VariableIntegerValue("cl_running"), 0);
    // the renderer's table is clear
    static const refexport_t empty{};
    // Every byte is compared with a zeroed table, so one function pointer left behind fails the
    // test, the wrapper included.
    EXPECT_EQ(memcmp(&re, &empty, sizeof(re)), 0);
}

/* --------------------------------------------------------- small commands */

TEST_F(ClientTest, SetenvStoresAndPrintsEnvironmentVariables) {
    // A value inherited from the surrounding environment would spoil the first check.
    unsetenv("TW_CLIENT_TEST");
    EXPECT_EQ(Run("setenv TW_CLIENT_TEST"), "TW_CLIENT_TEST undefined\n");
    Run("setenv TW_CLIENT_TEST one two  three");
    ASSERT_NE(getenv("TW_CLIENT_TEST"), nullptr);
    // The value is put together from the separate arguments with single blanks, so the double
    // blank is lost, unlike in a line forwarded to the server.
    EXPECT_STREQ(getenv("TW_CLIENT_TEST"), "one two three");
    EXPECT_EQ(Run("setenv TW_CLIENT_TEST"), "TW_CLIENT_TEST=one two three\n");
}

TEST_F(ClientTest, CommandsWithTheWrongArgumentsPrintTheirUsage) {
    // The rows give too few arguments and, for tiki and vidmode, which take exactly one, also too
    // many. Here refreshserverlist has nothing to print.
    struct Case {
        const char *line, *printed;
    } cases[] = {
        {"tiki", "usage: tiki tikiname\n"},
        {"tiki a b", "usage: tiki tikiname\n"},
        {"vidmode", "Usage: vidmode [modenum]\n"},
        {"vidmode 1 2", "Usage: vidmode [modenum]\n"},
        {"dialog", "usage: dialog title cvar_name command [width] [height]\n"},
        {"dialog title", "usage: dialog title cvar_name command [width] [height]\n"},
        {"refreshserverlist", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(Run(c.line), c.printed) << c.line;
}

// The client's "animlist" is the animation cache's own listing.
TEST_F(ClientTest, AnimlistListsTheAnimationCache) { EXPECT_EQ(Run("animlist"), "\nanimlist:\n"); }

// The renderer cannot change the mode while running, so r_mode stays.
TEST_F(ClientTest, VidmodeSetsTheModeOnlyWhenTheRendererAgrees) {
    Cvar_Set("r_mode", "3");
    Run("vidmode 5");
    EXPECT_STREQ(Cvar_VariableString("r_mode"), "3");
}

TEST_F(ClientTest, ThePakListsNameThemselves) {
    // rfind from position 0 can match only at the start, so this tests a prefix. The names behind
    // it depend on the paks present and are left open.
    EXPECT_EQ(Run("fs_openedList").rfind("Opened PK3 Names: ", 0), 0u);
    EXPECT_EQ(Run("fs_referencedList").rfind("Referenced PK3 Names: ", 0), 0u);
}

/* -------------------------------------------------------- level loading */

// A client-game module without its entry ends the load in the load error;
// the sample module takes it to the primed state.
TEST_F(ClientTest, TheLevelLoadStartsTheModuleOrEndsInTheLoadError) {
    // The two modules share a file name and differ in where they are copied from, so the second
    // install replaces the first.
    auto install = [&](const std::string &from) {
        tw::CopyBuiltGame(dir, {"cgamex86_64.dll"}, from);
        // the module loads the level's world, so the map must be there too
        tw::CopyBuiltGame(dir, {"maps/sample.bsp"});
    };
    // Provides what the load reads: the connected state and, as string 0, the info that names the
    // map. It runs before each load because the error in the first one disconnects the client.
    auto connected = [] {
        cls.state = CA_CONNECTED;
        const char *info = "\\mapname\\sample";
        cl.gameState.stringOffsets[0] = 1;
        strcpy(cl.gameState.stringData + 1, info);
    };
    install("sample_cgame_noentry");
    connected();
    tw::ExpectDrop([] { CL_InitDownloads(); }, "CL_InitCGameImport failed");
    // and the error path falls back to the disconnected state
    EXPECT_EQ(cls.state, CA_DISCONNECTED);

    install("Tarnwheel");
    connected();
    CL_InitDownloads();
    EXPECT_EQ(cls.state, CA_PRIMED);
    EXPECT_TRUE(cls.cgameStarted);
}

TEST_F(ClientTest, AnUnaskedDownloadBlockIsReadWholeAndRefused) {
    cls.state = CA_CONNECTED;
    // The size is sent with block 0 only. There -1 means a refusal, and a text follows in place of
    // count and data.
    struct Case {
        const char *name;
        int block, size, count;
        const char *expected;  // null: parsed, the marker follows
    } cases[] = {
        {"first block", 0, 5000, 300, nullptr},
        {"later block", 3, 0, 1200, nullptr},
        {"refusal", 0, -1, 0, nullptr},
        // the count is a signed 16-bit value: 49153 reads as -16383
        {"oversized", 2, 0, 49153, "CL_ParseDownload: Invalid size -16383 for download chunk."},
        {"negative", 2, 0, -5, "CL_ParseDownload: Invalid size -5 for download chunk."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        static byte buffer[MAX_MSGLEN];
        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        MSG_WriteShort(&msg, c.block);
        if (c.block == 0) MSG_WriteLong(&msg, c.size);
        if (c.size == -1) {
            MSG_WriteString(&msg, "no such file");
        } else {
            // Just 16 bits are written, so 49153 reads back as 49153 - 65536 = -16383.
            MSG_WriteShort(&msg, c.count);
            // Counts above 49152 get no data, and for a negative count the loop never starts. Both
            // are turned down before data would be read.
            for (int i = 0; i < c.count && c.count <= 49152; i++) MSG_WriteByte(&msg, i & 0xff);
        }
        // A marker behind the block. Reading it back shows that the parser took exactly the
        // block's own bytes, even though it did not want them, so whatever follows in a message
        // stays in step.
        MSG_WriteLong(&msg, 0x5eed);
        MSG_BeginReading(&msg);
        int before = clc.reliableSequence;
        if (c.expected) {
            tw::ExpectDrop([&] { CL_ParseDownload(&msg); }, c.expected);
            // After the error the reading position means nothing, so the marker is not checked.
            continue;
        }
        tw::PrintCapture capture;
        CL_ParseDownload(&msg);
        EXPECT_EQ(MSG_ReadLong(&msg), 0x5eed);
        // For the refusal the marker is the only check. The data blocks must each queue one
        // stopdl.
        if (c.size != -1) {
            EXPECT_EQ(capture.text(), "Server sending download, but no download was requested\n");
            EXPECT_EQ(clc.reliableSequence, before + 1);
            EXPECT_STREQ(LastReliable(), "stopdl");
        }
    }
    cls.state = CA_DISCONNECTED;
}

/* ------------------------------------------------------- renderer imports */

TEST_F(ClientTest, TheRendererPrintsAtItsLevels) {
    // With developer off, level 0 alone is printed. With it on, levels 0 to 3 are, while 4 and -1
    // stay silent.
    struct Case {
        int developer, level;
        bool printed;
    } cases[] = {
        {0, 0, true},  {0, 1, false}, {0, 2, false}, {0, 3, false}, {0, 4, false},
        {1, 0, true},  {1, 1, true},  {1, 2, true},  {1, 3, true},  {1, 4, false}, {1, -1, false},
    };
    for (const Case &c : cases) {
        Cvar_Set("developer", c.developer ? "1" : "0");
        tw::PrintCapture capture;
        CL_RefPrintf(c.level, "level %d\n", c.level);
        std::string out = capture.text();
        // The text is searched for and not compared whole, so anything a level prints around it
        // does not matter.
        EXPECT_EQ(out.find("level ") != std::string::npos, c.printed) << c.developer << " " << c.level << out;
    }
    // The variable outlives the loop, so it is turned off again.
    Cvar_Set("developer", "0");
}

TEST_F(ClientTest, TheRendererClockFollowsTheTimescale) {
    Cvar_Set("timescale", "0.5");
    int scaled = CL_ScaledMilliseconds();
    int real = Sys_Milliseconds();
    // At half speed, 1000 ms of real time read as 500. The margin of 2 covers the time between the
    // two reads and the rounding of the half.
    EXPECT_NEAR(scaled, real / 2, 2);
    // Back to normal speed, which also checks that the two clocks then agree.
    Cvar_Set("timescale", "1");
    EXPECT_NEAR(CL_ScaledMilliseconds(), Sys_Milliseconds(), 2);
}

}  // namespace
