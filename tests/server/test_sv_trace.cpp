// Server traces over the world and the linked entities: world-only answers,
// the candidate filter (non-solids, the pass entity's family, the mask),
// ties, collision angles against entity-state angles, the single-entity
// queries, and hit-location traces of a hand-posed skeleton through the
// game module's bone export: a nearer wall or entity is never lost to them.
//
// Maps (tools/mapgen): the two rooms are A x in [0, 256] and B x in [288,
// 544], y in [0, 256], z in [0, 256], with the wall x in [256, 288] between
// them (a doorway at y in [112, 144], z below 128).
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "collision/cm_deeptrace.h"
#include "server/server_fixture.h"
#include "tiki/skel_names.h"
#include "tiki/tiki.h"
#include "tiki/tiki_internal.h"

namespace {

using tw::DropError;

constexpr int kBody = 0x2000000;

// Bone places the module's export hands back, by tag, in the entity's frame.
std::map<int, orientation_t> gPose;
int gPoseCalls;

void PoseExport(orientation_t *out, gentity_t *, int tag) {
    gPoseCalls++;
    *out = gPose.at(tag);
}

class ServerTraces : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        gPose.clear();
        gPoseCalls = 0;
        // The double module, with the bone export a game with skeletons has.
        SV_SetGameModuleLoader(
            [](game_import_t *import) {
                game_export_t *e = game_double::Load(import);
                e->EntityTagOrientation = PoseExport;
                return e;
            },
            game_double::Unload);
        Spawn("tworooms");
        gi = SV_GameImports();
        memset(&tiki_, 0, sizeof(tiki_));
        tiki_.m_boneList.Create();
    }
    void TearDown() override {
        for (int i = 0; i < game_double::kEntities; i++) game_double::entities[i].r.tiki = nullptr;
        ServerTest::TearDown();
        tiki_.m_boneList.Free();
    }

    gentity_t *Box(int n, float x, float y, float z, float half = 8, int contents = 1) {
        vec3_t origin = {x, y, z}, mins = {-half, -half, -half}, maxs = {half, half, half};
        gentity_t *ent = LinkBox(n, origin, mins, maxs);
        ent->r.contents = contents;
        ent->r.ownerNum = ENTITYNUM_NONE;
        return ent;
    }

    // A character standing at (x, y, 0): bounds of a player, one bone
    // (axes along the entity's) posed where the test says.
    gentity_t *Character(int n, float x, float y, const char *bone, float bx, float by, float bz) {
        const int tag = tiki_.m_boneList.Add(skelBoneNames.Add(bone));
        orientation_t o{};
        V(o.origin, bx, by, bz);
        for (int i = 0; i < 3; i++) o.axis[i][i] = 1;
        gPose[tag] = o;
        gentity_t *ent = SV_GameEntityForNum(n);
        ent->s.number = n;
        V(ent->s.origin, x, y, 0);
        V(ent->r.mins, -16, -16, 0);
        V(ent->r.maxs, 16, 16, 72);
        ent->r.contents = kBody;
        ent->r.solidType = SOLID_BBOX;
        ent->r.ownerNum = ENTITYNUM_NONE;
        ent->r.tiki = &tiki_;
        SV_LinkEntity(ent);
        return ent;
    }

    trace_t Trace(const vec3_t start, const vec3_t end, int pass = ENTITYNUM_NONE, int mask = -1, bool deep = false,
                  float half = 0) {
        vec3_t mins = {-half, -half, -half}, maxs = {half, half, half};
        trace_t tr;
        memset(&tr, 0x55, sizeof(tr));
        gi->Trace(&tr, start, mins, maxs, end, pass, mask, qfalse, deep ? qtrue : qfalse);
        return tr;
    }

    const game_import_t *gi = nullptr;
    dtiki_s tiki_;
};

}  // namespace

/* ---------------------------------------------------- world and misses */

TEST_F(ServerTraces, AStartInsideTheWorldIsTheWorldAndNoEntity) {
    // A box overlapping the wall where the move lies: never asked.
    Box(5, 270, 50, 64, 16);
    vec3_t start = {266, 50, 64}, end = {276, 50, 64};
    const trace_t tr = Trace(start, end, ENTITYNUM_NONE, 1, false, 4);
    EXPECT_EQ(tr.fraction, 0.0f);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
    EXPECT_TRUE(tr.allsolid);
    EXPECT_EQ(tr.ent, nullptr);
}

TEST_F(ServerTraces, AMissIsFractionOneAndNoEntity) {
    vec3_t start = {50, 50, 64}, end = {200, 200, 64};
    const trace_t tr = Trace(start, end);
    EXPECT_EQ(tr.fraction, 1.0f);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_NONE);
    EXPECT_EQ(tr.ent, nullptr);
    EXPECT_FLOAT_EQ(tr.endpos[0], 200);
}

TEST_F(ServerTraces, TheNearerOfWallAndEntityIsReported) {
    vec3_t start = {50, 50, 64}, end = {250, 50, 64};
    Box(5, 150, 50, 64);
    trace_t tr = Trace(start, end);
    EXPECT_EQ(tr.entityNum, 5);
    EXPECT_EQ(tr.ent, SV_GameEntityForNum(5));
    EXPECT_NEAR(tr.endpos[0], 142, 0.2f);
    // Behind the wall, the same box is never reached.
    vec3_t through = {400, 50, 64};
    SV_UnlinkEntity(SV_GameEntityForNum(5));
    Box(5, 300, 50, 64);
    tr = Trace(start, through);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
    EXPECT_NEAR(tr.endpos[0], 256, 0.2f);
}

/* ------------------------------------------------------- the filter */

TEST_F(ServerTraces, CandidatesOutOfTheFilterStopNothing) {
    struct Case {
        const char *what;
        int solidType, contents, owner, pass, mask;
        bool blocks;
    } cases[] = {
        {"a plain solid box", SOLID_BBOX, 1, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, true},
        {"a trigger", SOLID_TRIGGER, 1, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, false},
        {"a non-solid", SOLID_NOT, 1, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, false},
        {"the pass entity itself", SOLID_BBOX, 1, ENTITYNUM_NONE, 5, 1, false},
        {"what the pass entity owns", SOLID_BBOX, 1, 9, 9, 1, false},
        {"what shares the pass entity's owner", SOLID_BBOX, 1, 12, 10, 1, false},
        {"a box the mask lets through", SOLID_BBOX, 0x20, ENTITYNUM_NONE, ENTITYNUM_NONE, 1, false},
        {"another entity's box", SOLID_BBOX, 1, 12, 11, 1, true},
    };
    // Entity 10 is owned by 12; entity 11 by nobody.
    SV_GameEntityForNum(10)->r.ownerNum = 12;
    SV_GameEntityForNum(11)->r.ownerNum = ENTITYNUM_NONE;
    vec3_t start = {50, 50, 64}, end = {250, 50, 64};
    for (const Case &c : cases) {
        gentity_t *box = Box(5, 150, 50, 64, 8, c.contents);
        box->r.solidType = c.solidType;
        box->r.ownerNum = c.owner;
        SV_LinkEntity(box);
        const trace_t tr = Trace(start, end, c.pass, c.mask);
        EXPECT_EQ(tr.entityNum, c.blocks ? 5 : ENTITYNUM_NONE) << c.what;
        EXPECT_EQ(gi->SightTrace(start, nullptr, nullptr, end, c.pass, ENTITYNUM_NONE, c.mask, qfalse), !c.blocks)
            << c.what;
        // The second pass entity filters just like the first.
        EXPECT_EQ(gi->SightTrace(start, nullptr, nullptr, end, ENTITYNUM_NONE, c.pass, c.mask, qfalse), !c.blocks)
            << c.what;
        SV_UnlinkEntity(box);
    }
}

TEST_F(ServerTraces, OfTwoHitsAtOneFractionTheFirstCandidateIsReported) {
    // Two boxes side by side, their near faces both at x 142.
    Box(5, 150, 40, 64);
    Box(6, 150, 56, 64);
    vec3_t start = {50, 48, 64}, end = {250, 48, 64};
    vec3_t mins = {-4, -4, -4}, maxs = {4, 4, 4};
    int touch[MAX_GENTITIES];
    vec3_t boxmins = {49 - 4, 47 - 4, 63 - 4}, boxmaxs = {251 + 4, 49 + 4, 65 + 4};
    ASSERT_EQ(SV_AreaEntities(boxmins, boxmaxs, touch, MAX_GENTITIES), 2);
    trace_t tr;
    gi->Trace(&tr, start, mins, maxs, end, ENTITYNUM_NONE, 1, qfalse, qfalse);
    EXPECT_EQ(tr.entityNum, touch[0]);
    EXPECT_NEAR(tr.endpos[0], 138, 0.2f);
}

/* ------------------------------------------- collision and entity angles */

TEST_F(ServerTraces, TracesUseCollisionAnglesAndPointContentsEntityAngles) {
    // The door's brush (x in [256, 288], y in [112, 144]) turned 90 degrees
    // about the model's origin and moved by (200, -150): x in [56, 88], y in
    // [106, 138] of room A. Linked turned, so either answer is a candidate.
    gentity_t *door = SV_GameEntityForNum(3);
    door->r.solidType = SOLID_BSP;
    gi->SetBrushModel(door, "*1");
    V(door->s.origin, 200, -150, 0);
    V(door->r.currentAngles, 0, 90, 0);
    AnglesToAxis(door->r.currentAngles, door->r.axis);
    V(door->s.angles, 0, 90, 0);
    SV_LinkEntity(door);

    vec3_t point = {72, 122, 64};  // only in the turned door
    vec3_t start = {20, 122, 64}, end = {200, 122, 64};
    EXPECT_EQ(gi->PointContents(point, ENTITYNUM_NONE), mapgen::kContentsDoor);
    EXPECT_EQ(gi->PointContents(point, 3), 0) << "the ignored entity";
    trace_t tr = Trace(start, end);
    EXPECT_EQ(tr.entityNum, 3);
    EXPECT_NEAR(tr.endpos[0], 56, 0.2f);

    V(door->s.angles, 0, 0, 0);
    EXPECT_EQ(gi->PointContents(point, ENTITYNUM_NONE), 0) << "point contents reads the entity-state angles";
    EXPECT_EQ(Trace(start, end).entityNum, 3) << "traces read the collision angles";

    V(door->s.angles, 0, 90, 0);
    V(door->r.currentAngles, 0, 0, 0);
    EXPECT_EQ(gi->PointContents(point, ENTITYNUM_NONE), mapgen::kContentsDoor);
    EXPECT_EQ(Trace(start, end).entityNum, ENTITYNUM_NONE);
    EXPECT_TRUE(gi->SightTrace(start, nullptr, nullptr, end, ENTITYNUM_NONE, ENTITYNUM_NONE, -1, qfalse));
    V(door->r.currentAngles, 0, 90, 0);
    EXPECT_FALSE(gi->SightTrace(start, nullptr, nullptr, end, ENTITYNUM_NONE, ENTITYNUM_NONE, -1, qfalse));
}

TEST_F(ServerTraces, TheDoorIsItsInlineModelUnlessItIsABox) {
    gentity_t *door = SV_GameEntityForNum(3);
    door->r.solidType = SOLID_BSP;
    gi->SetBrushModel(door, "*1");
    EXPECT_EQ(SV_ClipHandleForEntity(door), CM_InlineModel(1));
    door->r.solidType = SOLID_BBOX;
    EXPECT_EQ(SV_ClipHandleForEntity(door), BOX_MODEL_HANDLE);
    vec3_t inDoorway = {272, 128, 64};
    door->r.solidType = SOLID_BSP;
    EXPECT_EQ(gi->PointContents(inDoorway, ENTITYNUM_NONE), mapgen::kContentsDoor);
}

/* --------------------------------------------- single-entity queries */

TEST_F(ServerTraces, ClipToEntityAndSightTraceEntityAskOneEntityAlone) {
    gentity_t *box = Box(5, 150, 50, 64);
    Box(6, 100, 50, 64);  // nearer, but not asked
    vec3_t start = {50, 50, 64}, end = {250, 50, 64}, beyond = {600, 50, 64};
    trace_t tr;
    gi->ClipToEntity(&tr, start, nullptr, nullptr, end, 5, 1);
    EXPECT_EQ(tr.entityNum, 5);
    EXPECT_NEAR(tr.endpos[0], 142, 0.2f);
    // The world is no part of it: the wall is not hit.
    gi->ClipToEntity(&tr, start, nullptr, nullptr, beyond, 5, 1);
    EXPECT_EQ(tr.entityNum, 5);
    gi->ClipToEntity(&tr, start, nullptr, nullptr, end, 5, 0x20);
    EXPECT_EQ(tr.fraction, 1.0f) << "contents the mask lets through";
    EXPECT_EQ(tr.entityNum, ENTITYNUM_NONE);
    EXPECT_EQ(tr.endpos[0], 250.0f);

    EXPECT_FALSE(gi->SightTraceEntity(box, start, nullptr, nullptr, end, 1, qfalse));
    // No content test: whatever the mask, the box's own contents decide.
    box->r.contents = 0x20;
    EXPECT_TRUE(gi->SightTraceEntity(box, start, nullptr, nullptr, end, 1, qfalse));
    EXPECT_FALSE(gi->SightTraceEntity(box, start, nullptr, nullptr, end, 0x20, qfalse));
}

/* ---------------------------------------------------- hit locations */

TEST_F(ServerTraces, ADeepTraceNamesTheLocationAndAPlainOneTheBox) {
    // Head bone at z 50 over the character at (150, 40): location 0's sphere
    // is centred (2.5, 3.5, 50) from it, radius 5.
    Character(5, 150, 40, "Bip01 Head", 0, 0, 50);
    vec3_t start = {50, 43.5f, 50}, end = {250, 43.5f, 50};
    trace_t tr = Trace(start, end, ENTITYNUM_NONE, -1, true);
    EXPECT_EQ(tr.entityNum, 5);
    EXPECT_EQ(tr.location, 0);
    // v = 102.5 of 200 along the line, the sphere entered k(0) r before it.
    EXPECT_NEAR(tr.fraction, (102.5f - 1.00086138065435f * 5.0f) / 200.0f, 1e-5);
    EXPECT_EQ(tr.ent, SV_GameEntityForNum(5));
    EXPECT_GT(gPoseCalls, 0) << "the bones came from the module's export";

    tr = Trace(start, end);
    EXPECT_EQ(tr.entityNum, 5) << "without deep traces the box stops it";
    EXPECT_NEAR(tr.endpos[0], 134, 0.2f);
}

TEST_F(ServerTraces, APlayerBehindAWallIsNotHitThroughIt) {
    // In room B, right behind the wall, head level with the shot.
    Character(5, 320, 60, "Bip01 Head", 0, 0, 50);
    vec3_t start = {100, 63.5f, 50}, end = {400, 63.5f, 50};
    const trace_t tr = Trace(start, end, ENTITYNUM_NONE, -1, true);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
    EXPECT_NEAR(tr.endpos[0], 256, 0.2f);
    EXPECT_NE(tr.location, 0);
    EXPECT_EQ(tr.ent, nullptr);
}

TEST_F(ServerTraces, ADeepMissKeepsTheWallAndANearerBoxWins) {
    vec3_t start = {50, 63.5f, 50}, end = {400, 63.5f, 50};
    // Passing over the head sphere, inside the grown bounds: a miss that
    // must not reset the wall found before it.
    Character(5, 150, 60, "Bip01 Head", 0, 0, 20);
    trace_t tr = Trace(start, end, ENTITYNUM_NONE, -1, true);
    EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
    EXPECT_NEAR(tr.endpos[0], 256, 0.2f);
    EXPECT_EQ(tr.fraction < 1.0f, true);

    // A box in front of a character whose head is hit: the box is nearer.
    gPose.begin()->second.origin[2] = 50;
    Box(6, 100, 63.5f, 50);
    tr = Trace(start, end, ENTITYNUM_NONE, -1, true);
    EXPECT_EQ(tr.entityNum, 6);
    EXPECT_NEAR(tr.endpos[0], 92, 0.2f);
    // Without it the character is.
    SV_UnlinkEntity(SV_GameEntityForNum(6));
    tr = Trace(start, end, ENTITYNUM_NONE, -1, true);
    EXPECT_EQ(tr.entityNum, 5);
    EXPECT_EQ(tr.location, 0);
}

TEST_F(ServerTraces, AModelWithoutTableBonesIsTracedAsItsBox) {
    Character(5, 150, 40, "spine", 0, 0, 50);
    EXPECT_FALSE(CM_HasHitLocations(&tiki_));
    vec3_t start = {50, 40, 50}, end = {250, 40, 50};
    const trace_t tr = Trace(start, end, ENTITYNUM_NONE, -1, true);
    EXPECT_EQ(tr.entityNum, 5);
    EXPECT_NEAR(tr.endpos[0], 134, 0.2f);
    EXPECT_EQ(gPoseCalls, 0);
}

TEST_F(ServerTraces, TheModuleReadsTheHitLocationTable) {
    float radius = 0;
    vec3_t offset;
    EXPECT_STREQ(gi->GetHitLocationInfo(2, &radius, offset), "Bip01 Neck");
    EXPECT_EQ(radius, 4.0f);
    EXPECT_EQ(offset[0], 3.5f);
    EXPECT_EQ(offset[1], -1.0f);
    EXPECT_STREQ(gi->GetHitLocationInfoSecondary(17, &radius, offset), "Bip01 R Foot");
    EXPECT_EQ(radius, 5.0f);
    EXPECT_EQ(offset[1], 9.0f);
    for (int bad : {19, -1, 1000}) {
        EXPECT_EQ(gi->GetHitLocationInfo(bad, &radius, offset), nullptr) << bad;
        EXPECT_EQ(radius, 8.0f);
        EXPECT_EQ(offset[0] + offset[1] + offset[2], 0.0f);
    }
    EXPECT_EQ(DropError([&] { gi->GetHitLocationInfo(0, nullptr, offset); }), "CM_GetHitLocationInfo: NULL argument");
}

TEST_F(ServerTraces, TheShaderQueryIsTheCollisionShaderOrADropError) {
    const cshader_t *door = (const cshader_t *)gi->GetShader(3);
    ASSERT_NE(door, nullptr);
    EXPECT_STREQ(door->name, "textures/door");
    EXPECT_EQ(door->contentFlags, mapgen::kContentsDoor);
    for (int bad : {-1, CM_NumShaders()})
        EXPECT_EQ(DropError([&] { gi->GetShader(bad); }), "SV_GetShaderPointer: bad shader number " + std::to_string(bad));
}

TEST_F(ServerTraces, TheBoneHookGoesWithTheModule) {
    gentity_t ent = *Character(5, 150, 40, "Bip01 Head", 0, 0, 50);
    SV_ShutdownGameProgs();
    // With no module, deep traces cannot place bones: nothing is asked.
    trace_t tr;
    vec3_t start = {50, 43.5f, 50}, end = {250, 43.5f, 50};
    CM_DeepTrace(&tr, start, end, -1, &ent);
    EXPECT_EQ(tr.location, HITLOC_MISS_LOCATION);
    EXPECT_EQ(gPoseCalls, 0);
}
