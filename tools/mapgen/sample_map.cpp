// mapgen sample map: the drawn map the sample game ships (see sample_map.h).
#include "mapgen/sample_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mapgen/features.h"

namespace mapgen {

namespace {

// Turns a few fixed tables into a lit two-room map, the images drawn on it and a JSON text that
// describes them. SampleMap() feeds the tables to a MapBuilder, adds the curved vault by hand and,
// once Build() has returned the surfaces, gives each one a lightmap block and fills the light
// grid. Both kinds of light come from SampleLight(). SampleFiles() walks a built map's shaders,
// while SampleDescription() prints straight from the tables, so an edit to a table reaches the map
// and the text together.
enum { kWall, kFloor, kCeiling, kDoor, kSky, kVault };

// Rows must stay in the order of the enum above: SampleMap() adds them in this order, and the
// brushes, the vault and the JSON refer to a shader by its row number.
const struct {
    const char *name;
    int32_t contents, flags, subdivisions;
    Rgb color;
} kShaders[] = {
    {"textures/sample/wall", kContentsSolid, 0, 0, {176, 152, 120}},
    {"textures/sample/floor", kContentsSolid, kSurfSlick, 0, {96, 128, 160}},
    {"textures/sample/ceiling", kContentsSolid, 0, 0, {200, 200, 200}},
    {"textures/sample/door", kContentsDoor, 0, 0, {160, 64, 48}},
    {"textures/sample/sky", kContentsSolid, kSurfSky, 0, {0, 0, 0}},
    {"textures/sample/vault", kContentsSolid, 0, 4, {220, 180, 90}},
};

// One solid box; shader is a row of kShaders, and model is 0 for the world or 1 for the door.
struct SampleBrush {
    Vec3 mins, maxs;
    int shader, model;
};

// Thickness of the outer slabs. They lie outside the rooms' bounds, so the inner faces stay
// exactly on 0, 256 and 544.
constexpr float kT = 16;
const SampleBrush kBrushes[] = {
    {{-kT, -kT, -kT}, {544 + kT, 256 + kT, 0}, kFloor, 0},
    // the roof: room A's half over the vault, room B's open to the sky
    {{-kT, -kT, 256}, {272, 256 + kT, 256 + kT}, kCeiling, 0},
    {{272, -kT, 256}, {544 + kT, 256 + kT, 256 + kT}, kSky, 0},
    {{-kT, -kT, 0}, {0, 256 + kT, 256}, kWall, 0},
    {{544, -kT, 0}, {544 + kT, 256 + kT, 256}, kWall, 0},
    {{0, -kT, 0}, {544, 0, 256}, kWall, 0},
    {{0, 256, 0}, {544, 256 + kT, 256}, kWall, 0},
    // the wall between the rooms, around the doorway
    {{256, 0, 0}, {288, 112, 256}, kWall, 0},
    {{256, 144, 0}, {288, 256, 256}, kWall, 0},
    {{256, 112, 128}, {288, 144, 256}, kWall, 0},
    {{256, 112, 0}, {288, 144, 128}, kDoor, 1},
};

// The vault: a 3 x 3 patch over room A, its edge columns on the roof at
// x 0 and 256, its middle column 64 lower, so it curves to z 224 at x 128.
constexpr float kVaultTop = 256, kVaultDrop = 32;

// Lightmap blocks: 16 x 16 texels, 64 to a 128 x 128 page.
constexpr int kBlock = 16;
constexpr int kBlocksPerRow = kLightmapSize / kBlock;
constexpr int kBlocksPerPage = kBlocksPerRow * kBlocksPerRow;

// Rounds to the nearest whole number and clamps before narrowing, so 300 becomes 255 instead of
// wrapping round to 44.
uint8_t LightByte(float v) { return (uint8_t)std::clamp((int)std::lround(v), 0, 255); }

// Height of the vault over x, worked out to agree with the patch: control heights 256, 192, 256
// give 256 - 128 * t * (1 - t). At x 64, t is 0.25 and z is 232; at x 128 it is 224. A change to
// the patch's shape has to be made here too, or the lightmap is sampled off the surface.
float VaultZ(float x) {
    const float t = x / 256;
    return kVaultTop - 4 * kVaultDrop * t * (1 - t);
}

}  // namespace

const std::vector<Lamp> &SampleLamps() {
    static const std::vector<Lamp> lamps = {
        {{128, 128, 200}, 320, 185},
        {{416, 128, 200}, 320, 185},
    };
    return lamps;
}

// Only distance counts, so walls and the door cast no shadow. On the floor under the first lamp,
// at (128, 128, 0), d is 200 and the lamp adds 185 * 0.375 = 69.4 to the ambient 70; the other
// lamp is about 351 away, beyond its radius, and adds nothing. At the lamp itself the sum would be
// 273.5, which the cap brings to 255.
float SampleLight(const Vec3 &p) {
    float light = kSampleAmbient;
    for (const Lamp &l : SampleLamps()) {
        const float d = std::sqrt((p[0] - l.origin[0]) * (p[0] - l.origin[0]) + (p[1] - l.origin[1]) * (p[1] - l.origin[1]) +
                                  (p[2] - l.origin[2]) * (p[2] - l.origin[2]));
        light += l.strength * std::max(0.0f, 1 - d / l.radius);
    }
    return std::min(255.0f, light);
}

// A name that is not in the table gives black, the same answer as for the sky shader, so black
// does not tell a caller that the name was found.
Rgb SampleColor(const std::string &shader) {
    for (const auto &s : kShaders)
        if (shader == s.name) return s.color;
    return {0, 0, 0};
}

Rgb SampleSkyColor(const std::string &suffix) {
    // a pale blue box, each side a little different so a picture shows its orientation
    static const struct {
        const char *suffix;
        Rgb color;
    } table[] = {
        {"rt", {120, 170, 230}}, {"bk", {110, 160, 220}}, {"lf", {130, 180, 240}},
        {"ft", {100, 150, 210}}, {"up", {150, 200, 250}}, {"dn", {90, 110, 140}},
    };
    for (const auto &e : table)
        if (suffix == e.suffix) return e.color;
    return {0, 0, 0};
}

Bsp SampleMap() {
    MapBuilder b;
    for (const auto &s : kShaders) b.AddShader(s.name, s.contents, s.flags, s.subdivisions);
    for (const SampleBrush &br : kBrushes) b.AddBrush(br.mins, br.maxs, br.shader, br.model);
    // The last two arguments are area and cluster. The doorway shares area 0 with room A but has a
    // cluster of its own, 2, which is the third row and column of the visibility table below.
    b.AddRegion({0, 0, 0}, {256, 256, 256}, 0, 0);
    b.AddRegion({288, 0, 0}, {544, 256, 256}, 1, 1);
    b.AddRegion({256, 112, 0}, {288, 144, 128}, 0, 2);
    // as in TwoRooms(): each room sees itself and the doorway, the doorway
    // both rooms, so the server sends a player in one room nobody in the other
    b.SetVisibility({{true, false, true}, {false, true, true}, {true, true, true}});
    b.AddBrushFaces(0);

    // The negative height makes the hump hang down from the roof instead of rising above it.
    PatchDef vault = HumpPatch(kVault, 0, 256, 0, 256, kVaultTop, -kVaultDrop);
    // rows run toward -y, so the curve faces down into the room
    std::swap_ranges(vault.points.begin(), vault.points.begin() + 3, vault.points.begin() + 6);
    Surface ps;
    ps.shaderNum = kVault;
    ps.surfaceType = 2;
    ps.patchWidth = vault.width;
    ps.patchHeight = vault.height;
    // Only a placeholder: the lightmap loop below gives every surface its real page and block.
    ps.lightmapNum = 0;
    // For a patch these two vectors hold its bounds. The low z is 192, the level of the middle
    // control points, although the curve itself comes down no further than 224.
    ps.lightmapVecs[0] = {0, 0, kVaultTop - 2 * kVaultDrop};
    ps.lightmapVecs[1] = {256, 256, kVaultTop};
    std::vector<DrawVert> pverts;
    for (const Vec3 &pt : vault.points) {
        DrawVert v;
        v.xyz = pt;
        // One image repeat per 64 units, so the vault shows four tiles each way. The "units" value
        // in SampleDescription() states the same scale.
        v.st[0] = pt[0] / 64;
        v.st[1] = pt[1] / 64;
        v.normal = {0, 0, -1};
        pverts.push_back(v);
    }
    b.AddDrawSurface(ps, pverts, {});

    // The door's "*1" names inline model 1, which must match the model number of the last entry in
    // kBrushes.
    b.SetEntities(
        "{\n\"classname\" \"worldspawn\"\n\"message\" \"Tarnwheel sample map\"\n\"map_time\" \"0\"\n}\n"
        "{\n\"classname\" \"info_player_start\"\n\"origin\" \"64 128 24\"\n\"angle\" \"0\"\n}\n"
        "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"128 128 24\"\n\"angle\" \"0\"\n}\n"
        "{\n\"classname\" \"info_player_deathmatch\"\n\"origin\" \"416 128 24\"\n\"angle\" \"180\"\n}\n"
        "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n}\n"
        "{\n\"classname\" \"prop_box\"\n\"origin\" \"480 48 16\"\n}\n"
        "{\n\"classname\" \"prop_box\"\n\"origin\" \"480 208 16\"\n}\n");
    Bsp bsp = b.Build();

    // Each surface its own block of lightmap texels: the light at the
    // point each texel centre stands for, the face's corners on the
    // block's outer texel centres.
    const int pages = ((int)bsp.surfaces.size() + kBlocksPerPage - 1) / kBlocksPerPage;
    // Starts as zeros, so blocks on the last page that no surface takes stay black.
    std::string lightmaps((size_t)pages * kLightmapBytes, '\0');
    for (size_t n = 0; n < bsp.surfaces.size(); n++) {
        Surface &s = bsp.surfaces[n];
        // Surface 74, for example, goes to page 1, slot 10, which is column 2 of row 1: bx 32, by
        // 16.
        const int page = (int)n / kBlocksPerPage, slot = (int)n % kBlocksPerPage;
        const int bx = (slot % kBlocksPerRow) * kBlock, by = (slot / kBlocksPerRow) * kBlock;
        s.lightmapNum = page;
        s.lightmapX = bx;
        s.lightmapY = by;
        s.lightmapWidth = s.lightmapHeight = kBlock;
        // the face's plane: the axis its normal lies along (z for the vault)
        int axis = 2;
        // A flat face keeps its normal in lightmapVecs[2]. The brushes are all axis-aligned boxes,
        // so just one component is nonzero and picks the axis.
        if (s.surfaceType == 1)
            for (int k = 0; k < 3; k++)
                if (s.lightmapVecs[2][k] != 0) axis = k;
        // The two axes that span the face, taken in cyclic order: a z face uses x and y, an x face
        // uses y and z, a y face uses z and x.
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (int i = 0; i < s.numVerts; i++)
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], bsp.drawVerts[s.firstVert + i].xyz[k]);
                hi[k] = std::max(hi[k], bsp.drawVerts[s.firstVert + i].xyz[k]);
            }
        for (int i = 0; i < s.numVerts; i++) {
            DrawVert &dv = bsp.drawVerts[s.firstVert + i];
            // The half texel puts the face's low edge on the centre of the block's first texel and
            // its high edge on the centre of the last, so filtering does not pull in a
            // neighbouring block. With bx 32 the range is 32.5 / 128 to 47.5 / 128. The face must
            // have some extent along both axes, since the division is by it.
            dv.lightmap[0] = (bx + 0.5f + (kBlock - 1) * (dv.xyz[u] - lo[u]) / (hi[u] - lo[u])) / kLightmapSize;
            dv.lightmap[1] = (by + 0.5f + (kBlock - 1) * (dv.xyz[v] - lo[v]) / (hi[v] - lo[v])) / kLightmapSize;
        }
        for (int j = 0; j < kBlock; j++)
            for (int i = 0; i < kBlock; i++) {
                // Starting from lo also sets the coordinate along the normal, which is the same
                // for all corners of a flat face.
                Vec3 p = lo;
                // The inverse of the mapping above: i 0 is the low edge and i 15 the high one, so
                // samples on a 256-unit side are about 17 units apart.
                p[u] = lo[u] + (hi[u] - lo[u]) * i / (kBlock - 1);
                p[v] = lo[v] + (hi[v] - lo[v]) * j / (kBlock - 1);
                // The vault is not flat: lo holds its control points' lowest z, so the height is
                // taken from the curve instead.
                if (s.surfaceType == 2) p[2] = VaultZ(p[0]);
                const uint8_t l = LightByte(SampleLight(p));
                // Rows are a whole page wide, not a block wide, with three bytes a texel. Page 0,
                // bx 32, by 16 starts at (16 * 128 + 32) * 3 = 6240.
                const size_t at = (size_t)page * kLightmapBytes + ((size_t)(by + j) * kLightmapSize + bx + i) * 3;
                lightmaps[at] = lightmaps[at + 1] = lightmaps[at + 2] = (char)l;
            }
    }
    bsp.rawLumps[LUMP_LIGHTMAPS] = lightmaps;
    SetLightGrid(&bsp, [](const Vec3 &p, uint8_t point[8]) {
        const float l = SampleLight(p);
        // Splits the light 60 to 40 over two grey triples, so light 200 is stored as 120 and 80.
        // Bytes 6 and 7 are left as SetLightGrid() passed them.
        for (int k = 0; k < 3; k++) point[k] = LightByte(l * 0.6f), point[3 + k] = LightByte(l * 0.4f);
    });
    return bsp;
}

std::vector<std::pair<std::string, std::string>> SampleFiles(const Bsp &bsp) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const Shader &s : bsp.shaders) {
        // The sky gets no tile image; its script and six box sides are added after the loop.
        if (s.surfaceFlags & kSurfSky) continue;
        const Rgb c = SampleColor(s.name);
        const Rgb g = {(uint8_t)(c.r * kGroutScale), (uint8_t)(c.g * kGroutScale), (uint8_t)(c.b * kGroutScale)};
        std::vector<uint8_t> rgba;
        for (int t = 0; t < kTileTexels; t++)
            for (int x = 0; x < kTileTexels; x++) {
                // Grout runs along the two low edges only. The repeat of the tile supplies the
                // line on the far side, so lines are 4 texels wide and 60 apart.
                const Rgb &p = x < kGroutTexels || t < kGroutTexels ? g : c;
                rgba.insert(rgba.end(), {p.r, p.g, p.b, 255});
            }
        files.emplace_back(s.name + ".tga", TgaBytes(kTileTexels, kTileTexels, 24, false, rgba));
    }
    const auto sky = SkyBoxFiles("scripts/sample.shader", kShaders[kSky].name, "env/samplesky", SampleSkyColor);
    files.insert(files.end(), sky.begin(), sky.end());
    return files;
}

std::string SampleDescription() {
    std::string out = "{\n\"shaders\": [\n";
    // Each piece is formatted here and then appended. snprintf cuts off what does not fit, so a
    // longer entry or format needs a larger buffer. Names go in unescaped and must hold no quotes
    // or backslashes.
    char line[256];
    for (size_t i = 0; i < std::size(kShaders); i++) {
        const auto &s = kShaders[i];
        snprintf(line, sizeof(line), "  {\"name\": \"%s\", \"colour\": [%d, %d, %d], \"sky\": %s}%s\n", s.name, s.color.r,
                 s.color.g, s.color.b, (s.flags & kSurfSky) ? "true" : "false", i + 1 < std::size(kShaders) ? "," : "");
        out += line;
    }
    out += "],\n\"brushes\": [\n";
    for (size_t i = 0; i < std::size(kBrushes); i++) {
        const SampleBrush &b = kBrushes[i];
        snprintf(line, sizeof(line), "  {\"mins\": [%g, %g, %g], \"maxs\": [%g, %g, %g], \"shader\": %d, \"model\": %d}%s\n",
                 b.mins[0], b.mins[1], b.mins[2], b.maxs[0], b.maxs[1], b.maxs[2], b.shader, b.model,
                 i + 1 < std::size(kBrushes) ? "," : "");
        out += line;
    }
    out += "],\n\"lamps\": [\n";
    const auto &lamps = SampleLamps();
    for (size_t i = 0; i < lamps.size(); i++) {
        const Lamp &l = lamps[i];
        snprintf(line, sizeof(line), "  {\"origin\": [%g, %g, %g], \"radius\": %g, \"strength\": %g}%s\n", l.origin[0],
                 l.origin[1], l.origin[2], l.radius, l.strength, i + 1 < lamps.size() ? "," : "");
        out += line;
    }
    // The vault's x and y ranges are written out as literals and must follow the HumpPatch() call
    // in SampleMap().
    snprintf(line, sizeof(line),
             "],\n\"ambient\": %g,\n\"vault\": {\"shader\": %d, \"x\": [0, 256], \"y\": [0, 256], \"top\": %g, \"drop\": %g},\n"
             "\"tile\": {\"units\": 64, \"texels\": %d, \"grout\": %d, \"grout_scale\": %g},\n\"sky\": {",
             kSampleAmbient, kVault, kVaultTop, kVaultDrop, kTileTexels, kGroutTexels, kGroutScale);
    out += line;
    for (int i = 0; i < 6; i++) {
        const Rgb c = SampleSkyColor(kSkySuffixes[i]);
        // The last side ends with the braces that close both the sky object and the whole
        // document.
        snprintf(line, sizeof(line), "\"%s\": [%d, %d, %d]%s", kSkySuffixes[i], c.r, c.g, c.b, i < 5 ? ", " : "}\n}\n");
        out += line;
    }
    return out;
}

}  // namespace mapgen
