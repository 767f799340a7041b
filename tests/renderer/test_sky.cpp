// The sky on the CPU: the side tables, the clipping of sky polygons to the
// box sides, the cloud coordinates against an independent Python model,
// and what the iterator draws under r_fastsky, r_showsky and a far box "-".
#include <cmath>
#include <sstream>

#include "core/cvar.h"
#include "renderer/sky.h"
#include "renderer_harness.h"
#include "shader_fixture.h"

namespace tw {
namespace {

// The exit code is checked with EXPECT, since a function returning a string cannot use ASSERT.
// After a failure the caller still gets whatever was printed.
std::string RunSkyModel(const std::vector<std::string> &args) {
    std::vector<std::string> all = {std::string(TEST_SOURCE_DIR) + "/renderer/sky_model.py"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = RunProgram(SYSTEM_PYTHON, all, "", "", 60000);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// The viewer sits at the origin, so world positions and directions from the eye are the same
// numbers. The clipping tests feed polygons to R_SkyClipPolygon and read back the range it widened
// on a box side; the drawing tests fill tess with Triangle and run the whole iterator over the
// recording GL table.
class Sky : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        // A far distance of 1750 puts the sides of the sky box at 1000, the ratio of 1.75 that the
        // cloud grid test relies on.
        backEnd.viewParms.zFar = 1750;
        for (int j = 0; j < 3; j++) backEnd.viewParms.ori.origin[j] = 0;
    }
    void TearDown() override {
        Cvar_Set("r_fastsky", "0");
        Cvar_Set("r_showsky", "0");
        RecordingRenderer::TearDown();
    }
    // One triangle of the sky batch, relative to the viewer at the origin.
    void Triangle(const float a[3], const float b[3], const float c[3]) {
        // Appends to the batch without opening one, so RB_BeginSurface has to come first. Corners
        // are not shared: three new vertices and three new indexes are added.
        const float *p[3] = {a, b, c};
        for (int k = 0; k < 3; k++) {
            for (int j = 0; j < 3; j++) tess.xyz[tess.numVertexes][j] = p[k][j];
            tess.indexes[tess.numIndexes++] = (uint32_t)tess.numVertexes++;
        }
    }
    // Flattens the recorded calls into pairs of near and far, in call order, so {1, 1, 0, 1} means
    // a range of (1, 1) followed by a return to (0, 1).
    std::vector<double> DepthRanges() const {
        std::vector<double> out;
        for (const GLCall &c : glRecord.calls)
            if (c.name == "glDepthRange") out.insert(out.end(), c.args.begin(), c.args.end());
        return out;
    }
};

TEST_F(Sky, SideVectorsFollowTheSideTableAgainstTheModel) {
    // The coordinates run from -1 to 1 across a side. The last pair is lopsided, so swapped or
    // mirrored axes cannot go unnoticed; it gives the texture coordinates 0.75 and 0.625.
    const float corners[][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, -1}, {0.5f, -0.25f}};
    for (int side = 0; side < 6; side++) {
        for (const auto &c : corners) {
            vec3_t v;
            float st[2];
            R_SkySideVector(c[0], c[1], side, 1750, 0, 1, v, st);
            std::istringstream in(
                RunSkyModel({"vector", std::to_string(c[0]), std::to_string(c[1]), std::to_string(side), "1750"}));
            for (int j = 0; j < 3; j++) {
                double m = 0;
                in >> m;
                EXPECT_NEAR(v[j], m, 1e-3) << "side " << side << " s " << c[0] << " t " << c[1];
            }
            EXPECT_FLOAT_EQ(st[0], (c[0] + 1) / 2);
            EXPECT_FLOAT_EQ(st[1], 1 - (c[1] + 1) / 2);
        }
        // the middle of each side looks along the side's own axis
        vec3_t mid;
        R_SkySideVector(0, 0, side, 1750, 0, 1, mid, nullptr);
        std::istringstream in(
            RunSkyModel({"side", std::to_string(mid[0]), std::to_string(mid[1]), std::to_string(mid[2])}));
        // If the model prints nothing, this stays at -1, which matches no side.
        int modelSide = -1;
        in >> modelSide;
        EXPECT_EQ(modelSide, side);
    }
    float st[2];
    vec3_t v;
    // At this corner both raw texture coordinates are 0, and the lower limit passed in raises them
    // to 1/256.
    R_SkySideVector(-1, 1, 0, 1750, 1 / 256.0f, 255 / 256.0f, v, st);
    EXPECT_FLOAT_EQ(st[0], 1 / 256.0f);
    EXPECT_FLOAT_EQ(st[1], 1 / 256.0f);
}

TEST_F(Sky, CloudCoordinatesMatchTheModelAtEveryGridPoint) {
    for (float height : {512.0f, 128.0f, 2000.0f}) {
        const skyClouds_t *c = R_SkyClouds(height);
        std::istringstream in(RunSkyModel({"clouds", std::to_string(height)}));
        int side, t, s, count = 0;
        double u, v, p;
        while (in >> side >> t >> s >> u >> v >> p) {
            EXPECT_NEAR(c->texCoords[side][t][s][0], u, 1e-4) << height << " " << side << " " << t << " " << s;
            EXPECT_NEAR(c->texCoords[side][t][s][1], v, 1e-4);
            // The tolerance grows with the value, with a small fixed part for values near zero.
            EXPECT_NEAR(c->params[side][t][s], p, 1e-3 * std::fabs(p) + 1e-4);
            count++;
        }
        // Without the count, a model that printed nothing would pass with no comparison made. A
        // side has 9 x 9 = 81 grid points.
        EXPECT_EQ(count, 6 * 81);
    }
}

TEST_F(Sky, EachCloudHeightKeepsItsOwnCoordinatesAndZeroIsFiveHundredTwelve) {
    const skyClouds_t *low = R_SkyClouds(256);
    // The number is copied out before the second height is asked for, so a table that was
    // overwritten in place would be noticed.
    const float lowU = low->texCoords[4][0][0][0];
    const skyClouds_t *high = R_SkyClouds(4000);  // a second sky shader
    EXPECT_NE(high, low);
    EXPECT_EQ(R_SkyClouds(256)->texCoords[4][0][0][0], lowU);
    EXPECT_NE(high->texCoords[4][0][0][0], lowU);
    EXPECT_EQ(R_SkyClouds(0), R_SkyClouds(512));
    EXPECT_EQ(R_SkyClouds(0)->height, 512.0f);
}

TEST_F(Sky, ParsingSkyparmsLeavesTheViewAlone) {
    // This differs from the 1750 of SetUp, so a change made while the coordinates are computed
    // would show.
    backEnd.viewParms.zFar = 3000;
    R_InitSkyTexCoords(777);
    EXPECT_EQ(backEnd.viewParms.zFar, 3000.0f);
}

TEST_F(Sky, ClippingWidensOnlyTheSidesThePolygonCovers) {
    // The expected ranges are ratios of the offset to the distance along the side's axis: 10 / 100
    // gives 0.1.
    struct Case {
        const char *what;
        vec3_t points[3];
        int side;
        float mins[2], maxs[2];
    } cases[] = {
        // overhead, small: the up side around its middle
        {"overhead", {{-10, -10, 100}, {10, -10, 100}, {0, 10, 100}}, 4, {-0.1f, -0.1f}, {0.1f, 0.1f}},
        // straight ahead along +x
        {"ahead", {{100, -10, -10}, {100, 10, -10}, {100, 0, 10}}, 0, {-0.1f, -0.1f}, {0.1f, 0.1f}},
        // below
        {"below", {{-10, -10, -100}, {10, -10, -100}, {0, 10, -100}}, 5, {-0.1f, -0.1f}, {0.1f, 0.1f}},
    };
    for (const Case &c : cases) {
        R_SkyClearRanges();
        // The last argument is the clip depth to begin at; 0 runs the polygon through all the clip
        // planes before it is projected onto the box.
        R_SkyClipPolygon(3, c.points, 0);
        for (int side = 0; side < 6; side++) {
            float mins[2], maxs[2];
            R_SkyRange(side, mins, maxs);
            if (side != c.side) {
                // A side nothing has touched keeps the cleared state, in which the minimum lies
                // above the maximum.
                EXPECT_GT(mins[0], maxs[0]) << c.what << " widened side " << side;
                continue;
            }
            for (int k = 0; k < 2; k++) {
                EXPECT_NEAR(mins[k], c.mins[k], 1e-4) << c.what;
                EXPECT_NEAR(maxs[k], c.maxs[k], 1e-4) << c.what;
            }
        }
    }
}

TEST_F(Sky, APolygonAcrossAPlaneIsSplitAndOneInAPlanePassesWhole) {
    // across the x = y plane: split, both halves reach the box
    const vec3_t across[3] = {{100, -50, 10}, {100, 50, 10}, {100, 50, 20}};
    R_SkyClearRanges();
    R_SkyClipPolygon(3, across, 0);
    EXPECT_GE(R_SkyPolygonsAdded(), 2);

    // lying in the x = y plane (clip depth 1's normal is (1, -1, 0)): every
    // point is "on", so nothing is split at that plane
    const vec3_t inPlane[3] = {{100, 100, 10}, {200, 200, 10}, {150, 150, 30}};
    // Clearing the ranges also restarts the count of added polygons: the test expects exactly 1
    // here after at least 2 above.
    R_SkyClearRanges();
    R_SkyClipPolygon(3, inPlane, 1);
    EXPECT_EQ(R_SkyPolygonsAdded(), 1);
}

TEST_F(Sky, APointAtTheViewerWidensNoRange) {
    const vec3_t nearly[3] = {{0.0005f, 0, 0}, {100, -10, -10}, {100, 10, 10}};
    R_SkyClearRanges();
    R_SkyClipPolygon(3, nearly, 6);  // straight to the box
    float mins[2], maxs[2];
    R_SkyRange(0, mins, maxs);
    // only the two far points count: the near one would give s, t near 0
    // only through a huge division
    EXPECT_NEAR(mins[0], -0.1f, 1e-4);
    EXPECT_NEAR(maxs[0], 0.1f, 1e-4);
    // Here all three points are too close to the viewer, so the range must stay as it was cleared.
    const vec3_t atViewer[3] = {{0.0005f, 0, 0}, {0.0002f, 0.0001f, 0}, {0.0004f, -0.0001f, 0}};
    R_SkyClearRanges();
    R_SkyClipPolygon(3, atViewer, 6);
    R_SkyRange(0, mins, maxs);
    EXPECT_GT(mins[0], maxs[0]);
}

TEST_F(Sky, TooManyPointsIsADropError) {
    vec3_t many[63] = {};
    EXPECT_ANY_THROW(R_SkyClipPolygon(63, many, 0));
}

TEST_F(Sky, CloudGridVerticesAreAddedOnceWhateverTheStageCount) {
    // Two triangles make up a full square. Their x and y divided by 100 are the side coordinates
    // from -1 to 1, which the loop below places on each of five sides.
    const vec3_t whole[2][3] = {{{-100, -100, 100}, {100, -100, 100}, {100, 100, 100}},
                                {{-100, -100, 100}, {100, 100, 100}, {-100, 100, 100}}};
    const vec3_t origin = {10, 20, 30};
    int verts1 = 0, indexes1 = 0;
    for (int stages : {1, 6, 8}) {
        R_SkyClearRanges();
        // the whole sky: every side but the bottom shows in full
        for (int side = 0; side < 5; side++) {
            for (const auto &tri : whole) {
                vec3_t p[3];
                for (int k = 0; k < 3; k++) {
                    // turn the overhead square onto each side by the table
                    vec3_t v;
                    // A far distance of 175 gives a box of 100, not the 1000 used for building.
                    // The size does not matter, because clipping keeps only ratios.
                    R_SkySideVector(tri[k][0] / 100, tri[k][1] / 100, side, 175, 0, 1, v, nullptr);
                    for (int j = 0; j < 3; j++) p[k][j] = v[j];
                }
                R_SkyClipPolygon(3, p, 0);
            }
        }
        ASSERT_TRUE(R_SkyBuildClouds(512, stages, origin, 1750));
        if (stages == 1) {
            verts1 = tess.numVertexes, indexes1 = tess.numIndexes;
            // Five sides of 9 x 9 points make 405 vertices, and 8 x 8 cells of two triangles make
            // 5 x 64 x 6 = 1920 indexes.
            EXPECT_EQ(verts1, 5 * 81);
            EXPECT_EQ(indexes1, 5 * 64 * 6);
        }
        // The test does not empty the batch between passes, so equal counts also show that
        // building starts it afresh instead of adding to the previous pass.
        EXPECT_EQ(tess.numVertexes, verts1) << stages << " stages";
        EXPECT_EQ(tess.numIndexes, indexes1);
        for (int i = 0; i < tess.numIndexes; i++) ASSERT_LT((int)tess.indexes[i], tess.numVertexes);
        // a grid point sits on the box around the viewer
        const float *p = tess.xyz[0];
        // The first vertex belongs to side 0, so its x is 1000 away from the viewer's x of 10.
        EXPECT_NEAR(std::fabs(p[0] - origin[0]), 1000, 1e-2);
    }
    EXPECT_FALSE(R_SkyBuildClouds(512, 0, origin, 1750));
}

TEST_F(Sky, FastSkyDrawsNothingAndLeavesTheDepthRange) {
    CodeShader cs(1);
    cs.shader.isSky = 1;
    cs.shader.cloudHeight = 512;
    for (image_t *&b : cs.shader.farBox) b = tr.whiteImage;
    RB_BeginSurface(&cs.shader);
    const float a[3] = {-10, -10, 100}, b[3] = {10, -10, 100}, c[3] = {0, 10, 100};
    Triangle(a, b, c);
    Cvar_Set("r_fastsky", "1");
    // The record is cleared after the batch is set up, so any call found below comes from the
    // iterator.
    glRecord.Clear();
    RB_StageIteratorSky();
    EXPECT_TRUE(glRecord.calls.empty());
    EXPECT_FALSE(backEnd.skyRenderedThisView);
}

TEST_F(Sky, TheBoxAndCloudsDrawAtTheFarDepthOrInFrontWithShowSky) {
    struct Case {
        const char *what;
        const char *showsky;
        bool box;
        double depth;
    } cases[] = {{"box and clouds", "0", true, 1}, {"showsky", "1", true, 0}, {"far box -", "0", false, 1}};
    for (const Case &k : cases) {
        CodeShader cs(1);
        cs.shader.isSky = 1;
        cs.shader.cloudHeight = 512;
        // A far box of "-" is represented by null images; the clouds must still be drawn then.
        for (image_t *&b : cs.shader.farBox) b = k.box ? tr.whiteImage : nullptr;
        RB_BeginSurface(&cs.shader);
        const float a[3] = {-10, -10, 100}, b[3] = {10, -10, 100}, c[3] = {0, 10, 100};
        Triangle(a, b, c);
        Cvar_Set("r_showsky", k.showsky);
        // The flag is still set from the previous case, so it has to be cleared for the check
        // below to mean anything.
        backEnd.skyRenderedThisView = qfalse;
        glRecord.Clear();
        RB_StageIteratorSky();
        EXPECT_EQ(DepthRanges(), (std::vector<double>{k.depth, k.depth, 0, 1})) << k.what;
        // This call serves as the mark of the box sides: it must be missing in the case that draws
        // clouds alone.
        EXPECT_EQ(glRecord.Count("glTexCoord2fv") > 0, k.box) << k.what;
        EXPECT_GT(tess.numIndexes, 0) << k.what << ": the clouds were built";
        // Clouds may be submitted in any of three ways, depending on the GL path in use, so the
        // calls are added together.
        EXPECT_GT(glRecord.Count("glDrawElements") + glRecord.Count("glArrayElement") + glRecord.Count("glBegin"), 0)
            << k.what;
        EXPECT_TRUE(backEnd.skyRenderedThisView) << k.what;
        tess.numIndexes = tess.numVertexes = 0;
    }
}

}  // namespace
}  // namespace tw
