// Hit-location traces on a hand-posed skeleton: bounds misses, misses
// between the spheres, the table order winning over distance, missing
// bones, hits worked out by hand, the running trace keeping the nearer
// hit, the debug circles, and the sphere test against an exact
// intersection on random segments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "collision/cm_deeptrace.h"
#include "collision_fixture.h"
#include "core/cvar.h"
#include "tiki/skel_names.h"
#include "tiki/tiki.h"
#include "tiki/tiki_internal.h"

namespace {

// Bone places in the entity's frame, by tag.
std::map<int, orientation_t> gPose;
struct Circle {
    float centre[3], radius, rgba[4];
};
std::vector<Circle> gCircles;

orientation_t PoseOf(gentity_t *, int tag) { return gPose.at(tag); }
void RecordCircle(const float *c, float radius, float r, float g, float b, float a, qboolean) {
    gCircles.push_back({{c[0], c[1], c[2]}, radius, {r, g, b, a}});
}

class DeepTraceTest : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        Load(mapgen::BoxRoom());
        Cvar_Get("sv_deeptracedebug", "0", 0);
        CM_SetDeepTraceHooks(PoseOf, RecordCircle);
        gPose.clear();
        gCircles.clear();
        memset(&tiki_, 0, sizeof(tiki_));
        tiki_.m_boneList.Create();
        memset(&ent_, 0, sizeof(ent_));
        ent_.s.number = 7;
        V(ent_.s.origin, 100, 0, 0);
        V(ent_.r.mins, -16, -16, 0);
        V(ent_.r.maxs, 16, 16, 72);
        ent_.r.contents = 0x2000000;
        ent_.r.tiki = &tiki_;
    }
    void TearDown() override {
        Cvar_Set("sv_deeptracedebug", "0");
        CM_SetDeepTraceHooks(nullptr, nullptr);
        tiki_.m_boneList.Free();
        CollisionTest::TearDown();
    }
    // A bone with axes along the entity's.
    void Bone(const char *name, float x, float y, float z) {
        const int tag = tiki_.m_boneList.Add(skelBoneNames.Add(name));
        orientation_t o{};
        V(o.origin, x, y, z);
        for (int i = 0; i < 3; i++) o.axis[i][i] = 1;
        gPose[tag] = o;
    }
    trace_t Trace(const vec3_t start, const vec3_t end) {
        trace_t tr;
        memset(&tr, 0x55, sizeof(tr));
        CM_DeepTrace(&tr, start, end, -1, &ent_);
        return tr;
    }
    dtiki_s tiki_;
    gentity_t ent_;
};

TEST_F(DeepTraceTest, BoundsMissIsTheBoundsTrace) {
    Bone("Bip01 Head", 0, 0, 50);
    vec3_t start = {0, 200, 50}, end = {200, 200, 50};
    const trace_t tr = Trace(start, end);
    EXPECT_EQ(tr.fraction, 1.0f);
    EXPECT_EQ(tr.endpos[0], 200.0f);
    EXPECT_EQ(tr.endpos[1], 200.0f);
    // Never entity 0 or whatever the box trace left: the miss values.
    EXPECT_EQ(tr.location, HITLOC_MISS_LOCATION);
    EXPECT_EQ(tr.entityNum, HITLOC_MISS_ENTITY);
    EXPECT_EQ(tr.ent, nullptr);
}

TEST_F(DeepTraceTest, HeadHitWorkedOutByHand) {
    Bone("Bip01 Head", 0, 0, 50);
    // Straight through the centre of location 0's sphere (2.5, 3.5, 50),
    // radius 5: v = 102.5 of 200, k(0) = 1.00086138065435.
    vec3_t start = {0, 3.5f, 50}, end = {200, 3.5f, 50};
    const trace_t tr = Trace(start, end);
    const float f = (102.5f - 1.00086138065435f * 5.0f) / 200.0f;
    EXPECT_NEAR(tr.fraction, f, 1e-6);
    EXPECT_NEAR(tr.endpos[0], 200.0f * f, 1e-4);
    EXPECT_EQ(tr.location, 0);
    EXPECT_EQ(tr.entityNum, 7);
    EXPECT_EQ(tr.contents, 0x2000000);
    EXPECT_EQ(tr.startsolid, 0);
    EXPECT_EQ(tr.ent, nullptr);
}

TEST_F(DeepTraceTest, TurnedEntityTracesInItsOwnFrame) {
    Bone("Bip01 Head", 0, 0, 50);
    ent_.s.angles[1] = 90;  // forward is world +y, left is world -x
    // Location 0's centre: forward 2.5, left 3.5 -> world (96.5, 2.5, 50).
    vec3_t start = {96.5f, -100, 50}, end = {96.5f, 100, 50};
    const trace_t tr = Trace(start, end);
    EXPECT_EQ(tr.location, 0);
    EXPECT_NEAR(tr.fraction, (102.5f - 1.00086138065435f * 5.0f) / 200.0f, 1e-5);
    vec3_t wrongStart = {110, -100, 50}, wrongEnd = {110, 100, 50};
    EXPECT_EQ(Trace(wrongStart, wrongEnd).location, HITLOC_MISS_LOCATION);
}

TEST_F(DeepTraceTest, BetweenTheSpheresIsTheMissValues) {
    Bone("Bip01 Head", 0, 0, 60);
    Bone("Bip01 Pelvis", 0, 0, 20);
    vec3_t start = {0, 0, 40}, end = {200, 0, 40};
    const trace_t tr = Trace(start, end);
    EXPECT_EQ(tr.entityNum, HITLOC_MISS_ENTITY);
    EXPECT_EQ(tr.location, HITLOC_MISS_LOCATION);
    EXPECT_EQ(tr.fraction, 1.0f);
    EXPECT_EQ(tr.endpos[0], 200.0f);
    EXPECT_EQ(tr.ent, nullptr);
}

TEST_F(DeepTraceTest, TableOrderWinsOverDistance) {
    // The segment meets the torso sphere first, the head one later.
    Bone("Bip01 Head", 20, -3.5f, 40);
    Bone("Bip01 Spine2", -20, -1, 40);
    vec3_t start = {0, 0, 43}, end = {200, 0, 43};
    const trace_t tr = Trace(start, end);
    EXPECT_EQ(tr.location, 0);
    EXPECT_GT(tr.fraction, (100 + 20 - 5.5f) / 200.0f);
}

TEST_F(DeepTraceTest, MissingBoneCannotBeHit) {
    Bone("Bip01 Head", 0, 0, 70);
    // Through where the neck's first sphere would be; there is no neck.
    vec3_t start = {0, -1, 40}, end = {200, -1, 40};
    EXPECT_EQ(Trace(start, end).location, HITLOC_MISS_LOCATION);
    Bone("Bip01 Neck", -3.5f, 0, 40);
    EXPECT_EQ(Trace(start, end).location, 2);
    // An entity without a model has no bones at all.
    ent_.r.tiki = nullptr;
    EXPECT_EQ(Trace(start, end).location, HITLOC_MISS_LOCATION);
}

TEST_F(DeepTraceTest, RunningTraceKeepsTheNearerHit) {
    Bone("Bip01 Head", 0, 0, 50);
    vec3_t start = {0, 3.5f, 50}, end = {200, 3.5f, 50};
    trace_t running{};
    running.fraction = 0.25f;
    running.entityNum = 3;
    running.location = -1;
    EXPECT_FALSE(CM_DeepTraceClip(&running, start, end, -1, &ent_));
    EXPECT_EQ(running.entityNum, 3);
    EXPECT_EQ(running.fraction, 0.25f);
    running.fraction = 1.0f;
    EXPECT_TRUE(CM_DeepTraceClip(&running, start, end, -1, &ent_));
    EXPECT_EQ(running.entityNum, 7);
    EXPECT_EQ(running.location, 0);
    // A miss leaves what the running trace holds.
    const trace_t before = running;
    vec3_t missStart = {0, 200, 50}, missEnd = {200, 200, 50};
    EXPECT_FALSE(CM_DeepTraceClip(&running, missStart, missEnd, -1, &ent_));
    EXPECT_EQ(memcmp(&before, &running, sizeof(running)), 0);
}

TEST_F(DeepTraceTest, DebugCirclesOnlyWithTheCvar) {
    Bone("Bip01 Head", 0, 0, 50);
    vec3_t start = {0, 3.5f, 50}, end = {200, 3.5f, 50};
    tw::PrintCapture capture;
    Trace(start, end);
    EXPECT_TRUE(gCircles.empty());
    Cvar_Set("sv_deeptracedebug", "1");
    Trace(start, end);
    ASSERT_EQ(gCircles.size(), 1u);
    EXPECT_NEAR(gCircles[0].centre[0], 102.5f, 1e-4);
    EXPECT_NEAR(gCircles[0].centre[1], 3.5f, 1e-4);
    EXPECT_EQ(gCircles[0].rgba[1], 0.5f);
    EXPECT_EQ(gCircles[0].rgba[0], 1.0f);
    EXPECT_NE(capture.text().find("Hit 0 'Bip01 Head'\n"), std::string::npos);
    // Passing below location 0 and 1: both drawn as missed, the second
    // location with both its spheres.
    gCircles.clear();
    vec3_t lowStart = {0, 0, 35}, lowEnd = {200, 0, 35};
    Trace(lowStart, lowEnd);
    ASSERT_EQ(gCircles.size(), 3u);
    EXPECT_EQ(gCircles[0].rgba[2], 1.0f);
    EXPECT_EQ(gCircles[2].rgba[0], 0.5f);
    EXPECT_EQ(gCircles[2].radius, 5.5f);
}

TEST(HitLocationTable, RowsAndNumbersOutside) {
    float radius, offset[3];
    EXPECT_STREQ(CM_GetHitLocationInfoSecondary(1, &radius, offset), "Bip01 Head");
    EXPECT_EQ(radius, 5.5f);
    EXPECT_EQ(offset[0], 7.0f);
    EXPECT_EQ(offset[1], -2.5f);
    EXPECT_STREQ(CM_GetHitLocationInfo(18, &radius, offset), "Bip01 L Foot");
    EXPECT_EQ(radius, 6.0f);
    EXPECT_EQ(CM_GetHitLocationInfoSecondary(15, &radius, offset), std::string("Bip01 R Hand"));
    EXPECT_EQ(radius, 0.0f);
    for (int bad : {-1, -2, 19, 1 << 30, -(1 << 30)}) {
        offset[0] = 9;
        EXPECT_EQ(CM_GetHitLocationInfo(bad, &radius, offset), nullptr);
        EXPECT_EQ(radius, 8.0f);
        EXPECT_EQ(offset[0], 0.0f);
        EXPECT_EQ(CM_GetHitLocationInfoSecondary(bad, &radius, offset), nullptr);
    }
}

/* ------------------------------------------------------ the sphere test */

// The first point of the segment inside the sphere, exactly; -1 for none.
double ExactEntry(const double c[3], double r, const double s[3], const double e[3]) {
    double d[3], m[3];
    for (int i = 0; i < 3; i++) d[i] = e[i] - s[i], m[i] = s[i] - c[i];
    const double a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double b = 2 * (m[0] * d[0] + m[1] * d[1] + m[2] * d[2]);
    const double cc = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] - r * r;
    if (cc <= 0) return 0;
    const double disc = b * b - 4 * a * cc;
    if (disc < 0) return -1;
    const double t = (-b - std::sqrt(disc)) / (2 * a);
    return t >= 0 && t <= 1 ? t : -1;
}

TEST(HitSphere, AgreesWithExactIntersection) {
    std::mt19937 gen(1234);
    std::uniform_real_distribution<float> pos(-30, 30), rad(2, 10);
    int hits = 0;
    for (int n = 0; n < 50000; n++) {
        vec3_t c = {pos(gen), pos(gen), pos(gen)}, s = {pos(gen), pos(gen), pos(gen)},
               e = {pos(gen), pos(gen), pos(gen)};
        const float r = rad(gen);
        double cd[3] = {c[0], c[1], c[2]}, sd[3] = {s[0], s[1], s[2]}, ed[3] = {e[0], e[1], e[2]};
        const double exact = ExactEntry(cd, r, sd, ed);
        trace_t tr{};
        tr.fraction = 7;
        const bool hit = CM_TraceThroughHitSphere(&tr, r, c, s, e);
        const double len = std::sqrt((ed[0] - sd[0]) * (ed[0] - sd[0]) + (ed[1] - sd[1]) * (ed[1] - sd[1]) +
                                     (ed[2] - sd[2]) * (ed[2] - sd[2]));
        if (exact >= 0) {
            hits++;
            ASSERT_TRUE(hit) << n;
            // The chord factor is a fit: within a tenth of the radius.
            EXPECT_NEAR(tr.fraction * len, exact * len, 0.1 * r) << n;
        } else if (hit) {
            // Only a sphere just past the end: the hit is at the end.
            EXPECT_NEAR(tr.fraction * len, len, 0.1 * r) << n;
        }
        if (hit) {
            EXPECT_GE(tr.fraction, 0.0f);
            EXPECT_LE(tr.fraction, 1.0f);
        } else {
            EXPECT_EQ(tr.fraction, 7.0f);
        }
    }
    EXPECT_GT(hits, 1000) << "too few hits to judge by";
}

TEST(HitSphere, ZeroLengthIsAPositionTest) {
    vec3_t c = {0, 0, 0}, inside = {1, 1, 1}, outside = {9, 0, 0};
    trace_t tr{};
    tr.fraction = 1;
    EXPECT_TRUE(CM_TraceThroughHitSphere(&tr, 5, c, inside, inside));
    EXPECT_EQ(tr.fraction, 0.0f);
    tr.fraction = 1;
    EXPECT_FALSE(CM_TraceThroughHitSphere(&tr, 5, c, outside, outside));
    EXPECT_EQ(tr.fraction, 1.0f);
    // A start inside the sphere hits at once, never before the start.
    vec3_t end = {40, 0, 0};
    EXPECT_TRUE(CM_TraceThroughHitSphere(&tr, 5, c, inside, end));
    EXPECT_EQ(tr.fraction, 0.0f);
}

}  // namespace
