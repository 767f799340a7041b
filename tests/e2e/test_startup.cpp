// The dedicated server program started for real: its start-up banner, its
// console commands from the command line and from standard input, and how
// errors end frames or the process; and the client's start-up lines that
// stand for a state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/files.h"
#include "e2e/e2e_util.h"
#include "support/udp_peer.h"

using tw::ServerDir;

TEST(DedicatedStartup, PrintsBannerVersionAndRunsCommandLine) {
    ServerDir dir;
    auto r = dir.Run({"+set", "developer", "1", "+echo", "hello", "+quit"});
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    size_t banner = r.output.find("--- Common Initialization ---\n");
    size_t version = r.output.find("0.50-alpha (for 1.12) linux-x86_64 ");
    size_t complete = r.output.find("--- Common Initialization Complete --- ");
    size_t hello = r.output.find("hello \n");
    ASSERT_NE(banner, std::string::npos) << r.output;
    ASSERT_NE(version, std::string::npos) << r.output;
    ASSERT_NE(complete, std::string::npos) << r.output;
    ASSERT_NE(hello, std::string::npos) << r.output;
    EXPECT_LT(banner, version);
    EXPECT_LT(version, complete);
    EXPECT_LT(complete, hello);
    EXPECT_NE(r.output.find("Config: twconfig.cfg\n"), std::string::npos) << r.output;
}

TEST(DedicatedStartup, StandardInputLinesRunAsCommands) {
    ServerDir dir;
    auto r = dir.Run({}, "echo typed at the console\nquit\n");
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("typed at the console \n"), std::string::npos) << r.output;
}

TEST(DedicatedStartup, EndOfInputDoesNotQuit) {
    ServerDir dir;
    auto r = dir.Run({}, "", 1500);
    EXPECT_TRUE(r.timedOut) << "the server stopped when its input ended:\n" << r.output;
}

TEST(DedicatedStartup, DropErrorEndsTheFrameAndTheNextCommandRuns) {
    ServerDir dir;
    auto r = dir.Run({"+set", "developer", "1", "+error", "boom", "+echo", "after"}, "quit\n");
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    size_t err = r.output.find("********************\nERROR: Testing drop error\n********************\n");
    size_t after = r.output.find("after \n");
    ASSERT_NE(err, std::string::npos) << r.output;
    ASSERT_NE(after, std::string::npos) << r.output;
    EXPECT_LT(err, after);
}

TEST(DedicatedStartup, FatalErrorPrintsAndExitsAtOnceWithFailure) {
    ServerDir dir;
    auto r = dir.Run({"+set", "developer", "1", "+error", "+echo", "never"}, "", 10000);
    ASSERT_FALSE(r.timedOut) << "a fatal error must not wait:\n" << r.output;
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("Testing fatal error"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("never \n"), std::string::npos) << r.output;
}

TEST(DedicatedStartup, ErrorCommandsNeedDeveloperAtStartup) {
    ServerDir dir;
    auto r = dir.Run({"+error", "+quit"});
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Testing fatal error"), std::string::npos) << r.output;
}

// Hostile files in the base folder: FIFOs named like the start-up scripts
// and like an archive are skipped without blocking, and a script that runs
// itself stops at the nesting bound; start-up completes and the server
// takes its commands.
TEST(DedicatedStartup, HostileStartupFilesNeitherBlockNorHang) {
    ServerDir dir;
    const std::string game = dir.path() + "/" + "Tarnwheel";
    unlink((game + "/autoexec.cfg").c_str());  // the sample's, replaced by a FIFO
    ASSERT_EQ(mkfifo((game + "/autoexec.cfg").c_str(), 0600), 0) << game;
    ASSERT_EQ(mkfifo((game + "/pak9.pk3").c_str(), 0600), 0);
    dir.write("Tarnwheel/localized.cfg", "exec localized");  // itself, no final line break
    auto r = dir.Run({"+echo", "started"}, "quit\n", 15000);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("exec localized.cfg nested more than 64 deep, not run"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("couldn't exec autoexec.cfg"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("started \n"), std::string::npos) << r.output;
}

namespace {

size_t Occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

}  // namespace

// The client's lines that stand for a state, not an event, each said once
// per change of state rather than every frame: with the fonts but no main
// menu while disconnected, and with the menus off (no fonts) while
// connecting to a port nobody answers.
TEST(ClientStartup, LinesOfARepeatingStateArePrintedOncePerChange) {
    const int port = tw::UdpPeer().port();
    auto run = [port](bool fonts) {
        tw::TempDir dir;
        if (fonts)
            tw::WriteClientBase(dir);
        else
            dir.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n");
        dir.write(std::string(BASEGAME) + "/idle.cfg",
                  "wait 1500\nconnect 127.0.0.1:" + std::to_string(port) + "\nwait 1500\nquit\n");
        return tw::RunProgram("/usr/bin/env",
                              {"SDL_VIDEODRIVER=offscreen", TARNWHEEL_PATH, "+set", "fs_basepath", dir.path(), "+set",
                               "fs_homepath", dir.path(), "+set", "developer", "1", "+set", "r_mode", "0", "+set",
                               "net_ip", "127.0.0.1", "+set", "net_port", "0", "+exec", "idle.cfg"},
                              dir.path(), "", 30000);
    };
    const tw::RunResult menusOn = run(true), menusOff = run(false);
    ASSERT_FALSE(menusOn.timedOut) << menusOn.output;
    ASSERT_FALSE(menusOff.timedOut) << menusOff.output;
    EXPECT_EQ(Occurrences(menusOn.output, "Couldn't find menu main\n"), 1u) << menusOn.output;
    EXPECT_NE(menusOff.output.find("the menus stay off"), std::string::npos) << menusOff.output;
    EXPECT_EQ(Occurrences(menusOff.output, "UI_DrawConnect called\n"), 1u) << menusOff.output;
    for (const tw::RunResult *r : {&menusOn, &menusOff})
        EXPECT_LE(Occurrences(r->output, "Channel memory manager started\n"), 3u) << r->output;
}

// The client at its start screen (the menus off: nothing to draw but the
// black screen) sleeps between its frames instead of polling: over 3 s it
// uses a small share of a core, where polling took all of one.
TEST(ClientStartup, AnIdleClientSleepsBetweenItsFrames) {
    tw::TempDir dir;
    dir.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n");
    const std::string log = dir.file("client.log");
    const pid_t pid = fork();
    if (pid == 0) {
        FILE *out = freopen(log.c_str(), "w", stdout);
        if (!out || dup2(fileno(stdout), 2) < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        const std::string base = dir.path();
        execl(TARNWHEEL_PATH, TARNWHEEL_PATH, "+set", "fs_basepath", base.c_str(), "+set", "fs_homepath",
              base.c_str(), "+set", "r_mode", "0", "+set", "com_maxfps", "85", "+set", "net_ip", "127.0.0.1", "+set",
              "net_port", "0", (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    auto cpu = [pid] { return tw::ProcessCpuSeconds(pid); };
    std::this_thread::sleep_for(std::chrono::seconds(3));  // past the start-up
    const double before = cpu();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double used = cpu() - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    printf("idle client: %.3f s of processor time in %.2f s\n", used, wall);
    EXPECT_LT(used, 0.25 * wall) << dir.read("client.log");
}
