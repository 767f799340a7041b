// The collision model: the collision part of a loaded map and the questions
// the server, the game modules and the renderer ask of it.
//
// One map is loaded at a time into a process-wide record; every call here
// reads it. Models are named by clip handles: 0 the world (reached through
// the node tree), 1..n-1 the map's inline models, 1023 the one temporary box
// model. Traces sweep a box, a capsule or a point and report how far they got.
#pragma once

#include "collision/trace_counters.h"
#include "core/mathlib.h"
#include "core/types.h"
#include "public/trace.h"

#define MAX_SUBMODELS 1024
#define BOX_MODEL_HANDLE 1023
#define MAX_MAP_AREA_BYTES 32   // the area mask of a snapshot: 256 areas
#define BSP_VERSION 19

struct fenceMask_s;
struct cBrush_s;

// A shader of the map as far as collision cares.
typedef struct {
    char name[64];
    int surfaceFlags;
    int contentFlags;
    struct fenceMask_s *fenceMask;  // null: fence brushes of this shader block everywhere
} cshader_t;

// --- map loading ---
void CM_LoadMap(const char *name, qboolean clientLoad, int *checksum);
// The same load from a whole map file already in memory: CM_LoadMap reads the
// file and runs this very parse on it. The buffer is only read during the call.
void CM_LoadMapFromBuffer(const char *name, const void *data, int length, qboolean clientLoad,
                          int *checksum);
void CM_ClearMap(void);
cshader_t *CM_ShaderPointer(int shaderNum);  // no range test
int CM_NumShaders(void);

// --- clip handles, inline models, the box model, map queries ---
clipHandle_t CM_InlineModel(int index);
int CM_NumInlineModels(void);
void CM_ModelBounds(clipHandle_t model, vec3_t mins, vec3_t maxs);
void CM_ModelBoundsFromName(const char *name, vec3_t mins, vec3_t maxs);
clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, int contents);
char *CM_EntityString(void);
const char *CM_MapTime(void);  // null when the entity text has no first entity
void CM_PrintBSPFileSizes(void);
int CM_NumClusters(void);
byte *CM_VisibilityData(void);
int CM_PlaneTypeForNormal(const vec3_t normal);

// --- leafs, clusters, areas, portals, visibility ---
int CM_PointLeafnum(const vec3_t p);
int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listsize, int *lastLeaf);
int CM_BoxBrushes(const vec3_t mins, const vec3_t maxs, struct cBrush_s **list, int listsize);
int CM_LeafCluster(int leafnum);
int CM_LeafArea(int leafnum);
int CM_AreaForPoint(const vec3_t p);
byte *CM_ClusterPVS(int cluster);
qboolean CM_LeafInPVS(int leaf1, int leaf2);
qboolean CM_InPVS(const vec3_t p1, const vec3_t p2);
qboolean CM_AreasConnected(int area1, int area2);
void CM_AdjustAreaPortalState(int area1, int area2, qboolean open);
void CM_ResetAreaPortals(void);
// Sets the bits of the areas connected to area into a cleared buffer of
// MAX_MAP_AREA_BYTES bytes; returns the bytes used (never more than that).
int CM_WriteAreaBits(byte *buffer, int area);
void CM_WritePortalState(fileHandle_t f);
void CM_ReadPortalState(fileHandle_t f);
qboolean CM_BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2,
                            const vec3_t maxs2);

// --- contents, traces, position tests ---
int CM_PointContents(const vec3_t p, clipHandle_t model);
int CM_PointBrushNum(const vec3_t p, clipHandle_t model);
int CM_TransformedPointContents(const vec3_t p, clipHandle_t model, const vec3_t origin,
                                const vec3_t angles);
void CM_BoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                 const vec3_t maxs, clipHandle_t model, int brushmask, int cylinder);
void CM_TransformedBoxTrace(trace_t *results, const vec3_t start, const vec3_t end,
                            const vec3_t mins, const vec3_t maxs, clipHandle_t model,
                            int brushmask, const vec3_t origin, const vec3_t angles,
                            int cylinder);
qboolean CM_BoxSightTrace(const vec3_t start, const vec3_t end, const vec3_t mins,
                          const vec3_t maxs, clipHandle_t model, int brushmask, int cylinder);
qboolean CM_TransformedBoxSightTrace(const vec3_t start, const vec3_t end, const vec3_t mins,
                                     const vec3_t maxs, clipHandle_t model, int brushmask,
                                     const vec3_t origin, const vec3_t angles, int cylinder);

// --- terrain, asked by the renderer ---
int CM_TerrainSquareType(int terrainPatch, int i, int j);

// --- the patch debug display, drawn by the renderer ---
// The renderer draws the last patch a trace hit through the polygon call it
// hands in, so the collision model needs no renderer to link.
// colour: bit 0 red, bit 1 green, bit 2 blue; points: numPoints x 3 floats.
typedef void (*debugPolygonFunc_t)(int color, int numPoints, float *points);

// Draws the recorded debug patch while r_debugSurface is 1 (renderer import).
void CM_DrawDebugSurface(debugPolygonFunc_t drawPoly);
