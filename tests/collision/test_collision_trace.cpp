// Traces, sight traces and position tests in the generated rooms, against
// results worked out by hand (coordinates in tools/mapgen/mapgen.h).
//
// Every hit stops 0.125 units short of the surface it meets: a move that
// starts d1 in front of a (box-widened) plane and ends d2 behind it stops at
// fraction (d1 - 0.125) / (d1 - d2). A box widens an axial plane by its
// half-size, a capsule by its radius plus its sphere offset along the
// normal; the wedge's slope is the plane x + z = 64 (normal (s, 0, s),
// dist 64 s, s = 0.7071).
#include <cmath>

#include "collision_fixture.h"
#include "core/cvar.h"
#include "mapgen/features.h"

namespace {

constexpr float S = 0.70710678f;

struct TraceCase {
    const char *what;
    float start[3], end[3], mins[3], maxs[3];
    int mask;
    int cylinder;
    float fraction;
    float endpos[3];
    float normal[3];  // of the plane hit, when fraction < 1 and not solid
    float dist;
    int startsolid, allsolid;
    int contents, surfaceFlags, shaderNum;
};

void CheckTrace(const TraceCase &c, const trace_t &tr) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(tr.fraction, c.fraction, 1e-5);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(tr.endpos[i], c.endpos[i], 2e-3) << i;
    EXPECT_EQ(tr.startsolid, c.startsolid);
    EXPECT_EQ(tr.allsolid, c.allsolid);
    EXPECT_EQ(tr.contents, c.contents);
    EXPECT_EQ(tr.location, -1);
    if (c.fraction < 1 && !c.startsolid) {
        for (int i = 0; i < 3; i++) EXPECT_NEAR(tr.plane.normal[i], c.normal[i], 1e-5) << i;
        EXPECT_NEAR(tr.plane.dist, c.dist, 1e-3);
        EXPECT_EQ(tr.surfaceFlags, c.surfaceFlags);
        EXPECT_EQ(tr.shaderNum, c.shaderNum);
    }
}

void RunTable(const TraceCase *cases, size_t n, clipHandle_t model) {
    for (size_t i = 0; i < n; i++) {
        const TraceCase &c = cases[i];
        trace_t tr;
        CM_BoxTrace(&tr, c.start, c.end, c.mins, c.maxs, model, c.mask, c.cylinder);
        CheckTrace(c, tr);
    }
}

constexpr int SOLID = mapgen::kContentsSolid;
constexpr int WATER = mapgen::kContentsWater;

}  // namespace

TEST_F(CollisionTest, TracesInTheBoxRoom) {
    Load(mapgen::BoxRoom());
    const TraceCase cases[] = {
        {"point down onto the floor: d1 128, d2 -100", {0, 0, 128}, {0, 0, -100}, {0, 0, 0},
         {0, 0, 0}, SOLID, 0, 127.875f / 228, {0, 0, 0.125f}, {0, 0, 1}, 0, 0, 0, SOLID,
         mapgen::kSurfSlick, 1},
        {"box down onto the floor: the plane rises by 28, the centre by 4", {0, 0, 128},
         {0, 0, -100}, {-16, -16, -24}, {16, 16, 32}, SOLID, 0, 103.875f / 228,
         {0, 0, 24.125f}, {0, 0, 1}, 0, 0, 0, SOLID, mapgen::kSurfSlick, 1},
        {"capsule down onto the floor: radius 16 + offset 20", {0, 0, 100}, {0, 0, -50},
         {-16, -16, 0}, {16, 16, 72}, SOLID, 1, 99.875f / 150, {0, 0, 0.125f}, {0, 0, 1}, 0, 0,
         0, SOLID, mapgen::kSurfSlick, 1},
        {"point into the east wall", {0, 0, 100}, {400, 0, 100}, {0, 0, 0}, {0, 0, 0}, SOLID, 0,
         255.875f / 400, {255.875f, 0, 100}, {-1, 0, 0}, -256, 0, 0, SOLID, 0, 0},
        {"box into the east wall: the plane moves 16 closer", {0, 0, 100}, {400, 0, 100},
         {-16, -16, -16}, {16, 16, 16}, SOLID, 0, 239.875f / 400, {239.875f, 0, 100},
         {-1, 0, 0}, -256, 0, 0, SOLID, 0, 0},
        {"end exactly on the floor's face", {0, 0, 128}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, SOLID,
         0, 127.875f / 128, {0, 0, 0.125f}, {0, 0, 1}, 0, 0, 0, SOLID, mapgen::kSurfSlick, 1},
        {"end 0.1 above the floor still stops at 0.125", {0, 0, 128}, {0, 0, 0.1f}, {0, 0, 0},
         {0, 0, 0}, SOLID, 0, 127.875f / 127.9f, {0, 0, 0.125f}, {0, 0, 1}, 0, 0, 0, SOLID,
         mapgen::kSurfSlick, 1},
        {"water stops a water trace at its top", {192, 192, 128}, {192, 192, 0}, {0, 0, 0},
         {0, 0, 0}, WATER, 0, 63.875f / 128, {192, 192, 64.125f}, {0, 0, 1}, 64, 0, 0, WATER, 0,
         2},
        {"a solid trace passes the water", {192, 192, 128}, {192, 192, 0}, {0, 0, 0}, {0, 0, 0},
         SOLID, 0, 127.875f / 128, {192, 192, 0.125f}, {0, 0, 1}, 0, 0, 0, SOLID,
         mapgen::kSurfSlick, 1},
        {"across open air", {-100, -100, 100}, {100, 100, 100}, {-8, -8, -8}, {8, 8, 8}, SOLID,
         0, 1, {100, 100, 100}, {}, 0, 0, 0, 0, 0, 0},
        {"from inside the floor out into the air", {0, 0, -8}, {0, 0, 100}, {0, 0, 0}, {0, 0, 0},
         SOLID, 0, 1, {0, 0, 100}, {}, 0, 1, 0, 0, 0, 0},
        {"a move inside the floor", {0, 0, -8}, {10, 0, -8}, {0, 0, 0}, {0, 0, 0}, SOLID, 0, 0,
         {0, 0, -8}, {}, 0, 1, 1, 0, 0, 0},
        {"position test inside the floor", {0, 0, -8}, {0, 0, -8}, {0, 0, 0}, {0, 0, 0}, SOLID, 0,
         0, {0, 0, -8}, {}, 0, 1, 1, SOLID, 0, 0},
        {"position test in the air", {0, 0, 100}, {0, 0, 100}, {-16, -16, -24}, {16, 16, 32},
         SOLID, 0, 1, {0, 0, 100}, {}, 0, 0, 0, 0, 0, 0},
        {"position test: a box 0.125 above the floor", {0, 0, 24.125f}, {0, 0, 24.125f},
         {-16, -16, -24}, {16, 16, 32}, SOLID, 0, 1, {0, 0, 24.125f}, {}, 0, 0, 0, 0, 0, 0},
        {"position test: a box touching the floor's bounds", {0, 0, 24}, {0, 0, 24},
         {-16, -16, -24}, {16, 16, 32}, SOLID, 0, 0, {0, 0, 24}, {}, 0, 1, 1, SOLID, 0, 0},
        {"position test: a capsule in the water", {192, 192, 32}, {192, 192, 32}, {-8, -8, -8},
         {8, 8, 8}, WATER, 1, 0, {192, 192, 32}, {}, 0, 1, 1, WATER, 0, 0},
    };
    RunTable(cases, sizeof(cases) / sizeof(cases[0]), 0);
}

TEST_F(CollisionTest, TracesOnTheStairs) {
    Load(mapgen::Stairs());
    const float slopeDist = 64 * S;
    const TraceCase cases[] = {
        {"point down onto step 2 (top 48)", {200, 64, 200}, {200, 64, 0}, {0, 0, 0}, {0, 0, 0},
         SOLID, 0, 151.875f / 200, {200, 64, 48.125f}, {0, 0, 1}, 48, 0, 0, SOLID,
         mapgen::kSurfNoDamage, 2},
        {"point down onto step 3 (top 64)", {230, 64, 200}, {230, 64, 0}, {0, 0, 0}, {0, 0, 0},
         SOLID, 0, 135.875f / 200, {230, 64, 64.125f}, {0, 0, 1}, 64, 0, 0, SOLID,
         mapgen::kSurfNoDamage, 2},
        {"box walking into step 0's riser", {100, 64, 8}, {200, 64, 8}, {-16, -16, 0},
         {16, 16, 56}, SOLID, 0, 11.875f / 100, {111.875f, 64, 8}, {-1, 0, 0}, -128, 0, 0, SOLID,
         mapgen::kSurfNoDamage, 2},
        // d1 = s(32 + 200) - 64s = 168s, d2 = s(32 - 50) - 64s = -82s.
        {"point down onto the slope", {32, 64, 200}, {32, 64, -50}, {0, 0, 0}, {0, 0, 0}, SOLID,
         0, 0.6712929f, {32, 64, 32.17678f}, {S, 0, S}, slopeDist, 0, 0, SOLID,
         mapgen::kSurfNoDamage, 2},
        // The box's lower -x corner leads: the plane moves out by s(16 + 36).
        {"box down onto the slope", {32, 64, 150}, {32, 64, 0}, {-16, -16, 0}, {16, 16, 72},
         SOLID, 0, 0.6788215f, {32, 64, 48.17678f}, {S, 0, S}, slopeDist, 0, 0, SOLID,
         mapgen::kSurfNoDamage, 2},
        // The capsule's plane moves out by radius 16 + s * offset 20.
        {"capsule down onto the slope", {32, 64, 150}, {32, 64, 0}, {-16, -16, 0}, {16, 16, 72},
         SOLID, 1, 0.7413054f, {32, 64, 38.80419f}, {S, 0, S}, slopeDist, 0, 0, SOLID,
         mapgen::kSurfNoDamage, 2},
        {"position test under the slope (seventh side)", {16, 64, 16}, {16, 64, 16}, {0, 0, 0},
         {0, 0, 0}, SOLID, 0, 0, {16, 64, 16}, {}, 0, 1, 1, SOLID, 0, 0},
        {"position test above the slope, inside its bounds", {40, 64, 40}, {40, 64, 40},
         {-2, -2, -2}, {2, 2, 2}, SOLID, 0, 1, {40, 64, 40}, {}, 0, 0, 0, 0, 0, 0},
        // A capsule of radius 8 whose lower sphere sits at (20, 64, 58): 9s = 9.9 above
        // the slope, clear of it; the box of the same size reaches 2s into it.
        {"position test: a capsule clear of the slope", {20, 64, 50}, {20, 64, 50},
         {-8, -8, 0}, {8, 8, 40}, SOLID, 1, 1, {20, 64, 50}, {}, 0, 0, 0, 0, 0, 0},
        {"position test: the box of that capsule", {20, 64, 50}, {20, 64, 50}, {-8, -8, 0},
         {8, 8, 40}, SOLID, 0, 0, {20, 64, 50}, {}, 0, 1, 1, SOLID, 0, 0},
        {"position test: the capsule 5 lower", {20, 64, 45}, {20, 64, 45}, {-8, -8, 0},
         {8, 8, 40}, SOLID, 1, 0, {20, 64, 45}, {}, 0, 1, 1, SOLID, 0, 0},
    };
    RunTable(cases, sizeof(cases) / sizeof(cases[0]), 0);
}

TEST_F(CollisionTest, TracesAgainstTheDoor) {
    Load(mapgen::TwoRooms());
    const TraceCase world[] = {
        {"through the open doorway", {128, 128, 64}, {416, 128, 64}, {0, 0, 0}, {0, 0, 0}, SOLID,
         0, 1, {416, 128, 64}, {}, 0, 0, 0, 0, 0, 0},
        {"into the dividing wall", {128, 50, 64}, {416, 50, 64}, {0, 0, 0}, {0, 0, 0}, SOLID, 0,
         127.875f / 288, {255.875f, 50, 64}, {-1, 0, 0}, -256, 0, 0, SOLID, 0, 0},
        {"a box too tall for the doorway", {128, 128, 64}, {416, 128, 64}, {-8, -8, -8},
         {8, 8, 72}, SOLID, 0, 119.875f / 288, {247.875f, 128, 64}, {-1, 0, 0}, -256, 0, 0,
         SOLID, 0, 0},
    };
    RunTable(world, sizeof(world) / sizeof(world[0]), 0);
    const TraceCase door[] = {
        {"into the door", {128, 128, 64}, {416, 128, 64}, {0, 0, 0}, {0, 0, 0}, SOLID, 0,
         127.875f / 288, {255.875f, 128, 64}, {-1, 0, 0}, -256, 0, 0, mapgen::kContentsDoor, 0,
         3},
        {"past the door", {128, 50, 64}, {416, 50, 64}, {0, 0, 0}, {0, 0, 0}, SOLID, 0, 1,
         {416, 50, 64}, {}, 0, 0, 0, 0, 0, 0},
        {"position test in the door", {272, 128, 64}, {272, 128, 64}, {-4, -4, -4}, {4, 4, 4},
         SOLID, 0, 0, {272, 128, 64}, {}, 0, 1, 1, mapgen::kContentsDoor, 0, 0},
    };
    RunTable(door, sizeof(door) / sizeof(door[0]), 1);
}

TEST_F(CollisionTest, SightTraces) {
    Load(mapgen::TwoRooms());
    vec3_t none = {0, 0, 0}, small[2] = {{-4, -4, -4}, {4, 4, 4}};
    struct {
        const char *what;
        float start[3], end[3];
        bool box;
        clipHandle_t model;
        qboolean clear;
    } cases[] = {
        {"through the doorway", {128, 128, 64}, {416, 128, 64}, false, 0, qtrue},
        {"a box through the doorway", {128, 128, 64}, {416, 128, 64}, true, 0, qtrue},
        {"through the door itself", {128, 128, 64}, {416, 128, 64}, false, 1, qfalse},
        {"into the wall", {128, 50, 64}, {416, 50, 64}, false, 0, qfalse},
        {"down through the floor", {128, 128, 64}, {128, 128, -64}, false, 0, qfalse},
        {"along room A", {16, 16, 16}, {240, 240, 240}, true, 0, qtrue},
        {"standing in the wall", {272, 50, 64}, {272, 50, 64}, false, 0, qfalse},
        {"standing in room A", {100, 100, 100}, {100, 100, 100}, true, 0, qtrue},
        {"standing in the door", {272, 128, 64}, {272, 128, 64}, false, 1, qfalse},
    };
    for (const auto &c : cases) {
        const int before = c_traces;
        EXPECT_EQ(CM_BoxSightTrace(c.start, c.end, c.box ? small[0] : none,
                                   c.box ? small[1] : none, c.model, SOLID, 0),
                  c.clear)
            << c.what;
        EXPECT_EQ(c_traces, before + 1) << c.what;
    }
}

TEST_F(CollisionTest, TransformedTraces) {
    Load(mapgen::TwoRooms());
    vec3_t none = {0, 0, 0}, zero = {0, 0, 0};

    // Zero angles: the same as a plain trace from start - origin to end - origin.
    vec3_t origin = {0, 64, 0};
    vec3_t start = {128, 192, 64}, end = {416, 192, 64};
    vec3_t lstart = {128, 128, 64}, lend = {416, 128, 64};
    trace_t moved, plain;
    CM_TransformedBoxTrace(&moved, start, end, none, none, 1, SOLID, origin, zero, 0);
    CM_BoxTrace(&plain, lstart, lend, none, none, 1, SOLID, 0);
    EXPECT_EQ(moved.fraction, plain.fraction);
    EXPECT_NEAR(moved.fraction, 127.875f / 288, 1e-6);
    EXPECT_EQ(moved.plane.dist, plain.plane.dist);
    EXPECT_EQ(moved.contents, plain.contents);
    EXPECT_NEAR(moved.endpos[0], 255.875f, 1e-3);
    EXPECT_EQ(moved.endpos[1], 192);

    // Turned by yaw 90, the door lies at x in [-144, -112], y in [256, 288]:
    // a move along +x meets its face x = -144, whose normal turns back to -x.
    vec3_t yaw90 = {0, 90, 0};
    vec3_t s2 = {-200, 272, 64}, e2 = {0, 272, 64};
    trace_t turned;
    CM_TransformedBoxTrace(&turned, s2, e2, none, none, 1, SOLID, zero, yaw90, 0);
    EXPECT_NEAR(turned.fraction, 55.875f / 200, 1e-5);
    EXPECT_NEAR(turned.endpos[0], -144.125f, 1e-3);
    EXPECT_NEAR(turned.endpos[1], 272, 1e-3);
    EXPECT_NEAR(turned.plane.normal[0], -1, 1e-5);
    EXPECT_NEAR(turned.plane.normal[1], 0, 1e-5);
    EXPECT_EQ(turned.plane.dist, 144);  // stays in the model's frame
    EXPECT_FALSE(CM_TransformedBoxSightTrace(s2, e2, none, none, 1, SOLID, zero, yaw90, 0));
    vec3_t s3 = {-200, 200, 64}, e3 = {0, 200, 64};
    EXPECT_TRUE(CM_TransformedBoxSightTrace(s3, e3, none, none, 1, SOLID, zero, yaw90, 0));

    // A transformed capsule: its use is cleared on the way out.
    vec3_t cmins = {-8, -8, 0}, cmaxs = {8, 8, 40};
    trace_t capsule;
    CM_TransformedBoxTrace(&capsule, start, end, cmins, cmaxs, 1, SOLID, origin, zero, 1);
    EXPECT_NEAR(capsule.fraction, 119.875f / 288, 1e-5);
    EXPECT_FALSE(sphere.use);
}

// A transformed capsule trace refused for its handle (or a sight trace that
// finds no tree) must not leave its capsule for the next, plain, trace.
TEST_F(CollisionTest, RefusedTransformedTracesLeaveNoCapsuleBehind) {
    Load(mapgen::BoxRoom());
    vec3_t zero = {0, 0, 0}, small[2] = {{-4, -4, -4}, {4, 4, 4}};
    vec3_t start = {0, 0, 100}, end = {400, 0, 100}, box[2] = {{-16, -16, -16}, {16, 16, 16}};
    trace_t tr;
    EXPECT_EQ(DropError([&] {
                  CM_TransformedBoxTrace(&tr, start, end, small[0], small[1], 5000, SOLID, zero,
                                         zero, 1);
              }),
              "CM_ClipHandleToModel: bad handle 5000");
    EXPECT_FALSE(sphere.use);
    EXPECT_EQ(DropError([&] {
                  CM_TransformedBoxSightTrace(start, end, small[0], small[1], -1, SOLID, zero,
                                              zero, 1);
              }),
              "CM_ClipHandleToModel: bad handle -1");
    EXPECT_FALSE(sphere.use);
    // The box into the east wall, as in the box room's table.
    CM_BoxTrace(&tr, start, end, box[0], box[1], 0, SOLID, 0);
    EXPECT_NEAR(tr.fraction, 239.875f / 400, 1e-6);

    // With no map the box model still resolves but there is no tree to see through.
    CM_ClearMap();
    EXPECT_FALSE(CM_TransformedBoxSightTrace(start, end, small[0], small[1], BOX_MODEL_HANDLE,
                                             SOLID, zero, zero, 1));
    EXPECT_FALSE(sphere.use);
}

TEST_F(CollisionTest, TemporaryBoxModel) {
    Load(mapgen::BoxRoom());
    vec3_t none = {0, 0, 0}, start = {-50, 0, 0}, end = {50, 0, 0};
    vec3_t m1 = {-10, -10, -10}, x1 = {10, 10, 10}, m2 = {20, -5, -5}, x2 = {30, 5, 5};
    clipHandle_t box = CM_TempBoxModel(m1, x1, mapgen::kContentsBody);
    trace_t tr;
    CM_BoxTrace(&tr, start, end, none, none, box, mapgen::kContentsBody, 0);
    EXPECT_NEAR(tr.fraction, 39.875f / 100, 1e-6);
    EXPECT_EQ(tr.plane.normal[0], -1);
    EXPECT_EQ(tr.plane.dist, 10);
    EXPECT_EQ(tr.contents, mapgen::kContentsBody);
    EXPECT_EQ(tr.surfaceFlags, 0);
    EXPECT_EQ(tr.shaderNum, 0);
    CM_BoxTrace(&tr, start, end, none, none, box, SOLID, 0);
    EXPECT_EQ(tr.fraction, 1);  // the contents do not meet the mask

    // The second box replaces the first.
    box = CM_TempBoxModel(m2, x2, mapgen::kContentsBody);
    CM_BoxTrace(&tr, start, end, none, none, box, mapgen::kContentsBody, 0);
    EXPECT_NEAR(tr.fraction, 69.875f / 100, 1e-6);
    EXPECT_EQ(tr.plane.dist, -20);
    vec3_t inFirst = {0, 0, 0};
    CM_BoxTrace(&tr, inFirst, inFirst, none, none, box, mapgen::kContentsBody, 0);
    EXPECT_FALSE(tr.startsolid);
}

TEST_F(CollisionTest, FenceBrushes) {
    // A fence brush x in [-8, 8] that is solid from behind, in an open room.
    mapgen::MapBuilder b;
    b.AddShader("textures/wall", SOLID);
    const int fence = b.AddShader("textures/fence", SOLID | mapgen::kContentsFence, 0x10000000);
    b.AddBrush({-200, -200, -216}, {200, 200, -200}, 0);
    b.AddBrush({-8, -64, -64}, {8, 64, 64}, fence);
    b.AddRegion({-200, -200, -200}, {200, 200, 200}, 0, 0);
    Load(b.Build());
    vec3_t none = {0, 0, 0}, box[2] = {{-2, -2, -2}, {2, 2, 2}};
    trace_t tr;
    // Entering from outside: blocked like any brush (no shader has a mask).
    vec3_t a = {-100, 0, 0}, c = {100, 0, 0};
    CM_BoxTrace(&tr, a, c, none, none, 0, SOLID, 0);
    EXPECT_NEAR(tr.fraction, 91.875f / 200, 1e-6);
    CM_BoxTrace(&tr, a, c, box[0], box[1], 0, SOLID, 0);
    EXPECT_NEAR(tr.fraction, 89.875f / 200, 1e-6);
    // Leaving from inside: a point is caught by the back face 0.125 beyond
    // it (d1 -8, d2 92: (d1 - 0.125) / (d1 - d2)); any other trace only
    // reports that it started in solid.
    vec3_t inside = {0, 0, 0};
    CM_BoxTrace(&tr, inside, c, none, none, 0, SOLID, 0);
    EXPECT_FALSE(tr.startsolid);
    EXPECT_NEAR(tr.fraction, 8.125f / 100, 1e-6);
    EXPECT_NEAR(tr.endpos[0], 8.125f, 1e-4);
    EXPECT_EQ(tr.plane.normal[0], 1);
    EXPECT_EQ(tr.surfaceFlags, 0x10000000);
    CM_BoxTrace(&tr, inside, c, box[0], box[1], 0, SOLID, 0);
    EXPECT_TRUE(tr.startsolid);
    EXPECT_EQ(tr.fraction, 1);
}

// Terrain takes no part in the content mask: a trace that asks only for
// water still stops on the ground, and so do sight and position tests.
TEST_F(CollisionTest, TerrainIsHitWhateverTheMask) {
    Load(mapgen::TerrainField());
    vec3_t none = {0, 0, 0}, start = {0, 0, 200}, end = {0, 0, -50};
    trace_t solid, water;
    CM_BoxTrace(&solid, start, end, none, none, 0, SOLID, 0);
    CM_BoxTrace(&water, start, end, none, none, 0, WATER, 0);
    EXPECT_LT(water.fraction, 1);
    EXPECT_NEAR(water.endpos[2], 64, 0.5f);  // the ground at x = 0
    EXPECT_EQ(water.fraction, solid.fraction);
    EXPECT_EQ(water.contents, SOLID);
    EXPECT_EQ(water.shaderNum, 1);
    EXPECT_FALSE(CM_BoxSightTrace(start, end, none, none, 0, WATER, 0));
    vec3_t below = {0, 0, 40};
    CM_BoxTrace(&water, below, below, none, none, 0, WATER, 0);
    EXPECT_TRUE(water.startsolid);
    EXPECT_TRUE(water.allsolid);
}

TEST_F(CollisionTest, TraceCounters) {
    Load(mapgen::TwoRooms());
    c_traces = c_brush_traces = c_patch_traces = c_terrain_patch_traces = 0;
    trace_t tr;
    vec3_t none = {0, 0, 0}, start = {128, 128, 64}, end = {416, 128, 64};
    CM_BoxTrace(&tr, start, end, none, none, 1, SOLID, 0);
    EXPECT_EQ(c_traces, 1);
    EXPECT_EQ(c_brush_traces, 1);  // the door model's one brush

    // A long trace through many leafs clips each brush at most once.
    c_brush_traces = 0;
    vec3_t low0 = {1, 1, 1}, low1 = {543, 255, 1};
    CM_BoxTrace(&tr, low0, low1, none, none, 0, -1, 0);
    EXPECT_EQ(c_traces, 2);
    EXPECT_GT(c_brush_traces, 0);
    EXPECT_LE(c_brush_traces, cm.numBrushes);
    EXPECT_EQ(c_patch_traces, 0);
    EXPECT_EQ(c_terrain_patch_traces, 0);
}

TEST_F(CollisionTest, NoMapNoWorldModel) {
    trace_t tr;
    vec3_t a = {0, 0, 0}, b = {10, 0, 0};
    EXPECT_EQ(DropError([&] { CM_BoxTrace(&tr, a, b, vec3_origin, vec3_origin, 0, -1, 0); }),
              "CM_ClipHandleToModel: bad handle 0 < 0 < 1024");
    EXPECT_EQ(DropError([&] { CM_BoxSightTrace(a, b, vec3_origin, vec3_origin, 0, -1, 0); }),
              "CM_ClipHandleToModel: bad handle 0 < 0 < 1024");
}

// The work of a trace, counted in brushes clipped, grows far slower than
// the brush count: the node tree leads each trace to the crates near it.
TEST_F(CollisionTest, TraceWorkGrowsFarSlowerThanBrushCount) {
    double perTrace[2];
    const int sizes[2] = {100, 10000};
    for (int k = 0; k < 2; k++) {
        Load(mapgen::CrateHall(sizes[k]));
        ASSERT_EQ(cm.numBrushes, sizes[k]);
        vec3_t mins, maxs;
        CM_ModelBounds(0, mins, maxs);
        const float extent = maxs[0] - 24;
        uint32_t seed = 7;
        auto unit = [&seed] { return (float)((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
        const vec3_t bmins = {-15, -15, -24}, bmaxs = {15, 15, 32};
        c_brush_traces = 0;
        const int traces = 500;
        for (int i = 0; i < traces; i++) {
            vec3_t a, b;
            for (int j = 0; j < 3; j++) a[j] = -40 + unit() * (extent + 40);
            for (int j = 0; j < 3; j++) b[j] = a[j] + (unit() - 0.5f) * 512;
            trace_t tr;
            CM_BoxTrace(&tr, a, b, bmins, bmaxs, 0, -1, 0);
        }
        perTrace[k] = (double)c_brush_traces / traces;
    }
    EXPECT_GT(perTrace[0], 1);
    EXPECT_LT(perTrace[1], 3 * perTrace[0]) << perTrace[0] << " then " << perTrace[1];
}
