// The view front end: the current camera and orientation, frustum and
// projection, culling, the keyed draw-surface list with its sort, and the
// rendering of a view: its surfaces from the scene, at most one nested
// mirror or portal view opened from them, and the list queued for the
// back end (nested views first, so they are drawn underneath).
// The sort is a least-significant-digit radix sort: stable (equal keys
// keep their queued order), no recursion, and linear on hostile keys.

#include "renderer/views.h"

#include <cmath>
#include <cstring>

#include <algorithm>

#include "renderer/light.h"
#include "renderer/model_table.h"
#include "renderer/shader.h"
#include "renderer/surfaces.h"

/* ----------------------------------------------------------------- state */

static struct {
    // A working copy of the view being built. A nested mirror or portal view overwrites it, so
    // MirrorViewBySurface saves it and puts it back.
    viewParms_t view;
    // The space that the local-to-world helpers and the local cull tests read: the world's after
    // R_RotateForViewer, an entity's while AddModelEntity runs.
    orientationr_t ori;
    drawSurf_t surfs[2][MAX_DRAWSURFS];  // one list per back-end data set
    // Shared by all views until the next clear. A view owns the range from the count at its start,
    // and a nested view appends behind its parent's range, which stays untouched.
    int numSurfs;
    int viewCount;
    bool warnedFull;  // once per clear
    // Entity number and static flag are stamped into the key of each surface added until
    // R_SetDrawSurfEntity changes them.
    int entityNum;
    qboolean staticModel;
    drawSurf_t scratch[MAX_DRAWSURFS];
} vw;

viewParms_t *R_CurrentView(void) { return &vw.view; }
orientationr_t *R_CurrentOrientation(void) { return &vw.ori; }

/* ------------------------------------------------------------------ keys */

uint64_t R_ComposeSort(int sortedShader, int entityOrStaticNum, qboolean staticModel, int dlightMap) {
    // The casts through uint32_t keep a negative int from sign-extending over the higher fields.
    // The shader index is the topmost field, so sorting by key groups surfaces by shader first.
    return ((uint64_t)(uint32_t)sortedShader << QSORT_SHADERNUM_SHIFT) |
           (staticModel ? QSORT_STATICMODEL_FLAG : 0) |
           (((uint64_t)(uint32_t)entityOrStaticNum & QSORT_ENTITYNUM_MASK) << QSORT_ENTITYNUM_SHIFT) |
           ((uint64_t)(uint32_t)dlightMap & QSORT_DLIGHT_MASK);
}

// The inverse of R_ComposeSort. A null output pointer skips that field, so callers ask only for
// what they need.
void R_DecomposeSortKey(uint64_t sort, int *sortedShader, int *entityOrStaticNum, qboolean *staticModel,
                        int *dlightMap) {
    if (sortedShader) *sortedShader = (int)(sort >> QSORT_SHADERNUM_SHIFT);
    if (entityOrStaticNum) *entityOrStaticNum = (int)((sort >> QSORT_ENTITYNUM_SHIFT) & QSORT_ENTITYNUM_MASK);
    if (staticModel) *staticModel = (sort & QSORT_STATICMODEL_FLAG) ? qtrue : qfalse;
    if (dlightMap) *dlightMap = (int)(sort & QSORT_DLIGHT_MASK);
}

/* ------------------------------------------------------------ orientation */

static void MultiplyMatrix(const float *a, const float *b, float *out) {
    // Multiplies in the row-vector sense: the transform in a applies first, then b. The result is
    // written while the inputs are still being read, so out must not be either of them.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            out[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] +
                             a[i * 4 + 2] * b[2 * 4 + j] + a[i * 4 + 3] * b[3 * 4 + j];
}

// Engine axes (x forward, y left, z up) to GL's (looking down -z).
static const float s_flipMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

static float Dot(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Builds the world's orientation from the view's camera and makes it current. It must run after
// view.ori is set and before R_RotateForEntity, which multiplies by world.modelMatrix.
void R_RotateForViewer(void) {
    viewParms_t &v = vw.view;
    std::memset(&v.world, 0, sizeof(v.world));
    v.world.axis[0][0] = v.world.axis[1][1] = v.world.axis[2][2] = 1;
    std::memcpy(v.world.viewOrigin, v.ori.origin, sizeof(vec3_t));
    const vec3_t *ax = v.ori.axis;
    const float *o = v.ori.origin;
    // The inverse of the camera's placement: its axes laid out as columns undo the rotation, and
    // the last row undoes the translation. This holds only while the axes are perpendicular and of
    // unit length.
    float viewer[16] = {ax[0][0], ax[1][0], ax[2][0], 0, ax[0][1], ax[1][1], ax[2][1], 0,
                        ax[0][2], ax[1][2], ax[2][2], 0, -Dot(o, ax[0]), -Dot(o, ax[1]), -Dot(o, ax[2]), 1};
    // A point 10 units straight ahead leaves the viewer matrix as (10, 0, 0) and the flip as (0,
    // 0, -10), which is in front of a GL camera.
    MultiplyMatrix(viewer, s_flipMatrix, v.world.modelMatrix);
    vw.ori = v.world;
}

// Bit k is set when component k is below zero, so (-1, 2, -3) gives 5. A zero component sets no
// bit.
static int SignBits(const vec3_t normal) {
    int bits = 0;
    for (int k = 0; k < 3; k++)
        if (normal[k] < 0) bits |= 1 << k;
    return bits;
}

// Builds the side planes with normals facing into the view, so a positive distance means inside.
// With fovX 90 the half angle is 45 degrees and the first two normals are 0.707 forward plus or
// minus 0.707 left. No near or far plane is made, so culling ignores depth.
void R_SetupFrustum(void) {
    viewParms_t &v = vw.view;
    const float xa = v.fovX / 2 * (float)M_PI / 180, ya = v.fovY / 2 * (float)M_PI / 180;
    const float xs = std::sin(xa), xc = std::cos(xa), ys = std::sin(ya), yc = std::cos(ya);
    for (int k = 0; k < 3; k++) {
        v.frustum[0].normal[k] = xs * v.ori.axis[0][k] + xc * v.ori.axis[1][k];
        v.frustum[1].normal[k] = xs * v.ori.axis[0][k] - xc * v.ori.axis[1][k];
        v.frustum[2].normal[k] = ys * v.ori.axis[0][k] + yc * v.ori.axis[2][k];
        v.frustum[3].normal[k] = ys * v.ori.axis[0][k] - yc * v.ori.axis[2][k];
    }
    for (cplane_t &p : v.frustum) {
        // The side planes all meet at the eye, so the eye's own position gives the distance of
        // each.
        p.dist = Dot(v.ori.origin, p.normal);
        p.type = 3;
        p.signbits = (byte)SignBits(p.normal);
    }
}

// Needs view.zFar from SetFarClip and writes the corrected value back to the view. With zNear 4 a
// zFar of 0 becomes 2048; with zNear 3000 it becomes 3001, so the divisor below stays above zero.
void R_SetupProjectionMatrix(float zNear) {
    viewParms_t &v = vw.view;
    // Written as a negation so that a NaN falls back to 4 as well as zero and negative values.
    if (!(zNear > 0)) zNear = 4;
    // A far plane at or below the near one (no visible leaf) divides by zero.
    if (!(v.zFar > zNear + 1) || !std::isfinite(v.zFar)) v.zFar = zNear < 2047 ? 2048 : zNear + 1;
    // Degrees times pi over 360 is half the angle in radians. At fovX 90 the tangent is 1, xmax
    // equals zNear and m[0] comes out as 1.
    const float xmax = zNear * std::tan(v.fovX * (float)M_PI / 360);
    const float ymax = zNear * std::tan(v.fovY * (float)M_PI / 360);
    float *m = v.projectionMatrix;
    std::memset(m, 0, sizeof(v.projectionMatrix));
    m[0] = zNear / xmax;
    m[5] = zNear / ymax;
    // Together with m[14] this sends a point at zNear to clip z = -w and one at zFar to clip z =
    // +w.
    m[10] = -(v.zFar + zNear) / (v.zFar - zNear);
    // Puts the distance ahead of the eye into clip w, which the perspective divide then uses.
    m[11] = -1;
    m[14] = -2 * v.zFar * zNear / (v.zFar - zNear);
}

// Works in whatever space is current, so vw.ori must already hold the entity's orientation. Any
// scale in the axes is applied to the point too.
void R_LocalPointToWorld(const vec3_t local, vec3_t world) {
    for (int k = 0; k < 3; k++)
        world[k] = local[0] * vw.ori.axis[0][k] + local[1] * vw.ori.axis[1][k] + local[2] * vw.ori.axis[2][k] +
                   vw.ori.origin[k];
}

// Rotates without adding the origin, since a direction has no position. Scaled axes give a scaled
// result; nothing renormalizes it.
void R_LocalNormalToWorld(const vec3_t local, vec3_t world) {
    for (int k = 0; k < 3; k++)
        world[k] = local[0] * vw.ori.axis[0][k] + local[1] * vw.ori.axis[1][k] + local[2] * vw.ori.axis[2][k];
}

// Treats src as a point with w = 1 and returns both the eye-space and the clip-space position. The
// clip result is not yet divided by w.
void R_TransformModelToClip(const vec3_t src, const float *modelMatrix, const float *projectionMatrix,
                            float *eye, float *dst) {
    for (int i = 0; i < 4; i++)
        eye[i] = src[0] * modelMatrix[i] + src[1] * modelMatrix[4 + i] + src[2] * modelMatrix[8 + i] +
                 modelMatrix[12 + i];
    for (int i = 0; i < 4; i++)
        dst[i] = eye[0] * projectionMatrix[i] + eye[1] * projectionMatrix[4 + i] +
                 eye[2] * projectionMatrix[8 + i] + eye[3] * projectionMatrix[12 + i];
}

/* ---------------------------------------------------------------- culling */

int R_CullPointAndRadius(const vec3_t point, float radius) {
    // With culling off the answer is "may cross the edge": nothing is rejected, and nothing is
    // promised to be fully inside.
    if (r_nocull && r_nocull->integer) return CULL_CLIP;
    bool clipped = false;
    for (const cplane_t &p : vw.view.frustum) {
        // Signed distance from the plane, positive inside. With radius 8, a distance of -10 is
        // wholly outside, 5 touches the plane and 20 is clear of it.
        const float d = Dot(point, p.normal) - p.dist;
        if (d < -radius) return CULL_OUT;
        // Touching one plane does not end the loop, because a later plane may still reject the
        // sphere.
        if (d <= radius) clipped = true;
    }
    return clipped ? CULL_CLIP : CULL_IN;
}

// Only the point goes through the current axes; the radius is compared as given and so is in world
// units.
int R_CullLocalPointAndRadius(const vec3_t point, float radius) {
    vec3_t world;
    R_LocalPointToWorld(point, world);
    return R_CullPointAndRadius(world, radius);
}

int R_CullLocalBox(vec3_t bounds[2]) {
    if (r_nocull && r_nocull->integer) return CULL_CLIP;
    vec3_t corners[8];
    for (int i = 0; i < 8; i++) {
        // The three bits of i choose the low or high bound for x, y and z: i = 5 takes high x, low
        // y and high z.
        const vec3_t local = {bounds[i & 1][0], bounds[(i >> 1) & 1][1], bounds[(i >> 2) & 1][2]};
        R_LocalPointToWorld(local, corners[i]);
    }
    bool clipped = false;
    for (const cplane_t &p : vw.view.frustum) {
        bool front = false, back = false;
        for (const vec3_t &c : corners) {
            if (Dot(c, p.normal) > p.dist)
                front = true;
            else
                back = true;
        }
        // Rejects only when all eight corners lie behind the same plane. A box outside the view
        // but behind no single plane comes back as CULL_CLIP, so the test errs towards drawing.
        if (!front) return CULL_OUT;
        if (back) clipped = true;
    }
    return clipped ? CULL_CLIP : CULL_IN;
}

/* ---------------------------------------------------------- draw surfaces */

void R_SetDrawSurfEntity(int entityOrStaticNum, qboolean staticModel) {
    // Must be set before surfaces are added, because R_AddDrawSurf takes the entity from here and
    // not from its caller.
    vw.entityNum = entityOrStaticNum;
    vw.staticModel = staticModel;
}

// Only the count and the warning are reset. Old entries stay in place until new surfaces added to
// the same data set overwrite them.
void R_ClearDrawSurfs(void) {
    vw.numSurfs = 0;
    vw.warnedFull = false;
}

int R_NumDrawSurfs(void) { return vw.numSurfs; }
drawSurf_t *R_DrawSurfs(void) { return vw.surfs[tr.smpFrame]; }

// Stores the surface pointer without copying what it points to, so the surface must outlive the
// queued list. Its first int is the type tag that later code switches on.
void R_AddDrawSurf(int32_t *surface, shader_t *shader, int dlightMap) {
    // Wrapping would overwrite surfaces an earlier view already sorted.
    if (vw.numSurfs >= MAX_DRAWSURFS) {
        if (!vw.warnedFull) ri.Printf(1, "WARNING: R_AddDrawSurf: more than %d draw surfaces\n", MAX_DRAWSURFS);
        vw.warnedFull = true;
        return;
    }
    drawSurf_t &d = vw.surfs[tr.smpFrame][vw.numSurfs++];
    d.sort = R_ComposeSort(shader->sortedIndex, vw.entityNum, vw.staticModel, dlightMap);
    d.surface = surface;
}

// Sorts by the whole 64-bit key, 16 bits per pass from the lowest, moving entries between the
// caller's list and the scratch list. Both scratch and the counters are shared, so only one sort
// may run at a time.
void R_SortDrawSurfList(drawSurf_t *surfs, int count) {
    if (count < 2) return;
    if (count > MAX_DRAWSURFS) count = MAX_DRAWSURFS;
    // Gathers the bits set in all keys and the bits set in at least one. Keys 0x10005 and 0x20005
    // vary only in 0x30000, so a single pass, at shift 16, sorts them.
    uint64_t all = surfs[0].sort, any = 0;
    for (int i = 0; i < count; i++) {
        all &= surfs[i].sort;
        any |= surfs[i].sort;
    }
    const uint64_t varying = any & ~all;  // bits that differ between keys
    drawSurf_t *from = surfs, *to = vw.scratch == surfs ? nullptr : vw.scratch;
    if (!to) return;
    static int counts[0x10000 + 1];
    for (int shift = 0; shift < 64; shift += 16) {
        if (!((varying >> shift) & 0xFFFF)) continue;
        std::memset(counts, 0, sizeof(counts));
        // Counting one slot higher makes the running sum leave the first output position of each
        // digit in its own slot. Digits 2, 0, 2 give a start of 0 for digit 0 and 1 for digit 2.
        for (int i = 0; i < count; i++) counts[((from[i].sort >> shift) & 0xFFFF) + 1]++;
        for (int d = 0; d < 0x10000; d++) counts[d + 1] += counts[d];
        // Reading in list order and advancing the slot keeps equal digits in sequence. Later
        // passes rely on this to preserve the order made by earlier ones.
        for (int i = 0; i < count; i++) to[counts[(from[i].sort >> shift) & 0xFFFF]++] = from[i];
        drawSurf_t *t = from;
        from = to;
        to = t;
    }
    // After an odd number of passes the sorted entries sit in scratch and must be copied back to
    // the caller's list.
    if (from != surfs) std::memcpy(surfs, from, sizeof(drawSurf_t) * (size_t)count);
}

/* ------------------------------------------------------------ debug lines */

void R_DebugLine(const vec3_t start, const vec3_t end, float r, float g, float b, float alpha) {
    // The line buffer and its counter belong to the engine and are reached through ri. Without
    // them debug lines are silently skipped.
    if (!ri.DebugLines || !ri.numDebugLines || !*ri.DebugLines) return;
    // A missing g_numdebuglines counts as a limit of zero, so no line is written without a known
    // capacity.
    if (*ri.numDebugLines >= (g_numdebuglines ? g_numdebuglines->integer : 0)) {
        ri.Printf(0, "R_DebugLine: Exceeded MAX_DEBUG_LINES\n");
        return;
    }
    debugline_t &line = ((debugline_t *)*ri.DebugLines)[(*ri.numDebugLines)++];
    std::memcpy(line.start, start, sizeof(vec3_t));
    std::memcpy(line.end, end, sizeof(vec3_t));
    line.color[0] = r;
    line.color[1] = g;
    line.color[2] = b;
    line.alpha = alpha;
    line.width = 1.0f;
    line.factor = 1;
    line.pattern = 0xFFFF;
}

/* ------------------------------------------------------------- entities */

void R_RotateForEntity(const trRefEntity_t *ent, const viewParms_t *view, orientationr_t *ori) {
    // A beam's points are built relative to its start, so it is drawn in
    // the world's axes moved to its origin; at the world's own origin it
    // would be drawn around the map's centre. Other entities that are not
    // models build their points in the world.
    if (ent->e.reType != RT_MODEL && ent->e.reType != RT_BEAM) {
        *ori = view->world;
        // Position, axes and model matrix are all the world's here, so the entity's own origin and
        // axes play no part.
        return;
    }
    std::memcpy(ori->origin, ent->e.origin, sizeof(vec3_t));
    if (ent->e.reType == RT_BEAM) {
        std::memset(ori->axis, 0, sizeof(ori->axis));
        ori->axis[0][0] = ori->axis[1][1] = ori->axis[2][2] = 1;
    } else {
        std::memcpy(ori->axis, ent->e.axis, sizeof(ori->axis));
    }
    // Each row is an axis and the last is the origin, so a local point becomes its sum along the
    // axes plus the origin, in world space. Multiplying by the world's matrix then takes it on to
    // eye space.
    const float m[16] = {ori->axis[0][0], ori->axis[0][1], ori->axis[0][2], 0, ori->axis[1][0], ori->axis[1][1],
                         ori->axis[1][2], 0, ori->axis[2][0], ori->axis[2][1], ori->axis[2][2], 0,
                         ori->origin[0], ori->origin[1], ori->origin[2], 1};
    MultiplyMatrix(m, view->world.modelMatrix, ori->modelMatrix);

    vec3_t delta;
    for (int k = 0; k < 3; k++) delta[k] = view->ori.origin[k] - ori->origin[k];
    float scale = 1;
    if (ent->e.nonNormalizedAxes && ent->e.reType == RT_MODEL) {
        // The first axis stands for all three, so the scale is taken as uniform. A zero-length
        // axis gives 0 instead of a division by zero, which puts the local viewer at the entity's
        // origin.
        const float len = std::sqrt(Dot(ent->e.axis[0], ent->e.axis[0]));
        scale = len ? 1 / len : 0;
    }
    for (int k = 0; k < 3; k++) ori->viewOrigin[k] = Dot(delta, ori->axis[k]) * scale;
}

// The one surface every sprite, beam and bad model draws through.
static int32_t s_entitySurface = SF_ENTITY;

static void AddModelEntity(trRefEntity_t *ent) {
    // Comes before the model's surfaces are added, because the local cull and transform helpers
    // read vw.ori.
    R_RotateForEntity(ent, &vw.view, &vw.ori);
    model_t *model = R_GetModelByHandle(ent->e.hModel);
    if (model->type == MOD_BRUSH || model->type == MOD_TIKI) R_SetupEntityLighting(&rsc.refdef, ent);
    switch (model->type) {
    case MOD_BRUSH: R_AddBrushModelSurfaces(ent); break;
    case MOD_TIKI: R_AddSkelSurfaces(ent); break;
    case MOD_SPRITE: ri.Printf(0, "sprite model '%s' being added to renderer!\n", model->name); break;
    case MOD_BAD:
        // A third-person entity is hidden from the main view and shows up only in mirror and
        // portal views.
        if ((ent->e.renderfx & RF_THIRD_PERSON) && !vw.view.isPortal) break;
        R_AddDrawSurf(&s_entitySurface, R_DefaultShader(), 0);
        break;
    default: ri.Error(ERR_DROP, "R_AddEntitySurfaces: Bad modeltype");
    }
}

void R_AddEntitySurfaces(void) {
    for (int i = 0; i < rsc.refdef.num_entities; i++) {
        trRefEntity_t *ent = &rsc.refdef.entities[i];
        ent->needDlights = qfalse;
        // Set before anything is added, so that the keys of this entity's surfaces carry its index
        // in the scene.
        R_SetDrawSurfEntity(i, qfalse);
        // The counterpart of the third-person rule: first-person entities appear only in the main
        // view.
        if ((ent->e.renderfx & RF_FIRST_PERSON) && vw.view.isPortal) continue;
        switch (ent->e.reType) {
        case RT_PORTALSURFACE: break;  // a camera for the mirror code, nothing to draw
        case RT_SPRITE:
        case RT_BEAM:
            if ((ent->e.renderfx & RF_THIRD_PERSON) && !vw.view.isPortal) break;
            // These entities all queue the same shared surface; only the entity number in the key
            // tells them apart.
            R_AddDrawSurf(&s_entitySurface, R_GetShaderByHandle(ent->e.customShader), 0);
            break;
        case RT_MODEL: AddModelEntity(ent); break;
        default: ri.Error(ERR_DROP, "R_AddEntitySurfaces: Bad reType");
        }
    }
    // Returns to world space, since the last model would otherwise leave its own orientation
    // current.
    vw.ori = vw.view.world;
}

/* ------------------------------------------------------ mirrors, portals */

static void Cross(const vec3_t a, const vec3_t b, vec3_t out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static void Normalize(vec3_t v) {
    const float len = std::sqrt(Dot(v, v));
    // A zero vector is left at zero instead of being divided by its length.
    if (len) v[0] /= len, v[1] /= len, v[2] /= len;
}

// The plane through three points, facing the side from which they run
// clockwise.
static void PlaneFromPoints(const vec3_t a, const vec3_t b, const vec3_t c, cplane_t *plane) {
    vec3_t d1, d2;
    for (int k = 0; k < 3; k++) d1[k] = b[k] - a[k], d2[k] = c[k] - a[k];
    // The order of the product decides the facing. For (0,0,0), (0,1,0), (1,0,0), clockwise seen
    // from above, it gives (0,0,1). Points on one line give a zero normal.
    Cross(d2, d1, plane->normal);
    Normalize(plane->normal);
    plane->dist = Dot(a, plane->normal);
}

// The surface's plane in world space.
static void PlaneForSurface(const int32_t *surface, int entityNum, cplane_t *plane) {
    std::memset(plane, 0, sizeof(*plane));
    // The answer for surfaces that yield no plane: one through the origin facing +x, so callers
    // still get a unit normal.
    plane->normal[0] = 1;
    switch (surface ? *surface : SF_BAD) {
    case SF_FACE: *plane = ((const faceSurface_t *)surface)->plane; break;
    case SF_POLY: {
        const srfPoly_t *poly = (const srfPoly_t *)surface;
        if (poly->numVerts >= 3) PlaneFromPoints(poly->verts[0].xyz, poly->verts[1].xyz, poly->verts[2].xyz, plane);
        break;
    }
    case SF_TRIANGLES: {
        const triSurface_t *tri = (const triSurface_t *)surface;
        if (tri->numIndexes < 3) break;
        const int32_t *ix = tri->indexes;
        // The indexes are checked against the vertex count before use; a bad triangle keeps the
        // default plane.
        if (ix[0] < 0 || ix[1] < 0 || ix[2] < 0 || ix[0] >= tri->numVerts || ix[1] >= tri->numVerts ||
            ix[2] >= tri->numVerts)
            break;
        PlaneFromPoints(tri->verts[ix[0]].xyz, tri->verts[ix[1]].xyz, tri->verts[ix[2]].xyz, plane);
        break;
    }
    default: break;
    }
    // World surfaces are already in world space. An entity number outside the scene's list is
    // treated the same way, so it never indexes the array.
    if (entityNum == REFENTITYNUM_WORLD || entityNum < 0 || entityNum >= rsc.refdef.num_entities) return;
    orientationr_t ori;
    R_RotateForEntity(&rsc.refdef.entities[entityNum], &vw.view, &ori);
    vec3_t normal;
    for (int k = 0; k < 3; k++)
        normal[k] = plane->normal[0] * ori.axis[0][k] + plane->normal[1] * ori.axis[1][k] +
                    plane->normal[2] * ori.axis[2][k];
    std::memcpy(plane->normal, normal, sizeof(vec3_t));
    // Moving a plane shifts its distance by the origin's component along the rotated normal. A
    // plane facing up at distance 8 on an unrotated entity at height 100 ends at 108.
    plane->dist += Dot(ori.origin, normal);
}

// A coordinate frame on one side of a portal. They work in pairs: coordinates measured along the
// surface's axes are laid out again along the camera's.
typedef struct {
    vec3_t origin;
    vec3_t axis[3];
} portalFrame_t;

static void PerpendicularTo(const vec3_t n, vec3_t out) {
    // the axis the normal leans on least gives the steadiest cross product
    int minor = 0;
    // For the normal (0,0,1) this keeps x, and the cross product below gives (0,1,0).
    for (int k = 1; k < 3; k++)
        if (std::fabs(n[k]) < std::fabs(n[minor])) minor = k;
    vec3_t axis = {0, 0, 0};
    axis[minor] = 1;
    Cross(n, axis, out);
    Normalize(out);
}

// The first portal entity within 64 units of the plane, or null.
static const trRefEntity_t *PortalEntityFor(const cplane_t *plane) {
    // Distance is measured to the endless plane and not to the surface's outline, so where two
    // portal entities qualify, their order in the scene decides.
    for (int i = 0; i < rsc.refdef.num_entities; i++) {
        const trRefEntity_t *e = &rsc.refdef.entities[i];
        if (e->e.reType != RT_PORTALSURFACE) continue;
        if (std::fabs(Dot(e->e.origin, plane->normal) - plane->dist) <= 64) return e;
    }
    return nullptr;
}

// Equal origins mark a mirror. The comparison is exact, so the slightest difference makes the
// entity a portal to oldorigin.
static bool SameOrigins(const trRefEntity_t *e) {
    return e->e.oldorigin[0] == e->e.origin[0] && e->e.oldorigin[1] == e->e.origin[1] &&
           e->e.oldorigin[2] == e->e.origin[2];
}

// Builds the frame on the surface and the matching one at the camera. Returns false if no portal
// entity is near the plane; the camera frame, pvsOrigin and mirror flag are then not written.
static bool GetPortalOrientations(const drawSurf_t *surf, int entityNum, portalFrame_t *surface,
                                  portalFrame_t *camera, vec3_t pvsOrigin, int *mirror) {
    cplane_t plane;
    PlaneForSurface(surf->surface, entityNum, &plane);
    std::memcpy(surface->axis[0], plane.normal, sizeof(vec3_t));
    PerpendicularTo(surface->axis[0], surface->axis[1]);
    Cross(surface->axis[0], surface->axis[1], surface->axis[2]);

    const trRefEntity_t *e = PortalEntityFor(&plane);
    if (!e) return false;
    std::memcpy(pvsOrigin, e->e.oldorigin, sizeof(vec3_t));

    if (SameOrigins(e)) {
        // The plane's point nearest the world origin serves both frames, as a mirror's camera sits
        // on its own surface.
        for (int k = 0; k < 3; k++) surface->origin[k] = plane.normal[k] * plane.dist;
        std::memcpy(camera->origin, surface->origin, sizeof(vec3_t));
        // Reversing only the normal makes a reflection. With the plane x = 0 facing +x, a viewer
        // at x = 10 is carried to x = -10 while y and z stay.
        for (int k = 0; k < 3; k++) camera->axis[0][k] = -surface->axis[0][k];
        std::memcpy(camera->axis[1], surface->axis[1], sizeof(vec3_t));
        std::memcpy(camera->axis[2], surface->axis[2], sizeof(vec3_t));
        *mirror = 1;
        return true;
    }
    const float d = Dot(e->e.origin, plane.normal) - plane.dist;
    // Slides the entity's origin along the normal onto the plane, so that positions are measured
    // from the surface itself.
    for (int k = 0; k < 3; k++) surface->origin[k] = e->e.origin[k] - d * surface->axis[0][k];
    std::memcpy(camera->origin, e->e.oldorigin, sizeof(vec3_t));
    for (int k = 0; k < 3; k++) {
        // The viewer looks against the surface's normal, so the reversed first axis makes that
        // look come out along the entity's forward. Reversing the second axis as well makes this a
        // turn and not a reflection.
        camera->axis[0][k] = -e->e.axis[0][k];
        camera->axis[1][k] = -e->e.axis[1][k];
        camera->axis[2][k] = e->e.axis[2][k];
    }
    // For portals skinNum is an angle in degrees. At 90 the second axis becomes the old up vector,
    // and the third is rebuilt to stay perpendicular.
    if (e->e.skinNum) {
        // roll the camera about its forward axis
        const float a = e->e.skinNum * (float)M_PI / 180, c = std::cos(a), s = std::sin(a);
        vec3_t up;
        Cross(camera->axis[0], camera->axis[1], up);
        for (int k = 0; k < 3; k++) camera->axis[1][k] = c * camera->axis[1][k] + s * up[k];
        Cross(camera->axis[0], camera->axis[1], camera->axis[2]);
    }
    *mirror = 0;
    return true;
}

static bool IsMirror(const drawSurf_t *surf, int entityNum) {
    cplane_t plane;
    PlaneForSurface(surf->surface, entityNum, &plane);
    const trRefEntity_t *e = PortalEntityFor(&plane);
    return e && SameOrigins(e);
}

// Measures the point along the surface's axes from its origin, then walks the same distances along
// the camera's axes from the camera's origin.
static void MirrorPoint(const vec3_t in, const portalFrame_t *surface, const portalFrame_t *camera, vec3_t out) {
    vec3_t local;
    for (int k = 0; k < 3; k++) local[k] = in[k] - surface->origin[k];
    for (int k = 0; k < 3; k++) out[k] = camera->origin[k];
    for (int i = 0; i < 3; i++) {
        const float d = Dot(local, surface->axis[i]);
        for (int k = 0; k < 3; k++) out[k] += d * camera->axis[i][k];
    }
}

// As MirrorPoint but for directions: the origins are left out, so only the orientation changes.
static void MirrorVector(const vec3_t in, const portalFrame_t *surface, const portalFrame_t *camera, vec3_t out) {
    for (int k = 0; k < 3; k++) out[k] = 0;
    for (int i = 0; i < 3; i++) {
        const float d = Dot(in, surface->axis[i]);
        for (int k = 0; k < 3; k++) out[k] += d * camera->axis[i][k];
    }
}

// Whether the surface can be skipped: all of it off one side of the
// screen, all of it facing away, or (a portal) farther than its range.
// Facing is judged by the surface's own plane: the batch's normals are only
// written for shaders that ask for them.
static bool SurfIsOffscreen(const drawSurf_t *surf) {
    if (glConfig.smpActive) return false;  // the batch belongs to the render thread
    // The clip test below uses vw.ori.modelMatrix, so the current orientation has to be this
    // view's world.
    R_RotateForViewer();
    int sorted, entityNum;
    R_DecomposeSortKey(surf->sort, &sorted, &entityNum, nullptr, nullptr);
    shader_t *shader = R_SortedShader(sorted);
    // Where nothing can be judged, the answer is that the surface may be visible.
    if (!shader || !surf->surface) return false;
    // only surfaces that are pure geometry tessellate here; an entity's
    // routine reads the back end's entity and may draw at once
    const int type = *surf->surface;
    if (type != SF_FACE && type != SF_GRID && type != SF_POLY && type != SF_TRIANGLES) return false;

    // Borrows the back end's batch to get the surface's vertices. The counts are copied and then
    // zeroed, so the batch is left empty and these triangles are not drawn.
    RB_BeginSurface(shader);
    rb_surfaceTable[*surf->surface](surf->surface);
    const int numVerts = tess.numVertexes, numIndexes = tess.numIndexes;
    tess.numVertexes = tess.numIndexes = 0;

    // Starts with all bits set and keeps those shared by every vertex. A surviving bit means all
    // of them are beyond the same side, whereas vertices off different sides cancel out.
    unsigned pointAnd = 0xFFFFFFFFu;
    for (int i = 0; i < numVerts; i++) {
        float eye[4], clip[4];
        R_TransformModelToClip(tess.xyz[i], vw.ori.modelMatrix, vw.view.projectionMatrix, eye, clip);
        unsigned bits = 0;
        for (int j = 0; j < 3; j++) {
            // Each axis has two bits, the lower for beyond +w and the higher for beyond -w.
            // Comparing with w avoids a divide that would go wrong for points behind the eye.
            if (clip[j] >= clip[3]) bits |= 1u << (j * 2);
            if (clip[j] <= -clip[3]) bits |= 1u << (j * 2 + 1);
        }
        pointAnd &= bits;
    }
    // Without vertices the mask would still be full, so an empty surface must not count as off
    // screen here.
    if (numVerts > 0 && pointAnd) return true;

    cplane_t plane;
    PlaneForSurface(surf->surface, entityNum, &plane);
    float shortest = 100000000;
    int away = 0, triangles = 0;
    for (int i = 0; i + 2 < numIndexes; i += 3) {
        const uint32_t v = tess.indexes[i];
        if (v >= (uint32_t)numVerts) continue;
        vec3_t delta;
        for (int k = 0; k < 3; k++) delta[k] = tess.xyz[v][k] - vw.view.ori.origin[k];
        triangles++;
        // A ray from the eye that runs along the plane's normal meets the surface from behind.
        // Only the first vertex of each triangle is tested and measured.
        if (Dot(delta, plane.normal) >= 0) away++;
        shortest = std::min(shortest, Dot(delta, delta));
    }
    if (triangles && away == triangles) return true;
    // Mirrors have no range limit; the distance test below is for portals.
    if (IsMirror(surf, entityNum)) return false;
    // Both sides are squared to save a root. A surface without usable triangles keeps the large
    // starting value and so counts as too far for ordinary ranges.
    return shortest > shader->portalRange * shader->portalRange;
}

static bool MirrorViewBySurface(const drawSurf_t *surf, int entityNum) {
    // Keeps nesting to one level: a portal seen inside a portal view opens no further view.
    if (vw.view.isPortal) {
        ri.Printf(1, "WARNING: recursive mirror/portal found\n");
        return false;
    }
    if ((r_noportals && r_noportals->integer) || (r_fastsky && r_fastsky->integer == 1)) return false;
    if (SurfIsOffscreen(surf)) return false;

    // The whole view is saved, because R_RenderView replaces vw.view, projection and frustum
    // included.
    const viewParms_t saved = vw.view;
    viewParms_t next = vw.view;
    next.isPortal = qtrue;
    portalFrame_t surface, camera;
    int mirror = 0;
    if (!GetPortalOrientations(surf, entityNum, &surface, &camera, next.pvsOrigin, &mirror)) return false;
    next.isMirror = mirror;

    MirrorPoint(saved.ori.origin, &surface, &camera, next.ori.origin);
    // The clip plane passes through the camera's origin and faces the way the new view looks out.
    // For a mirror it is the mirror's own plane, with the real room in front.
    for (int k = 0; k < 3; k++) next.portalPlane.normal[k] = -camera.axis[0][k];
    next.portalPlane.dist = Dot(camera.origin, next.portalPlane.normal);
    for (int i = 0; i < 3; i++) MirrorVector(saved.ori.axis[i], &surface, &camera, next.ori.axis[i]);

    R_RenderView(&next);
    // Both steps are needed: the copy restores the parameters, and R_RotateForViewer makes this
    // view's world orientation current again.
    vw.view = saved;
    R_RotateForViewer();
    return true;
}

/* ---------------------------------------------------------- view render */

void R_SortDrawSurfs(drawSurf_t *surfs, int count) {
    if (count < 1) {
        // A view without surfaces is still queued, with a count of zero.
        R_QueueDrawSurfaces(surfs, 0);
        return;
    }
    if (count > MAX_DRAWSURFS) count = MAX_DRAWSURFS;
    R_SortDrawSurfList(surfs, count);

    // Mirrors and portals sort first; one of them may open a nested view,
    // which is queued (and drawn) before this one.
    for (int i = 0; i < count; i++) {
        int sorted, entityNum;
        R_DecomposeSortKey(surfs[i].sort, &sorted, &entityNum, nullptr, nullptr);
        shader_t *shader = R_SortedShader(sorted);
        if (!shader || shader->sort > SS_PORTAL) break;
        if (shader->sort == SS_BAD) ri.Error(ERR_DROP, "Shader '%s'with sort == SS_BAD", shader->name);
        // False means the surface was skipped or has no portal entity, so the search moves on. The
        // first one that opens a view ends it.
        if (MirrorViewBySurface(&surfs[i], entityNum)) {
            // Leaves the outer view out of the queue, so only the nested one is shown.
            if (r_portalOnly && r_portalOnly->integer) return;
            break;
        }
    }
    R_QueueDrawSurfaces(surfs, count);
}

// Sets the far distance to the farthest corner of the visible bounds, so it runs after the world's
// surfaces are added and before the projection is built. A scene without a world uses a fixed
// distance.
static void SetFarClip(void) {
    if (rsc.refdef.rdflags & RDF_NOWORLDMODEL) {
        vw.view.zFar = 2048;
        return;
    }
    float farthest = 0;
    for (int i = 0; i < 8; i++) {
        vec3_t d;
        d[0] = vw.view.visBounds[i & 1][0] - vw.view.ori.origin[0];
        d[1] = vw.view.visBounds[(i >> 1) & 1][1] - vw.view.ori.origin[1];
        d[2] = vw.view.visBounds[(i >> 2) & 1][2] - vw.view.ori.origin[2];
        // Compares squared distances; the root is taken once at the end. A farthest corner at
        // offset (300, 400, 0) gives 500.
        farthest = std::max(farthest, Dot(d, d));
    }
    vw.view.zFar = std::sqrt(farthest);
}

void R_RenderView(const viewParms_t *parms) {
    // An empty viewport is dropped before any state changes, so the current view survives.
    if (parms->viewportWidth <= 0 || parms->viewportHeight <= 0) return;
    vw.viewCount++;
    vw.view = *parms;
    vw.view.frameSceneNum = tr.frameSceneNum;
    vw.view.frameCount = tr.frameCount;
    // Marks where this view's range begins, so that sorting leaves the surfaces of earlier views
    // alone.
    const int first = vw.numSurfs;
    vw.viewCount++;

    // The order matters: the frustum and world matrix must exist before surfaces are culled and
    // entities placed, and the projection before sorting, since the portal test there projects
    // vertices.
    R_RotateForViewer();
    R_SetupFrustum();
    R_SetDrawSurfEntity(REFENTITYNUM_WORLD, qfalse);
    R_AddWorldSurfaces();
    R_AddPolygonSurfaces();
    SetFarClip();
    R_SetupProjectionMatrix(r_znear ? r_znear->value : 4);
    R_AddEntitySurfaces();
    rsc.counters.numDrawSurfs = vw.numSurfs;

    R_SortDrawSurfs(vw.surfs[tr.smpFrame] + first, vw.numSurfs - first);
    R_DebugGraphics();
}

int R_ViewCount(void) { return vw.viewCount; }

void R_RenderSceneView(const sceneView_t *scene) {
    viewParms_t parms;
    // Fields not copied from the scene start at zero, so the view is no mirror and has no portal
    // plane.
    std::memset(&parms, 0, sizeof(parms));
    parms.viewportX = scene->viewportX;
    parms.viewportY = scene->viewportY;
    parms.viewportWidth = scene->viewportWidth;
    parms.viewportHeight = scene->viewportHeight;
    parms.fovX = scene->fovX;
    parms.fovY = scene->fovY;
    std::memcpy(parms.ori.origin, scene->origin, sizeof(vec3_t));
    std::memcpy(parms.ori.axis, scene->axis, sizeof(parms.ori.axis));
    std::memcpy(parms.pvsOrigin, scene->pvsOrigin, sizeof(vec3_t));
    parms.isPortal = scene->isPortal;
    R_RenderView(&parms);
}

// Takes an untyped surface and ignores its third argument, then forwards to the overload that
// builds the key.
void R_AddDrawSurf(void *surface, shader_t *shader, int, int dlightMap) {
    R_AddDrawSurf((int32_t *)surface, shader, dlightMap);
}

/* ------------------------------------------------------------ flare maths */

void R_TransformClipToWindow(const float *clip, const viewParms_t *view, float *normalized, float *window) {
    // Clip w must not be zero, as all three results divide by it.
    normalized[0] = clip[0] / clip[3];
    normalized[1] = clip[1] / clip[3];
    // Maps depth from -w..w to 0..1, while x and y stay in -1..1.
    normalized[2] = (clip[2] + clip[3]) / (2 * clip[3]);
    // Adds a half and truncates to land on whole pixels: x = 0 in a 640-wide viewport gives 320.
    // The result counts from the viewport's corner, because viewportX and viewportY are not added.
    window[0] = (float)(int)((normalized[0] + 1) * 0.5f * view->viewportWidth + 0.5f);
    window[1] = (float)(int)((normalized[1] + 1) * 0.5f * view->viewportHeight + 0.5f);
    window[2] = normalized[2];
}
