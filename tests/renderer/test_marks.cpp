// Mark fragments on generated maps: a square projected onto a wall, along
// it, through a diagonal, against the fragment and point limits, onto
// surfaces that refuse marks, and onto a curved patch.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/cvar.h"
#include "core/files.h"
#include "mapgen/drawing.h"
#include "renderer/marks.h"
#include "renderer/world.h"
#include "renderer_harness.h"

namespace tw {
namespace {

// Fixture for projecting marks. A test loads a generated map, then calls OnEastWall or
// R_MarkFragments. The output lands in points and fragments, which Point and Area read, so they
// describe the latest call that filled them.
class Marks : public RecordingRenderer {
protected:
    // The world loaded by the test and its lightmap setting are dropped before the base fixture
    // shuts down, so the next test starts without them.
    void TearDown() override {
        R_ForgetWorld();
        R_SetShaderLightmaps(nullptr, 0);
        RecordingRenderer::TearDown();
    }
    // Images and map must be on disk before RE_LoadWorldMap runs. A failed assertion here ends
    // Load but not the calling test.
    void Load(const mapgen::Bsp &bsp) {
        for (const auto &[path, tga] : mapgen::ShaderImages(bsp)) dir.write(std::string(BASEGAME) + "/" + path, tga);
        dir.write(std::string(BASEGAME) + "/maps/marks.bsp", bsp.Serialize());
        ASSERT_EQ(DropError([] { RE_LoadWorldMap("maps/marks.bsp"); }), "(no error)");
    }
    // Returns the shader of the first surface with this name, or null. It is the live object, so
    // changing its flags affects every surface that shares it.
    shader_t *Shader(const char *name) {
        for (int i = 0; i < r_world->numSurfaces; i++)
            if (!strcmp(r_world->surfaces[i].shader->name, name)) return r_world->surfaces[i].shader;
        return nullptr;
    }
    // A square of side 16 in the plane x = `x` with its low corner at
    // (y, z), projected along +x.
    int OnEastWall(float x, float y, float z, int maxPoints = 256, int maxFragments = 16) {
        const vec3_t square[4] = {{x, y, z}, {x, y + 16, z}, {x, y + 16, z + 16}, {x, y, z + 16}};
        // From x = 250 this reaches x = 282, well past the wall at 256.
        const vec3_t projection = {32, 0, 0};
        // Clearing both buffers keeps results of an earlier call from passing as new ones. The
        // sizes are fixed, so maxPoints must not exceed 256 nor maxFragments 16.
        points.assign(3 * 256, 0);
        fragments.assign(16, markFragment_t{});
        return R_MarkFragments(4, square, projection, maxPoints, (float *)points.data(), maxFragments,
                               fragments.data());
    }
    // firstPoint counts points, not floats, hence the factor of three.
    const float *Point(const markFragment_t &f, int i) const { return &points[3 * (f.firstPoint + i)]; }
    // The area of a fragment, a planar convex polygon.
    double Area(const markFragment_t &f) const {
        // Splits the polygon into a fan of triangles around point 0 and adds up their cross
        // products. In a convex planar polygon these all point the same way, so half the length of
        // the sum is the area.
        double n[3] = {0, 0, 0};
        const float *a = Point(f, 0);
        for (int i = 1; i + 1 < f.numPoints; i++) {
            const float *b = Point(f, i), *c = Point(f, i + 1);
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            n[0] += u[1] * v[2] - u[2] * v[1];
            n[1] += u[2] * v[0] - u[0] * v[2];
            n[2] += u[0] * v[1] - u[1] * v[0];
        }
        return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    std::vector<float> points;
    std::vector<markFragment_t> fragments;
};

TEST_F(Marks, ASquareOnAWallGivesOneFragmentOnTheWall) {
    Load(mapgen::DrawnBoxRoom());
    // below both diagonals of the wall's quad: inside one triangle
    ASSERT_EQ(OnEastWall(250, 100, 20), 1);
    const markFragment_t &f = fragments[0];
    // Clipping may add points along an edge, so four is a minimum; the area check below pins the
    // shape.
    EXPECT_GE(f.numPoints, 4);
    for (int i = 0; i < f.numPoints; i++) {
        const float *p = Point(f, i);
        EXPECT_NEAR(p[0], 256, 0.5) << "point " << i;
        EXPECT_GE(p[1], 100 - 0.5);
        EXPECT_LE(p[1], 116 + 0.5);
        EXPECT_GE(p[2], 20 - 0.5);
        EXPECT_LE(p[2], 36 + 0.5);
    }
    // The whole 16 x 16 square must survive, 256 square units.
    EXPECT_NEAR(Area(f), 256, 1);
}

TEST_F(Marks, AProjectionAlongTheWallGivesNone) {
    Load(mapgen::DrawnBoxRoom());
    // The square straddles the wall's plane at x = 256 and moves along y, parallel to the wall, so
    // it has no footprint on it. The move ends at y = 32, inside the room.
    const vec3_t square[4] = {{248, 0, 20}, {264, 0, 20}, {264, 0, 36}, {248, 0, 36}};
    const vec3_t along = {0, 32, 0};
    vec3_t out[64];
    markFragment_t frags[8];
    EXPECT_EQ(R_MarkFragments(4, square, along, 64, out[0], 8, frags), 0);
}

TEST_F(Marks, FragmentLimitAndPointOverflow) {
    Load(mapgen::DrawnBoxRoom());
    // across the wall's diagonal z = (256 - y) / 2 at y = 0: two triangles
    ASSERT_EQ(OnEastWall(250, -8, 120), 2);
    // The square is centred on the diagonal at (y 0, z 128). Together the two pieces must cover
    // 256 square units, which rules out a gap or an overlap.
    double total = Area(fragments[0]) + Area(fragments[1]);
    EXPECT_NEAR(total, 256, 1);
    // Fragment and points are copied because the next OnEastWall call clears both buffers.
    const markFragment_t first = fragments[0];
    const std::vector<float> firstPoints(points.begin() + 3 * first.firstPoint,
                                         points.begin() + 3 * (first.firstPoint + first.numPoints));

    // With room for one fragment, the call stops at one although two triangles are hit.
    EXPECT_EQ(OnEastWall(250, -8, 120, 256, 1), 1);

    // room for the first and two more points: the second is dropped whole
    ASSERT_EQ(OnEastWall(250, -8, 120, first.numPoints + 2), 1);
    EXPECT_EQ(fragments[0].firstPoint, 0);
    EXPECT_EQ(fragments[0].numPoints, first.numPoints);
    // Exact comparison: the point limit must not alter the fragment that did fit.
    for (size_t i = 0; i < firstPoints.size(); i++) EXPECT_EQ(points[i], firstPoints[i]);
}

TEST_F(Marks, FewerThanThreePointsGiveNone) {
    Load(mapgen::DrawnBoxRoom());
    const vec3_t two[2] = {{250, 100, 20}, {250, 116, 20}};
    const vec3_t projection = {32, 0, 0};
    vec3_t out[64];
    markFragment_t frags[8];
    EXPECT_EQ(R_MarkFragments(2, two, projection, 64, out[0], 8, frags), 0);
    // A count of zero is tried with a valid pointer, so the count alone must lead to the empty
    // result.
    EXPECT_EQ(R_MarkFragments(0, two, projection, 64, out[0], 8, frags), 0);
}

TEST_F(Marks, NomarksAndFogSurfacesReceiveNone) {
    Load(mapgen::DrawnBoxRoom());
    shader_t *east = Shader("textures/room/east");
    ASSERT_NE(east, nullptr);
    struct Case {
        const char *what;
        int surfaceFlags, contentFlags;
    } cases[] = {{"nomarks", 0x20, 0}, {"noimpact", 0x10, 0}, {"fog", 0, 0x40}};
    // Each case adds its flags to the wall's own shader, expects no mark, then restores them. The
    // second projection shows that the flags alone caused the refusal, and that the next case
    // starts from a receptive wall.
    for (const Case &c : cases) {
        const int sf = east->surfaceFlags, cf = east->contentFlags;
        east->surfaceFlags |= c.surfaceFlags;
        east->contentFlags |= c.contentFlags;
        EXPECT_EQ(OnEastWall(250, 100, 20), 0) << c.what;
        east->surfaceFlags = sf;
        east->contentFlags = cf;
        EXPECT_EQ(OnEastWall(250, 100, 20), 1) << c.what << ", restored";
    }
}

TEST_F(Marks, ACurvedPatchReceivesFragmentsOnItsFullDetailTriangles) {
    Load(mapgen::DrawnPatchRoom());
    // down onto the hump's peak at x = 0 (z = 64): z = 64 (1 - (x / 128)^2);
    // the points turn clockwise seen along the projection, as on the wall
    const vec3_t square[4] = {{-8, -8, 70}, {-8, 8, 70}, {8, 8, 70}, {8, -8, 70}};
    // The square starts at z = 70, above the peak at 64, and the projection carries it down to z =
    // 6, through the surface.
    const vec3_t down = {0, 0, -64};
    points.assign(3 * 1024, 0);
    fragments.assign(64, markFragment_t{});
    const int n = R_MarkFragments(4, square, down, 1024, (float *)points.data(), 64, fragments.data());
    const int *cands = nullptr;
    // The candidate count serves the failure message, to help tell a missed surface from failed
    // clipping.
    const int numCands = R_MarkCandidates(&cands);
    ASSERT_GE(n, 2) << numCands << " candidates";
    double projected = 0;
    for (int k = 0; k < n; k++) {
        const markFragment_t &f = fragments[k];
        for (int i = 0; i < f.numPoints; i++) {
            const float *p = Point(f, i);
            // The hump is nearly flat under the mark: at x = 8 its height is 64 * (1 - 1/256) =
            // 63.75. The tolerance leaves room for flat triangles standing in for the curve.
            EXPECT_NEAR(p[2], 64 * (1 - (p[0] / 128) * (p[0] / 128)), 1.0) << "fragment " << k;
            EXPECT_LE(std::fabs(p[0]), 8.5);
            EXPECT_LE(std::fabs(p[1]), 8.5);
        }
        // the area seen from above
        double a = 0;
        // The shoelace formula on x and y alone gives twice the signed area from above. The
        // absolute value below makes the winding irrelevant.
        for (int i = 0; i < f.numPoints; i++) {
            const float *p = Point(f, i), *q = Point(f, (i + 1) % f.numPoints);
            a += p[0] * q[1] - q[0] * p[1];
        }
        projected += std::fabs(a) / 2;
    }
    // Projection straight down keeps the footprint, so the pieces add up to 16 * 16 whatever the
    // slope of each triangle.
    EXPECT_NEAR(projected, 256, 2);
}

}  // namespace
}  // namespace tw
