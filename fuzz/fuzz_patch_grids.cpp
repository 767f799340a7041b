// Fuzz target of the patch grid builder and the stitching passes: the
// input gives two patch sizes (any, including refused ones), the control
// points of both as short coordinates or raw floats, and whether the second
// patch starts on the first's last column, so that neighbours share edges
// and the passes insert rows and columns. Every grid must stay within the
// work grid and keep its error arrays; a size the builder refuses gives no
// grid.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "ref_harness.h"
#include "renderer/surfaces.h"

static bool Start() {
    twfuzz::InitEngine();
    twfuzz::SilencePrints();
    RH_FillImports(&ri);
    R_Register();
    return true;
}

static float Coordinate(twfuzz::Input &in, bool raw) {
    if (!raw) return (float)(int16_t)in.Short() / 8.0f;
    uint32_t bits = (uint32_t)in.Short() | ((uint32_t)in.Short() << 16);
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

static void CheckGrid(const gridSurface_t *g) {
    FUZZ_CHECK(g->surfaceType == SF_GRID);
    FUZZ_CHECK(g->width >= 2 && g->width <= MAX_GRID_SIZE);
    FUZZ_CHECK(g->height >= 2 && g->height <= MAX_GRID_SIZE);
    FUZZ_CHECK(g->widthLodError && g->heightLodError);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = Start();
    (void)started;
    if (size > 8192) return 0;
    twfuzz::Input in{data, size};
    int sizes[2][2];
    for (auto &s : sizes) {
        s[0] = (int8_t)in.Byte();
        s[1] = (int8_t)in.Byte();
    }
    uint8_t flags = in.Byte();
    bool raw = flags & 1, shareEdge = flags & 2;
    Cvar_Set("r_subdivisions", (flags & 4) ? "0.5" : "4");

    gridSurface_t *grids[2] = {};
    std::vector<drawVert_t> first;
    int numGrids = 0;
    for (int p = 0; p < 2; p++) {
        int width = sizes[p][0], height = sizes[p][1];
        bool valid = R_PatchSizeValid(width, height);
        std::vector<drawVert_t> points(valid ? (size_t)width * height : 1);
        for (size_t i = 0; i < points.size(); i++) {
            drawVert_t &v = points[i];
            v = drawVert_t{};
            for (float &c : v.xyz) c = Coordinate(in, raw);
            v.st[0] = (float)in.Byte() / 16, v.st[1] = (float)in.Byte() / 16;
            v.color[0] = in.Byte();
        }
        // the second patch's first column on the first's last one
        if (valid && p == 1 && shareEdge && !first.empty() && height == sizes[0][1]) {
            for (int r = 0; r < height; r++)
                points[(size_t)r * width] = first[(size_t)r * sizes[0][0] + sizes[0][0] - 1];
        }
        gridSurface_t *g = R_BuildPatchGrid(width, height, points.data());
        FUZZ_CHECK((g != nullptr) == valid);
        if (!g) continue;
        CheckGrid(g);
        if (p == 0) first = points;
        grids[numGrids++] = g;
    }
    // one patch volume, so the passes compare them
    for (int i = 0; i < numGrids; i++) {
        grids[i]->lodOrigin[0] = grids[i]->lodOrigin[1] = grids[i]->lodOrigin[2] = 0;
        grids[i]->lodRadius = 1;
    }
    R_ShareGridLodErrors(grids, numGrids);
    R_StitchGridCracks(grids, numGrids);
    for (int i = 0; i < numGrids; i++) {
        CheckGrid(grids[i]);
        R_FreeGridSurface(grids[i]);
    }
    return 0;
}
