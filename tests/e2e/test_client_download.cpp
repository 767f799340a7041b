// tarnwheel fetching from tarnded the two pk3 files of a mod whose map it
// lacks: each arrives whole (unzip -t, cmp with the server's copy), in the
// order of the needed list, and the server's fresh gamestate after "donedl"
// brings the client into the game.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/files.h"
#include "e2e/e2e_util.h"
#include "support/udp_peer.h"

namespace fs = std::filesystem;

namespace {

// A UDP port of 127.0.0.1 that was free a moment ago.
int FreePort() {
    tw::UdpPeer probe;
    return probe.port();
}

// Writes a pk3 holding one file, with Python's own zip writer.
const char *kMakePak =
    "import sys, zipfile\n"
    "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "    z.write(sys.argv[2], sys.argv[3])\n";

size_t Find(const std::string &out, const std::string &what, size_t from = 0) { return out.find(what, from); }

}  // namespace

TEST(ClientDownload, TheMissingPaksOfAModArriveWholeAndInOrderAndTheLevelStarts) {
    tw::ServerDir server;
    const std::string built = fs::path(TARNDED_PATH).parent_path().string() + "/" + BASEGAME;
    const std::string mod = server.file("tarnmod");
    fs::create_directories(mod);
    tw::CopyBuiltGame(server, {"gamex86_64.dll"});
    server.write("filler.txt", std::string(20000, 'x') + "\nthe second pak\n");
    server.write("makepak.py", kMakePak);
    tw::RunResult a = tw::RunProgram(SYSTEM_PYTHON,
                                     {server.file("makepak.py"), mod + "/a.pk3", built + "/maps/sample.bsp",
                                      "maps/sample.bsp"},
                                     server.path());
    tw::RunResult b = tw::RunProgram(
        SYSTEM_PYTHON, {server.file("makepak.py"), mod + "/b.pk3", server.file("filler.txt"), "filler.txt"},
        server.path());
    ASSERT_EQ(a.exitCode, 0) << a.output;
    ASSERT_EQ(b.exitCode, 0) << b.output;

    tw::TempDir client;
    fs::create_directories(client.file(BASEGAME));
    fs::copy_file(std::string(SAMPLE_DATA_DIR) + "/" + BASEGAME + "/default.cfg",
                  client.file(std::string(BASEGAME) + "/default.cfg"));
    tw::CopyBuiltGame(client, {"cgamex86_64.dll"});
    client.write(std::string(BASEGAME) + "/hold.cfg", "wait\nwait\nwait 6000\nquit\n");

    const int port = FreePort();
    tw::RunResult served;
    std::thread serverThread([&] {
        served = tw::RunProgram(TARNDED_PATH,
                                {"+set", "fs_basepath", server.path(), "+set", "fs_homepath", server.path(), "+set",
                                 "dedicated", "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port",
                                 std::to_string(port), "+set", "developer", "1", "+set", "fs_game", "tarnmod",
                                 "+set", "sv_allowDownload", "1", "+exec", "server.cfg", "+map", "sample"},
                                server.path(), "", 16000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    tw::RunResult run = tw::RunProgram(
        "/usr/bin/env",
        {"SDL_VIDEODRIVER=offscreen", TARNWHEEL_PATH, "+set", "fs_basepath", client.path(), "+set", "fs_homepath",
         client.path(), "+set", "developer", "1", "+set", "cl_allowDownload", "1", "+set", "rate", "25000", "+set",
         "net_ip", "127.0.0.1", "+set", "net_port", "0", "+set", "r_mode", "0", "+set", "cg_snapshotlog",
         client.file("snapshots.log"), "+connect", "127.0.0.1:" + std::to_string(port), "+exec", "hold.cfg"},
        client.path(), "", 25000);
    serverThread.join();
    const std::string &out = run.output;

    // the server lists its pk3 files in its search order; they arrive in
    // the order of the list
    const size_t need = Find(out, "Need paks: @tarnmod/");
    ASSERT_NE(need, std::string::npos) << out << "\n---- server\n" << served.output;
    const std::string list = out.substr(need + 11, out.find('\n', need) - need - 11);
    const bool aFirst = list == "@tarnmod/a.pk3@tarnmod/a.pk3@tarnmod/b.pk3@tarnmod/b.pk3";
    ASSERT_TRUE(aFirst || list == "@tarnmod/b.pk3@tarnmod/b.pk3@tarnmod/a.pk3@tarnmod/a.pk3") << list;
    const size_t fileA = Find(out, "Remotename: tarnmod/a.pk3\n", need);
    const size_t fileB = Find(out, "Remotename: tarnmod/b.pk3\n", need);
    ASSERT_NE(fileA, std::string::npos) << out;
    ASSERT_NE(fileB, std::string::npos) << out;
    EXPECT_EQ(fileA < fileB, aFirst);
    // the second gamestate finds nothing missing and the level starts: the
    // client-game module logs the snapshots of the game
    EXPECT_EQ(Find(out, "Need paks:", need + 1), std::string::npos) << out;
    std::ifstream log(client.file("snapshots.log"));
    std::string firstSnapshot;
    std::getline(log, firstSnapshot);
    EXPECT_EQ(firstSnapshot.rfind("snapshot ", 0), 0u) << out;
    EXPECT_NE(Find(served.output, "clientDownload: 0 : file \"tarnmod/a.pk3\" completed"), std::string::npos)
        << served.output;
    EXPECT_NE(Find(served.output, "clientDownload: 0 : file \"tarnmod/b.pk3\" completed"), std::string::npos)
        << served.output;

    for (const char *name : {"a.pk3", "b.pk3"}) {
        SCOPED_TRACE(name);
        const std::string got = client.file(std::string("tarnmod/") + name);
        ASSERT_TRUE(fs::exists(got)) << out;
        EXPECT_FALSE(fs::exists(got + ".tmp"));
        tw::RunResult test = tw::RunProgram("/usr/bin/unzip", {"-t", got}, client.path());
        EXPECT_EQ(test.exitCode, 0) << test.output;
        tw::RunResult same = tw::RunProgram("/usr/bin/cmp", {got, mod + "/" + name}, client.path());
        EXPECT_EQ(same.exitCode, 0) << same.output;
    }
}
