// mapgen features: curved patches, terrain and fences for generated maps,
// and the fence-mask files. See features.h for the coordinates.
#include "mapgen/features.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mapgen/drawing.h"

namespace mapgen {

namespace {

// Makes control points for curved patches, height grids with split errors for terrain, and byte
// strings for mask and image files. The ready maps at the end start a MapBuilder, some from a
// shared room shell, add these parts and call Build. Shader numbers follow the order of the
// AddShader calls, so the literal numbers given to brushes and terrain hold just while that order
// stays.
void Put32(std::string *out, int32_t v) { out->append((const char *)&v, 4); }

// Six brushes around the open box [mins, maxs], t thick; no floor when
// withFloor is false.
void AddRoomShell(MapBuilder &b, const Vec3 &mins, const Vec3 &maxs, float t, int wall,
                  int floor, bool withFloor = true) {
    // Without the floor the other five brushes are numbered one lower, and the walls still begin
    // at mins[2], so the bottom is open.
    if (withFloor)
        b.AddBrush({mins[0] - t, mins[1] - t, mins[2] - t}, {maxs[0] + t, maxs[1] + t, mins[2]},
                   floor);
    b.AddBrush({mins[0] - t, mins[1] - t, maxs[2]}, {maxs[0] + t, maxs[1] + t, maxs[2] + t}, wall);
    // The x walls run t past the box in y and fill the corner columns, while the y walls span the
    // open width alone, so the walls meet without gaps or overlaps.
    b.AddBrush({mins[0] - t, mins[1] - t, mins[2]}, {mins[0], maxs[1] + t, maxs[2]}, wall);
    b.AddBrush({maxs[0], mins[1] - t, mins[2]}, {maxs[0] + t, maxs[1] + t, maxs[2]}, wall);
    b.AddBrush({mins[0], mins[1] - t, mins[2]}, {maxs[0], mins[1], maxs[2]}, wall);
    b.AddBrush({mins[0], maxs[1], mins[2]}, {maxs[0], maxs[1] + t, maxs[2]}, wall);
}

// Takes shader numbers 0 to 2, so the first shader a caller adds is number 3. Water has no brush
// here but still holds number 2.
MapBuilder RoomBuilder() {
    MapBuilder b;
    b.AddShader("textures/room/wall", kContentsSolid);
    b.AddShader("textures/room/floor", kContentsSolid, kSurfSlick);
    b.AddShader("textures/room/water", kContentsWater);
    AddRoomShell(b, {-256, -256, 0}, {256, 256, 256}, 16, 0, 1);
    b.AddRegion({-256, -256, 0}, {256, 256, 256}, 0, 0);
    return b;
}

}  // namespace

/* -------------------------------------------------- patches and terrain */

PatchDef HumpPatch(int shader, float x0, float x1, float y0, float y1, float z, float rise) {
    PatchDef p;
    p.shader = shader;
    p.width = 3;
    p.height = 3;
    // A quadratic curve gives its middle control half the weight at the centre, so a control 2 *
    // rise up lifts the curve by rise: with z = 0 and rise = 64 the control is at 128, the peak at
    // 64.
    const float xs[3] = {x0, (x0 + x1) / 2, x1}, zs[3] = {z, z + 2 * rise, z};
    for (int j = 0; j < 3; j++) {
        const float y = y0 + (y1 - y0) * j / 2;
        for (int i = 0; i < 3; i++) p.points.push_back({xs[i], y, zs[i]});
    }
    return p;
}

PatchDef TubePatch(int shader, float cx, float cy, float r, float z0, float z1) {
    // Even entries lie on the circle, odd ones on the corners of the square around it. The last
    // repeats the first to close the tube: four arcs need 2 * 4 + 1 = 9 columns.
    static const float ring[9][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1}, {-1, 0},
                                     {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    PatchDef p;
    p.shader = shader;
    p.width = 9;
    p.height = 3;
    for (int j = 0; j < 3; j++) {
        const float z = z0 + (z1 - z0) * j / 2;
        for (const auto &c : ring) p.points.push_back({cx + r * c[0], cy + r * c[1], z});
    }
    return p;
}

TerrainPatch FlatTerrain(int8_t ox, int8_t oy, int16_t base, uint8_t rise) {
    TerrainPatch t;
    t.x = ox;
    t.y = oy;
    t.baseZ = base;
    memset(t.heights, rise, sizeof(t.heights));
    return t;
}

TerrainPatch SlopeTerrain(int8_t ox, int8_t oy, int16_t base, uint8_t step) {
    TerrainPatch t = FlatTerrain(ox, oy, base);
    // The byte cast wraps above 255, so the last column, step * 8, fits for steps up to 31.
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 9; x++) t.heights[y * 9 + x] = (uint8_t)(step * x);
    return t;
}

// The node counts from 0 here but from 1 in NodeError, so 4 here is node 5 there. Or-ing keeps the
// stored error and the other half's bit.
void CutTerrainHole(TerrainPatch *patch, int root, int node, int half) {
    patch->tree[root * 63 + node] |= (uint16_t)(half ? 0x2000 : 0x1000);
}

namespace {

struct GridPoint {
    int x, y;
};

// Works from the leaves up, raising a node's error to the larger of its children's, so a parent is
// never below a descendant. Nodes are numbered from 1 with children at 2n and 2n + 1; six levels
// give 1 to 63, stored in words 0 to 62 of the root's share.
int NodeError(TerrainPatch *patch, int root, int node, int depth, GridPoint a, GridPoint b, GridPoint c) {
    const GridPoint m{(a.x + b.x) / 2, (a.y + b.y) / 2};
    auto h = [&](GridPoint p) { return (int)patch->heights[p.y * 9 + p.x]; };
    int error = std::abs(2 * h(m) - h(a) - h(b));
    // At depth 5 the base is two samples long and its midpoint is still a grid point; one level
    // deeper it would fall between samples.
    if (depth < 5) {
        error = std::max(error, NodeError(patch, root, node * 2, depth + 1, b, c, m));
        error = std::max(error, NodeError(patch, root, node * 2 + 1, depth + 1, c, a, m));
    }
    // Height bytes give at most 2 * 255 = 510, well under this cap, which keeps errors out of the
    // flag bits.
    error = std::min(error, 0x7FF);
    uint16_t &word = patch->tree[root * 63 + node - 1];
    word = (uint16_t)((word & 0xF000) | error);
    return error;
}

}  // namespace

// The roots share one diagonal with its ends swapped. Call this again after changing heights, as
// the errors are not updated by themselves.
void FillTerrainErrors(TerrainPatch *patch) {
    NodeError(patch, 0, 1, 0, {8, 8}, {0, 0}, {0, 8});
    NodeError(patch, 1, 1, 0, {0, 0}, {8, 8}, {8, 0});
}

std::vector<TerrainPatch> TerrainGrid(int columns, int rows, int8_t ox, int8_t oy, int16_t base, int shader,
                                      const std::function<uint8_t(int, int)> &height) {
    std::vector<TerrainPatch> patches;
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < columns; i++) {
            TerrainPatch t;
            t.x = (int8_t)(ox + 8 * i);
            t.y = (int8_t)(oy + 8 * j);
            t.baseZ = base;
            t.shader = (uint16_t)shader;
            // Windows are 9 samples wide but 8 apart, so column 8 of one patch and column 0 of the
            // next read the same sample and their edges meet.
            for (int y = 0; y < 9; y++)
                for (int x = 0; x < 9; x++) t.heights[y * 9 + x] = height(8 * i + x, 8 * j + y);
            const float s0 = t.x * 64 / 512.0f, t0 = t.y * 64 / 512.0f;
            const float st[8] = {s0, t0, s0, t0 + 1, s0 + 1, t0, s0 + 1, t0 + 1};
            memcpy(t.texCoords, st, sizeof(st));
            t.lmapS = (uint8_t)(32 * (i % 4));
            t.lmapT = (uint8_t)(32 * (j % 4));
            // The order is +y, +x, -y, -x, with -1 at the grid's border. In a 4 x 4 grid patch 5
            // gets 9, 6, 1 and 4.
            t.neighbours[0] = (int16_t)(j + 1 < rows ? i + columns * (j + 1) : -1);
            t.neighbours[1] = (int16_t)(i + 1 < columns ? i + 1 + columns * j : -1);
            t.neighbours[2] = (int16_t)(j > 0 ? i + columns * (j - 1) : -1);
            t.neighbours[3] = (int16_t)(i > 0 ? i - 1 + columns * j : -1);
            FillTerrainErrors(&t);
            patches.push_back(t);
        }
    return patches;
}

/* ----------------------------------------------------- fence mask files */

std::string FcmBytes(int32_t width, int32_t height, const std::vector<uint8_t> &bits,
                     int32_t version) {
    std::string out;
    Put32(&out, version);
    Put32(&out, width);
    Put32(&out, height);
    out.append(bits.begin(), bits.end());
    return out;
}

std::string FtxBytes(int32_t width, int32_t height, int32_t flag,
                     const std::vector<uint8_t> &rgba) {
    std::string out;
    Put32(&out, width);
    Put32(&out, height);
    Put32(&out, flag);
    out.append(rgba.begin(), rgba.end());
    return out;
}

std::string TgaBytes(int width, int height, int bits, bool runLength,
                     const std::vector<uint8_t> &rgba) {
    std::string out(18, '\0');
    out[2] = runLength ? 10 : 2;
    memcpy(&out[12], &width, 2);
    memcpy(&out[14], &height, 2);
    out[16] = (char)bits;
    const int bpp = bits / 8;
    // File rows run bottom-up, pixels as B, G, R(, A).
    std::vector<std::string> pixels;
    for (int row = height - 1; row >= 0; row--) {
        for (int x = 0; x < width; x++) {
            const uint8_t *p = &rgba[((size_t)row * width + x) * 4];
            std::string px = {(char)p[2], (char)p[1], (char)p[0]};
            if (bpp == 4) px.push_back((char)p[3]);
            pixels.push_back(px);
        }
    }
    if (!runLength) {
        for (const std::string &px : pixels) out += px;
        return out;
    }
    // Packets may run across row ends, since the pixels form one list. A count is stored less one
    // in seven bits, hence the limit of 128.
    for (size_t n = 0; n < pixels.size();) {
        size_t run = 1;
        while (n + run < pixels.size() && run < 128 && pixels[n + run] == pixels[n]) run++;
        if (run > 1) {
            out.push_back((char)(0x80 | (run - 1)));
            out += pixels[n];
            n += run;
            continue;
        }
        // A literal packet stops before a pixel that equals its follower, leaving the pair for a
        // run: A B C C becomes 0x01 A B, then 0x81 C.
        size_t raw = 1;
        while (n + raw < pixels.size() && raw < 128 &&
               (n + raw + 1 >= pixels.size() || pixels[n + raw] != pixels[n + raw + 1]))
            raw++;
        out.push_back((char)(raw - 1));
        for (size_t k = 0; k < raw; k++) out += pixels[n + k];
        n += raw;
    }
    return out;
}

/* ----------------------------------------------------------- ready maps */

Bsp PatchRoom() {
    MapBuilder b = RoomBuilder();
    const int curve = b.AddShader("textures/curve/hump", kContentsSolid, 0, 4);
    b.AddPatch(HumpPatch(curve, -128, 128, -128, 128, 0, 64));
    return b.Build();
}

Bsp TerrainField() {
    MapBuilder b;
    b.AddShader("textures/room/wall", kContentsSolid);
    b.AddShader("textures/terrain/grass", kContentsSolid);
    AddRoomShell(b, {-256, -256, -64}, {256, 256, 256}, 16, 0, 0, false);
    b.AddRegion({-256, -256, -64}, {256, 256, 256}, 0, 0);
    TerrainPatch t = SlopeTerrain(-4, -4, 0, 8);
    t.shader = 1;
    b.AddTerrainPatch(t);
    return b.Build();
}

// The terms are even, so halving them into height bytes loses nothing. The hill top, 384 + 64 =
// 448, becomes 224 and fits a byte.
int TerrainFieldHeight(int X, int Y) {
    int h = X <= 8 ? 0 : X >= 24 ? 384 : 24 * (X - 8);
    const int dx = X - 26, dy = Y - 8;
    const int d2 = dx * dx + dy * dy;
    if (d2 < 16) h += 64 - 4 * d2;
    if ((X < 8 || (X > 24 && Y > 24)) && Y % 4 == 2) h += 16;
    return h;
}

Bsp DrawnTerrainField() {
    MapBuilder b;
    b.AddShader("textures/terrain/grass", kContentsSolid);
    b.AddRegion({-1024, -1024, -64}, {1024, 1024, 1024}, 0, 0);
    auto patches = TerrainGrid(4, 4, -16, -16, 0, 0, [](int X, int Y) { return (uint8_t)(TerrainFieldHeight(X, Y) / 2); });
    CutTerrainHole(&patches[15], 0, 4, 0);
    CutTerrainHole(&patches[15], 0, 4, 1);
    for (const TerrainPatch &t : patches) b.AddTerrainPatch(t);
    b.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n"
                  "{\n\"classname\" \"info_player_start\"\n\"origin\" \"-800 0 64\"\n}\n");
    Bsp bsp = b.Build();
    // Added after Build, so the checksum made there does not cover the lightmap or the grid. With
    // no brushes, the world bounds the grid spans come from the region.
    bsp.rawLumps[LUMP_LIGHTMAPS] = std::string((size_t)128 * 128 * 3, (char)255);
    SetLightGrid(&bsp, 128);
    return bsp;
}

Bsp FenceRoom(const std::string &fenceImage) {
    MapBuilder b = RoomBuilder();
    const int grate = b.AddShader("textures/fence/grate", kContentsSolid | kContentsFence, 0, 0,
                                  fenceImage);
    SideEquation eq;
    eq.sEq[1] = 1.0f / 64;
    eq.tEq[2] = 1.0f / 64;
    // A BrushDef is filled in by hand because the AddBrush that takes corners has no argument for
    // the equation number.
    BrushDef fenceBrush;
    fenceBrush.mins = {0, -256, 0};
    fenceBrush.maxs = {8, 256, 256};
    fenceBrush.shader = grate;
    fenceBrush.equationNum = b.AddSideEquation(eq);
    b.AddBrush(fenceBrush);
    return b.Build();
}

}  // namespace mapgen
