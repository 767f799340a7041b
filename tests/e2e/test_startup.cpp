// The dedicated server program started for real: its start-up banner, its
// console commands from the command line and from standard input, and how
// errors end frames or the process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/e2e_util.h"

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
