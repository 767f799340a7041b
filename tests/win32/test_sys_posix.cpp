// The system services: the clock, the exits, the start-up step, the stub
// notices, the priority hooks, the command-line copy and file listing.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "support/test_support.h"

using tw::TempDir;

namespace {

// Copies the names out of the engine's list and checks that the slot after the last one is null.
// The list itself must not be null, because that slot is read even when count is 0.
std::vector<std::string> ListToVector(char **list, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) out.push_back(list[i]);
    EXPECT_EQ(list[count], nullptr) << "the list must end in a null pointer";
    return out;
}

// Runs one listing and returns it as owned strings in the order Sys_ListFiles gave them. A null
// list becomes an empty vector, and the count must then be 0.
std::vector<std::string> List(const std::string &dir, const char *ext, const char *filter, bool subs) {
    // Starting at -1 proves that a count of 0 was written by the call and not just left over.
    int n = -1;
    char **list = Sys_ListFiles(dir.c_str(), ext, filter, &n, subs ? qtrue : qfalse);
    std::vector<std::string> out;
    if (!list) {
        EXPECT_EQ(n, 0);
        return out;
    }
    // The names must be copied before the list is freed on the next line.
    out = ListToVector(list, n);
    Sys_FreeFileList(list);
    return out;
}

// The seconds are widened to 64 bits before the multiplication, so the product cannot overflow a
// 32-bit type. 2 s and 500,000,000 ns give 2000 + 500 = 2500.
int64_t MonotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

/* ---------------------------------------------------------------- clock */

TEST(SysClock, FirstCallIsZeroThenGrowsWithRealTime) {
    // Only a process's first call starts the clock at zero.
    tw::ExpectInFreshProcess([] {
        int first = Sys_Milliseconds();
        usleep(60 * 1000);
        int t = Sys_Milliseconds();
        // An empty string stands for success; otherwise both readings are returned as the message.
        // The upper limit of 1000 leaves a slow machine room beyond the 60 ms sleep.
        if (first == 0 && t >= 60 && t < 1000) return std::string();
        return "first " + std::to_string(first) + " then " + std::to_string(t) + ", not 0 then 60 to 999";
    });
}

TEST(SysClock, RawCounterIsTheSystemClockWithoutBase) {
    Sys_Milliseconds();
    usleep(20 * 1000);
    // Cut to 32 bits like the raw counter, so the two still compare once the system clock has
    // passed 2^32 ms, about 49.7 days.
    uint32_t expect = (uint32_t)MonotonicMs();
    uint32_t raw = (uint32_t)Sys_RawMilliseconds();
    // The subtraction is unsigned, so the expected value has to be read first: 1002 - 1000 gives
    // 2, but a raw value of 999 would wrap to 4294967295 and fail.
    EXPECT_LE(raw - expect, 5u) << "raw " << raw << " expected about " << expect;
}

/* ---------------------------------------------------------------- exits */

TEST(SysExitDeathTest, ErrorPrintsAndExitsAtOnceWithFailure) {
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. The
    // pattern is searched for in the child's standard error, and %% in the format must come out as
    // a single percent sign.
    EXPECT_EXIT(Sys_Error("disk %s is %d%% full", "C:", 100), testing::ExitedWithCode(1),
                "Sys_Error: disk C: is 100% full");
}

TEST(SysExitDeathTest, LongErrorTextIsCutNotOverrun) {
    std::string longText(10000, 'x');
    // The pattern needs just one x after the prefix. What counts is that the process ends with
    // code 1 and not by a signal; how much of the text survives is left open.
    EXPECT_EXIT(Sys_Error("%s", longText.c_str()), testing::ExitedWithCode(1), "Sys_Error: x+");
}

TEST(SysExitDeathTest, QuitExitsWithZero) {
    // An empty pattern matches whatever was printed, so the exit code alone decides.
    EXPECT_EXIT(Sys_Quit(), testing::ExitedWithCode(0), "");
}

TEST(SysExitDeathTest, InvalidConsoleLevelIsFatal) {
    // The call does not return for a bad level, so each value needs a child process of its own.
    EXPECT_EXIT(Sys_ShowConsole(3, qfalse), testing::ExitedWithCode(1),
                "Invalid visLevel 3 sent to Sys_ShowConsole");
    EXPECT_EXIT(Sys_ShowConsole(-1, qfalse), testing::ExitedWithCode(1),
                "Invalid visLevel -1 sent to Sys_ShowConsole");
}

/* ------------------------------------------------------------- start-up */

TEST(SysInit, ProcessorTypeDetectedOrForced) {
    // One row is a value for sys_cpustring, a piece of text Sys_Init must print, and the two cvars
    // afterwards. "detect" is replaced by the name found, while a forced type keeps the spelling
    // it was given: "3DNow" gives 48 and stays "3DNow". An unknown name stays too, with id 0.
    struct Case {
        const char *setting;
        const char *printed;
        int id;
        const char *finalString;
    } cases[] = {
        {"detect", "...detecting CPU, found generic\n", 0, "generic"},
        {"DETECT", "...detecting CPU, found generic\n", 0, "generic"},
        {"mmx", "...forcing CPU type to mmx\n", 34, "mmx"},
        {"3DNow", "...forcing CPU type to 3DNow\n", 48, "3DNow"},
        {"PentiumIII", "...forcing CPU type to PentiumIII\n", 35, "PentiumIII"},
        {"axp", "...forcing CPU type to axp\n", 16, "axp"},
        {"x87", "...forcing CPU type to x87\n", 33, "x87"},
        {"z80", "WARNING: unknown sys_cpustring 'z80'\n", 0, "z80"},
    };
    // The services start once and the cvars carry over from row to row, so each Sys_Init must
    // overwrite the last result: the x87 row leaves sys_cpuid at 33 and the z80 row must bring it
    // back to 0.
    tw::InitCoreServices();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        Cvar_Set("sys_cpustring", c.setting);
        std::string out;
        {
            // The block limits the capture to Sys_Init. The text is copied out while the capture
            // still exists.
            tw::PrintCapture cap;
            Sys_Init();
            out = cap.text();
        }
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_EQ(Cvar_VariableIntegerValue("sys_cpuid"), c.id);
        EXPECT_STREQ(Cvar_VariableString("sys_cpustring"), c.finalString);
    }
}

TEST(SysInit, SetsArchUserAndRegistersRestartCommands) {
    tw::InitCoreServices();
    Sys_Init();
    EXPECT_STREQ(Cvar_VariableString("arch"), "linux");
    EXPECT_STRNE(Cvar_VariableString("username"), "");
    EXPECT_STREQ(Cvar_VariableString("win_hinstance"), "0");
    EXPECT_TRUE(Cvar_Flags("win_wndproc") & CVAR_ROM);
    // Capturing starts after Sys_Init, so start-up output cannot affect the check. A command that
    // was never registered would be answered with "Unknown command"; other output is accepted.
    tw::PrintCapture cap;
    Cmd_ExecuteString("in_restart");
    EXPECT_EQ(cap.text().find("Unknown command"), std::string::npos);
}

TEST(SysStubs, PrintNoticeToStandardOutputAndChangeNothing) {
    testing::internal::CaptureStdout();
    // The text and the size of 8 are markers that the read call must leave as they are.
    char buffer[8] = "keep";
    int size = sizeof(buffer);
    EXPECT_EQ(Sys_ReadSetting(1, "config", buffer, &size), 0);
    EXPECT_EQ(Sys_WriteSetting(1, "config", "x", 2), 0);
    EXPECT_EQ(Sys_NewConfigTestA(), 0);
    EXPECT_EQ(Sys_NewConfigTestB(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(size, (int)sizeof(buffer));
    // Two notices of each reason, each naming the source and a line.
    size_t notImplemented = 0, wtf = 0, pos = 0;
    // The searched text stops before the line number, so the number itself is not checked. Moving
    // pos one past each match keeps find from returning the same one again.
    while ((pos = out.find("STUB: not implemented in code\\win32\\win_main line ", pos)) != std::string::npos)
        notImplemented++, pos++;
    // The first loop ends with pos at npos; without this reset the second search would find
    // nothing.
    pos = 0;
    while ((pos = out.find("STUB: wtf in code\\win32\\win_main line ", pos)) != std::string::npos) wtf++, pos++;
    EXPECT_EQ(notImplemented, 2u) << out;
    EXPECT_EQ(wtf, 2u) << out;
}

TEST(SysHooks, PausedPriorityLowersAndNormalRestores) {
    // The order matters beyond the check: the second call puts the process back to SCHED_OTHER for
    // the tests that run after this one.
    Sys_SetPausedPriority();
    EXPECT_EQ(sched_getscheduler(0), SCHED_BATCH);
    Sys_SetNormalPriority();
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
}

/* --------------------------------------------------------- command line */

TEST(SysCommandLine, JoinsArgumentsAndCutsAt2047) {
    std::string huge(3000, 'a');
    const char *args[] = {"tarnded", "+set", "name", "two words", "+map", huge.c_str()};
    // The program name is left out and an argument with a space gets quotes. The text before the
    // long argument takes 27 characters, so 2020 of its 3000 letters fit into 2047.
    char *line = Sys_CopyCommandLine(6, const_cast<char **>(args));
    std::string s = line;
    EXPECT_EQ(s.size(), 2047u);
    EXPECT_EQ(s.substr(0, 30), "+set name \"two words\" +map aaa");

    const char *few[] = {"tarnded", "+echo", "hi"};
    // A short line after the full one shows that nothing of the earlier text remains at the end.
    EXPECT_STREQ(Sys_CopyCommandLine(3, const_cast<char **>(few)), "+echo hi");
}

// An operator clearing a cvar from the shell passes an empty argument; it
// must reach the set command as an empty value, not vanish.
TEST(SysCommandLine, AnEmptyArgumentStaysAnEmptyToken) {
    const char *args[] = {"tarnded", "+set", "sv_master1", "", "+map", "sample"};
    std::string line = Sys_CopyCommandLine(6, const_cast<char **>(args));
    EXPECT_EQ(line, "+set sv_master1 \"\" +map sample");
    tw::InitCoreServices();
    // The quoted pair must count as a third token with no characters; if it were dropped, Cmd_Argc
    // would give 2.
    Cmd_TokenizeString("set sv_master1 \"\" ");
    ASSERT_EQ(Cmd_Argc(), 3);
    EXPECT_STREQ(Cmd_Argv(2), "");
}

/* ------------------------------------------------------------ listing */

TEST(SysListFiles, ArchivesComeInDescendingOrder) {
    tw::InitCoreServices();
    TempDir dir;
    for (const char *n : {"a.pk3", "c.pk3", "b.pk3", "readme.txt", "B2.PK3"}) dir.write(n, "x");
    mkdir(dir.file("d.pk3").c_str(), 0777);  // a directory is not a file
    // Byte order puts capitals below small letters, so B2.PK3 comes last when descending. Its
    // presence also shows that the extension is matched without regard to case.
    EXPECT_EQ(List(dir.path(), ".pk3", nullptr, false),
              (std::vector<std::string>{"c.pk3", "b.pk3", "a.pk3", "B2.PK3"}));
}

TEST(SysListFiles, ComparesCharactersAsSignedBytes) {
    tw::InitCoreServices();
    TempDir dir;
    dir.write("z.dat", "x");
    dir.write("\xE9t\xE9.dat", "x");  // 0xE9 is below 'z' as a signed byte
    dir.write("A.dat", "x");
    // As a signed byte 0xE9 is 233 - 256 = -23, below both 'A' (65) and 'z' (122), so that name
    // ends the descending list. Compared as unsigned it would come first.
    EXPECT_EQ(List(dir.path(), ".dat", nullptr, false),
              (std::vector<std::string>{"z.dat", "A.dat", "\xE9t\xE9.dat"}));
}

TEST(SysListFiles, SlashListsDirectoriesIncludingDotEntries) {
    tw::InitCoreServices();
    TempDir dir;
    mkdir(dir.file("maps").c_str(), 0777);
    mkdir(dir.file("sound").c_str(), 0777);
    dir.write("file.txt", "x");
    // The extension "/" asks for directories: the two made here plus "." and "..", without
    // file.txt.
    std::vector<std::string> got = List(dir.path(), "/", nullptr, false);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "sound");
    EXPECT_EQ(got[1], "maps");
    // "." is a prefix of "..": the two keep the order they were found in.
    EXPECT_EQ(std::set<std::string>(got.begin() + 2, got.end()), (std::set<std::string>{".", ".."}));
    // Wanting subdirectories lists only directories, whatever the extension.
    EXPECT_EQ(List(dir.path(), "", nullptr, true), got);
    // With neither extension nor filter, plain files of every name are listed and directories are
    // left out.
    EXPECT_EQ(List(dir.path(), nullptr, nullptr, false), (std::vector<std::string>{"file.txt"}));
}

TEST(SysListFiles, MissingDirectoryGivesNothing) {
    tw::InitCoreServices();
    EXPECT_TRUE(List("/nonexistent/twtest", ".pk3", nullptr, false).empty());
    // The same check for the filtered search. List also verifies that the count is 0 in both
    // calls.
    EXPECT_TRUE(List("/nonexistent/twtest", nullptr, "*", false).empty());
}

TEST(SysListFiles, StopsAt4095Names) {
    tw::InitCoreServices();
    TempDir dir;
    // 5000 files exceed the limit, so 905 of them must be left out.
    for (int i = 0; i < 5000; i++) {
        FILE *f = fopen(dir.file("f" + std::to_string(i) + ".cfg").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    int n = 0;
    char **list = Sys_ListFiles(dir.path().c_str(), ".cfg", nullptr, &n, qfalse);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(n, 4095);
    // 4095 names and the closing null pointer fill 4096 slots.
    EXPECT_EQ(list[4095], nullptr);
    std::vector<std::string> v = ListToVector(list, n);
    EXPECT_EQ(std::set<std::string>(v.begin(), v.end()).size(), 4095u) << "names must not repeat";
    Sys_FreeFileList(list);
    // The filtered search has to stop at the same limit.
    EXPECT_EQ((int)List(dir.path(), nullptr, "*.cfg", false).size(), 4095);
}

TEST(SysListFiles, FilterWalksSubdirectoriesAndFreesCleanly) {
    tw::InitCoreServices();
    TempDir dir;
    dir.write("autoexec.cfg", "x");
    dir.write("configs/twconfig.cfg", "x");
    dir.write("configs/deep/more.cfg", "x");
    dir.write("maps/m1.bsp", "x");
    size_t before = Z_TagBlocks(TAG_GENERAL);
    // List frees the engine's list before it returns, and got holds copies, so the block count can
    // be compared right away.
    std::vector<std::string> got = List(dir.path(), nullptr, "*.cfg", false);
    EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), before) << "the list and its names must all be freed";
    // Names are relative to the searched directory, and the star in "*.cfg" also matches across
    // slashes.
    std::set<std::string> expect = {"autoexec.cfg", "configs/twconfig.cfg", "configs/deep/more.cfg"};
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expect);
    // The set above ignores order but would hide a name listed twice; the size check catches that.
    EXPECT_EQ(got.size(), expect.size());
}

TEST(SysListFiles, FilterDoesNotFollowLinksToDirectories) {
    tw::InitCoreServices();
    TempDir dir;
    dir.write("top.cfg", "x");
    dir.write("a/inner.cfg", "x");
    // A link back up the tree: followed, the walk would list the same
    // files again under a/loop/, a/loop/a/loop/, ... until the system
    // refused the path.
    ASSERT_EQ(symlink("..", dir.file("a/loop").c_str()), 0);
    // This link points to its own folder: followed, it would add a/self/inner.cfg,
    // a/self/self/inner.cfg and so on.
    ASSERT_EQ(symlink(".", dir.file("a/self").c_str()), 0);
    std::vector<std::string> got = List(dir.path(), nullptr, "*.cfg", false);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), (std::set<std::string>{"top.cfg", "a/inner.cfg"}));
    EXPECT_EQ(got.size(), 2u);
    // The links are entries of their folder like any other name.
    got = List(dir.path(), nullptr, "a/*", false);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
              (std::set<std::string>{"a/inner.cfg", "a/loop", "a/self"}));
}

TEST(SysMkdir, MakesOneDirectoryAndReportsAnExistingOne) {
    TempDir dir;
    std::string p = dir.file("new");
    EXPECT_EQ(Sys_Mkdir(p.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(Sys_Mkdir(p.c_str()), -1);
    // The parent "a" does not exist, so the call must fail and not create it.
    EXPECT_EQ(Sys_Mkdir(dir.file("a/b").c_str()), -1) << "only one level is made";
}

TEST(SysPaths, InstallPathIsTheWorkingDirectoryAndHomeIsNone) {
    char cwd[512];
    // getcwd returns null when the path does not fit the buffer, and the test then stops before
    // comparing.
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_STREQ(Sys_DefaultInstallPath(), cwd);
    // No home directory is reported as a null pointer, not as an empty string, so callers must
    // test for it.
    EXPECT_EQ(Sys_DefaultHomePath(), nullptr);
}
