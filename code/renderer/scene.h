// The scene: what the client-game module adds between RE_ClearScene and
// RE_RenderScene, copied into the current back-end data set so the render
// thread can draw one frame while the next is filled. Several scenes may be
// rendered in one frame; each takes what was added since the previous one,
// so the lists only grow during a frame and a scene is a window into them.
#pragma once

#include "renderer/render_local.h"

/* ---------------------------------------------------------------- limits */

#define MAX_DRAWSURFS 0x10000
#define MAX_DLIGHTS 32
#define MAX_REFENTITIES 1023  // slots; one fewer are ever filled
#define REFENTITYNUM_WORLD 1022

#define SF_POLY 4
#define DLIGHT_ADDITIVE 0x4

/* --------------------------------------------------------------- records */

// The renderer's copy of one scene entity, with its lighting.
typedef struct trRefEntity_s {
    refEntity_t e;
    int32_t unused432;
    qboolean needDlights;
    qboolean lightingCalculated;
    vec3_t lightDir;  // in the entity's local space
    vec3_t ambientLight;
    byte ambientLightInt[4];  // bytes, alpha 255
    vec3_t directedLight;
    byte unused484[16];
    int32_t sphereLightBits[2];  // the back end's sphere-light pass
    int32_t unused508;
} trRefEntity_t;

typedef struct dlight_s {
    vec3_t origin;
    vec3_t color;
    float radius;  // the intensity given when added
    int32_t type;
    vec3_t transformed;  // origin in the current entity's space
} dlight_t;

typedef struct srfPoly_s {
    int32_t surfaceType;  // SF_POLY
    qhandle_t hShader;
    int32_t fogIndex;
    int32_t numVerts;
    polyVert_t *verts;
} srfPoly_t;

// The scene lists of one back-end data set; polygons and their vertices
// live in that set's backEndData_t (sized by the r_max* cvars).
typedef struct {
    trRefEntity_t entities[MAX_REFENTITIES];
    dlight_t dlights[MAX_DLIGHTS];
    struct drawSurf_s *drawSurfs;  // MAX_DRAWSURFS, owned by the view code
} sceneLists_t;

// Counts added this frame, and where the current scene starts.
typedef struct {
    int numDrawSurfs, firstSceneDrawSurf;
    int numDlights, firstSceneDlight;
    int numEntities, firstSceneEntity;
    int numPolys, firstScenePoly;
    int numPolyVerts;
} sceneCounters_t;


// What RE_RenderScene asks of the view code for one scene.
typedef struct {
    int viewportX, viewportY, viewportWidth, viewportHeight;  // y from the bottom
    float fovX, fovY;
    vec3_t origin;
    vec3_t axis[3];
    vec3_t pvsOrigin;
    qboolean isPortal;
} sceneView_t;

typedef struct {
    sceneLists_t lists[2];  // one per back-end data set
    sceneCounters_t counters;
    trRefdef_t refdef;
    int sceneCount;
    qboolean worldLoaded;  // set by the world loader
    int currentEntityNum;  // while polygons are added as draw surfaces
} sceneState_t;

extern sceneState_t rsc;

/* ----------------------------------------------------------------- calls */

void RE_ClearScene(void);
void RE_AddRefEntityToScene(const refEntity_t *ent);
int RE_AddPolyToScene(qhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys);
void RE_AddDynamicLightToScene(const vec3_t origin, float intensity, float r, float g, float b, int type);
void RE_AddLightToScene(const vec3_t origin, float intensity, float r, float g, float b, int type);
void RE_RenderScene(const refdef_t *fd);
refEntity_t *RE_GetRenderEntity(int entityNumber);
void R_AddPolygonSurfaces(void);

// Builds and draws the view of one scene (the view code).
void R_RenderSceneView(const sceneView_t *view);
// Adds one draw surface of the current view (the view code).
void R_AddDrawSurf(void *surface, struct shader_s *shader, int fogIndex, int dlightMap);

/* --------------------------------------------------------------- layouts */

static_assert(sizeof(refEntity_t) == 432, "refEntity_t is shared with compiled modules");
static_assert(offsetof(refEntity_t, frameInfo) == 84 && offsetof(refEntity_t, scale) == 284 &&
                  offsetof(refEntity_t, entityNumber) == 324 && offsetof(refEntity_t, bone_tag) == 368 &&
                  offsetof(refEntity_t, tiki) == 400 && offsetof(refEntity_t, radius) == 420,
              "refEntity_t field offsets");
static_assert(sizeof(trRefEntity_t) == 512, "trRefEntity_t");
static_assert(offsetof(trRefEntity_t, needDlights) == 436 && offsetof(trRefEntity_t, directedLight) == 472 &&
                  offsetof(trRefEntity_t, sphereLightBits) == 500,
              "trRefEntity_t field offsets");
static_assert(sizeof(refdef_t) == 112 && offsetof(refdef_t, areamask) == 80, "refdef_t");
static_assert(sizeof(polyVert_t) == 24 && sizeof(srfPoly_t) == 24, "polygon records");
