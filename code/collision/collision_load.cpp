// Loading the collision part of a version-19 map into the clip map `cm`.
//
// The whole file is read first (CM_LoadMap) and parsed from memory
// (CM_LoadMapFromBuffer), so the same path serves the server, the client-game
// module and the fuzzer. Each lump is copied into temporary memory before its
// reader runs, which keeps every record read aligned. Every count, offset and
// index taken from the file is checked against what was actually loaded
// before it is used; a map that fails a check is refused with a drop error.
#include "collision/clipmap.h"

#include <cstring>

#include "core/alias.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "core/zone.h"

/* ---------------------------------------------------------- file layout */

enum {
    // Each value is a lump's position in the header's directory, so it cannot be renumbered. The
    // numbers skipped here are lumps this loader does not read.
    LUMP_SHADERS = 0,
    LUMP_PLANES = 1,
    LUMP_SURFACES = 3,
    LUMP_DRAWVERTS = 4,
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
    // Counts the whole directory, unread lumps included, because HEADER_SIZE and the directory
    // arrays depend on it.
    HEADER_LUMPS = 28
};

enum {
    // Twelve bytes come before the directory, then an offset and a length of 4 bytes each per
    // lump: 12 + 28 * 8 = 236.
    HEADER_SIZE = 12 + HEADER_LUMPS * 8,
    // These are record sizes in the file, not sizeof of the structs in memory. The readers step by
    // them and pick fields at byte offsets, so the memory structs may change freely. A shader is a
    // 64-byte name, three ints and another 64-byte name: 64 + 12 + 64 = 140.
    SHADER_SIZE = 140,
    PLANE_SIZE = 16,
    SURFACE_SIZE = 108,
    DRAWVERT_SIZE = 44,
    LEAF_SIZE = 64,
    NODE_SIZE = 36,
    SIDEEQUATION_SIZE = 32,
    BRUSHSIDE_SIZE = 12,
    BRUSH_SIZE = 12,
    MODEL_SIZE = 40,
    TERRAIN_SIZE = 388,
    TERRAININDEX_SIZE = 2
};

/* ---------------------------------------------------------------- state */

clipMap_t cm;
// Null until the first load runs CM_RegisterCvars.
cvar_t *cm_noAreas;
cvar_t *cm_noCurves;
cvar_t *cm_playerCurveClip;
cvar_t *cm_FCMcacheall;
cvar_t *cm_FCMdebug;
cvar_t *cm_ter_usesphere;

// What the loader keeps between loads, beside `cm`.
static struct {
    // A client load that finds its map already loaded reads no file and takes its checksum from
    // here.
    int lastChecksum;
    int numSideEquationsLoaded;  // for the sizes report
    // Borrowed from the caller, not copied, and not reset afterwards, so it may be read only while
    // a parse is running.
    const char *loadingName;     // the map being parsed, for error messages
} loader;

// The map file being parsed.
typedef struct {
    const char *name;
    const byte *data;
    int length;
    // Offsets and lengths stand here as the file gives them; CM_LoadLump checks a pair only when
    // that lump is asked for.
    int fileofs[HEADER_LUMPS];
    int filelen[HEADER_LUMPS];
} mapFile_t;

// A lump's temporary copy, returned when the reader is done or an error unwinds.
struct LumpBuffer {
    // Lets one buffer serve many lumps in turn. The pointer and length must be cleared too,
    // because CM_LoadLump does not set them for an empty lump.
    void release() {
        block.reset();
        data = nullptr;
        length = 0;
    }
    ZoneBlock block;
    // A view into block, which owns the memory; null for an empty lump.
    byte *data = nullptr;
    int length = 0;
};

/* ------------------------------------------------------ private helpers */

static void Progress(int marker) {
    // Sixteen bytes hold the star, any int (at most 11 characters) and the terminator.
    char text[16];
    Com_sprintf(text, sizeof(text), "*%i", marker);
    Com_LoadResource(text);
}

// Takes the map name from the loader record because RecordCount has no file at hand. It must not
// return: the callers go on as if the size were good.
[[noreturn]] static void FunnyLump(void) {
    Com_Error(ERR_DROP, "CM_LoadMap: funny lump size in %s", loader.loadingName);
}

// True when first..first+count-1 lies inside 0..total-1 (an empty range
// anywhere in 0..total is fine).
static bool RangeInside(int first, int count, int total) {
    // The sum is made in 64 bits. With first 2147483647 and count 1 an int sum would overflow,
    // while here 2147483648 is compared with total and refused.
    return first >= 0 && count >= 0 && (int64_t)first + count <= total;
}

// An empty lump has no records and takes no memory.
static void *StaticArray(int64_t count, size_t recordSize) {
    // A null result is normal for a count of zero, so callers must let the count, not the pointer,
    // decide whether to read.
    if (count <= 0 || !recordSize) return nullptr;
    return Z_StaticMalloc((size_t)count * recordSize);
}

// Reads one lump into a temporary buffer and returns its record count.
static int CM_LoadLump(const mapFile_t *file, int lump, LumpBuffer *buffer, int recordSize) {
    const int ofs = file->fileofs[lump];
    const int len = file->filelen[lump];
    buffer->release();
    // An offset equal to the file length passes, since an empty lump may sit at the very end.
    if (ofs < 0 || ofs > file->length) Com_Error(ERR_DROP, "CM_LoadLump: Error seeking to lump.");
    if (len < 0 || (int64_t)ofs + len > file->length)
        Com_Error(ERR_DROP, "CM_LoadLump: lump %i of %s runs past the end of the file", lump,
                  file->name);
    if (len > 0) {
        buffer->block.reset(Z_TempMalloc(len));
        buffer->data = buffer->block.as<byte>();
        memcpy(buffer->data, file->data + ofs, len);
        buffer->length = len;
    }
    // Rounds down and ignores a remainder; the refusal of partial records is left to RecordCount.
    // Only the side equation load uses this result.
    return recordSize ? len / recordSize : 0;
}

static int RecordCount(const LumpBuffer &lump, int recordSize) {
    // For 140-byte records a length of 280 gives 2, while 281 leaves a remainder and is refused.
    if (lump.length % recordSize) FunnyLump();
    return lump.length / recordSize;
}

/* --------------------------------------------------------- lump readers */

// Also hands back the shaders' patch subdivisions, one per shader.
static void CMod_LoadShaders(const LumpBuffer &lump, ZoneBlock *subdivisionList) {
    // Shaders are read first because patches, brush sides, brushes and terrain all check their
    // shader numbers against cm.numShaders and copy flags from here.
    const int count = RecordCount(lump, SHADER_SIZE);
    if (count < 1) Com_Error(ERR_DROP, "Map with no shaders");
    cm.numShaders = count;
    cm.shaders = (cshader_t *)StaticArray(count, sizeof(cshader_t));
    cm.fenceMasks = nullptr;
    // cshader_t has no field for the subdivisions. They live in temporary memory owned by
    // CM_ParseMap, which passes them on to CMod_LoadPatches.
    subdivisionList->reset(Z_TempMalloc(count * sizeof(int)));
    int *subdivisions = subdivisionList->as<int>();
    for (int i = 0; i < count; i++) {
        const byte *in = lump.data + i * SHADER_SIZE;
        cshader_t *out = &cm.shaders[i];
        // Copies 63 of the field's 64 bytes and sets the last to zero, so a name that fills the
        // field is cut by one character but still ends.
        memcpy(out->name, in, 63);
        out->name[63] = 0;
        out->surfaceFlags = LittleLongAt(in + 64);
        out->contentFlags = LittleLongAt(in + 68);
        subdivisions[i] = LittleLongAt(in + 72);
        char fence[64];
        // The second name starts after the first one and three ints, at 64 + 12 = 76, and gets the
        // same forced ending.
        memcpy(fence, in + 76, 63);
        fence[63] = 0;
        out->fenceMask = CM_FindFenceMask(fence);
    }
}

static void CMod_LoadPlanes(const LumpBuffer &lump) {
    const int count = RecordCount(lump, PLANE_SIZE);
    if (count < 1) Com_Error(ERR_DROP, "Map with no planes");
    cm.numPlanes = count;
    // The BOX_PLANES extra slots are for the temporary box model. cm.numPlanes leaves them out, so
    // no index from the file can reach them. Nodes and brush sides keep pointers into this array,
    // so it must not move after this.
    cm.planes = (cplane_t *)StaticArray((int64_t)count + BOX_PLANES, sizeof(cplane_t));
    for (int i = 0; i < count; i++) {
        const byte *in = lump.data + i * PLANE_SIZE;
        cplane_t *out = &cm.planes[i];
        for (int j = 0; j < 3; j++) out->normal[j] = LittleFloatAt(in + j * 4);
        out->dist = LittleFloatAt(in + 12);
        // The type and the sign bits are derived from the normal, so both steps must follow the
        // loop that fills it.
        out->type = (byte)CM_PlaneTypeForNormal(out->normal);
        SetPlaneSignbits(out);
    }
}

static void CMod_LoadPatches(const mapFile_t *file, const LumpBuffer &surfLump,
                             const LumpBuffer &vertLump, const int *subdivisions) {
    const int count = RecordCount(surfLump, SURFACE_SIZE);
    if (vertLump.length % DRAWVERT_SIZE) FunnyLump();
    const int numVerts = vertLump.length / DRAWVERT_SIZE;

    cm.numSurfaces = count;
    // One slot for each surface of the file, not for each patch, so that the leaf surface lists
    // can use the file's surface numbers unchanged.
    cm.surfaces = (cPatch_t **)StaticArray(count, sizeof(cPatch_t *));

    vec3_t points[MAX_PATCH_VERTS];
    for (int i = 0; i < count; i++) {
        const byte *in = surfLump.data + i * SURFACE_SIZE;
        // Only patches are built here. A surface skipped by this test or by the contents test
        // below still keeps its slot number.
        if (LittleLongAt(in + 8) != MF_SURFACE_PATCH) continue;
        const int shaderNum = LittleLongAt(in);
        if (shaderNum < 0 || shaderNum >= cm.numShaders)
            Com_Error(ERR_DROP, "CM_LoadMap: %s: surface %i has bad shaderNum %i", file->name, i,
                      shaderNum);
        const cshader_t *shader = &cm.shaders[shaderNum];
        if (!(shader->contentFlags & PATCH_COLLIDE_CONTENTS)) continue;

        const int width = LittleLongAt(in + 96);
        const int height = LittleLongAt(in + 100);
        const int firstVert = LittleLongAt(in + 12);
        // The signs are tested before the product: -3 x -3 would give 9 points and pass the size
        // limit below.
        if (width < 0 || height < 0)
            Com_Error(ERR_DROP, "CM_LoadMap: %s: patch %i has bad size %i x %i", file->name, i,
                      width, height);
        const int64_t numPoints = (int64_t)width * height;
        // Keeps the loop below inside the points array and makes the cast of numPoints to int
        // lossless.
        if (numPoints > MAX_PATCH_VERTS) Com_Error(ERR_DROP, "ParseMesh: MAX_PATCH_VERTS");
        if (!RangeInside(firstVert, (int)numPoints, numVerts))
            Com_Error(ERR_DROP, "CM_LoadMap: %s: patch %i vertexes lie outside the vertex lump",
                      file->name, i);
        for (int j = 0; j < numPoints; j++) {
            // The position is the first 12 bytes of the 44-byte vertex; the rest is not read. The
            // points array is reused, so each patch overwrites the one before.
            const byte *v = vertLump.data + (int64_t)(firstVert + j) * DRAWVERT_SIZE;
            for (int k = 0; k < 3; k++) points[j][k] = LittleFloatAt(v + k * 4);
        }

        cPatch_t *patch = (cPatch_t *)Z_StaticMalloc(sizeof(cPatch_t));
        patch->surfaceFlags = shader->surfaceFlags;
        patch->contents = shader->contentFlags;
        patch->shaderNum = shaderNum;
        // Sixteen is the floor: a shader value of 0 or 4 becomes 16, while 32 stays 32. The facets
        // are built with this adjusted value, not the shader's.
        patch->subdivisions = subdivisions[shaderNum] < 16 ? 16 : subdivisions[shaderNum];
        patch->collide = CM_GeneratePatchFacets(width, height, points, patch->subdivisions);
        cm.surfaces[i] = patch;
    }
}

static void CMod_LoadLeafBrushes(const LumpBuffer &lump) {
    const int count = RecordCount(lump, 4);
    cm.numLeafBrushes = count;
    // Has spare entries for the box model past the map's own, outside cm.numLeafBrushes.
    // CMod_LoadSubmodels later replaces this array with a longer one.
    cm.leafBrushes = (int *)StaticArray((int64_t)count + BOX_BRUSHES, sizeof(int));
    for (int i = 0; i < count; i++) cm.leafBrushes[i] = LittleLongAt(lump.data + i * 4);
    // The indexes are checked against the brushes once those are loaded.
}

static void CMod_LoadLeafSurfaces(const mapFile_t *file, const LumpBuffer &lump) {
    const int count = RecordCount(lump, 4);
    cm.numLeafSurfaces = count;
    cm.leafSurfaces = (int *)StaticArray(count, sizeof(int));
    for (int i = 0; i < count; i++) {
        // These can be checked at once because the surfaces are loaded before this list; the leaf
        // brushes have to wait for theirs.
        const int surface = LittleLongAt(lump.data + i * 4);
        if (surface < 0 || surface >= cm.numSurfaces)
            Com_Error(ERR_DROP, "CM_LoadMap: %s: leaf surface %i names surface %i of %i",
                      file->name, i, surface, cm.numSurfaces);
        cm.leafSurfaces[i] = surface;
    }
}

static void CMod_LoadLeafs(const mapFile_t *file, const LumpBuffer &lump) {
    const int count = RecordCount(lump, LEAF_SIZE);
    if (count < 1) Com_Error(ERR_DROP, "Map with no leafs");
    cm.numLeafs = count;
    // The extra leafs belong to the box model and are not counted in cm.numLeafs, so the checks
    // that run over all map leafs pass them by.
    cm.leafs = (cLeaf_t *)StaticArray((int64_t)count + BOX_LEAFS, sizeof(cLeaf_t));
    cm.numClusters = 0;
    cm.numAreas = 0;
    for (int i = 0; i < count; i++) {
        const byte *in = lump.data + i * LEAF_SIZE;
        cLeaf_t *out = &cm.leafs[i];
        // The fields are picked by offset; bytes 8 to 31 and 56 to 63 of the record are not read.
        out->cluster = LittleLongAt(in);
        out->area = LittleLongAt(in + 4);
        out->firstLeafSurface = LittleLongAt(in + 32);
        out->numLeafSurfaces = LittleLongAt(in + 36);
        out->firstLeafBrush = LittleLongAt(in + 40);
        out->numLeafBrushes = LittleLongAt(in + 44);
        out->firstTerrainPatch = LittleLongAt(in + 48);
        out->numTerrainPatches = LittleLongAt(in + 52);

        // Every cluster and area holds at least one leaf, so neither can
        // outnumber the leafs; the area count also sizes a square table.
        if (out->cluster < -1 || out->cluster >= count)
            Com_Error(ERR_DROP, "CM_LoadMap: %s: leaf %i has bad cluster %i", file->name, i,
                      out->cluster);
        // An area of -1 is allowed and means the leaf is in no area. The MAX_MAP_AREAS limit also
        // bounds the square portal table allocated below.
        if (out->area < -1 || out->area >= count || out->area >= MAX_MAP_AREAS)
            Com_Error(ERR_DROP, "CM_LoadMap: %s: leaf %i has bad area %i", file->name, i,
                      out->area);
        if (!RangeInside(out->firstLeafBrush, out->numLeafBrushes, cm.numLeafBrushes))
            Com_Error(ERR_DROP, "CM_LoadMap: %s: leaf %i brush list lies outside the leaf brushes",
                      file->name, i);
        if (!RangeInside(out->firstLeafSurface, out->numLeafSurfaces, cm.numLeafSurfaces))
            Com_Error(ERR_DROP,
                      "CM_LoadMap: %s: leaf %i surface list lies outside the leaf surfaces",
                      file->name, i);
        // The terrain range is checked once the terrain indexes are loaded.

        if (out->cluster >= cm.numClusters) cm.numClusters = out->cluster + 1;
        // The counts are the highest number seen plus one, not the number of different values:
        // leafs in areas 0 and 2 give 3 areas. A value of -1 never raises a count.
        if (out->area >= cm.numAreas) cm.numAreas = out->area + 1;
    }
    cm.areas = (cArea_t *)StaticArray(cm.numAreas, sizeof(cArea_t));
    // One int for each ordered pair of areas, so 3 areas take 9. The areas must all have been seen
    // before this can be sized.
    cm.areaPortals = (int *)StaticArray((int64_t)cm.numAreas * cm.numAreas, sizeof(int));
}

static void CMod_LoadNodes(const mapFile_t *file, const LumpBuffer &lump) {
    const int count = RecordCount(lump, NODE_SIZE);
    if (count < 1) Com_Error(ERR_DROP, "Map has no nodes");
    cm.numNodes = count;
    cm.nodes = (cNode_t *)StaticArray(count, sizeof(cNode_t));
    // A node may be the child of one node only, and of an earlier one: that
    // makes the nodes a tree, so every walk ends and visits each node once.
    // The walks recurse, so the tree's depth is bounded too. A depth of 0
    // marks a node no earlier node has claimed; the root's is 1.
    ZoneBlock depthList(Z_TempMalloc(count * sizeof(int)));
    int *depth = depthList.as<int>();
    memset(depth, 0, count * sizeof(int));
    depth[0] = 1;
    // Shared by the node checks so that each message names the map and the node. Com_Error does
    // not return from a drop, which the code after each call relies on.
    auto refuse = [&](const char *what, int node, int value) {
        Com_Error(ERR_DROP, "CM_LoadMap: %s: node %i has %s %i", file->name, node, what, value);
    };
    for (int i = 0; i < count; i++) {
        const byte *in = lump.data + i * NODE_SIZE;
        cNode_t *out = &cm.nodes[i];
        const int planeNum = LittleLongAt(in);
        if (planeNum < 0 || planeNum >= cm.numPlanes) refuse("bad planeNum", i, planeNum);
        out->plane = &cm.planes[planeNum];
        for (int j = 0; j < 2; j++) {
            const int child = LittleLongAt(in + 4 + j * 4);
            // A child of 0 or more is a node; a negative one is leaf -1 - child, so -1 is leaf 0
            // and -5 is leaf 4. This is why the leafs must be loaded before the nodes.
            if (child >= 0) {
                // Since a child must come after its parent, depth[i] is final when the loop
                // reaches node i. A nonzero depth[child] means another node, or the other side of
                // this one, has already claimed it.
                if (child <= i || child >= count || depth[child]) refuse("bad child", i, child);
                depth[child] = depth[i] + 1;
                // The root counts as depth 1, so the limit allows MAX_TREE_DEPTH steps below it.
                if (depth[child] > MAX_TREE_DEPTH + 1)
                    refuse("a child deeper than", i, MAX_TREE_DEPTH);
            } else if (-1 - (int64_t)child >= cm.numLeafs) {
                refuse("bad child", i, child);
            }
            out->children[j] = child;
        }
    }
}

static void CMod_LoadSideEquations(const LumpBuffer &lump) {
    const int count = RecordCount(lump, SIDEEQUATION_SIZE);
    if (!count) {
        cm.numSideEquations = 0;
        cm.sideEquations = nullptr;
        return;
    }
    cm.numSideEquations = count;
    cm.sideEquations = (cSideEquation_t *)StaticArray(count, sizeof(cSideEquation_t));
    for (int i = 0; i < count; i++) {
        const byte *in = lump.data + i * SIDEEQUATION_SIZE;
        // A record is eight floats: sEq in bytes 0 to 15 and tEq in bytes 16 to 31.
        for (int j = 0; j < 4; j++) {
            cm.sideEquations[i].sEq[j] = LittleFloatAt(in + j * 4);
            cm.sideEquations[i].tEq[j] = LittleFloatAt(in + 16 + j * 4);
        }
    }
}

static void CMod_LoadBrushSides(const mapFile_t *file, const LumpBuffer &lump) {
    const int count = RecordCount(lump, BRUSHSIDE_SIZE);
    cm.numBrushSides = count;
    // The spare sides of the box model follow the map's and stay outside cm.numBrushSides. Brushes
    // point into this array, so it has to keep its place.
    cm.brushSides = (cBrushSide_t *)StaticArray((int64_t)count + BOX_SIDES, sizeof(cBrushSide_t));
    for (int i = 0; i < count; i++) {
        const byte *in = lump.data + i * BRUSHSIDE_SIZE;
        cBrushSide_t *out = &cm.brushSides[i];
        const int planeNum = LittleLongAt(in);
        if (planeNum < 0 || planeNum >= cm.numPlanes)
            Com_Error(ERR_DROP, "CM_LoadMap: %s: brush side %i has bad planeNum %i", file->name,
                      i, planeNum);
        out->plane = &cm.planes[planeNum];
        out->shaderNum = LittleLongAt(in + 4);
        if (out->shaderNum < 0 || out->shaderNum >= cm.numShaders)
            Com_Error(ERR_DROP, "CMod_LoadBrushSides: bad shaderNum: %i", out->shaderNum);
        // Copied from the shader so that a side's flags can be read without a lookup; a later
        // change to the shader's flags would not reach it.
        out->surfaceFlags = cm.shaders[out->shaderNum].surfaceFlags;
        const int equation = LittleLongAt(in + 8);
        // Equation 0 means none and is valid even when the lump is empty, so its limit is 1. Other
        // values must be below the count: with 5 equations 1 to 4 pass and 5 is refused. Record 0
        // is thus never pointed to.
        if (equation < 0 || equation >= (equation ? cm.numSideEquations : 1))
            Com_Error(ERR_DROP, "CM_LoadMap: %s: brush side %i has bad equationNum %i",
                      file->name, i, equation);
        out->sideEquation = equation ? &cm.sideEquations[equation] : nullptr;
    }
}

static void CMod_LoadBrushes(const mapFile_t *file, const LumpBuffer &lump) {
    const int count = RecordCount(lump, BRUSH_SIZE);
    cm.numBrushes = count;
    cm.brushes = (cBrush_t *)StaticArray((int64_t)count + BOX_BRUSHES, sizeof(cBrush_t));
    for (int i = 0; i < count; i++) {
        const byte *in = lump.data + i * BRUSH_SIZE;
        cBrush_t *out = &cm.brushes[i];
        const int firstSide = LittleLongAt(in);
        out->numSides = LittleLongAt(in + 4);
        // The bounds come from the first six sides, so a brush with sides
        // has at least those six of its own.
        if (!RangeInside(firstSide, out->numSides, cm.numBrushSides) ||
            (out->numSides > 0 && out->numSides < 6))
            Com_Error(ERR_DROP, "CM_LoadMap: %s: brush %i has bad sides %i + %i", file->name, i,
                      firstSide, out->numSides);
        // With no sides, firstSide may equal cm.numBrushSides; the pointer is then only formed,
        // not read, because the loop moves on before the bounds.
        out->sides = &cm.brushSides[firstSide];
        out->shaderNum = LittleLongAt(in + 8);
        if (out->shaderNum < 0 || out->shaderNum >= cm.numShaders)
            Com_Error(ERR_DROP, "CMod_LoadBrushes: bad shaderNum: %i", out->shaderNum);
        out->contents = cm.shaders[out->shaderNum].contentFlags;
        if (out->numSides == 0) continue;  // never hit: traces skip brushes without sides
        // The first six sides are taken as pairs for x, y and z, the negative face first. A side 0
        // facing -x with distance 64 gives a minimum x of -64, and a side 1 facing +x with
        // distance 128 gives a maximum of 128. The order is assumed, not checked.
        for (int axis = 0; axis < 3; axis++) {
            out->bounds[0][axis] = -out->sides[axis * 2].plane->dist;
            out->bounds[1][axis] = out->sides[axis * 2 + 1].plane->dist;
        }
    }
    // This is the check that CMod_LoadLeafBrushes put off. It covers the map's own entries, not
    // the box model's spare ones.
    for (int i = 0; i < cm.numLeafBrushes; i++) {
        if (cm.leafBrushes[i] < 0 || cm.leafBrushes[i] >= cm.numBrushes)
            Com_Error(ERR_DROP, "CM_LoadMap: %s: leaf brush %i names brush %i of %i", file->name,
                      i, cm.leafBrushes[i], cm.numBrushes);
    }
}

static void CMod_LoadSubmodels(const mapFile_t *file, const LumpBuffer &lump) {
    const int count = RecordCount(lump, MODEL_SIZE);
    if (count < 1) Com_Error(ERR_DROP, "Map with no models");
    // Keeps the model count within the handle range that the clip handles share with the box
    // model.
    if (count > MAX_SUBMODELS) Com_Error(ERR_DROP, "MAX_SUBMODELS exceeded");
    cm.numSubModels = count;
    cm.cmodels = (cModel_t *)StaticArray(count, sizeof(cModel_t));

    // Each inline model gets brush and surface lists of its own, read through
    // its leaf's first/count fields like any leaf's. They go after the map's
    // lists (and the box model's spare leaf brush), so the leaf indexes of
    // the map stay as they are.
    int64_t extraBrushes = 0, extraSurfaces = 0;
    // A first pass that checks the ranges and adds up the sizes, so the second pass can fill the
    // lists without further tests. Model 0 is left out because it gets no lists.
    for (int i = 1; i < count; i++) {
        const byte *in = lump.data + i * MODEL_SIZE;
        const int firstSurface = LittleLongAt(in + 24);
        const int numSurfaces = LittleLongAt(in + 28);
        const int firstBrush = LittleLongAt(in + 32);
        const int numBrushes = LittleLongAt(in + 36);
        if (!RangeInside(firstBrush, numBrushes, cm.numBrushes) ||
            !RangeInside(firstSurface, numSurfaces, cm.numSurfaces))
            Com_Error(ERR_DROP, "CM_LoadMap: %s: model %i lists brushes or surfaces it lacks",
                      file->name, i);
        // Models may name the same brushes, so the totals can exceed the number of brushes in the
        // map; they are summed in 64 bits.
        extraBrushes += numBrushes;
        extraSurfaces += numSurfaces;
    }
    // Counts the map's entries and the box model's spare ones; both are copied to the same
    // positions in the new array.
    const int64_t brushSlots = (int64_t)cm.numLeafBrushes + BOX_BRUSHES;
    int *leafBrushes = (int *)StaticArray(brushSlots + extraBrushes, sizeof(int));
    memcpy(leafBrushes, cm.leafBrushes, (size_t)brushSlots * sizeof(int));
    // The old list can go because leafs hold indexes into it, not pointers. Code that did keep a
    // pointer would have to fetch it again after this.
    Z_Free(cm.leafBrushes);
    cm.leafBrushes = leafBrushes;
    int *leafSurfaces = (int *)StaticArray(cm.numLeafSurfaces + extraSurfaces, sizeof(int));
    // The source is null when the map has no leaf surfaces, so the copy is skipped then.
    if (cm.numLeafSurfaces) memcpy(leafSurfaces, cm.leafSurfaces, cm.numLeafSurfaces * sizeof(int));
    Z_Free(cm.leafSurfaces);
    cm.leafSurfaces = leafSurfaces;

    // Both cursors start just past the copied entries. With 100 leaf brushes and one spare entry,
    // the first inline model's list would begin at index 101.
    int nextBrush = (int)brushSlots, nextSurface = cm.numLeafSurfaces;
    for (int i = 0; i < count; i++) {
        const byte *in = lump.data + i * MODEL_SIZE;
        cModel_t *out = &cm.cmodels[i];
        for (int j = 0; j < 3; j++) {
            // The bounds grow by one unit on each side: -16 to 16 in the file becomes -17 to 17.
            out->mins[j] = LittleFloatAt(in + j * 4) - 1;
            out->maxs[j] = LittleFloatAt(in + 12 + j * 4) + 1;
        }
        if (i == 0) continue;  // the world is reached through the node tree

        const int firstSurface = LittleLongAt(in + 24);
        const int numSurfaces = LittleLongAt(in + 28);
        const int firstBrush = LittleLongAt(in + 32);
        const int numBrushes = LittleLongAt(in + 36);
        out->leaf.cluster = 0;
        out->leaf.area = 0;
        out->leaf.firstLeafBrush = nextBrush;
        out->leaf.numLeafBrushes = numBrushes;
        // A model names a run of brushes, which is written out number by number: first 40 and
        // count 3 give 40, 41, 42. cm.numLeafBrushes stays at the map's own count, so these
        // entries are reached only through the model's leaf.
        for (int j = 0; j < numBrushes; j++) cm.leafBrushes[nextBrush++] = firstBrush + j;
        out->leaf.firstLeafSurface = nextSurface;
        out->leaf.numLeafSurfaces = numSurfaces;
        for (int j = 0; j < numSurfaces; j++) cm.leafSurfaces[nextSurface++] = firstSurface + j;
    }
}

static void CMod_LoadEntityString(const LumpBuffer &lump) {
    cm.numEntityChars = lump.length;
    // One byte longer than the text, so even an empty lump gets an allocation.
    cm.entityString = (char *)Z_StaticMalloc((size_t)lump.length + 1);
    if (lump.length) memcpy(cm.entityString, lump.data, lump.length);
}

static void CMod_LoadVisibility(const mapFile_t *file, const LumpBuffer &lump) {
    if (!lump.length) {
        // Without visibility data a single row of set bits stands for every cluster, and cm.vised
        // tells readers so. The row size is the cluster count rounded up to a multiple of 32: 33
        // clusters give 64 bytes, more than the 5 their bits need.
        cm.clusterBytes = (cm.numClusters + 31) & ~31;
        cm.visibility = (byte *)Z_StaticMalloc(cm.clusterBytes ? cm.clusterBytes : 1);
        memset(cm.visibility, 0xFF, cm.clusterBytes);
        cm.vised = qfalse;
        return;
    }
    if (lump.length < 8)
        Com_Error(ERR_DROP, "CM_LoadMap: %s: visibility lump too short", file->name);
    // Two ints lead the lump: the number of rows and the bytes in each. For 20 clusters a row
    // needs at least (20 + 7) / 8 = 3 bytes, and with 3 the lump must hold at least 8 + 60 bytes.
    const int numClusters = LittleLongAt(lump.data);
    const int clusterBytes = LittleLongAt(lump.data + 4);
    // The row size is summed in 64 bits: a count near the int limit would
    // overflow before the comparison refused it.
    if (numClusters < 0 || clusterBytes < 0 || clusterBytes < ((int64_t)numClusters + 7) / 8 ||
        8 + (int64_t)numClusters * clusterBytes > lump.length)
        Com_Error(ERR_DROP, "CM_LoadMap: %s: bad visibility rows (%i clusters of %i bytes)",
                  file->name, numClusters, clusterBytes);
    // Every cluster a leaf names must have a row here, or a lookup would read past the table.
    // Cluster -1 passes, so readers must handle it before indexing.
    for (int i = 0; i < cm.numLeafs; i++) {
        if (cm.leafs[i].cluster >= numClusters)
            Com_Error(ERR_DROP, "CM_LoadMap: %s: leaf %i has cluster %i of %i visible", file->name,
                      i, cm.leafs[i].cluster, numClusters);
    }
    cm.vised = qtrue;
    // Replaces the count CMod_LoadLeafs derived; it may be larger, since a row can exist for a
    // cluster no leaf names.
    cm.numClusters = numClusters;
    cm.clusterBytes = clusterBytes;
    const int64_t rowBytes = (int64_t)numClusters * clusterBytes;
    cm.visibility = (byte *)Z_StaticMalloc(rowBytes ? (size_t)rowBytes : 1);
    memcpy(cm.visibility, lump.data + 8, (size_t)rowBytes);
}

static void CMod_LoadTerrain(const mapFile_t *file, const LumpBuffer &lump) {
    if (!lump.length) {
        cm.numTerrain = 0;
        cm.terrain = nullptr;
        return;
    }
    const int count = RecordCount(lump, TERRAIN_SIZE);
    cm.numTerrain = count;
    cm.terrain = (cTerrain_t *)StaticArray(count, sizeof(cTerrain_t));
    // Runs once, ahead of the first patch built below, and only for maps that have terrain.
    CM_PrepareTerrainLookup();
    for (int i = 0; i < count; i++) {
        const byte *in = lump.data + i * TERRAIN_SIZE;
        terrainPatchRecord_t record;
        record.flags = in[0];
        // The two position bytes are signed: 0xFF is -1, not 255.
        record.x = (int8_t)in[36];
        record.y = (int8_t)in[37];
        record.baseZ = LittleShortAt(in + 38);
        // The cast makes the number unsigned, so 0xFFFF reads as 65535 rather than -1 and the
        // single upper test below is enough.
        record.shader = (uint16_t)LittleShortAt(in + 40);
        // The 126 values of 2 bytes fill bytes 52 to 303, right up to the heights at 304.
        for (int j = 0; j < 126; j++) record.tree[j] = (uint16_t)LittleShortAt(in + 52 + j * 2);
        memcpy(record.heights, in + 304, sizeof(record.heights));
        if (record.shader >= cm.numShaders)
            Com_Error(ERR_DROP, "CM_LoadMap: %s: terrain patch %i has bad shader %i", file->name,
                      i, record.shader);

        cTerrain_t *out = &cm.terrain[i];
        // Must follow the shader test, since the lines below index cm.shaders with the same
        // number.
        CM_GenerateTerrainCollide(&record, &out->tc);
        out->surfaceFlags = cm.shaders[record.shader].surfaceFlags;
        out->contents = cm.shaders[record.shader].contentFlags;
        out->shaderNum = record.shader;
    }
}

static void CMod_LoadTerrainIndexes(const mapFile_t *file, const LumpBuffer &lump) {
    cm.numTerrainIndexes = 0;
    cm.terrainIndexes = nullptr;
    if (lump.length) {
        if (lump.length & 1) Com_Error(ERR_DROP, "CMod_LoadTerrainIndexes: funny lump size");
        const int count = lump.length / TERRAININDEX_SIZE;
        cm.numTerrainIndexes = count;
        cm.terrainIndexes = (cTerrain_t **)StaticArray(count, sizeof(cTerrain_t *));
        for (int i = 0; i < count; i++) {
            // Read as a signed short, so no index above 32767 can occur and a negative one is
            // refused.
            const int index = LittleShortAt(lump.data + i * 2);
            if (index < 0 || index >= cm.numTerrain)
                Com_Error(ERR_DROP, "CM_LoadMap: %s: terrain index %i names patch %i of %i",
                          file->name, i, index, cm.numTerrain);
            // Stored as a pointer, so the terrain array must already be loaded and must not move
            // afterwards.
            cm.terrainIndexes[i] = &cm.terrain[index];
        }
    }
    // Also runs when the lump is empty. Every leaf must then have first 0 and count 0, since
    // nothing else fits in a total of 0.
    for (int i = 0; i < cm.numLeafs; i++) {
        const cLeaf_t *leaf = &cm.leafs[i];
        if (!RangeInside(leaf->firstTerrainPatch, leaf->numTerrainPatches, cm.numTerrainIndexes))
            Com_Error(ERR_DROP,
                      "CM_LoadMap: %s: leaf %i terrain list lies outside the terrain indexes",
                      file->name, i);
    }
}

/* -------------------------------------------------------------- loading */

static void CM_RegisterCvars(void) {
    // Done at every load, even one that finds its map already in place, so the pointers are set
    // before any parsing starts.
    cm_noAreas = Cvar_Get("cm_noAreas", "0", CVAR_CHEAT);
    cm_noCurves = Cvar_Get("cm_noCurves", "0", CVAR_CHEAT);
    cm_playerCurveClip = Cvar_Get("cm_playerCurveClip", "1", CVAR_ARCHIVE | CVAR_CHEAT);
    cm_FCMcacheall = Cvar_Get("cm_FCMcacheall", "0", CVAR_CHEAT);
    cm_FCMdebug = Cvar_Get("cm_FCMdebug", "0", CVAR_CHEAT);
    cm_ter_usesphere = Cvar_Get("cm_ter_usesphere", "1", CVAR_CHEAT);
}

// Steps shared by both entries before any file is read; false when the map
// is already loaded and nothing needs reading.
static bool CM_BeginLoad(const char *name, qboolean clientLoad, int *checksum) {
    if (!name || !name[0]) Com_Error(ERR_DROP, "CM_LoadMap: NULL name");
    CM_RegisterCvars();
    Com_DPrintf("CM_LoadMap( %s, %i )\n", name, clientLoad);
    // Only a client load may reuse the map; a server load of the same name always reads it again.
    // An empty cm.name can never match, because an empty name was refused above.
    if (!strcmp(cm.name, name) && clientLoad) {
        if (checksum) *checksum = loader.lastChecksum;
        return false;
    }
    // From here the old map is gone, so an error later in the load leaves no map rather than the
    // previous one.
    memset(&cm, 0, sizeof(cm));
    CM_ClearLevelPatches();
    Alias_Clear();
    return true;
}

// Reads every collision lump of a map in memory into `cm`.
static void CM_ParseMap(const char *name, const byte *data, int length, qboolean clientLoad,
                        int *checksum) {
    mapFile_t file;
    file.name = name;
    file.data = data;
    file.length = length;
    // Must come before any read from data, as every header field lies within these bytes.
    if (length < HEADER_SIZE)
        Com_Error(ERR_DROP, "CM_LoadMap: %s is too short for a map header", name);

    // The checksum is the value stored in the file, not one computed here. It is handed out before
    // the version test, so the caller has it even if the map is then refused.
    loader.lastChecksum = LittleLongAt(data + 8);
    if (checksum) *checksum = loader.lastChecksum;
    const int version = LittleLongAt(data + 4);
    if (version != BSP_VERSION)
        Com_Error(ERR_DROP, "CM_LoadMap: %s has wrong version number (%i should be %i)", name,
                  version, BSP_VERSION);
    for (int i = 0; i < HEADER_LUMPS; i++) {
        file.fileofs[i] = LittleLongAt(data + 12 + i * 8);
        file.filelen[i] = LittleLongAt(data + 12 + i * 8 + 4);
    }
    // Set before the first reader runs, because FunnyLump prints it.
    loader.loadingName = name;

    // A refused map leaves no map loaded: the lumps read before the fault
    // are dropped, so no query walks a tree whose brushes never came.
    struct ClearOnRefusal {
        // Stays false on every way out but the last, so an error that unwinds clears the map
        // through the destructor.
        bool loaded = false;
        ~ClearOnRefusal() {
            if (!loaded) CM_ClearMap();
        }
    } refusal;

    // Two buffers, because the patches need the surfaces and the vertexes at the same time; the
    // other readers take one lump each.
    LumpBuffer lump, lump2;
    Progress(0);
    // The order of the lumps below matters, as each reader checks its indexes against arrays
    // filled earlier: leafs need both leaf lists, nodes need planes and leafs, brushes need their
    // sides, and inline models need brushes and surfaces.
    CM_LoadLump(&file, LUMP_SHADERS, &lump, SHADER_SIZE);
    Progress(1);
    // Declared outside the reader because it has to last until CMod_LoadPatches has used it.
    ZoneBlock subdivisions;
    CMod_LoadShaders(lump, &subdivisions);
    Progress(2);
    lump.release();

    Progress(3);
    CM_LoadLump(&file, LUMP_PLANES, &lump, PLANE_SIZE);
    Progress(4);
    CMod_LoadPlanes(lump);
    Progress(5);
    lump.release();

    Progress(6);
    CM_LoadLump(&file, LUMP_SURFACES, &lump, SURFACE_SIZE);
    Progress(7);
    CM_LoadLump(&file, LUMP_DRAWVERTS, &lump2, DRAWVERT_SIZE);
    Progress(8);
    CMod_LoadPatches(&file, lump, lump2, subdivisions.as<int>());
    Progress(9);
    lump2.release();
    Progress(10);
    lump.release();

    Progress(11);
    CM_LoadLump(&file, LUMP_LEAFBRUSHES, &lump, 4);
    Progress(12);
    CMod_LoadLeafBrushes(lump);
    Progress(13);
    lump.release();

    Progress(14);
    CM_LoadLump(&file, LUMP_LEAFSURFACES, &lump, 4);
    Progress(15);
    CMod_LoadLeafSurfaces(&file, lump);
    Progress(16);
    lump.release();

    Progress(17);
    CM_LoadLump(&file, LUMP_LEAFS, &lump, LEAF_SIZE);
    Progress(18);
    CMod_LoadLeafs(&file, lump);
    Progress(19);
    lump.release();

    Progress(20);
    CM_LoadLump(&file, LUMP_NODES, &lump, NODE_SIZE);
    Progress(21);
    CMod_LoadNodes(&file, lump);
    Progress(22);
    lump.release();

    Progress(23);
    // Keeps the count in the loader record, where it outlives CM_ClearMap.
    loader.numSideEquationsLoaded = CM_LoadLump(&file, LUMP_SIDEEQUATIONS, &lump, SIDEEQUATION_SIZE);
    Progress(24);
    CMod_LoadSideEquations(lump);
    Progress(25);
    lump.release();

    Progress(26);
    CM_LoadLump(&file, LUMP_BRUSHSIDES, &lump, BRUSHSIDE_SIZE);
    Progress(27);
    CMod_LoadBrushSides(&file, lump);
    Progress(28);
    lump.release();

    Progress(29);
    CM_LoadLump(&file, LUMP_BRUSHES, &lump, BRUSH_SIZE);
    Progress(30);
    CMod_LoadBrushes(&file, lump);
    Progress(31);
    lump.release();

    Progress(32);
    CM_LoadLump(&file, LUMP_MODELS, &lump, MODEL_SIZE);
    Progress(33);
    CMod_LoadSubmodels(&file, lump);
    Progress(34);
    lump.release();

    Progress(35);
    CM_LoadLump(&file, LUMP_ENTITIES, &lump, 1);
    Progress(36);
    CMod_LoadEntityString(lump);
    Progress(37);
    lump.release();

    Progress(38);
    CM_LoadLump(&file, LUMP_VISIBILITY, &lump, 1);
    Progress(39);
    // Needs the leafs: their clusters are checked against the rows, or give the row size when the
    // lump is empty.
    CMod_LoadVisibility(&file, lump);
    Progress(40);
    lump.release();

    Progress(41);
    CM_LoadLump(&file, LUMP_TERRAIN, &lump, TERRAIN_SIZE);
    Progress(42);
    CMod_LoadTerrain(&file, lump);
    Progress(43);
    lump.release();

    Progress(44);
    CM_LoadLump(&file, LUMP_TERRAININDEXES, &lump, TERRAININDEX_SIZE);
    Progress(45);
    // Comes after the terrain it points into, and completes the range check on the leafs.
    CMod_LoadTerrainIndexes(&file, lump);
    Progress(46);
    lump.release();

    Progress(47);  // the file is closed by the caller
    Progress(48);
    // Waits until the arrays with spare box slots have their final place, since CMod_LoadSubmodels
    // moves the leaf brush list.
    CM_InitBoxHull();
    Progress(49);
    // Needs the area tables that CMod_LoadLeafs allocated.
    CM_FloodAreaConnections();
    Progress(50);
    // Only a complete server load names the map, so a failed load is never
    // taken for the loaded map.
    if (!clientLoad) Q_strncpyz(cm.name, name, sizeof(cm.name));
    // Set once nothing more can fail, so the map is kept.
    refusal.loaded = true;
    Progress(51);
}

/* --------------------------------------------------------- public calls */

void CM_LoadMap(const char *name, qboolean clientLoad, int *checksum) {
    if (!CM_BeginLoad(name, clientLoad, checksum)) return;

    FileBuffer file;
    const int length = FS_ReadFile(name, file.receive());
    if (length < 1 || !file.get()) Com_Error(ERR_DROP, "Couldn't load %s", name);
    // The file buffer only has to last for this call: the readers work on copies, and `cm` keeps
    // no pointer into it.
    CM_ParseMap(name, file.bytes(), length, clientLoad, checksum);
}

void CM_LoadMapFromBuffer(const char *name, const void *data, int length, qboolean clientLoad,
                          int *checksum) {
    if (!CM_BeginLoad(name, clientLoad, checksum)) return;
    // Tested after CM_BeginLoad, so a client load of the map already in place succeeds without
    // looking at data, while a bad buffer in any other load leaves no map.
    if (!data || length < 1) Com_Error(ERR_DROP, "Couldn't load %s", name);
    CM_ParseMap(name, (const byte *)data, length, clientLoad, checksum);
}

void CM_ClearMap(void) {
    // The loader record is left alone, so the last checksum and the side equation count remain
    // readable.
    memset(&cm, 0, sizeof(cm));
    CM_ClearLevelPatches();
}

// The index must be in 0..numShaders-1, and the pointer is good only until the next load or clear.
cshader_t *CM_ShaderPointer(int shaderNum) { return &cm.shaders[shaderNum]; }

int CM_NumShaders(void) { return cm.numShaders; }

// The count from the last side equation lump read, which stays the same after CM_ClearMap while
// cm.numSideEquations drops to 0.
int CM_SideEquationsLoaded(void) { return loader.numSideEquationsLoaded; }
