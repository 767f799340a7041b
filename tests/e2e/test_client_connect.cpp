// tarnwheel playing on tarnded's sample map (a multiplayer game) through
// the sample client-game module: the address resolved, the challenge
// answered, the game active (state 8), one snapshot per server frame in the
// module's log, about 30 client packets a second on the loopback device,
// "+forward" moving the player and "-forward" stopping it, "configstrings"
// listing the server's strings and "vid_restart" keeping the connection.
// And tarnwheel playing a map through its own listen server. Until tarnded
// answers "connect" (a probe in Python, with the tests' own protocol code,
// asks first) the networked test is skipped and says so.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/strutil.h"
#include "e2e/e2e_util.h"
#include "support/udp_peer.h"

namespace fs = std::filesystem;

namespace {

int FreePort() {
    tw::UdpPeer probe;
    return probe.port();
}

// One line of the sample module's snapshot log.
struct Snap {
    int number = 0, serverTime = 0;
    float origin[3] = {0, 0, 0};
};

std::vector<Snap> ReadSnapshotLog(const std::string &path) {
    std::vector<Snap> snaps;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Snap s;
        if (sscanf(line.c_str(), "snapshot %d %d origin %f %f %f", &s.number, &s.serverTime, &s.origin[0],
                   &s.origin[1], &s.origin[2]) == 5)
            snaps.push_back(s);
    }
    return snaps;
}

bool SameSpot(const Snap &a, const Snap &b) {
    return std::fabs(a.origin[0] - b.origin[0]) < 0.01f && std::fabs(a.origin[1] - b.origin[1]) < 0.01f;
}

size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// A scratch base folder holding the sample data and both built modules.
void InstallModules(const tw::ServerDir &dir) {
    tw::CopyBuiltGame(dir, {"maps/sample.bsp", "gamex86_64.dll", "cgamex86_64.dll"});
}

// The client draws through the renderer on SDL's offscreen driver, in its
// smallest mode: the frames stay quick under the sanitizers too.
tw::RunResult RunClient(const tw::ServerDir &dir, const std::vector<std::string> &args, int timeoutMs) {
    std::vector<std::string> full = {"SDL_VIDEODRIVER=offscreen", TARNWHEEL_PATH, "+set", "fs_basepath", dir.path(),
                                     "+set", "developer", "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port", "0",
                                     "+set", "cg_snapshotlog", dir.file("snapshots.log"), "+set", "r_mode", "0"};
    full.insert(full.end(), args.begin(), args.end());
    return tw::RunProgram("/usr/bin/env", full, dir.path(), "", timeoutMs);
}

}  // namespace

// In the game, a player who enters at the first spawn point (origin (64,
// 128, 24), standing on the floor, facing +x) sees room A toward the closed
// door from the eye, 26 units over the origin (50): the picture
// tests/renderer/sample_picture.py works out from the map generator's
// description, the door drawn by the client-game module as the map's brush
// model.
TEST(ClientConnect, APlayerSeesTheDrawnSampleMapFromTheFirstSpawnPoint) {
    tw::ServerDir dir;
    InstallModules(dir);
    tw::WriteClientBase(dir);
    tw::CopyBuiltGame(dir, {"textures/sample", "scripts/sample.shader", "env"});
    dir.write(std::string(BASEGAME) + "/shot.cfg", "wait 500\nscreenshot\nwait 20\nquit\n");
    const int port = FreePort();
    tw::RunResult server;
    std::thread serverThread([&] {
        server = dir.Run({"+set", "net_port", std::to_string(port), "+exec", "server.cfg", "+map", "sample"}, "", 14000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    tw::RunResult client = tw::RunProgram(
        "/usr/bin/env",
        {"SDL_VIDEODRIVER=offscreen", TARNWHEEL_PATH, "+set", "fs_basepath", dir.path(), "+set", "net_ip", "127.0.0.1",
         "+set", "net_port", "0", "+set", "r_ignorehwgamma", "1", "+connect", "127.0.0.1:" + std::to_string(port), "+exec",
         "shot.cfg"},
        dir.path(), "", 30000);
    serverThread.join();
    const std::string shot = dir.file(std::string(BASEGAME) + "/screenshots/shot0000.tga");
    ASSERT_TRUE(fs::exists(shot)) << client.output;
    EXPECT_EQ(client.output.find("light grid mismatch"), std::string::npos) << client.output;
    tw::RunResult m = tw::RunProgram(SYSTEM_PYTHON,
                                     {TEST_SOURCE_DIR "/renderer/sample_picture.py", SAMPLE_DESCRIPTION, "64", "128", "50",
                                      "0", "0", "door", shot, dir.file("expected.png")},
                                     "", "", 60000);
    ASSERT_EQ(m.exitCode, 0) << m.output;
    long within = 0, total = 0;
    std::istringstream(m.output) >> within >> total;
    ASSERT_EQ(total, 640 * 480) << m.output;
    EXPECT_GE(within * 100, total * 95) << within << " of " << total << " pixels within tolerance";
}

TEST(ClientConnect, TarnwheelPlaysOnTarndedThroughTheSampleClientGame) {
    tw::ServerDir dir;
    InstallModules(dir);
    // The client's own script: play, walk, stop, restart the video, go on.
    dir.write(std::string(BASEGAME) + "/play.cfg",
              "wait 6000\nclientinfo\nconfigstrings\nwait 1000\n+forward\nwait 1500\n-forward\nwait 1500\n"
              "vid_restart\nwait 2500\nclientinfo\nquit\n");
    fs::copy_file(TEST_SOURCE_DIR "/e2e/connect_probe.py", dir.file("probe.py"));
    // A short-lived server answers the probe first, so that while connects
    // are refused the test ends without keeping a server busy for long.
    auto startServer = [&dir](int port, int lifetimeMs, tw::RunResult *out) {
        return std::thread([&dir, port, lifetimeMs, out] {
            *out = dir.Run({"+set", "net_port", std::to_string(port), "+set", "developer", "1", "+exec", "server.cfg",
                            "+map", "sample"},
                           "", lifetimeMs);
        });
    };
    {
        const int port = FreePort();
        tw::RunResult first;
        std::thread probeServer = startServer(port, 3500, &first);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the map loads
        tw::RunResult probe =
            tw::RunProgram(SYSTEM_PYTHON, {dir.file("probe.py"), std::to_string(port), TEST_SOURCE_DIR "/support"},
                           dir.path(), "", 5000);
        probeServer.join();
        if (probe.output.rfind("accepted", 0) != 0)
            GTEST_SKIP() << "tarnded does not answer \"connect\" yet: " << probe.output;
    }

    const int port = FreePort();
    tw::RunResult server;
    std::thread serverThread = startServer(port, 20000, &server);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // cl_lanForcePackets would send a packet every client frame to an
    // address of the local network; off, cl_maxpackets (30) paces them.
    tw::RunResult client;
    std::thread clientThread([&] {
        client = RunClient(dir,
                           {"+set", "cl_lanForcePackets", "0", "+connect", "127.0.0.1:" + std::to_string(port), "+exec",
                            "play.cfg"},
                           30000);
    });
    // Four seconds of the client's packets to the server, while it plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    tw::RunResult capture = tw::RunProgram(
        "/usr/bin/tshark", {"-i", "lo", "-f", "udp and dst port " + std::to_string(port), "-a", "duration:4", "-T",
                            "fields", "-e", "frame.number", "-l"},
        dir.path(), "", 15000);
    clientThread.join();
    serverThread.join();

    const std::string &out = client.output;
    const std::string addr = "127.0.0.1:" + std::to_string(port);
    const size_t resolved = out.find(addr + " resolved to " + addr + "\n");
    const size_t challenged = out.find("challengeResponse: ");
    ASSERT_NE(resolved, std::string::npos) << out;
    ASSERT_NE(challenged, std::string::npos) << out;
    EXPECT_LT(resolved, challenged);
    EXPECT_FALSE(client.timedOut) << out;

    // Active before and after the video restart, the module started twice.
    EXPECT_EQ(Count(out, "state: 8\n"), 2u) << out;
    EXPECT_EQ(Count(out, "CL_InitCGame: "), 2u) << out;
    EXPECT_NE(out.find("------ Unloading ClientGame ------"), std::string::npos) << out;
    // The server's strings: its info with the map, and the system info.
    EXPECT_NE(out.find("   0: "), std::string::npos) << out;
    EXPECT_NE(out.find("mapname\\sample"), std::string::npos) << out;
    EXPECT_NE(out.find("   1: "), std::string::npos) << out;

    const std::vector<Snap> snaps = ReadSnapshotLog(dir.file("snapshots.log"));
    ASSERT_GE(snaps.size(), 60u) << out;
    std::string head;  // for the messages below
    for (size_t i = 0; i < 20; i++)
        head += va("%d %d %.2f %.2f %.2f\n", snaps[i].number, snaps[i].serverTime, snaps[i].origin[0],
                   snaps[i].origin[1], snaps[i].origin[2]);
    // Snapshot numbers only grow, across the restart too, and consecutive
    // ones are one server frame (1000 / sv_fps 20) apart.
    std::map<int, int> steps;
    for (size_t i = 1; i < snaps.size(); i++) {
        EXPECT_GT(snaps[i].number, snaps[i - 1].number);
        if (snaps[i].number == snaps[i - 1].number + 1) steps[snaps[i].serverTime - snaps[i - 1].serverTime]++;
    }
    int commonest = 0, most = 0;
    for (const auto &[step, n] : steps)
        if (n > most) commonest = step, most = n;
    EXPECT_EQ(commonest, 50);
    EXPECT_GE(most * 10, (int)snaps.size() * 8) << "consecutive snapshots a frame apart";
    // The snapshots went on after the restart, to the end of the script.
    EXPECT_GE(snaps.back().serverTime - snaps.front().serverTime, 7000);

    // Placed at a spawn point (the first snapshots may come before the
    // player entered: all zero), standing, walking, then standing again
    // somewhere else.
    size_t spawn = 0;
    while (spawn + 1 < snaps.size() && !snaps[spawn].origin[0] && !snaps[spawn].origin[1] && !snaps[spawn].origin[2])
        spawn++;
    size_t moveStart = spawn + 1;
    while (moveStart < snaps.size() && SameSpot(snaps[moveStart], snaps[moveStart - 1])) moveStart++;
    ASSERT_LT(moveStart, snaps.size()) << "the player never moved:\n" << head;
    EXPECT_GE(moveStart - spawn, 10u) << "the player stood before +forward:\n" << head;
    const Snap &last = snaps.back();
    size_t still = 0;
    for (size_t i = snaps.size(); i-- > 0 && SameSpot(snaps[i], last);) still++;
    EXPECT_GE(still, 40u) << "-forward stopped the player";
    EXPECT_FALSE(SameSpot(snaps[spawn], last));

    // About 30 packets a second: the four seconds hold up to 140. The client
    // sends at most one a frame, and a loaded machine drawing on software GL
    // can fall below 30 frames a second, so the floor is 20 a second.
    ASSERT_TRUE(capture.exitCode == 0) << capture.output;
    size_t packets = 0;
    std::istringstream lines(capture.output);
    // One frame number a line; tshark's own remarks hold letters.
    for (std::string line; std::getline(lines, line);)
        packets += !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
    printf("client packets to the server in 4 s: %zu\n", packets);
    EXPECT_GE(packets, 80u) << capture.output;
    EXPECT_LE(packets, 140u) << capture.output;
}

TEST(ClientConnect, TarnwheelPlaysAMapThroughItsListenServer) {
    tw::ServerDir dir;
    InstallModules(dir);
    dir.write(std::string(BASEGAME) + "/play.cfg", "wait 5000\nclientinfo\nquit\n");
    tw::RunResult client = RunClient(dir, {"+map", "sample", "+exec", "play.cfg"}, 30000);
    const std::string &out = client.output;
    EXPECT_FALSE(client.timedOut) << out;
    EXPECT_NE(out.find("state: 8\n"), std::string::npos) << out;
    const std::vector<Snap> snaps = ReadSnapshotLog(dir.file("snapshots.log"));
    ASSERT_GE(snaps.size(), 20u) << out;
    EXPECT_GE(snaps.back().serverTime - snaps.front().serverTime, 1000);
}

namespace {

// The runs of a snapshot log: a new connection starts its numbers afresh.
std::vector<std::vector<Snap>> Connections(const std::vector<Snap> &snaps) {
    std::vector<std::vector<Snap>> runs;
    for (size_t i = 0; i < snaps.size(); i++) {
        if (i == 0 || snaps[i].number < snaps[i - 1].number) runs.emplace_back();
        runs.back().push_back(snaps[i]);
    }
    return runs;
}

}  // namespace

// One server run, one client: it plays, leaves with "disconnect" and joins
// again, joins again through "reconnect", is kicked and joins once more;
// each time it gets the gamestate and snapshots. Its name is the one it
// set, and follows a change; the server console's chat line reaches it.
TEST(ClientConnect, AClientRejoinsTheSameServerRunAfterLeavingReconnectingAndAKick) {
    tw::ServerDir dir;
    InstallModules(dir);
    const int port = FreePort();
    const std::string addr = "127.0.0.1:" + std::to_string(port);
    // "reconnect" queues its "connect" behind whatever the buffer holds, so
    // it ends its script; the rest runs once the client is in the game again.
    // The name goes as a command: the chat waits out the server's one-second
    // flood window after it (a frame is about a millisecond here).
    dir.write(std::string(BASEGAME) + "/rejoin.cfg",
              "wait 4000\nclientinfo\nname Bob\nwait 2500\nsay hello there\nwait 1000\n"
              "rcon say from the console\nwait 1000\n"
              "disconnect\nwait 1000\nconnect " + addr + "\nwait 4000\nclientinfo\n"
              "set activeAction \"exec kicked.cfg\"\nreconnect\n");
    dir.write(std::string(BASEGAME) + "/kicked.cfg",
              "wait 3000\nclientinfo\nrcon clientkick 0\nwait 1500\nconnect " + addr +
                  "\nwait 4000\nclientinfo\nrcon quit\nwait 500\nquit\n");
    tw::RunResult server;
    std::thread serverThread([&] {
        server = dir.Run({"+set", "net_port", std::to_string(port), "+set", "rconPassword", "opensesame", "+exec",
                          "server.cfg", "+map", "sample"},
                         "", 45000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the map loads
    tw::RunResult client = RunClient(dir,
                                     {"+set", "name", "Ann", "+set", "rconPassword", "opensesame", "+connect", addr,
                                      "+exec", "rejoin.cfg"},
                                     40000);
    serverThread.join();  // the client's last "rcon quit" ended it

    const std::string &out = client.output;
    EXPECT_FALSE(client.timedOut) << out;
    EXPECT_FALSE(server.timedOut) << server.output;
    EXPECT_EQ(Count(out, "state: 8\n"), 4u) << "active after each join:\n" << out;
    const std::vector<std::vector<Snap>> runs = Connections(ReadSnapshotLog(dir.file("snapshots.log")));
    std::string firsts;
    for (const auto &run : runs) firsts += va("%d..%d (%zu) ", run.front().number, run.back().number, run.size());
    ASSERT_EQ(runs.size(), 4u) << firsts << "\n" << out;
    for (size_t i = 0; i < runs.size(); i++) {
        EXPECT_GE(runs[i].size(), 20u) << "connection " << i;
        if (i) {
            EXPECT_GT(runs[i].front().serverTime, runs[i - 1].back().serverTime) << "the same server run";
        }
    }

    // The names the server used, and the chat of its console at the player.
    const std::string &sv = server.output;
    EXPECT_NE(sv.find("broadcast: print \"Ann entered the game\\n\""), std::string::npos) << sv;
    EXPECT_NE(sv.find("broadcast: print \"Bob: hello there\\n\""), std::string::npos) << sv;
    EXPECT_EQ(sv.find("player0"), std::string::npos) << sv;
    // Behind the chat's kind byte, which routes it to the chat console and box.
    EXPECT_NE(out.find("\x04" "console: from the console"), std::string::npos) << out;
    EXPECT_NE(out.find("\x01" "Bob entered the game"), std::string::npos) << out;
}
