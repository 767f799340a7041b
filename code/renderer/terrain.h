// Terrain: every patch of the map tessellated together, each frame, by
// splitting and merging right triangles held in two shared pools. A
// triangle splits when its height error, scaled for the view, exceeds its
// distance from the viewer; new vertices slide from the base edge's
// average height to their true height, and fully slid-out triangles merge.
//
// The pool records are public so tests, fuzz targets and benchmarks can
// walk the mesh and check it; only this module changes them.
#pragma once

#include <cstdint>

#include "renderer/world.h"

/* --------------------------------------------------------------- records */

#define TER_MAX_DEPTH 6
#define TER_MAX_TRIS_CAP 32767  // 2 x + 1 triangle entries fit 16-bit links

// Triangle flags: the split decision in bits 0-1, drawn in bit 2.
#define TER_SPLIT_VIEW 0
#define TER_SPLIT_NEVER 2
#define TER_SPLIT_ALWAYS 3
#define TER_SPLIT_MASK 3
#define TER_DRAWN 4

typedef struct {
    float xyz[3];  // z is the current, slid height
    float texCoords[2][2];  // texture, lightmap
    uint32_t variance;  // word of the node that made it
    float avgHeight;    // target = avgHeight + deltaHeight
    float deltaHeight;
    uint32_t uiDistRecalc;
    uint16_t nRef;
    uint16_t iVertArray;  // its slot in the batch while drawing
    const byte *heightSample;
    uint16_t next, prev;
} terVert_t;

typedef enum { TER_FREE, TER_ACTIVE, TER_PARENT } terTriState_t;

typedef struct {
    uint16_t pt[3];  // pt0-pt1 the base edge, pt2 the apex
    uint16_t splitChildren;  // two for each child that is itself split
    uint32_t uiDistRecalc;
    terrainPatch_t *patch;
    terrainVarNode_t *node;  // null below the trees' last level
    uint16_t nodeNum;
    byte depth;
    byte flags;
    byte tree;
    byte state;  // terTriState_t
    uint16_t left, right, base;
    uint16_t leftChild, rightChild, parent;
    uint16_t prev, next;
} terTri_t;

typedef struct {
    int maxTris;  // the pool size in use
    int vertsFree, trisFree;
    int vertsUsed, trisUsed;
    int splits, merges;  // since the last ter_count line
    int frame;           // terrain frames counted
    uint32_t distClock;
    int numVisible;
    float coneApex[3];
    float coneLimit;
} terrainStats_t;

/* ----------------------------------------------------------------- calls */

// At world load: cvars, "ter_restart", tables, pools and root triangles.
void R_TerrainPerMapStart(bspWorld_t *world);
// The world front end, each view: before the node walk; for each patch of
// a visited leaf; after the walk (runs the passes, adds draw surfaces).
void R_TerrainPrepareFrame(void);
void R_TerrainMarkPatch(terrainPatch_t *patch);
void R_AddTerrainSurfaces(void);

// The same passes with the view given outright (tests and tools).
void R_TerrainPrepareView(const float origin[3], const float forward[3], float fovX, float farPlane);
void R_TerrainUpdate(void);

void R_TerrainRestart_f(void);

// Reading the mesh.
terrainStats_t R_TerrainStats(void);
const terTri_t *R_TerrainTriangle(int n);
const terVert_t *R_TerrainVertex(int n);
int R_TerrainActiveTriangles(const terrainPatch_t *patch);
// The cone factor A and the apex pull-back B of a field of view.
float R_TerrainConeFactor(float fov);
float R_TerrainConePullBack(float fov);

// Walks every pool and patch list and checks the mesh: symmetric links,
// no T-junction (with `gridBorder`, an edge without a neighbour must lie
// on the patches' outer bounds), reference counts, split-children counts
// and pool totals. False with the first fault written to `why`.
bool R_TerrainCheckMesh(bool gridBorder, char *why, int whySize);
