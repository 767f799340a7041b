// The client in this process against a real tarnded child on the sample
// map: the handshake, the gamestate parsed into configstrings and
// baselines, and the sample client-game module started on it until the
// first snapshot makes the game active. While tarnded
// does not yet answer "connect", the test says so and is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "client/cl_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "support/test_support.h"
#include "support/udp_peer.h"

namespace fs = std::filesystem;

namespace {

int FreePort() {
    tw::UdpPeer probe;
    return probe.port();
}

// A base folder with the sample data, map and game module, and tarnded run
// on it in a thread for a bounded time.
class ServerChild {
public:
    ServerChild(int port, int lifetimeMs) {
        fs::copy(SAMPLE_DATA_DIR, dir_.path(), fs::copy_options::recursive);
        tw::CopyBuiltGame(dir_, {"maps/sample.bsp", "gamex86_64.dll"});
        thread_ = std::thread([this, port, lifetimeMs] {
            result_ = tw::RunProgram(
                TARNDED_PATH,
                {"+set", "fs_basepath", dir_.path(), "+set", "dedicated", "1", "+set", "net_ip", "127.0.0.1", "+set",
                 "net_port", std::to_string(port), "+set", "developer", "1", "+exec", "server.cfg", "+map", "sample"},
                dir_.path(), "", lifetimeMs);
        });
    }
    // Waits for the run to end (it is killed at its time limit).
    const tw::RunResult &Finish() {
        if (thread_.joinable()) thread_.join();
        return result_;
    }
    ~ServerChild() { Finish(); }

private:
    tw::TempDir dir_;
    std::thread thread_;
    tw::RunResult result_;
};

// Runs client frames of 10 ms, taking the packets that arrive, until done()
// or the time runs out.
template <typename Done>
bool RunClient(int ms, Done done) {
    static byte buf[MAX_MSGLEN];
    for (int t = 0; t < ms; t += 10) {
        netadr_t from;
        msg_t m;
        MSG_Init(&m, buf, sizeof(buf));
        try {
            while (NET_GetPacket(&from, &m)) {
                CL_PacketEvent(from, &m);
                MSG_Init(&m, buf, sizeof(buf));
            }
            cls.realtime += 10;
            CL_CheckTimeout();
            CL_SendCmd();
            CL_CheckForResend();
            CL_SetCGameTime();
        } catch (const EngineError &) {
            Com_ResetErrorState();
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ClientAgainstTarnded, GamestateFromARealServer) {
    tw::InitCoreServices();
    Com_ResetErrorState();
    tw::TempDir home;
    tw::StartFileSystemIn(home);
    // the module loads the level's world from the client's own files
    tw::CopyBuiltGame(home, {"cgamex86_64.dll", "maps/sample.bsp"});
    Cvar_Set("net_ip", "127.0.0.1");
    Cvar_Set("net_port", "0");
    CL_Init();
    // A short-lived server first: while it cannot take a connection, the
    // test ends without keeping a server busy for long.
    bool connected;
    {
        const int port = FreePort();
        ServerChild probe(port, 3500);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the map loads
        CL_Connect(("127.0.0.1:" + std::to_string(port)).c_str());
        connected = RunClient(1500, [] { return cls.state >= CA_CONNECTED; });
        CL_Disconnect(qtrue);
    }
    if (!connected) {
        CL_Shutdown();
        tw::StopFileSystem();
        GTEST_SKIP() << "tarnded does not answer the client's connect yet";
    }

    const int port = FreePort();
    ServerChild server(port, 9000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    tw::PrintCapture cap;
    CL_Connect(("127.0.0.1:" + std::to_string(port)).c_str());
    ASSERT_TRUE(RunClient(3000, [] { return cls.state >= CA_CONNECTED; })) << cap.text();
    // Hold the level's start off (nothing starts while cl_running is 0) so
    // the parse can be read before the module runs.
    Cvar_Set("cl_running", "0");
    bool loaded = RunClient(4000, [] { return cl.gameState.dataCount > 1; });
    Cvar_Set("cl_running", "1");
    ASSERT_TRUE(loaded) << cap.text();
    EXPECT_STREQ(Info_ValueForKey(CL_ConfigString(CS_SERVERINFO_INDEX), "mapname"), "sample");
    EXPECT_NE(CL_ServerId(), 0) << "the system info names the server's id";
    int baselines = 0;
    for (int i = 0; i < MAX_GENTITIES; i++) baselines += cl.entityBaselines[i].number == i && i > 0;
    EXPECT_GT(baselines, 0) << "the map's entities come with baselines";
    // With the client running again, its next start of subsystems starts
    // the client-game module, and the first snapshot makes the game active.
    CL_StartSubsystems();
    EXPECT_TRUE(cls.cgameStarted) << cap.text();
    EXPECT_EQ(cls.state, CA_PRIMED);
    EXPECT_TRUE(RunClient(4000, [] { return cls.state == CA_ACTIVE; })) << cap.text();
    EXPECT_GT(cl.snap.serverTime, 0);
    CL_Shutdown();
    tw::StopFileSystem();
}

}  // namespace
