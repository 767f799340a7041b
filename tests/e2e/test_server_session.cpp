// tarnded as players and server browsers meet it over UDP on 127.0.0.1:
// queries, challenges, a connect, the gamestate, moves into the game, a
// client command, a hundred snapshots, players seen only through an open
// door, rcon, a zombie freed and a client timing out, a download, and shots
// naming the sounds their model's aliases picked by weight. The other
// side is sv_session.py, written on the tests' own protocol library so a
// fault the engine's two ends share still shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "e2e/e2e_util.h"

namespace fs = std::filesystem;

namespace {

tw::RunResult RunSession(const tw::ServerDir &dir, const std::string &mode) {
    tw::CopyBuiltGame(dir, {"maps/sample.bsp", "gamex86_64.dll"});
    fs::create_directories(dir.file("packets"));
    std::vector<std::string> args = {std::string(TEST_SOURCE_DIR) + "/e2e/sv_session.py", TARNDED_PATH, dir.path(),
                                     std::string(TEST_SOURCE_DIR) + "/support", dir.file("packets")};
    if (!mode.empty()) args.push_back(mode);
    return tw::RunProgram("/usr/bin/python3", args, dir.path(), "", 100000);
}

}  // namespace

TEST(ServerSession, PlayersAndBrowsersSeeTheServerTheProtocolPromises) {
    tw::ServerDir dir;
    auto r = RunSession(dir, "");
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << tw::ScenarioFailure(r.output) << r.output;
    EXPECT_NE(r.output.find("PASS\n"), std::string::npos) << tw::ScenarioFailure(r.output) << r.output;
}

// Not a benchmark: 100,000 datagrams of junk and connectionless commands,
// after which the server still answers, keeps its player and has not grown.
TEST(ServerSession, AFloodOfDatagramsLeavesTheServerAnsweringAndItsPlayerConnected) {
    tw::ServerDir dir;
    auto r = RunSession(dir, "flood");
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << tw::ScenarioFailure(r.output) << r.output;
    EXPECT_NE(r.output.find("PASS\n"), std::string::npos) << tw::ScenarioFailure(r.output) << r.output;
}

// A connecting client fetches a referenced pk3 (the one the map comes
// from) block by block and gets exactly its bytes; a pk3 the server does
// not reference is refused with the server's reason.
TEST(ServerSession, AClientDownloadsAReferencedPk3AndIsRefusedAnother) {
    tw::ServerDir dir;
    auto r = RunSession(dir, "download");
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << tw::ScenarioFailure(r.output) << r.output;
    EXPECT_NE(r.output.find("ok downloaded"), std::string::npos) << tw::ScenarioFailure(r.output) << r.output;
    EXPECT_NE(r.output.find("PASS\n"), std::string::npos) << tw::ScenarioFailure(r.output) << r.output;
}

// A failure message starts with the step the scenario failed after and the
// values it names, however much the programs printed around it.
TEST(ServerSession, AFailedScenarioIsNamedByItsFailLine) {
    const struct {
        std::string output, head;
    } cases[] = {
        {"ok getinfo\nFAIL after step \"getinfo\": no players yet: ['x']\n--- the server printed:\nFAIL junk",
         "FAIL after step \"getinfo\": no players yet: ['x']\n--- all it printed:\n"},
        {"ok a\nFAIL after step \"a\": 1 != 2", "FAIL after step \"a\": 1 != 2\n--- all it printed:\n"},
        {"server: NOT A FAIL here\nok a\nPASS\n", "the scenario printed no FAIL line\n"},
        {"", "the scenario printed no FAIL line\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(tw::ScenarioFailure(c.output), c.head) << c.output;
}

// The sample game gives the player model two weighted shot sounds (1 and 3)
// through the model-alias imports; 400 shots over the wire name the light
// one about a quarter of the time.
TEST(ServerSession, ShotsNameTheSoundTheirModelsAliasPickedByWeight) {
    tw::ServerDir dir;
    auto r = RunSession(dir, "shots");
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << tw::ScenarioFailure(r.output) << r.output;
    EXPECT_NE(r.output.find("ok 400 shots"), std::string::npos) << tw::ScenarioFailure(r.output) << r.output;
    EXPECT_NE(r.output.find("PASS\n"), std::string::npos) << tw::ScenarioFailure(r.output) << r.output;
}
