// tarnded's server half before any map: its cvars and the sector listing
// are registered, and the sample server configuration asks for a
// multiplayer game type, waiting as a latched value for the first map, and
// browsers read that game type's name once the map runs.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "e2e/e2e_util.h"
#include "support/udp_peer.h"

TEST(DedicatedServer, SampleServerConfigurationAsksForAMultiplayerGame) {
    tw::ServerDir dir;
    auto r = dir.Run({"+exec", "server.cfg", "+g_gametype", "+sv_maxclients", "+sectorlist", "+quit"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("execing server.cfg\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"g_gametype\" is:\"0\", the default\nlatched: \"1\"\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\"sv_maxclients\" is:\"8\""), std::string::npos) << r.output;
    // No map yet: the sector pool is listed, empty.
    EXPECT_NE(r.output.find("sector 0: 0 entities\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("sector 63: 0 entities\n"), std::string::npos) << r.output;
}

// The shipped configuration sets the latched game type and its name with
// "set" before the first map; the map start applies both, so a browser's
// getinfo and getstatus and a GameSpy query all read "Free-For-All".
TEST(DedicatedServer, BrowsersReadTheGameTypeNameTheConfigurationSets) {
    tw::ServerDir dir;
    tw::CopyBuiltGame(dir, {"maps/sample.bsp", "gamex86_64.dll"});
    tw::UdpPeer browser;
    const int port = tw::UdpPeer().port(), gamespy = tw::UdpPeer().port();
    tw::RunResult server;
    std::thread run([&] {
        server = dir.Run({"+set", "net_port", std::to_string(port), "+set", "net_gamespy_port", std::to_string(gamespy),
                          "+set", "net_ip", "127.0.0.1", "+set", "sv_gamespymaster", "127.0.0.1:9", "+exec",
                          "server.cfg", "+map", "sample"},
                         "", 6000);
    });
    // Asks until the map is up (or the server's life is over).
    auto ask = [&browser](int to, const std::string &query) {
        std::string reply;
        for (int i = 0; i < 40 && reply.empty(); i++) {
            browser.SendText(to, query);
            if (!browser.Receive(&reply, 200)) reply.clear();
        }
        return reply;
    };
    // Connectionless packets: the marker, the direction byte (from a client).
    const std::string oob = std::string(4, '\xff') + "\x02";
    const std::string info = ask(port, oob + "getinfo x");
    const std::string status = ask(port, oob + "getstatus y");
    const std::string spy = ask(gamespy, "\\info\\");
    run.join();
    EXPECT_NE(info.find("\\gametypestring\\Free-For-All"), std::string::npos) << info << server.output;
    EXPECT_NE(status.find("\\g_gametypestring\\Free-For-All"), std::string::npos) << status;
    EXPECT_NE(spy.find("\\gametype\\Free-For-All"), std::string::npos) << spy;
}
