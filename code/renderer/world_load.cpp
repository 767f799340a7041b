// Loading the drawing part of a version-19 map into the world record.
//
// The file is read whole and checked in a first pass: every lump's size,
// and every count, offset and index the conversion will follow, so a map
// that would read or draw past what it holds is refused with a drop error
// before anything is made. Only then are the lumps converted, lightmap
// images made, brush models entered in the model table and the world
// published; a refused map leaves the previous world current.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/mathlib.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "renderer/model_table.h"
#include "renderer/world.h"

/* ---------------------------------------------------------- file layout */

enum {
    // Positions in the header's lump directory, fixed by the file format. Numbers 6, 10, 14 and 21
    // have no name here, but CheckHeader still checks their ranges.
    LUMP_SHADERS = 0,
    LUMP_PLANES = 1,
    LUMP_LIGHTMAPS = 2,
    LUMP_SURFACES = 3,
    LUMP_DRAWVERTS = 4,
    LUMP_DRAWINDEXES = 5,
    LUMP_LEAFSURFACES = 7,
    LUMP_LEAFS = 8,
    LUMP_NODES = 9,
    LUMP_BRUSHSIDES = 11,
    LUMP_BRUSHES = 12,
    LUMP_MODELS = 13,
    LUMP_VISIBILITY = 15,
    LUMP_LIGHTBYTES = 16,
    LUMP_LIGHTGRIDPALETTE = 17,
    LUMP_LIGHTGRID = 18,
    LUMP_SPHERELIGHTS = 19,
    LUMP_SPHERELIGHTVIS = 20,
    LUMP_TERRAIN = 22,
    LUMP_TERRAININDEXES = 23,
    LUMP_STATICMODELDATA = 24,
    LUMP_STATICMODELDEFS = 25,
    LUMP_STATICMODELINDEXES = 26,
    LUMP_FOGS = 27,
    HEADER_LUMPS = 28
};

enum {
    BSP_VERSION = 19,
    // Twelve bytes come before the directory, then an offset and a length for each lump: 12 + 28 *
    // 8 = 236.
    HEADER_SIZE = 12 + HEADER_LUMPS * 8,
    SHADER_SIZE = 140,
    // The sizes here are those of the records in the file, not of the structs in memory; the
    // converters read fields at fixed offsets inside them.
    PLANE_SIZE = 16,
    LIGHTMAP_BYTES = WORLD_LIGHTMAP_SIZE * WORLD_LIGHTMAP_SIZE * 3,
    SURFACE_SIZE = 108,
    DRAWVERT_SIZE = 44,
    LEAF_SIZE = 64,
    NODE_SIZE = 36,
    BRUSHSIDE_SIZE = 12,
    BRUSH_SIZE = 12,
    MODEL_SIZE = 40,
    SPHERELIGHT_SIZE = 56,
    TERRAIN_SIZE = 388,
    STATICMODEL_SIZE = 164,
    FOG_SIZE = 264,
    TREE_DEPTH = 1024,  // the front end's node walk recurses once per level
    SURF_NODRAW = 0x80
};

// Surface types as the file numbers them, apart from the SF_ values that mark converted records.
// LoadSurfaces indexes its five counters with them, which CheckSurfaces makes possible by refusing
// anything outside 1 to 4.
enum { MST_PLANAR = 1, MST_PATCH = 2, MST_TRIANGLE_SOUP = 3, MST_FLARE = 4 };

/* ---------------------------------------------------------------- state */

static bspWorld_t s_world;
// Points at s_world once a load is complete. It is null from the moment the old record is cleared
// until the new one is filled, so a half-built world is never visible through it.
bspWorld_t *r_world;
// Kept outside the world record, yet each light's leaf pointer leads into the world's node array
// and is good only as long as that world.
sphereLight_t r_sphereLights[MAX_SPHERE_LIGHTS];
int r_numSphereLights;
sphereLight_t r_sunLight;
vec3_t r_sunDirection;

static struct {
    // The caller keeps ownership. LoadVisibility stores this pointer without copying, so the rows
    // must outlive the world that uses them.
    const byte *externalVis;  // RE_SetWorldVisData
    int skipSurface;          // the shared record of no-draw surfaces
    int progress;             // next loading tick
} wl = {nullptr, SF_SKIP, 52};

// The file being loaded, its lumps and what the check pass found.
typedef struct {
    const char *name;
    const byte *data;
    int length;
    // Pointers into data, null for an empty lump; loops over a record count of zero never touch
    // them.
    const byte *lump[HEADER_LUMPS];
    int lumpLength[HEADER_LUMPS];
    int numShaders, numPlanes, numVerts, numIndexes, numSurfaces, numLeafSurfaces;
    int numLeafs, numNodes, numSides, numBrushes, numModels, numFogs, numLights;
    int numTerrain, numTerrainIndexes, numStaticColors, numStaticModels, numStaticIndexes;
    // numClusters is one more than the highest cluster of any leaf, as CheckTree finds it.
    int numLightmaps, numClusters;
} mapFile_t;

/* ------------------------------------------------------ private helpers */

static void ReadVec(const byte *p, vec3_t out) {
    for (int i = 0; i < 3; i++) out[i] = LittleFloatAt(p + i * 4);
}

// True when first..first+count-1 lies inside 0..total-1.
static bool RangeInside(int first, int count, int total) {
    // The sum is made in 64 bits, since first 2147483647 with count 1 would wrap as an int and
    // seem to fit. An empty range starting right at total passes.
    return first >= 0 && count >= 0 && (int64_t)first + count <= total;
}

// Sends "*52", "*53" and so on, one number per call, so adding or removing a call shifts the ticks
// after it.
static void Progress(void) {
    char text[16];
    Com_sprintf(text, sizeof(text), "*%i", wl.progress++);
    Com_LoadResource(text);
}

// A count of zero still asks for one byte, so an empty lump never turns into a request for no
// memory.
static void *LevelArray(int64_t count, size_t recordSize) {
    const int64_t bytes = (count > 0 ? count : 0) * (int64_t)recordSize;
    return ri.LevelAlloc((int)(bytes > 0 ? bytes : 1));
}

[[noreturn]] static void FunnyLump(const mapFile_t &f) {
    ri.Error(ERR_DROP, "LoadMap: funny lump size in %s", f.name);
    // Keeps the [[noreturn]] promise whatever the compiler knows of ri.Error: returning from such
    // a function would be undefined behaviour.
    for (;;) {}
}

// The length must divide evenly: 280 bytes of 140-byte shaders are two records, 281 bytes are
// refused.
static int Records(const mapFile_t &f, int lump, int size) {
    if (f.lumpLength[lump] % size) FunnyLump(f);
    return f.lumpLength[lump] / size;
}

// Types 0 to 2 mean a normal pointing exactly along the positive axis, 3 any other normal and 4 a
// zero one. The signbits hold one bit per negative component, so (0, 0, -1) gets type 3 and
// signbits 4.
static void SetPlaneTypeAndSigns(cplane_t *p) {
    p->type = 3;
    for (int i = 0; i < 3; i++)
        if (p->normal[i] == 1.0f && p->normal[(i + 1) % 3] == 0 && p->normal[(i + 2) % 3] == 0) p->type = (byte)i;
    if (p->normal[0] == 0 && p->normal[1] == 0 && p->normal[2] == 0) p->type = 4;
    p->signbits = 0;
    for (int i = 0; i < 3; i++)
        if (p->normal[i] < 0) p->signbits |= (byte)(1 << i);
}

// LoadLightGrid passes the same bytes as in and out, so the shift has to work in place.
static void ColorShift(const byte in[3], byte out[3]) { R_ColorShiftLightingBytes(in, out); }

/* -------------------------------------------------------- the check pass */
// Every test the conversion relies on, in lump order; messages name the
// record so a mapper can find it.

[[noreturn]] static void Refuse(const mapFile_t &f, const char *what, int record, int value) {
    ri.Error(ERR_DROP, "LoadMap: %s: %s %i (%i)", f.name, what, record, value);
    for (;;) {}
}

// Fills lump and lumpLength, on which all later checks depend, so it has to come first.
static void CheckHeader(mapFile_t *f) {
    if (f->length < HEADER_SIZE) ri.Error(ERR_DROP, "LoadMap: %s is too short for its header", f->name);
    const int version = LittleLongAt(f->data + 4);
    if (version != BSP_VERSION)
        ri.Error(ERR_DROP, "RE_LoadWorldMap: %s has wrong version number (%i should be between %i and %i)",
                 f->name, version, BSP_VERSION, BSP_VERSION);
    for (int i = 0; i < HEADER_LUMPS; i++) {
        // Entry i has its offset at 12 + 8i and its length at 16 + 8i; for lump 3 that is bytes 36
        // and 40.
        const int ofs = LittleLongAt(f->data + 12 + i * 8), len = LittleLongAt(f->data + 16 + i * 8);
        if (ofs < 0 || len < 0 || (int64_t)ofs + len > f->length)
            ri.Error(ERR_DROP, "R_LoadLump: Error seeking to lump.");
        f->lump[i] = len ? f->data + ofs : nullptr;
        f->lumpLength[i] = len;
    }
}

// Turns lump lengths into record counts without looking inside the records. The checks that follow
// use these counts as their limits.
static void CheckCounts(mapFile_t *f) {
    f->numShaders = Records(*f, LUMP_SHADERS, SHADER_SIZE);
    f->numPlanes = Records(*f, LUMP_PLANES, PLANE_SIZE);
    // No remainder test here: bytes after the last whole lightmap are ignored.
    f->numLightmaps = f->lumpLength[LUMP_LIGHTMAPS] / LIGHTMAP_BYTES;
    f->numSurfaces = Records(*f, LUMP_SURFACES, SURFACE_SIZE);
    f->numVerts = Records(*f, LUMP_DRAWVERTS, DRAWVERT_SIZE);
    f->numIndexes = Records(*f, LUMP_DRAWINDEXES, 4);
    f->numLeafSurfaces = Records(*f, LUMP_LEAFSURFACES, 4);
    f->numLeafs = Records(*f, LUMP_LEAFS, LEAF_SIZE);
    f->numNodes = Records(*f, LUMP_NODES, NODE_SIZE);
    f->numFogs = Records(*f, LUMP_FOGS, FOG_SIZE);
    f->numBrushes = Records(*f, LUMP_BRUSHES, BRUSH_SIZE);
    f->numSides = Records(*f, LUMP_BRUSHSIDES, BRUSHSIDE_SIZE);
    f->numModels = Records(*f, LUMP_MODELS, MODEL_SIZE);
    // Called for its size test alone; the count is not kept.
    Records(*f, LUMP_LIGHTGRIDPALETTE, 2);
    if (f->lumpLength[LUMP_SPHERELIGHTS] % SPHERELIGHT_SIZE)
        ri.Error(ERR_DROP, "LoadMap: funny lump size in spherelight data for %s\n", f->name);
    f->numLights = f->lumpLength[LUMP_SPHERELIGHTS] / SPHERELIGHT_SIZE;
    if (f->numLights > MAX_SPHERE_LIGHTS)
        ri.Error(ERR_DROP, "LoadMap: Too many spherelights on map %s, limit is %d", f->name, MAX_SPHERE_LIGHTS + 1);
    if (f->lumpLength[LUMP_SPHERELIGHTVIS] % 4)
        ri.Error(ERR_DROP, "LoadMap: funny lump size in spherelight vis data for %s\n", f->name);
    if (f->lumpLength[LUMP_TERRAIN] % TERRAIN_SIZE) ri.Error(ERR_DROP, "R_LoadTerrain: funny lump size");
    f->numTerrain = f->lumpLength[LUMP_TERRAIN] / TERRAIN_SIZE;
    if (f->lumpLength[LUMP_TERRAININDEXES] & 1) ri.Error(ERR_DROP, "R_LoadTerrainIndexes: funny lump size");
    f->numTerrainIndexes = f->lumpLength[LUMP_TERRAININDEXES] / 2;
    if (f->lumpLength[LUMP_STATICMODELDATA] % 3) ri.Error(ERR_DROP, "R_LoadStaticModelData: funny lump size");
    f->numStaticColors = f->lumpLength[LUMP_STATICMODELDATA] / 3;
    if (f->lumpLength[LUMP_STATICMODELDEFS] % STATICMODEL_SIZE)
        ri.Error(ERR_DROP, "R_LoadStaticModelDefs: funny lump size");
    f->numStaticModels = f->lumpLength[LUMP_STATICMODELDEFS] / STATICMODEL_SIZE;
    if (f->lumpLength[LUMP_STATICMODELINDEXES] & 1) ri.Error(ERR_DROP, "R_LoadStaticModelDefs: funny lump size");
    f->numStaticIndexes = f->lumpLength[LUMP_STATICMODELINDEXES] / 2;

    // The walks start at nodes[0] and end in a leaf, and CheckTree writes depth[0], so at least
    // one of each is needed.
    if (f->numLeafs < 1 || f->numNodes < 1) ri.Error(ERR_DROP, "LoadMap: %s has no nodes or leafs", f->name);
    // LoadLightGrid takes the world's bounds from model 0.
    if (f->numModels < 1) ri.Error(ERR_DROP, "LoadMap: %s has no world model", f->name);
    // Each lightmap becomes one image, except under r_vertexLight, where LoadLightmaps makes none
    // and the limit does not matter.
    if (!r_vertexLight->integer && tr.numImages + f->numLightmaps > MAX_DRAWIMAGES)
        ri.Error(ERR_DROP, "LoadMap: %s has too many lightmaps (%i)", f->name, f->numLightmaps);
}

static void CheckShaderNum(const mapFile_t &f, int shaderNum) {
    if (shaderNum < 0 || shaderNum >= f.numShaders) ri.Error(ERR_DROP, "ShaderForShaderNum: bad num %i", shaderNum);
}

// Proves the vertex and index ranges that ParseFace, ParsePatch and ParseTriSurf follow without
// testing again.
static void CheckSurfaces(const mapFile_t &f) {
    const byte *idx = f.lump[LUMP_DRAWINDEXES];
    for (int i = 0; i < f.numSurfaces; i++) {
        const byte *in = f.lump[LUMP_SURFACES] + i * SURFACE_SIZE;
        const int type = LittleLongAt(in + 8);
        const int firstVert = LittleLongAt(in + 12), numVerts = LittleLongAt(in + 16);
        const int firstIndex = LittleLongAt(in + 20), numIndexes = LittleLongAt(in + 24);
        const int fogNum = LittleLongAt(in + 4);
        if (type < MST_PLANAR || type > MST_FLARE) ri.Error(ERR_DROP, "Bad surfaceType");
        CheckShaderNum(f, LittleLongAt(in));
        // Fog -1 stands for no fog; LoadSurfaces adds one, which turns it into entry 0.
        if (fogNum < -1 || fogNum >= f.numFogs) Refuse(f, "bad fog number in surface", i, fogNum);
        // ParseFlare reads neither vertexes nor indexes, so the ranges of a flare need not be
        // valid.
        if (type == MST_FLARE) continue;
        if (!RangeInside(firstVert, numVerts, f.numVerts)) Refuse(f, "vertexes outside the vertex lump in surface", i, firstVert);
        if (type == MST_PATCH) {
            const int w = LittleLongAt(in + 96), h = LittleLongAt(in + 100);
            // the grid builder's work grid is 65 x 65, and an even or short
            // side has no Bezier spans
            if (w < 3 || w > MAX_GRID_SIZE || !(w & 1)) Refuse(f, "bad patch width in surface", i, w);
            if (h < 3 || h > MAX_GRID_SIZE || !(h & 1)) Refuse(f, "bad patch height in surface", i, h);
            // This is the size of the static array that ParsePatch reads the points into.
            if (w * h > MAX_PATCH_POINTS) Refuse(f, "too many patch points in surface", i, w * h);
            // ParsePatch reads width times height vertexes, while the range test above covered
            // numVerts of them; only when the two are equal does that test hold for the patch.
            if (w * h != numVerts) Refuse(f, "patch size does not match its vertexes in surface", i, numVerts);
            continue;
        }
        if (!RangeInside(firstIndex, numIndexes, f.numIndexes)) Refuse(f, "indexes outside the index lump in surface", i, firstIndex);
        for (int k = 0; k < numIndexes; k++) {
            // Indexes count from the surface's own first vertex, so the limit is numVerts and not
            // the size of the vertex lump.
            const int v = LittleLongAt(idx + (firstIndex + k) * 4);
            if (v < 0 || v >= numVerts) {
                if (type == MST_TRIANGLE_SOUP) ri.Error(ERR_DROP, "Bad index in triangle surface");
                Refuse(f, "index outside its face in surface", i, v);
            }
        }
    }
}

// Checks the leaf surface list, the nodes and the leafs, and works out numClusters, which
// CheckVisibility needs afterwards.
static void CheckTree(mapFile_t *f) {
    for (int i = 0; i < f->numLeafSurfaces; i++) {
        const int s = LittleLongAt(f->lump[LUMP_LEAFSURFACES] + i * 4);
        if (s < 0 || s >= f->numSurfaces) Refuse(*f, "bad surface in leaf surface", i, s);
    }
    // A node may be the child of one earlier node only: the nodes make a
    // tree, every walk down ends, and its depth is bounded for the walks
    // that recurse.
    std::vector<int> depth((size_t)f->numNodes, 0);
    depth[0] = 1;
    for (int i = 0; i < f->numNodes; i++) {
        const byte *in = f->lump[LUMP_NODES] + i * NODE_SIZE;
        const int planeNum = LittleLongAt(in);
        if (planeNum < 0 || planeNum >= f->numPlanes) Refuse(*f, "bad plane in node", i, planeNum);
        for (int j = 0; j < 2; j++) {
            // A value of 0 or more is a node, a negative one is leaf -1 - child: -1 is leaf 0 and
            // -3 is leaf 2.
            const int child = LittleLongAt(in + 4 + j * 4);
            if (child >= 0) {
                // Only earlier nodes can set depth[i], so it is final when node i is read. A
                // nonzero depth at the child means another node has already claimed it.
                if (child <= i || child >= f->numNodes || depth[child]) Refuse(*f, "bad child in node", i, child);
                depth[child] = depth[i] + 1;
                if (depth[child] > TREE_DEPTH) Refuse(*f, "tree too deep at node", i, depth[child]);
            } else if (-1 - (int64_t)child >= f->numLeafs) {
                Refuse(*f, "bad child in node", i, child);
            }
        }
    }
    f->numClusters = 0;
    for (int i = 0; i < f->numLeafs; i++) {
        const byte *in = f->lump[LUMP_LEAFS] + i * LEAF_SIZE;
        const int cluster = LittleLongAt(in);
        // every cluster holds a leaf, so none can outnumber the leafs: that
        // bounds the all-visible row
        if (cluster < -1 || cluster >= f->numLeafs) Refuse(*f, "bad cluster in leaf", i, cluster);
        // Clusters 0, 4 and -1 give a count of 5; -1 adds nothing.
        if (cluster + 1 > f->numClusters) f->numClusters = cluster + 1;
        if (!RangeInside(LittleLongAt(in + 32), LittleLongAt(in + 36), f->numLeafSurfaces))
            Refuse(*f, "surface list outside the leaf surfaces in leaf", i, LittleLongAt(in + 32));
        if (!RangeInside(LittleLongAt(in + 48), LittleLongAt(in + 52), f->numTerrainIndexes))
            Refuse(*f, "terrain list outside the terrain indexes in leaf", i, LittleLongAt(in + 48));
        if (!RangeInside(LittleLongAt(in + 56), LittleLongAt(in + 60), f->numStaticIndexes))
            Refuse(*f, "static model list outside the static model indexes in leaf", i, LittleLongAt(in + 56));
    }
}

static void CheckFogsAndModels(const mapFile_t &f) {
    for (int i = 0; i < f.numFogs; i++) {
        const byte *in = f.lump[LUMP_FOGS] + i * FOG_SIZE;
        const int brushNum = LittleLongAt(in + 256), visibleSide = LittleLongAt(in + 260);
        if (brushNum < 0 || brushNum >= f.numBrushes) ri.Error(ERR_DROP, "fog brushNumber out of range");
        const byte *brush = f.lump[LUMP_BRUSHES] + brushNum * BRUSH_SIZE;
        const int firstSide = LittleLongAt(brush), numSides = LittleLongAt(brush + 4);
        // LoadFogs reads six sides from firstSide on for the bounds. Subtracting from numSides
        // instead of adding to firstSide keeps a huge value from wrapping.
        if (firstSide < 0 || firstSide > f.numSides - 6) ri.Error(ERR_DROP, "fog brush sideNumber out of range");
        // The visible side counts from the brush's first side, and -1 means there is none.
        if (visibleSide < -1 || visibleSide >= numSides || firstSide + visibleSide >= f.numSides)
            Refuse(f, "bad visible side in fog", i, visibleSide);
        // Covers the six bounding sides and, when the visible side lies beyond them, all sides up
        // to it: a visible side of 7 checks 0 to 7.
        for (int s = 0; s < 6 || s <= visibleSide; s++) {
            const int planeNum = LittleLongAt(f.lump[LUMP_BRUSHSIDES] + (firstSide + s) * BRUSHSIDE_SIZE);
            if (planeNum < 0 || planeNum >= f.numPlanes) Refuse(f, "bad side plane in fog", i, planeNum);
        }
    }
    for (int i = 0; i < f.numModels; i++) {
        const byte *in = f.lump[LUMP_MODELS] + i * MODEL_SIZE;
        if (!RangeInside(LittleLongAt(in + 24), LittleLongAt(in + 28), f.numSurfaces))
            Refuse(f, "surfaces outside the surface lump in brush model", i, LittleLongAt(in + 24));
    }
}

static void CheckVisibility(const mapFile_t &f) {
    const int len = f.lumpLength[LUMP_VISIBILITY];
    // A map may come without visibility data; vis then stays null and R_ClusterPVS answers with
    // the all-visible row.
    if (!len) return;
    if (len < 8) FunnyLump(f);
    const int clusters = LittleLongAt(f.lump[LUMP_VISIBILITY]), rowBytes = LittleLongAt(f.lump[LUMP_VISIBILITY] + 4);
    // A row needs a bit for each cluster, so 100 clusters take at least 13 bytes: 12 bytes hold
    // only 96 bits. The rows together must fit behind the two leading ints.
    if (clusters < 0 || rowBytes < 0 || (int64_t)rowBytes * 8 < clusters ||
        (int64_t)clusters * rowBytes > len - 8)
        Refuse(f, "visibility rows do not fit the lump, clusters", clusters, rowBytes);
    // the rows are looked up by the leafs' clusters
    if (f.numClusters > clusters) Refuse(f, "leaf cluster past the visibility rows, clusters", f.numClusters, clusters);
}

// Walks the light lists just as LoadSphereLightLists does later. That function reads on to each
// terminator without a bound, so the two walks must stay in step.
static void CheckLights(const mapFile_t &f) {
    for (int i = 0; i < f.numLights; i++) {
        const int leaf = LittleLongAt(f.lump[LUMP_SPHERELIGHTS] + i * SPHERELIGHT_SIZE + 28);
        if (leaf < 0 || leaf >= f.numLeafs) Refuse(f, "bad leaf in sphere light", i, leaf);
    }
    const int count = f.lumpLength[LUMP_SPHERELIGHTVIS] / 4;
    // An int count equal to the leaf count is taken to mean that the lump holds no lists;
    // LoadSphereLightLists makes the same test.
    if (count == f.numLeafs) return;
    // The lists are consumed leaf by leaf; ints left after the last leaf's
    // list belong to no leaf and are ignored.
    const byte *in = f.lump[LUMP_SPHERELIGHTVIS];
    int at = 0;
    for (int leaf = 0; leaf < f.numLeafs && at < count; leaf++) {
        // A list may open with -2 for the sun, then holds light numbers and ends with -1. A -2
        // further on is refused as a bad light.
        if (LittleLongAt(in + at * 4) == -2) at++;
        for (;;) {
            if (at >= count) Refuse(f, "sphere light list runs past the lump in leaf", leaf, count);
            const int v = LittleLongAt(in + at++ * 4);
            if (v == -1) break;
            if (v < 0 || v >= f.numLights) Refuse(f, "bad sphere light in the list of leaf", leaf, v);
        }
    }
}

static void CheckTerrainAndStatics(const mapFile_t &f) {
    for (int i = 0; i < f.numTerrain; i++) {
        const byte *in = f.lump[LUMP_TERRAIN] + i * TERRAIN_SIZE;
        if (in[1] == 0) ri.Error(ERR_DROP, "invalid map: terrain has lmapScale <= 0");
        // Read as unsigned 16 bits, the same way LoadTerrain reads it, so both see the same shader
        // number.
        CheckShaderNum(f, (uint16_t)LittleShortAt(in + 40));
        // the terrain code links patches through these: -1 or a patch
        for (int k = 0; k < 4; k++) {
            const int n = (int16_t)LittleShortAt(in + 44 + k * 2);
            if (n < -1 || n >= f.numTerrain) Refuse(f, "bad neighbour in terrain patch", i, n);
        }
    }
    // four pool entries a patch and 16-bit pool links: more patches than
    // this leave no pool size that works
    if (f.numTerrain > TERRAIN_MAX_PATCHES)
        ri.Error(ERR_DROP, "invalid map: %i terrain patches (at most %i)", f.numTerrain, TERRAIN_MAX_PATCHES);
    for (int i = 0; i < f.numTerrainIndexes; i++) {
        const int v = LittleShortAt(f.lump[LUMP_TERRAININDEXES] + i * 2);
        if (v < 0 || v >= f.numTerrain) Refuse(f, "bad patch in terrain index", i, v);
    }
    for (int i = 0; i < f.numStaticModels; i++) {
        const byte *in = f.lump[LUMP_STATICMODELDEFS] + i * STATICMODEL_SIZE;
        // The offset must be a multiple of 3: 6 starts triple 2, while 7 would start in the middle
        // of one.
        const int ofs = LittleLongAt(in + 156), count = LittleLongAt(in + 160);
        // a byte offset into the RGB triples: it must start a triple
        if (ofs < 0 || ofs % 3 || !RangeInside(ofs / 3, count, f.numStaticColors))
            Refuse(f, "colours outside the colour lump in static model", i, ofs);
    }
    for (int i = 0; i < f.numStaticIndexes; i++) {
        const int v = LittleShortAt(f.lump[LUMP_STATICMODELINDEXES] + i * 2);
        if (v < 0 || v >= f.numStaticModels) Refuse(f, "bad model in static model index", i, v);
    }
}

/* ------------------------------------------------------------- shaders */

shader_t *ShaderForShaderNum(int shaderNum, int lightmapNum) {
    // Looks in s_world's copy of the shader lump, so that copy must exist before any surface or
    // terrain patch is converted.
    if (shaderNum < 0 || shaderNum >= s_world.numShaders) ri.Error(ERR_DROP, "ShaderForShaderNum: bad num %i", shaderNum);
    if (r_vertexLight->integer || glConfig.hardwareType == 4) lightmapNum = LIGHTMAP_BY_VERTEX;
    // Comes after the vertex light choice on purpose of order: with both settings on, the white
    // image wins.
    if (r_fullbright->integer) lightmapNum = LIGHTMAP_WHITEIMAGE;
    // The name field is 64 bytes and may fill them all without a terminator, hence the extra byte.
    char name[65];
    memcpy(name, s_world.shaders + shaderNum * SHADER_SIZE, 64);
    name[64] = 0;
    shader_t *shader = R_FindShader(name, lightmapNum, qtrue, qtrue, qtrue, qtrue);
    // A shader marked as a default is exchanged for the shared default shader.
    if (shader->defaultShader) return R_DefaultShader();
    return shader;
}

// Does no range test: the shader number must have been checked already, as ParsePatch ensures by
// calling ShaderForShaderNum first.
static int MapShaderFlags(int shaderNum) { return LittleLongAt(s_world.shaders + shaderNum * SHADER_SIZE + 64); }

/* ----------------------------------------------------------- lightmaps */

static image_t **s_lightmaps;

// Intensity shown as false colour: hue from the intensity, scaled by 5
// into six sectors.
static void FalseColor(const byte in[3], byte out[4], float *brightest) {
    float intensity = (0.33f * in[0] + 0.685f * in[1] + 0.063f * in[2]) / 255.0f;
    // The weights add up to 1.078, so bright texels can pass 1 and are clamped.
    if (intensity > 1) intensity = 1;
    if (intensity > *brightest) *brightest = intensity;
    const float h = intensity * 5.0f, v = 0.5f;
    // Intensity 0.5 gives h 2.5, sector 2 and fr 0.5, hence rgb (0, 0.5, 0.25) and bytes 0, 127,
    // 63. Full intensity lands exactly on sector 5, the default case.
    const int sector = (int)h;
    const float fr = h - sector, p = 0, q = v * (1 - fr), t = v * fr;
    float rgb[3];
    switch (sector) {
        case 0: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;
        case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
        case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
        case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
        case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
        default: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
    }
    for (int i = 0; i < 3; i++) out[i] = (byte)(rgb[i] * 255);
}

static void LoadLightmaps(const mapFile_t &f) {
    R_SyncRenderThread();
    s_world.numLightmaps = 0;
    s_lightmaps = nullptr;
    if (r_vertexLight->integer || !f.numLightmaps) {
        // Takes the previous map's list away from the shader code even when this map brings no
        // lightmaps.
        R_SetShaderLightmaps(nullptr, 0);
        return;
    }
    s_lightmaps = (image_t **)LevelArray(f.numLightmaps, sizeof(image_t *));
    std::vector<byte> work(WORLD_LIGHTMAP_SIZE * WORLD_LIGHTMAP_SIZE * 4);
    byte *rgba = work.data();
    float brightest = 0;
    for (int i = 0; i < f.numLightmaps; i++) {
        const byte *src = f.lump[LUMP_LIGHTMAPS] + i * LIGHTMAP_BYTES;
        for (int t = 0; t < WORLD_LIGHTMAP_SIZE * WORLD_LIGHTMAP_SIZE; t++) {
            if (r_lightmap->integer == 2) FalseColor(src + t * 3, rgba + t * 4, &brightest);
            else ColorShift(src + t * 3, rgba + t * 4);
            // Neither conversion writes the alpha byte.
            rgba[t * 4 + 3] = 255;
        }
        char name[32];
        Com_sprintf(name, sizeof(name), "*lightmap%d", i);
        s_lightmaps[i] = R_CreateImage(name, rgba, WORLD_LIGHTMAP_SIZE, WORLD_LIGHTMAP_SIZE, qfalse, 0, qfalse, 0, 0,
                                       0, GL_ClampMode(), GL_ClampMode());
    }
    if (r_lightmap->integer == 2) ri.Printf(0, "Brightest lightmap value: %d\n", (int)(brightest * 255));
    s_world.numLightmaps = f.numLightmaps;
    // The list must be handed over before LoadSurfaces and LoadTerrain ask for shaders by lightmap
    // number.
    R_SetShaderLightmaps(s_lightmaps, f.numLightmaps);
}

/* ------------------------------------------------------------ surfaces */

static int32_t s_skipSurface[1] = {SF_SKIP};

// Only the three colour bytes go through the lighting shift; the alpha in byte 43 is copied as it
// is.
static void ReadDrawVert(const byte *in, drawVert_t *out) {
    ReadVec(in, out->xyz);
    for (int k = 0; k < 2; k++) out->st[k] = LittleFloatAt(in + 12 + k * 4);
    for (int k = 0; k < 2; k++) out->lightmap[k] = LittleFloatAt(in + 20 + k * 4);
    ReadVec(in + 28, out->normal);
    ColorShift(in + 40, out->color);
    out->color[3] = in[43];
}

// Builds the face as one block: the header, the points at VERTEXSIZE floats each, then the indexes
// at ofsIndices. The indexes stay relative to the face's own first point.
static void ParseFace(const mapFile_t &f, const byte *in, worldSurface_t *surf) {
    const int lightmapNum = LittleLongAt(in + 28);
    surf->shader = ShaderForShaderNum(LittleLongAt(in), lightmapNum);
    const int firstVert = LittleLongAt(in + 12), firstIndex = LittleLongAt(in + 20);
    int numPoints = LittleLongAt(in + 16), numIndexes = LittleLongAt(in + 24);
    // An oversized face is kept in part and drawn with the default shader rather than refusing the
    // map.
    if (numPoints > MAX_FACE_POINTS) {
        ri.Printf(1, "WARNING: MAX_FACE_POINTS exceeded: %i\n", numPoints);
        numPoints = MAX_FACE_POINTS;
        surf->shader = R_DefaultShader();
    }
    // with the points cut, triangles that reach a dropped point go too
    const bool cut = numPoints < LittleLongAt(in + 16);
    std::vector<int32_t> keptList((size_t)(numIndexes > 0 ? numIndexes : 1));
    int32_t *kept = keptList.data();
    int numKept = 0;
    for (int k = 0; k < numIndexes; k++) kept[numKept++] = LittleLongAt(f.lump[LUMP_DRAWINDEXES] + (firstIndex + k) * 4);
    if (cut) {
        int n = 0;
        // A triangle stays only if all three of its points survived the cut. One or two indexes
        // left over at the end, too few for a triangle, go as well.
        for (int k = 0; k + 2 < numKept; k += 3)
            if (kept[k] < numPoints && kept[k + 1] < numPoints && kept[k + 2] < numPoints)
                for (int j = 0; j < 3; j++) kept[n++] = kept[k + j];
        numKept = n;
    }
    const int ofsIndices = (int)offsetof(faceSurface_t, points) + numPoints * VERTEXSIZE * 4;
    const int bytes = ofsIndices + numKept * 4;
    // With few points the computed size can be smaller than the struct as declared, so the
    // struct's size is the least that is asked for.
    faceSurface_t *face = (faceSurface_t *)ri.LevelAlloc(bytes > (int)sizeof(faceSurface_t) ? bytes : (int)sizeof(faceSurface_t));
    face->surfaceType = SF_FACE;
    face->numPoints = numPoints;
    face->numIndices = numKept;
    face->ofsIndices = ofsIndices;
    float *points = &face->points[0][0];
    for (int k = 0; k < numPoints; k++) {
        drawVert_t v;
        ReadDrawVert(f.lump[LUMP_DRAWVERTS] + (firstVert + k) * DRAWVERT_SIZE, &v);
        float *p = points + k * VERTEXSIZE;
        VectorCopy(v.xyz, p);
        p[3] = v.st[0], p[4] = v.st[1], p[5] = v.lightmap[0], p[6] = v.lightmap[1];
        // Four colour bytes share the eighth float slot as raw bits; that slot must not be read or
        // changed as a float.
        memcpy(p + 7, v.color, 4);
    }
    memcpy((byte *)face + ofsIndices, kept, (size_t)numKept * 4);
    ReadVec(in + 84, face->plane.normal);
    // The distance comes from the first converted point, so the points have to be filled before
    // this; a face without points gets 0.
    face->plane.dist = numPoints ? DotProduct(points, face->plane.normal) : 0;
    SetPlaneTypeAndSigns(&face->plane);
    surf->data = &face->surfaceType;
}

static void ParsePatch(const mapFile_t &f, const byte *in, worldSurface_t *surf) {
    surf->shader = ShaderForShaderNum(LittleLongAt(in), LittleLongAt(in + 28));
    // A no-draw patch builds no grid and shares one skip record, whose type tells LoadSurfaces to
    // leave it out of the stitching.
    if (MapShaderFlags(LittleLongAt(in)) & SURF_NODRAW) {
        surf->data = s_skipSurface;
        return;
    }
    const int width = LittleLongAt(in + 96), height = LittleLongAt(in + 100), firstVert = LittleLongAt(in + 12);
    // Static, so this function must not run on two threads at once. CheckSurfaces has limited
    // width times height to this size.
    static drawVert_t points[MAX_PATCH_POINTS];
    for (int k = 0; k < width * height; k++)
        ReadDrawVert(f.lump[LUMP_DRAWVERTS] + (firstVert + k) * DRAWVERT_SIZE, &points[k]);
    vec3_t bounds[2], origin;
    ReadVec(in + 60, bounds[0]);
    ReadVec(in + 72, bounds[1]);
    // The level-of-detail sphere comes from the bounds stored in the file: its centre is their
    // middle, its radius half their diagonal. Bounds (0, 0, 0) to (8, 8, 4) give centre (4, 4, 2)
    // and radius 6.
    VectorAdd(bounds[0], bounds[1], origin);
    VectorScale(origin, 0.5f, origin);
    vec3_t d;
    VectorSubtract(bounds[0], origin, d);
    gridSurface_t *grid = R_SubdividePatchToGrid(width, height, points);
    // When no grid could be made the surface stays in the list as a skip record, so data is never
    // null.
    if (!grid) {
        surf->data = s_skipSurface;
        return;
    }
    VectorCopy(origin, grid->lodOrigin);
    grid->lodRadius = VectorLength(d);
    surf->data = &grid->surfaceType;
}

// One allocation holds the struct, then the vertexes, then the indexes. The lightmap number in the
// file is not used, and the bounds are gathered from the vertexes for CullSurface.
static void ParseTriSurf(const mapFile_t &f, const byte *in, worldSurface_t *surf) {
    surf->shader = ShaderForShaderNum(LittleLongAt(in), LIGHTMAP_BY_VERTEX);
    const int firstVert = LittleLongAt(in + 12), numVerts = LittleLongAt(in + 16);
    const int firstIndex = LittleLongAt(in + 20), numIndexes = LittleLongAt(in + 24);
    triSurface_t *tri = (triSurface_t *)ri.LevelAlloc((int)sizeof(triSurface_t) + numVerts * (int)sizeof(drawVert_t) +
                                                      numIndexes * 4);
    tri->surfaceType = SF_TRIANGLES;
    tri->numVerts = numVerts;
    tri->numIndexes = numIndexes;
    tri->verts = (drawVert_t *)(tri + 1);
    tri->indexes = (int32_t *)(tri->verts + numVerts);
    ClearBounds(tri->bounds[0], tri->bounds[1]);
    for (int k = 0; k < numVerts; k++) {
        ReadDrawVert(f.lump[LUMP_DRAWVERTS] + (firstVert + k) * DRAWVERT_SIZE, &tri->verts[k]);
        AddPointToBounds(tri->verts[k].xyz, tri->bounds[0], tri->bounds[1]);
    }
    for (int k = 0; k < numIndexes; k++) tri->indexes[k] = LittleLongAt(f.lump[LUMP_DRAWINDEXES] + (firstIndex + k) * 4);
    surf->data = &tri->surfaceType;
}

static void ParseFlare(const byte *in, worldSurface_t *surf) {
    surf->shader = ShaderForShaderNum(LittleLongAt(in), LIGHTMAP_BY_VERTEX);
    flareSurface_t *flare = (flareSurface_t *)ri.LevelAlloc((int)sizeof(flareSurface_t));
    flare->surfaceType = SF_FLARE;
    // Flares reuse offsets that hold other things for other types: the colour at 60 is where a
    // patch keeps the first corner of its bounds.
    ReadVec(in + 48, flare->origin);
    ReadVec(in + 84, flare->normal);
    ReadVec(in + 60, flare->color);
    surf->data = &flare->surfaceType;
}

static void LoadSurfaces(const mapFile_t &f) {
    s_world.numSurfaces = f.numSurfaces;
    s_world.surfaces = (worldSurface_t *)LevelArray(f.numSurfaces, sizeof(worldSurface_t));
    int counts[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < f.numSurfaces; i++) {
        const byte *in = f.lump[LUMP_SURFACES] + i * SURFACE_SIZE;
        worldSurface_t *surf = &s_world.surfaces[i];
        // Fog i of the file lives at entry i + 1, as LoadFogs stores it, so -1 becomes 0.
        surf->fogIndex = LittleLongAt(in + 4) + 1;
        const int type = LittleLongAt(in + 8);
        counts[type]++;
        switch (type) {
            case MST_PLANAR: ParseFace(f, in, surf); break;
            case MST_PATCH: ParsePatch(f, in, surf); break;
            case MST_TRIANGLE_SOUP: ParseTriSurf(f, in, surf); break;
            default: ParseFlare(in, surf); break;
        }
        // Sky surfaces keep their own shader even in single-shader mode.
        if (r_singleShader->integer && !surf->shader->isSky) surf->shader = R_DefaultShader();
    }
    // the stitch and the move to level memory free the grids they replace:
    // note which surfaces hold grids before, and write the new ones back
    std::vector<int> gridSurfaces;
    std::vector<gridSurface_t *> grids;
    for (int i = 0; i < f.numSurfaces; i++) {
        // Patches turned into skip records share one object and must not reach the stitching.
        if (*s_world.surfaces[i].data != SF_GRID) continue;
        gridSurfaces.push_back(i);
        grids.push_back((gridSurface_t *)s_world.surfaces[i].data);
    }
    if (!grids.empty()) {
        R_StitchAllPatches(grids.data(), (int)grids.size());
        // Entry k of both lists belongs together, so the stitch may replace a grid but must leave
        // it at the same place in the array.
        for (size_t k = 0; k < grids.size(); k++) s_world.surfaces[gridSurfaces[k]].data = &grids[k]->surfaceType;
    }
    ri.Printf(0, "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", counts[MST_PLANAR], counts[MST_PATCH],
              counts[MST_TRIANGLE_SOUP], counts[MST_FLARE]);
}

/* ------------------------------------------------------ planes and tree */

static void LoadPlanes(const mapFile_t &f) {
    // twice as many as the file holds: later code may add its own
    s_world.planes = (cplane_t *)LevelArray((int64_t)f.numPlanes * 2, sizeof(cplane_t));
    // Counts only the planes that are filled in, not the spare room behind them.
    s_world.numPlanes = f.numPlanes;
    for (int i = 0; i < f.numPlanes; i++) {
        cplane_t *out = &s_world.planes[i];
        ReadVec(f.lump[LUMP_PLANES] + i * PLANE_SIZE, out->normal);
        out->dist = LittleFloatAt(f.lump[LUMP_PLANES] + i * PLANE_SIZE + 12);
        SetPlaneTypeAndSigns(out);
    }
}

// Stores pointers into the surface array, so it runs after LoadSurfaces and before
// LoadNodesAndLeafs, whose leafs point into this list.
static void LoadMarkSurfaces(const mapFile_t &f) {
    s_world.numMarkSurfaces = f.numLeafSurfaces;
    s_world.marksurfaces = (worldSurface_t **)LevelArray(f.numLeafSurfaces, sizeof(worldSurface_t *));
    for (int i = 0; i < f.numLeafSurfaces; i++)
        s_world.marksurfaces[i] = &s_world.surfaces[LittleLongAt(f.lump[LUMP_LEAFSURFACES] + i * 4)];
}

static void ReadIntBounds(const byte *in, worldNode_t *out) {
    for (int k = 0; k < 3; k++) {
        out->mins[k] = (float)LittleLongAt(in + k * 4);
        out->maxs[k] = (float)LittleLongAt(in + 12 + k * 4);
    }
}

// Puts the nodes and then the leafs into a single array, so one pointer type serves both and
// numDecisionNodes marks where the leafs begin.
static void LoadNodesAndLeafs(const mapFile_t &f) {
    const int numNodes = f.numNodes, numLeafs = f.numLeafs;
    s_world.nodes = (worldNode_t *)LevelArray((int64_t)numNodes + numLeafs, sizeof(worldNode_t));
    s_world.numNodes = numNodes + numLeafs;
    s_world.numDecisionNodes = numNodes;
    worldNode_t *leafs = s_world.nodes + numNodes;
    for (int i = 0; i < numNodes; i++) {
        const byte *in = f.lump[LUMP_NODES] + i * NODE_SIZE;
        worldNode_t *out = &s_world.nodes[i];
        // This value is how the walks tell a node from a leaf.
        out->contents = -1;
        out->plane = &s_world.planes[LittleLongAt(in)];
        ReadIntBounds(in + 12, out);
        for (int j = 0; j < 2; j++) {
            const int child = LittleLongAt(in + 4 + j * 4);
            // With 10 nodes, child -3 is leafs[2], which is nodes[12].
            out->children[j] = child >= 0 ? &s_world.nodes[child] : &leafs[-1 - child];
        }
    }
    for (int i = 0; i < numLeafs; i++) {
        const byte *in = f.lump[LUMP_LEAFS] + i * LEAF_SIZE;
        worldNode_t *out = &leafs[i];
        out->cluster = LittleLongAt(in);
        out->area = LittleLongAt(in + 4);
        ReadIntBounds(in + 8, out);
        out->firstMarkSurface = s_world.marksurfaces + LittleLongAt(in + 32);
        out->numMarkSurfaces = LittleLongAt(in + 36);
        // Terrain and static model lists are kept as start indexes, because the arrays they refer
        // to are loaded only later.
        out->firstTerrainPatch = LittleLongAt(in + 48);
        out->numTerrainPatches = LittleLongAt(in + 52);
        out->firstStaticModel = LittleLongAt(in + 56);
        out->numStaticModels = LittleLongAt(in + 60);
    }
    s_world.numClusters = f.numClusters;
    // each node is the child of one earlier node, so one pass sets parents
    s_world.nodes[0].parent = nullptr;
    for (int i = 0; i < numNodes; i++)
        for (int j = 0; j < 2; j++) s_world.nodes[i].children[j]->parent = &s_world.nodes[i];
}

/* ----------------------------------------------- fogs and brush models */

static void LoadFogs(const mapFile_t &f) {
    // Entry 0 is left for surfaces without fog.
    s_world.numFogs = f.numFogs + 1;
    s_world.fogs = (worldFog_t *)LevelArray(s_world.numFogs, sizeof(worldFog_t));
    for (int i = 0; i < f.numFogs; i++) {
        const byte *in = f.lump[LUMP_FOGS] + i * FOG_SIZE;
        worldFog_t *out = &s_world.fogs[i + 1];
        out->originalBrushNumber = LittleLongAt(in + 256);
        const int firstSide = LittleLongAt(f.lump[LUMP_BRUSHES] + out->originalBrushNumber * BRUSH_SIZE);
        auto sidePlane = [&](int side) {
            return &s_world.planes[LittleLongAt(f.lump[LUMP_BRUSHSIDES] + (firstSide + side) * BRUSHSIDE_SIZE)];
        };
        for (int axis = 0; axis < 3; axis++) {
            // Sides come in pairs per axis, the negative one first. A box starting at x -64 has a
            // side with normal (-1, 0, 0) and dist 64, hence the sign change; the positive side's
            // dist is the upper bound as it stands.
            out->bounds[0][axis] = -sidePlane(axis * 2)->dist;
            out->bounds[1][axis] = sidePlane(axis * 2 + 1)->dist;
        }
        char name[257];
        memcpy(name, in, 256);
        name[256] = 0;
        const shader_t *shader = R_FindShader(name, LIGHTMAP_NONE, qtrue, qtrue, qtrue, qtrue);
        VectorCopy(shader->fogParms.color, out->color);
        out->depthForOpaque = shader->fogParms.depthForOpaque;
        for (int k = 0; k < 3; k++) {
            const float c = out->color[k] * tr.identityLight * 255;
            // Clamped before the cast, since converting a float outside the byte's range is
            // undefined.
            out->colorInt[k] = (byte)(c > 255 ? 255 : c < 0 ? 0 : c);
        }
        out->colorInt[3] = 255;
        // A depth below 1 counts as 1, which also rules out a division by zero. A depth of 512
        // gives 1 / 4096.
        out->tcScale = 1.0f / ((out->depthForOpaque > 1 ? out->depthForOpaque : 1) * 8);
        const int visibleSide = LittleLongAt(in + 260);
        if (visibleSide != -1) {
            const cplane_t *p = sidePlane(visibleSide);
            out->hasSurface = 1;
            // Normal and distance are both negated: a side (0, 0, 1) at 128 is stored as (0, 0,
            // -1) with -128.
            for (int k = 0; k < 3; k++) out->surface[k] = -p->normal[k];
            out->surface[3] = -p->dist;
        }
    }
}

static void LoadBrushModels(const mapFile_t &f) {
    s_world.numBModels = f.numModels;
    s_world.bmodels = (brushModel_t *)LevelArray(f.numModels, sizeof(brushModel_t));
    for (int i = 0; i < f.numModels; i++) {
        const byte *in = f.lump[LUMP_MODELS] + i * MODEL_SIZE;
        brushModel_t *out = &s_world.bmodels[i];
        ReadVec(in, out->bounds[0]);
        ReadVec(in + 12, out->bounds[1]);
        // Points into the surface array, so LoadSurfaces must have run.
        out->firstSurface = s_world.surfaces + LittleLongAt(in + 24);
        out->numSurfaces = LittleLongAt(in + 28);
    }
}

static void RegisterBrushModels(void) {
    for (int i = 0; i < s_world.numBModels; i++) {
        model_t *mod = R_AllocModel();
        if (!mod) {
            ri.Printf(1, "WARNING: no model slot for brush model *%d\n", i);
            // Models after the first failure get no entry either, so the names "*0", "*1" and so
            // on that do exist have no gaps.
            return;
        }
        Com_sprintf(mod->name, sizeof(mod->name), "*%d", i);
        mod->type = MOD_BRUSH;
        mod->data = &s_world.bmodels[i];
    }
}

/* ------------------------------------------------------------ visibility */

void RE_SetWorldVisData(const byte *vis) { wl.externalVis = vis; }

static void LoadVisibility(const mapFile_t &f) {
    // Gives a byte, not just a bit, for each leaf cluster, rounded up to 64: 5 clusters take 64
    // bytes and 65 take 128. The size uses the count from the leafs, before the lump's own count
    // replaces it.
    const int rowLength = (s_world.numClusters + 63) & ~63;
    s_world.novis = (byte *)LevelArray(rowLength, 1);
    memset(s_world.novis, 0xFF, (size_t)rowLength);
    const int len = f.lumpLength[LUMP_VISIBILITY];
    if (!len) return;
    const byte *in = f.lump[LUMP_VISIBILITY];
    // From here on the lump's count is in force. CheckVisibility made sure that it is no smaller
    // than the leafs' count.
    s_world.numClusters = LittleLongAt(in);
    s_world.clusterBytes = LittleLongAt(in + 4);
    if (wl.externalVis) {
        // Used with the cluster count and row length from the lump, so the outside rows must have
        // the same layout. Without a lump they are not used at all.
        s_world.vis = wl.externalVis;
    } else {
        byte *rows = (byte *)LevelArray(len - 8, 1);
        memcpy(rows, in + 8, (size_t)(len - 8));
        s_world.vis = rows;
    }
}

/* ---------------------------------------------------------- light grid */

static void LoadLightGrid(const mapFile_t &f) {
    const vec3_t spacing = {LIGHT_GRID_X, LIGHT_GRID_Y, LIGHT_GRID_Z};
    const brushModel_t *world = &s_world.bmodels[0];
    int64_t points = 1;
    bool fits = true;
    for (int i = 0; i < 3; i++) {
        s_world.lightGridSize[i] = spacing[i];
        s_world.lightGridInverseSize[i] = 1.0f / spacing[i];
        // Grid points sit on whole multiples of the spacing inside the bounds. With a spacing of
        // 64, bounds -100 to 200 give lo -1 and hi 3: five points, from -64 to 192.
        const double lo = ceil(world->bounds[0][i] / spacing[i]), hi = floor(world->bounds[1][i] / spacing[i]);
        // bounds far outside any map would not fit an int
        if (!(fabs(lo) < 1e7 && fabs(hi) < 1e7) || hi < lo) {
            fits = false;
            continue;
        }
        s_world.lightGridOrigin[i] = spacing[i] * (float)lo;
        s_world.lightGridBounds[i] = (int)(hi - lo) + 1;
        points *= s_world.lightGridBounds[i];
    }
    const int len = f.lumpLength[LUMP_LIGHTGRID];
    // Each point takes 8 bytes. A grid of another size only costs the map its light grid; the load
    // goes on with a warning.
    if (!fits || points * 8 != len) {
        ri.Printf(1, "WARNING: light grid mismatch\n");
        s_world.lightGridData = nullptr;
        return;
    }
    s_world.lightGridData = (byte *)LevelArray(len, 1);
    memcpy(s_world.lightGridData, f.lump[LUMP_LIGHTGRID], (size_t)len);
    for (int64_t p = 0; p < points; p++) {
        byte *point = s_world.lightGridData + p * 8;
        ColorShift(point, point);
        // Each point carries two colours, at bytes 0 and 3; the last two bytes stay as they are in
        // the file.
        ColorShift(point + 3, point + 3);
    }
}

/* -------------------------------------------------------- sphere lights */

static void LoadSphereLights(const mapFile_t &f) {
    r_numSphereLights = f.numLights;
    // Leafs follow the nodes in the array, so LoadNodesAndLeafs must come first.
    worldNode_t *leafs = s_world.nodes + s_world.numDecisionNodes;
    for (int i = 0; i < f.numLights; i++) {
        const byte *in = f.lump[LUMP_SPHERELIGHTS] + i * SPHERELIGHT_SIZE;
        sphereLight_t *out = &r_sphereLights[i];
        ReadVec(in, out->origin);
        ReadVec(in + 12, out->color);
        out->intensity = LittleFloatAt(in + 24);
        out->leaf = &leafs[LittleLongAt(in + 28)];
        out->flags[0] = LittleLongAt(in + 32);
        out->flags[1] = LittleLongAt(in + 36);
        ReadVec(in + 40, out->direction);
        out->factor = LittleFloatAt(in + 52);
    }
}

// Gives each leaf an array of light pointers, measuring its list first and filling it in a second
// pass from start. The terminator ends up in neither the length nor the array.
static void LoadSphereLightLists(const mapFile_t &f) {
    memset(&r_sunLight, 0, sizeof(r_sunLight));
    const int count = f.lumpLength[LUMP_SPHERELIGHTVIS] / 4;
    if (count == f.numLeafs) return;
    const byte *in = f.lump[LUMP_SPHERELIGHTVIS];
    worldNode_t *leafs = s_world.nodes + s_world.numDecisionNodes;
    int at = 0;
    for (int leaf = 0; leaf < f.numLeafs && at < count; leaf++) {
        const int start = at;
        int length = 0;
        // The sun marker counts as one entry: the ints -2, 5, -1 give length 2 and the list sun,
        // light 5.
        if (LittleLongAt(in + at * 4) == -2) at++, length++;
        while (LittleLongAt(in + at++ * 4) != -1) length++;
        if (!length) continue;
        sphereLight_t **list = (sphereLight_t **)LevelArray(length, sizeof(sphereLight_t *));
        int n = 0, k = start;
        if (LittleLongAt(in + k * 4) == -2) {
            list[n++] = &r_sunLight;
            // Sets every bit of the pointer as a mark for the sun, which sits in no leaf. It may
            // be compared but never followed.
            memset(&r_sunLight.leaf, 0xFF, sizeof(r_sunLight.leaf));
            k++;
        }
        for (; n < length; k++) list[n++] = &r_sphereLights[LittleLongAt(in + k * 4)];
        leafs[leaf].lights = list;
        leafs[leaf].numLights = length;
    }
}

/* ------------------------------------------------ terrain and statics */

static void LoadTerrain(const mapFile_t &f) {
    s_world.numTerrainPatches = f.numTerrain;
    s_world.terrainPatches = (terrainPatch_t *)LevelArray(f.numTerrain, sizeof(terrainPatch_t));
    for (int i = 0; i < f.numTerrain; i++) {
        const byte *in = f.lump[LUMP_TERRAIN] + i * TERRAIN_SIZE;
        terrainPatch_t *out = &s_world.terrainPatches[i];
        out->flags = in[0];
        out->lmapStep = (float)(in[1] / 64);
        // A stored scale of 16 gives 16 * 8 + 1 = 129.
        out->lmapSize = in[1] * 8 + 1;
        // The half step aims at the middle of a texel: texel 0 of 128 gives 0.5 / 128.
        out->s = (in[2] + 0.5f) / 128.0f;
        out->t = (in[3] + 0.5f) / 128.0f;
        for (int k = 0; k < 8; k++) (&out->texCoord[0][0][0])[k] = LittleFloatAt(in + 4 + k * 4);
        // The position is a signed cell number in steps of 64 units: -3 becomes -192.
        out->x = (float)((int8_t)in[36] * 64);
        out->y = (float)((int8_t)in[37] * 64);
        out->z0 = (float)LittleShortAt(in + 38);
        out->shader = ShaderForShaderNum((uint16_t)LittleShortAt(in + 40), (uint16_t)LittleShortAt(in + 42));
        for (int k = 0; k < 4; k++) out->neighbours[k] = (int16_t)LittleShortAt(in + 44 + k * 2);
        for (int k = 0; k < 126; k++) {
            const uint16_t v = (uint16_t)LittleShortAt(in + 52 + k * 2);
            // The file holds two trees of 63 nodes one after the other, so entry 70 is node 7 of
            // the second.
            auto &node = out->varTree[k / 63][k % 63];
            // The low 11 bits are the variance and the top 4 go to bytes[0]; bit 11 is dropped.
            // The value 0x3005 gives variance 5 and 3.
            node.variance = (float)(v & 0x7FF);
            node.bytes[0] = (byte)(v >> 12);
        }
        memcpy(out->heightmap, in + 304, 81);
        int highest = 0;
        for (int k = 0; k < 81; k++) highest = in[304 + k] > highest ? in[304 + k] : highest;
        // Twice the largest of the 81 samples: a peak of 100 gives 200.
        out->maxHeight = highest * 2;
    }
    s_world.numTerrainIndexes = f.numTerrainIndexes;
    s_world.terrainIndexes = (terrainPatch_t **)LevelArray(f.numTerrainIndexes, sizeof(terrainPatch_t *));
    for (int i = 0; i < f.numTerrainIndexes; i++)
        s_world.terrainIndexes[i] = &s_world.terrainPatches[LittleShortAt(f.lump[LUMP_TERRAININDEXES] + i * 2)];
}

static void LoadStaticModels(const mapFile_t &f) {
    s_world.numStaticModelData = f.numStaticColors;
    // Widens the colours from three bytes to four, with alpha set to 255.
    s_world.staticModelData = (byte *)LevelArray(f.numStaticColors, 4);
    for (int i = 0; i < f.numStaticColors; i++) {
        memcpy(s_world.staticModelData + i * 4, f.lump[LUMP_STATICMODELDATA] + i * 3, 3);
        s_world.staticModelData[i * 4 + 3] = 255;
    }
    s_world.numStaticModels = f.numStaticModels;
    s_world.staticModels = (staticModel_t *)LevelArray(f.numStaticModels, sizeof(staticModel_t));
    for (int i = 0; i < f.numStaticModels; i++) {
        const byte *in = f.lump[LUMP_STATICMODELDEFS] + i * STATICMODEL_SIZE;
        staticModel_t *out = &s_world.staticModels[i];
        // Takes 127 of the 128 bytes, leaving the last for a terminator that the file may lack.
        memcpy(out->model, in, 127);
        out->model[127] = 0;
        ReadVec(in + 128, out->origin);
        ReadVec(in + 140, out->angles);
        out->scale = LittleFloatAt(in + 152);
        // Moves the byte offset from three-byte to four-byte colours: 6, the start of triple 2,
        // becomes 8. The division is exact because CheckTerrainAndStatics refused offsets that are
        // not multiples of 3.
        out->firstVertexData = LittleLongAt(in + 156) * 4 / 3;
        out->numVertexData = LittleLongAt(in + 160);
    }
    s_world.numStaticModelIndexes = f.numStaticIndexes;
    s_world.staticModelIndexes = (staticModel_t **)LevelArray(f.numStaticIndexes, sizeof(staticModel_t *));
    for (int i = 0; i < f.numStaticIndexes; i++)
        s_world.staticModelIndexes[i] = &s_world.staticModels[LittleShortAt(f.lump[LUMP_STATICMODELINDEXES] + i * 2)];
}

/* -------------------------------------------------------------- loading */

namespace {
// The file buffer, freed however the load ends.
struct MapBuffer {
    ~MapBuffer() {
        if (data) ri.FS_FreeFile(data);
    }
    void *data = nullptr;
};
}  // namespace

// Runs all the checks, then the conversions, whose order matters because later ones store pointers
// into the arrays of earlier ones. The name, the check results and the file bytes are used only
// during this call.
void RE_LoadWorldMap(const char *name) {
    wl.progress = 52;
    Progress();
    VectorSet(r_sunDirection, 0.45f, 0.3f, 0.9f);
    VectorNormalize(r_sunDirection);
    rsc.worldLoaded = qtrue;

    MapBuffer buffer;
    const int length = ri.FS_ReadFile(name, &buffer.data);
    if (length < 1 || !buffer.data) ri.Error(ERR_DROP, "RE_LoadWorldMap: %s not found", name);

    mapFile_t f;
    memset(&f, 0, sizeof(f));
    f.name = name;
    f.data = (const byte *)buffer.data;
    f.length = length;
    // The header gives the lumps and the counts give the limits, so these two lead.
    // CheckVisibility must follow CheckTree, which finds numClusters.
    CheckHeader(&f);
    CheckCounts(&f);
    CheckSurfaces(f);
    CheckTree(&f);
    CheckFogsAndModels(f);
    CheckVisibility(f);
    CheckLights(f);
    CheckTerrainAndStatics(f);
    Progress();

    // The last world goes now: its arrays die with the level memory.
    r_world = nullptr;
    // Leaves each pointer null and each count zero, which the loaders rely on where they return
    // early, as LoadVisibility does for an empty lump.
    memset(&s_world, 0, sizeof(s_world));
    Q_strncpyz(s_world.name, name, sizeof(s_world.name));
    COM_StripExtension(COM_SkipPath(name), s_world.baseName, sizeof(s_world.baseName));

    s_world.numShaders = f.numShaders;
    // A copy of its own, since the file buffer is freed when this function ends and the record
    // goes on holding the pointer.
    s_world.shaders = (byte *)LevelArray((int64_t)f.numShaders * SHADER_SIZE, 1);
    if (f.numShaders) memcpy(s_world.shaders, f.lump[LUMP_SHADERS], (size_t)f.numShaders * SHADER_SIZE);
    Progress();
    LoadPlanes(f);
    Progress();
    LoadLightmaps(f);
    Progress();
    LoadSurfaces(f);
    Progress();
    LoadMarkSurfaces(f);
    Progress();
    LoadNodesAndLeafs(f);
    Progress();
    LoadFogs(f);
    Progress();
    LoadBrushModels(f);
    Progress();
    LoadVisibility(f);
    Progress();
    // Needs LoadBrushModels before it for the bounds of model 0.
    LoadLightGrid(f);
    Progress();
    LoadSphereLights(f);
    LoadSphereLightLists(f);
    Progress();
    LoadTerrain(f);
    Progress();
    LoadStaticModels(f);
    Progress();

    // Comes after the last conversion, so the model table gets only models whose surfaces are
    // complete.
    RegisterBrushModels();
    Q_strncpyz(tr.world, s_world.baseName, sizeof(tr.world));
    // The world becomes visible to the rest of the renderer here, ahead of the per-map start.
    r_world = &s_world;
    R_WorldPerMapStart(&s_world);
    // The steps above use ticks 52 to 66; the closing one is *116 however many steps there are.
    wl.progress = 116;
    Progress();
}

// Drops only the pointer and frees nothing. Functions such as R_MarkLeaves and R_AddWorldSurfaces
// then return early, while R_PointInLeaf raises a drop error.
void R_ForgetWorld(void) { r_world = nullptr; }
