// Patch grids on the CPU: the sizes the builder refuses, flat and bent
// patches, the turn of tall patches, closed tubes, insertion, and the
// stitching of neighbours; positions are checked against an independent
// Bezier evaluator in Python.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "core/cvar.h"
#include "renderer/surfaces.h"
#include "renderer_harness.h"
#include "shader_fixture.h"

namespace tw {
namespace {

// Control points of width x height whose texture coordinates are the
// surface parameters (linear along every segment), positions from `at`.
template <typename F>
std::vector<drawVert_t> Patch(int width, int height, F at) {
    std::vector<drawVert_t> points((size_t)width * height);
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++) {
            drawVert_t &p = points[(size_t)r * width + c];
            p = drawVert_t{};
            at(c, r, p.xyz);
            p.st[0] = (float)c / (float)(width - 1);
            p.st[1] = (float)r / (float)(height - 1);
            p.color[0] = 255, p.color[3] = 255;
        }
    return points;
}

class PatchGrids : public RecordingRenderer {
protected:
    void TearDown() override {
        for (gridSurface_t *g : owned)
            if (g) R_FreeGridSurface(g);
        Cvar_Set("r_subdivisions", "4");
        RecordingRenderer::TearDown();
    }
    gridSurface_t *Build(int width, int height, const std::vector<drawVert_t> &points) {
        gridSurface_t *g = R_BuildPatchGrid(width, height, points.data());
        if (g) owned.push_back(g);
        return g;
    }
    // The largest distance of a grid vertex from the surface, by the model.
    double ModelDistance(int width, int height, const std::vector<drawVert_t> &points, const gridSurface_t *g) {
        std::ostringstream out;
        out.precision(9);
        out << width << " " << height << "\n";
        for (const drawVert_t &p : points)
            out << p.xyz[0] << " " << p.xyz[1] << " " << p.xyz[2] << " " << p.st[0] << " " << p.st[1] << "\n";
        out << g->width << " " << g->height << "\n";
        for (int i = 0; i < g->width * g->height; i++) {
            const drawVert_t &v = g->verts[i];
            out << v.xyz[0] << " " << v.xyz[1] << " " << v.xyz[2] << " " << v.st[0] << " " << v.st[1] << "\n";
        }
        std::string path = dir.file("patch.txt");
        std::ofstream(path) << out.str();
        RunResult r = RunProgram(SYSTEM_PYTHON, {std::string(TEST_SOURCE_DIR) + "/renderer/patch_model.py", path}, "",
                                 "", 60000);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::istringstream in(r.output);
        double worst = 1e9;
        int count = 0;
        in >> worst >> count;
        EXPECT_EQ(count, g->width * g->height);
        return worst;
    }
    std::vector<gridSurface_t *> owned;
};

// z = 256 t (1 - t) across x: a hump of control height 128 in the middle.
void Hump(int c, int r, float *xyz) {
    xyz[0] = 64.0f * c, xyz[1] = 64.0f * r, xyz[2] = c == 1 ? 128.0f : 0.0f;
}

/* -------------------------------------------------------------- sizes */

TEST_F(PatchGrids, SizesOutsideTheWorkGridAreRefused) {
    struct SizeCase {
        int width, height;
        bool valid;
    };
    const SizeCase cases[] = {
        {3, 3, true},   {65, 15, true},  {31, 33, true},  {5, 4, false},   {4, 5, false},
        {1, 3, false},  {3, 1, false},   {-3, 3, false},  {0, 0, false},   {67, 3, false},
        {3, 67, false}, {33, 33, false},  // 1089 control points
        {65, 17, false},                  // 1105
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(R_PatchSizeValid(c.width, c.height), c.valid ? qtrue : qfalse);
        if (c.valid) continue;
        // points for the largest request, so a size that slipped through
        // would not read past them either
        std::vector<drawVert_t> points(70 * 70);
        EXPECT_EQ(R_BuildPatchGrid(c.width, c.height, points.data()), nullptr);
    }
}

/* --------------------------------------------------------- subdivision */

TEST_F(PatchGrids, AFlatPatchLosesItsMiddleRowAndColumn) {
    auto points = Patch(3, 3, [](int c, int r, float *xyz) { xyz[0] = 50.0f * c, xyz[1] = 40.0f * r, xyz[2] = 8; });
    gridSurface_t *g = Build(3, 3, points);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->surfaceType, SF_GRID);
    ASSERT_EQ(g->width, 2);
    ASSERT_EQ(g->height, 2);
    const float corners[4][2] = {{0, 0}, {100, 0}, {0, 80}, {100, 80}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(g->verts[i].xyz[0], corners[i][0]) << i;
        EXPECT_EQ(g->verts[i].xyz[1], corners[i][1]) << i;
        EXPECT_NEAR(std::fabs(g->verts[i].normal[2]), 1, 1e-5) << i;
    }
    EXPECT_EQ(g->lodRadius, g->meshRadius);
    EXPECT_FLOAT_EQ(g->localOrigin[0], 50);
    EXPECT_FLOAT_EQ(g->localOrigin[1], 40);
    EXPECT_FLOAT_EQ(g->meshRadius, std::sqrt(50.0f * 50 + 40 * 40));
}

TEST_F(PatchGrids, ABentPatchGrowsUntilEachBendIsWithinTheSetting) {
    for (const char *setting : {"4", "16", "1"}) {
        SCOPED_TRACE(setting);
        Cvar_Set("r_subdivisions", setting);
        auto points = Patch(3, 3, Hump);
        gridSurface_t *g = Build(3, 3, points);
        ASSERT_NE(g, nullptr);
        // the straight direction keeps only its ends
        EXPECT_EQ(std::min(g->width, g->height), 2);
        int across = std::max(g->width, g->height);
        EXPECT_GT(across, 3);
        EXPECT_LE(across, 65);
        const float *errors = g->width > g->height ? g->widthLodError : g->heightLodError;
        float limit = (float)atof(setting);
        // every segment that was kept bends at most the setting (errors
        // are 1 / bend), unless the grid filled up
        // the last halves' midpoints are the odd columns
        for (int i = 1; i < across - 1; i += 2) EXPECT_GE(errors[i], 1.0f / limit - 1e-4f) << i;
        EXPECT_LT(ModelDistance(3, 3, points, g), 1e-3);
    }
    // a finer setting gives more columns
    Cvar_Set("r_subdivisions", "16");
    int coarse = std::max(Build(3, 3, Patch(3, 3, Hump))->width, owned.back()->height);
    Cvar_Set("r_subdivisions", "1");
    int fine = std::max(Build(3, 3, Patch(3, 3, Hump))->width, owned.back()->height);
    EXPECT_GT(fine, coarse);
}

TEST_F(PatchGrids, AVeryBentPatchStopsAtTheWorkGridWidth) {
    Cvar_Set("r_subdivisions", "0.0001");
    auto points = Patch(5, 3, [](int c, int r, float *xyz) {
        xyz[0] = 64.0f * c, xyz[1] = 64.0f * r, xyz[2] = (c & 1) ? 4096.0f : 0.0f;
    });
    gridSurface_t *g = Build(5, 3, points);
    ASSERT_NE(g, nullptr);
    int across = std::max(g->width, g->height);
    EXPECT_LE(across, 65);
    EXPECT_LT(ModelDistance(5, 3, points, g), 1e-3);

    // a patch 65 wide has no room at all: its segments stay bent past the
    // setting, each with its own error
    auto wide = Patch(65, 3, [](int c, int r, float *xyz) {
        xyz[0] = 16.0f * c, xyz[1] = 64.0f * r, xyz[2] = (c & 1) ? 10.0f : 0.0f;
    });
    gridSurface_t *w = Build(65, 3, wide);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->width, 65);
    for (int i = 1; i < 64; i += 2) EXPECT_FLOAT_EQ(w->widthLodError[i], 1.0f / 5) << i;
    EXPECT_LT(ModelDistance(65, 3, wide, w), 1e-3);
}

TEST_F(PatchGrids, ATallPatchIsTurnedSoItsLongSideRunsAlongRows) {
    // 3 wide, 9 high, bent both ways
    auto points = Patch(3, 9, [](int c, int r, float *xyz) {
        xyz[0] = 32.0f * c, xyz[1] = 32.0f * r;
        xyz[2] = (c == 1 ? 40.0f : 0.0f) + ((r & 1) ? 30.0f : 0.0f);
    });
    gridSurface_t *g = Build(3, 9, points);
    ASSERT_NE(g, nullptr);
    EXPECT_GE(g->width, g->height);
    // along a row the old height parameter changes, down a column the old width
    EXPECT_EQ(g->verts[0].st[0], g->verts[g->width - 1].st[0]);
    EXPECT_NE(g->verts[0].st[1], g->verts[g->width - 1].st[1]);
    EXPECT_NE(g->verts[0].st[0], g->verts[(g->height - 1) * g->width].st[0]);
    EXPECT_LT(ModelDistance(3, 9, points, g), 1e-3);

    // a flat one too: its grid is 5 x 2 after the turn
    auto flat = Patch(3, 9, [](int c, int r, float *xyz) { xyz[0] = 32.0f * c, xyz[1] = 32.0f * r, xyz[2] = 0; });
    gridSurface_t *f = Build(3, 9, flat);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, 5);
    EXPECT_EQ(f->height, 2);
    // turned, not mirrored: the normals still face the same way
    auto square = Patch(3, 3, [](int c, int r, float *xyz) { xyz[0] = 32.0f * c, xyz[1] = 32.0f * r, xyz[2] = 0; });
    EXPECT_EQ(f->verts[0].normal[2], Build(3, 3, square)->verts[0].normal[2]);
}

TEST_F(PatchGrids, RandomPatchesLieOnTheirSurface) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-300, 300);
    const int sizes[][2] = {{3, 3}, {5, 3}, {3, 7}, {7, 5}, {9, 9}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + " x " + std::to_string(s[1]));
        auto points = Patch(s[0], s[1], [&](int c, int r, float *xyz) {
            xyz[0] = 100.0f * c + 0.2f * coord(rng), xyz[1] = 100.0f * r + 0.2f * coord(rng), xyz[2] = coord(rng);
        });
        gridSurface_t *g = Build(s[0], s[1], points);
        ASSERT_NE(g, nullptr);
        EXPECT_LT(ModelDistance(s[0], s[1], points, g), 1e-3);
        for (int i = 0; i < g->width * g->height; i++) {
            const float *n = g->verts[i].normal;
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-3) << i;
        }
    }
}

/* ------------------------------------------------------------- normals */

TEST_F(PatchGrids, AClosedTubeHasSmoothNormalsAcrossItsSeam) {
    // eight quarter-turn control points around, the ninth back on the first
    const float radius = 100;
    auto points = Patch(9, 3, [&](int c, int r, float *xyz) {
        float a = (float)(c * M_PI / 4);
        float d = (c & 1) ? radius * std::sqrt(2.0f) : radius;
        xyz[0] = d * std::cos(a), xyz[1] = d * std::sin(a), xyz[2] = 64.0f * r;
    });
    gridSurface_t *g = Build(9, 3, points);
    ASSERT_NE(g, nullptr);
    ASSERT_GE(g->width, 9);
    for (int r = 0; r < g->height; r++) {
        SCOPED_TRACE(r);
        const drawVert_t &first = g->verts[r * g->width], &last = g->verts[r * g->width + g->width - 1];
        for (int j = 0; j < 3; j++) EXPECT_NEAR(first.normal[j], last.normal[j], 1e-3) << j;
        // and it is the radial direction, as everywhere around
        EXPECT_NEAR(std::fabs(first.normal[0]), 1, 1e-3);
    }
}

/* ------------------------------------------------------ tessellation */

// The builder's grid through the grid routine: all of it near, only the
// coarsest columns far, and the same picture either way at the edges.
TEST_F(PatchGrids, ABuiltGridTessellatesFinerNearThanFar) {
    gridSurface_t *g = Build(3, 3, Patch(3, 3, Hump));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->height, 2);
    CodeShader cs;
    memset(&rb_view, 0, sizeof(rb_view));
    for (int i = 0; i < 3; i++) rb_view.axis[i][i] = 1;
    rb_entity = nullptr;
    int counts[2];
    for (int far = 0; far < 2; far++) {
        RB_BeginSurface(&cs.shader);
        // looking along +x from just beside the grid, or from far behind
        rb_view.worldOrigin[0] = far ? -1e7f : g->lodOrigin[0];
        RB_SurfaceGrid(g);
        counts[far] = tess.numVertexes;
        EXPECT_EQ(tess.numIndexes, (tess.numVertexes / 2 - 1) * 6);
        // the first and last columns are always there
        EXPECT_EQ(tess.xyz[0][0], 0);
        EXPECT_EQ(tess.xyz[tess.numVertexes / 2 - 1][0], 128);
        tess.numIndexes = tess.numVertexes = 0;
    }
    EXPECT_EQ(counts[0], g->width * g->height);
    EXPECT_LT(counts[1], counts[0]);
}

/* ----------------------------------------------------------- insertion */

TEST_F(PatchGrids, InsertionsInterpolateAndStopAtTheWorkGrid) {
    auto points = Patch(3, 3, Hump);
    gridSurface_t *g = Build(3, 3, points);
    ASSERT_NE(g, nullptr);
    owned.clear();
    g->lodOrigin[0] = 1234, g->lodRadius = 77;
    int width = g->width, height = g->height;
    const vec3_t point = {1, 2, 3};
    gridSurface_t *wider = R_GridAddColumn(g, 1, 0, point, 0.125f);
    ASSERT_NE(wider, nullptr);
    owned.push_back(wider);
    ASSERT_EQ(wider->width, width + 1);
    ASSERT_EQ(wider->height, height);
    EXPECT_EQ(wider->widthLodError[1], 0.125f);
    EXPECT_EQ(wider->lodOrigin[0], 1234);
    EXPECT_EQ(wider->lodRadius, 77);
    EXPECT_EQ(wider->verts[1].xyz[0], 1);  // the given row takes the point
    const drawVert_t *below = &wider->verts[wider->width + 1];
    EXPECT_FLOAT_EQ(below->xyz[0], 0.5f * (wider->verts[wider->width].xyz[0] + wider->verts[wider->width + 2].xyz[0]));

    gridSurface_t *taller = R_GridAddRow(wider, 1, 0, point, 0.25f);
    ASSERT_NE(taller, nullptr);
    owned.back() = taller;
    EXPECT_EQ(taller->height, height + 1);
    EXPECT_EQ(taller->heightLodError[1], 0.25f);

    // a grid 65 wide takes no column, and a column outside it none either
    Cvar_Set("r_subdivisions", "0.0001");
    auto bent = Patch(5, 3, [](int c, int r, float *xyz) {
        xyz[0] = 64.0f * c, xyz[1] = 64.0f * r, xyz[2] = (c & 1) ? 4096.0f : 0.0f;
    });
    gridSurface_t *full = Build(5, 3, bent);
    ASSERT_NE(full, nullptr);
    while (full->width < 65) {
        gridSurface_t *next = R_GridAddColumn(full, 1, 0, point, 1);
        ASSERT_NE(next, nullptr);
        owned.back() = full = next;
    }
    EXPECT_EQ(R_GridAddColumn(full, 1, 0, point, 1), nullptr);
    EXPECT_EQ(full->width, 65);
    EXPECT_EQ(R_GridAddRow(full, 0, 0, point, 1), nullptr);
    EXPECT_EQ(R_GridAddRow(full, full->height, 0, point, 1), nullptr);
}

/* ----------------------------------------------------------- stitching */

// Along x from 0 to 128 and 128 to 256, meeting on a straight edge. The
// left one bends along y by 8 on its far side, so its rows are halved once
// (five on the edge); the right one by 2, so it keeps its three.
std::vector<drawVert_t> LeftPatch() {
    return Patch(3, 3, [](int c, int r, float *xyz) {
        xyz[0] = 64.0f * c, xyz[1] = 64.0f * r;
        xyz[2] = (r == 1) ? 16.0f * (2 - c) / 2 : 0.0f;
    });
}
// With `flipped` its rows run down y, so its edge runs against the left one's.
std::vector<drawVert_t> RightPatch(bool flipped = false) {
    return Patch(3, 3, [flipped](int c, int r, float *xyz) {
        xyz[0] = 128 + 64.0f * c, xyz[1] = 64.0f * (flipped ? 2 - r : r);
        xyz[2] = (r == 1) ? 4.0f * c / 2 : 0.0f;
    });
}

void OnePatchVolume(gridSurface_t *const *grids, int count) {
    for (int i = 0; i < count; i++) {
        grids[i]->lodOrigin[0] = 128, grids[i]->lodOrigin[1] = 64, grids[i]->lodOrigin[2] = 32;
        grids[i]->lodRadius = 150;
    }
}

std::vector<std::array<float, 3>> VertexesAtX(const gridSurface_t *g, float x) {
    std::vector<std::array<float, 3>> out;
    for (int i = 0; i < g->width * g->height; i++)
        if (std::fabs(g->verts[i].xyz[0] - x) < 1e-4f)
            out.push_back({g->verts[i].xyz[0], g->verts[i].xyz[1], g->verts[i].xyz[2]});
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a[1] < b[1]; });
    return out;
}

TEST_F(PatchGrids, StitchingGivesNeighboursTheSameSharedEdge) {
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "edges running against each other" : "edges running the same way");
        gridSurface_t *grids[2] = {Build(3, 3, LeftPatch()), Build(3, 3, RightPatch(flipped))};
        ASSERT_NE(grids[0], nullptr);
        ASSERT_NE(grids[1], nullptr);
        owned.clear();
        // one patch in the map: the loader gives both the patch's bounds
        OnePatchVolume(grids, 2);
        size_t before = VertexesAtX(grids[1], 128).size();
        size_t wanted = VertexesAtX(grids[0], 128).size();
        ASSERT_EQ(before, 3u);
        ASSERT_EQ(wanted, 5u);

        PrintCapture capture;
        R_StitchAllPatches(grids, 2);
        EXPECT_NE(capture.text().find("stitched " + std::to_string(wanted - before) + " LoD cracks\n"),
                  std::string::npos)
            << capture.text();
        EXPECT_EQ(VertexesAtX(grids[0], 128), VertexesAtX(grids[1], 128));
        EXPECT_EQ(grids[1]->surfaceType, SF_GRID);
        EXPECT_EQ(grids[1]->lodRadius, 150);
        // grids moved to level memory; the level's end frees them
    }
}

TEST_F(PatchGrids, GridsOfDifferentPatchesAreNotStitched) {
    gridSurface_t *grids[2] = {Build(3, 3, LeftPatch()), Build(3, 3, RightPatch())};
    owned.clear();
    OnePatchVolume(grids, 2);
    grids[1]->lodRadius = 151;
    PrintCapture capture;
    EXPECT_EQ(R_StitchGridCracks(grids, 2), 0);
    EXPECT_EQ(capture.text(), "stitched 0 LoD cracks\n");
    EXPECT_EQ(VertexesAtX(grids[1], 128).size(), 3u);
    for (gridSurface_t *g : grids) R_FreeGridSurface(g);
}

TEST_F(PatchGrids, SharedEdgeVertexesTakeTheFirstGridsErrors) {
    // two bent patches meeting along x = 128 with inner vertexes on the edge
    auto bent = [](float x0) {
        return Patch(3, 3, [x0](int c, int r, float *xyz) {
            xyz[0] = x0 + 64.0f * c, xyz[1] = 64.0f * r, xyz[2] = r == 1 ? 128.0f : 0.0f;
        });
    };
    gridSurface_t *grids[2] = {Build(3, 3, bent(0)), Build(3, 3, bent(128))};
    owned.clear();
    OnePatchVolume(grids, 2);
    // the second grid's errors along its edges differ from the first's
    gridSurface_t *b = grids[1];
    float *errorsB = b->width > 2 ? b->widthLodError : b->heightLodError;
    int countB = b->width > 2 ? b->width : b->height;
    for (int i = 1; i < countB - 1; i++) errorsB[i] = 100.0f + i;
    R_ShareGridLodErrors(grids, 2);
    EXPECT_EQ(grids[0]->lodFixed, 2);
    EXPECT_EQ(grids[1]->lodFixed, 2);
    const float *errorsA = grids[0]->width > 2 ? grids[0]->widthLodError : grids[0]->heightLodError;
    for (int i = 1; i < countB - 1; i++) EXPECT_EQ(errorsB[i], errorsA[i]) << i;
    for (gridSurface_t *g : grids) R_FreeGridSurface(g);
}

}  // namespace
}  // namespace tw
