// The view front end: the current camera and orientation, frustum and
// projection, culling, and the keyed draw-surface list with its sort.
// The sort is a least-significant-digit radix sort: stable (equal keys
// keep their queued order), no recursion, and linear on hostile keys.

#include "renderer/views.h"

#include <cmath>
#include <cstring>

#include "renderer/shader.h"

/* ----------------------------------------------------------------- state */

static struct {
    viewParms_t view;
    orientationr_t ori;
    drawSurf_t surfs[MAX_DRAWSURFS];
    int numSurfs;
    bool warnedFull;  // once per clear
    int entityNum;
    qboolean staticModel;
    drawSurf_t scratch[MAX_DRAWSURFS];
} vw;

viewParms_t *R_CurrentView(void) { return &vw.view; }
orientationr_t *R_CurrentOrientation(void) { return &vw.ori; }

/* ------------------------------------------------------------------ keys */

uint64_t R_ComposeSort(int sortedShader, int entityOrStaticNum, qboolean staticModel, int dlightMap) {
    return ((uint64_t)(uint32_t)sortedShader << QSORT_SHADERNUM_SHIFT) |
           (staticModel ? QSORT_STATICMODEL_FLAG : 0) |
           (((uint64_t)(uint32_t)entityOrStaticNum & QSORT_ENTITYNUM_MASK) << QSORT_ENTITYNUM_SHIFT) |
           ((uint64_t)(uint32_t)dlightMap & QSORT_DLIGHT_MASK);
}

void R_DecomposeSortKey(uint64_t sort, int *sortedShader, int *entityOrStaticNum, qboolean *staticModel,
                        int *dlightMap) {
    if (sortedShader) *sortedShader = (int)(sort >> QSORT_SHADERNUM_SHIFT);
    if (entityOrStaticNum) *entityOrStaticNum = (int)((sort >> QSORT_ENTITYNUM_SHIFT) & QSORT_ENTITYNUM_MASK);
    if (staticModel) *staticModel = (sort & QSORT_STATICMODEL_FLAG) ? qtrue : qfalse;
    if (dlightMap) *dlightMap = (int)(sort & QSORT_DLIGHT_MASK);
}

/* ------------------------------------------------------------ orientation */

static void MultiplyMatrix(const float *a, const float *b, float *out) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            out[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] +
                             a[i * 4 + 2] * b[2 * 4 + j] + a[i * 4 + 3] * b[3 * 4 + j];
}

// Engine axes (x forward, y left, z up) to GL's (looking down -z).
static const float s_flipMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

static float Dot(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void R_RotateForViewer(void) {
    viewParms_t &v = vw.view;
    std::memset(&v.world, 0, sizeof(v.world));
    v.world.axis[0][0] = v.world.axis[1][1] = v.world.axis[2][2] = 1;
    std::memcpy(v.world.viewOrigin, v.ori.origin, sizeof(vec3_t));
    const vec3_t *ax = v.ori.axis;
    const float *o = v.ori.origin;
    float viewer[16] = {ax[0][0], ax[1][0], ax[2][0], 0, ax[0][1], ax[1][1], ax[2][1], 0,
                        ax[0][2], ax[1][2], ax[2][2], 0, -Dot(o, ax[0]), -Dot(o, ax[1]), -Dot(o, ax[2]), 1};
    MultiplyMatrix(viewer, s_flipMatrix, v.world.modelMatrix);
    vw.ori = v.world;
}

static int SignBits(const vec3_t normal) {
    int bits = 0;
    for (int k = 0; k < 3; k++)
        if (normal[k] < 0) bits |= 1 << k;
    return bits;
}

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
        p.dist = Dot(v.ori.origin, p.normal);
        p.type = 3;
        p.signbits = (byte)SignBits(p.normal);
    }
}

void R_SetupProjectionMatrix(float zNear) {
    viewParms_t &v = vw.view;
    if (!(zNear > 0)) zNear = 4;
    // A far plane at or below the near one (no visible leaf) divides by zero.
    if (!(v.zFar > zNear + 1) || !std::isfinite(v.zFar)) v.zFar = zNear < 2047 ? 2048 : zNear + 1;
    const float xmax = zNear * std::tan(v.fovX * (float)M_PI / 360);
    const float ymax = zNear * std::tan(v.fovY * (float)M_PI / 360);
    float *m = v.projectionMatrix;
    std::memset(m, 0, sizeof(v.projectionMatrix));
    m[0] = zNear / xmax;
    m[5] = zNear / ymax;
    m[10] = -(v.zFar + zNear) / (v.zFar - zNear);
    m[11] = -1;
    m[14] = -2 * v.zFar * zNear / (v.zFar - zNear);
}

void R_LocalPointToWorld(const vec3_t local, vec3_t world) {
    for (int k = 0; k < 3; k++)
        world[k] = local[0] * vw.ori.axis[0][k] + local[1] * vw.ori.axis[1][k] + local[2] * vw.ori.axis[2][k] +
                   vw.ori.origin[k];
}

void R_LocalNormalToWorld(const vec3_t local, vec3_t world) {
    for (int k = 0; k < 3; k++)
        world[k] = local[0] * vw.ori.axis[0][k] + local[1] * vw.ori.axis[1][k] + local[2] * vw.ori.axis[2][k];
}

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
    if (r_nocull && r_nocull->integer) return CULL_CLIP;
    bool clipped = false;
    for (const cplane_t &p : vw.view.frustum) {
        const float d = Dot(point, p.normal) - p.dist;
        if (d < -radius) return CULL_OUT;
        if (d <= radius) clipped = true;
    }
    return clipped ? CULL_CLIP : CULL_IN;
}

int R_CullLocalPointAndRadius(const vec3_t point, float radius) {
    vec3_t world;
    R_LocalPointToWorld(point, world);
    return R_CullPointAndRadius(world, radius);
}

int R_CullLocalBox(vec3_t bounds[2]) {
    if (r_nocull && r_nocull->integer) return CULL_CLIP;
    vec3_t corners[8];
    for (int i = 0; i < 8; i++) {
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
        if (!front) return CULL_OUT;
        if (back) clipped = true;
    }
    return clipped ? CULL_CLIP : CULL_IN;
}

/* ---------------------------------------------------------- draw surfaces */

void R_SetDrawSurfEntity(int entityOrStaticNum, qboolean staticModel) {
    vw.entityNum = entityOrStaticNum;
    vw.staticModel = staticModel;
}

void R_ClearDrawSurfs(void) {
    vw.numSurfs = 0;
    vw.warnedFull = false;
}

int R_NumDrawSurfs(void) { return vw.numSurfs; }
drawSurf_t *R_DrawSurfs(void) { return vw.surfs; }

void R_AddDrawSurf(int32_t *surface, shader_t *shader, int dlightMap) {
    // Wrapping would overwrite surfaces an earlier view already sorted.
    if (vw.numSurfs >= MAX_DRAWSURFS) {
        if (!vw.warnedFull) ri.Printf(1, "WARNING: R_AddDrawSurf: more than %d draw surfaces\n", MAX_DRAWSURFS);
        vw.warnedFull = true;
        return;
    }
    drawSurf_t &d = vw.surfs[vw.numSurfs++];
    d.sort = R_ComposeSort(shader->sortedIndex, vw.entityNum, vw.staticModel, dlightMap);
    d.surface = surface;
}

void R_SortDrawSurfList(drawSurf_t *surfs, int count) {
    if (count < 2) return;
    if (count > MAX_DRAWSURFS) count = MAX_DRAWSURFS;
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
        for (int i = 0; i < count; i++) counts[((from[i].sort >> shift) & 0xFFFF) + 1]++;
        for (int d = 0; d < 0x10000; d++) counts[d + 1] += counts[d];
        for (int i = 0; i < count; i++) to[counts[(from[i].sort >> shift) & 0xFFFF]++] = from[i];
        drawSurf_t *t = from;
        from = to;
        to = t;
    }
    if (from != surfs) std::memcpy(surfs, from, sizeof(drawSurf_t) * (size_t)count);
}

/* ------------------------------------------------------------ debug lines */

void R_DebugLine(const vec3_t start, const vec3_t end, float r, float g, float b, float alpha) {
    if (!ri.DebugLines || !ri.numDebugLines || !*ri.DebugLines) return;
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
