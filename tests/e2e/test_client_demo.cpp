// A demo recorded on tarnded and played back: tarnwheel records while
// "+forward" moves the player, then plays "demo0000" through the sample
// client-game module. The record chain is walked in Python (every length at
// most 49152, the first record's sequence, the (-1, -1) end), and the
// module's snapshot log of the playback equals the live log from the first
// full snapshot on: numbers, server times, the player and the entities.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "e2e/e2e_util.h"
#include "support/udp_peer.h"

namespace fs = std::filesystem;

namespace {

int FreePort() {
    tw::UdpPeer probe;
    return probe.port();
}

std::vector<std::string> Lines(const std::string &path) {
    std::ifstream f(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(f, line);) out.push_back(line);
    return out;
}

// The client with dir as its base path and, unless another is given, its
// home path.
tw::RunResult RunClient(const tw::ServerDir &dir, const std::string &log, const std::vector<std::string> &args,
                        const std::string &home = "") {
    std::vector<std::string> full = {"SDL_VIDEODRIVER=offscreen", TARNWHEEL_PATH, "+set", "fs_basepath", dir.path(),
                                     "+set", "fs_homepath", home.empty() ? dir.path() : home, "+set", "developer", "1", "+set", "net_ip",
                                     "127.0.0.1", "+set", "net_port", "0", "+set", "cg_snapshotlog", dir.file(log),
                                     "+set", "r_mode", "0", "+set", "cl_lanForcePackets", "0"};
    full.insert(full.end(), args.begin(), args.end());
    return tw::RunProgram("/usr/bin/env", full, dir.path(), "", 40000);
}

}  // namespace

TEST(ClientDemo, APlayedDemoReproducesTheRecordedSnapshots) {
    tw::ServerDir dir;
    tw::CopyBuiltGame(dir, {"maps/sample.bsp", "gamex86_64.dll", "cgamex86_64.dll"});
    dir.write(std::string(BASEGAME) + "/rec.cfg",
              "wait 5000\nrecord\nwait 500\n+forward\nwait 1500\n-forward\nwait 800\nstoprecord\nwait 200\nquit\n");
    dir.write(std::string(BASEGAME) + "/play.cfg", "wait 9000\nquit\n");

    const int port = FreePort();
    tw::RunResult server;
    std::thread serverThread([&] {
        server = dir.Run({"+set", "net_port", std::to_string(port), "+exec", "server.cfg", "+map", "sample"}, "",
                         14000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    tw::RunResult live =
        RunClient(dir, "live.log", {"+connect", "127.0.0.1:" + std::to_string(port), "+exec", "rec.cfg"});
    serverThread.join();
    ASSERT_NE(live.output.find("recording to demos/demo0000.dm_8.\n"), std::string::npos) << live.output;
    ASSERT_NE(live.output.find("Stopped demo.\n"), std::string::npos) << live.output;

    const std::string demo = dir.file(std::string(BASEGAME) + "/demos/demo0000.dm_8");
    tw::RunResult walk = tw::RunProgram(SYSTEM_PYTHON, {TEST_SOURCE_DIR "/client/demo_tool.py", "walk", demo}, dir.path());
    ASSERT_EQ(walk.exitCode, 0) << walk.output;
    EXPECT_EQ(walk.output.substr(walk.output.rfind('\n', walk.output.size() - 2) + 1), "end\n") << walk.output;
    // The first record's sequence is one before the message that followed.
    int first = 0, second = 0;
    ASSERT_EQ(sscanf(walk.output.c_str(), "record %d", &first), 1) << walk.output;
    const size_t next = walk.output.find("\nrecord ");
    ASSERT_NE(next, std::string::npos) << walk.output;
    ASSERT_EQ(sscanf(walk.output.c_str() + next + 1, "record %d", &second), 1);
    EXPECT_LT(first, second);

    tw::RunResult played = RunClient(dir, "play.log", {"+demo", "demo0000", "+exec", "play.cfg"});
    ASSERT_NE(played.output.find("Demo file: demos/demo0000.dm_8\n"), std::string::npos) << played.output;

    const std::vector<std::string> recorded = Lines(dir.file("live.log")), replayed = Lines(dir.file("play.log"));
    ASSERT_GE(replayed.size(), 20u) << played.output;
    size_t start = 0;
    while (start < recorded.size() && recorded[start] != replayed[0]) start++;
    ASSERT_LT(start, recorded.size()) << "the first played snapshot was never live: " << replayed[0];
    for (size_t i = 0; i < replayed.size(); i++) {
        ASSERT_LT(start + i, recorded.size());
        EXPECT_EQ(replayed[i], recorded[start + i]) << "snapshot " << i << " of the playback";
    }
    // the player walked during the recording
    EXPECT_NE(replayed.front().substr(replayed.front().find("origin")),
              replayed.back().substr(replayed.back().find("origin")));
}

// With a home path of its own, what the client writes goes there and only
// there, and is read back: the demo it recorded plays, and a "seta" setting
// of the first start is there at the second.
TEST(ClientDemo, AHomePathKeepsTheRecordedDemoAndTheSettingsForTheNextStart) {
    tw::ServerDir dir;
    tw::TempDir home;
    tw::CopyBuiltGame(dir, {"maps/sample.bsp", "gamex86_64.dll", "cgamex86_64.dll"});
    dir.write(std::string(BASEGAME) + "/rec.cfg",
              "seta cg_hometest 42\nwait 4000\nrecord\nwait 1500\nstoprecord\nwait 200\nquit\n");
    dir.write(std::string(BASEGAME) + "/play.cfg", "cg_hometest\nwait 4000\nquit\n");

    const int port = FreePort();
    tw::RunResult server;
    std::thread serverThread([&] {
        server = dir.Run({"+set", "net_port", std::to_string(port), "+exec", "server.cfg", "+map", "sample"}, "",
                         9000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    tw::RunResult live =
        RunClient(dir, "live.log", {"+connect", "127.0.0.1:" + std::to_string(port), "+exec", "rec.cfg"}, home.path());
    serverThread.join();
    ASSERT_NE(live.output.find("Stopped demo.\n"), std::string::npos) << live.output;
    EXPECT_TRUE(fs::exists(home.file(std::string(BASEGAME) + "/demos/demo0000.dm_8")));
    EXPECT_TRUE(fs::exists(home.file(std::string(BASEGAME) + "/configs")));
    for (const char *written : {"demos", "configs"})
        EXPECT_FALSE(fs::exists(dir.file(std::string(BASEGAME) + "/" + written))) << written << " in the base path";

    tw::RunResult played = RunClient(dir, "play.log", {"+demo", "demo0000", "+exec", "play.cfg"}, home.path());
    EXPECT_NE(played.output.find("Demo file: demos/demo0000.dm_8\n"), std::string::npos) << played.output;
    EXPECT_NE(played.output.find("\"cg_hometest\" is:\"42\""), std::string::npos) << played.output;
    EXPECT_GE(Lines(dir.file("play.log")).size(), 10u) << played.output;
}
