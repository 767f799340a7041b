// The scene lists of a frame: render entities, dynamic lights and polygons
// added by the client-game module, and RE_RenderScene, which turns a view
// definition into a view of what was added since the previous scene. The
// lists live in the current back-end data set so the render thread can
// draw the last frame while this one fills; counters only grow within a
// frame, so each scene is the window between two marks.
#include <cstring>

#include "core/mathlib.h"

#include "renderer/scene.h"
#include "renderer/shader.h"
#include "tiki/tiki.h"

sceneState_t rsc;

/* ------------------------------------------------------------ frame */

void R_ToggleSmpFrame(void) {
    tr.smpFrame = (r_smp && r_smp->integer && backEndData[1]) ? tr.smpFrame ^ 1 : 0;
    backEndData[tr.smpFrame]->commands.used = 0;
    memset(&tr.pc, 0, sizeof(tr.pc));
    memset(&rsc.counters, 0, sizeof(rsc.counters));
    R_ClearDrawSurfs();
    rsc.lists[tr.smpFrame].drawSurfs = R_DrawSurfs();
}

static srfPoly_t *ScenePolys(void) { return (srfPoly_t *)backEndData[tr.smpFrame]->polys; }
static polyVert_t *ScenePolyVerts(void) { return (polyVert_t *)backEndData[tr.smpFrame]->polyVerts; }
static sceneLists_t *SceneLists(void) { return &rsc.lists[tr.smpFrame]; }

void RE_ClearScene(void) {
    sceneCounters_t *c = &rsc.counters;
    c->firstSceneDlight = c->numDlights;
    c->firstSceneEntity = c->numEntities;
    c->firstScenePoly = c->numPolys;
}

/* ------------------------------------------------------ entities */

void RE_AddRefEntityToScene(const refEntity_t *ent) {
    if (!tr.registered) return;
    sceneCounters_t *c = &rsc.counters;
    // the last slot stays free: its number means "no entity"
    if (c->numEntities >= MAX_REFENTITIES - 1) return;
    if (ent->reType < RT_MODEL || ent->reType > RT_PORTALSURFACE)
        ri.Error(ERR_DROP, "RE_AddRefEntityToScene: bad reType %i", ent->reType);

    trRefEntity_t *slot = &SceneLists()->entities[c->numEntities++];
    memcpy(&slot->e, ent, sizeof(refEntity_t));
    slot->lightingCalculated = qfalse;
}

refEntity_t *RE_GetRenderEntity(int entityNumber) {
    sceneLists_t *l = SceneLists();
    for (int i = 0; i < rsc.counters.numEntities; i++)
        if (l->entities[i].e.entityNumber == entityNumber) return &l->entities[i].e;
    return nullptr;
}

/* ------------------------------------------------------ polygons */

// The fog volume a polygon lies in. No world loader keeps fog volumes yet,
// so every polygon is unfogged.
static int PolyFogIndex(const polyVert_t *, int) { return 0; }

int RE_AddPolyToScene(qhandle_t hShader, int numVerts, const polyVert_t *verts, int numPolys) {
    if (!tr.registered) return 0;
    if (!hShader) {
        ri.Printf(3, "WARNING: RE_AddPolyToScene: NULL poly shader\n");
        return 0;
    }
    // A polygon needs three corners; fewer would be drawn from whatever
    // follows in the vertex array.
    if (numVerts < 3) {
        ri.Printf(1, "WARNING: RE_AddPolyToScene: polygon with %i vertexes\n", numVerts);
        return 0;
    }
    sceneCounters_t *c = &rsc.counters;
    for (int j = 0; j < numPolys; j++) {
        if (c->numPolyVerts + numVerts > tr.maxPolyVerts || c->numPolys >= tr.maxPolys) {
            ri.Printf(1, "WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n");
            return 0;
        }
        const polyVert_t *src = verts + (size_t)numVerts * j;
        srfPoly_t *poly = &ScenePolys()[c->numPolys];
        poly->surfaceType = SF_POLY;
        poly->hShader = hShader;
        poly->numVerts = numVerts;
        poly->verts = &ScenePolyVerts()[c->numPolyVerts];
        memcpy(poly->verts, src, (size_t)numVerts * sizeof(polyVert_t));
        // that board's blending ignores vertex colour on the first corner
        if (glConfig.hardwareType == 3) memset(poly->verts[0].modulate, 255, 4);
        poly->fogIndex = PolyFogIndex(src, numVerts);
        c->numPolys++;
        c->numPolyVerts += numVerts;
    }
    return 1;
}

void R_AddPolygonSurfaces(void) {
    rsc.currentEntityNum = REFENTITYNUM_WORLD;
    R_SetDrawSurfEntity(REFENTITYNUM_WORLD, qfalse);
    for (int i = 0; i < rsc.refdef.numPolys; i++) {
        srfPoly_t *poly = &rsc.refdef.polys[i];
        R_AddDrawSurf(poly, R_GetShaderByHandle(poly->hShader), poly->fogIndex, 0);
    }
}

/* -------------------------------------------------------- lights */

void RE_AddDynamicLightToScene(const vec3_t origin, float intensity, float r, float g, float b, int type) {
    if (!tr.registered) return;
    sceneCounters_t *c = &rsc.counters;
    if (c->numDlights >= MAX_DLIGHTS || intensity <= 0) return;
    dlight_t *dl = &SceneLists()->dlights[c->numDlights++];
    VectorCopy(origin, dl->origin);
    dl->color[0] = r;
    dl->color[1] = g;
    dl->color[2] = b;
    dl->radius = intensity;
    dl->type = type;
}

void RE_AddLightToScene(const vec3_t origin, float intensity, float r, float g, float b, int type) {
    RE_AddDynamicLightToScene(origin, intensity, r, g, b, type);
}

/* --------------------------------------------------------- scene */

void RE_RenderScene(const refdef_t *fd) {
    if (!tr.registered) return;
    GLimp_LogComment("====== RE_RenderScene =====\n");
    if (r_norefresh->integer) return;
    int startTime = ri.Milliseconds();

    if (!rsc.worldLoaded && !(fd->rdflags & RDF_NOWORLDMODEL))
        ri.Error(ERR_DROP, "R_RenderScene: NULL worldmodel");

    TIKI_ResetFrameCounters();
    backEnd.projection2D = qfalse;

    trRefdef_t *rd = &rsc.refdef;
    rd->x = fd->x;
    rd->y = fd->y;
    rd->width = fd->width;
    rd->height = fd->height;
    rd->fov_x = fd->fov_x;
    rd->fov_y = fd->fov_y;
    VectorCopy(fd->vieworg, rd->vieworg);
    for (int i = 0; i < 3; i++) VectorCopy(fd->viewaxis[i], rd->viewaxis[i]);
    rd->time = fd->time;
    rd->rdflags = fd->rdflags;
    if (!(fd->rdflags & RDF_NOWORLDMODEL)) {
        rd->areamaskModified = memcmp(rd->areamask, fd->areamask, sizeof(rd->areamask)) != 0 ? qtrue : qfalse;
        memcpy(rd->areamask, fd->areamask, sizeof(rd->areamask));
    } else {
        rd->areamaskModified = qfalse;
    }
    rd->floatTime = fd->time * 0.001f;

    sceneCounters_t *c = &rsc.counters;
    sceneLists_t *l = SceneLists();
    rd->numDrawSurfs = c->firstSceneDrawSurf;
    rd->drawSurfs = l->drawSurfs;
    rd->num_entities = c->numEntities - c->firstSceneEntity;
    rd->entities = &l->entities[c->firstSceneEntity];
    rd->num_dlights = c->numDlights - c->firstSceneDlight;
    rd->dlights = &l->dlights[c->firstSceneDlight];
    rd->numPolys = c->numPolys - c->firstScenePoly;
    rd->polys = &ScenePolys()[c->firstScenePoly];
    // vertex lighting has no dynamic lights
    if (r_vertexLight->integer == 1) rd->num_dlights = 0;

    tr.frameSceneNum++;
    rsc.sceneCount++;

    sceneView_t view{};
    view.viewportX = rd->x;
    view.viewportY = glConfig.vidHeight - (rd->y + rd->height);
    view.viewportWidth = rd->width;
    view.viewportHeight = rd->height;
    view.fovX = rd->fov_x;
    view.fovY = rd->fov_y;
    VectorCopy(rd->vieworg, view.origin);
    for (int i = 0; i < 3; i++) VectorCopy(rd->viewaxis[i], view.axis[i]);
    VectorCopy(rd->vieworg, view.pvsOrigin);
    view.isPortal = qfalse;
    R_RenderSceneView(&view);

    // the next scene of this frame starts after this one
    c->firstSceneDrawSurf = c->numDrawSurfs;
    c->firstSceneEntity = c->numEntities;
    c->firstSceneDlight = c->numDlights;
    c->firstScenePoly = c->numPolys;

    tr.frontEndMsec += ri.Milliseconds() - startTime;
}
