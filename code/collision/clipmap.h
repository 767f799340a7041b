// The clip map: the in-memory collision records of the loaded map, shared by
// the modules of the collision subsystem and by nothing else.
//
// The loader fills `cm`; the other modules only read it, apart from the
// portal counts, flood numbers and check counts. The patch, terrain and fence
// records are laid out here too, because the trace walks them.
#pragma once

#include "collision/collision.h"
#include "core/cvar.h"

#define MAX_PATCH_VERTS 1024
#define MAX_MAP_AREAS 4096       // bounds the numAreas x numAreas portal table
#define MAX_POSITION_LEAFS 1024
#define MAX_TREE_DEPTH 1024      // the tree walks recurse once per level
#define BOX_BRUSHES 1
#define BOX_SIDES 6
#define BOX_LEAFS 2
#define BOX_PLANES 12
#define SURFACE_CLIP_EPSILON 0.125f
#define CONTENTS_FENCE 0x2000
#define CONTENTS_BODY 0x2000000
#define SURF_FENCE_BACKFACE 0x10000000
#define PATCH_COLLIDE_CONTENTS 0x2001B01
#define MF_SURFACE_PATCH 2

/* ---------------------------------------------------------- map records */

typedef struct {
    float sEq[4];
    float tEq[4];
} cSideEquation_t;

typedef struct {
    cplane_t *plane;
    int children[2];  // >= 0 node number, negative v is leaf -1-v
} cNode_t;

typedef struct {
    int cluster;
    int area;
    int firstLeafBrush;
    int numLeafBrushes;
    int firstLeafSurface;
    int numLeafSurfaces;
    int firstTerrainPatch;
    int numTerrainPatches;
} cLeaf_t;

typedef struct {
    cplane_t *plane;
    int surfaceFlags;
    int shaderNum;
    cSideEquation_t *sideEquation;
} cBrushSide_t;

typedef struct cBrush_s {
    int shaderNum;
    int contents;
    vec3_t bounds[2];
    int numSides;
    cBrushSide_t *sides;
    int checkCount;
} cBrush_t;

typedef struct {
    vec3_t mins, maxs;
    cLeaf_t leaf;
} cModel_t;

typedef struct {
    int floodNum;
    int floodValid;
} cArea_t;

/* ----------------- curved patches (built by the patch collision module) */

typedef struct {
    float plane[4];
    int signbits;
} patchPlane_t;

#define MAX_FACET_BEVELS 26
typedef struct {
    int surfacePlane;
    int numBorders;
    int borderPlanes[MAX_FACET_BEVELS];
    int borderInward[MAX_FACET_BEVELS];
    int borderNoAdjust[MAX_FACET_BEVELS];
} facet_t;

typedef struct patchCollide_s {
    vec3_t bounds[2];
    int numPlanes;
    patchPlane_t *planes;
    int numFacets;
    facet_t *facets;
} patchCollide_t;

typedef struct {
    int checkCount;
    int surfaceFlags;
    int contents;
    int shaderNum;
    int subdivisions;
    patchCollide_t *collide;
} cPatch_t;

/* -------------- terrain patches (built by the terrain collision module) */

// The fields of a 388-byte terrain record that collision reads, decoded.
typedef struct {
    byte flags;
    int8_t x, y;
    int16_t baseZ;
    uint16_t shader;
    uint16_t tree[126];
    byte heights[81];
} terrainPatchRecord_t;

typedef struct {
    float plane[2][4];
    int mode;
} terrainSquare_t;

typedef struct {
    vec3_t mins, maxs;
    terrainSquare_t squares[8][8];
} terrainCollide_t;

typedef struct {
    int checkCount;
    int surfaceFlags;
    int contents;
    int shaderNum;
    terrainCollide_t tc;
} cTerrain_t;

/* ------------------------- fence masks (built by the fence mask module) */

typedef struct fenceMask_s {
    char name[64];
    int width;
    int height;
    byte *bits;
    struct fenceMask_s *next;
} fenceMask_t;

/* --------------------------------------------------------- the clip map */

typedef struct {
    char name[MAX_OSPATH];

    int numShaders;
    fenceMask_t *fenceMasks;
    cshader_t *shaders;

    int numSideEquations;
    cSideEquation_t *sideEquations;

    int numBrushSides;
    cBrushSide_t *brushSides;

    int numPlanes;
    cplane_t *planes;

    int numNodes;
    cNode_t *nodes;

    int numLeafs;
    cLeaf_t *leafs;

    int numLeafBrushes;
    int *leafBrushes;

    int numLeafSurfaces;
    int *leafSurfaces;

    int numTerrainIndexes;
    cTerrain_t **terrainIndexes;

    int numSubModels;
    cModel_t *cmodels;

    int numBrushes;
    cBrush_t *brushes;

    int numClusters;
    int clusterBytes;
    byte *visibility;
    qboolean vised;

    int numEntityChars;
    char *entityString;

    int numAreas;
    cArea_t *areas;
    int *areaPortals;  // numAreas x numAreas reference counts

    int numSurfaces;
    cPatch_t **surfaces;  // null for a surface without collision

    int numTerrain;
    cTerrain_t *terrain;

    int floodValid;
    int checkCount;
} clipMap_t;

extern clipMap_t cm;
extern cvar_t *cm_noAreas;
extern cvar_t *cm_noCurves;
extern cvar_t *cm_playerCurveClip;
extern cvar_t *cm_FCMcacheall;
extern cvar_t *cm_FCMdebug;
extern cvar_t *cm_ter_usesphere;

/* --------------------------------------------------- traces in progress */

// The capsule of the current trace, shared by brushes, patches and terrain.
typedef struct {
    qboolean use;
    float radius;
    vec3_t offset;  // centre to the centre of the upper sphere
} traceSphere_t;

extern traceSphere_t sphere;

typedef struct {
    vec3_t start;
    vec3_t end;
    vec3_t size[2];
    vec3_t offsets[8];
    float maxOffset;
    vec3_t extents;
    vec3_t bounds[2];
    int contents;
    qboolean isPoint;
    trace_t trace;
} traceWork_t;

typedef struct leafList_s {
    int count;
    int maxcount;
    qboolean overflowed;
    int *list;
    vec3_t bounds[2];
    int lastLeaf;
    void (*storeLeafs)(struct leafList_s *ll, int nodenum);
} leafList_t;

/* ------------------------------------------- the clip step of a plane */

// Where a move that runs from d1 in front of a plane to d2 in front of it
// (negative: behind) first reaches it, stopped the clip epsilon short and
// never before the start.
inline float CM_PlaneEnterFraction(float d1, float d2) {
    const float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
    return f < 0 ? 0 : f;
}

// The move stays in front of the plane, or crosses it too little to count.
inline bool CM_MoveMissesPlane(float d1, float d2) {
    return d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1);
}

typedef enum {
    CLIP_MISSES,  // the move misses the convex volume altogether
    CLIP_KEEPS,   // the part of the move inside is unchanged
    CLIP_ENTERS,  // the move now enters through this plane
    CLIP_LEAVES   // the move now leaves through this plane
} planeClip_t;

// Narrows enterFrac..leaveFrac, the part of a move inside a convex volume, by
// one of the volume's planes; d1 and d2 as above.
inline planeClip_t CM_ClipToPlane(float d1, float d2, float *enterFrac, float *leaveFrac) {
    if (CM_MoveMissesPlane(d1, d2)) return CLIP_MISSES;
    if (d1 <= 0 && d2 <= 0) return CLIP_KEEPS;
    if (d1 > d2) {
        const float f = CM_PlaneEnterFraction(d1, d2);
        if (!(f > *enterFrac)) return CLIP_KEEPS;
        *enterFrac = f;
        return CLIP_ENTERS;
    }
    float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
    if (f > 1) f = 1;
    if (!(f < *leaveFrac)) return CLIP_KEEPS;
    *leaveFrac = f;
    return CLIP_LEAVES;
}

// The plane a trace reports, from a plane's normal and distance.
inline void CM_SetTracePlane(trace_t *trace, const float plane[4]) {
    VectorCopy(plane, trace->plane.normal);
    trace->plane.dist = plane[3];
    trace->plane.type = (byte)CM_PlaneTypeForNormal(trace->plane.normal);
    SetPlaneSignbits(&trace->plane);
}

/* ---------------------------------- calls between the collision modules */

// collision_load.cpp
int CM_SideEquationsLoaded(void);  // side equations of the last load, for the sizes report

// clip_handles.cpp
cModel_t *CM_ClipHandleToModel(clipHandle_t handle);
void CM_InitBoxHull(void);

// areas.cpp
void CM_FloodAreaConnections(void);
int CM_PointLeafnum_r(const vec3_t p, int num);
void CM_BoxLeafnums_r(leafList_t *ll, int nodenum);
void CM_StoreLeafs(leafList_t *ll, int nodenum);
qboolean CM_BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t point);

// collision_trace.cpp
// A work record for a move from start to end of the box mins..maxs, without
// touching the shared capsule.
void CM_SetupTraceWork(traceWork_t *tw, const vec3_t start, const vec3_t end, const vec3_t mins,
                       const vec3_t maxs, int brushmask);
void CM_TestInLeaf(traceWork_t *tw, const cLeaf_t *leaf);
void CM_TraceThroughLeaf(traceWork_t *tw, const cLeaf_t *leaf);

// capsule_trace.cpp: capsule-against-capsule clipping, no caller yet
void CM_TestBoxInCapsule(traceWork_t *tw, clipHandle_t model);
void CM_TraceBoxThroughCapsule(traceWork_t *tw, clipHandle_t model);
void CM_TestCapsuleInCapsule(traceWork_t *tw, clipHandle_t model);
void CM_TraceCapsuleThroughCapsule(traceWork_t *tw, clipHandle_t model);
void CM_TraceThroughSphere(traceWork_t *tw, const vec3_t origin, float radius, const vec3_t start,
                           const vec3_t end);
void CM_TraceThroughVerticalCylinder(traceWork_t *tw, const vec3_t origin, float radius,
                                     float halfheight, const vec3_t start, const vec3_t end);
float CM_DistanceFromLineSquared(const vec3_t p, const vec3_t lp1, const vec3_t lp2,
                                 const vec3_t dir);
void CM_ProjectPointOntoVector(const vec3_t point, const vec3_t vStart, const vec3_t vDir,
                               vec3_t vProj);
float CM_FastSqrt(float x);

// patches.cpp
void CM_ClearLevelPatches(void);
patchCollide_t *CM_GeneratePatchFacets(int width, int height, const vec3_t *points,
                                       int subdivisions);
void CM_TraceThroughPatch(traceWork_t *tw, const patchCollide_t *pc);
qboolean CM_PositionTestInPatch(traceWork_t *tw, const patchCollide_t *pc);

// terrain.cpp
void CM_PrepareTerrainLookup(void);
void CM_GenerateTerrainCollide(const terrainPatchRecord_t *patch, terrainCollide_t *tc);
qboolean CM_PositionTestInTerrain(traceWork_t *tw, const terrainCollide_t *tc);
void CM_TraceThroughTerrain(traceWork_t *tw, const terrainCollide_t *tc);

// fence_masks.cpp
fenceMask_t *CM_FindFenceMask(const char *name);
qboolean CM_FenceMaskBlocks(traceWork_t *tw, const cBrush_t *brush, const cBrushSide_t *side,
                            float fraction);
