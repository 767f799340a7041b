// Views of a scene: the camera record, the orientation every surface
// producer transforms through, the draw-surface sort key and the sort.
// The key is 64 bits so every sorted shader index and static-model index
// has room; its field order (shader, static flag, entity, lights) is what
// orders the back end's state changes.
#pragma once

#include <cstdint>

#include "public/debug_lines.h"
#include "public/shared_types.h"

/* ----------------------------------------------------------------- records */

typedef struct {
    vec3_t origin;
    vec3_t axis[3];      // forward, left, up
    vec3_t viewOrigin;   // the viewer in this orientation's local space
    float modelMatrix[16];
} orientationr_t;

typedef struct {
    orientationr_t ori;  // the viewer
    orientationr_t world;
    vec3_t pvsOrigin;
    int32_t isPortal;
    int32_t isMirror;
    int32_t frameSceneNum;
    int32_t frameCount;
    cplane_t portalPlane;
    int32_t viewportX, viewportY, viewportWidth, viewportHeight;
    float fovX, fovY;
    float projectionMatrix[16];
    cplane_t frustum[4];
    vec3_t visBounds[2];
    float zFar;
} viewParms_t;

// A queued surface: its key and the surface record, whose first int is
// its type.
typedef struct drawSurf_s {
    uint64_t sort;
    int32_t *surface;
} drawSurf_t;

static_assert(sizeof(drawSurf_t) == 16, "the sort moves whole 16-byte records");


/* ------------------------------------------------------------------ the key */

#define MAX_DRAWSURFS 0x10000
#define QSORT_SHADERNUM_SHIFT 32
#define QSORT_STATICMODEL_FLAG (1ull << 31)
#define QSORT_ENTITYNUM_SHIFT 8
#define QSORT_ENTITYNUM_MASK 0x7FFFFFull  // 23 bits above the shift
#define QSORT_DLIGHT_MASK 0xFull
#define REFENTITYNUM_WORLD 1022

uint64_t R_ComposeSort(int sortedShader, int entityOrStaticNum, qboolean staticModel, int dlightMap);
// Any out pointer may be null.
void R_DecomposeSortKey(uint64_t sort, int *sortedShader, int *entityOrStaticNum, qboolean *staticModel,
                        int *dlightMap);

/* ------------------------------------------------------------ culling */

#define CULL_IN 0
#define CULL_CLIP 1
#define CULL_OUT 2

// The view the front end is rendering and the producer's orientation.
viewParms_t *R_CurrentView(void);
orientationr_t *R_CurrentOrientation(void);

void R_RotateForViewer(void);
void R_SetupFrustum(void);
// zFar comes from the caller's view (kept above zNear).
void R_SetupProjectionMatrix(float zNear);
int R_CullPointAndRadius(const vec3_t point, float radius);
int R_CullLocalPointAndRadius(const vec3_t point, float radius);
int R_CullLocalBox(vec3_t bounds[2]);
void R_LocalPointToWorld(const vec3_t local, vec3_t world);
void R_LocalNormalToWorld(const vec3_t local, vec3_t world);
void R_TransformModelToClip(const vec3_t src, const float *modelMatrix, const float *projectionMatrix,
                            float *eye, float *dst);

/* ------------------------------------------------------------ draw surfaces */

// The producer's current key fields, set before R_AddDrawSurf.
void R_SetDrawSurfEntity(int entityOrStaticNum, qboolean staticModel);
void R_ClearDrawSurfs(void);
int R_NumDrawSurfs(void);
drawSurf_t *R_DrawSurfs(void);
void R_AddDrawSurf(int32_t *surface, struct shader_s *shader, int dlightMap);
// Stable ascending order by key; the count is capped at MAX_DRAWSURFS.
void R_SortDrawSurfList(drawSurf_t *surfs, int count);

/* ------------------------------------------------------------ the view */

struct trRefEntity_s;

// Renders one view: the scene's main view or a mirror's nested one. Its
// sorted surfaces are queued for the back end (nested views first).
void R_RenderView(const viewParms_t *parms);
// Sorts a view's surfaces, opens at most one mirror or portal view from
// them and queues the list (not with r_portalOnly once a view opened).
void R_SortDrawSurfs(drawSurf_t *surfs, int count);
void R_AddEntitySurfaces(void);
void R_RotateForEntity(const struct trRefEntity_s *ent, const viewParms_t *view, orientationr_t *ori);
// Goes up by two with every rendered view.
int R_ViewCount(void);
// Clip coordinates to the viewport's window pixels.
void R_TransformClipToWindow(const float *clip, const viewParms_t *view, float *normalized, float *window);

// The world front end: the map's surfaces, and a brush model's (the map
// loader's code); TIKI models (the skeletal model code).
void R_AddWorldSurfaces(void);
void R_AddBrushModelSurfaces(struct trRefEntity_s *ent);
void R_AddSkelSurfaces(struct trRefEntity_s *ent);

// While r_debugSurface is set, the collision model draws its debug
// surface through R_DebugSurfacePolygon.
void R_DebugGraphics(void);

/* ------------------------------------------------------------ debug lines */

// Appends to the engine's shared array, up to g_numdebuglines lines.
void R_DebugLine(const vec3_t start, const vec3_t end, float r, float g, float b, float alpha);
