// Start-up and frame of the common layer, and its error and print paths.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/events.h"
#include "core/files.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> SplitLines(const char *text) {
    static char buf[4096];
    strncpy(buf, text, sizeof(buf) - 1);
    Com_ParseCommandLine(buf);
    std::vector<std::string> out;
    for (int i = 0; i < Com_NumConsoleLines(); i++) out.push_back(Com_ConsoleLine(i));
    return out;
}

// Starts the whole common layer on a scratch base holding this
// default.cfg, with these commands after the base path's.
tw::TempDir *StartCommon(const char *defaultCfg, const std::string &commands) {
    tw::TempDir *dir = new tw::TempDir;
    dir->write("Tarnwheel/default.cfg", defaultCfg);
    static std::string line;
    line = "+set fs_basepath " + dir->path() + " " + commands;
    static char buf[2048];
    strncpy(buf, line.c_str(), sizeof(buf) - 1);
    Com_Init(buf);
    return dir;
}

// What a suite's start-up left open goes with the suite: the next suite
// starts its own file system on its own folder, without this command line's
// sets (a file system start applies them again) or the commands start-up
// queued and no frame ran.
void StopCommon(tw::TempDir *&dir) {
    tw::ForgetCommandLine();
    Cbuf_Init();
    Com_CloseLogAndJournal();
    Com_ShutdownJournaling();
    tw::StopFileSystem();
    delete dir;
    dir = nullptr;
}

// Starts the whole common layer once per test process on a scratch base.
class CommonInit : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir = StartCommon("set fromdefault 1\n", "+set dedicated 1 +set startupvar 7"); }
    static void TearDownTestSuite() { StopCommon(dir); }
    // Errors an earlier test raised a moment ago do not count as quick ones.
    void SetUp() override { Com_ResetErrorState(); }
    static tw::TempDir *dir;
};
tw::TempDir *CommonInit::dir;

// Start-up with a command on the command line, as "tarnded +map x" has.
class CommonInitWithCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir = StartCommon("\n", "+set dedicated 1 +echo fromthecommandline"); }
    // The folder goes with the suite: no test reads the pointer, so an
    // optimised build drops it and the leak checker would report the record.
    static void TearDownTestSuite() { StopCommon(dir); }
    static tw::TempDir *dir;
};
tw::TempDir *CommonInitWithCommand::dir;

}  // namespace

TEST(CommandLine, SplitsAtPlusAndLineBreaks) {
    struct Case {
        const char *text;
        std::vector<std::string> lines;
    } cases[] = {
        {"+set a 1 +map x", {"", "set a 1 ", "map x"}},
        {"+echo \"a+b\" +quit", {"", "echo \"a+b\" ", "quit"}},
        {"+echo \"a\nb\"", {"", "echo \"a", "b\""}},
        {"x\r\ny", {"x", "", "y"}},
        {"", {""}},
    };
    for (const auto &c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}

TEST(CommandLine, ThirtyThirdLineStaysInTheLast) {
    std::string text;
    for (int i = 0; i < 40; i++) text += "+l" + std::to_string(i);
    auto lines = SplitLines(text.c_str());
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[30], "l29");
    EXPECT_EQ(lines[31].substr(0, 8), "l30+l31+");
    EXPECT_NE(lines[31].find("l39"), std::string::npos);
}

TEST(CommandLine, SafeModeBlanksItsLine) {
    tw::InitCoreServices();
    SplitLines("+set a 1 +SAFE +map x");
    EXPECT_TRUE(Com_SafeModeRequested());
    EXPECT_STREQ(Com_ConsoleLine(2), "");
    EXPECT_TRUE(Com_SafeModeRequested()) << "the answer holds after the line is blanked";
    SplitLines("+set a 1");
    EXPECT_FALSE(Com_SafeModeRequested());
}

TEST(CommandLine, StartupSetsAreForcedAndUserCreated) {
    tw::InitCoreServices();
    Cvar_Get("guarded", "0", CVAR_ROM);
    SplitLines("+set guarded 5 +set fresh abc +SET ignored 1");
    Com_ApplyStartupSets(nullptr);
    EXPECT_STREQ(Cvar_VariableString("guarded"), "5");
    EXPECT_STREQ(Cvar_VariableString("fresh"), "abc");
    EXPECT_TRUE(Cvar_Flags("fresh") & CVAR_USER_CREATED);
    EXPECT_EQ(Cvar_FindVar("ignored"), nullptr) << "\"set\" is matched case-sensitively";
}

TEST(CommandLine, StartupSetByName) {
    tw::InitCoreServices();
    SplitLines("+set one 1 +set two 2");
    Com_ApplyStartupSets("two");
    EXPECT_EQ(Cvar_FindVar("one"), nullptr);
    EXPECT_STREQ(Cvar_VariableString("two"), "2");
}

TEST_F(CommonInit, StartupSetsAppliedBeforeAndAfterScripts) {
    EXPECT_STREQ(Cvar_VariableString("startupvar"), "7");
    EXPECT_STREQ(Cvar_VariableString("config"), "twconfig.cfg");
    EXPECT_TRUE(Com_FullyInitialized());
    EXPECT_STREQ(Cvar_VariableString("version"), Com_VersionLine());
    EXPECT_NE(std::string(Com_VersionLine()).find("linux-x86_64"), std::string::npos);
}

TEST_F(CommonInit, ModifyMsecScalesAndClamps) {
    struct Case {
        const char *timescale, *fixedtime, *dedicated, *svRunning;
        int in, out;
    } cases[] = {
        {"0.5", "0", "1", "0", 3, 1},   // 1.5 truncates to 1
        {"0.5", "0", "1", "0", 1, 1},   // 0.5 truncates to 0, raised to 1
        {"0", "0", "1", "0", 0, 0},     // timescale 0 leaves it unscaled
        {"2", "0", "1", "0", 40, 80},
        {"1", "25", "1", "0", 3, 25},   // fixedtime wins
        {"1", "0", "0", "1", 300, 200},  // listen server clamp
        {"1", "0", "0", "0", 6000, 5000},
        {"1", "0", "1", "1", 300, 300},  // dedicated keeps it
        {"1", "0", "1", "1", 9000, 5000},
        {"1", "0", "1", "0", INT_MAX, 5000},  // saturates, never leaves the int range
        {"3", "0", "1", "0", INT_MAX / 2, 5000},
        {"1e30", "0", "1", "0", 1000, 5000},
        {"-1e30", "0", "1", "0", 1000, 1},
    };
    for (const auto &c : cases) {
        Cvar_Set("timescale", c.timescale);
        Cvar_Set("fixedtime", c.fixedtime);
        Cvar_Set("dedicated", c.dedicated);
        Cvar_Get("dedicated", "0", 0);  // apply a latched value
        Cvar_Set("sv_running", c.svRunning);
        EXPECT_EQ(Com_ModifyMsec(c.in), c.out) << c.timescale << " " << c.fixedtime << " " << c.in;
    }
}

TEST_F(CommonInit, HitchWarningOnADedicatedServer) {
    Cvar_Set("timescale", "1");
    Cvar_Set("fixedtime", "0");
    Cvar_Set("sv_running", "1");
    tw::PrintCapture cap;
    EXPECT_EQ(Com_ModifyMsec(600), 600);
    EXPECT_NE(cap.text().find("Hitch warning: 600 msec frame time\n"), std::string::npos);
}

// Event times a journal gives back may lie anywhere in the int range; the
// frame's elapsed time saturates instead of overflowing.
TEST_F(CommonInit, FrameTimesFromAnywhereInTheIntRangeSaturate) {
    Cvar_Set("timescale", "1");
    Cvar_Set("fixedtime", "0");
    Cvar_Set("dedicated", "1");
    Cvar_Get("dedicated", "0", 0);
    Cvar_Set("sv_running", "1");
    struct Case {
        int from, to;
        const char *warning;
    } cases[] = {
        {INT_MIN, INT_MAX, "Hitch warning: 2147483647 msec frame time\n"},
        {-2, INT_MAX - 1, "Hitch warning: 2147483647 msec frame time\n"},
        {INT_MIN, 0, "Hitch warning: 2147483647 msec frame time\n"},
        {-1000, -400, "Hitch warning: 600 msec frame time\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.warning);
        // The frame meets the first time, earlier than the last frame's (so no
        // elapsed time), then the second.
        sysEvent_t e = {};
        e.evType = SE_NONE;
        e.evTime = c.from;
        Com_PushEvent(&e);
        Com_PushEvent(&e);
        e.evTime = c.to;
        Com_PushEvent(&e);
        tw::PrintCapture cap;
        int before = Com_FrameNumber();
        Com_Frame();
        EXPECT_EQ(Com_FrameNumber(), before + 1);
        EXPECT_NE(cap.text().find(c.warning), std::string::npos) << cap.text();
    }
    Cvar_Set("sv_running", "0");
}

TEST_F(CommonInit, DropErrorRecordsCodeAndMessage) {
    tw::PrintCapture cap;
    EXPECT_THROW(Com_Error(ERR_DROP, "bad %s", "thing"), EngineError);
    EXPECT_STREQ(Cvar_VariableString("com_errorCode"), "1");
    EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "bad thing");
    EXPECT_NE(cap.text().find("ERROR: bad thing\n"), std::string::npos);
    EXPECT_FALSE(Com_ErrorEntered());

    Com_Printf("x");  // errors below are separated by time only through the counter
    EXPECT_THROW(Com_Error(ERR_DISCONNECT, "gone"), EngineError);
    EXPECT_STREQ(Cvar_VariableString("com_errorCode"), "3");
    EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), "bad thing") << "disconnect keeps the message";
}

TEST_F(CommonInit, FrameRecoversFromADropError) {
    Cbuf_AddText("error boom\necho after\n");
    Cmd_AddCommand("error", [] { Com_Error(ERR_DROP, "Testing drop error"); });
    tw::PrintCapture cap;
    int before = Com_FrameNumber();
    Com_Frame();
    EXPECT_EQ(Com_FrameNumber(), before) << "a frame ended by an error is not counted";
    Com_Frame();
    EXPECT_EQ(Com_FrameNumber(), before + 1);
    EXPECT_NE(cap.text().find("after \n"), std::string::npos);
}

TEST_F(CommonInit, FifthQuickErrorIsFatal) {
    EXPECT_EXIT(
        {
            for (int i = 0; i < 5; i++) {
                try {
                    Com_Error(ERR_DROP, "quick %d", i);
                } catch (const EngineError &) {
                }
            }
            exit(0);
        },
        ::testing::ExitedWithCode(1), "quick 4");
}

TEST_F(CommonInit, BuildScriptMakesDropErrorsFatal) {
    Cvar_Set("com_buildScript", "1");
    EXPECT_EXIT(Com_Error(ERR_DROP, "in a build"), ::testing::ExitedWithCode(1), "in a build");
}

// The console log: "zconsole.log" under the home path's game directory.
std::string ReadLog(tw::TempDir *dir) { return dir->read("Tarnwheel/zconsole.log"); }

// The opening line carries the time in asctime's 24-character form.
std::string AsctimeNow() {
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    char buf[64];
    asctime_r(&tmv, buf);  // the C library's own calendar form
    return buf;
}

TEST_F(CommonInit, ConsoleLogOpensOnTheFirstMessageAndLogfile2WritesAtOnce) {
    Cvar_Set("logfile", "2");
    std::string before = AsctimeNow();
    Com_Printf("first line\n");
    std::string after = AsctimeNow();
    // Unbuffered: everything is on disk while the log is still open.
    std::string log = ReadLog(dir);
    const std::string head = "logfile opened on ", tail = "\nfirst line\n";
    ASSERT_GT(log.size(), head.size() + tail.size()) << log;
    ASSERT_EQ(log.compare(0, head.size(), head), 0) << log;
    ASSERT_EQ(log.compare(log.size() - tail.size(), tail.size(), tail), 0) << log;
    // The stamp is the 24-character calendar form and its line break.
    std::string stamp = log.substr(head.size(), log.size() - head.size() - tail.size());
    EXPECT_EQ(stamp.size(), 25u) << stamp;
    EXPECT_TRUE(stamp == before || stamp == after) << stamp << " is not " << before;

    {
        tw::PrintCapture cap;
        Com_Printf("redirected\n");
        EXPECT_EQ(cap.text(), "redirected\n");
    }
    Com_Printf("second line\n");
    log = ReadLog(dir);
    EXPECT_EQ(log.find("redirected"), std::string::npos) << "a redirected message reached the log";
    EXPECT_NE(log.find("first line\nsecond line\n"), std::string::npos) << log;
    Com_CloseLogAndJournal();  // the log opened here is not the next test's
}

TEST_F(CommonInit, ConsoleLogIsBufferedWithLogfile1) {
    Cvar_Set("logfile", "1");
    Com_Printf("buffered line\n");
    EXPECT_EQ(ReadLog(dir).find("buffered line"), std::string::npos) << "logfile 1 wrote at once";
    Com_CloseLogAndJournal();
    std::string log = ReadLog(dir);
    EXPECT_EQ(log.rfind("logfile opened on ", 0), 0u) << log;
    EXPECT_NE(log.find("buffered line\n"), std::string::npos) << log;
}

TEST_F(CommonInit, ConsoleLogThatCannotOpenTurnsLogfileOff) {
    Cvar_Set("fs_homepath", "/dev/null/nowhere");
    Cvar_Set("logfile", "1");
    testing::internal::CaptureStdout();
    Com_Printf("one\n");
    Com_Printf("two\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(Cvar_VariableString("logfile"), "0");
    // The terminal has the message before the log is tried.
    EXPECT_EQ(out, "one\nOpening zconsole.log failed!\ntwo\n") << "one failure message, then no more tries";
}

TEST(Printing, RedirectCollectsAndFlushesWhenFull) {
    static std::vector<std::string> flushed;
    flushed.clear();
    char buf[16];
    Com_BeginRedirect(buf, sizeof(buf), [](char *b) { flushed.push_back(b); });
    Com_Printf("0123456789");
    Com_Printf("abcdef");  // does not fit the remaining room: flushes first
    Com_EndRedirect();
    ASSERT_EQ(flushed.size(), 2u);
    EXPECT_EQ(flushed[0], "0123456789");
    EXPECT_EQ(flushed[1], "abcdef");
}

TEST(Printing, DeveloperPrintNeedsDeveloper) {
    tw::InitCoreServices();
    com_developer = Cvar_Get("developer", "0", 0);
    tw::PrintCapture cap;
    Com_DPrintf("hidden\n");
    Cvar_Set("developer", "1");
    Com_DPrintf("shown\n");
    EXPECT_EQ(cap.text(), "shown\n");
}

TEST(Errors, AnErrorWhileRecordingAnErrorEndsAsRecursive) {
    // With the registry full, recording the error's code cannot create its
    // cvar; that failure must end the process, not recurse without end. The
    // registry is filled from a fresh program's.
    tw::InitCoreServices();
    tw::FreshProcessDeathTests fresh;
    EXPECT_EXIT(
        {
            for (int i = 0; Cvar_FindVar("com_errorCode") == nullptr && i < 2000; i++) {
                char name[32];
                snprintf(name, sizeof(name), "filler%d", i);
                if (i > 900) {
                    // Stop one short of the limit's error: the error path must hit it.
                    int used = 0;
                    for (cvar_t *v = Cvar_NextVar(nullptr); v; v = Cvar_NextVar(v)) used++;
                    if (used >= MAX_CVARS) break;
                }
                Cvar_Get(name, "1", 0);
            }
            try {
                Com_Error(ERR_DROP, "first");
            } catch (const EngineError &) {
            }
            exit(0);
        },
        ::testing::ExitedWithCode(1), "recursive error after");
}

// The first frame comes in the same millisecond as the end of start-up,
// and the next event 40 ms later: a first frame that waited for its
// minimum time would have run at the later one.
TEST_F(CommonInitWithCommand, TheFirstFrameRunsTheCommandLineAtOnceAndLaterFramesPaceAsBefore) {
    const int start = Com_FrameTime();
    sysEvent_t e = {};
    e.evType = SE_NONE;
    e.evTime = start;
    Com_PushEvent(&e);
    e.evTime = start + 40;
    Com_PushEvent(&e);
    tw::PrintCapture cap;
    Com_Frame();
    EXPECT_EQ(Com_FrameTime(), start);
    EXPECT_NE(cap.text().find("fromthecommandline"), std::string::npos) << cap.text();

    Com_Frame();
    EXPECT_EQ(Com_FrameTime(), start + 40);

    // Later frames wait for their time again: this one meets the last
    // frame's time first, then takes the next event.
    e.evTime = start + 40;
    Com_PushEvent(&e);
    e.evTime = start + 90;
    Com_PushEvent(&e);
    Com_Frame();
    EXPECT_EQ(Com_FrameTime(), start + 90);
}
