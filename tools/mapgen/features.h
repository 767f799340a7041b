// mapgen features: curved patches, terrain patches and fence brushes for
// the generated maps, and the fence-mask files (".fcm", ".ftx", TGA) their
// fences read. Coordinates of the ready maps are given here so tests can
// work out results by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mapgen/mapgen.h"

namespace mapgen {

/* ------------------------------------------------------- curved patches */

// A 3 x 3 hump across x in [x0, x1], y in [y0, y1]: the edge columns lie at
// height z, the middle control column at z + 2 * rise, so the curve peaks at
// z + rise over the middle, z(x) = z + 4 rise t (1 - t) with t = (x - x0) / (x1 - x0).
PatchDef HumpPatch(int shader, float x0, float x1, float y0, float y1, float z, float rise);

// A closed 9 x 3 tube around the vertical axis through (cx, cy): four
// quarter circles of radius r (control points on the circumscribed square),
// from z0 to z1; the first and last columns meet.
PatchDef TubePatch(int shader, float cx, float cy, float r, float z0, float z1);

/* ------------------------------------------------------ terrain patches */

// A patch with origin (64 ox, 64 oy) and every height base + 2 * rise.
TerrainPatch FlatTerrain(int8_t ox, int8_t oy, int16_t base, uint8_t rise = 0);
// Heights rising along x: grid point (x, y) at base + 2 * step * x.
TerrainPatch SlopeTerrain(int8_t ox, int8_t oy, int16_t base, uint8_t step);
// Sets tree bit 0x1000 (half 0) or 0x2000 (half 1) of node n of root r:
// the two half-squares that node governs become holes.
void CutTerrainHole(TerrainPatch *patch, int root, int node, int half);
// Fills both error trees from the heights, as the drawing code splits a
// patch with flags 0: node n's triangle (base a-b, apex c) has children
// (b, c, m) and (c, a, m), m the base's midpoint; root 0 is (x0+512, y0+512)
// - (x0, y0) with apex (x0, y0+512), root 1 the reverse with apex
// (x0+512, y0). A node's error is the largest |2 h(m) - h(a) - h(b)| (in
// height bytes) over it and its descendants down to the fifth level; the
// flag bits 0xF000 already set are kept.
void FillTerrainErrors(TerrainPatch *patch);
// Columns x rows patches from the origin (64 ox, 64 oy), linked as
// neighbours, each its 9 x 9 window of one height field over samples
// (X, Y) 0 .. 8 columns, 0 .. 8 rows (64 units apart; height(X, Y) is a
// byte, the ground is base + 2 x that). Texture s, t = x / 512, y / 512;
// lightmap scale 4 (33 texels), patch (i, j) starting at texel
// (32 (i % 4), 32 (j % 4)) of lightmap 0. Patch number i + columns j.
std::vector<TerrainPatch> TerrainGrid(int columns, int rows, int8_t ox, int8_t oy, int16_t base, int shader,
                                      const std::function<uint8_t(int, int)> &height);

/* ----------------------------------------------------- fence mask files */

// A ".fcm" cache: version, width, height, then the bits.
std::string FcmBytes(int32_t width, int32_t height, const std::vector<uint8_t> &bits,
                     int32_t version = 2);
// The bits of a mask where texel (s, t) blocks when blocks(s, t).
template <typename F>
std::vector<uint8_t> MaskBits(int width, int height, F blocks) {
    std::vector<uint8_t> bits((size_t)(width * height + 7) / 8, 0);
    for (int t = 0; t < height; t++)
        for (int s = 0; s < width; s++)
            if (blocks(s, t)) bits[(t * width + s) >> 3] |= (uint8_t)(1 << ((t * width + s) & 7));
    return bits;
}
// A raw ".ftx" image: width, height, flag, then RGBA pixels, first row at the top.
std::string FtxBytes(int32_t width, int32_t height, int32_t flag,
                     const std::vector<uint8_t> &rgba);
// A TGA image of the RGBA pixels (first row at the top, as the engine
// returns them): type 2 with 24 or 32 bits, or run-length type 10.
std::string TgaBytes(int width, int height, int bits, bool runLength,
                     const std::vector<uint8_t> &rgba);

/* ----------------------------------------------------------- ready maps */

// The box room of BoxRoom() (no water brush) with a colliding hump patch
// (shader 3 "textures/curve/hump", contents solid, subdivisions 4):
// HumpPatch(x -128..128, y -128..128, z 0, rise 64), peak 64 over x = 0.
Bsp PatchRoom();

// A room x, y in [-256, 256], z in [-64, 256] without a floor brush, over a
// terrain patch with origin (-256, -256) (shader 1 "textures/terrain/grass"):
// SlopeTerrain(step 8), so the ground is z = x_local / 4 with x_local = x + 256
// (0 at x = -256, 128 at x = 256). One region, area 0, cluster 0.
Bsp TerrainField();

// The terrain field: 4 x 4 patches over x, y in [-1024, 1024] (shader 0
// "textures/terrain/grass", one lightmap of grey 255), open to the sky: a
// region x, y in [-1024, 1024], z in [-64, 1024], no brushes. Heights (in
// units) over sample X = (x + 1024) / 64: 0 up to X = 8 (the ramp's foot at
// x = -512), rising 24 a sample to 384 at X = 24 (x = 512), level beyond;
// a hill of 64 centred on sample (26, 8) and ripples of 16 on every fourth
// row (Y % 4 == 2) where X < 8, and where X > 24 and Y > 24. Patch 15
// (x, y in [512, 1024]) has holes: both children of node 5 of root 0.
Bsp DrawnTerrainField();
// The height, in units, of DrawnTerrainField() at sample (X, Y).
int TerrainFieldHeight(int X, int Y);

// The box room of BoxRoom() (no water brush) split at x in [0, 8] by a
// fence brush (shader 3 "textures/fence/grate", contents solid | fence,
// fence image "textures/fence/grate.tga") whose sides use side equation 1:
// s = y / 64, t = z / 64, so a 2 x 2 mask repeats every 64 units, texel
// (s, t) covering y in [64k + 32 s, +32), z in [64m + 32 t, +32).
Bsp FenceRoom(const std::string &fenceImage = "textures/fence/grate.tga");

}  // namespace mapgen
