// The sample game module, loaded as a library through the platform's loader
// on the shipped sample map: what it spawns, where a player enters, how user
// commands move it through the map's geometry (walls, the door, a fall,
// stairs), its answer to "say", its HUD caption surviving a saved level, and
// shots at its hand-posed target through hit-location traces.
//
// Positions come from the maps' geometry (tools/mapgen): the player's box is
// x, y in [-15, 15], z in [-24, 32] about its origin, so it stands at z 24 on
// a floor at z 0 and stops 15 units short of a wall.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "animgen/animgen.h"
#include "client/client.h"
#include "core/alias.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/hud_elements.h"
#include "server/server_fixture.h"
#include "tiki/skel_pose.h"
#include "tiki/tiki.h"
#include "tiki/tiki_anim_queries.h"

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
        tw::CopyBuiltGame(base_, {"gamex86_64.dll"});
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
        // it blocks exactly while closed; open, it is on its way up
        EXPECT_EQ(door->r.linked && door->r.contents != 0, !open);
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

// The door rises into the wall over its doorway as the frames run, is
// drawn on its way (a linked entity with its inline model), and leaves
// the world once up; closed, it blocks at once and comes down again.
TEST_F(SampleModule, TheDoorRisesOutOfTheDoorwayAndComesBackDown) {
    Spawn("sample");
    gentity_t *player = Enter(0);
    ASSERT_NE(player, nullptr);
    gentity_t *door = SV_GameEntityForNum(8);
    int time = svs.time;
    auto run = [&](int msec) {
        for (int t = 0; t < msec; t += 50) ge->RunFrame(time += 50, 50);
    };
    run(100);
    EXPECT_FLOAT_EQ(door->s.origin[2], 0) << "a closed door stays";
    const float closedBottom = door->r.absmin[2];
    Cmd_TokenizeString("door");
    ge->ClientCommand(player);
    run(250);
    EXPECT_TRUE(door->r.linked) << "drawn while it moves";
    EXPECT_EQ(door->s.modelindex, 1);
    EXPECT_NEAR(door->s.origin[2], 64, 0.5f) << "256 units a second";
    EXPECT_NEAR(door->r.absmin[2], closedBottom + 64, 0.5f) << "its bounds go with it";
    run(500);
    EXPECT_FLOAT_EQ(door->s.origin[2], 128);
    EXPECT_FALSE(door->r.linked) << "up in the wall, out of the world";
    EXPECT_TRUE(CM_AreasConnected(0, 1));

    Cmd_TokenizeString("door");
    ge->ClientCommand(player);
    EXPECT_FALSE(CM_AreasConnected(0, 1));
    EXPECT_TRUE(door->r.linked);
    EXPECT_NE(door->r.contents, 0) << "blocks at once";
    run(250);
    EXPECT_NEAR(door->s.origin[2], 64, 0.5f);
    run(500);
    EXPECT_FLOAT_EQ(door->s.origin[2], 0);
    EXPECT_TRUE(door->r.linked);
    // closed again, it stops the player on the doorway's line
    Ps(0).origin[0] = 200;
    Ps(0).origin[1] = 128;
    usercmd_t cmd{};
    cmd.forwardmove = 127;
    for (int t = 0; t < 1000; t += 50) {
        cmd.serverTime = Ps(0).commandTime + 50;
        ge->ClientThink(player, &cmd, nullptr);
    }
    EXPECT_LT(Ps(0).origin[0], 256) << "the door holds";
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
    hudDrawElement_t &caption = com_hudDrawElements[0];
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
    EXPECT_FLOAT_EQ(com_hudDrawElements[255].vColor[2], 1.0f) << "untouched elements come back as reset";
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
    EXPECT_STREQ(com_hudDrawElements[0].string, "Tarnwheel sample game") << "the caption from the level file";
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

/* ------------------------------------------------------ shooting a target */

namespace {

// The target is a skeleton of the hit-location bones (tests/server/
// dummy_skeleton.py), posed by the module: the head bone 50 units over the
// feet, upright. It stands facing back at the shooter, whose eye is 26
// units over its origin: at z 50 when it stands on the floor.
class SampleTarget : public SampleModule {
protected:
    void SetUp() override {
        SampleModule::SetUp();
        const std::string game = base_.path() + "/" + BASEGAME;
        const std::string command =
            std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/server/dummy_skeleton.py " + game;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        base_.write(std::string(BASEGAME) + "/models/dummy.tik",
                    "TIKI\nsetup\n{\npath models\nskelmodel dummy.skd\n}\nanimations\n{\nidle idle.skc\n}\n");
        base_.write(std::string(BASEGAME) + "/models/idle.skc",
                    animgen::WriteV14(animgen::Make({"Bip01 rot"}, 2, true)));
        Spawn("sample");
        player_ = Enter(0);
        ASSERT_NE(player_, nullptr);
        Run(player_, kFacingX, 0, 50);  // facing +x from (64, 128, 24)
        Ps(0).origin[2] = 24;  // just on the floor, not the hair above it the move leaves
    }

    // The module's answer to a client command.
    std::string Command(const std::string &text) {
        const int since = svs.clients[0].reliableSequence;
        Cmd_TokenizeString(text.c_str());
        ge->ClientCommand(player_);
        SV_GameErrorCheck();
        const std::vector<std::string> replies = Commands(&svs.clients[0], since);
        return replies.empty() ? "" : replies.back();
    }

    // The numbers after "at" in a reply.
    static void Where(const std::string &reply, float out[3]) {
        const size_t at = reply.rfind(" at ");
        ASSERT_NE(at, std::string::npos) << reply;
        ASSERT_EQ(sscanf(reply.c_str() + at, " at %f %f %f", &out[0], &out[1], &out[2]), 3) << reply;
    }

    gentity_t *player_ = nullptr;
};

// sqrt(1 - c^2) as the hit-location trace approximates it above c = 0.5.
double Chord(double c) {
    return (((((6580.58002318442 - 1507.55394345521 * c) * c - 11860.0735285953) * c + 11290.7510782536) * c -
             5986.89654545347) * c + 1675.66417006387) * c - 192.426950291139;
}

}  // namespace

TEST_F(SampleTarget, AHeadShotNamesTheHeadWhereTheSphereIsEntered) {
    EXPECT_EQ(Command("dummy"), "print \"dummy 11 at 192.0 128.0 0.0\n\"");
    const gentity_t *dummy = SV_GameEntityForNum(11);
    ASSERT_NE(dummy->r.tiki, nullptr) << "the target has its skeleton";
    EXPECT_FLOAT_EQ(dummy->s.angles[1], 180);

    // Turned to face the shooter, location 0's sphere (radius 5, offset
    // (2.5, 3.5, 0) from the head bone) is centred at (189.5, 124.5, 50):
    // the shot along y 128, z 50 passes 3.5 from its centre and enters it
    // k(0.7) x 5 before the closest point, x 189.5.
    const std::string reply = Command("shoot");
    EXPECT_EQ(reply.rfind("print \"shot hit entity 11 location 0 (Bip01 Head) at ", 0), 0u) << reply;
    float at[3];
    Where(reply, at);
    EXPECT_NEAR(at[0], 189.5 - 5 * Chord(0.7), 0.011);
    EXPECT_NEAR(at[1], 128, 0.011);
    EXPECT_NEAR(at[2], 50, 0.011);
}

TEST_F(SampleTarget, AShotBesideTheBodyGoesOnToTheWall) {
    Command("dummy");
    // 30 units to the side: inside the grown bounds, clear of every sphere
    // (the arms' are 12 to the side, with radii of at most 7).
    Ps(0).origin[1] = 158;
    const std::string reply = Command("shoot");
    EXPECT_EQ(reply.rfind("print \"shot hit the world at ", 0), 0u) << reply;
    float at[3];
    Where(reply, at);
    EXPECT_NEAR(at[0], 256, 0.2f) << "the wall between the rooms";
    EXPECT_NEAR(at[1], 158, 0.01f);
}

TEST_F(SampleTarget, APlayerBehindAWallIsNotHitThroughIt) {
    // Off the doorway's line, the target stands in room B, the wall between.
    Ps(0).origin[1] = 60;
    EXPECT_EQ(Command("dummy 300"), "print \"dummy 11 at 364.0 60.0 0.0\n\"");
    std::string reply = Command("shoot");
    EXPECT_EQ(reply.rfind("print \"shot hit the world at ", 0), 0u) << reply;
    float at[3];
    Where(reply, at);
    EXPECT_NEAR(at[0], 256, 0.2f);
    // Moved in front of the wall, the same shot finds it.
    SV_GameEntityForNum(11)->s.origin[0] = 200;
    SV_LinkEntity(SV_GameEntityForNum(11));
    reply = Command("shoot");
    EXPECT_EQ(reply.rfind("print \"shot hit entity 11 location 0 ", 0), 0u) << reply;
}

TEST_F(SampleTarget, TheDebugDrawingNamesTheHitWithTheCvarSet) {
    Command("dummy");
    Cvar_Set("sv_deeptracedebug", "1");
    tw::PrintCapture cap;
    Command("shoot");
    Cvar_Set("sv_deeptracedebug", "0");
    EXPECT_NE(cap.text().find("Hit 0 'Bip01 Head'\n"), std::string::npos) << cap.text();
}

// A model's aliases go to its own list, made on the first one: picked by
// weight among the names of the prefix (never one with '_' after it),
// looked up, and dumped by both slots.
TEST_F(SampleTarget, AModelsAliasesArePickedByWeightFromItsOwnList) {
    Command("dummy");
    dtiki_s *tiki = SV_GameEntityForNum(11)->r.tiki;
    ASSERT_NE(tiki, nullptr);
    const game_import_t *gi = SV_GameImports();
    EXPECT_EQ(gi->Alias_FindRandom(tiki, "step", nullptr), nullptr) << "no list yet";
    EXPECT_TRUE(gi->Alias_Add(tiki, "Step1", "step_a.wav", "weight 1"));
    EXPECT_TRUE(gi->Alias_Add(tiki, "step2", "step_b.wav", "weight 3"));
    EXPECT_TRUE(gi->Alias_Add(tiki, "step_alt", "step_c.wav", ""));
    AliasList *list = TIKI_GetAliasList(tiki, qfalse);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->dirty);
    gi->Alias_Lookup(tiki, "step1");
    EXPECT_FALSE(list->dirty) << "the lookup sorted the list";
    EXPECT_EQ(Alias_Find("step1"), nullptr) << "nothing went to the global list";

    const int draws = 4000;
    int light = 0;
    for (int i = 0; i < draws; i++) {
        void *node = nullptr;
        const char *name = gi->Alias_FindRandom(tiki, "step", &node);
        ASSERT_NE(name, nullptr);
        ASSERT_STRNE(name, "step_c.wav");
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(static_cast<AliasListNode *>(node)->realName, name);
        light += !strcmp(name, "step_a.wav");
    }
    EXPECT_NEAR(light / (double)draws, 0.25, 0.03);

    Cvar_Set("developer", "1");
    tw::PrintCapture cap;
    gi->Alias_Dump(tiki);
    gi->Alias_Dump2(tiki);
    Cvar_Set("developer", "0");
    const std::string text = cap.text();
    const std::string head = "Alias List: " + std::string(TIKI_Name(tiki)) + "\n";
    const size_t first = text.find(head);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(head, first + 1), std::string::npos) << "both slots dump: " << text;
    EXPECT_NE(text.find("3 total aliases\n"), std::string::npos) << text;
}

// With the player model on disk, players entering give it two shot sounds,
// the heavy one three times as likely: each shot names the one it picked.
TEST_F(SampleTarget, WithThePlayerModelEachShotNamesTheSoundItsAliasPicked) {
    base_.write(std::string(BASEGAME) + "/models/player.tik",
                "TIKI\nsetup\n{\npath models\nskelmodel dummy.skd\n}\nanimations\n{\nidle idle.skc\n}\n");
    ASSERT_NE(Enter(1), nullptr);  // the aliases are added as a player enters
    ASSERT_NE(Enter(2), nullptr);  // and only once
    int light = 0, heavy = 0;
    for (int i = 0; i < 400; i++) {
        svs.clients[0].reliableAcknowledge = svs.clients[0].reliableSequence;  // read, as a client would
        const int since = svs.clients[0].reliableSequence;
        Cmd_TokenizeString("shoot");
        ge->ClientCommand(player_);
        SV_GameErrorCheck();
        const std::vector<std::string> replies = Commands(&svs.clients[0], since);
        ASSERT_EQ(replies.size(), 2u);
        light += replies[0] == "print \"shot sound sound/weapons/shot_light.wav\n\"";
        heavy += replies[0] == "print \"shot sound sound/weapons/shot_heavy.wav\n\"";
    }
    EXPECT_EQ(light + heavy, 400);
    EXPECT_NEAR(light / 400.0, 0.25, 0.07);
}

// With sv_deeptracedebug set the shot is drawn in the engine's shared debug
// lines, from the eye to where it stopped with a cross there, and drawn
// again every frame until the cvar is cleared or the game goes.
TEST_F(SampleTarget, WithTheDebugCvarTheShotIsDrawnInTheSharedLines) {
    Com_InitDebugLines();
    Command("shoot");
    EXPECT_EQ(com_numDebugLines, 0) << "nothing drawn without the cvar";
    Cvar_Set("sv_deeptracedebug", "1");
    const std::string reply = Command("shoot");
    float at[3];
    Where(reply, at);
    ASSERT_EQ(com_numDebugLines, 4);
    const debugline_t *lines = static_cast<const debugline_t *>(com_debugLines);
    const float eye[3] = {64, 128, 50};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(lines[0].start[i], eye[i], 0.01f) << i;
        EXPECT_NEAR(lines[0].end[i], at[i], 0.01f) << i;
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(lines[1 + k].start[i], at[i] - (i == k ? 8 : 0), 0.01f) << k << i;
            EXPECT_NEAR(lines[1 + k].end[i], at[i] + (i == k ? 8 : 0), 0.01f) << k << i;
        }
    }
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(lines[k].color[0], 1.0f);
        EXPECT_EQ(lines[k].color[1], 1.0f);
        EXPECT_EQ(lines[k].color[2], 0.0f);
        EXPECT_EQ(lines[k].alpha, 1.0f);
        EXPECT_EQ(lines[k].pattern, 0xFFFF);
    }
    ge->RunFrame(svs.time + 50, 50);
    EXPECT_EQ(com_numDebugLines, 4) << "drawn again in the next frame";
    Cvar_Set("sv_deeptracedebug", "0");
    ge->RunFrame(svs.time + 100, 50);
    EXPECT_EQ(com_numDebugLines, 0);
    Cvar_Set("sv_deeptracedebug", "1");
    ge->RunFrame(svs.time + 150, 50);
    EXPECT_EQ(com_numDebugLines, 4);
    SV_Shutdown("the game goes");
    EXPECT_EQ(com_numDebugLines, 0) << "the game's lines go with it";
    Cvar_Set("sv_deeptracedebug", "0");
}

TEST_F(SampleTarget, WithoutItsModelTheTargetIsABox) {
    // Not loaded before the first target: a broken file is all there is.
    base_.write(std::string(BASEGAME) + "/models/dummy.tik", "not a model");
    Command("dummy");
    EXPECT_EQ(SV_GameEntityForNum(11)->r.tiki, nullptr);
    // The box's near face, 15 units short of its origin.
    const std::string reply = Command("shoot");
    EXPECT_EQ(reply.rfind("print \"shot hit entity 11 at ", 0), 0u) << reply;
    float at[3];
    Where(reply, at);
    EXPECT_NEAR(at[0], 177, 0.2f);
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

TEST_F(SampleTarget, TheModelImportsAnswerAsTheModelQueriesDo) {
    Command("dummy");
    gentity_t *dummy = SV_GameEntityForNum(11);
    dtiki_s *tiki = dummy->r.tiki;
    ASSERT_NE(tiki, nullptr);
    const game_import_t *gi = SV_GameImports();
    const int idle = TIKI_Anim_NumForName(tiki, "idle");
    ASSERT_GE(idle, 0) << "the model has its animation";
    const int head = TIKI_Tag_NameToNum(tiki, "Bip01 Head");
    ASSERT_GE(head, 0);

    // Each import beside the query it stands for, on the posed target; the
    // unknown animation shows the import keeps the query's checks.
    struct Case {
        const char *what;
        double import, direct;
    } cases[] = {
        {"animation by name", (double)gi->Anim_NumForName(tiki, "idle"), (double)idle},
        {"unknown animation", (double)gi->Anim_NumForName(tiki, "run"), (double)TIKI_Anim_NumForName(tiki, "run")},
        {"random animation", (double)gi->Anim_Random(tiki, "idle"), (double)idle},
        {"frames", (double)gi->Anim_NumFrames(tiki, idle), (double)TIKI_Anim_NumFrames(tiki, idle)},
        {"frames of a bad number", (double)gi->Anim_NumFrames(tiki, 99), 0.0},
        {"time", gi->Anim_Time(tiki, idle), TIKI_Anim_Time(tiki, idle)},
        {"frame time", gi->Anim_Frametime(tiki, idle), TIKI_Anim_Frametime(tiki, idle)},
        {"crossblend", gi->Anim_CrossTime(tiki, idle), TIKI_Anim_CrossblendTime(tiki, idle)},
        {"flags", (double)gi->Anim_Flags(tiki, idle), (double)TIKI_Anim_Flags(tiki, idle)},
        {"has delta", (double)gi->Anim_HasDelta(tiki, idle), (double)TIKI_Anim_HasDelta(tiki, idle)},
        {"server commands", (double)gi->Anim_HasCommands(tiki, idle), (double)TIKI_Anim_HasServerCommands(tiki, idle)},
        {"on ground", (double)gi->TIKI_IsOnGround(dummy, head, 60), (double)TIKI_IsOnGround(tiki, 11, head, 60)},
        {"head off the ground", (double)gi->TIKI_IsOnGround(dummy, head, 10), (double)TIKI_IsOnGround(tiki, 11, head, 10)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.import, c.direct) << c.what;
    EXPECT_EQ(TIKI_Anim_NumFrames(tiki, idle), 2) << "the fixture's two frames";
    EXPECT_STREQ(gi->Anim_NameForNum(tiki, idle), "idle");
    EXPECT_EQ(gi->Anim_NameForNum(tiki, 99), nullptr);

    // The head tag's place and matrix, from the entity's own skeleton.
    orientation_t orient;
    gi->TIKI_Orientation(&orient, dummy, head);
    vec3_t origin, axis[3];
    TIKI_TagOrientation(tiki, 11, head, dummy->s.scale, origin, axis);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(orient.origin[i], origin[i]) << i;
        for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(orient.axis[i][j], axis[i][j]) << i << j;
    }
    float matrix[12];
    EXPECT_EQ(gi->TIKI_Transform(dummy, head, matrix), (void *)matrix);
    const SkelMat3x4 m = TIKI_TagTransform(tiki, 11, head);
    EXPECT_FLOAT_EQ(matrix[9 + 2], m.origin[2]);
    for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(matrix[j], m.axis[0][j]);

    // Frame commands fill the module's list as the query fills its own.
    TikiCmdList mine{}, direct{};
    EXPECT_EQ(gi->Frame_Commands(tiki, idle, 0, &mine), TIKI_Frame_Commands_Server(tiki, idle, 0, &direct));
    EXPECT_EQ(mine.num_cmds, direct.num_cmds);

    // Head lists by model name: the fixture's model has none.
    EXPECT_EQ(gi->NumHeadModels("models/dummy.tik"), TIKI_NumHeadModels(TIKI_FindTikiAnim("models/dummy.tik")));
    char name[MAX_QPATH] = "x";
    gi->GetHeadModel("models/dummy.tik", 0, name);
    EXPECT_STREQ(name, "") << "a missing line is empty";
    EXPECT_NE(gi->ModelTikiAnim("models/dummy.tik"), nullptr);
}
