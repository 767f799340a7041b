// Patch collision: facets built from curved patches, traces and position
// tests against them, and the debug display, in generated maps whose
// coordinates are in tools/mapgen/features.h.
//
// The hump of PatchRoom() subdivides (tolerance 16) into five columns at
// x = -128, -64, 0, 64, 128 with heights 0, 48, 64, 48, 0, so its facets
// are planes of slope 0.75 (normal (-0.6, 0, 0.8)) and 0.25. A box stops
// 0.125 units from a facet plane along its normal.
#include <cmath>
#include <cstring>
#include <vector>

#include "collision/patches.h"
#include "collision_fixture.h"
#include "mapgen/features.h"

namespace {

constexpr int SOLID = mapgen::kContentsSolid;

trace_t Trace(const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
              int cylinder = 0) {
    trace_t tr;
    CM_BoxTrace(&tr, start, end, mins, maxs, 0, SOLID, cylinder);
    return tr;
}

const vec3_t kBoxMins = {-16, -16, -24}, kBoxMaxs = {16, 16, 32};
const vec3_t kPoint = {0, 0, 0};

std::vector<vec3_t> FlatSquarePoints() {
    std::vector<vec3_t> p(9);
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) VectorSet(p[j * 3 + i], 32.0f * i, 32.0f * j, 8);
    return p;
}

std::vector<vec3_t> ToPoints(const mapgen::PatchDef &def) {
    std::vector<vec3_t> p(def.points.size());
    for (size_t k = 0; k < def.points.size(); k++)
        VectorSet(p[k], def.points[k][0], def.points[k][1], def.points[k][2]);
    return p;
}

struct Polygon {
    int color;
    std::vector<float> points;
};
std::vector<Polygon> drawn;
void RecordPolygon(int color, int numPoints, float *points) {
    drawn.push_back({color, std::vector<float>(points, points + 3 * numPoints)});
}

}  // namespace

TEST_F(CollisionTest, FlatPatchIsOneFacetWithItsBackSideLast) {
    const auto points = FlatSquarePoints();
    const patchCollide_t *pc = CM_GeneratePatchFacets(3, 3, points.data(), 16);
    ASSERT_EQ(pc->numFacets, 1);
    const facet_t &f = pc->facets[0];
    // Four edge planes; the axial bevels coincide with them or with the
    // surface, so the last border is the surface plane itself, inward.
    ASSERT_EQ(f.numBorders, 5);
    EXPECT_EQ(f.borderPlanes[4], f.surfacePlane);
    EXPECT_TRUE(f.borderInward[4]);
    EXPECT_NEAR(pc->planes[f.surfacePlane].plane[2], 1, 1e-6);
    EXPECT_NEAR(pc->planes[f.surfacePlane].plane[3], 8, 1e-4);
    // Every border is a plane the facet lies on the inward side of.
    for (int k = 0; k < 4; k++) {
        const float *p = pc->planes[f.borderPlanes[k]].plane;
        const float d = DotProduct(points[4], p) - p[3];
        EXPECT_EQ(d > 0, (bool)f.borderInward[k]) << k;
    }
    for (int a = 0; a < 3; a++) {
        EXPECT_FLOAT_EQ(pc->bounds[0][a], (a == 2 ? 8 : 0) - 1.0f);
        EXPECT_FLOAT_EQ(pc->bounds[1][a], (a == 2 ? 8 : 64) + 1.0f);
    }
}

TEST_F(CollisionTest, SubdivisionFollowsTheToleranceAndRefusesBadGrids) {
    const auto hump = ToPoints(mapgen::HumpPatch(0, -128, 128, -128, 128, 0, 64));
    // Tolerance 16: the 64-unit bulge splits twice, into four flat strips.
    EXPECT_EQ(CM_GeneratePatchFacets(3, 3, hump.data(), 16)->numFacets, 4);
    // Tolerance 100: no split, one flat facet on the chord.
    EXPECT_EQ(CM_GeneratePatchFacets(3, 3, hump.data(), 100)->numFacets, 1);

    // Points far outside the world: the patch is not subdivided toward them
    // and gets no facets.
    auto wild = ToPoints(mapgen::HumpPatch(0, -128, 128, -128, 128, 0, 64));
    wild[4][1] = 1e33f;
    {
        tw::PrintCapture capture;
        EXPECT_EQ(CM_GeneratePatchFacets(3, 3, wild.data(), 16)->numFacets, 0);
        EXPECT_NE(capture.text().find("point 4 lies outside the world"), std::string::npos);
    }
    wild[4][1] = NAN;
    EXPECT_EQ(CM_GeneratePatchFacets(3, 3, wild.data(), 16)->numFacets, 0);

    std::vector<vec3_t> many(131 * 3);
    for (size_t k = 0; k < many.size(); k++) VectorSet(many[k], (float)(k % 131), (float)(k / 131), 0);
    struct {
        int w, h;
        const vec3_t *p;
        const char *error;
    } cases[] = {
        {2, 3, hump.data(), "CM_GeneratePatchFacets: bad parameters"},
        {3, 3, nullptr, "CM_GeneratePatchFacets: bad parameters"},
        {4, 3, many.data(), "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
        {131, 3, many.data(), "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
    };
    for (const auto &c : cases) {
        const std::string err = DropError([&] { CM_GeneratePatchFacets(c.w, c.h, c.p, 16); });
        EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
    }
}

// Boxes land on the facets as the facets' own volumes say: a border the
// facet lies in front of is used negated. With the sign the other way round
// every facet is empty and every box below falls through to the floor.
TEST_F(CollisionTest, BoxesStopOnACurvedPatch) {
    Load(mapgen::PatchRoom());
    {
        SCOPED_TRACE("dropped on the crest: the bottom rests on the ridge at 64");
        const vec3_t a = {0, 0, 200}, b = {0, 0, 30};
        const trace_t tr = Trace(a, b, kBoxMins, kBoxMaxs);
        EXPECT_LT(tr.fraction, 1);
        EXPECT_FALSE(tr.startsolid);
        EXPECT_NEAR(tr.endpos[2] - 24, 64.125f, 0.02f);
        EXPECT_NEAR(tr.plane.normal[2], 1, 1e-4);
        EXPECT_EQ(tr.contents, SOLID);
        EXPECT_EQ(tr.shaderNum, 3);
    }
    {
        SCOPED_TRACE("dropped on the steep strip: its front corner meets the slope at 36");
        const vec3_t a = {-96, 0, 200}, b = {-96, 0, 30};
        const trace_t tr = Trace(a, b, kBoxMins, kBoxMaxs);
        EXPECT_NEAR(tr.endpos[2] - 24, 36 + 0.125f / 0.8f, 0.02f);
        EXPECT_NEAR(tr.plane.normal[0], -0.6f, 1e-4);
        EXPECT_NEAR(tr.plane.normal[2], 0.8f, 1e-4);
    }
    {
        SCOPED_TRACE("pushed sideways into the slope 6 units above the floor");
        const vec3_t a = {-200, 0, 30}, b = {0, 0, 30};
        const trace_t tr = Trace(a, b, kBoxMins, kBoxMaxs);
        // The leading bottom corner (x + 16, 6) meets 0.75 (x + 128) = 6 at x = -120.
        EXPECT_NEAR(tr.endpos[0], -136 - 0.125f / 0.6f, 0.02f);
        EXPECT_NEAR(tr.endpos[2], 30, 1e-4);
    }
    {
        SCOPED_TRACE("a point stops on the surface itself");
        const vec3_t a = {-96, 0, 200}, b = {-96, 0, -10};
        const trace_t tr = Trace(a, b, kPoint, kPoint);
        EXPECT_NEAR(tr.endpos[2], 24 + 0.125f / 0.8f, 0.01f);
    }
}

TEST_F(CollisionTest, MovesFromBehindAPatchPassThrough) {
    Load(mapgen::PatchRoom());
    const vec3_t small[2] = {{-8, -8, -8}, {8, 8, 8}};
    // Under the hump, rising through it: the facets are entered by their back.
    const vec3_t a = {0, 0, 20}, b = {0, 0, 150};
    trace_t tr = Trace(a, b, small[0], small[1]);
    EXPECT_EQ(tr.fraction, 1);
    EXPECT_FALSE(tr.startsolid);
    tr = Trace(a, b, kPoint, kPoint);
    EXPECT_EQ(tr.fraction, 1);
    // The same move downward is stopped on top.
    tr = Trace(b, a, small[0], small[1]);
    EXPECT_LT(tr.fraction, 1);
    EXPECT_NEAR(tr.endpos[2] - 8, 64.125f, 0.02f);
}

TEST_F(CollisionTest, CurveCvarsDecideWhatPassesPatches) {
    Load(mapgen::PatchRoom());
    const vec3_t a = {-96, 0, 200}, b = {-96, 0, -10};
    Cvar_Set("cm_playerCurveClip", "0");
    trace_t tr = Trace(a, b, kPoint, kPoint);
    EXPECT_NEAR(tr.endpos[2], 0.125f, 1e-3) << "points pass the patch and meet the floor";
    tr = Trace(a, b, kBoxMins, kBoxMaxs);
    EXPECT_NEAR(tr.endpos[2] - 24, 36 + 0.125f / 0.8f, 0.02f) << "boxes are still stopped";

    Cvar_Set("cm_playerCurveClip", "1");
    Cvar_Set("cm_noCurves", "1");
    tr = Trace(a, b, kBoxMins, kBoxMaxs);
    EXPECT_NEAR(tr.endpos[2] - 24, 0.125f, 1e-3);
    const vec3_t inside = {0, 0, 60};
    tr = Trace(inside, inside, kBoxMins, kBoxMaxs);
    EXPECT_FALSE(tr.startsolid);
}

TEST_F(CollisionTest, PositionTestsAgainstAPatch) {
    Load(mapgen::PatchRoom());
    const vec3_t capMins = {-16, -16, 0}, capMaxs = {16, 16, 72};
    struct {
        const char *what;
        float at[3];
        bool capsule;
        bool solid;
    } cases[] = {
        {"box sunk 28 into the crest", {0, 0, 60}, false, true},
        {"box 12 above the crest", {0, 0, 100}, false, false},
        {"box on the steep strip, corner 4 deep", {-96, 0, 56}, false, true},
        {"box beside the hump", {-200, 0, 40}, false, false},
        {"capsule whose lower sphere dips 24 into the crest", {0, 0, 40}, true, true},
        {"capsule 16 above the crest", {0, 0, 80}, true, false},
    };
    for (const auto &c : cases) {
        const trace_t tr = c.capsule ? Trace(c.at, c.at, capMins, capMaxs, 1)
                                     : Trace(c.at, c.at, kBoxMins, kBoxMaxs);
        EXPECT_EQ((bool)tr.startsolid, c.solid) << c.what;
        EXPECT_EQ((bool)tr.allsolid, c.solid) << c.what;
    }
}

TEST_F(CollisionTest, ATubeWhoseEndsMeetStopsBoxesAllRound) {
    mapgen::MapBuilder b;
    b.AddShader("textures/curve/tube", SOLID);
    b.AddPatch(mapgen::TubePatch(0, 0, 0, 64, 0, 128));
    b.AddRegion({-512, -512, -64}, {512, 512, 256}, 0, 0);
    Load(b.Build());
    const vec3_t small[2] = {{-8, -8, -8}, {8, 8, 8}};
    // At the seam (angle 0, where the first and last columns meet) and at a
    // quarter, the tube is exactly 64 from its axis.
    struct {
        float from[3], to[3];
        int axis;
        float stop;
    } cases[] = {
        {{300, 0, 64}, {0, 0, 64}, 0, 64 + 8 + 0.125f},
        {{0, 300, 64}, {0, 0, 64}, 1, 64 + 8 + 0.125f},
        {{-300, 0, 64}, {0, 0, 64}, 0, -(64 + 8 + 0.125f)},
    };
    for (const auto &c : cases) {
        const trace_t tr = Trace(c.from, c.to, small[0], small[1]);
        EXPECT_NEAR(tr.endpos[c.axis], c.stop, 0.02f) << c.from[0] << " " << c.from[1];
    }
    const vec3_t onSeam = {64, 0, 64};
    EXPECT_TRUE(Trace(onSeam, onSeam, small[0], small[1]).startsolid);
}

TEST_F(CollisionTest, DebugDisplayDrawsTheLastPatchHit) {
    Load(mapgen::PatchRoom());
    drawn.clear();
    Cvar_Set("r_debugSurface", "1");
    CM_DrawDebugSurface(RecordPolygon);
    EXPECT_TRUE(drawn.empty()) << "nothing hit yet";

    const vec3_t a = {-96, 0, 200}, b = {-96, 0, 30};
    Trace(a, b, kBoxMins, kBoxMaxs);
    ASSERT_NE(CM_DebugPatch(), nullptr);
    const patchCollide_t *pc = CM_DebugPatch();
    CM_DrawDebugSurface(RecordPolygon);
    ASSERT_FALSE(drawn.empty());
    int recorded = 0;
    for (const Polygon &p : drawn) {
        EXPECT_TRUE(p.color == 1 || p.color == 4) << p.color;
        recorded += p.color == 4;
        ASSERT_GE(p.points.size(), 9u);
        // Faces of the facets grown by the drawing box and the debug size.
        for (size_t k = 0; k < p.points.size(); k++) {
            const int axis = (int)(k % 3);
            const float grow = (axis == 2 ? 28 : 15) + 2 + 0.5f;
            EXPECT_GE(p.points[k], pc->bounds[0][axis] - grow);
            EXPECT_LE(p.points[k], pc->bounds[1][axis] + grow);
        }
    }
    // The recorded facet: one face per border plus its surface plane.
    EXPECT_EQ(recorded, CM_DebugFacet()->numBorders + 1);

    drawn.clear();
    Cvar_Set("r_debugSurface", "0");
    CM_DrawDebugSurface(RecordPolygon);
    EXPECT_TRUE(drawn.empty());
    Cvar_Set("r_debugSurface", "1");
    Load(mapgen::PatchRoom(), "maps/other.bsp");
    CM_DrawDebugSurface(RecordPolygon);
    EXPECT_TRUE(drawn.empty()) << "a map load forgets the recorded patch";
}

// The hashed plane search finds the very planes a walk over every plane
// finds, in the same order, so the facets are the same: on smooth curves,
// on rough random grids (many planes, some nearly alike), on tiny and
// sliver triangles (whose loose bound walks every plane) and far from the
// origin, where float rounding is largest.
TEST_F(CollisionTest, HashedPlaneSearchBuildsTheSameFacetsAsAWalk) {
    uint32_t seed = 12345;
    auto unit = [&seed] { return (float)((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
    auto grid = [&](int w, int h, float spacing, float rough, const vec3_t origin, bool quantize) {
        std::vector<vec3_t> p((size_t)(w * h));
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                float z = rough * (unit() - 0.5f);
                if (quantize) z = floorf(z / 4) * 4;  // repeated heights: many equal planes
                VectorSet(p[(size_t)(j * w + i)], origin[0] + spacing * i, origin[1] + spacing * j, origin[2] + z);
            }
        return p;
    };
    const vec3_t zero = {0, 0, 0}, far = {60000, -60000, 30000};
    struct Case {
        const char *name;
        int w, h, subdivisions;
        std::vector<vec3_t> points;
    } cases[] = {
        {"hump", 3, 3, 4, ToPoints(mapgen::HumpPatch(0, -128, 128, -128, 128, 0, 64))},
        {"tube", 9, 3, 4, ToPoints(mapgen::TubePatch(0, 0, 0, 64, 0, 128))},
        {"rough", 17, 17, 16, grid(17, 17, 32, 64, zero, false)},
        {"terraced", 21, 21, 999, grid(21, 21, 16, 32, zero, true)},
        {"tiny", 9, 9, 999, grid(9, 9, 0.25f, 0.5f, zero, false)},
        {"slivers", 15, 3, 999, grid(15, 3, 0.05f, 40, zero, false)},
        {"far", 13, 13, 16, grid(13, 13, 24, 48, far, false)},
        {"far terraced", 13, 13, 999, grid(13, 13, 24, 48, far, true)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CM_WalkAllPatchPlanes(qtrue);
        const patchCollide_t *walked = CM_GeneratePatchFacets(c.w, c.h, c.points.data(), c.subdivisions);
        CM_WalkAllPatchPlanes(qfalse);
        const patchCollide_t *hashed = CM_GeneratePatchFacets(c.w, c.h, c.points.data(), c.subdivisions);
        ASSERT_GT(walked->numPlanes, 0);
        ASSERT_EQ(hashed->numPlanes, walked->numPlanes);
        for (int i = 0; i < walked->numPlanes; i++) {
            ASSERT_EQ(memcmp(hashed->planes[i].plane, walked->planes[i].plane, sizeof(float) * 4), 0) << i;
            ASSERT_EQ(hashed->planes[i].signbits, walked->planes[i].signbits) << i;
        }
        ASSERT_EQ(hashed->numFacets, walked->numFacets);
        for (int i = 0; i < walked->numFacets; i++) {
            const facet_t &a = hashed->facets[i], &b = walked->facets[i];
            ASSERT_EQ(a.surfacePlane, b.surfacePlane) << i;
            ASSERT_EQ(a.numBorders, b.numBorders) << i;
            for (int k = 0; k < b.numBorders; k++) {
                ASSERT_EQ(a.borderPlanes[k], b.borderPlanes[k]) << i << " " << k;
                ASSERT_EQ(a.borderInward[k], b.borderInward[k]) << i << " " << k;
                ASSERT_EQ(a.borderNoAdjust[k], b.borderNoAdjust[k]) << i << " " << k;
            }
        }
    }
}
