// The server browser against two real tarnded and a Python master, in a
// network namespace of the test's own (unshare -rn): there the browser's
// fixed ports never meet other tests, and its broadcasts reach the loopback
// sockets and no real network. "localservers" finds both servers (and its
// getinfo packets reach the other LAN ports), "ping" and "serverstatus"
// answer from one with a player connected, the master's 300 records fill
// 256 entries, and "fastconnect" joins the first LAN server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/files.h"
#include "e2e/e2e_util.h"

namespace fs = std::filesystem;

namespace {

// Everything runs inside the namespace; every process it starts ends in it.
const char *kScript =
    "set -u\n"
    "ip link set lo up || exit 3\n"
    "ip route add broadcast 255.255.255.255 dev lo table local src 127.0.0.1 || exit 4\n"
    "cd \"$WORK\"\n"
    "\"$PYTHON\" \"$PEERS\" 16 > peers.log 2>&1 &\n"
    "PEERS_PID=$!\n"
    "for port in 12203 12204; do\n"
    "  \"$TARNDED\" +set fs_basepath \"$WORK/srv$port\" +set fs_homepath \"$WORK/srv$port\" +set dedicated 1 \\\n"
    "    +set net_ip localhost +set net_port $port +set sv_hostname box$port +exec server.cfg +map sample \\\n"
    "    > srv$port.log 2>&1 &\n"
    "  eval SRV_$port=\\$!\n"
    "done\n"
    "sleep 2\n"
    "\"$PYTHON\" \"$WORK/probe.py\" 12203 \"$SUPPORT\" > probe.log 2>&1\n"
    "timeout 20 \"$TARNWHEEL\" +set fs_basepath \"$WORK/cl\" +set fs_homepath \"$WORK/cl\" +set developer 1 \\\n"
    "  +set net_ip localhost +set net_port 12300 +set cl_master 127.0.0.1 +exec browse.cfg > client.log 2>&1\n"
    "kill $SRV_12203 $SRV_12204 $PEERS_PID 2>/dev/null\n"
    "wait\n"
    "exit 0\n";

const char *kBrowse =
    "localservers\n"
    "wait 1500\n"
    "ping 127.0.0.1:12203\n"
    "wait 800\n"
    "serverstatus 127.0.0.1:12203\n"
    "wait 800\n"
    "globalservers 0 8 full\n"
    "wait 1000\n"
    "fastconnect\n"
    "wait 3000\n"
    "quit\n";

std::string Slurp(const std::string &path) {
    tw::RunResult r = tw::RunProgram("/bin/cat", {path}, "/");
    return r.output;
}

}  // namespace

TEST(ClientBrowser, FindsPingsQueriesAndJoinsServersInItsOwnNetwork) {
    tw::TempDir work;
    tw::RunResult probe = tw::RunProgram("/usr/bin/unshare", {"-rn", "/bin/true"}, work.path());
    if (probe.exitCode != 0) GTEST_SKIP() << "no network namespace may be made here: " << probe.output;

    for (const char *port : {"12203", "12204"}) {
        const std::string server = work.file(std::string("srv") + port);
        fs::create_directories(server + "/" + BASEGAME);
        fs::copy(std::string(SAMPLE_DATA_DIR) + "/" + BASEGAME, server + "/" + BASEGAME, fs::copy_options::recursive);
        tw::CopyBuiltGame(server, {"maps/sample.bsp", "gamex86_64.dll"});
    }
    fs::create_directories(work.file(std::string("cl/") + BASEGAME));
    fs::copy_file(std::string(SAMPLE_DATA_DIR) + "/" + BASEGAME + "/default.cfg",
                  work.file(std::string("cl/") + BASEGAME + "/default.cfg"));
    work.write(std::string("cl/") + BASEGAME + "/browse.cfg", kBrowse);
    fs::copy_file(TEST_SOURCE_DIR "/e2e/connect_probe.py", work.file("probe.py"));
    work.write("run.sh", kScript);

    setenv("WORK", work.path().c_str(), 1);
    setenv("PYTHON", SYSTEM_PYTHON, 1);
    setenv("PEERS", TEST_SOURCE_DIR "/e2e/browser_peers.py", 1);
    setenv("SUPPORT", TEST_SOURCE_DIR "/support", 1);
    setenv("TARNDED", TARNDED_PATH, 1);
    setenv("TARNWHEEL", TARNWHEEL_PATH, 1);
    tw::RunResult run = tw::RunProgram("/usr/bin/unshare", {"-rn", "/bin/sh", work.file("run.sh")}, work.path(), "",
                                       60000);
    if (run.exitCode == 3 || run.exitCode == 4)
        GTEST_SKIP() << "the namespace's loopback or broadcast route cannot be set: " << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string client = Slurp(work.file("client.log"));
    const std::string peers = Slurp(work.file("peers.log"));
    const std::string all = client + "\n---- peers\n" + peers + "\n---- probe\n" + Slurp(work.file("probe.log")) +
                            "\n---- server\n" + Slurp(work.file("srv12203.log"));
    ASSERT_NE(Slurp(work.file("probe.log")).find("accepted"), std::string::npos) << all;

    // the scan: the 16-byte getinfo twice on each LAN port nobody serves
    const std::string getinfo = "lan 12205 ffffffff02676574696e666f20787878\n";
    size_t first = peers.find(getinfo);
    ASSERT_NE(first, std::string::npos) << all;
    EXPECT_NE(peers.find(getinfo, first + 1), std::string::npos) << all;
    EXPECT_NE(peers.find("lan 12206 ffffffff02676574696e666f20787878\n"), std::string::npos) << all;

    // ping and status of the first server, its player included
    EXPECT_NE(client.find("ping time "), std::string::npos) << all;
    EXPECT_NE(client.find("ms from 127.0.0.1:12203\n"), std::string::npos) << all;
    const size_t settings = client.find("Server settings:\n");
    ASSERT_NE(settings, std::string::npos) << all;
    EXPECT_NE(client.find("sv_hostname             box12203\n", settings), std::string::npos) << all;
    const size_t players = client.find("\nPlayers:\nnum: score: ping: name:\n", settings);
    ASSERT_NE(players, std::string::npos) << all;
    EXPECT_NE(client.find("0    ", players), std::string::npos) << all;
    EXPECT_NE(client.find("probe", players), std::string::npos) << all;

    // the master
    EXPECT_NE(peers.find("master getservers 8 full\n"), std::string::npos) << all;
    EXPECT_NE(client.find("256 servers parsed (total 256)\n"), std::string::npos) << all;

    // fastconnect lists both LAN servers and joins the first by address
    const size_t done = client.find("Done.\n Connecting To Server\n");
    ASSERT_NE(done, std::string::npos) << all;
    EXPECT_NE(client.find("Server 0 - ", done), std::string::npos) << all;
    EXPECT_NE(client.find("Server 1 - ", done), std::string::npos) << all;
    EXPECT_EQ(client.find("Server 2 - ", done), std::string::npos) << all;
    const size_t joined = client.find(" resolved to 127.0.0.1:1220", done);
    ASSERT_NE(joined, std::string::npos) << all;
    EXPECT_NE(client.find("challengeResponse: ", joined), std::string::npos) << all;
}
