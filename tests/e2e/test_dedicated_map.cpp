// tarnded on the shipped sample map with the sample game module, as `make
// run` starts it: the map comes up and "status" typed at the console shows it.
#include <gtest/gtest.h>

#include <string>

#include "core/files.h"
#include "e2e/e2e_util.h"

TEST(DedicatedMap, TheSampleMapRunsWithTheSampleGameAndStatusShowsIt) {
    tw::ServerDir dir;
    // The generated map and the built module sit beside the programs.
    tw::CopyBuiltGame(dir, {"maps/sample.bsp", "gamex86_64.dll"});

    auto r = dir.Run({"+set", "dedicated", "1", "+exec", "server.cfg", "+map", "sample"}, "status\nwait\nquit\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const size_t loaded = r.output.find("gamex86_64.dll): succeeded ...\n");
    const size_t spawned = r.output.find("sample game: 11 entities, 3 spawn points\n");
    const size_t status = r.output.find("map: sample\n"
                                        "num score ping name            lastmsg address               qport rate\n"
                                        "--- ----- ---- --------------- ------- --------------------- ----- -----\n"
                                        "\n");
    ASSERT_NE(loaded, std::string::npos) << r.output;
    ASSERT_NE(spawned, std::string::npos) << r.output;
    ASSERT_NE(status, std::string::npos) << r.output;
    EXPECT_LT(loaded, spawned);
    EXPECT_LT(spawned, status);
    EXPECT_NE(r.output.find("sample game: Shutdown\n"), std::string::npos) << "quit shuts the game down";
    // The first frame counts from the end of start-up, not from the clock's zero.
    EXPECT_EQ(r.output.find("Hitch warning"), std::string::npos) << r.output;
}

// The start-up benchmark's command: +quit after +map still loads the whole
// map and prints its lines, then shuts the game down cleanly.
TEST(DedicatedMap, QuitAfterMapOnTheCommandLineComesAfterTheWholeMapStart) {
    tw::ServerDir dir;
    tw::CopyBuiltGame(dir, {"maps/sample.bsp", "gamex86_64.dll"});

    auto r = dir.Run({"+set", "dedicated", "1", "+exec", "server.cfg", "+map", "sample", "+quit"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    size_t at = 0;
    for (const char *line : {"--- Common Initialization Complete --- ", "execing server.cfg\n",
                             "------ Server Initialization ------\nServer: sample\n", "gamex86_64.dll): succeeded ...\n",
                             "sample game: Init ", "sample game: 11 entities, 3 spawn points\n",
                             "------ Server Initialization Complete ------ ", "----- Server Shutdown (Server quit) -----\n",
                             "sample game: Shutdown\n", "------ Unloading Game ------\n", "---------------------------\n"}) {
        const size_t found = r.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << r.output;
        at = found;
    }
    EXPECT_EQ(r.output.find("WARNING", r.output.find("Server Initialization ------")), std::string::npos) << r.output;
}

TEST(DedicatedMap, AMissingMapIsRefusedAndStatusSaysNoServerRuns) {
    tw::ServerDir dir;
    auto r = dir.Run({"+map", "nowhere"}, "status\nmap\nquit\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Can't find map maps/nowhere.bsp\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Server is not running.\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("USAGE: map <map>\n"), std::string::npos) << r.output;
}
