// mapgen: a small generator of version-19 map files for tests, fuzz seeds
// and benchmarks, since no game data may be shipped with the engine.
//
// Two levels: `Bsp` is the file itself, one vector per lump, written out by
// Serialize() exactly as the records lie on disk (callers may corrupt any
// field or replace any lump's bytes); `MapBuilder` makes a consistent Bsp
// from axis-aligned brushes and empty "regions" (the areas and clusters of
// the open space), building the node tree itself. A few ready maps sit on
// top: a box room, two rooms joined by a door, stairs, a grid of crates of
// any size, a corridor of many areas, and a catalogue of broken files.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mapgen {

using Vec3 = std::array<float, 3>;

// Lump indexes of the header.
enum Lump {
    LUMP_SHADERS = 0,
    LUMP_PLANES = 1,
    LUMP_LIGHTMAPS = 2,
    LUMP_SURFACES = 3,
    LUMP_DRAWVERTS = 4,
    LUMP_DRAWINDEXES = 5,
    LUMP_LEAFBRUSHES = 6,
    LUMP_LEAFSURFACES = 7,
    LUMP_LEAFS = 8,
    LUMP_NODES = 9,
    LUMP_SIDEEQUATIONS = 10,
    LUMP_BRUSHSIDES = 11,
    LUMP_BRUSHES = 12,
    LUMP_MODELS = 13,
    LUMP_ENTITIES = 14,
    LUMP_VISIBILITY = 15,
    LUMP_TERRAIN = 22,
    LUMP_TERRAININDEXES = 23,
    HEADER_LUMPS = 28
};

constexpr int kHeaderSize = 12 + HEADER_LUMPS * 8;

// Content and surface flags the generated maps use.
enum : int32_t {
    kContentsSolid = 0x1,
    kContentsWater = 0x20,
    kContentsPlayerClip = 0x10000,
    kContentsFence = 0x2000,
    kContentsBody = 0x2000000,
    kContentsDoor = 0x1 | 0x8000000,
    kSurfSlick = 0x2,
    kSurfNoDamage = 0x1,
};

/* ---------------------------------- file records (fields in file order) */

struct Shader {  // 140 bytes
    std::string name;
    int32_t surfaceFlags = 0;
    int32_t contentFlags = kContentsSolid;
    int32_t subdivisions = 0;
    std::string fenceImage;
};

struct Plane {  // 16 bytes
    Vec3 normal{};
    float dist = 0;
};

struct Surface {  // 108 bytes
    int32_t shaderNum = 0;
    int32_t fogNum = -1;
    int32_t surfaceType = 1;  // 1 planar, 2 patch, 3 triangle soup, 4 flare
    int32_t firstVert = 0;
    int32_t numVerts = 0;
    int32_t firstIndex = 0;
    int32_t numIndexes = 0;
    int32_t lightmapNum = -1;
    int32_t lightmapX = 0, lightmapY = 0, lightmapWidth = 0, lightmapHeight = 0;
    Vec3 lightmapOrigin{};
    Vec3 lightmapVecs[3]{};
    int32_t patchWidth = 0;
    int32_t patchHeight = 0;
    int32_t extra = 0;
};

struct DrawVert {  // 44 bytes
    Vec3 xyz{};
    float st[2]{};
    float lightmap[2]{};
    Vec3 normal{};
    uint8_t color[4]{255, 255, 255, 255};
};

struct Leaf {  // 64 bytes
    int32_t cluster = -1;
    int32_t area = -1;
    int32_t mins[3]{};
    int32_t maxs[3]{};
    int32_t firstLeafSurface = 0;
    int32_t numLeafSurfaces = 0;
    int32_t firstLeafBrush = 0;
    int32_t numLeafBrushes = 0;
    int32_t firstTerrainPatch = 0;
    int32_t numTerrainPatches = 0;
    int32_t pad[2]{};
};

struct Node {  // 36 bytes
    int32_t planeNum = 0;
    int32_t children[2]{};
    int32_t mins[3]{};
    int32_t maxs[3]{};
};

struct SideEquation {  // 32 bytes
    float sEq[4]{};
    float tEq[4]{};
};

struct BrushSide {  // 12 bytes
    int32_t planeNum = 0;
    int32_t shaderNum = 0;
    int32_t equationNum = 0;
};

struct Brush {  // 12 bytes
    int32_t firstSide = 0;
    int32_t numSides = 0;
    int32_t shaderNum = 0;
};

struct Model {  // 40 bytes
    Vec3 mins{};
    Vec3 maxs{};
    int32_t firstSurface = 0;
    int32_t numSurfaces = 0;
    int32_t firstBrush = 0;
    int32_t numBrushes = 0;
};

struct TerrainPatch {  // 388 bytes; bytes not named here are written as 0
    uint8_t flags = 0;
    uint8_t lmapScale = 4;  // lightmap size 4 x 8 + 1 texels; the renderer refuses 0
    uint8_t lmapS = 0, lmapT = 0;  // the lightmap texel the patch starts at
    float texCoords[8]{};  // s, t at (x0, y0), (x0, y0+512), (x0+512, y0), (x0+512, y0+512)
    int8_t x = 0, y = 0;  // origin in units of 64
    int16_t baseZ = 0;
    uint16_t shader = 0;
    uint16_t lightmapNum = 0;
    int16_t neighbours[4] = {-1, -1, -1, -1};  // north, east, south, west
    uint16_t tree[126]{};
    uint8_t heights[81]{};
};

struct Bsp {
    char ident[4] = {'T', 'W', 'B', 'P'};
    int32_t version = 19;
    int32_t checksum = 0;

    std::vector<Shader> shaders;
    std::vector<Plane> planes;
    std::vector<Surface> surfaces;
    std::vector<DrawVert> drawVerts;
    std::vector<int32_t> drawIndexes;
    std::vector<int32_t> leafBrushes;
    std::vector<int32_t> leafSurfaces;
    std::vector<Leaf> leafs;
    std::vector<Node> nodes;
    std::vector<SideEquation> sideEquations;
    std::vector<BrushSide> brushSides;
    std::vector<Brush> brushes;
    std::vector<Model> models;
    std::string entities;
    // Visibility: written only when hasVisibility; rows are numClusters x
    // clusterBytes bytes.
    bool hasVisibility = false;
    int32_t numClusters = 0;
    int32_t clusterBytes = 0;
    std::vector<uint8_t> visRows;
    std::vector<TerrainPatch> terrain;
    std::vector<int16_t> terrainIndexes;

    // Bytes that replace a lump's records entirely (drawing lumps, or a
    // deliberately broken lump).
    std::map<int, std::string> rawLumps;
    // Header entries forced after layout: lump index -> {fileofs, filelen}.
    std::map<int, std::pair<int32_t, int32_t>> forcedLumps;

    std::string Serialize() const;
    // The records of one lump as Serialize() writes them.
    std::string LumpBytes(int lump) const;
};

/* --------------------------------------------- building consistent maps */

struct BrushDef {
    Vec3 mins{};
    Vec3 maxs{};
    int shader = 0;
    int model = 0;                  // 0 the world, else inline model number
    std::vector<Plane> extraPlanes; // cuts beyond the six bounding planes
    int equationNum = 0;            // side equation of every side, 0 none
};

// Open space with its area and cluster; leafs whose centre lies inside one
// take its numbers, leafs inside a solid brush or outside every region take -1.
struct Region {
    Vec3 mins{};
    Vec3 maxs{};
    int area = 0;
    int cluster = 0;
};

struct PatchDef {
    int shader = 0;
    int width = 3;
    int height = 3;
    std::vector<Vec3> points;  // width x height, row by row
    int model = 0;
};

class MapBuilder {
public:
    int AddShader(const std::string &name, int32_t contents, int32_t surfaceFlags = 0,
                  int32_t subdivisions = 0, const std::string &fenceImage = "");
    int AddBrush(const Vec3 &mins, const Vec3 &maxs, int shader, int model = 0,
                 std::vector<Plane> extraPlanes = {});
    int AddBrush(const BrushDef &def);
    void AddRegion(const Vec3 &mins, const Vec3 &maxs, int area, int cluster);
    int AddPatch(const PatchDef &patch);
    // Any other drawing surface (planar face, triangle soup, flare): its
    // vertexes and indexes are appended to the lumps and firstVert,
    // numVerts, firstIndex and numIndexes filled in; world surfaces are
    // listed in the leafs their vertexes' bounds touch. Returns its number
    // among the surfaces added.
    int AddDrawSurface(const Surface &surface, const std::vector<DrawVert> &verts,
                       const std::vector<int32_t> &indexes, int model = 0);
    int AddSideEquation(const SideEquation &eq);
    // Terrain patches are listed in every leaf their 512 x 512 square overlaps.
    int AddTerrainPatch(const TerrainPatch &patch);
    void SetEntities(const std::string &text) { entities_ = text; }
    // visible[a][b]: cluster b may be seen from cluster a. Without a call every
    // cluster sees every cluster; with SetNoVisibility no lump is written.
    void SetVisibility(const std::vector<std::vector<bool>> &visible);
    void SetNoVisibility() { noVis_ = true; }
    void SetLeafSize(int brushes) { leafSize_ = brushes; }
    void SetChecksum(int32_t checksum) { checksum_ = checksum; }
    // The drawing part (drawing.cpp): one planar face for every axial
    // brush side that faces open space, cut to the region it faces.
    void AddBrushFaces(int lightmapNum = 0);

    Bsp Build() const;

private:
    std::vector<Shader> shaders_;
    std::vector<BrushDef> brushes_;
    std::vector<Region> regions_;
    struct SurfaceDef {
        Surface surface;
        std::vector<DrawVert> verts;
        std::vector<int32_t> indexes;
        int model = 0;
    };
    std::vector<SurfaceDef> surfaces_;
    std::vector<SideEquation> sideEquations_;
    std::vector<TerrainPatch> terrain_;
    std::string entities_;
    std::vector<std::vector<bool>> visible_;
    bool noVis_ = false;
    int leafSize_ = 4;
    int32_t checksum_ = 0;
};

/* ----------------------------------------------------------- ready maps */
// Every ready map uses shader 0 "textures/common/caulk"-like solid walls and
// documents its coordinates here, so tests can work out results by hand.

// Box room: open space x, y in [-256, 256], z in [0, 256]; walls, floor and
// ceiling 16 units thick (solid, shader 0 "textures/room/wall", surface
// flags kSurfSlick on the floor's shader 1 "textures/room/floor").
// One region: area 0, cluster 0. A water brush (shader 2, contents 0x20)
// fills x, y in [128, 256], z in [0, 64]. Entity text has "map_time" "1234".
Bsp BoxRoom();

// Two rooms joined by a door: room A x in [0, 256], room B x in [288, 544],
// both y in [0, 256], z in [0, 256], shells 16 thick; the wall between them
// is x in [256, 288] with a doorway y in [112, 144], z in [0, 128].
// Regions: A area 0 cluster 0, B area 1 cluster 1, doorway area 0 cluster 2.
// Visibility: A sees A and the doorway, B sees B and the doorway, the doorway
// sees all. Inline model 1 is the door: one brush filling the doorway
// (shader 3 "textures/door", contents kContentsDoor).
Bsp TwoRooms();

// Stairs: a room x in [0, 512], y in [0, 128], z in [0, 256] (shell 16
// thick). Four steps: step k (0..3) is the brush x in [128 + 32k, 512],
// y in [0, 128], z in [16k, 16k + 16]. A wedge at x in [0, 64], z in [0, 64]
// is solid where x + z <= 64 (its seventh side: normal (0.7071, 0, 0.7071),
// dist 45.2548). One region: area 0, cluster 0; no visibility lump.
Bsp Stairs();

// A closed hall with `brushes` crates (16-unit cubes) on a regular 3-D grid
// spaced 64 units apart, grid origin (0, 0, 0); the hall's six shell brushes
// are counted in the total. One region, area 0, cluster 0. With copyAsModel
// the crates appear again as inline model 1, whose one leaf lists them all:
// a trace against it tests every crate (a baseline without the tree).
Bsp CrateHall(int brushes, int leafSize = 4, bool copyAsModel = false);

// A corridor of `areas` cells, each 64 units long on x (cell k is x in
// [64k, 64k + 64], y, z in [0, 64]), each its own area and cluster, with a
// floor brush under each cell.
Bsp Corridor(int areas);

// The box room with a colliding 3 x 3 patch (shader 3 "textures/curve",
// subdivisions 4, control points x, y in {-64, 0, 64}, z 32), a patch whose
// shader has no colliding contents (shader 4, z 96), one flat terrain patch
// (origin (-256, -256), shader 0) and one side equation (number 1).
Bsp FeatureRoom();

// The broken files the loader must refuse, each made from a good map by one
// fault.
enum class Fault {
    ShortHeader,
    WrongVersion,
    LumpPastEnd,
    LumpNegativeOffset,
    FunnyShaderLump,
    NoShaders,
    NoPlanes,
    NoLeafs,
    NoNodes,
    NoModels,
    TooManyModels,
    NodePlaneOutOfRange,
    NodeChildNodeOutOfRange,
    NodeChildLeafOutOfRange,
    NodeCycle,
    TreeTooDeep,
    BrushSidePlaneOutOfRange,
    BrushSideShaderOutOfRange,
    BrushSideEquationOutOfRange,
    BrushShaderOutOfRange,
    BrushSidesOutOfRange,
    BrushTooFewSides,
    LeafBrushOutOfRange,
    LeafSurfaceOutOfRange,
    LeafBrushListOutOfRange,
    LeafSurfaceListOutOfRange,
    LeafTerrainListOutOfRange,
    LeafClusterBad,
    LeafAreaHuge,
    LeafAreaBelowMinusOne,
    VisRowsPastLump,
    VisShortHeader,
    VisClusterNotInRows,
    ModelBrushesOutOfRange,
    PatchTooBig,
    PatchVertsOutOfRange,
    PatchShaderOutOfRange,
    TerrainShaderOutOfRange,
    TerrainIndexOutOfRange,
    TerrainIndexOddLump,
};
std::vector<Fault> AllFaults();
const char *FaultName(Fault fault);
std::string MakeBroken(Fault fault);

// Writes bytes to a file, creating its folders; false on failure.
bool WriteFile(const std::string &path, const std::string &bytes);

}  // namespace mapgen
