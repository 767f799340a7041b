// The records the back end draws from and the routines that turn them into
// a batch. Every draw surface starts with an int surface type; the back end
// begins a batch for the surface's shader and calls the routine the type
// selects in `rb_surfaceTable`, which appends the surface to `tess`.
//
// The world loader fills the face, grid and triangle-soup records from the
// map, the grid builder makes grids from patch control points; the layouts
// are fixed here so both sides agree.
#pragma once

#include <cstdint>

#include "renderer/scene.h"
#include "renderer/tessellation.h"

/* -------------------------------------------------------- surface types */

// SF_POLY (4) is defined with the scene's polygon record.
enum {
    SF_BAD = 0,
    SF_SKIP = 1,
    SF_FACE = 2,
    SF_GRID = 3,
    SF_RESERVED5 = 5,
    SF_FLARE = 6,
    SF_ENTITY = 7,
    SF_DISPLAY_LIST = 8,
    SF_TIKI_SKEL = 9,
    SF_TIKI_STATIC = 10,
    SF_RESERVED11 = 11,
    SF_RESERVED12 = 12,
    SF_TERRAIN_PATCH = 13,
    SF_TRIANGLES = 14,
    SF_NUM_SURFACE_TYPES
};
static_assert(SF_POLY == 4, "the polygon type sits between grids and the reserved type");

// One dynamic-light bit word per back-end data set.
#define SURF_DLIGHT_SETS 2

/* ------------------------------------------------------------- records */

// A map vertex: 44 bytes, as the map stores it.
typedef struct {
    vec3_t xyz;
    float st[2];
    float lightmap[2];
    vec3_t normal;
    byte color[4];
} drawVert_t;

// A planar face: the points follow the record, the indexes sit `ofsIndices`
// bytes from its start.
#define VERTEXSIZE 8  // floats per face point: xyz, st, lightmap st, colour
typedef struct {
    int32_t surfaceType;  // SF_FACE
    cplane_t plane;
    int32_t dlightBits[SURF_DLIGHT_SETS];
    int32_t numPoints;
    int32_t numIndices;
    int32_t ofsIndices;
    float points[1][VERTEXSIZE];  // variable sized; colour bytes in [7]
} faceSurface_t;

// A curved-surface grid, allocated as one block (header, then vertexes)
// with its two error arrays beside it.
#define MAX_GRID_SIZE 65
#define MAX_PATCH_POINTS 1024
typedef struct {
    int32_t surfaceType;  // SF_GRID
    int32_t dlightBits[SURF_DLIGHT_SETS];
    vec3_t meshBounds[2];
    vec3_t localOrigin;
    float meshRadius;
    vec3_t lodOrigin;
    float lodRadius;
    int32_t lodFixed;  // 0 not yet shared, 2 done
    int32_t lodStitched;
    int32_t width, height;
    float *widthLodError;
    float *heightLodError;
    drawVert_t verts[1];  // variable sized: width x height, row after row
} gridSurface_t;

// A triangle soup; vertexes and indexes follow the record.
typedef struct {
    int32_t surfaceType;  // SF_TRIANGLES
    int32_t dlightBits[SURF_DLIGHT_SETS];
    vec3_t bounds[2];
    int32_t numIndexes;
    int32_t *indexes;
    int32_t numVerts;
    drawVert_t *verts;
} triSurface_t;

typedef struct {
    int32_t surfaceType;  // SF_FLARE
    vec3_t origin;
    vec3_t normal;
    vec3_t color;
} flareSurface_t;

typedef struct {
    int32_t surfaceType;  // SF_DISPLAY_LIST
    int32_t listNum;
} displayListSurface_t;

static_assert(sizeof(drawVert_t) == 44, "map vertexes are 44 bytes");

/* ------------------------------------------------- the back end's state */

// The entity the draw loop is drawing (its own refEntity_t first), read
// by the entity surface; set by the draw loop before each surface.
extern trRefEntity_t *rb_currentEntity;
// The data set the draw loop is drawing, indexing the dlight bit words.
extern int rb_surfaceSet;

// The routine of each surface type, called with the surface record.
extern void (*rb_surfaceTable[SF_NUM_SURFACE_TYPES])(void *surface);

/* ------------------------------------------------------------ routines */

void RB_SurfaceFace(void *surface);
void RB_SurfaceGrid(void *surface);
void RB_SurfaceTriangles(void *surface);
// Refuses fewer than three vertices: they make no triangle.
void RB_SurfacePolychain(void *surface);
void RB_SurfaceEntity(void *surface);
void RB_SurfaceDisplayList(void *surface);

// Drawn by the skeletal-model, static-model and terrain code.
void RB_SkelMesh(void *surface);
void RB_StaticMesh(void *surface);
void RB_SurfaceTerrainPatch(void *surface);

/* --------------------------------------------------- patch grid builder */

// Patch sizes the builder takes: odd, 3 to 65 each way, at most 1024
// control points.
qboolean R_PatchSizeValid(int width, int height);
// Subdivides a patch into a grid in zone memory; null for a size
// R_PatchSizeValid refuses.
gridSurface_t *R_BuildPatchGrid(int width, int height, const drawVert_t *points);
// The name the map loader calls the builder by.
inline gridSurface_t *R_SubdividePatchToGrid(int width, int height, const drawVert_t *points) {
    return R_BuildPatchGrid(width, height, points);
}
void R_FreeGridSurface(gridSurface_t *grid);
// A grid one column (row) larger, the old one freed; null when it would
// pass 65, leaving the old grid as it was.
gridSurface_t *R_GridAddColumn(gridSurface_t *grid, int column, int row, const vec3_t point, float lodError);
gridSurface_t *R_GridAddRow(gridSurface_t *grid, int row, int column, const vec3_t point, float lodError);

// The passes over the world's grids once every surface is parsed, in this
// order. A stitch replaces grids[i] with a new grid, and the move replaces
// every entry, so the loader writes the array back to its surfaces.
void R_ShareGridLodErrors(gridSurface_t **grids, int numGrids);
// Returns the number of cracks stitched (also printed).
int R_StitchGridCracks(gridSurface_t **grids, int numGrids);
void R_MoveGridsToLevelMemory(gridSurface_t **grids, int numGrids);
// All three in order.
void R_StitchAllPatches(gridSurface_t **grids, int numGrids);
