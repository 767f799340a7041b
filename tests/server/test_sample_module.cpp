// The sample game module, loaded as a library through the platform's loader
// on the shipped sample map: what it spawns, where a player enters, how user
// commands move it through the map's geometry (walls, the door, a fall,
// stairs), its answer to "say", and its HUD caption surviving a saved level.
//
// Positions come from the maps' geometry (tools/mapgen): the player's box is
// x, y in [-15, 15], z in [-24, 32] about its origin, so it stands at z 24 on
// a floor at z 0 and stops 15 units short of a wall.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/client.h"
#include "core/cmd.h"
#include "server/server_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kBuildDir = fs::path(TARNDED_PATH).parent_path().string();

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Yaw of a user command, in the command's 16-bit angle units.
constexpr int16_t kFacingX = 0;
constexpr int16_t kFacingY = 16384;

class SampleModule : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // The real library, found by the loader in the base game folder.
        fs::copy_file(kBuildDir + "/" + BASEGAME + "/gamex86_64.dll", base_.file(std::string(BASEGAME) + "/gamex86_64.dll"));
        const std::string map = ReadFile(kBuildDir + "/" + BASEGAME + "/maps/sample.bsp");
        ASSERT_FALSE(map.empty());
        base_.write(std::string(BASEGAME) + "/maps/sample.bsp", map);
        SV_SetGameModuleLoader(nullptr, nullptr);
        Cvar_Set("sv_maxclients", "8");
    }

    // Connects slot n and puts its player into the world.
    gentity_t *Enter(int n) {
        client_t *cl = Occupy(n, CS_CONNECTED);
        EXPECT_EQ(ge->ClientConnect(n, qtrue), nullptr);
        usercmd_t cmd{};
        cmd.serverTime = svs.time;
        SV_ClientEnterWorld(cl, &cmd);
        return cl->gentity;
    }

    playerState &Ps(int n) { return ((gclient_t *)SV_GameClientForNum(n))->ps; }

    // Runs user commands of 50 milliseconds each for the given time.
    void Run(gentity_t *player, int16_t yaw, int8_t forward, int milliseconds) {
        usercmd_t cmd{};
        cmd.angles[1] = yaw;
        cmd.forwardmove = forward;
        cmd.serverTime = Ps(player->s.number).commandTime;
        for (int t = 0; t < milliseconds; t += 50) {
            cmd.serverTime += 50;
            ge->ClientThink(player, &cmd, nullptr);
            SV_GameErrorCheck();
        }
    }
};

}  // namespace

TEST_F(SampleModule, SpawnsTheMapsEntitiesWithTheDoorAsInlineModelOne) {
    tw::PrintCapture cap;
    Spawn("sample");
    ASSERT_NE(ge, nullptr);
    // Eight player slots, then the door and the two boxes; the world and the
    // spawn points are no entities.
    EXPECT_EQ(sv.num_entities, 8 + 3) << cap.text();
    EXPECT_NE(cap.text().find("sample game: 11 entities, 3 spawn points\n"), std::string::npos) << cap.text();

    const gentity_t *door = SV_GameEntityForNum(8);
    EXPECT_EQ(door->s.modelindex, 1);
    EXPECT_TRUE(door->r.bmodel);
    EXPECT_TRUE(door->r.linked);
    // The doorway's brush, x in [256, 288], y in [112, 144], z in [0, 128],
    // with the unit an inline model's bounds are spread by.
    EXPECT_FLOAT_EQ(door->r.mins[0], 255);
    EXPECT_FLOAT_EQ(door->r.maxs[1], 145);
    EXPECT_FALSE(CM_AreasConnected(0, 1)) << "the closed door keeps the rooms apart";
    for (int n : {9, 10}) {
        const gentity_t *box = SV_GameEntityForNum(n);
        EXPECT_TRUE(box->r.linked);
        EXPECT_FLOAT_EQ(box->s.origin[0], 480);
        EXPECT_FLOAT_EQ(box->r.absmax[2], 33) << "a 32-unit box on the floor, grown by one";
    }
    EXPECT_STREQ(sv.configstrings[CS_LEVEL_TITLE], "Tarnwheel sample map");
}

TEST_F(SampleModule, TheDoorCommandOpensAndClosesTheDoorAndItsPortal) {
    Spawn("sample");
    gentity_t *player = Enter(0);
    ASSERT_NE(player, nullptr);
    const gentity_t *door = SV_GameEntityForNum(8);
    Ps(0).origin[0] = 200;  // facing the doorway
    for (bool open : {true, false, true}) {
        Cmd_TokenizeString("door");
        ge->ClientCommand(player);
        EXPECT_EQ(CM_AreasConnected(0, 1), open);
        EXPECT_EQ(door->r.linked, !open);
    }
    // Open, the doorway lets the player through into room B.
    usercmd_t cmd{};
    cmd.forwardmove = 127;
    for (int t = 0; t < 1000; t += 50) {
        cmd.serverTime = Ps(0).commandTime + 50;
        ge->ClientThink(player, &cmd, nullptr);
    }
    EXPECT_GT(Ps(0).origin[0], 288 + 15) << "through the doorway, x 256 to 288";
}

TEST_F(SampleModule, PlayersEnterAtTheSpawnPointsInTurn) {
    Spawn("sample");
    struct Case {
        int slot;
        float x, y, z;
    } cases[] = {{0, 64, 128, 24}, {1, 128, 128, 24}, {2, 416, 128, 24}, {3, 64, 128, 24}};
    for (const Case &c : cases) {
        gentity_t *player = Enter(c.slot);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->s.number, c.slot);
        EXPECT_TRUE(player->r.linked) << c.slot;
        EXPECT_FLOAT_EQ(Ps(c.slot).origin[0], c.x) << c.slot;
        EXPECT_FLOAT_EQ(Ps(c.slot).origin[1], c.y) << c.slot;
        EXPECT_NEAR(player->s.origin[2], c.z, 0.25f) << c.slot << ": set down on the floor";
    }
}

TEST_F(SampleModule, UserCommandsMoveThePlayerUntilAWallOrTheDoorStopsIt) {
    Spawn("sample");
    gentity_t *player = Enter(0);
    ASSERT_NE(player, nullptr);
    playerState &ps = Ps(0);

    // 256 units a second toward +y, until room A's wall at y 256 meets the
    // box's face at y + 15.
    Run(player, kFacingY, 127, 250);
    EXPECT_NEAR(ps.origin[1], 128 + 64, 0.5f) << "a quarter second runs 64 units";
    EXPECT_FLOAT_EQ(ps.origin[0], 64);
    Run(player, kFacingY, 127, 1000);
    EXPECT_NEAR(ps.origin[1], 241, 0.25f) << "room A's wall at y 256 stops the box's face";
    EXPECT_NEAR(ps.origin[2], 24, 0.25f) << "the floor carries it";
    EXPECT_FLOAT_EQ(player->s.origin[1], ps.origin[1]) << "the entity follows the player";

    // Back on the doorway's line, toward +x: the closed door (an entity, not
    // the world) stops it at x 256 - 15.
    ps.origin[1] = 128;
    Run(player, kFacingX, 127, 2000);
    EXPECT_NEAR(ps.origin[0], 241, 0.25f) << "the door holds";
    EXPECT_NEAR(ps.origin[1], 128, 0.01f);

    // No command, no motion.
    float x = ps.origin[0];
    Run(player, kFacingX, 0, 500);
    EXPECT_FLOAT_EQ(ps.origin[0], x);
}

TEST_F(SampleModule, APlayerAboveTheFloorFallsOntoIt) {
    Spawn("sample");
    gentity_t *player = Enter(0);
    ASSERT_NE(player, nullptr);
    playerState &ps = Ps(0);
    ps.origin[2] = 200;
    Run(player, kFacingX, 0, 100);
    EXPECT_LT(ps.origin[2], 200) << "gravity pulls";
    EXPECT_GT(ps.origin[2], 190) << "a tenth of a second falls a few units";
    EXPECT_LT(ps.velocity[2], 0);
    Run(player, kFacingX, 0, 2000);
    EXPECT_NEAR(ps.origin[2], 24, 0.25f);
    EXPECT_FLOAT_EQ(ps.velocity[2], 0) << "standing stops the fall";
    EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD);
}

TEST_F(SampleModule, APlayerWalksUpStairs) {
    // Four 16-unit steps from x 128 up to z 64, then the wall at x 512.
    mapgen::Bsp stairs = mapgen::Stairs();
    stairs.entities = "{\n\"classname\" \"worldspawn\"\n}\n"
                      "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"96 64 24\"\n}\n";
    WriteMap("stairs", stairs);
    Spawn("stairs");
    gentity_t *player = Enter(0);
    ASSERT_NE(player, nullptr);
    playerState &ps = Ps(0);
    // A tenth of a second runs 25.6 units: the box's front at x 136.6 is on
    // the first step (x 128, top 16), short of the second (x 160).
    Run(player, kFacingX, 127, 100);
    EXPECT_NEAR(ps.origin[0], 96 + 25.6f, 0.25f);
    EXPECT_NEAR(ps.origin[2], 24 + 16, 0.25f) << "up the first step";
    Run(player, kFacingX, 127, 3000);
    EXPECT_NEAR(ps.origin[0], 512 - 15, 0.25f);
    EXPECT_NEAR(ps.origin[2], 64 + 24, 0.25f) << "on the top step";
}

TEST_F(SampleModule, SayGoesToEveryClientUnderThePlayersName) {
    Spawn("sample");
    gentity_t *one = Enter(0);
    Enter(1);
    ASSERT_NE(one, nullptr);
    char userinfo[] = "\\name\\Ada\\rate\\5000";
    ge->ClientUserinfoChanged(one, userinfo);
    int since0 = svs.clients[0].reliableSequence, since1 = svs.clients[1].reliableSequence;
    Cmd_TokenizeString("say hello there");
    ge->ClientCommand(one);
    for (auto [slot, since] : {std::pair{0, since0}, std::pair{1, since1}}) {
        std::vector<std::string> commands = Commands(&svs.clients[slot], since);
        ASSERT_EQ(commands.size(), 1u) << slot;
        EXPECT_EQ(commands[0], "print \"Ada: hello there\n\"") << slot;
    }
}

TEST_F(SampleModule, ItsHudCaptionIsKeptInASavedLevel) {
    Spawn("sample");
    ASSERT_NE(Enter(0), nullptr);
    hudDrawElement_t &caption = cls.hudDrawElements[0];
    EXPECT_STREQ(caption.string, "Tarnwheel sample game");
    EXPECT_STREQ(caption.fontName, "verdana-14");
    EXPECT_EQ(caption.iWidth, 256);
    ge->WriteLevel("save/test.sav", qfalse);
    CL_ClearHudDrawState();
    EXPECT_STREQ(caption.string, "");
    ASSERT_TRUE(ge->ReadLevel("save/test.sav"));
    EXPECT_STREQ(caption.string, "Tarnwheel sample game");
    EXPECT_STREQ(caption.fontName, "verdana-14");
    EXPECT_EQ(caption.iHeight, 16);
    EXPECT_FLOAT_EQ(caption.fAlpha, 1.0f);
    EXPECT_FLOAT_EQ(cls.hudDrawElements[255].vColor[2], 1.0f) << "untouched elements come back as reset";
}

TEST_F(SampleModule, ASavedGameComesBackWithItsOpenDoorAndCaption) {
    Cvar_Set2("cl_running", "1", qtrue);  // saves need a client program
    Spawn("sample");
    SV_ServerLoaded();
    gentity_t *player = Enter(0);
    ASSERT_NE(player, nullptr);
    Ps(0).origin[0] = 200;  // facing the doorway
    Cmd_TokenizeString("door");
    ge->ClientCommand(player);
    ASSERT_TRUE(CM_AreasConnected(0, 1));
    {
        tw::PrintCapture cap;
        SV_SaveGame("door", qfalse);
        EXPECT_EQ(cap.text(), "Saving to doorDone.\n");
    }
    Cmd_TokenizeString("door");
    ge->ClientCommand(player);
    ASSERT_FALSE(CM_AreasConnected(0, 1));
    CL_ClearHudDrawState();

    Cmd_ExecuteString("loadgame door");
    EXPECT_TRUE(svs.loadedSaveGame);
    EXPECT_TRUE(CM_AreasConnected(0, 1)) << "the portal state comes from the server file";
    EXPECT_STREQ(cls.hudDrawElements[0].string, "Tarnwheel sample game") << "the caption from the level file";
    // The entities come from the level file, after the one player slot a
    // single-player game has: the door open as saved, the boxes where they stood.
    ASSERT_EQ(sv.num_entities, 1 + 3);
    const gentity_t *door = SV_GameEntityForNum(1);
    EXPECT_EQ(door->s.modelindex, 1);
    EXPECT_TRUE(door->r.bmodel);
    EXPECT_FALSE(door->r.linked) << "saved open";
    for (int n : {2, 3}) {
        const gentity_t *box = SV_GameEntityForNum(n);
        EXPECT_TRUE(box->r.linked);
        EXPECT_FLOAT_EQ(box->s.origin[0], 480);
        EXPECT_FLOAT_EQ(box->r.absmax[2], 33);
    }
    // The spawn points came back too: a player enters at the first one.
    ASSERT_NE(Enter(0), nullptr);
    Spawn("sample");
    ASSERT_NE(Enter(0), nullptr);
    const vec3_t spawned = {Ps(0).origin[0], Ps(0).origin[1], Ps(0).origin[2]};
    Cmd_ExecuteString("loadgame door");
    ASSERT_NE(Enter(0), nullptr);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(Ps(0).origin[i], spawned[i]);
    Cvar_Set2("cl_running", "0", qtrue);
}

// A level file that breaks off or holds what the game never writes is
// refused whole, never half spawned.
TEST_F(SampleModule, ABrokenLevelFileIsRefused) {
    Spawn("sample");
    ge->WriteLevel("save/whole.sav", qfalse);
    void *buffer;
    const int length = FS_ReadFile("save/whole.sav", &buffer);
    ASSERT_GT(length, 0);
    const std::string whole((const char *)buffer, length);
    FS_FreeFile(buffer);
    ASSERT_TRUE(ge->ReadLevel("save/whole.sav"));
    EXPECT_EQ(sv.num_entities, 8 + 3);

    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut inside the entities", whole.substr(0, whole.size() / 8)},
        {"spawn count too large", "65\n"},
        {"negative entity count", "0\n-1\n"},
        {"entity count past the world", "0\n5000\n"},
        {"an unknown kind", "0\n1\n7\n0\n0\n0\n0\n0\n0\n"},
        {"a door without a model", "0\n1\n1\n0\n0\n0\n0\n0\n0\n0\n0\n"},
        {"a word for a number", "zero\n"},
    };
    for (const auto &c : cases) {
        fileHandle_t f = FS_FOpenFileWrite("save/broken.sav");
        FS_Write(c.text.data(), (int)c.text.size(), f);
        FS_FCloseFile(f);
        tw::PrintCapture cap;
        EXPECT_FALSE(ge->ReadLevel("save/broken.sav")) << c.what;
        EXPECT_NE(cap.text().find("is not a level this game wrote"), std::string::npos) << c.what << cap.text();
    }
}

// An error raised under a call into the game shuts the server down, game
// and all, before it unwinds through the game's own frames: the library
// must still be there for that, and be closed once the call is over.
TEST_F(SampleModule, AnErrorFromInsideTheGameUnwindsThroughItAndUnloadsIt) {
    struct Case {
        const char *command;
        const char *message;
    } cases[] = {
        {"sample_fault error", "sample game: fault asked for"},
        {"sample_fault import", "SV_GameDropClient: bad clientNum -1"},
    };
    for (const Case &c : cases) {
        Spawn("sample");
        ASSERT_NE(ge, nullptr) << c.command;
        sv.state = SERVER_GAME;  // the console's commands reach a running game
        tw::PrintCapture cap;
        Cmd_TokenizeString(c.command);
        EXPECT_EQ(tw::DropError([] { EXPECT_TRUE(SV_GameCommand()); }), c.message) << cap.text();
        Com_ResetErrorState();
        EXPECT_EQ(ge, nullptr) << c.command;
        EXPECT_NE(cap.text().find("sample game: Shutdown\n"), std::string::npos) << cap.text();
        EXPECT_NE(cap.text().find("------ Unloading Game ------\n"), std::string::npos) << cap.text();
    }
    // Unloaded for real: the next map loads and runs the module again.
    Spawn("sample");
    ASSERT_NE(ge, nullptr);
    EXPECT_EQ(sv.num_entities, 8 + 3);
}
