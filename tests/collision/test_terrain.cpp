// Terrain collision: square planes, modes and holes, the shell under the
// surface, point walks, box corners, capsule sweeps, walking up a slope and
// the capsule position test, in the generated TerrainField() (ground
// z = (x + 256) / 4 everywhere, normal (-0.25, 0, 1) / 1.0308).
#include <cmath>
#include <set>

#include "collision/terrain.h"
#include "collision_fixture.h"
#include "mapgen/features.h"

namespace {

constexpr int SOLID = mapgen::kContentsSolid;
const float kLen = sqrtf(1 + 0.0625f);
const vec3_t kSlopeNormal = {-0.25f / kLen, 0, 1 / kLen};
const float kSlopeDist = 64 / kLen;

float Ground(float x) { return (x + 256) / 4; }
// Height of a point above the slope, measured along its normal.
float AboveSlope(const vec3_t p) { return DotProduct(p, kSlopeNormal) - kSlopeDist; }

terrainPatchRecord_t Record(const mapgen::TerrainPatch &t) {
    terrainPatchRecord_t r;
    r.flags = t.flags;
    r.x = t.x;
    r.y = t.y;
    r.baseZ = t.baseZ;
    r.shader = t.shader;
    memcpy(r.tree, t.tree, sizeof(r.tree));
    memcpy(r.heights, t.heights, sizeof(r.heights));
    return r;
}

trace_t Trace(const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
              int cylinder = 0) {
    trace_t tr;
    CM_BoxTrace(&tr, start, end, mins, maxs, 0, SOLID, cylinder);
    return tr;
}

// A point moving from start to end through one terrain patch alone, with
// no map around it.
traceWork_t PointThroughTerrain(const terrainCollide_t *tc, const vec3_t start, const vec3_t end) {
    traceWork_t tw;
    memset(&tw, 0, sizeof(tw));
    VectorCopy(start, tw.start);
    VectorCopy(end, tw.end);
    for (int a = 0; a < 3; a++) {
        tw.bounds[0][a] = fminf(start[a], end[a]);
        tw.bounds[1][a] = fmaxf(start[a], end[a]);
    }
    tw.isPoint = qtrue;
    tw.trace.fraction = 1;
    CM_TraceThroughTerrain(&tw, tc);
    return tw;
}

const vec3_t kPoint = {0, 0, 0};
const vec3_t kBoxMins = {-16, -16, -24}, kBoxMaxs = {16, 16, 32};
const vec3_t kCapMins = {-16, -16, 0}, kCapMaxs = {16, 16, 72};  // radius 16, spheres 20 off centre

}  // namespace

TEST_F(CollisionTest, FlatTerrainIsValleysFacingUp) {
    CM_PrepareTerrainLookup();
    for (int flip = 0; flip < 2; flip++) {
        mapgen::TerrainPatch t = mapgen::FlatTerrain(2, -3, 40, 5);
        t.flags = flip ? 0x40 : 0;
        const terrainPatchRecord_t r = Record(t);
        terrainCollide_t tc;
        CM_GenerateTerrainCollide(&r, &tc);
        EXPECT_FLOAT_EQ(tc.mins[0], 128);
        EXPECT_FLOAT_EQ(tc.mins[1], -192);
        EXPECT_FLOAT_EQ(tc.mins[2], 40);
        EXPECT_FLOAT_EQ(tc.maxs[0], 640);
        EXPECT_FLOAT_EQ(tc.maxs[1], 320);
        EXPECT_FLOAT_EQ(tc.maxs[2], 50);
        for (int x = 0; x < 8; x++)
            for (int y = 0; y < 8; y++) {
                const terrainSquare_t &sq = tc.squares[x][y];
                EXPECT_EQ(sq.mode, 2);
                for (int p = 0; p < 2; p++) {
                    EXPECT_NEAR(sq.plane[p][2], flip ? -1 : 1, 1e-6);
                    EXPECT_NEAR(sq.plane[p][3], flip ? -50 : 50, 1e-4);
                }
            }
    }
}

// Every half-square is governed by exactly one leaf node of one root, in
// both orientations, so every hole the tree can mark is reachable.
TEST_F(CollisionTest, TerrainLookupCoversEveryHalfSquareOnce) {
    CM_PrepareTerrainLookup();
    for (int o = 0; o < 2; o++) {
        std::set<std::pair<int, int>> seen;
        for (int x = 0; x < 8; x++)
            for (int y = 0; y < 8; y++)
                for (int tri = 0; tri < 2; tri++) {
                    const terrainLookupSlot_t s = CM_TerrainLookupSlot(o, x, y, tri);
                    EXPECT_TRUE((s.mask & 0xFFFE) == 0x1000 || (s.mask & 0xFFFE) == 0x2000)
                        << o << " " << x << " " << y << " " << tri;
                    EXPECT_GE(s.node, 31);
                    EXPECT_LE(s.node, 62);
                    EXPECT_TRUE(seen.insert({s.mask, s.node}).second);
                }
        EXPECT_EQ(seen.size(), 128u);
    }
}

TEST_F(CollisionTest, TreeBitsCutHolesPointsFallThrough) {
    CM_PrepareTerrainLookup();
    const terrainLookupSlot_t slot = CM_TerrainLookupSlot(0, 3, 4, 0);
    const int root = slot.mask & 1, half = (slot.mask & 0x2000) ? 1 : 0;
    // Squares that lost a triangle (the others keep both, ridge or valley as
    // rounding on the even slope has it).
    auto holed = [] {
        int n = 0;
        for (int x = 0; x < 8; x++)
            for (int y = 0; y < 8; y++) n += CM_TerrainSquareType(0, x, y) > 2;
        return n;
    };
    {
        // Each bit of a leaf node governs one of its two half-squares.
        mapgen::Bsp both = mapgen::TerrainField();
        mapgen::CutTerrainHole(&both.terrain[0], root, slot.node, 0);
        mapgen::CutTerrainHole(&both.terrain[0], root, slot.node, 1);
        Load(both, "maps/both.bsp");
        EXPECT_EQ(holed(), 2);
    }
    mapgen::Bsp bsp = mapgen::TerrainField();
    mapgen::CutTerrainHole(&bsp.terrain[0], root, slot.node, half);
    Load(bsp);
    EXPECT_EQ(holed(), 1);
    // Square (3, 4) is odd and kept only its plane-1 triangle (u + v <= 64).
    EXPECT_EQ(CM_TerrainSquareType(0, 3, 4), 6);

    // Over the hole (u = v = 48) a point falls through; beside it (u = v =
    // 16) it lands on the ground.
    const float X = -256 + 3 * 64, Y = -256 + 4 * 64;
    const vec3_t holeTop = {X + 48, Y + 48, 200}, holeBottom = {X + 48, Y + 48, -60};
    EXPECT_EQ(Trace(holeTop, holeBottom, kPoint, kPoint).fraction, 1);
    const vec3_t top = {X + 16, Y + 16, 200}, bottom = {X + 16, Y + 16, -60};
    const trace_t tr = Trace(top, bottom, kPoint, kPoint);
    EXPECT_LT(tr.fraction, 1);
    EXPECT_NEAR(AboveSlope(tr.endpos), 0.125f, 1e-3);
}

TEST_F(CollisionTest, TerrainIsAShellThirtyTwoThick) {
    Load(mapgen::TerrainField());
    const float x = 10, y = 20;
    const vec3_t shallow = {x, y, Ground(x) - 10}, deep = {x, y, Ground(x) - 40};
    EXPECT_TRUE(Trace(shallow, shallow, kPoint, kPoint).startsolid);
    EXPECT_FALSE(Trace(deep, deep, kPoint, kPoint).startsolid);
    // From below the shell a point rises through the surface unhindered.
    const vec3_t up = {x, y, Ground(x) + 50};
    trace_t tr = Trace(deep, up, kPoint, kPoint);
    EXPECT_EQ(tr.fraction, 1);
    EXPECT_FALSE(tr.startsolid);
    // A point starting in the shell is stuck.
    tr = Trace(shallow, up, kPoint, kPoint);
    EXPECT_TRUE(tr.startsolid);
    EXPECT_TRUE(tr.allsolid);
    EXPECT_EQ(tr.fraction, 0);
    // Moving along y the ground stays 5 below: parallel, never hit.
    const vec3_t a = {x, -200, Ground(x) + 5}, b = {x, 200, Ground(x) + 5};
    EXPECT_EQ(Trace(a, b, kPoint, kPoint).fraction, 1);
    // Down onto the ground, across squares diagonally.
    const vec3_t c = {-200, -150, 200}, d = {150, 100, -60};
    tr = Trace(c, d, kPoint, kPoint);
    ASSERT_LT(tr.fraction, 1);
    EXPECT_NEAR(AboveSlope(tr.endpos), 0.125f, 1e-3);
    EXPECT_NEAR(tr.plane.normal[0], kSlopeNormal[0], 1e-4);
    EXPECT_NEAR(tr.plane.normal[2], kSlopeNormal[2], 1e-4);
    EXPECT_EQ(tr.contents, SOLID);
    EXPECT_EQ(tr.shaderNum, 1);
}

// A point that keeps to one row or one column of squares, either way and
// from outside the patch, stops where it meets the slope, as any move does.
// The patch of TerrainField() alone, without the room's walls around it.
TEST_F(CollisionTest, PointsAlongOneRowOrColumnStopAtTheGround) {
    CM_PrepareTerrainLookup();
    const terrainPatchRecord_t r = Record(mapgen::SlopeTerrain(-4, -4, 0, 8));
    terrainCollide_t tc;
    CM_GenerateTerrainCollide(&r, &tc);
    const float g = Ground(40);
    struct {
        const char *what;
        vec3_t a, b;
    } cases[] = {
        {"column, y rising", {40, -400, g + 60}, {40, 300, g - 20}},
        {"column, y falling", {40, 300, g + 60}, {40, -400, g - 20}},
        {"row, x rising", {-300, 30, 60}, {300, 30, 60}},
        {"row, x falling", {250, 30, 200}, {-300, 30, -40}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const traceWork_t tw = PointThroughTerrain(&tc, c.a, c.b);
        const float d1 = AboveSlope(c.a), d2 = AboveSlope(c.b);
        EXPECT_NEAR(tw.trace.fraction, (d1 - 0.125f) / (d1 - d2), 1e-4);
        vec3_t hit;
        for (int k = 0; k < 3; k++) hit[k] = c.a[k] + tw.trace.fraction * (c.b[k] - c.a[k]);
        EXPECT_NEAR(AboveSlope(hit), 0.125f, 1e-2);
        EXPECT_NEAR(tw.trace.plane.normal[0], kSlopeNormal[0], 1e-4);
        EXPECT_NEAR(tw.trace.plane.normal[2], kSlopeNormal[2], 1e-4);
        EXPECT_FALSE(tw.trace.startsolid);
    }
}

TEST_F(CollisionTest, BoxesAreWalkedByTheirLowerCorners) {
    Load(mapgen::TerrainField());
    const vec3_t a = {0, 20, 200}, b = {0, 20, 0};
    const trace_t tr = Trace(a, b, kBoxMins, kBoxMaxs);
    // The corners at x + 16 meet the ground first.
    EXPECT_NEAR(tr.endpos[2] - 24, Ground(16) + 0.125f * kLen, 0.01f);
    const vec3_t sunk = {0, 20, Ground(16) + 24 - 5};
    EXPECT_TRUE(Trace(sunk, sunk, kBoxMins, kBoxMaxs).startsolid);
    const vec3_t above = {0, 20, Ground(16) + 24 + 1};
    EXPECT_FALSE(Trace(above, above, kBoxMins, kBoxMaxs).startsolid);
}

// A player-sized box walks up the slope the way movement code does it:
// step up, move forward, settle down onto the ground.
TEST_F(CollisionTest, WalkingUpTheSlope) {
    Load(mapgen::TerrainField());
    vec3_t pos = {-220, 0, 100};
    {
        const vec3_t down = {pos[0], pos[1], -40};
        const trace_t tr = Trace(pos, down, kBoxMins, kBoxMaxs);
        VectorCopy(tr.endpos, pos);
    }
    int steps = 0;
    while (pos[0] < 200 && steps < 100) {
        steps++;
        vec3_t up = {pos[0], pos[1], pos[2] + 18};
        trace_t tr = Trace(pos, up, kBoxMins, kBoxMaxs);
        ASSERT_EQ(tr.fraction, 1) << "room to step up at x " << pos[0];
        vec3_t fwd = {up[0] + 16, up[1], up[2]};
        tr = Trace(up, fwd, kBoxMins, kBoxMaxs);
        ASSERT_EQ(tr.fraction, 1) << "the ground rises 4 per 16: an 18 step clears it";
        vec3_t down = {fwd[0], fwd[1], fwd[2] - 40};
        tr = Trace(fwd, down, kBoxMins, kBoxMaxs);
        ASSERT_LT(tr.fraction, 1) << "ground under x " << fwd[0];
        ASSERT_FALSE(tr.startsolid);
        EXPECT_NEAR(tr.endpos[2] - 24, Ground(tr.endpos[0] + 16) + 0.125f * kLen, 0.02f);
        VectorCopy(tr.endpos, pos);
    }
    EXPECT_GE(pos[0], 200);
    EXPECT_NEAR(pos[2] - 24, Ground(pos[0] + 16) + 0.125f * kLen, 0.02f);
}

TEST_F(CollisionTest, CapsulesSweepTheirLowerSphere) {
    Load(mapgen::TerrainField());
    const vec3_t a = {0, 20, 200}, b = {0, 20, 0};
    trace_t tr = Trace(a, b, kCapMins, kCapMaxs, 1);
    ASSERT_LT(tr.fraction, 1);
    const vec3_t lower = {tr.endpos[0], tr.endpos[1], tr.endpos[2] + 16};
    EXPECT_NEAR(AboveSlope(lower), 16 + 0.125f, 0.02f);
    EXPECT_NEAR(tr.plane.normal[2], kSlopeNormal[2], 1e-4);

    // Without the sphere the capsule is walked as its box's corners.
    Cvar_Set("cm_ter_usesphere", "0");
    tr = Trace(a, b, kCapMins, kCapMaxs, 1);
    EXPECT_NEAR(tr.endpos[2], Ground(16) + 0.125f * kLen, 0.01f);
}

// The sweep of a capsule that does not move never meets a surface, so the
// position test also asks whether the capsule's axis comes within its
// radius of a triangle or lies in the shell under it.
TEST_F(CollisionTest, CapsulesEmbeddedInTerrainAreStuck) {
    Load(mapgen::TerrainField());
    const float x = 40, y = -30;
    // Origin at the capsule's bottom; the lower sphere's centre is 16 above.
    struct {
        const char *what;
        float lowerAbove;  // of the lower sphere's centre over the ground, vertically
        bool stuck;
    } cases[] = {
        {"lower sphere dips 5 into the ground", 11, true},
        {"lower sphere's centre 5 under the ground", -5, true},
        {"only the top half in the ground: lower sphere 50 under", -50, true},
        {"resting 2 above", 18 * kLen, false},
        {"30 above", 46, false},
    };
    for (const auto &c : cases) {
        const vec3_t at = {x, y, Ground(x) + c.lowerAbove - 16};
        const trace_t tr = Trace(at, at, kCapMins, kCapMaxs, 1);
        EXPECT_EQ((bool)tr.startsolid, c.stuck) << c.what;
        EXPECT_EQ((bool)tr.allsolid, c.stuck) << c.what;
    }
}

TEST_F(CollisionTest, TerrainBoundsTestSkipsWhatOnlyTouches) {
    Load(mapgen::TerrainField());
    const terrainCollide_t *tc = &cm.terrain[0].tc;
    traceWork_t tw;
    // The east side, where the ground is high enough for the shell to lie
    // inside the patch's bounds (they start at its base height).
    const vec3_t edge = {256, 0, Ground(256) - 10}, inside = {255.5f, 0, Ground(255.5f) - 10};
    CM_SetupTraceWork(&tw, edge, edge, kPoint, kPoint, SOLID);
    EXPECT_FALSE(CM_PositionTestInTerrain(&tw, tc)) << "touching the east bound is a miss";
    CM_SetupTraceWork(&tw, inside, inside, kPoint, kPoint, SOLID);
    EXPECT_TRUE(CM_PositionTestInTerrain(&tw, tc));
    EXPECT_TRUE(CM_PointInTerrain(tc, inside));

    const vec3_t high = {0, 0, 150}, low = {0, 0, -20}, higher = {0, 0, 250};
    CM_SetupTraceWork(&tw, high, low, kPoint, kPoint, SOLID);
    EXPECT_FALSE(CM_SightTraceThroughTerrain(&tw, tc));
    CM_SetupTraceWork(&tw, high, higher, kPoint, kPoint, SOLID);
    EXPECT_TRUE(CM_SightTraceThroughTerrain(&tw, tc));
    // Outside a terrain test the point form has nothing to walk (the last
    // test's trace is gone by then).
    EXPECT_TRUE(CM_SightPointThroughTerrain());
}

// A capsule coming down beside a hole meets the edge of the triangle that
// is left: its lower sphere stops 16 from that edge, above the hole.
TEST_F(CollisionTest, CapsulesCatchOnTheEdgeOfAHole) {
    CM_PrepareTerrainLookup();
    const terrainLookupSlot_t slot = CM_TerrainLookupSlot(0, 3, 4, 0);
    mapgen::Bsp bsp = mapgen::TerrainField();
    mapgen::CutTerrainHole(&bsp.terrain[0], slot.mask & 1, slot.node,
                           (slot.mask & 0x2000) ? 1 : 0);
    Load(bsp);
    ASSERT_EQ(CM_TerrainSquareType(0, 3, 4), 6);  // kept u + v <= 64
    const float X = -256 + 3 * 64, Y = -256 + 4 * 64;
    // Over the hole, 11.3 across from the diagonal edge (64, 0)-(0, 64).
    const vec3_t a = {X + 40, Y + 40, 150}, b = {X + 40, Y + 40, -40};
    const trace_t tr = Trace(a, b, kCapMins, kCapMaxs, 1);
    ASSERT_LT(tr.fraction, 1);
    const vec3_t lower = {tr.endpos[0], tr.endpos[1], tr.endpos[2] + 16};
    const vec3_t p1 = {X + 64, Y, Ground(X + 64)}, p2 = {X, Y + 64, Ground(X)};
    vec3_t edge, rel, nearest, gap;
    VectorSubtract(p2, p1, edge);
    VectorSubtract(lower, p1, rel);
    const float s = DotProduct(rel, edge) / DotProduct(edge, edge);
    EXPECT_GT(s, 0);
    EXPECT_LT(s, 1);
    VectorMultiplyAdd(p1, s, edge, nearest);
    VectorSubtract(lower, nearest, gap);
    EXPECT_GE(VectorLength(gap), 16);
    EXPECT_LE(VectorLength(gap), 16.2f);
    EXPECT_GT(AboveSlope(lower), 0) << "caught above the ground's plane, not in the hole";
    EXPECT_LT(AboveSlope(lower), 16);
}

// Where a square's two planes meet at an angle, a point lands on the
// triangle under it and reports that triangle's plane: a valley is entered
// through its nearer plane, a ridge through its farther one. Reporting
// plane 1 every time would tilt the normal the wrong way here.
TEST_F(CollisionTest, RidgesAndValleysReportThePlaneOfTheTriangleHit) {
    CM_PrepareTerrainLookup();
    for (int ridge = 0; ridge < 2; ridge++) {
        SCOPED_TRACE(ridge ? "ridge" : "valley");
        // Square (0, 0) is even, split along P00-P11: lift that diagonal 64
        // units for a ridge, the other two corners for a valley.
        mapgen::TerrainPatch t = mapgen::FlatTerrain(0, 0, 0);
        if (ridge)
            t.heights[0] = t.heights[1 * 9 + 1] = 32;
        else
            t.heights[1] = t.heights[1 * 9 + 0] = 32;
        const terrainPatchRecord_t r = Record(t);
        terrainCollide_t tc;
        CM_GenerateTerrainCollide(&r, &tc);
        ASSERT_EQ(tc.squares[0][0].mode, ridge ? 1 : 2);

        // Straight down over the plane-0 triangle (v >= u), 32 high there;
        // the other plane passes 64 units away along z.
        const vec3_t start = {16, 48, 200}, end = {16, 48, -10};
        const traceWork_t tw = PointThroughTerrain(&tc, start, end);
        ASSERT_LT(tw.trace.fraction, 1);
        EXPECT_FALSE(tw.trace.startsolid);
        const float z = tw.start[2] + tw.trace.fraction * (tw.end[2] - tw.start[2]);
        EXPECT_NEAR(z, 32 + 0.125f * sqrtf(3), 1e-2);
        const float *plane0 = tc.squares[0][0].plane[0];
        for (int a = 0; a < 3; a++) EXPECT_NEAR(tw.trace.plane.normal[a], plane0[a], 1e-5) << a;
        EXPECT_NEAR(tw.trace.plane.dist, plane0[3], 1e-3);
    }
}
