// Windings: clipping and splitting with their epsilon, the base winding,
// the size limits, the validity checks and the double-free guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "collision/windings.h"
#include "core/common.h"
#include "support/test_support.h"

namespace {

// Checks the winding functions on small shapes whose results can be worked out by hand, mostly a
// 64-unit square at z = 0. Square builds the input, a test clips, splits or measures it, and
// HasPoint looks for expected corners in whatever order they come back. Functions that reject
// their input raise a drop error, which DropError turns into its message text for comparison.
// Ownership matters throughout: ClipWinding works through the caller's pointer and may leave it
// null, while SplitWinding and ReverseWinding leave the input alone and hand back windings to be
// freed separately.
class WindingTest : public ::testing::Test {
protected:
    void SetUp() override { tw::InitCoreServices(); }
    void TearDown() override { Com_ResetErrorState(); }

    // Returns "(no error)" when f finishes normally, so that successes and failures are compared
    // the same way. Only EngineError is caught; another exception leaves the function and fails
    // the test.
    template <typename F>
    std::string DropError(F f) {
        std::string message = "(no error)";
        try {
            f();
        } catch (const EngineError &e) {
            EXPECT_EQ(e.code(), ERR_DROP);
            message = Com_ErrorMessage();
        }
        // Runs on both paths, and only after the message has been copied into a string, so several
        // failing calls can follow one another in one test.
        Com_ResetErrorState();
        return message;
    }
};

// The square [0, s] x [0, s] at z = 0, wound clockwise seen from +z.
winding_t *Square(float s) {
    // The caller owns the result. The point count is set separately from the size passed to the
    // allocation.
    winding_t *w = AllocWinding(4);
    w->numPoints = 4;
    VectorSet(w->p[0], 0, 0, 0);
    VectorSet(w->p[1], 0, s, 0);
    VectorSet(w->p[2], s, s, 0);
    VectorSet(w->p[3], s, 0, 0);
    return w;
}

// Matches within 1e-3 on each axis and ignores order, so a test does not depend on which corner a
// clipped winding starts with.
bool HasPoint(const winding_t *w, float x, float y, float z) {
    for (int i = 0; i < w->numPoints; i++) {
        if (fabsf(w->p[i][0] - x) < 1e-3f && fabsf(w->p[i][1] - y) < 1e-3f &&
            fabsf(w->p[i][2] - z) < 1e-3f)
            return true;
    }
    return false;
}

}  // namespace

TEST_F(WindingTest, ClipThroughTwoCornersKeepsATriangle) {
    winding_t *w = Square(64);
    // Plane x - y = 0 through corners (0,0) and (64,64); (64,0) is in front.
    vec3_t n = {0.70710678f, -0.70710678f, 0};
    // Corners (0,0) and (64,64) have distance 0 and count as on the plane; (64,0) is about 45.25
    // in front and (0,64) as far behind. The cut passes through existing corners, so no crossing
    // points are added: 4 - 1 = 3.
    ClipWinding(&w, n, 0, 0.1f);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->numPoints, 3);
    EXPECT_TRUE(HasPoint(w, 0, 0, 0));
    EXPECT_TRUE(HasPoint(w, 64, 64, 0));
    EXPECT_TRUE(HasPoint(w, 64, 0, 0));
    FreeWinding(w);
}

TEST_F(WindingTest, ClipKeepsWhatIsInFrontAndDropsWhatIsBehind) {
    vec3_t x = {1, 0, 0};
    {
        SCOPED_TRACE("every point in front or within epsilon: unchanged");
        winding_t *w = Square(64);
        winding_t *before = w;
        // The distances are x - 0.05, so the corners at x = 0 lie at -0.05, inside the 0.1
        // epsilon, and the others at 63.95. None counts as behind, and the pointer itself must
        // stay the same.
        ClipWinding(&w, x, 0.05f, 0.1f);
        EXPECT_EQ(w, before);
        EXPECT_EQ(w->numPoints, 4);
        FreeWinding(w);
    }
    {
        SCOPED_TRACE("every point behind: nothing left");
        winding_t *w = Square(64);
        // The distances run from -100 to -36. The caller's pointer becomes null, which leaves
        // nothing for the test to free.
        ClipWinding(&w, x, 100, 0.1f);
        EXPECT_EQ(w, nullptr);
    }
    {
        SCOPED_TRACE("cut in half: the crossing points lie exactly on the axial plane");
        winding_t *w = Square(64);
        // The corners lie at -16 and 48, so two edges cross the plane: two corners kept plus two
        // crossing points make 4.
        ClipWinding(&w, x, 16, 0.1f);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->numPoints, 4);
        EXPECT_TRUE(HasPoint(w, 16, 0, 0));
        EXPECT_TRUE(HasPoint(w, 16, 64, 0));
        // An exact comparison, stricter than HasPoint: a crossing point at 15.9999 would pass
        // there and fail here.
        for (int i = 0; i < w->numPoints; i++) EXPECT_GE(w->p[i][0], 16);
        FreeWinding(w);
    }
}

// A winding lying in the clipping plane has nothing in front of it: it is
// gone, whichever way the plane faces. The patch builder relies on this so
// a bevel the facet lies flat in is dropped, not taken as a second back face.
TEST_F(WindingTest, ClipByThePlaneTheWindingLiesInLeavesNothing) {
    for (float sign : {1.0f, -1.0f}) {
        winding_t *w = Square(64);
        vec3_t z = {0, 0, sign};
        // Negating both normal and distance describes the same plane, z = 0.05, facing the other
        // way. The points lie at -0.05 for sign 1 and at +0.05 for sign -1, both within the
        // epsilon, so the result must not depend on that small offset.
        ClipWinding(&w, z, 0.05f * sign, 0.1f);
        EXPECT_EQ(w, nullptr) << sign;
    }
}

TEST_F(WindingTest, SixtyFourPointsCutAtACornerExceedTheLimit) {
    winding_t *w = AllocWinding(64);
    w->numPoints = 64;
    for (int i = 0; i < 64; i++) {
        const float a = -2.0f * (float)M_PI * i / 64;  // clockwise from +z
        VectorSet(w->p[i], 100 * cosf(a), 100 * sinf(a), 0);
    }
    // Cuts off point 0 alone: it becomes two crossing points.
    vec3_t n = {-1, 0, 0};
    // The distance is 99.9 - x. Point 0 at x = 100 gives -0.1, behind by more than the 0.01
    // epsilon; its neighbours at x = 99.52 give about +0.38. So 63 points stay and 2 are added, 65
    // in all, one over the limit.
    const std::string err = DropError([&] { ClipWinding(&w, n, -99.9f, 0.01f); });
    EXPECT_EQ(err, "ClipWinding: MAX_POINTS_ON_WINDING");
}

TEST_F(WindingTest, FreeingTwiceIsFatal) {
#if defined(__SANITIZE_ADDRESS__)
    // GCC announces the address sanitizer with this macro and Clang through __has_feature, hence
    // the two branches. GTEST_SKIP returns from the test, so the death test below does not run.
    GTEST_SKIP() << "the second free reads the freed block, which the address sanitizer stops";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the second free reads the freed block, which the address sanitizer stops";
#endif
#endif
    // The block runs in a child process, so the fatal exit does not end the test program; exit
    // code 1 and the message on stderr are both required.
    EXPECT_EXIT(
        {
            winding_t *w = Square(8);
            FreeWinding(w);
            FreeWinding(w);
        },
        ::testing::ExitedWithCode(1), "FreeWinding: freed a freed winding");
}

TEST_F(WindingTest, BaseWindingLiesOnItsPlaneFacingItsNormal) {
    const float s = 1 / sqrtf(3.0f);
    // Axial normals of both signs, a diagonal one and one from a 3-4-5 triangle. All have unit
    // length, so the dot product with a point is directly its distance along the normal.
    const float normals[][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {s, s, s}, {0.6f, 0, -0.8f}};
    for (const auto &nv : normals) {
        vec3_t n = {nv[0], nv[1], nv[2]};
        winding_t *w = BaseWindingForPlane(n, 40);
        ASSERT_EQ(w->numPoints, 4);
        // Floats near 16384 are spaced about 0.002 apart, so the tolerance has to be wider than
        // for the small squares.
        for (int i = 0; i < 4; i++) EXPECT_NEAR(DotProduct(w->p[i], n), 40, 0.05f);
        vec3_t back;
        vec_t dist;
        // Works the plane out again from the points. A winding in reverse order would still pass
        // the distance check above, but here its normal would give -1.
        WindingPlane(w, back, &dist);
        EXPECT_NEAR(DotProduct(back, n), 1, 1e-4);
        EXPECT_NEAR(dist, 40, 0.05f);
        // Each point lies 16384 from the centre along both in-plane axes.
        vec3_t c;
        WindingCenter(w, c);
        EXPECT_NEAR(VectorLength(c), 40, 0.05f);
        // The sides are 2 * 16384 = 32768 long, an area of about 1.07e9, so the tolerance is
        // relative: one part in ten thousand.
        EXPECT_NEAR(WindingArea(w), 4.0f * 16384 * 16384, 4.0f * 16384 * 16384 * 1e-4f);
        FreeWinding(w);
    }
    // Only a normal that is not a number has no largest component.
    vec3_t nan = {NAN, NAN, NAN};
    EXPECT_EQ(DropError([&] { BaseWindingForPlane(nan, 0); }), "BaseWindingForPlane: no axis found");
}

TEST_F(WindingTest, SplitGivesBothSidesSharingTheCut) {
    winding_t *w = Square(64);
    vec3_t y = {0, 1, 0};
    winding_t *front, *back;
    // The distances are y - 48, so the front part is 16 high (area 1024) and the back part 48 high
    // (area 3072).
    SplitWinding(w, y, 48, 0.1f, &front, &back);
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(WindingArea(front), 64 * 16, 1e-2);
    EXPECT_NEAR(WindingArea(back), 64 * 48, 1e-2);
    for (winding_t *part : {front, back}) {
        EXPECT_TRUE(HasPoint(part, 0, 48, 0));
        EXPECT_TRUE(HasPoint(part, 64, 48, 0));
    }
    EXPECT_EQ(w->numPoints, 4);  // the input is left alone
    FreeWinding(front);
    FreeWinding(back);

    // With the whole square in front, back is null and front is a winding of its own: it is freed
    // below while w is still used.
    SplitWinding(w, y, -10, 0.1f, &front, &back);
    EXPECT_EQ(back, nullptr);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->numPoints, 4);
    FreeWinding(front);

    // Keeps y from 32 to 64, an area of 64 * 32 = 2048. From here on only the returned winding is
    // used and freed.
    winding_t *kept = ClipWindingFront(w, y, 32);
    ASSERT_NE(kept, nullptr);
    EXPECT_NEAR(WindingArea(kept), 64 * 32, 1e-2);
    FreeWinding(kept);
}

TEST_F(WindingTest, SideOfPlaneAndBounds) {
    winding_t *w = Square(64);
    // For normal x the corner distances are 1 and 65 (front), -65 and -1 (back), then -32 and 32
    // (cross). At z = 0.05 all corners are close enough to count as on. In the last case two
    // corners are on the plane and two in front, and those on it do not turn the answer into a
    // crossing.
    struct {
        float n[3], dist;
        int side;
    } cases[] = {
        {{1, 0, 0}, -1, SIDE_FRONT}, {{1, 0, 0}, 65, SIDE_BACK}, {{1, 0, 0}, 32, SIDE_CROSS},
        {{0, 0, 1}, 0.05f, SIDE_ON}, {{1, 0, 0}, 0, SIDE_FRONT},  // on and in front
    };
    for (const auto &c : cases) EXPECT_EQ(WindingOnPlaneSide(w, c.n, c.dist), c.side) << c.dist;
    vec3_t mins, maxs;
    WindingBounds(w, mins, maxs);
    EXPECT_EQ(mins[0], 0);
    EXPECT_EQ(maxs[1], 64);
    EXPECT_EQ(mins[2], 0);
    EXPECT_EQ(maxs[2], 0);
    winding_t *r = ReverseWinding(w);
    vec3_t n;
    vec_t d;
    WindingPlane(r, n, &d);
    EXPECT_NEAR(n[2], -1, 1e-5);
    FreeWinding(r);
    winding_t *c = CopyWinding(w);
    // A bitwise comparison: a copy must not change a coordinate even by rounding.
    EXPECT_EQ(memcmp(c->p, w->p, sizeof(vec3_t) * 4), 0);
    FreeWinding(c);
    FreeWinding(w);
}

TEST_F(WindingTest, ColinearPointsAndHulls) {
    winding_t *w = AllocWinding(8);
    const float pts[8][2] = {{0, 0}, {0, 32}, {0, 64}, {32, 64}, {64, 64}, {64, 32}, {64, 0}, {32, 0}};
    w->numPoints = 8;
    for (int i = 0; i < 8; i++) VectorSet(w->p[i], pts[i][0], pts[i][1], 0);
    // The eight points are four corners and the four midpoints between them; the midpoints go, and
    // the winding is changed in place.
    RemoveColinearPoints(w);
    EXPECT_EQ(w->numPoints, 4);
    EXPECT_FALSE(HasPoint(w, 0, 32, 0));

    // The hull of two overlapping squares, the second shifted by (32, 32).
    winding_t *hull = nullptr;
    vec3_t up = {0, 0, 1};
    // The hull is passed by address because it starts as null and the first call creates it.
    AddWindingToHull(w, &hull, up);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->numPoints, 4);
    winding_t *other = Square(64);
    for (int i = 0; i < 4; i++) {
        other->p[i][0] += 32;
        other->p[i][1] += 32;
    }
    // The hull of [0,64] and [32,96] squared has the corners (0,0), (0,64), (32,96), (96,96),
    // (96,32) and (64,0). Its area is 96 * 96 = 9216 less two corner triangles of 512, so 8192.
    AddWindingToHull(other, &hull, up);
    EXPECT_EQ(hull->numPoints, 6);
    EXPECT_NEAR(WindingArea(hull), 96 * 96 - 2 * (32 * 32 / 2.0f), 1e-1);
    vec3_t n;
    vec_t d;
    WindingPlane(hull, n, &d);
    EXPECT_NEAR(n[2], 1, 1e-5);  // wound like the windings of that normal
    // Needs no EXPECT: a broken rule raises an error, which would escape and fail the test.
    CheckWinding(hull);
    FreeWinding(other);
    FreeWinding(hull);
    FreeWinding(w);
}

TEST_F(WindingTest, CheckWindingNamesTheFirstBrokenRule) {
    // The tiny triangle has legs of 1 and so area 0.5; the repeated point makes an edge of length
    // zero; in the dented shape (32,16) turns inward between two corners at y = 64.
    struct Case {
        const char *what;
        int n;
        float p[5][3];
        const char *error;
    } cases[] = {
        {"two points", 2, {{0, 0, 0}, {0, 64, 0}}, "CheckWinding: 2 points"},
        {"tiny", 3, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, "CheckWinding: 0.500000 area"},
        {"out of the world", 3, {{0, 0, 0}, {0, 20000, 0}, {64, 0, 0}},
         "CheckFace: BUGUS_RANGE: 20000.000000"},
        {"off its plane", 4, {{0, 0, 0}, {0, 64, 0}, {64, 64, 5}, {64, 0, 0}},
         "CheckWinding: point off plane"},
        {"repeated point", 4, {{0, 0, 0}, {0, 64, 0}, {0, 64, 0}, {64, 0, 0}},
         "CheckWinding: degenerate edge"},
        {"dented", 5, {{0, 0, 0}, {0, 64, 0}, {32, 16, 0}, {64, 64, 0}, {64, 0, 0}},
         "CheckWinding: non-convex"},
    };
    for (const Case &c : cases) {
        winding_t *w = AllocWinding(c.n);
        w->numPoints = c.n;
        for (int i = 0; i < c.n; i++) VectorSet(w->p[i], c.p[i][0], c.p[i][1], c.p[i][2]);
        EXPECT_EQ(DropError([&] { CheckWinding(w); }), c.error) << c.what;
        FreeWinding(w);
    }
    // Guards against a check that rejects everything, which the cases above could not tell from a
    // correct one.
    winding_t *good = Square(64);
    EXPECT_EQ(DropError([&] { CheckWinding(good); }), "(no error)");
    FreeWinding(good);
}
