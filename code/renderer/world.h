// The loaded world: the drawing part of a version-19 map as the renderer
// keeps it (node tree, drawable surfaces, fogs, brush models, visibility,
// light grid, sphere lights, terrain and static-model records), and the
// calls that load it and walk it for a view.
//
// One world record per process, cleared at every load and published only
// once the whole file has been checked, so a refused map leaves the last
// good world current. The view code calls the front-end walk; the entity
// lighting, terrain and static-model code read the records.
#pragma once

#include <cstdint>

#include "renderer/render_local.h"
#include "renderer/shader.h"
#include "renderer/surfaces.h"

struct trRefEntity_s;

/* --------------------------------------------------------------- limits */

#define MAX_SPHERE_LIGHTS 1531
#define MAX_FACE_POINTS 64
#define WORLD_LIGHTMAP_SIZE 128
// The light grid spacing: nothing in the file sets it.
#define LIGHT_GRID_X 64.0f
#define LIGHT_GRID_Y 64.0f
#define LIGHT_GRID_Z 128.0f
#define WORLD_MAX_DLIGHTS 32
// The terrain pools hold at most 32767 triangles a side with 16-bit links,
// four entries a patch.
#define TERRAIN_MAX_PATCHES 8191

/* ------------------------------------------------------------- records */
// Face, grid, triangle-soup and flare records: surfaces.h.

typedef struct {
    int32_t viewCount;
    int32_t dlightFrame;
    shader_t *shader;
    int32_t fogIndex;  // map fog + 1; 0 no fog
    int32_t *data;     // the surface record; its first int is its type
} worldSurface_t;

typedef struct sphereLight_s {
    vec3_t origin;
    vec3_t color;
    float intensity;
    struct worldNode_s *leaf;
    int32_t flags[2];
    float factor;
    vec3_t direction;
} sphereLight_t;

typedef struct worldNode_s {
    int32_t contents;  // -1 a decision node
    int32_t visframe;
    vec3_t mins, maxs;
    struct worldNode_s *parent;
    // decision nodes
    cplane_t *plane;
    struct worldNode_s *children[2];
    // leafs
    int32_t cluster;
    int32_t area;
    worldSurface_t **firstMarkSurface;
    int32_t numMarkSurfaces;
    int32_t firstTerrainPatch, numTerrainPatches;
    int32_t firstStaticModel, numStaticModels;
    sphereLight_t **lights;
    int32_t numLights;
} worldNode_t;

typedef struct {
    int32_t originalBrushNumber;
    vec3_t bounds[2];
    byte colorInt[4];
    float tcScale;
    float color[3];  // the shader's fog parameters
    float depthForOpaque;
    int32_t hasSurface;
    float surface[4];  // normal and distance of the visible side, facing in
} worldFog_t;

typedef struct {
    vec3_t bounds[2];
    worldSurface_t *firstSurface;
    int32_t numSurfaces;
} brushModel_t;

// One node of a patch's error tree: the height error as a float whose low
// 4 bits are flags (bit 0 right child a hole, bit 1 left child a hole,
// bit 2 never split on view, bit 3 always split).
typedef union {
    float variance;
    byte bytes[4];
    uint32_t word;
} terrainVarNode_t;

typedef struct terrainPatch_s {
    int32_t surfaceType;  // SF_TERRAIN_PATCH: the draw surface starts here
    // the terrain code's pool lists and per-frame fields
    uint16_t vertHead;
    uint16_t triHead, triTail;
    uint16_t parentHead;
    int32_t numVerts, numTris;
    int32_t lmapSize;
    int32_t lmapRescale[2];  // per render frame set
    float lmapStep;
    float lmapOffset[2];  // s, t of a rescaled lightmap
    int32_t dlightBits[2];
    uint32_t uiDistRecalc;
    int32_t frameCount;    // terrain frame it was last marked in
    int32_t visCountDraw;  // terrain frame it was last visible in
    // from the map
    float s, t;  // lightmap texel origin
    float texCoord[2][2][2];  // [x side][y side][s, t]
    float x, y;
    float z0;  // base height
    shader_t *shader;
    int16_t neighbours[4];  // north, east, south, west; -1 none
    terrainVarNode_t varTree[2][63];
    byte heightmap[81];
    byte flags;  // bit 7 the diagonal, bit 6 swaps the roots' base vertices
    byte wasInvisible;
    int32_t maxHeight;
} terrainPatch_t;

typedef struct {
    char model[128];
    vec3_t origin;
    vec3_t angles;
    float scale;
    int32_t firstVertexData;  // in colours
    int32_t numVertexData;
    int32_t visCount;
    // the static-model code's own, filled at map start
    int32_t visible;
    vec3_t axis[3];
    struct dtiki_s *tiki;  // null: it failed to load
    float radius;          // the instance's own
    float cullRadius;
    float lodpercentage[2];  // main views, portal views
} staticModel_t;

typedef struct {
    char name[256];
    char baseName[256];

    byte *shaders;  // the 140-byte map shader records
    int32_t numShaders;

    cplane_t *planes;
    int32_t numPlanes;

    worldNode_t *nodes;  // decision nodes, then leafs
    int32_t numNodes;
    int32_t numDecisionNodes;

    worldSurface_t *surfaces;
    int32_t numSurfaces;
    worldSurface_t **marksurfaces;
    int32_t numMarkSurfaces;

    worldFog_t *fogs;  // fogs[0] is no fog
    int32_t numFogs;

    brushModel_t *bmodels;
    int32_t numBModels;

    vec3_t lightGridOrigin;
    vec3_t lightGridSize;
    vec3_t lightGridInverseSize;
    int32_t lightGridBounds[3];
    byte *lightGridData;  // 8 bytes a point; null without a grid

    terrainPatch_t *terrainPatches;
    int32_t numTerrainPatches;
    terrainPatch_t **terrainIndexes;
    int32_t numTerrainIndexes;

    staticModel_t *staticModels;
    int32_t numStaticModels;
    byte *staticModelData;  // 4 bytes a colour
    int32_t numStaticModelData;
    staticModel_t **staticModelIndexes;
    int32_t numStaticModelIndexes;

    int32_t numLightmaps;

    int32_t numClusters;
    int32_t clusterBytes;
    const byte *vis;  // null: every cluster sees every cluster
    byte *novis;      // the all-visible row
} bspWorld_t;

// The current world (null before the first good load) and the sphere
// lights of the last load.
extern bspWorld_t *r_world;
extern sphereLight_t r_sphereLights[MAX_SPHERE_LIGHTS];
extern int r_numSphereLights;
extern sphereLight_t r_sunLight;
extern vec3_t r_sunDirection;

/* ------------------------------------------------------------- loading */

void RE_LoadWorldMap(const char *name);
void RE_SetWorldVisData(const byte *vis);
// Map shader number and lightmap number to the shader to draw with.
shader_t *ShaderForShaderNum(int shaderNum, int lightmapNum);
// Frees nothing itself (the level memory does): forgets the world, as at
// a level change.
void R_ForgetWorld(void);

/* ----------------------------------------------------------- front end */

// Marks the leaves seen from the view's cluster and adds the world's
// surfaces that survive frustum culling (called once per view).
void R_AddWorldSurfaces(void);
void R_MarkLeaves(void);
worldNode_t *R_PointInLeaf(const vec3_t p);
const byte *R_ClusterPVS(int cluster);
void R_AddWorldSurface(worldSurface_t *surf, int dlightBits);
void R_AddBrushModelSurfaces(struct trRefEntity_s *ent);
// The mask of the first `count` dynamic lights (all 32 included).
int R_DlightMask(int count);

/* --------------------------------------------- calls into other parts */

// The per-map start of the terrain and static-model code.
void R_WorldPerMapStart(bspWorld_t *world);
void R_TerrainPerMapStart(bspWorld_t *world);
