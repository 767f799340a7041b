// mapgen drawing: faces of the brushes, the drawing-only lumps, the drawn
// ready maps and the broken files of the renderer's loader.
#include "mapgen/drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mapgen/features.h"

namespace mapgen {

/* ------------------------------------------------------------- helpers */

namespace {

// Builds a lump's bytes field by field. Nothing is padded or tagged, so the order of calls in the
// setters below is the record layout itself. Numbers are copied straight from memory and so keep
// the byte order of the machine that runs this.
struct Bytes {
    std::string out;
    void raw(const void *p, size_t n) { out.append((const char *)p, n); }
    void i32(int32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    void vec(const Vec3 &v) {
        for (float f : v) f32(f);
    }
    // A fixed-size text field. The text is cut to size - 1 characters before the zero fill, so at
    // least one zero ends it: in a 128-byte field a 200-character name keeps its first 127.
    void name(const std::string &s, size_t size) {
        std::string padded = s.substr(0, size - 1);
        padded.resize(size, '\0');
        out += padded;
    }
};

// Which way round a face's corners go, seen from the side it faces.
constexpr bool kClockwiseFromFront = true;

// The lowest index wins, and -1 means no surface has the type. MakeDrawBroken indexes with the
// result directly, so DrawnFeatureRoom has to keep at least one surface of types 1, 2 and 3.
int FirstSurfaceOfType(const Bsp &bsp, int type) {
    for (size_t i = 0; i < bsp.surfaces.size(); i++)
        if (bsp.surfaces[i].surfaceType == type) return (int)i;
    return -1;
}

// A patch whose surface carries the bounds of its LOD group in the first
// two lightmap vectors, as the renderer reads them for its LOD sphere:
// its own bounds, or those given (patches meant to be stitched share one
// group).
int AddBoundedPatch(MapBuilder &b, const PatchDef &patch, const Vec3 *groupMins = nullptr,
                    const Vec3 *groupMaxs = nullptr) {
    Surface s;
    s.shaderNum = patch.shader;
    s.surfaceType = 2;
    s.patchWidth = patch.width;
    s.patchHeight = patch.height;
    s.lightmapNum = 0;
    // Starts inside out so that the first control point replaces both ends on each axis. The box
    // is that of the control points, not of the curve they bend.
    Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    std::vector<DrawVert> verts;
    for (const Vec3 &pt : patch.points) {
        DrawVert v;
        v.xyz = pt;
        v.lightmap[0] = v.lightmap[1] = 0.5f;
        v.normal = {0, 0, 1};
        for (int k = 0; k < 3; k++) lo[k] = std::min(lo[k], pt[k]), hi[k] = std::max(hi[k], pt[k]);
        verts.push_back(v);
    }
    // Each end falls back on its own, so a caller that wants a shared group has to pass both
    // pointers, as DrawnPatchRoom does.
    s.lightmapVecs[0] = groupMins ? *groupMins : lo;
    s.lightmapVecs[1] = groupMaxs ? *groupMaxs : hi;
    return b.AddDrawSurface(s, verts, {}, patch.model);
}

}  // namespace

/* ----------------------------------------------------------- colours */

Rgb ShaderColor(const std::string &name) {
    static const struct {
        const char *name;
        Rgb color;
    } table[] = {
        {"textures/room/wall", {160, 40, 40}},     {"textures/room/floor", {40, 160, 40}},
        {"textures/room/ceiling", {40, 40, 160}},  {"textures/room/east", {200, 200, 40}},
        {"textures/room/far", {200, 100, 200}},    {"textures/door", {120, 60, 200}},
        {"textures/curve/hump", {200, 120, 40}},   {"textures/curve/second", {40, 200, 200}},
        {"textures/hall/tile", {100, 100, 100}},   {"textures/soup", {220, 220, 220}},
    };
    // Listed names come first; any other name falls through to the hash below, as
    // "textures/sky/open" and "textures/fog/mist" do.
    for (const auto &e : table)
        if (name == e.name) return e.color;
    // 32-bit FNV-1a over the name, so a name gets the same colour on each run. The cast to uint8_t
    // keeps characters above 127 from being sign-extended, and the unsigned product wraps by
    // definition.
    uint32_t h = 2166136261u;
    for (char c : name) h = (h ^ (uint8_t)c) * 16777619u;
    // Seven bits of hash per component plus 64 give 64 to 191, so a hashed colour is neither black
    // nor full white.
    return {(uint8_t)(64 + (h & 127)), (uint8_t)(64 + ((h >> 8) & 127)), (uint8_t)(64 + ((h >> 16) & 127))};
}

// One plain 8 x 8 image per shader of the map, named after it, in the colour ShaderColor gives. A
// test can thus tell from a drawn pixel's colour which shader it came from.
std::vector<std::pair<std::string, std::string>> ShaderImages(const Bsp &bsp) {
    std::vector<std::pair<std::string, std::string>> images;
    for (const Shader &s : bsp.shaders) {
        const Rgb c = ShaderColor(s.name);
        std::vector<uint8_t> rgba;
        // 64 pixels of four bytes each; the count has to match the 8 x 8 passed to TgaBytes.
        for (int i = 0; i < 64; i++) rgba.insert(rgba.end(), {c.r, c.g, c.b, 255});
        images.emplace_back(s.name + ".tga", TgaBytes(8, 8, 24, false, rgba));
    }
    return images;
}

/* ------------------------------------------------------------- faces */

void MapBuilder::AddBrushFaces(int lightmapNum) {
    // Works from the brushes and regions added so far, so the ready maps call it after both and
    // before Build. The loop runs over a copy of the brush list, which keeps it independent of
    // whatever AddDrawSurface does to the builder.
    const std::vector<BrushDef> brushes = brushes_;
    for (const BrushDef &d : brushes) {
        // A brush whose shader lacks the solid flag gets no surfaces here.
        if (!(shaders_[d.shader].contentFlags & kContentsSolid)) continue;
        for (int axis = 0; axis < 3; axis++) {
            // The axes follow in a cycle, so u cross v points along +axis for all three. For axis
            // 1, u is z and v is x, and z cross x is y. The corner order below depends on this.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            for (int sign = -1; sign <= 1; sign += 2) {
                const float c = sign > 0 ? d.maxs[axis] : d.mins[axis];
                for (const Region &r : regions_) {
                    // A face is kept where the region lies directly in front of it, hence the
                    // half-open tests. In the box room the floor slab's top at z 0 passes for the
                    // region 0 to 256 (0 <= 0 < 256), while its bottom at -16 fails. The ceiling
                    // slab's underside at 256 passes the other test (0 < 256 <= 256).
                    const bool faces = sign > 0 ? (r.mins[axis] <= c && c < r.maxs[axis])
                                                : (r.mins[axis] < c && c <= r.maxs[axis]);
                    if (!faces) continue;
                    // Clips the face to the region: the box room's floor slab reaches from -272 to
                    // 272 but its face from -256 to 256. A brush bordering several regions gets
                    // one face for each. Other brushes standing against the face do not cut it.
                    const float u0 = std::max(d.mins[u], r.mins[u]), u1 = std::min(d.maxs[u], r.maxs[u]);
                    const float v0 = std::max(d.mins[v], r.mins[v]), v1 = std::min(d.maxs[v], r.maxs[v]);
                    // A face that meets the region just along an edge, or misses it, would have no
                    // area.
                    if (u0 >= u1 || v0 >= v1) continue;
                    Vec3 normal{0, 0, 0};
                    normal[axis] = (float)sign;
                    // corners counter-clockwise seen from +axis
                    const float corners[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
                    // The list is counter-clockwise from +axis, so a face towards +axis takes it
                    // backwards (3, 2, 1, 0) to come out clockwise from its front. A face towards
                    // -axis is seen from the other side, where the same list already runs
                    // clockwise.
                    const bool reverse = (sign > 0) == kClockwiseFromFront;
                    std::vector<DrawVert> verts;
                    for (int k = 0; k < 4; k++) {
                        const int n = reverse ? 3 - k : k;
                        DrawVert dv;
                        dv.xyz[axis] = c;
                        dv.xyz[u] = corners[n][0];
                        dv.xyz[v] = corners[n][1];
                        // Texture coordinates come from the map position, one unit per 64, so the
                        // pattern runs on unbroken across neighbouring faces in one plane. At 544
                        // the coordinate is 8.5.
                        dv.st[0] = dv.xyz[u] / 64;
                        dv.st[1] = dv.xyz[v] / 64;
                        dv.lightmap[0] = dv.lightmap[1] = 0.5f;
                        dv.normal = normal;
                        verts.push_back(dv);
                    }
                    Surface s;
                    s.shaderNum = d.shader;
                    s.surfaceType = 1;
                    s.lightmapNum = lightmapNum;
                    s.lightmapWidth = s.lightmapHeight = kLightmapSize;
                    s.lightmapOrigin = verts[0].xyz;
                    s.lightmapVecs[2] = normal;
                    // Two triangles sharing the diagonal from corner 0 to corner 2. The indexes
                    // count from the face's own first vertex. The surface goes to the brush's
                    // model, so a door's faces move with the door and not the world.
                    AddDrawSurface(s, verts, {0, 1, 2, 0, 2, 3}, d.model);
                }
            }
        }
    }
}

/* ------------------------------------------------------ drawing lumps */

void SetLightmaps(Bsp *bsp, int count, uint8_t value) {
    // Fills the lump with count lightmaps of one byte value throughout. As all their texels are
    // equal, the fixed 0.5 lightmap coordinates of the surfaces here lose nothing. A count of 0
    // leaves the lump empty.
    bsp->rawLumps[LUMP_LIGHTMAPS] = std::string((size_t)count * kLightmapBytes, (char)value);
}

namespace {
// Places the grid on whole multiples of the spacing that lie inside the world model, both ends
// included. With a spacing of 64 and a world from -100 to 100, lo is -1 and hi is 1, so the origin
// is -64 and there are 3 points. Needs models[0] and its final bounds, hence a built map.
void GridBounds(const Bsp &bsp, float origin[3], int bounds[3]) {
    const Model &world = bsp.models[0];
    for (int i = 0; i < 3; i++) {
        const double lo = std::ceil(world.mins[i] / kGridSpacing[i]), hi = std::floor(world.maxs[i] / kGridSpacing[i]);
        origin[i] = (float)(kGridSpacing[i] * lo);
        bounds[i] = (int)(hi - lo) + 1;
    }
}
}  // namespace

// The number of points SetLightGrid writes for the same map, at 8 bytes each; both take their
// counts from GridBounds.
int LightGridPoints(const Bsp &bsp) {
    float origin[3];
    int bounds[3];
    GridBounds(bsp, origin, bounds);
    return bounds[0] * bounds[1] * bounds[2];
}

// The same light at each point: the first six bytes take the value, and the last two stay at the
// zero the other overload sets.
void SetLightGrid(Bsp *bsp, uint8_t value) {
    SetLightGrid(bsp, [value](const Vec3 &, uint8_t point[8]) {
        for (int k = 0; k < 6; k++) point[k] = value;
    });
}

// Calls light once per point with the point's map position and appends the eight bytes it leaves.
void SetLightGrid(Bsp *bsp, const std::function<void(const Vec3 &, uint8_t[8])> &light) {
    float origin[3];
    int bounds[3];
    GridBounds(*bsp, origin, bounds);
    std::string grid;
    // x fastest, then y, then z, as the renderer indexes the points
    for (int k = 0; k < bounds[2]; k++)
        for (int j = 0; j < bounds[1]; j++)
            for (int i = 0; i < bounds[0]; i++) {
                const Vec3 p{origin[0] + i * kGridSpacing[0], origin[1] + j * kGridSpacing[1],
                             origin[2] + k * kGridSpacing[2]};
                // Cleared anew for each point, so a callback that fills in part of it does not
                // carry over bytes from the point before.
                uint8_t point[8] = {};
                light(p, point);
                grid.append((const char *)point, 8);
            }
    bsp->rawLumps[LUMP_LIGHTGRID] = grid;
}

// Writes 264 bytes per fog: a 256-byte name and two integers. The whole lump is replaced, which
// lets MakeDrawBroken call this again on a finished map.
void SetFogs(Bsp *bsp, const std::vector<FogDef> &fogs) {
    Bytes w;
    for (const FogDef &f : fogs) {
        w.name(f.shader, 256);
        w.i32(f.brush);
        w.i32(f.visibleSide);
    }
    bsp->rawLumps[LUMP_FOGS] = w.out;
}

// Writes 56 bytes per light, and beside them the light lists. The lists carry no leaf number, so
// their order has to be that of the leaves, with one list for each.
void SetSphereLights(Bsp *bsp, const std::vector<SphereLightDef> &lights,
                     const std::vector<std::vector<int>> &leafLists) {
    Bytes w, lists;
    for (const SphereLightDef &l : lights) {
        w.vec(l.origin);
        w.vec(l.color);
        w.f32(l.intensity);
        w.i32(l.leaf);
        w.i32(l.flags[0]);
        w.i32(l.flags[1]);
        w.vec(l.direction);
        w.f32(l.factor);
    }
    // Each list ends with -1, and an empty one is that -1 alone: {0, 1} becomes 0, 1, -1. Without
    // the end marks the lists would run into each other.
    for (const std::vector<int> &list : leafLists) {
        for (int v : list) lists.i32(v);
        lists.i32(-1);
    }
    bsp->rawLumps[LUMP_SPHERELIGHTS] = w.out;
    bsp->rawLumps[LUMP_SPHERELIGHTVIS] = lists.out;
}

// Writes three lumps that refer to each other: 164 bytes per model, three bytes per colour and two
// per index. A model names its colours by a starting byte and a count, and the leaves point into
// the index list. Nothing here checks that these agree, which the broken files make use of.
void SetStaticModels(Bsp *bsp, const std::vector<StaticModelDef> &models, const std::vector<Rgb> &colors,
                     const std::vector<int16_t> &indexes) {
    Bytes defs, data, idx;
    for (const StaticModelDef &m : models) {
        defs.name(m.model, 128);
        defs.vec(m.origin);
        defs.vec(m.angles);
        defs.f32(m.scale);
        defs.i32(m.firstColorByte);
        defs.i32(m.numColors);
    }
    // Copies the first three bytes of Rgb, so its components have to stay its first members, one
    // byte each.
    for (const Rgb &c : colors) data.raw(&c, 3);
    for (int16_t i : indexes) idx.raw(&i, 2);
    bsp->rawLumps[LUMP_STATICMODELDEFS] = defs.out;
    bsp->rawLumps[LUMP_STATICMODELDATA] = data.out;
    bsp->rawLumps[LUMP_STATICMODELINDEXES] = idx.out;
}

/* ----------------------------------------------------------- ready maps */

namespace {

// The box room's six shell brushes, each side of the room its own shader.
MapBuilder DrawnBoxBuilder(const char *ceiling = "textures/room/ceiling", int32_t ceilingFlags = 0) {
    MapBuilder b;
    // The brushes below name shaders by number in the order added: 0 wall, 1 floor, 2 ceiling, 3
    // east. A caller's own ceiling keeps number 2, and shaders added by a caller come after these.
    b.AddShader("textures/room/wall", kContentsSolid);
    b.AddShader("textures/room/floor", kContentsSolid, kSurfSlick);
    b.AddShader(ceiling, kContentsSolid, ceilingFlags);
    b.AddShader("textures/room/east", kContentsSolid);
    const Vec3 mins{-256, -256, 0}, maxs{256, 256, 256};
    const float t = 16;
    // Floor and ceiling reach 16 units past the room on all sides, the two x walls do so along y,
    // and the two y walls fit between those. The shell closes at its corners without two brushes
    // overlapping.
    b.AddBrush({mins[0] - t, mins[1] - t, mins[2] - t}, {maxs[0] + t, maxs[1] + t, mins[2]}, 1);
    b.AddBrush({mins[0] - t, mins[1] - t, maxs[2]}, {maxs[0] + t, maxs[1] + t, maxs[2] + t}, 2);
    b.AddBrush({mins[0] - t, mins[1] - t, mins[2]}, {mins[0], maxs[1] + t, maxs[2]}, 0);
    b.AddBrush({maxs[0], mins[1] - t, mins[2]}, {maxs[0] + t, maxs[1] + t, maxs[2]}, 3);
    b.AddBrush({mins[0], mins[1] - t, mins[2]}, {maxs[0], mins[1], maxs[2]}, 0);
    b.AddBrush({mins[0], maxs[1], mins[2]}, {maxs[0], maxs[1] + t, maxs[2]}, 0);
    // The region is the open inside, exactly up to the walls' inner faces; AddBrushFaces relies on
    // these planes being equal.
    b.AddRegion(mins, maxs, 0, 0);
    b.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n"
                  "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n");
    return b;
}

// Runs after Build, since the light grid is sized from the finished world model. The value goes to
// the lightmaps alone; the grid is 128 in these maps.
void FinishDrawn(Bsp *bsp, int lightmaps, uint8_t value) {
    SetLightmaps(bsp, lightmaps, value);
    SetLightGrid(bsp, 128);
}

}  // namespace

Bsp DrawnBoxRoom(int lightmaps, uint8_t value) {
    MapBuilder b = DrawnBoxBuilder();
    b.AddBrushFaces(0);
    Bsp bsp = b.Build();
    FinishDrawn(&bsp, lightmaps, value);
    return bsp;
}

// Two rooms of 256 units joined by a 32-unit wall with a doorway, so x runs to 256 + 32 + 256 =
// 544. The outer shell is one set of brushes, and its floor gets a separate face in each of the
// three regions it borders.
Bsp DrawnTwoRooms() {
    // TwoRooms() with room B's far wall in its own shader
    MapBuilder b;
    b.AddShader("textures/room/wall", kContentsSolid);
    b.AddShader("textures/room/floor", kContentsSolid, kSurfSlick);
    b.AddShader("textures/room/ceiling", kContentsSolid);
    b.AddShader("textures/door", kContentsDoor);
    b.AddShader("textures/room/far", kContentsSolid);
    const float t = 16;
    b.AddBrush({-t, -t, -t}, {544 + t, 256 + t, 0}, 1);
    b.AddBrush({-t, -t, 256}, {544 + t, 256 + t, 256 + t}, 2);
    b.AddBrush({-t, -t, 0}, {0, 256 + t, 256}, 0);
    b.AddBrush({544, -t, 0}, {544 + t, 256 + t, 256}, 4);
    b.AddBrush({0, -t, 0}, {544, 0, 256}, 0);
    b.AddBrush({0, 256, 0}, {544, 256 + t, 256}, 0);
    // the wall between the rooms, around the doorway y [112, 144], z [0, 128]
    b.AddBrush({256, 0, 0}, {288, 112, 256}, 0);
    b.AddBrush({256, 144, 0}, {288, 256, 256}, 0);
    b.AddBrush({256, 112, 128}, {288, 144, 256}, 0);
    // The door fills the doorway exactly and belongs to model 1, not to the world.
    b.AddBrush({256, 112, 0}, {288, 144, 128}, 3, 1);
    b.AddRegion({0, 0, 0}, {256, 256, 256}, 0, 0);
    b.AddRegion({288, 0, 0}, {544, 256, 256}, 1, 1);
    // The doorway has a region of its own although the door stands in it, so the rooms join
    // through a third cluster.
    b.AddRegion({256, 112, 0}, {288, 144, 128}, 0, 2);
    // Rows and columns follow the regions' clusters: 0 and 1 are the rooms, 2 the doorway. The
    // rooms do not see each other, but both see the doorway and it sees both.
    b.SetVisibility({{true, false, true}, {false, true, true}, {true, true, true}});
    b.AddBrushFaces(0);
    Bsp bsp = b.Build();
    FinishDrawn(&bsp, 1, 255);
    return bsp;
}

// The box room with one static model, whose 8 colours are all red and start at byte 0 of the
// colour lump.
Bsp DrawnStaticRoom() {
    Bsp bsp = DrawnBoxRoom();
    SetStaticModels(&bsp, {{"staticcube.tik", {128, 0, 128}, {0, 0, 0}, 1, 0, 8}},
                    std::vector<Rgb>(8, Rgb{255, 0, 0}), {0});
    // In a leaf the two pad values are the start and the length of its stretch of the static model
    // indexes. Each leaf with a cluster gets the single index 0; leaves without one are left
    // alone.
    for (Leaf &leaf : bsp.leafs)
        if (leaf.cluster >= 0) leaf.pad[0] = 0, leaf.pad[1] = 1;
    return bsp;
}

Bsp DrawnPatchRoom() {
    MapBuilder b = DrawnBoxBuilder();
    const int hump = b.AddShader("textures/curve/hump", kContentsSolid, 0, 4);
    const int second = b.AddShader("textures/curve/second", kContentsSolid, 0, 4);
    b.AddBrushFaces(0);
    // one LOD group: the bounds of both patches' control points
    const Vec3 groupMins{-128, -128, 0}, groupMaxs{256, 128, 128};
    AddBoundedPatch(b, HumpPatch(hump, -128, 128, -128, 128, 0, 64), &groupMins, &groupMaxs);
    // 3 x 3 from the hump's last column (x = 128) to x = 256: the shared
    // edge is the same straight line (the hump's edge lies flat at z 0),
    // but the middle column bends a little along y, so this patch cuts
    // the edge into two spans where the hump keeps one
    PatchDef p;
    p.shader = second;
    p.width = 3;
    p.height = 3;
    // Points go in row by row, three to a row, with y at -128, 0 and 128. Their number has to
    // equal width times height, here 9.
    for (int row = 0; row < 3; row++) {
        const float y = -128 + 128.0f * row;
        p.points.push_back({128, y, 0});
        p.points.push_back({192, y, row == 1 ? 44.0f : 32.0f});
        p.points.push_back({256, y, 0});
    }
    AddBoundedPatch(b, p, &groupMins, &groupMaxs);
    Bsp bsp = b.Build();
    FinishDrawn(&bsp, 1, 255);
    return bsp;
}

// A long room whose drawn surfaces are exactly the given number of floor tiles: AddBrushFaces is
// not called, so the shell adds none. With faces 0 it is still a room 64 units long with one
// cluster.
Bsp Hall(int faces) {
    MapBuilder b;
    b.AddShader("textures/hall/tile", kContentsSolid);
    const int rows = 4;
    // Rounds up, so a part-filled last column still has floor under it: 10 faces give (10 + 3) / 4
    // = 3 columns and a length of 192.
    const int columns = std::max(1, (faces + rows - 1) / rows);
    const float length = 64.0f * columns;
    // One cluster per full hundred faces and at least one, so 250 faces make 2.
    const int clusters = std::max(1, faces / 100);
    const float t = 16;
    b.AddBrush({-t, -t, -t}, {length + t, 256 + t, 0}, 0);
    b.AddBrush({-t, -t, 128}, {length + t, 256 + t, 128 + t}, 0);
    b.AddBrush({-t, -t, 0}, {0, 256 + t, 128}, 0);
    b.AddBrush({length, -t, 0}, {length + t, 256 + t, 128}, 0);
    b.AddBrush({0, -t, 0}, {length, 0, 128}, 0);
    b.AddBrush({0, 256, 0}, {length, 256 + t, 128}, 0);
    for (int c = 0; c < clusters; c++) {
        // The end of one slice and the start of the next come from the same expression, so the two
        // floats are equal and no gap or overlap opens between regions.
        const float x0 = length * c / clusters, x1 = length * (c + 1) / clusters;
        b.AddRegion({x0, 0, 0}, {x1, 256, 128}, 0, c);
    }
    std::vector<std::vector<bool>> visible(clusters, std::vector<bool>(clusters, false));
    // A cluster sees itself and its direct neighbours, so what is visible stays a small part of a
    // long hall. The bounds test drops the missing neighbour at either end.
    for (int a = 0; a < clusters; a++)
        for (int d = -1; d <= 1; d++)
            if (a + d >= 0 && a + d < clusters) visible[a][a + d] = true;
    b.SetVisibility(visible);
    b.SetLeafSize(16);
    for (int i = 0; i < faces; i++) {
        // Fills a column of four along y, 4 x 64 = 256 being the hall's width, before moving on in
        // x. Tile 5 lies at x 64, y 64.
        const float x = 64.0f * (i / rows), y = 64.0f * (i % rows);
        std::vector<DrawVert> verts(4);
        // Clockwise seen from above, the same way round as the faces AddBrushFaces makes.
        const float corners[4][2] = {{0, 0}, {0, 64}, {64, 64}, {64, 0}};
        for (int k = 0; k < 4; k++) {
            verts[k].xyz = {x + corners[k][0], y + corners[k][1], 0};
            verts[k].lightmap[0] = verts[k].lightmap[1] = 0.5f;
            verts[k].normal = {0, 0, 1};
        }
        Surface s;
        s.shaderNum = 0;
        s.surfaceType = 1;
        s.lightmapNum = 0;
        s.lightmapVecs[2] = {0, 0, 1};
        b.AddDrawSurface(s, verts, {0, 1, 2, 0, 2, 3});
    }
    Bsp bsp = b.Build();
    FinishDrawn(&bsp, 1, 255);
    return bsp;
}

// The box room with fog, surfaces of types 1 to 4, terrain, sphere lights and a static model.
// MakeDrawBroken starts from it and relies on its contents and numbers, such as the fog being
// brush 6, so a change here has to be checked against the cases there.
Bsp DrawnFeatureRoom() {
    MapBuilder b = DrawnBoxBuilder();
    const int fog = b.AddShader("textures/fog/mist", 0x40);
    const int soup = b.AddShader("textures/soup", kContentsSolid);
    const int hump = b.AddShader("textures/curve/hump", kContentsSolid, 0, 4);
    b.AddBrush({-64, -64, 0}, {64, 64, 32}, fog);  // brush 6
    b.AddBrushFaces(0);
    {
        // A single upright triangle in the plane x = 0, with legs of 32 units along y and z.
        std::vector<DrawVert> verts(3);
        verts[0].xyz = {0, 0, 100};
        verts[1].xyz = {0, 32, 100};
        verts[2].xyz = {0, 0, 132};
        Surface s;
        s.shaderNum = soup;
        s.surfaceType = 3;
        b.AddDrawSurface(s, verts, {0, 1, 2});
    }
    {
        // Type 4 has no vertices or indexes: its place, colour and direction travel in the
        // lightmap origin and vectors.
        Surface s;
        s.shaderNum = soup;
        s.surfaceType = 4;
        s.lightmapOrigin = {0, 0, 200};
        s.lightmapVecs[0] = {1, 0.5f, 0.25f};
        s.lightmapVecs[2] = {0, 0, -1};
        b.AddDrawSurface(s, {}, {});
    }
    AddBoundedPatch(b, HumpPatch(hump, -128, 128, 128, 192, 0, 32));
    TerrainPatch terrain = FlatTerrain(-4, -4, 0);
    terrain.lmapScale = 16;
    b.AddTerrainPatch(terrain);
    Bsp bsp = b.Build();
    FinishDrawn(&bsp, 1, 200);
    // Brush 6 has sides 0 to 5, so side 5 is the last valid one.
    SetFogs(&bsp, {{"textures/fog/mist", 6, 5}});
    // The number of leaves is known only after Build. Each leaf lists both lights.
    std::vector<std::vector<int>> lists(bsp.leafs.size(), std::vector<int>{0, 1});
    SetSphereLights(&bsp, {{{0, 0, 128}}, {{100, 0, 128}}}, lists);
    SetStaticModels(&bsp, {{"models/box.tik", {0, 0, 0}, {0, 90, 0}, 1, 0, 4}},
                    {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}}, {0});
    return bsp;
}

// The ceiling keeps the solid contents and gains just the sky flag, so AddBrushFaces still makes a
// face for it, and that face is where the sky shows.
Bsp DrawnSkyRoom() {
    MapBuilder b = DrawnBoxBuilder("textures/sky/open", kSurfSky);
    b.AddBrushFaces(0);
    Bsp bsp = b.Build();
    FinishDrawn(&bsp, 1, 255);
    return bsp;
}

const char *const kSkySuffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};

// An unknown suffix gives black, a colour no side has, so a wrong name stands out.
Rgb SkyBoxColor(const std::string &suffix) {
    static const struct {
        const char *suffix;
        Rgb color;
    } table[] = {
        {"rt", {230, 60, 60}}, {"bk", {60, 230, 60}},  {"lf", {60, 60, 230}},
        {"ft", {230, 230, 60}}, {"up", {60, 230, 230}}, {"dn", {230, 60, 230}},
    };
    for (const auto &e : table)
        if (suffix == e.suffix) return e.color;
    return {0, 0, 0};
}

// Returns the shader script first, then one plain image per side. The script's skyparms and the
// image names are built from the same box string, so they cannot drift apart: "env/opensky" gives
// "env/opensky_rt.tga" and so on.
std::vector<std::pair<std::string, std::string>> SkyBoxFiles(const std::string &script, const std::string &shader,
                                                             const std::string &box, Rgb (*color)(const std::string &)) {
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back(script, shader + "\n{\n\tsurfaceparm sky\n\tskyparms " + box + " 512 -\n}\n");
    for (const char *suffix : kSkySuffixes) {
        const Rgb c = color(suffix);
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 64 * 64; i++) rgba.insert(rgba.end(), {c.r, c.g, c.b, 255});
        files.emplace_back(box + "_" + suffix + ".tga", TgaBytes(64, 64, 24, false, rgba));
    }
    return files;
}

// The shader name has to equal the ceiling's in DrawnSkyRoom, or that map would not find this sky.
std::vector<std::pair<std::string, std::string>> SkyRoomFiles() {
    return SkyBoxFiles("scripts/skyroom.shader", "textures/sky/open", "env/opensky", SkyBoxColor);
}

/* ------------------------------------------------------- broken files */

namespace {
// The list behind the three lookups below. A new fault needs a row here and a case in
// MakeDrawBroken: without the row AllDrawFaults leaves it out and its name and message are "?";
// without the case the file comes out whole.
const struct {
    DrawFault fault;
    const char *name;
    const char *message;
} kFaults[] = {
    {DrawFault::ShortHeader, "ShortHeader", "too short"},
    {DrawFault::Version18, "Version18", "wrong version number (18 should be between 19 and 19)"},
    {DrawFault::Version20, "Version20", "wrong version number (20 should be between 19 and 19)"},
    {DrawFault::LumpPastEnd, "LumpPastEnd", "R_LoadLump: Error seeking to lump."},
    {DrawFault::FunnyPlaneLump, "FunnyPlaneLump", "LoadMap: funny lump size in"},
    {DrawFault::BadSurfaceType, "BadSurfaceType", "Bad surfaceType"},
    {DrawFault::SurfaceShaderOutOfRange, "SurfaceShaderOutOfRange", "ShaderForShaderNum: bad num"},
    {DrawFault::SurfaceFogOutOfRange, "SurfaceFogOutOfRange", "bad fog number in surface"},
    {DrawFault::FaceVertsOutOfRange, "FaceVertsOutOfRange", "vertexes outside the vertex lump"},
    {DrawFault::FaceIndexesOutOfRange, "FaceIndexesOutOfRange", "indexes outside the index lump"},
    {DrawFault::FaceIndexValue, "FaceIndexValue", "index outside its face"},
    {DrawFault::SoupIndexEqualsCount, "SoupIndexEqualsCount", "Bad index in triangle surface"},
    {DrawFault::PatchEvenWidth, "PatchEvenWidth", "bad patch width"},
    {DrawFault::PatchTooWide, "PatchTooWide", "bad patch width"},
    {DrawFault::PatchTooShort, "PatchTooShort", "bad patch height"},
    {DrawFault::PatchTooManyPoints, "PatchTooManyPoints", "too many patch points"},
    {DrawFault::LeafSurfaceOutOfRange, "LeafSurfaceOutOfRange", "bad surface in leaf surface"},
    {DrawFault::LeafSurfaceListOutOfRange, "LeafSurfaceListOutOfRange", "surface list outside the leaf surfaces"},
    {DrawFault::LeafTerrainListOutOfRange, "LeafTerrainListOutOfRange", "terrain list outside the terrain indexes"},
    {DrawFault::LeafStaticListOutOfRange, "LeafStaticListOutOfRange", "static model list outside"},
    {DrawFault::LeafClusterHuge, "LeafClusterHuge", "bad cluster in leaf"},
    {DrawFault::NodePlaneOutOfRange, "NodePlaneOutOfRange", "bad plane in node"},
    {DrawFault::NodeCycle, "NodeCycle", "bad child in node"},
    {DrawFault::FogBrushOutOfRange, "FogBrushOutOfRange", "fog brushNumber out of range"},
    {DrawFault::FogSideOutOfRange, "FogSideOutOfRange", "fog brush sideNumber out of range"},
    {DrawFault::FogVisibleSideBad, "FogVisibleSideBad", "bad visible side in fog"},
    {DrawFault::ModelSurfacesOutOfRange, "ModelSurfacesOutOfRange", "surfaces outside the surface lump in brush model"},
    {DrawFault::VisRowsPastLump, "VisRowsPastLump", "visibility rows do not fit the lump"},
    {DrawFault::VisClusterNotInRows, "VisClusterNotInRows", "leaf cluster past the visibility rows"},
    {DrawFault::TooManySphereLights, "TooManySphereLights", "Too many spherelights on map"},
    {DrawFault::FunnySphereLightLump, "FunnySphereLightLump", "funny lump size in spherelight data"},
    {DrawFault::FunnySphereLightVis, "FunnySphereLightVis", "funny lump size in spherelight vis data"},
    {DrawFault::SphereLightLeafBad, "SphereLightLeafBad", "bad leaf in sphere light"},
    {DrawFault::SphereLightListBad, "SphereLightListBad", "bad sphere light in the list"},
    {DrawFault::SphereLightListUnended, "SphereLightListUnended", "sphere light list runs past the lump"},
    {DrawFault::FunnyTerrainLump, "FunnyTerrainLump", "R_LoadTerrain: funny lump size"},
    {DrawFault::TerrainZeroLmapScale, "TerrainZeroLmapScale", "invalid map: terrain has lmapScale <= 0"},
    {DrawFault::TerrainIndexOddLump, "TerrainIndexOddLump", "R_LoadTerrainIndexes: funny lump size"},
    {DrawFault::TerrainIndexOutOfRange, "TerrainIndexOutOfRange", "bad patch in terrain index"},
    {DrawFault::StaticColorsFunny, "StaticColorsFunny", "R_LoadStaticModelData: funny lump size"},
    {DrawFault::StaticDefsFunny, "StaticDefsFunny", "R_LoadStaticModelDefs: funny lump size"},
    {DrawFault::StaticIndexOddLump, "StaticIndexOddLump", "R_LoadStaticModelDefs: funny lump size"},
    {DrawFault::StaticColorsOutOfRange, "StaticColorsOutOfRange", "colours outside the colour lump"},
    {DrawFault::StaticIndexOutOfRange, "StaticIndexOutOfRange", "bad model in static model index"},
};
}  // namespace

std::vector<DrawFault> AllDrawFaults() {
    std::vector<DrawFault> all;
    for (const auto &f : kFaults) all.push_back(f.fault);
    return all;
}

const char *DrawFaultName(DrawFault fault) {
    for (const auto &f : kFaults)
        if (f.fault == fault) return f.name;
    return "?";
}

const char *DrawFaultMessage(DrawFault fault) {
    for (const auto &f : kFaults)
        if (f.fault == fault) return f.message;
    return "?";
}

// Builds the feature room afresh, spoils one thing and writes it out, so files do not affect each
// other. Many cases use a list's size as an index, which is the first value out of range.
std::string MakeDrawBroken(DrawFault fault) {
    Bsp m = DrawnFeatureRoom();
    const int face = FirstSurfaceOfType(m, 1), patch = FirstSurfaceOfType(m, 2), soup = FirstSurfaceOfType(m, 3);
    switch (fault) {
        // Returns at once because the cut has to be made in the written bytes, not in the map.
        case DrawFault::ShortHeader: return m.Serialize().substr(0, 100);
        case DrawFault::Version18: m.version = 18; break;
        case DrawFault::Version20: m.version = 20; break;
        case DrawFault::LumpPastEnd: {
            // Writes the map once just to learn its length. A lump that starts after the header
            // and is as long as the whole file ends kHeaderSize bytes past its end.
            const std::string bytes = m.Serialize();
            m.forcedLumps[LUMP_PLANES] = {kHeaderSize, (int32_t)bytes.size()};
            break;
        }
        // One extra byte stops the length being a whole number of records. The planes have no raw
        // bytes of their own yet, so their normal bytes are fetched first; lumps filled by the
        // setters above can simply be appended to.
        case DrawFault::FunnyPlaneLump: m.rawLumps[LUMP_PLANES] = m.LumpBytes(LUMP_PLANES) + "x"; break;
        case DrawFault::BadSurfaceType: m.surfaces[face].surfaceType = 5; break;
        case DrawFault::SurfaceShaderOutOfRange: m.surfaces[face].shaderNum = (int)m.shaders.size(); break;
        case DrawFault::SurfaceFogOutOfRange: m.surfaces[face].fogNum = 5; break;
        case DrawFault::FaceVertsOutOfRange: m.surfaces[face].firstVert = (int)m.drawVerts.size(); break;
        case DrawFault::FaceIndexesOutOfRange: m.surfaces[face].firstIndex = (int)m.drawIndexes.size(); break;
        // Indexes count within the face, so 0 to numVerts - 1 are valid and numVerts is the first
        // that is not.
        case DrawFault::FaceIndexValue: m.drawIndexes[m.surfaces[face].firstIndex] = m.surfaces[face].numVerts; break;
        case DrawFault::SoupIndexEqualsCount:
            m.drawIndexes[m.surfaces[soup].firstIndex] = m.surfaces[soup].numVerts;
            break;
        case DrawFault::PatchEvenWidth: m.surfaces[patch].patchWidth = 4; break;
        // 67 is odd, so it is the size and not evenness that is at fault, unlike the 4 above.
        case DrawFault::PatchTooWide: m.surfaces[patch].patchWidth = 67; break;
        case DrawFault::PatchTooShort: m.surfaces[patch].patchHeight = 1; break;
        case DrawFault::PatchTooManyPoints:
            // Both sizes are odd, so what is wrong is their product, 65 x 17 = 1105 points.
            m.surfaces[patch].patchWidth = 65;
            m.surfaces[patch].patchHeight = 17;
            break;
        case DrawFault::LeafSurfaceOutOfRange: m.leafSurfaces[0] = (int)m.surfaces.size(); break;
        case DrawFault::LeafSurfaceListOutOfRange:
            m.leafs[0].firstLeafSurface = 0;
            m.leafs[0].numLeafSurfaces = (int)m.leafSurfaces.size() + 1;
            break;
        case DrawFault::LeafTerrainListOutOfRange:
            m.leafs[0].firstTerrainPatch = (int)m.terrainIndexes.size();
            m.leafs[0].numTerrainPatches = 1;
            break;
        case DrawFault::LeafStaticListOutOfRange:
            // The map has one static model index, so a list of five from 0 runs past it.
            m.leafs[0].pad[0] = 0;
            m.leafs[0].pad[1] = 5;
            break;
        // The largest 32-bit integer: adding one to it to get a cluster count would overflow.
        case DrawFault::LeafClusterHuge: m.leafs[0].cluster = 0x7FFFFFFF; break;
        case DrawFault::NodePlaneOutOfRange: m.nodes[0].planeNum = (int)m.planes.size(); break;
        // Points a child back at the root, so a walk down the tree that followed it would not end.
        case DrawFault::NodeCycle: m.nodes[1].children[0] = 0; break;
        case DrawFault::FogBrushOutOfRange: SetFogs(&m, {{"textures/fog/mist", (int)m.brushes.size(), 5}}); break;
        // The fog brush's six sides now start five before the end of the list, so its side 5, the
        // visible one, falls at the list's size, one past the last.
        case DrawFault::FogSideOutOfRange: m.brushes[6].firstSide = (int)m.brushSides.size() - 5; break;
        case DrawFault::FogVisibleSideBad: SetFogs(&m, {{"textures/fog/mist", 6, 6}}); break;
        case DrawFault::ModelSurfacesOutOfRange: m.models[0].numSurfaces = (int)m.surfaces.size() + 1; break;
        case DrawFault::VisRowsPastLump: m.numClusters = 1000; break;
        case DrawFault::VisClusterNotInRows:
            // The room has just cluster 0, so moving one leaf to cluster 1 is enough. The inner
            // break stops after the first such leaf.
            for (Leaf &l : m.leafs)
                if (l.cluster == 0) {
                    l.cluster = 1;
                    break;
                }
            break;
        case DrawFault::TooManySphereLights: {
            std::vector<SphereLightDef> lights(1532);
            // The leaf lists are empty, each a lone -1, so it is the light records that grow.
            SetSphereLights(&m, lights, std::vector<std::vector<int>>(m.leafs.size()));
            break;
        }
        case DrawFault::FunnySphereLightLump: m.rawLumps[LUMP_SPHERELIGHTS] += "x"; break;
        case DrawFault::FunnySphereLightVis: m.rawLumps[LUMP_SPHERELIGHTVIS] += "x"; break;
        case DrawFault::SphereLightLeafBad: {
            SphereLightDef l;
            l.leaf = (int)m.leafs.size();
            SetSphereLights(&m, {l}, std::vector<std::vector<int>>(m.leafs.size()));
            break;
        }
        case DrawFault::SphereLightListBad:
            // One light exists, so 99 names none; the lists themselves are properly ended.
            SetSphereLights(&m, {{}}, std::vector<std::vector<int>>(m.leafs.size(), std::vector<int>{99}));
            break;
        case DrawFault::SphereLightListUnended: {
            // Two valid light numbers and no -1 after them, so reading on for the end mark leaves
            // the lump.
            const int32_t ints[2] = {0, 0};
            m.rawLumps[LUMP_SPHERELIGHTVIS] = std::string((const char *)ints, sizeof(ints));
            break;
        }
        case DrawFault::FunnyTerrainLump: m.rawLumps[LUMP_TERRAIN] = m.LumpBytes(LUMP_TERRAIN) + "x"; break;
        case DrawFault::TerrainZeroLmapScale: m.terrain[0].lmapScale = 0; break;
        case DrawFault::TerrainIndexOddLump:
            m.rawLumps[LUMP_TERRAININDEXES] = m.LumpBytes(LUMP_TERRAININDEXES) + "x";
            break;
        case DrawFault::TerrainIndexOutOfRange: m.terrainIndexes[0] = 5; break;
        case DrawFault::StaticColorsFunny: m.rawLumps[LUMP_STATICMODELDATA] += "x"; break;
        case DrawFault::StaticDefsFunny: m.rawLumps[LUMP_STATICMODELDEFS] += "x"; break;
        case DrawFault::StaticIndexOddLump: m.rawLumps[LUMP_STATICMODELINDEXES] += "x"; break;
        case DrawFault::StaticColorsOutOfRange:
            // The colours start at byte 300 of a lump that holds one colour, 3 bytes.
            SetStaticModels(&m, {{"models/box.tik", {}, {}, 1, 300, 4}}, {{1, 2, 3}}, {0});
            break;
        case DrawFault::StaticIndexOutOfRange:
            // The model's single colour fits the lump this time, so what is out of range is index
            // 7 in a list of one model.
            SetStaticModels(&m, {{"models/box.tik", {}, {}, 1, 0, 1}}, {{1, 2, 3}}, {7});
            break;
    }
    return m.Serialize();
}

}  // namespace mapgen
