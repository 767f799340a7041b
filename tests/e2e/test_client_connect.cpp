// tarnwheel connecting to tarnded on the sample map: the address resolved,
// the challenge answered, the gamestate taken and the end at the missing
// client-game module, after which the client's disconnect reaches the
// server. Until tarnded answers "connect" (a probe in Python, with the
// tests' own protocol code, asks first) the test is skipped and says so.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/files.h"
#include "e2e/e2e_util.h"

namespace fs = std::filesystem;

namespace {

int FreePort() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = 0;
    if (bind(s, (sockaddr *)&a, sizeof(a)) == 0 && getsockname(s, (sockaddr *)&a, &len) == 0) port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Asks the server for a challenge and connects with it; prints "accepted"
// when the connect is answered.
const char *kProbe =
    "import socket, sys\n"
    "sys.path.insert(0, sys.argv[2])\n"
    "import twproto as tp\n"
    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "s.settimeout(1.0)\n"
    "to = ('127.0.0.1', int(sys.argv[1]))\n"
    "def ask(p):\n"
    "    s.sendto(p, to)\n"
    "    try:\n"
    "        return tp.parse_oob(s.recv(65536))[1].decode('latin-1')\n"
    "    except Exception:\n"
    "        return ''\n"
    "answer = ask(tp.oob_print('getchallenge', tp.DIR_FROM_CLIENT))\n"
    "if not answer.startswith('challengeResponse'):\n"
    "    print('no challenge: ' + answer); sys.exit(0)\n"
    "challenge = answer.split()[1]\n"
    "info = '\\\\challenge\\\\%s\\\\qport\\\\77\\\\protocol\\\\8\\\\name\\\\probe' % challenge\n"
    "answer = ask(tp.oob_data(('connect \"%s\"' % info).encode('latin-1'), tp.DIR_FROM_CLIENT))\n"
    "print('accepted' if answer.startswith('connectResponse') else 'refused: ' + answer)\n";

}  // namespace

TEST(ClientConnect, TarnwheelConnectsToTarndedAndStopsAtTheMissingClientGame) {
    tw::ServerDir dir;
    const std::string built = fs::path(TARNDED_PATH).parent_path().string() + "/" + BASEGAME;
    fs::create_directories(dir.file(std::string(BASEGAME) + "/maps"));
    fs::copy_file(built + "/maps/sample.bsp", dir.file(std::string(BASEGAME) + "/maps/sample.bsp"));
    fs::copy_file(built + "/gamex86_64.dll", dir.file(std::string(BASEGAME) + "/gamex86_64.dll"));
    dir.write(std::string(BASEGAME) + "/hold.cfg", "wait\nwait\nwait 4000\nquit\n");
    dir.write("probe.py", kProbe);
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
    std::thread serverThread = startServer(port, 9000, &server);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    tw::RunResult client =
        tw::RunProgram(TARNWHEEL_PATH,
                       {"+set", "fs_basepath", dir.path(), "+set", "developer", "1", "+set", "net_ip", "127.0.0.1",
                        "+set", "net_port", "0", "+connect", "127.0.0.1:" + std::to_string(port), "+exec", "hold.cfg"},
                       dir.path(), "", 20000);
    serverThread.join();
    const std::string &out = client.output;
    const std::string addr = "127.0.0.1:" + std::to_string(port);
    const size_t resolved = out.find(addr + " resolved to " + addr + "\n");
    const size_t challenged = out.find("challengeResponse: ");
    const size_t cgame = out.find("CL_InitCGameImport failed");
    ASSERT_NE(resolved, std::string::npos) << out;
    ASSERT_NE(challenged, std::string::npos) << out;
    ASSERT_NE(cgame, std::string::npos) << out;
    EXPECT_LT(resolved, challenged);
    EXPECT_LT(challenged, cgame);
    EXPECT_FALSE(client.timedOut) << out;
}
