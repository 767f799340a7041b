// Terrain tessellation over generated fields: the mesh checker after every
// frame of a random camera walk, merging back when far away, the cvars'
// clamps, pool exhaustion, the restart command, the count line, the cull
// cone, and the maps the loader and the pools refuse or mend.
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "mapgen/drawing.h"
#include "mapgen/features.h"
#include "ref_harness.h"
#include "renderer/scene.h"
#include "renderer/terrain.h"
#include "renderer/views.h"
#include "renderer/world.h"
#include "renderer_harness.h"

namespace tw {
namespace {

// Drives the terrain tessellator through generated maps without a screen, then in the later tests
// through real pictures. A test loads a map with Load, runs the world front end with Frame, and
// reads the result from the mesh checker, the statistics and the draw surface list. Triangles and
// vertices live in shared pools and are linked by 16-bit numbers, with 0 ending a list. Pool sizes
// take effect at load or on ter_restart, so ter_maxtris must be set before one of those. The
// picture tests at the end compare screenshots with a height field model and search a flight for
// cracks.
class Terrain : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        Cvar_Set("developer", "1");
        // tr and rsc are globals that outlive a test, so the view state is put back to a known
        // start before each one.
        tr.viewCluster = -2;
        memset(rsc.refdef.areamask, 0, sizeof(rsc.refdef.areamask));
        rsc.refdef.num_dlights = 0;
        rsc.refdef.rdflags = 0;
    }
    void TearDown() override {
        // The world goes first, while the renderer is still up. The cvars are global too: a
        // ter_maxtris of 100 left behind by one test would starve the pools of the next.
        R_ForgetWorld();
        for (const auto &[name, value] : std::vector<std::pair<const char *, const char *>>{
                 {"ter_error", "10"}, {"ter_maxtris", "16384"}, {"ter_lock", "0"}, {"ter_count", "0"},
                 {"ter_cull", "1"}, {"ter_maxlod", "3"}, {"r_farplane", "0"}})
            Cvar_Set(name, value);
        RecordingRenderer::TearDown();
    }
    // Loads a map that must be accepted and returns what was printed meanwhile. DropError gives
    // "(no error)" when nothing was dropped, so that text is the success case here.
    std::string Load(const mapgen::Bsp &bsp) {
        dir.write(std::string(BASEGAME) + "/maps/ter.bsp", bsp.Serialize());
        PrintCapture capture;
        EXPECT_EQ(DropError([] { RE_LoadWorldMap("maps/ter.bsp"); }), "(no error)");
        return capture.text();
    }
    // Returns the drop message of a map that should be refused. If the map loads after all, the
    // text is "(no error)" and the caller's search for the message fails.
    std::string Refusal(const mapgen::Bsp &bsp) {
        dir.write(std::string(BASEGAME) + "/maps/bad.bsp", bsp.Serialize());
        return DropError([] { RE_LoadWorldMap("maps/bad.bsp"); });
    }
    // One frame of the world front end from `eye` looking along yaw and
    // pitch (degrees), the frustum holding everything.
    void Frame(const vec3_t eye, float yaw, float pitch = 0, float fov = 90) {
        // The eye is stored in three places, for the visible set, the view and the current
        // orientation, and they must agree. The frustum is opened once the axes and the field of
        // view are in place.
        viewParms_t *view = R_CurrentView();
        VectorCopy(eye, view->pvsOrigin);
        VectorCopy(eye, view->ori.origin);
        VectorCopy(eye, R_CurrentOrientation()->viewOrigin);
        const vec3_t angles = {pitch, yaw, 0};
        AngleVectors(angles, view->ori.axis[0], view->ori.axis[1], view->ori.axis[2]);
        view->fovX = fov;
        RH_OpenFrustum(view);
        // The list is emptied before the world is added, so DrawnPatches counts this frame alone.
        R_ClearDrawSurfs();
        R_AddWorldSurfaces();
    }
    // The buffer starts as an empty string so that it can be printed even if the checker writes no
    // reason.
    void ExpectValid(bool grid = true) {
        char why[256] = "";
        EXPECT_TRUE(R_TerrainCheckMesh(grid, why, sizeof(why))) << why;
    }
    // A patch at rest has 2 active triangles, its two roots; each split adds one to the count.
    int Active(int patch) { return R_TerrainActiveTriangles(&r_world->terrainPatches[patch]); }
    int DrawnPatches(void) {
        int n = 0;
        // A surface pointer leads to its type tag, so the dereferenced value tells terrain from
        // other surfaces.
        for (int i = 0; i < R_NumDrawSurfs(); i++) n += *R_DrawSurfs()[i].surface == SF_TERRAIN_PATCH;
        return n;
    }
    // Columns x rows level patches from (64 ox, 64 oy).
    static mapgen::Bsp Flat(int columns, int rows, uint8_t height = 0, int8_t ox = -16, int8_t oy = -16) {
        mapgen::MapBuilder b;
        b.AddShader("textures/terrain/grass", mapgen::kContentsSolid);
        // Origins count in steps of 64 units and a patch is 512 wide. The default -16 gives x0 =
        // -1024, so a single patch spans -1024 to -512 and its centre is at -768, where several
        // tests put the eye.
        const float x0 = 64.0f * ox, y0 = 64.0f * oy, w = 512.0f * columns, h = 512.0f * rows;
        b.AddRegion({x0, y0, -64}, {x0 + w, y0 + h, 1024}, 0, 0);
        for (const auto &t : mapgen::TerrainGrid(columns, rows, ox, oy, 0, 0, [&](int, int) { return height; }))
            b.AddTerrainPatch(t);
        mapgen::Bsp bsp = b.Build();
        // One 128 x 128 page of three-byte texels, all white, gives the patches a lightmap to
        // refer to.
        bsp.rawLumps[mapgen::LUMP_LIGHTMAPS] = std::string((size_t)128 * 128 * 3, (char)255);
        return bsp;
    }
};

/* ------------------------------------------------------------ the walk */

TEST_F(Terrain, ARandomWalkKeepsTheMeshSoundAndFarAwayMergesBackToTheRoots) {
    Load(mapgen::DrawnTerrainField());
    // The field is 4 x 4 patches numbered row by row, covering -1024 to 1024 on both axes.
    ASSERT_EQ(r_world->numTerrainPatches, 16);
    for (int i = 0; i < 16; i++) EXPECT_EQ(Active(i), 2);
    ExpectValid();
    // The fixed seed repeats the same walk on each run, so a frame number in a failure can be
    // found again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> step(-60, 60), turn(-12, 12);
    vec3_t eye = {-800, 0, 120};
    float yaw = 0, pitch = 10;
    int most = 0, splitFrames = 0;
    for (int frame = 0; frame < 500; frame++) {
        // The limits let the eye step a little past the field's edge at 1024, so the walk also
        // covers views from outside.
        eye[0] = std::clamp(eye[0] + step(rng), -1200.0f, 1200.0f);
        eye[1] = std::clamp(eye[1] + step(rng), -1200.0f, 1200.0f);
        eye[2] = std::clamp(eye[2] + step(rng) / 3, 40.0f, 900.0f);
        yaw += turn(rng);
        pitch = std::clamp(pitch + turn(rng) / 2, -60.0f, 60.0f);
        Frame(eye, yaw, pitch);
        char why[256] = "";
        // ASSERT stops at the first broken frame, since later ones would only repeat damage
        // carried over in the mesh.
        ASSERT_TRUE(R_TerrainCheckMesh(true, why, sizeof(why))) << "frame " << frame << ": " << why;
        const terrainStats_t s = R_TerrainStats();
        most = std::max(most, s.trisUsed);
        // 32 triangles are the 16 patches' roots alone, so anything above means that something is
        // split in this frame.
        splitFrames += s.trisUsed > 32;
    }
    // These two limits guard the test itself: a walk that hardly split anything would pass the
    // mesh checks without proving much.
    EXPECT_GE(most, 150) << "the walk refined the field";
    EXPECT_GT(splitFrames, 250);
    // far away along -x, still facing the field: everything merges
    const vec3_t far = {-20000, 0, 500};
    for (int frame = 0; frame < 5; frame++) {
        // The eye creeps back one unit a frame because a view that does not change leaves the mesh
        // as it is.
        const vec3_t at = {far[0] - frame, far[1], far[2]};
        Frame(at, 0, 0);
        ExpectValid();
    }
    for (int i = 0; i < 16; i++) EXPECT_EQ(Active(i), 2) << "patch " << i;
    const terrainStats_t s = R_TerrainStats();
    // Fully merged, 16 patches hold 2 triangles and 4 corners each, which gives 32 and 64. Corners
    // are not shared between patches.
    EXPECT_EQ(s.trisUsed, 32);
    EXPECT_EQ(s.vertsUsed, 64);
    // The pool is twice maxTris, and a triangle is either free or used, so a leaked or doubly
    // freed one breaks this sum.
    EXPECT_EQ(s.trisFree + s.trisUsed, 2 * s.maxTris);
}

// Several frames are run from nearly the same place so that refinement can settle before the mesh
// is read.
TEST_F(Terrain, CloseToTheRampItsPatchesRefineAndTheHolesAreNotDrawn) {
    Load(mapgen::DrawnTerrainField());
    const vec3_t foot = {-700, -200, 80};
    for (int i = 0; i < 3; i++) Frame(foot, 0, 10);
    ExpectValid();
    // patch 4 (x in [-1024, -512], y in [-512, 0]) under the eye ripples
    EXPECT_GT(Active(4), 8);
    // patch 15's holes show once it is split: flown over closely, some of
    // its active triangles are not drawn
    const vec3_t over = {768, 768, 500};
    for (int i = 0; i < 3; i++) Frame(over, 45 + i, -80);
    int holes = 0;
    const terrainPatch_t *p = &r_world->terrainPatches[15];
    // Walks the patch's active triangles by number. Those without TER_DRAWN remain part of the
    // mesh and are only left out of the picture.
    for (uint16_t n = p->triHead; n; n = R_TerrainTriangle(n)->next)
        holes += !(R_TerrainTriangle(n)->flags & TER_DRAWN);
    EXPECT_GT(holes, 0);
    ExpectValid();
}

/* ---------------------------------------------------------- edge cases */

TEST_F(Terrain, AFlatPatchStaysTwoTriangles) {
    // Heights are stored in steps of 2 units, so 30 lies at z = 60 and the eye passes just 10
    // above it. Even that close, level ground has no height error that would call for a split.
    Load(Flat(1, 1, 30));
    for (int i = 0; i < 5; i++) {
        const vec3_t eye = {-768 + 10.0f * i, -768, 70};
        Frame(eye, 45, 30);
    }
    EXPECT_EQ(Active(0), 2);
    EXPECT_EQ(R_TerrainStats().numVisible, 1);
}

TEST_F(Terrain, TheAlwaysSplitBitSplitsAtOnceWithNoMorph) {
    mapgen::Bsp bsp = Flat(1, 1);
    // The grid is 9 x 9, so index 40 is row 4, column 4.
    bsp.terrain[0].heights[40] = 50;  // the centre, on both roots' base
    mapgen::FillTerrainErrors(&bsp.terrain[0]);
    // The flag is ORed in last, after the errors have been computed from the new height, and keeps
    // the other bits of the first root's word.
    bsp.terrain[0].tree[0] |= 0x8000;
    Load(bsp);
    // far away: the view alone would never split it
    const vec3_t eye = {-50000, -768, 70};
    Frame(eye, 0);
    // Only one root carries the flag, but the two share the diagonal and have to split together,
    // so 2 becomes 4.
    EXPECT_EQ(Active(0), 4);
    ExpectValid();
    const terrainPatch_t *p = &r_world->terrainPatches[0];
    // Without this flag the loop would pass silently if the centre vertex had never been made.
    bool found = false;
    for (uint16_t n = p->vertHead; n; n = R_TerrainVertex(n)->next) {
        const terVert_t *v = R_TerrainVertex(n);
        if (v->xyz[0] != -768 || v->xyz[1] != -768) continue;
        found = true;
        EXPECT_FLOAT_EQ(v->xyz[2], 100);  // its true height
        EXPECT_EQ(v->deltaHeight, 0);
        EXPECT_EQ(v->variance, 0u);
    }
    EXPECT_TRUE(found);
}

TEST_F(Terrain, ASplitAgainstACoarserNeighbourSplitsItFirstAcrossTheBorder) {
    // patch 0's second root and its child on the east edge always split:
    // that child's base neighbour is patch 1's root, a level coarser
    mapgen::Bsp bsp = Flat(2, 1);
    bsp.terrain[0].tree[63] |= 0x8000;
    bsp.terrain[0].tree[64] |= 0x8000;
    Load(bsp);
    // From this distance the view asks for no split, so what happens comes from the two flags and
    // the neighbours they force.
    const vec3_t eye = {-50000, -768, 70};
    Frame(eye, 0);
    // the roots halve together, then the edge child halves with its
    // partner in patch 1, whose roots had to halve first: 2 + 3 a side
    EXPECT_EQ(Active(0), 5);
    EXPECT_EQ(Active(1), 5);
    // The counts alone would not notice a border where the two patches' triangles fail to meet.
    ExpectValid();
}

TEST_F(Terrain, TerErrorBelowATenthIsRaisedAndMaxTrisFollowsThePatchCount) {
    Cvar_Set("ter_error", "0.05");
    Cvar_Set("ter_maxtris", "100");
    // 200 patches need 4 each, so the requested 100 is raised to 800 and written back to the cvar.
    // The origin of -80, -40 keeps the whole grid within the signed byte that holds patch
    // positions.
    const std::string text = Load(Flat(20, 10, 0, -80, -40));
    EXPECT_EQ(R_TerrainStats().maxTris, 800);
    EXPECT_EQ(Cvar_VariableIntegerValue("ter_maxtris"), 800);
    EXPECT_NE(text.find("Using ter_maxtris = 800"), std::string::npos) << text;
    const vec3_t eye = {0, 0, 100};
    // ter_error is read back after a frame has run, while the pool size is already settled by the
    // load.
    Frame(eye, 0);
    EXPECT_FLOAT_EQ(Cvar_VariableValue("ter_error"), 0.1f);
    // and at most 32767 triangles a side, whatever is asked
    Cvar_Set("ter_maxtris", "65535");
    // The restart rebuilds the pools from the cvar. Two sides of 32767 give 65534 triangles, which
    // still fit 16-bit numbers with 0 kept for no link.
    Cmd_ExecuteString("ter_restart");
    EXPECT_EQ(R_TerrainStats().maxTris, 32767);
    ExpectValid();
}

TEST_F(Terrain, StandingStillLeavesTheMeshAndTheConeAlone) {
    Load(mapgen::DrawnTerrainField());
    const vec3_t eye = {-600, 100, 150};
    // Six frames let the splitting come to rest; the four that follow must then change nothing.
    for (int i = 0; i < 6; i++) Frame(eye, 10, 15);
    const terrainStats_t before = R_TerrainStats();
    std::vector<int> counts;
    for (int i = 0; i < 16; i++) counts.push_back(Active(i));
    for (int i = 0; i < 4; i++) Frame(eye, 10, 15);
    const terrainStats_t after = R_TerrainStats();
    EXPECT_EQ(after.distClock, before.distClock);
    EXPECT_EQ(after.trisUsed, before.trisUsed);
    // Exact comparison is intended, as an unchanged view should leave these values untouched.
    for (int k = 0; k < 3; k++) EXPECT_EQ(after.coneApex[k], before.coneApex[k]);
    // The total could stay equal while one patch gains what another loses, so each patch is
    // compared too.
    for (int i = 0; i < 16; i++) EXPECT_EQ(Active(i), counts[i]);
}

TEST_F(Terrain, LockTwoDrawsEveryPatchAndTheConeCullsWhatIsBehind) {
    Load(mapgen::DrawnTerrainField());
    // beyond the field's -x edge looking away along -x: the whole field
    // lies behind, even the patches straight behind that the cone's square
    // alone would keep
    const vec3_t eye = {-1500, 0, 200};
    Frame(eye, 180);
    EXPECT_EQ(DrawnPatches(), 0);
    // The same eye turned around sees all 16, so the zero above comes from the direction and not
    // from the distance.
    Frame(eye, 0);
    EXPECT_EQ(DrawnPatches(), 16);
    Cvar_Set("ter_lock", "2");
    Frame(eye, 180);
    EXPECT_EQ(DrawnPatches(), 16);
    // The lock is released before ter_cull is turned off, so the second 16 is due to ter_cull
    // alone.
    Cvar_Set("ter_lock", "0");
    Cvar_Set("ter_cull", "0");
    Frame(eye, 180);
    EXPECT_EQ(DrawnPatches(), 16);
}

TEST_F(Terrain, ExhaustedPoolsWarnAndKeepAValidCoarserMesh) {
    Cvar_Set("ter_maxtris", "100");  // the corners take 64 vertices
    Cvar_Set("ter_error", "0.1");
    Load(mapgen::DrawnTerrainField());
    PrintCapture capture;
    // With 64 of 100 vertices taken by the corners, 36 are left for splits, which is too few for
    // this view at the finest error.
    const vec3_t eye = {-700, 0, 100};
    Frame(eye, 0, 5);
    EXPECT_NE(capture.text().find("WARNING: aborting terrain tessellation -- insufficient tris"), std::string::npos);
    const int coarse = R_TerrainStats().trisUsed;
    // Some splits must have succeeded before the pool ran dry, and the abort must leave the mesh
    // whole.
    EXPECT_GT(coarse, 32);
    ExpectValid();
    for (int i = 1; i < 4; i++) {
        // Moving on with a full pool makes merging and splitting compete for the few free entries.
        const vec3_t at = {eye[0] + 50.0f * i, eye[1], eye[2]};
        Frame(at, 0, 5);
        ExpectValid();
    }
    // a restart with room to spare splits much further
    Cvar_Set("ter_maxtris", "4000");
    Cmd_ExecuteString("ter_restart");
    EXPECT_EQ(R_TerrainStats().maxTris, 4000);
    // A restart throws the old refinement away and begins again from the roots.
    EXPECT_EQ(R_TerrainStats().trisUsed, 32);
    ExpectValid();
    // The eye is the same as in the starved frame, so the two triangle counts can be compared.
    Frame(eye, 0, 5);
    EXPECT_GT(R_TerrainStats().trisUsed, coarse);
    ExpectValid();
}

TEST_F(Terrain, CountOnePrintsItsLineWhenTheMeshChanges) {
    Load(mapgen::DrawnTerrainField());
    Cvar_Set("ter_count", "1");
    // Capturing starts after the load so that the load's own output is not searched.
    PrintCapture capture;
    const vec3_t eye = {-700, 0, 100};
    Frame(eye, 0, 5);
    const terrainStats_t s = R_TerrainStats();
    const std::string text = capture.text();
    const size_t at = text.find(" tris / ");
    ASSERT_NE(at, std::string::npos) << text;
    // Other text may come before the count line, so the start is found by going back from the
    // match to the previous newline, or to the beginning if there is none.
    const size_t start = text.rfind('\n', at);
    int tris = 0, verts = 0, splits = 0, merges = 0;
    ASSERT_EQ(sscanf(text.c_str() + (start == std::string::npos ? 0 : start + 1),
                     "%d tris / %d verts / %d splits / %d merges", &tris, &verts, &splits, &merges),
              4)
        << text;
    EXPECT_EQ(tris, s.trisUsed);
    EXPECT_EQ(verts, s.vertsUsed);
    EXPECT_GT(splits, 0);
    // The split count has started again from 0 once the line is printed, though the line itself
    // reported more than 0.
    EXPECT_EQ(R_TerrainStats().splits, 0);
    // with ter_count set every patch visible this frame is still drawn
    EXPECT_EQ(DrawnPatches(), R_TerrainStats().numVisible);
}

// The usable range is 1 to 179 degrees, and values outside take the nearest end. NaN has no
// nearest end and takes the value for 90, which is about 0.39.
TEST_F(Terrain, FieldOfViewOutsideTheTablesIsClamped) {
    EXPECT_TRUE(std::isfinite(R_TerrainConePullBack(0)));
    EXPECT_EQ(R_TerrainConePullBack(0), R_TerrainConePullBack(1));
    EXPECT_EQ(R_TerrainConeFactor(200), R_TerrainConeFactor(179));
    EXPECT_EQ(R_TerrainConeFactor(NAN), R_TerrainConeFactor(90));
    // fov 90: A = (1 / 0.82 - 1) x 16 / 9 near cos(90 / 57.29) = 0
    EXPECT_NEAR(R_TerrainConeFactor(90), (1 / (0.82 - 0.18 * cos(90 / 57.29)) - 1) * 16 / 9, 1e-5);
    Load(mapgen::DrawnTerrainField());
    const vec3_t eye = {-700, 0, 100};
    // Sends the same out-of-range angles through a whole frame, where a value that is not finite
    // would end up in the cone's apex and the mesh.
    Frame(eye, 0, 0, 0);
    Frame(eye, 0, 0, 250);
    ExpectValid();
    for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(R_TerrainStats().coneApex[k]));
}

TEST_F(Terrain, TheSurfaceRoutineWritesEveryVertexAndDrawnTriangle) {
    Load(mapgen::DrawnTerrainField());
    const vec3_t eye = {-700, -200, 80};
    for (int i = 0; i < 3; i++) Frame(eye, 0, 10);
    // Patch 5 is column 1, row 1 and covers x from -512 to 0.
    terrainPatch_t *p = &r_world->terrainPatches[5];
    // tess is a shared buffer that surfaces append to. Starting from zero makes the totals below
    // belong to this patch alone.
    tess.numVertexes = tess.numIndexes = 0;
    RB_SurfaceTerrainPatch(p);
    EXPECT_EQ(tess.numVertexes, p->numVerts);
    int drawn = 0;
    for (uint16_t n = p->triHead; n; n = R_TerrainTriangle(n)->next) drawn += (R_TerrainTriangle(n)->flags & TER_DRAWN) != 0;
    EXPECT_EQ(tess.numIndexes, 3 * drawn);
    for (int i = 0; i < tess.numVertexes; i++) {
        EXPECT_GE(tess.xyz[i][0], p->x);
        EXPECT_LE(tess.xyz[i][0], p->x + 512);
        // Vertex normals point straight up, even on the slopes.
        EXPECT_EQ(tess.normal[i][2], 1);
        EXPECT_EQ(tess.vertexColors[i][0], 255);
        // patch (1, 1) of the field: lightmap texels 32 .. 64 on both axes
        EXPECT_GE(tess.texCoords[i][1][0], 32.0f / 128);
        EXPECT_LE(tess.texCoords[i][1][0], 65.0f / 128);
    }
    // As the buffer started empty, an index equal to or above the vertex count would point at
    // stale data.
    for (int i = 0; i < tess.numIndexes; i++) EXPECT_LT((int)tess.indexes[i], tess.numVertexes);
    // Empties the buffer again so that this patch is not left in it for whoever uses it next.
    tess.numVertexes = tess.numIndexes = 0;
}

/* ------------------------------------------------------------ bad maps */

TEST_F(Terrain, TheLoaderRefusesBadNeighboursAndTooManyPatches) {
    mapgen::Bsp bsp = Flat(2, 1);
    // The map has patches 0 and 1, so 2 is the first number past the end. -1 stands for no
    // neighbour, which makes -2 the first bad value below.
    bsp.terrain[0].neighbours[1] = 2;
    EXPECT_NE(Refusal(bsp).find("bad neighbour in terrain patch"), std::string::npos);
    bsp.terrain[0].neighbours[1] = -2;
    EXPECT_NE(Refusal(bsp).find("bad neighbour in terrain patch"), std::string::npos);
    // The good neighbour is restored so that the next refusal can only come from lmapScale.
    bsp.terrain[0].neighbours[1] = 1;
    bsp.terrain[0].lmapScale = 0;
    EXPECT_NE(Refusal(bsp).find("invalid map: terrain has lmapScale <= 0"), std::string::npos);
    // 8192 patches leave no pool size with 16-bit links
    mapgen::Bsp many = Flat(1, 1);
    const std::string one = many.LumpBytes(mapgen::LUMP_TERRAIN);
    std::string all;
    // At 4 triangles a patch, 8191 patches need 32764, which fits the limit of 32767, while 8192
    // would need 32768. The lump is made by repeating one patch's bytes, because only the count
    // matters.
    for (int i = 0; i < TERRAIN_MAX_PATCHES + 1; i++) all += one;
    many.rawLumps[mapgen::LUMP_TERRAIN] = all;
    EXPECT_NE(Refusal(many).find("terrain patches (at most 8191)"), std::string::npos);
}

TEST_F(Terrain, NeighboursThatDoNotNameEachOtherAreNotLinked) {
    // patch 0 names patch 1 as its east neighbour, patch 1 names nobody;
    // patch 2 names patch 0 as its north neighbour though they do not touch
    mapgen::Bsp bsp = Flat(3, 1);
    for (auto &t : bsp.terrain) {
        // 37 and 90 have no common factor, so the 81 heights are all different: 0, 37, 74, 21 and
        // so on. Ground this rough splits readily.
        for (int k = 0; k < 81; k++) t.heights[k] = (uint8_t)((k * 37) % 90);
        mapgen::FillTerrainErrors(&t);
    }
    bsp.terrain[1].neighbours[3] = -1;
    bsp.terrain[2].neighbours[0] = 0;
    Load(bsp);
    // After loading, the three patches' roots are triangles 1 to 6. A link followed from one of
    // them must lead back to it, or a split across that border would corrupt the other side.
    for (int n = 1; n <= 6; n++) {
        const terTri_t *t = R_TerrainTriangle(n);
        for (uint16_t link : {t->left, t->right}) {
            if (!link) continue;
            const terTri_t *o = R_TerrainTriangle(link);
            EXPECT_TRUE(o->left == n || o->right == n) << n << " links " << link;
        }
    }
    Cvar_Set("ter_error", "0.1");
    for (int i = 0; i < 20; i++) {
        // The eye runs along the middle of the row from x = -1100 to 40, crossing both borders.
        // This walk passes false for grid, as the patches do not all join up.
        const vec3_t eye = {-1100 + 60.0f * i, -768, 60};
        Frame(eye, 0, 20);
        char why[256] = "";
        ASSERT_TRUE(R_TerrainCheckMesh(false, why, sizeof(why))) << i << ": " << why;
    }
}

/* ------------------------------------------------------------ on screen */

// rview's screenshot of the field from a level camera at (x, y, z) with
// yaw, refined down to a pixel of error; the shot's path is returned.
static std::string FieldShot(const TempDir &dir, const mapgen::Bsp &bsp, const std::vector<std::string> &camera,
                             const std::vector<std::string> &sets = {}) {
    dir.write("Tarnwheel/maps/terrain.bsp", bsp.Serialize());
    for (const auto &[path, tga] : mapgen::ShaderImages(bsp)) dir.write("Tarnwheel/" + path, tga);
    dir.write("Tarnwheel/default.cfg", "// defaults\n");
    // The child process inherits this variable and renders without a display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::vector<std::string> args = {"-map", "maps/terrain.bsp", "-camera", camera[0], camera[1], camera[2], "0",
                                     camera[3]};
    args.insert(args.end(), {"+set", "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path(), "+set",
                             "r_ignorehwgamma", "1", "+set", "rv_frames", "5", "+set", "r_clear", "1", "+set",
                             "ter_error", "1", "+set", "ter_maxlod", "6"});
    // The caller's settings follow the defaults, and the screenshot and quit commands come after
    // all of them.
    args.insert(args.end(), sets.begin(), sets.end());
    args.insert(args.end(), {"+screenshot", "+quit"});
    RunResult r = RunProgram(RVIEW_PATH, args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The directory is new for each call's test, so the first screenshot gets number 0000.
    return dir.file("Tarnwheel/screenshots/shot0000.tga");
}

// Runs the Python height field model, whose first argument picks the mode, and returns its output
// for the caller to parse.
static std::string TerrainModel(const std::vector<std::string> &args) {
    std::vector<std::string> all = {std::string(TEST_SOURCE_DIR) + "/renderer/terrain_picture.py"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = RunProgram(SYSTEM_PYTHON, all, "", "", 120000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// Looking up the ramp from its foot: the silhouette at sample columns
// against the projected height field, then the whole picture against the
// model's, edges masked.
TEST(TerrainPicture, UpTheRampFromItsFootMatchesTheHeightField) {
    TempDir dir;
    const mapgen::Bsp bsp = mapgen::DrawnTerrainField();
    const std::vector<std::string> camera = {"-900", "-600", "60", "0"};
    const std::string shot = FieldShot(dir, bsp, camera);
    std::vector<std::string> args = {"silhouette"};
    args.insert(args.end(), camera.begin(), camera.end());
    args.push_back(shot);
    const std::vector<int> columns = {20, 100, 180, 260, 320, 380, 460, 540, 620};
    for (int c : columns) args.push_back(std::to_string(c));
    std::istringstream rows(TerrainModel(args));
    for (int c : columns) {
        // If the model prints too few rows, the values stay at -2 and the ASSERT catches it.
        int expected = -2, actual = -2;
        rows >> expected >> actual;
        ASSERT_GE(expected, 0) << "column " << c;
        EXPECT_NEAR(actual, expected, 2) << "column " << c;
    }
    const mapgen::Rgb grass = mapgen::ShaderColor("textures/terrain/grass");
    args = {"predict"};
    args.insert(args.end(), camera.begin(), camera.end());
    args.insert(args.end(), {std::to_string(grass.r), std::to_string(grass.g), std::to_string(grass.b), shot,
                             dir.file("expected.png"), dir.file("actual.png")});
    const std::string masked = TerrainModel(args);
    // The mask hides pixels from the comparison, so it is held below 15360, a twentieth of the
    // picture. A larger one could hide a real difference.
    EXPECT_LT(std::stoi(masked), 640 * 480 / 20) << "the mask is the edges only";
    // The AE metric counts pixels that differ by more than the 2% fuzz, and null: discards the
    // difference image. The output must be exactly "0".
    RunResult compare = RunProgram(
        "/usr/bin/compare", {"-metric", "AE", "-fuzz", "2%", dir.file("actual.png"), dir.file("expected.png"), "null:"},
        "", "", 60000);
    EXPECT_EQ(compare.output, "0") << compare.output;
    // the render thread draws the same picture
    TempDir smpDir;
    const std::string smpShot = FieldShot(smpDir, bsp, camera, {"+set", "r_smp", "1"});
    // Both runs use the same renderer and camera, so the files must match byte for byte with no
    // tolerance.
    EXPECT_EQ(ReadFile(smpShot), ReadFile(shot));
}

class TerrainFlight : public GLRenderer {
protected:
    // r_clear fills the screen with a known colour first, which is what lets a crack be recognised
    // later.
    void BeforeStart() override {
        Cvar_Set("r_clear", "1");
        Cvar_Set("ter_error", "2");
        Cvar_Set("ter_maxlod", "6");
    }
    void TearDown() override {
        Cvar_Set("ter_error", "10");
        Cvar_Set("ter_maxlod", "3");
        GLRenderer::TearDown();
    }
};

// Over a 300-frame flight around the field (its holes filled), no column
// shows the clear colour between its first and last ground pixel: the
// camera is above a convex field, so any gap is a crack.
TEST_F(TerrainFlight, NoCracksOpenOverAThreeHundredFrameFlight) {
    mapgen::Bsp bsp = mapgen::DrawnTerrainField();
    // Clears the top four bits of each word, among them the always-split bit 0x8000, and keeps the
    // lower twelve.
    for (uint16_t &word : bsp.terrain[15].tree) word &= 0x0FFF;
    dir.write(std::string(BASEGAME) + "/maps/flight.bsp", bsp.Serialize());
    for (const auto &[path, tga] : mapgen::ShaderImages(bsp)) dir.write(std::string(BASEGAME) + "/" + path, tga);
    re->BeginRegistration(&config);
    re->LoadWorld("maps/flight.bsp");
    re->EndRegistration();
    ASSERT_NE(r_world, nullptr);
    int worst = 0, worstFrame = -1, groundFrames = 0;
    for (int frame = 0; frame < 300; frame++) {
        // 300 steps of 1.2 degrees make one full circle.
        const float a = frame * 1.2f * (float)M_PI / 180.0f;
        refdef_t fd;
        memset(&fd, 0, sizeof(fd));
        // The vertical angle follows from the horizontal one: 2 x atan(480 / 640) is 73.74
        // degrees, which keeps pixels square.
        fd.width = 640, fd.height = 480, fd.fov_x = 90, fd.fov_y = 73.74f;
        // The eye circles (-100, 0) at radius 450, between 500 and 620 high. The yaw of a + 90
        // degrees looks along the direction of flight.
        VectorSet(fd.vieworg, 450 * cosf(a) - 100, 450 * sinf(a), 560 + 60 * sinf(3 * a));
        const vec3_t angles = {35 + 10 * sinf(2 * a), a * 180.0f / (float)M_PI + 90, 0};
        AnglesToAxis(angles, fd.viewaxis);
        fd.time = 1000 + frame * 16;
        Frame([&] {
            re->ClearScene();
            re->RenderScene(&fd);
        });
        const std::vector<unsigned char> screen = ReadScreen();
        int gaps = 0;
        bool any = false;
        for (int x = 0; x < 640; x++) {
            int first = -1, last = -1;
            auto clear = [&](int y) {
                const unsigned char *p = &screen[((size_t)y * 640 + x) * 3];
                // The clear colour is near (255, 0, 127); the margin of 8 allows for rounding in
                // the frame buffer.
                return abs(p[0] - 255) <= 8 && p[1] <= 8 && abs(p[2] - 127) <= 8;
            };
            for (int y = 0; y < 480; y++)
                if (!clear(y)) {
                    if (first < 0) first = y;
                    last = y;
                }
            // A column with nothing but clear colour has no ground and therefore no gap to count.
            if (first < 0) continue;
            any = true;
            for (int y = first; y <= last; y++) gaps += clear(y);
        }
        groundFrames += any;
        if (gaps > worst) worst = gaps, worstFrame = frame;
    }
    // Ground has to appear in all 300 frames, because an empty screen would also report no gaps.
    EXPECT_EQ(groundFrames, 300);
    EXPECT_EQ(worst, 0) << "clear pixels inside the ground, frame " << worstFrame;
}

}  // namespace
}  // namespace tw
