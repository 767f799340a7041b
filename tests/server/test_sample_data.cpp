// The shipped sample data: the map the build generates and the server
// configuration, together, bring a server into the game state.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/cmd.h"
#include "server/server_fixture.h"

namespace fs = std::filesystem;

namespace {

// Takes the generated map from beside the server binary and the configuration from the sample data
// folder, copies both into the fixture's base folder, and starts the map as a server would. The
// configuration has to run before the spawn, because it chooses the game type the spawn uses.
const std::string kBuiltData = fs::path(TARNDED_PATH).parent_path().string() + "/" + BASEGAME;

// A file that can't be opened gives an empty string rather than an error, which is why the test
// asserts that the map isn't empty.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST_F(ServerTest, SampleMapAndServerConfigurationRunAMultiplayerGame) {
    const std::string map = ReadFile(kBuiltData + "/maps/sample.bsp");
    ASSERT_FALSE(map.empty()) << "the build generates " << kBuiltData << "/maps/sample.bsp";
    base_.write(std::string(BASEGAME) + "/maps/sample.bsp", map);
    base_.write(std::string(BASEGAME) + "/server.cfg",
                ReadFile(std::string(SAMPLE_DATA_DIR) + "/" + BASEGAME + "/server.cfg"));

    Cbuf_ExecuteText(EXEC_NOW, "exec server.cfg\n");
    // Runs whatever exec left in the command buffer, so the configured values are in place before
    // the game type is read.
    Cbuf_Execute(0);
    // The map command applies the latched game type before it spawns.
    Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH);
    EXPECT_NE(Cvar_VariableIntegerValue("g_gametype"), 0);

    Spawn("sample");
    EXPECT_EQ(sv.state, SERVER_GAME) << "a multiplayer game runs its frames at once";
    EXPECT_EQ(svs.numSnapshotEntities, 2048 * svs.numClients);
    const std::string entities = CM_EntityString();
    EXPECT_NE(entities.find("\"classname\" \"info_player_deathmatch\""), std::string::npos) << entities;
    EXPECT_NE(entities.find("\"classname\" \"info_player_start\""), std::string::npos) << entities;
    EXPECT_STREQ(sv.configstrings[CS_MODELS + 1], "*1") << "the door is an inline model";
    EXPECT_EQ(CM_NumClusters(), 3);
    // Compared as std::string, so the text counts and not the pointers.
    EXPECT_EQ(Info_ValueForKey(sv.configstrings[CS_SERVERINFO], "g_gametype"),
              std::string(Cvar_VariableString("g_gametype")));
}
