// Clipping against capsules made from model bounds: the sphere and cylinder
// primitives, capsule against capsule, and a box against a capsule. The
// door of the two rooms has bounds (255, 111, -1)..(289, 145, 129): a
// capsule centred at (272, 128, 64) of radius 17 and half-height 48.
#include <cmath>

#include "collision_fixture.h"

namespace {

traceWork_t Work(float sx, float sy, float sz, float ex, float ey, float ez, float half = 0) {
    traceWork_t tw;
    const vec3_t s = {sx, sy, sz}, e = {ex, ey, ez};
    const vec3_t mins = {-half, -half, -half}, maxs = {half, half, half};
    CM_SetupTraceWork(&tw, s, e, mins, maxs, -1);
    return tw;
}

}  // namespace

TEST_F(CollisionTest, CapsuleGeometryHelpers) {
    for (float x : {0.0f, 1.0f, 2.0f, 100.0f, 12345.6f})
        EXPECT_NEAR(CM_FastSqrt(x), std::sqrt(x), 1e-5f * (1 + std::sqrt(x))) << x;
    vec3_t p = {3, 4, 0}, o = {0, 0, 0}, dir = {1, 0, 0}, proj;
    CM_ProjectPointOntoVector(p, o, dir, proj);
    EXPECT_EQ(proj[0], 3);
    EXPECT_EQ(proj[1], 0);
    vec3_t end = {10, 0, 0}, a = {5, 3, 0}, b = {13, 4, 0}, c = {-3, 0, 0};
    EXPECT_NEAR(CM_DistanceFromLineSquared(a, o, end, dir), 9, 1e-5);
    EXPECT_NEAR(CM_DistanceFromLineSquared(b, o, end, dir), 25, 1e-5);  // past the end
    EXPECT_NEAR(CM_DistanceFromLineSquared(c, o, end, dir), 9, 1e-5);
}

TEST_F(CollisionTest, SphereAndCylinderTraces) {
    const vec3_t origin = {0, 0, 0};
    // A sphere of radius 9 is met at 10 (radius + 1), less the clip epsilon.
    traceWork_t tw = Work(-50, 0, 0, 50, 0, 0);
    CM_TraceThroughSphere(&tw, origin, 9, tw.start, tw.end);
    EXPECT_NEAR(tw.trace.fraction, 0.39875f, 1e-5);
    EXPECT_NEAR(tw.trace.plane.normal[0], -1, 1e-4);
    EXPECT_NEAR(tw.trace.plane.dist, 10.125f, 1e-3);
    EXPECT_EQ(tw.trace.contents, CONTENTS_BODY);

    tw = Work(-50, 20, 0, 50, 20, 0);
    CM_TraceThroughSphere(&tw, origin, 9, tw.start, tw.end);
    EXPECT_EQ(tw.trace.fraction, 1);
    tw = Work(50, 0, 0, 100, 0, 0);  // moving away
    CM_TraceThroughSphere(&tw, origin, 9, tw.start, tw.end);
    EXPECT_EQ(tw.trace.fraction, 1);
    tw = Work(-5, 0, 0, 50, 0, 0);
    CM_TraceThroughSphere(&tw, origin, 9, tw.start, tw.end);
    EXPECT_TRUE(tw.trace.startsolid);
    EXPECT_FALSE(tw.trace.allsolid);
    tw = Work(-5, 0, 0, 5, 0, 0);
    CM_TraceThroughSphere(&tw, origin, 9, tw.start, tw.end);
    EXPECT_TRUE(tw.trace.allsolid);
    EXPECT_EQ(tw.trace.fraction, 0);

    // A cylinder of radius 9 and half-height 20: the same side hit, but
    // nothing above its top or for a vertical move.
    tw = Work(-50, 0, 5, 50, 0, 5);
    CM_TraceThroughVerticalCylinder(&tw, origin, 9, 20, tw.start, tw.end);
    EXPECT_NEAR(tw.trace.fraction, 0.39875f, 1e-5);
    EXPECT_NEAR(tw.trace.plane.normal[0], -1, 1e-4);
    EXPECT_NEAR(tw.trace.plane.normal[2], 0, 1e-6);
    tw = Work(-50, 0, 30, 50, 0, 30);
    CM_TraceThroughVerticalCylinder(&tw, origin, 9, 20, tw.start, tw.end);
    EXPECT_EQ(tw.trace.fraction, 1);
    tw = Work(0, 0, 100, 0, 0, -100);
    CM_TraceThroughVerticalCylinder(&tw, origin, 9, 20, tw.start, tw.end);
    EXPECT_EQ(tw.trace.fraction, 1);
}

TEST_F(CollisionTest, CapsuleAgainstCapsule) {
    Load(mapgen::TwoRooms());
    const traceSphere_t saved = sphere;
    sphere.use = qtrue;
    sphere.radius = 8;
    VectorSet(sphere.offset, 0, 0, 12);
    // Together: radius 25, half-height 60, met at radius + 1.
    traceWork_t tw = Work(200, 128, 64, 350, 128, 64, 8);
    CM_TraceCapsuleThroughCapsule(&tw, 1);
    EXPECT_NEAR(tw.trace.fraction, (46 - 0.125f) / 150, 1e-5);
    EXPECT_NEAR(tw.trace.plane.normal[0], -1, 1e-4);
    EXPECT_EQ(tw.trace.contents, CONTENTS_BODY);
    tw = Work(272, 128, 300, 272, 128, 0, 8);  // onto the upper sphere at z 124
    CM_TraceCapsuleThroughCapsule(&tw, 1);
    EXPECT_NEAR(tw.trace.fraction, (150 - 0.125f) / 300, 1e-5);
    EXPECT_NEAR(tw.trace.plane.normal[2], 1, 1e-4);
    tw = Work(200, 300, 64, 350, 300, 64, 8);  // outside the bounds with slack
    CM_TraceCapsuleThroughCapsule(&tw, 1);
    EXPECT_EQ(tw.trace.fraction, 1);

    struct {
        float x, z;
        bool solid;
    } tests[] = {
        {292, 64, true},    // side by side, 20 apart
        {302, 64, false},   // 30 apart
        {292, 135, true},   // end spheres (292, 123) and (272, 112): 22.8 apart
        {292, 144, false},  // end spheres (292, 132) and (272, 112): 28.3 apart
    };
    for (const auto &t : tests) {
        tw = Work(t.x, 128, t.z, t.x, 128, t.z, 8);
        CM_TestCapsuleInCapsule(&tw, 1);
        EXPECT_EQ((bool)tw.trace.startsolid, t.solid) << t.x << " " << t.z;
        EXPECT_EQ((bool)tw.trace.allsolid, t.solid);
    }
    sphere = saved;
}

TEST_F(CollisionTest, BoxAgainstCapsule) {
    Load(mapgen::TwoRooms());
    ASSERT_FALSE(sphere.use);
    traceWork_t tw = Work(292, 128, 64, 292, 128, 64, 4);
    CM_TestBoxInCapsule(&tw, 1);
    EXPECT_TRUE(tw.trace.allsolid);  // the capsule reaches x 289, the box 288
    tw = Work(294, 128, 64, 294, 128, 64, 4);
    CM_TestBoxInCapsule(&tw, 1);
    EXPECT_FALSE(tw.trace.startsolid);
    EXPECT_FALSE(sphere.use);  // the caller's capsule is back

    // The box's face at x + 4 meets the capsule's side at 255.
    tw = Work(200, 128, 64, 350, 128, 64, 4);
    CM_TraceBoxThroughCapsule(&tw, 1);
    EXPECT_NEAR(tw.trace.fraction, (51 - 0.125f) / 150, 1e-5);
    EXPECT_NEAR(tw.trace.plane.normal[0], -1, 1e-4);
    EXPECT_EQ(tw.trace.contents, CONTENTS_BODY);
}
