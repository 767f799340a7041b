// Mark fragments. Candidates come from a walk of the world's node tree
// with the projected polygon's bounds; each candidate triangle is then
// clipped against the polygon's side planes and a near and far plane.
//
// The once-per-call stamp is kept here rather than in the surfaces' view
// stamp, which the view walk owns: a mark placed between views would
// otherwise make the next view skip surfaces.
#include <cmath>
#include <cstring>
#include <vector>

#include "renderer/marks.h"
#include "renderer/world.h"

/* ---------------------------------------------------------------- state */

#define MARK_ON_EPSILON 0.5f
#define SURF_NOIMPACT 0x10
#define SURF_NOMARKS 0x20

// State kept between calls. A surface can sit in several leaves of the node tree; its stamp lets
// one walk take it once. callCount rises before each walk, so the stamps needn't be cleared
// between calls on the same world.
static struct {
    int callCount;
    std::vector<int> stamps;  // per world surface: the call that took it
    const bspWorld_t *stampedWorld;
    int candidates[MARK_MAX_CANDIDATES];
    int numCandidates;
} mk;

// A point p is in front when Dot(p, normal) - dist is positive. With a unit normal that difference
// is a distance in world units, which is what MARK_ON_EPSILON is compared with.
typedef struct {
    vec3_t normal;
    float dist;
} markPlane_t;

/* --------------------------------------------------------------- vectors */

static float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
static void Cross(const float *a, const float *b, float *out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
// Returns the old length. A zero vector stays zero instead of being divided, and R_MarkFragments
// uses the 0 result to reject an empty projection.
static float Normalize(float *v) {
    const float len = sqrtf(Dot(v, v));
    if (len) {
        for (int j = 0; j < 3; j++) v[j] /= len;
    }
    return len;
}

/* -------------------------------------------------------------- clipping */

// Keeps the part of the polygon in front of the plane.
static void ChopPolyBehindPlane(int numIn, const vec3_t *in, int *numOut, vec3_t *out, const markPlane_t &plane) {
    *numOut = 0;
    // Cutting a convex polygon with a plane adds at most one point, so refusing 62 or more keeps
    // the output inside MAX_VERTS_ON_POLY. The polygon is then dropped, as *numOut is already 0.
    if (numIn >= MAX_VERTS_ON_POLY - 2) return;
    float dists[MAX_VERTS_ON_POLY + 4];
    int sides[MAX_VERTS_ON_POLY + 4];
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < numIn; i++) {
        const float d = Dot(in[i], plane.normal) - plane.dist;
        dists[i] = d;
        // Side 0 is in front, 1 is behind, and 2 is within half a unit of the plane. Points of
        // side 2 are kept as they are, so no cut is made right beside them.
        sides[i] = d > MARK_ON_EPSILON ? 0 : d < -MARK_ON_EPSILON ? 1 : 2;
        counts[sides[i]]++;
    }
    // With no point clearly in front nothing is kept, even when the whole polygon lies on the
    // plane.
    if (!counts[0]) return;
    if (!counts[1]) {
        *numOut = numIn;
        memcpy(out, in, sizeof(vec3_t) * (size_t)numIn);
        return;
    }
    for (int i = 0; i < numIn; i++) {
        const float *p1 = in[i];
        if (sides[i] == 2) {
            memcpy(out[(*numOut)++], p1, sizeof(vec3_t));
            continue;
        }
        if (sides[i] == 0) memcpy(out[(*numOut)++], p1, sizeof(vec3_t));
        const int next = (i + 1) % numIn;
        // A new point is needed just where an edge runs from front to back or back to front; an
        // end on the plane is copied in its own turn.
        if (sides[next] == 2 || sides[next] == sides[i]) continue;
        const float *p2 = in[next];
        const float d = dists[i] - dists[next];
        // Distances 3 and -1 give 3 / 4: the cut lies three quarters of the way from p1 to p2.
        const float frac = d == 0 ? 0 : dists[i] / d;
        for (int j = 0; j < 3; j++) out[*numOut][j] = p1[j] + frac * (p2[j] - p1[j]);
        (*numOut)++;
    }
}

struct MarkOutput {
    int maxPoints;
    float *pointBuffer;
    int maxFragments;
    markFragment_t *fragments;
    int returnedPoints;
    int returnedFragments;
};

// Clips one triangle by the planes in turn, swapping two buffers, and appends what is left as one
// fragment. It doesn't check maxFragments, so the caller must stop once the count reaches it.
static void AddMarkFragments(const vec3_t tri[3], const markPlane_t *planes, int numPlanes, MarkOutput &o) {
    vec3_t buffers[2][MAX_VERTS_ON_POLY];
    int count = 3;
    memcpy(buffers[0], tri, sizeof(vec3_t) * 3);
    int current = 0;
    for (int i = 0; i < numPlanes && count; i++) {
        int outCount = 0;
        ChopPolyBehindPlane(count, buffers[current], &outCount, buffers[current ^ 1], planes[i]);
        current ^= 1;
        count = outCount;
    }
    if (!count) return;
    if (o.returnedPoints + count > o.maxPoints) return;  // would overflow: dropped
    markFragment_t &f = o.fragments[o.returnedFragments++];
    f.firstPoint = o.returnedPoints;
    f.numPoints = count;
    memcpy(o.pointBuffer + 3 * o.returnedPoints, buffers[current], sizeof(vec3_t) * (size_t)count);
    o.returnedPoints += count;
}

/* ------------------------------------------------------------ candidates */

static bool FaceCrossesBox(const cplane_t &plane, const vec3_t mins, const vec3_t maxs) {
    // near and far become the smallest and largest dot product of the normal with a box corner, so
    // the plane meets the box when its dist lies between them.
    float near = 0, far = 0;
    for (int j = 0; j < 3; j++) {
        const float lo = plane.normal[j] * mins[j], hi = plane.normal[j] * maxs[j];
        near += lo < hi ? lo : hi;
        far += lo < hi ? hi : lo;
    }
    return near <= plane.dist && far >= plane.dist;
}

// Follows the box down to the leaves it touches and adds their usable surfaces. When a plane
// splits the box it recurses into the front child and loops on with the back one, so front leaves
// get the first places in the limited candidate list.
static void BoxSurfaces(const worldNode_t *node, const vec3_t mins, const vec3_t maxs, const vec3_t dir) {
    while (node->contents == -1) {
        const cplane_t &p = *node->plane;
        float near = 0, far = 0;
        for (int j = 0; j < 3; j++) {
            const float lo = p.normal[j] * mins[j], hi = p.normal[j] * maxs[j];
            near += lo < hi ? lo : hi;
            far += lo < hi ? hi : lo;
        }
        if (near >= p.dist) {
            node = node->children[0];
        } else if (far < p.dist) {
            node = node->children[1];
        } else {
            BoxSurfaces(node->children[0], mins, maxs, dir);
            node = node->children[1];
        }
    }
    for (int i = 0; i < node->numMarkSurfaces && mk.numCandidates < MARK_MAX_CANDIDATES; i++) {
        worldSurface_t *surf = node->firstMarkSurface[i];
        const int n = (int)(surf - r_world->surfaces);
        if (mk.stamps[n] == mk.callCount) continue;
        // Stamped before the tests, so a rejected surface isn't tested again from another leaf.
        mk.stamps[n] = mk.callCount;
        const shader_t *sh = surf->shader;
        if ((sh->surfaceFlags & (SURF_NOIMPACT | SURF_NOMARKS)) || (sh->contentFlags & CONTENTS_FOG)) continue;
        const int type = *surf->data;
        if (type == SF_FACE) {
            const faceSurface_t *face = (const faceSurface_t *)surf->data;
            if (!FaceCrossesBox(face->plane, mins, maxs)) continue;
            // The face must look back against the projection within 60 degrees (the cosine of 120
            // is -0.5). Grids are tested per triangle later, since their normals vary.
            if (Dot(face->plane.normal, dir) > -0.5f) continue;
        } else if (type != SF_GRID) {
            continue;
        }
        mk.candidates[mk.numCandidates++] = n;
    }
}

// The pointer leads to static storage that the next R_MarkFragments call resets, even when that
// call returns early.
int R_MarkCandidates(const int **surfaceNumbers) {
    *surfaceNumbers = mk.candidates;
    return mk.numCandidates;
}

/* ----------------------------------------------------------- the call */

static void TriangleNormal(const vec3_t tri[3], float *normal) {
    vec3_t a, b;
    for (int j = 0; j < 3; j++) a[j] = tri[0][j] - tri[1][j], b[j] = tri[2][j] - tri[1][j];
    Cross(a, b, normal);
    Normalize(normal);
}

int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, markFragment_t *fragmentBuffer) {
    mk.numCandidates = 0;
    // Fewer than three points give side planes of zero-length edges.
    if (numPoints < 3 || !r_world || maxFragments <= 0 || maxPoints <= 0) return 0;
    if (numPoints > MAX_VERTS_ON_POLY) numPoints = MAX_VERTS_ON_POLY;

    // A new world gets zeroed stamps. callCount is at least 1 during a walk, so no surface starts
    // out as already taken.
    if (mk.stampedWorld != r_world || (int)mk.stamps.size() != r_world->numSurfaces) {
        mk.stamps.assign((size_t)r_world->numSurfaces, 0);
        mk.stampedWorld = r_world;
    }
    mk.callCount++;

    vec3_t dir = {projection[0], projection[1], projection[2]};
    if (!Normalize(dir)) return 0;
    vec3_t mins = {99999, 99999, 99999}, maxs = {-99999, -99999, -99999};
    for (int i = 0; i < numPoints; i++) {
        for (int j = 0; j < 3; j++) {
            // The box covers each corner, the corner moved by the projection, and 20 units back
            // from it. At z 10 with projection (0, 0, -30) that is z -20 to 30.
            const float c[3] = {points[i][j], points[i][j] + projection[j], points[i][j] - 20 * dir[j]};
            for (float v : c) {
                if (v < mins[j]) mins[j] = v;
                if (v > maxs[j]) maxs[j] = v;
            }
        }
    }

    markPlane_t planes[MAX_VERTS_ON_POLY + 2];
    const vec3_t back = {-projection[0], -projection[1], -projection[2]};
    for (int i = 0; i < numPoints; i++) {
        vec3_t e;
        for (int j = 0; j < 3; j++) e[j] = points[(i + 1) % numPoints][j] - points[i][j];
        // The normal points inwards when the points run clockwise as seen along the projection.
        // Two equal neighbouring points give a zero normal; every distance to that plane is then 0
        // and the mark comes out empty.
        Cross(e, back, planes[i].normal);
        Normalize(planes[i].normal);
        planes[i].dist = Dot(planes[i].normal, points[i]);
    }
    for (int j = 0; j < 3; j++) planes[numPoints].normal[j] = dir[j], planes[numPoints + 1].normal[j] = -dir[j];
    // Depth is measured from point 0 along dir, from 32 units before it to 20 beyond, whatever the
    // projection's length. For z 10 and dir (0, 0, -1) this keeps z -10 to 42.
    planes[numPoints].dist = Dot(dir, points[0]) - 32;
    planes[numPoints + 1].dist = -Dot(dir, points[0]) - 20;
    const int numPlanes = numPoints + 2;

    BoxSurfaces(r_world->nodes, mins, maxs, dir);

    MarkOutput o{maxPoints, pointBuffer, maxFragments, fragmentBuffer, 0, 0};
    for (int c = 0; c < mk.numCandidates; c++) {
        const worldSurface_t *surf = &r_world->surfaces[mk.candidates[c]];
        if (*surf->data == SF_GRID) {
            const gridSurface_t *g = (const gridSurface_t *)surf->data;
            for (int r = 0; r + 1 < g->height; r++) {
                for (int col = 0; col + 1 < g->width; col++) {
                    const float *v00 = g->verts[r * g->width + col].xyz;
                    const float *v01 = g->verts[r * g->width + col + 1].xyz;
                    const float *v10 = g->verts[(r + 1) * g->width + col].xyz;
                    const float *v11 = g->verts[(r + 1) * g->width + col + 1].xyz;
                    const float *halves[2][3] = {{v00, v10, v01}, {v01, v10, v11}};
                    // Far looser than the limit for faces: the triangle may be turned about 84 or
                    // 87 degrees from the projection. A degenerate triangle has a zero normal, so
                    // its dot product of 0 gets it skipped.
                    const float limits[2] = {-0.1f, -0.05f};
                    for (int h = 0; h < 2; h++) {
                        vec3_t tri[3];
                        for (int k = 0; k < 3; k++) memcpy(tri[k], halves[h][k], sizeof(vec3_t));
                        vec3_t normal;
                        TriangleNormal(tri, normal);
                        if (Dot(normal, dir) >= limits[h]) continue;
                        AddMarkFragments(tri, planes, numPlanes, o);
                        // Leaving here keeps AddMarkFragments from writing past fragmentBuffer.
                        if (o.returnedFragments == maxFragments) return o.returnedFragments;
                    }
                }
            }
        } else {
            const faceSurface_t *face = (const faceSurface_t *)surf->data;
            if (Dot(face->plane.normal, dir) > -0.5f) continue;
            // ofsIndices is a byte offset from the start of the face itself.
            const int32_t *idx = (const int32_t *)((const byte *)face + face->ofsIndices);
            for (int i = 0; i + 2 < face->numIndices; i += 3) {
                vec3_t tri[3];
                for (int k = 0; k < 3; k++) memcpy(tri[k], face->points[idx[i + k]], sizeof(vec3_t));
                AddMarkFragments(tri, planes, numPlanes, o);
                if (o.returnedFragments == maxFragments) return o.returnedFragments;
            }
        }
    }
    return o.returnedFragments;
}
