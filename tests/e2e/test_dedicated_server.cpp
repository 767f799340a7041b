// tarnded's server half before any map: its cvars and the sector listing
// are registered, and the sample server configuration asks for a
// multiplayer game type, waiting as a latched value for the first map.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_util.h"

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
