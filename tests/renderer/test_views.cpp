// The view front end on the CPU: keys, the stable sort against the
// standard library on random and hostile keys, the frustum and projection,
// culling against a brute-force corner test, and the draw-surface limit.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "core/cvar.h"
#include "ref_harness.h"
#include "renderer/shader.h"
#include "renderer/views.h"
#include "renderer_harness.h"

namespace tw {
namespace {

/* ------------------------------------------------------------------ keys */

TEST(ViewKeys, ComposeAndDecomposeKeepEveryField) {
    // The values sit at the edges of the fields: 1023 and 1024 on either side of a bit boundary,
    // 16383 with 14 bits set, 0x7FFFFF with 23, and 15 for all four light bits. A field one bit
    // too narrow, or overlapping its neighbour, comes back changed.
    struct Case {
        int shader, entity;
        qboolean isStatic;
        int lights;
    } cases[] = {{0, 0, qfalse, 0},          {1023, 1021, qfalse, 15}, {1024, REFENTITYNUM_WORLD, qfalse, 3},
                 {16383, 5000, qtrue, 9},    {16383, 0x7FFFFF, qtrue, 15}};
    for (const Case &c : cases) {
        int s, e, l;
        qboolean st;
        R_DecomposeSortKey(R_ComposeSort(c.shader, c.entity, c.isStatic, c.lights), &s, &e, &st, &l);
        EXPECT_EQ(s, c.shader);
        EXPECT_EQ(e, c.entity);
        EXPECT_EQ(st, c.isStatic);
        EXPECT_EQ(l, c.lights);
    }
    // Only the low four light bits count, and they never reach the entity.
    EXPECT_EQ(R_ComposeSort(2, 7, qfalse, 0xFF), R_ComposeSort(2, 7, qfalse, 0xF));
    // The order is shader first, then the static flag, then the entity.
    EXPECT_LT(R_ComposeSort(1, 0x7FFFFF, qtrue, 15), R_ComposeSort(2, 0, qfalse, 0));
    // With equal shaders the static flag outranks the entity, so even the highest entity number
    // without it sorts before entity 0 with it.
    EXPECT_LT(R_ComposeSort(1024, 0x7FFFFF, qfalse, 15), R_ComposeSort(1024, 0, qtrue, 0));
    EXPECT_LT(R_ComposeSort(1023, 0, qfalse, 0), R_ComposeSort(1024, 0, qfalse, 0));
}

/* ------------------------------------------------------------------ sort */

static void ExpectStableOrder(std::vector<uint64_t> keys, const char *what) {
    static int32_t tags[MAX_DRAWSURFS];
    std::vector<drawSurf_t> surfs(keys.size()), expected;
    for (size_t i = 0; i < keys.size(); i++) surfs[i] = {keys[i], &tags[i]};
    expected = surfs;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const drawSurf_t &a, const drawSurf_t &b) { return a.sort < b.sort; });
    R_SortDrawSurfList(surfs.data(), (int)surfs.size());
    for (size_t i = 0; i < surfs.size(); i++) {
        ASSERT_EQ(surfs[i].sort, expected[i].sort) << what << " at " << i;
        ASSERT_EQ(surfs[i].surface, expected[i].surface) << what << " at " << i;
    }
}

TEST(ViewSort, MatchesStableSortOnRandomAndHostileKeys) {
    // A fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937_64 rng(38);
    const int n = MAX_DRAWSURFS;
    std::vector<uint64_t> random(n), fewShaders(n), equal(n, R_ComposeSort(5, 1022, qfalse, 0)), sorted(n),
        reversed(n), organ(n);
    for (int i = 0; i < n; i++) {
        random[i] = rng();
        // Three shaders, four entities and two light values make only 24 different keys, so the
        // array is full of long runs of equals and stability is put to the test.
        fewShaders[i] = R_ComposeSort((int)(rng() % 3), (int)(rng() % 4), qfalse, (int)(rng() % 2));
        sorted[i] = R_ComposeSort(i / 4, i, qfalse, 0);
        reversed[n - 1 - i] = sorted[i];
        // The shader climbs to the middle and falls again, so equal keys lie far apart: i = 1 and
        // i = n - 1 both get shader 1.
        organ[i] = R_ComposeSort(i < n / 2 ? i : n - i, 0, qfalse, 0);
    }
    ExpectStableOrder(random, "random");
    ExpectStableOrder(fewShaders, "few shaders");
    ExpectStableOrder(equal, "all equal");
    ExpectStableOrder(sorted, "sorted");
    ExpectStableOrder(reversed, "reversed");
    ExpectStableOrder(organ, "organ pipe");
    // Size 0 passes an empty list, and the odd sizes catch passes that assume an even or large
    // count.
    for (int size : {0, 1, 2, 3, 9, 17, 1000}) {
        std::vector<uint64_t> keys(random.begin(), random.begin() + size);
        ExpectStableOrder(keys, "small");
    }
}

TEST(ViewSort, SortsNoMoreThanTheArrayHolds) {
    std::vector<drawSurf_t> surfs(MAX_DRAWSURFS + 2);
    // Keys fall from MAX_DRAWSURFS + 2 to 1, so the two smallest lie past the cap. If they were
    // sorted too, 1 and 2 would move to the front; left out, the smallest key inside the cap is 3.
    // The surface pointers are null because a sort needs only the keys.
    for (size_t i = 0; i < surfs.size(); i++) surfs[i] = {(uint64_t)(surfs.size() - i), nullptr};
    R_SortDrawSurfList(surfs.data(), (int)surfs.size());
    EXPECT_EQ(surfs[0].sort, 3u);
    EXPECT_EQ(surfs[MAX_DRAWSURFS - 1].sort, (uint64_t)MAX_DRAWSURFS + 2);
    EXPECT_EQ(surfs[MAX_DRAWSURFS].sort, 2u);  // past the cap: untouched
    EXPECT_EQ(surfs[MAX_DRAWSURFS + 1].sort, 1u);
}

/* ------------------------------------------------- frustum and projection */

static void LookAlongX(float fovX, float fovY, const vec3_t origin) {
    // Fills the shared current view and derives the rest from it. The origin, axes and fields of
    // view must be in place before R_RotateForViewer and R_SetupFrustum run. zFar is left at 0, so
    // a test that needs a projection sets it afterwards.
    viewParms_t *v = R_CurrentView();
    *v = viewParms_t{};
    for (int k = 0; k < 3; k++) v->ori.origin[k] = origin[k];
    v->ori.axis[0][0] = v->ori.axis[1][1] = v->ori.axis[2][2] = 1;
    v->fovX = fovX;
    v->fovY = fovY;
    v->viewportWidth = 640;
    v->viewportHeight = 480;
    R_RotateForViewer();
    R_SetupFrustum();
}

TEST(ViewFrustum, ProjectionForTheDefaultPlanes) {
    const vec3_t origin = {0, 0, 0};
    LookAlongX(90, 73.74f, origin);
    R_CurrentView()->zFar = 2048;
    R_SetupProjectionMatrix(4);
    const float *m = R_CurrentView()->projectionMatrix;
    // Half of 90 degrees has a tangent of 1, hence 1 here; the vertical entry is 1 / 0.75, about
    // 1.333.
    EXPECT_NEAR(m[0], 1.0f, 1e-5f);
    EXPECT_NEAR(m[5], 1.0f / std::tan(73.74f * (float)M_PI / 360), 1e-4f);
    EXPECT_NEAR(m[10], -(2048.0f + 4) / (2048 - 4), 1e-6f);
    // The -1 makes clip w the distance ahead, since eye space looks down -z. The point 100 units
    // ahead has eye z = -100 and so w = 100.
    EXPECT_EQ(m[11], -1.0f);
    EXPECT_NEAR(m[14], -2 * 2048.0f * 4 / (2048 - 4), 1e-4f);
    // A point straight ahead lands in the centre at depth between the planes.
    const vec3_t ahead = {100, 0, 0}, left = {100, 100, 0};
    float eye[4], clip[4];
    R_TransformModelToClip(ahead, R_CurrentView()->world.modelMatrix, m, eye, clip);
    EXPECT_NEAR(clip[0] / clip[3], 0, 1e-5f);
    EXPECT_NEAR(clip[1] / clip[3], 0, 1e-5f);
    EXPECT_NEAR(eye[2], -100, 1e-4f);
    R_TransformModelToClip(left, R_CurrentView()->world.modelMatrix, m, eye, clip);
    EXPECT_NEAR(clip[0] / clip[3], -1, 1e-5f);  // 45 degrees left is the left edge

    // No visible leaf leaves zFar at or below zNear: the matrix stays finite.
    for (float bad : {0.0f, 4.0f, -10.0f, NAN}) {
        // A zFar equal to zNear would divide by zero. NaN compares false with everything, so a
        // test written as "zFar is at or below zNear" would let it through.
        R_CurrentView()->zFar = bad;
        R_SetupProjectionMatrix(4);
        EXPECT_GT(R_CurrentView()->zFar, 4.0f);
        for (float f : R_CurrentView()->projectionMatrix) EXPECT_TRUE(std::isfinite(f)) << bad;
    }
}

using ViewCulling = RecordingRenderer;
using ViewDrawSurfaces = RecordingRenderer;
using ViewDebugLines = RecordingRenderer;

// Brute force: the eight corners against each frustum plane.
static int CornerCull(const vec3_t mins, const vec3_t maxs) {
    bool clipped = false;
    // A box wholly behind one plane is out at once, while one that straddles a plane is clipped.
    // This errs towards drawing: a box past the meeting of two planes can straddle both, lie
    // outside the view and still count as clipped.
    for (const cplane_t &p : R_CurrentView()->frustum) {
        int front = 0;
        for (int i = 0; i < 8; i++) {
            // The bits of i choose the corner: i = 5 takes maxs in x, mins in y and maxs in z.
            const float c[3] = {(i & 1) ? maxs[0] : mins[0], (i & 2) ? maxs[1] : mins[1], (i & 4) ? maxs[2] : mins[2]};
            // Strictly greater, so a corner exactly on the plane counts as behind it.
            if (c[0] * p.normal[0] + c[1] * p.normal[1] + c[2] * p.normal[2] > p.dist) front++;
        }
        if (!front) return CULL_OUT;
        if (front < 8) clipped = true;
    }
    return clipped ? CULL_CLIP : CULL_IN;
}

TEST_F(ViewCulling, MatchesACornerTestAndObeysNocull) {
    const vec3_t origin = {10, -20, 5};
    LookAlongX(90, 73.74f, origin);
    *R_CurrentOrientation() = R_CurrentView()->world;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-600, 600), size(0, 80);
    // Counts how often each result came up, so that a run in which every box fell outside would
    // not pass unnoticed. The CULL values serve as indexes.
    int seen[3] = {};
    for (int i = 0; i < 4000; i++) {
        vec3_t b[2];
        for (int k = 0; k < 3; k++) {
            b[0][k] = pos(rng);
            b[1][k] = b[0][k] + size(rng);
        }
        const int expect = CornerCull(b[0], b[1]);
        ASSERT_EQ(R_CullLocalBox(b), expect) << i;
        seen[expect]++;
    }
    EXPECT_GT(seen[CULL_IN], 0);
    EXPECT_GT(seen[CULL_CLIP], 0);
    EXPECT_GT(seen[CULL_OUT], 0);

    // Relative to the eye at (10, -20, 5), the points are 200 units ahead, 210 behind, and 100
    // ahead with 100 to the left. The last lies on the left plane of a 90 degree view, so a radius
    // of 10 reaches both sides.
    const vec3_t inside = {210, -20, 5}, behind = {-200, -20, 5}, edge = {110, 80, 5};
    EXPECT_EQ(R_CullPointAndRadius(inside, 10), CULL_IN);
    EXPECT_EQ(R_CullPointAndRadius(behind, 10), CULL_OUT);
    EXPECT_EQ(R_CullPointAndRadius(edge, 10), CULL_CLIP);
    Cvar_Set("r_nocull", "1");
    // With culling off the answer is CLIP and not IN, even for something behind the viewer.
    EXPECT_EQ(R_CullPointAndRadius(behind, 10), CULL_CLIP);
    vec3_t far[2] = {{-900, -900, -900}, {-800, -800, -800}};
    EXPECT_EQ(R_CullLocalBox(far), CULL_CLIP);
    Cvar_Set("r_nocull", "0");
    EXPECT_EQ(R_CullLocalBox(far), CULL_OUT);
}

/* --------------------------------------------------------- draw surfaces */

TEST_F(ViewDrawSurfaces, StopAtTheArrayWithOneDeveloperWarning) {
    Cvar_Set("developer", "1");
    shader_t *shader = R_DefaultShader();
    static int32_t surface = 0;
    R_ClearDrawSurfs();
    R_SetDrawSurfEntity(REFENTITYNUM_WORLD, qfalse);
    // Of 0x13 only the low four bits reach the key, which leaves 3.
    R_AddDrawSurf(&surface, shader, 0x13);
    EXPECT_EQ(R_DrawSurfs()[0].sort, R_ComposeSort(shader->sortedIndex, REFENTITYNUM_WORLD, qfalse, 3));
    PrintCapture capture;
    // Starts at 1 because one surface is already in, so the loop fills the array exactly and must
    // do so without a warning.
    for (int i = 1; i < MAX_DRAWSURFS; i++) R_AddDrawSurf(&surface, shader, 0);
    EXPECT_EQ(capture.text(), "");
    // A different entity and the static flag give these additions another key, so a write that
    // wrapped round to slot 0 would be seen there.
    R_SetDrawSurfEntity(7, qtrue);
    R_AddDrawSurf(&surface, shader, 0);
    // A second surface past the end must not print a second warning.
    R_AddDrawSurf(&surface, shader, 0);
    EXPECT_EQ(R_NumDrawSurfs(), MAX_DRAWSURFS);
    // The first view's surfaces are not overwritten by the wrap.
    EXPECT_EQ(R_DrawSurfs()[0].sort, R_ComposeSort(shader->sortedIndex, REFENTITYNUM_WORLD, qfalse, 3));
    const std::string text = capture.text();
    EXPECT_EQ(text, "WARNING: R_AddDrawSurf: more than 65536 draw surfaces\n");
    R_ClearDrawSurfs();
    EXPECT_EQ(R_NumDrawSurfs(), 0);
}

/* ------------------------------------------------------------ debug lines */

TEST_F(ViewDebugLines, StopAtTheGameSetting) {
    // The renderer reaches the lines through a pointer to the array pointer. The array has three
    // entries and the setting allows two, so the third shows whether anything was written past the
    // limit.
    debugline_t lines[3] = {};
    void *array = lines;
    int count = 0;
    void **savedLines = ri.DebugLines;
    int *savedCount = ri.numDebugLines;
    Cvar_Set("g_numdebuglines", "2");
    const vec3_t a = {1, 2, 3}, b = {4, 5, 6};
    ri.DebugLines = nullptr;
    ri.numDebugLines = &count;
    R_DebugLine(a, b, 1, 0, 0, 1);  // no array handed over: nothing
    EXPECT_EQ(count, 0);
    ri.DebugLines = &array;
    R_DebugLine(a, b, 1, 0.5f, 0, 1);
    // The points are swapped and the colour differs, so a line stored in the wrong slot or with
    // its ends exchanged fails the checks below.
    R_DebugLine(b, a, 0, 1, 0, 0.25f);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(lines[0].start[2], 3.0f);
    EXPECT_EQ(lines[0].color[1], 0.5f);
    EXPECT_EQ(lines[1].end[0], 1.0f);
    EXPECT_EQ(lines[1].alpha, 0.25f);
    EXPECT_EQ(lines[1].width, 1.0f);
    EXPECT_EQ(lines[1].factor, 1);
    EXPECT_EQ(lines[1].pattern, 0xFFFF);
    {
        PrintCapture capture;
        R_DebugLine(a, a, 1, 1, 1, 1);
        EXPECT_EQ(capture.text(), "R_DebugLine: Exceeded MAX_DEBUG_LINES\n");
    }
    EXPECT_EQ(count, 2);
    EXPECT_EQ(lines[2].width, 0.0f);  // untouched
    // Both pointers lead to locals of this test and must be put back before those go out of scope.
    ri.DebugLines = savedLines;
    ri.numDebugLines = savedCount;
    Cvar_Set("g_numdebuglines", "4096");
}

}  // namespace
}  // namespace tw
