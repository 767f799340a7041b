// The back end's view pass: the draw-surfaces record of one view. It sets
// up the viewport, projection and clip plane, then walks the sorted list,
// starting a batch only where the shader, the light bits or a non-mergeable
// entity change, and loading an entity's orientation only where the entity
// changes. Each surface goes to its routine in the surface table; the flare
// pass and the shared debug lines end the view.
#include <cstring>

#include "renderer/flares.h"
#include "renderer/light.h"
#include "renderer/render_local.h"
#include "renderer/shadows.h"
#include "renderer/static_models.h"
#include "renderer/surfaces.h"
#include "renderer/views.h"

/* ----------------------------------------------------------------- state */

static struct {
    trRefEntity_t worldEntity;  // identity orientation, for world surfaces and polygons
    tessEntity_t entity;        // what the calculations read of rb_currentEntity
} bv;

#ifndef GLS_DEPTHMASK_TRUE
#define GLS_DEPTHMASK_TRUE 0x00000100u
#endif

/* ----------------------------------------------------------- the view */

static float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Engine axes to GL's, for the clip plane given in the viewer's axes.
static const float s_flipMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// The scissor box is set with the viewport because glClear ignores the viewport and is bounded
// only by the scissor. The matrix mode is left at GL_MODELVIEW: the LoadMatrixf calls that follow,
// for the clip plane and for each entity, would otherwise overwrite the projection.
static void RB_SetViewport(void) {
    const viewParms_t &v = backEnd.viewParms;
    glt.Viewport(v.viewportX, v.viewportY, v.viewportWidth, v.viewportHeight);
    glt.Scissor(v.viewportX, v.viewportY, v.viewportWidth, v.viewportHeight);
    glt.MatrixMode(GL_PROJECTION);
    glt.LoadMatrixf(v.projectionMatrix);
    glt.MatrixMode(GL_MODELVIEW);
}

static void RB_BeginView(void) {
    // With r_finish at 1 the pipeline is drained once, then not again until RB_TestFlare clears
    // the flag for its depth read.
    if (r_finish->integer == 1 && !glState.finishCalled) {
        glt.Finish();
        glState.finishCalled = qtrue;
    }
    if (r_finish->integer == 0) glState.finishCalled = qtrue;
    // RE_Set2DWindow takes a new time only while this is false, so a 3D view makes the next 2D
    // pass restart its clock.
    backEnd.projection2D = qfalse;
    backEnd.mirror = backEnd.viewParms.isMirror ? qtrue : qfalse;
    RB_SetViewport();
    // Depth writes must be on before the clear, since glClear leaves the depth buffer alone while
    // its mask is off.
    GL_State(GLS_DEPTHMASK_TRUE);

    GLbitfield clearBits = GL_DEPTH_BUFFER_BIT;
    if (r_measureOverdraw->integer || cg_shadows->integer == 2) clearBits |= GL_STENCIL_BUFFER_BIT;
    // This colour clear skips views without the world, so a model drawn over a picture does not
    // wipe what is behind it.
    if (r_fastsky->integer && !(backEnd.refdef.rdflags & RDF_NOWORLDMODEL)) {
        clearBits |= GL_COLOR_BUFFER_BIT;
        glt.ClearColor(0, 0, 0, 1);
    }
    glt.Clear(clearBits);

    if (backEnd.refdef.rdflags & RDF_HYPERSPACE) {
        // The low eight bits of the time give a grey that climbs from black to white and starts
        // over: time 300 leaves 44, a grey of about 0.17.
        const float c = (float)(backEnd.refdef.time & 255) / 255.0f;
        glt.ClearColor(c, c, c, 1);
        glt.Clear(GL_COLOR_BUFFER_BIT);
        backEnd.isHyperspace = qtrue;
        return;
    }
    backEnd.isHyperspace = qfalse;
    glState.faceCulling = -1;  // the next shader sets culling again
    backEnd.skyRenderedThisView = qfalse;

    if (backEnd.viewParms.isPortal) {
        const viewParms_t &v = backEnd.viewParms;
        // The portal plane is turned into the viewer's axes, and the last term is the viewer's
        // signed distance from it. With normal (1, 0, 0), dist 64 and an unrotated viewer at x =
        // 100, the plane becomes (1, 0, 0, 36). A point 10 units ahead gives 10 + 36 = 46, the
        // same as its world distance 110 - 64, and is kept because it is not negative.
        const GLdouble plane[4] = {Dot(v.portalPlane.normal, v.ori.axis[0]), Dot(v.portalPlane.normal, v.ori.axis[1]),
                                   Dot(v.portalPlane.normal, v.ori.axis[2]),
                                   Dot(v.portalPlane.normal, v.ori.origin) - v.portalPlane.dist};
        // glClipPlane transforms the plane by the modelview matrix current at the call and stores
        // it in eye space. The flip matrix must therefore be loaded first, while the entity
        // matrices loaded later leave the plane where it is.
        glt.LoadMatrixf(s_flipMatrix);
        glt.ClipPlane(GL_CLIP_PLANE0, plane);
        glt.Enable(GL_CLIP_PLANE0);
    } else {
        glt.Disable(GL_CLIP_PLANE0);
    }
}

/* ------------------------------------------------------------- entities */

static void InitWorldEntity(void) {
    trRefEntity_t &w = bv.worldEntity;
    memset(&w, 0, sizeof(w));
    w.e.reType = RT_MODEL;
    for (int k = 0; k < 3; k++) w.e.axis[k][k] = 1;
    memset(w.e.shaderRGBA, 255, 4);
    w.e.entityNumber = REFENTITYNUM_WORLD;
}

// Moves the view's lights into the frame of backEnd.ori, so that must already hold the new
// entity's orientation. Each light's offset from the origin is projected on the three axes: for an
// entity at (100, 0, 0) with axis[0] = (0, 1, 0) and axis[1] = (-1, 0, 0), a light at (110, 0, 0)
// lands at (0, -10, 0). Lights past TESS_MAX_DLIGHTS are dropped.
static void TransformDlights(void) {
    const trRefdef_t &rd = backEnd.refdef;
    rb_numDlights = rd.num_dlights < TESS_MAX_DLIGHTS ? rd.num_dlights : TESS_MAX_DLIGHTS;
    for (int i = 0; i < rb_numDlights; i++) {
        const dlight_t &dl = rd.dlights[i];
        float delta[3];
        for (int k = 0; k < 3; k++) delta[k] = dl.origin[k] - backEnd.ori.origin[k];
        tessDlight_t &t = rb_dlights[i];
        for (int k = 0; k < 3; k++) t.transformed[k] = Dot(delta, backEnd.ori.axis[k]);
        t.radius = dl.radius;
        memcpy(t.color, dl.color, sizeof(t.color));
        t.additive = (dl.type & DLIGHT_ADDITIVE) ? qtrue : qfalse;
    }
}

// Makes the key's entity current; returns whether it takes the depth hack.
static bool RB_SetEntity(int entityNum, qboolean isStatic) {
    const viewParms_t &v = backEnd.viewParms;
    bool depthHack = false;
    trRefEntity_t *ent = nullptr;
    // For a static model entityNum is not an index into refdef.entities, so the flag is tested
    // first. A number outside the entity list falls back to the world.
    if (!isStatic && entityNum != REFENTITYNUM_WORLD && entityNum >= 0 && entityNum < backEnd.refdef.num_entities)
        ent = &backEnd.refdef.entities[entityNum];
    if (!ent) {
        // the world, and static models
        rb_currentEntity = &bv.worldEntity;
        backEnd.floatTime = backEnd.refdef.floatTime;
        backEnd.ori = v.world;
        if (isStatic) RB_BeginStaticModel(entityNum, &v, &backEnd.ori);
        rb_numDlights = 0;
        TransformDlights();
    } else {
        rb_currentEntity = ent;
        // The entity's clock starts at its own shaderTime: at view time 12.5 with shaderTime 10,
        // its shaders run at 2.5 seconds.
        backEnd.floatTime = backEnd.refdef.floatTime - ent->e.shaderTime;
        R_RotateForEntity(ent, &v, &backEnd.ori);
        // Zeroed first, so an entity without needDlights does not inherit the lights transformed
        // for the one before it.
        rb_numDlights = 0;
        if (ent->needDlights) TransformDlights();
        depthHack = (ent->e.renderfx & RF_FIRST_PERSON) != 0;
    }

    // One shared record is refilled on each entity change and rb_entity points at it, so its
    // contents last only until the next call. Clearing it leaves the world and static models with
    // zero entity light, and only their colour is then set, to white.
    tessEntity_t &t = bv.entity;
    memset(&t, 0, sizeof(t));
    t.isWorld = ent ? qfalse : qtrue;
    memcpy(t.origin, backEnd.ori.origin, sizeof(t.origin));
    memcpy(t.axis, backEnd.ori.axis, sizeof(t.axis));
    memcpy(t.modelMatrix, backEnd.ori.modelMatrix, sizeof(t.modelMatrix));
    if (ent) {
        memcpy(t.shaderRGBA, ent->e.shaderRGBA, 4);
        memcpy(t.shaderTexCoord, ent->e.shaderTexCoord, sizeof(t.shaderTexCoord));
        t.nonNormalizedAxes = ent->e.nonNormalizedAxes;
        memcpy(t.lightDir, ent->lightDir, sizeof(t.lightDir));
        memcpy(t.ambientLight, ent->ambientLight, sizeof(t.ambientLight));
        memcpy(t.directedLight, ent->directedLight, sizeof(t.directedLight));
        memcpy(&t.ambientLightInt, ent->ambientLightInt, 4);
    } else {
        memset(t.shaderRGBA, 255, 4);
    }
    rb_entity = &t;

    // viewOrigin is the viewer in the current entity's frame, while worldOrigin and axis stay in
    // the world's; only the first changes from entity to entity.
    memcpy(rb_view.viewOrigin, backEnd.ori.viewOrigin, sizeof(rb_view.viewOrigin));
    memcpy(rb_view.worldOrigin, v.ori.origin, sizeof(rb_view.worldOrigin));
    memcpy(rb_view.axis, v.ori.axis, sizeof(rb_view.axis));
    rb_view.isMirror = v.isMirror;
    rb_view.isPortal = v.isPortal;
    return depthHack;
}

/* ------------------------------------------------------------ the list */

static void RB_RenderDrawSurfList(const drawSurf_t *surfs, int count) {
    backEnd.pc.c_surfaces += count;
    shader_t *oldShader = nullptr;
    int oldEntity = -1, oldDlight = 0;
    qboolean oldStatic = qfalse;
    bool depthHacked = false;
    // All ones stands for no key seen yet, so the first surface goes through the full state setup
    // below.
    uint64_t oldSort = ~0ull;
    const float originalTime = backEnd.refdef.floatTime;
    rb_surfaceSet = backEnd.smpFrame;

    for (int i = 0; i < count; i++) {
        const drawSurf_t &ds = surfs[i];
        if (ds.sort != oldSort) {
            oldSort = ds.sort;
            int sorted, entityNum, dlightMap;
            qboolean isStatic;
            R_DecomposeSortKey(ds.sort, &sorted, &entityNum, &isStatic, &dlightMap);
            shader_t *shader = R_SortedShader(sorted);
            if (!shader) shader = R_DefaultShader();
            const bool entityChanged = entityNum != oldEntity || isStatic != oldStatic;
            // A change of entity alone does not split a batch if the shader is entityMergable:
            // going from entity 3 to 4 then keeps filling the open one. A change of light bits
            // splits it even under the same shader.
            const bool newBatch = shader != oldShader || dlightMap != oldDlight || (shader->flags & SHADER_NOMERGE) ||
                                  (entityChanged && !shader->entityMergable);
            // the open batch is drawn with the orientation it was filled in
            if (newBatch && oldShader) RB_EndSurface();
            // This must stay between RB_EndSurface and RB_BeginSurface: RB_SetEntity overwrites
            // backEnd.ori, the lights and the shared entity record, which the finished batch still
            // needs and the new one must find in place.
            if (entityChanged) {
                const bool depthHack = RB_SetEntity(entityNum, isStatic);
                glt.LoadMatrixf(backEnd.ori.modelMatrix);
                if (depthHack != depthHacked) {
                    // First-person models are squeezed into the nearest 30 percent of the depth
                    // range, which keeps them from sinking into walls close to the viewer.
                    glt.DepthRange(0, depthHack ? 0.3 : 1);
                    depthHacked = depthHack;
                }
                oldEntity = entityNum;
                oldStatic = isStatic;
            }
            if (newBatch) {
                RB_BeginSurface(shader);
                oldShader = shader;
                oldDlight = dlightMap;
            }
            // Set after RB_BeginSurface and on each key change. With r_fastdlights on, the batch
            // carries no light bits, though it was still split by them above.
            tess.dlightMap = r_fastdlights->integer ? 0 : dlightMap;
        }
        const int type = ds.surface ? *ds.surface : SF_BAD;
        // a scene polygon carries real colours at its corners, which the
        // vertex colour generators may read whatever r_vertexLight says
        if (type == SF_POLY) tess.vertexColorsValid = qtrue;
        // A null surface, a type outside the table or an empty table slot is skipped without
        // ending the batch.
        if (type >= 0 && type < SF_NUM_SURFACE_TYPES && rb_surfaceTable[type]) rb_surfaceTable[type](ds.surface);
    }

    backEnd.refdef.floatTime = originalTime;
    backEnd.floatTime = originalTime;
    if (oldShader) RB_EndSurface();
    // The shadow and flare steps below work in the world's frame, not in that of the last entity
    // drawn; RB_QueueFlare projects its points through backEnd.ori.
    backEnd.ori = backEnd.viewParms.world;
    glt.LoadMatrixf(backEnd.ori.modelMatrix);
    if (depthHacked) glt.DepthRange(0, 1);
    rb_entity = nullptr;
    RB_ShadowFinish();
    if (rb_flareFeed) rb_flareFeed();
    RB_DrawFlares();
}

/* ----------------------------------------------------------- debug lines */

// The engine's shared debug lines, in the world's frame over what the view
// drew: depth-tested but never written to depth, so they hide behind walls
// and hide nothing. Views without the world, and mirror and portal views,
// show none.
static void RB_DrawDebugLines(void) {
    if (!ri.DebugLines || !ri.numDebugLines || !*ri.DebugLines) return;
    if ((backEnd.refdef.rdflags & RDF_NOWORLDMODEL) || backEnd.viewParms.isPortal) return;
    int count = *ri.numDebugLines;
    if (g_numdebuglines && count > g_numdebuglines->integer) count = g_numdebuglines->integer;
    if (count <= 0) return;
    const debugline_t *lines = (const debugline_t *)*ri.DebugLines;
    glt.LoadMatrixf(backEnd.viewParms.world.modelMatrix);
    GL_SelectTexture(0);
    glt.Disable(GL_TEXTURE_2D);
    GL_State(GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
    for (int i = 0; i < count; i++) {
        const debugline_t &line = lines[i];
        // A pattern with all 16 bits set is a solid line and needs no stipple.
        const bool stippled = line.pattern != 0xFFFF;
        if (stippled) {
            glt.Enable(GL_LINE_STIPPLE);
            glt.LineStipple(line.factor ? line.factor : 1, line.pattern);
        }
        // glLineWidth rejects zero and negative widths and would keep the previous line's, so
        // these are drawn one pixel wide.
        glt.LineWidth(line.width > 0 ? line.width : 1);
        glt.Color4f(line.color[0], line.color[1], line.color[2], line.alpha);
        glt.Begin(GL_LINES);
        glt.Vertex3fv(line.start);
        glt.Vertex3fv(line.end);
        glt.End();
        if (stippled) glt.Disable(GL_LINE_STIPPLE);
    }
    // Width and texturing go back to their defaults here, since they are set directly and not
    // through GL_State.
    glt.LineWidth(1);
    glt.Enable(GL_TEXTURE_2D);
}

// Runs one queued view and returns the address just past its command, where the next one in the
// buffer starts.
const void *RB_DrawSurfsCmd(const void *data) {
    const drawSurfsCommand_t *cmd = (const drawSurfsCommand_t *)data;
    // Whatever is still batched belongs to the earlier state and must be drawn before refdef and
    // viewParms are overwritten.
    RB_EndSurface();
    memcpy(&backEnd.refdef, &cmd->refdef, sizeof(backEnd.refdef));
    memcpy(&backEnd.viewParms, &cmd->viewParms, sizeof(backEnd.viewParms));
    backEnd.floatTime = backEnd.refdef.floatTime;
    InitWorldEntity();
    RB_BeginView();
    RB_RenderDrawSurfList(cmd->drawSurfs, cmd->numDrawSurfs);
    RB_DrawDebugLines();
    return cmd + 1;
}

