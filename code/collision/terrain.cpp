// Terrain collision: height fields of 8 x 8 squares, each square two
// triangles, with holes cut where the patch's tree says so.
//
// Each square keeps two planes and a mode telling which triangles exist and
// whether the pair is a ridge or a valley. Terrain is a shell 32 units
// thick under its surface, so a point far below it is outside. Points walk
// the squares their segment crosses; boxes are walked as four of their
// corners; capsules sweep their lower sphere against triangles, edges and
// corners. The per-test state is one process-wide record, as the tests of
// one trace run one after another on the main thread.
#include "collision/terrain.h"

#include <cmath>
#include <cstring>

#include "core/common.h"

/* ------------------------------------------------------ types and state */

#define TERRAIN_SHELL 32.0f
#define SQUARE_SIZE 64.0f

enum {
    MODE_NONE = 0,
    MODE_RIDGE = 1,
    MODE_VALLEY = 2,
    MODE_ODD_PLANE0 = 3,
    MODE_EVEN_PLANE0 = 4,
    MODE_EVEN_PLANE1 = 5,
    MODE_ODD_PLANE1 = 6
};

static struct {
    terrainLookupSlot_t lookup[2][8][8][2];  // [orientation][x][y][triangle]

    // The terrain test in progress.
    traceWork_t *tw;
    const terrainCollide_t *tc;
    vec3_t start, end;
    int i, j;
    float epsilon;  // of the sphere test, as a fraction of the move
} ter;

/* -------------------------------- the lookup from squares to tree nodes */

typedef struct {
    int x, y;
} tpoint_t;

static void CM_SetLookupSlot(int o, int x, int y, int slot, uint16_t mask, int node) {
    if (x < 0 || x > 7 || y < 0 || y > 7) return;
    ter.lookup[o][x][y][slot].mask = mask;
    ter.lookup[o][x][y][slot].node = (uint16_t)node;
}

// Triangles are split at the midpoint of their long edge a-b, five levels
// deep; each of the 32 smallest covers half of two squares.
static void CM_BuildTerrainTriLookup(int o, int r, tpoint_t a0, tpoint_t b0, tpoint_t c0) {
    tpoint_t tri[64][3];
    tri[1][0] = a0;
    tri[1][1] = b0;
    tri[1][2] = c0;
    for (int k = 1; k < 32; k++) {
        const tpoint_t a = tri[k][0], b = tri[k][1], c = tri[k][2];
        const tpoint_t m = {(a.x + b.x) >> 1, (a.y + b.y) >> 1};
        tri[2 * k][0] = b;
        tri[2 * k][1] = c;
        tri[2 * k][2] = m;
        tri[2 * k + 1][0] = c;
        tri[2 * k + 1][1] = a;
        tri[2 * k + 1][2] = m;
    }
    const uint16_t maskA = (uint16_t)(0x1000 | r), maskB = (uint16_t)(0x2000 | r);
    for (int k = 32; k < 64; k++) {
        const int n = k - 1;
        const tpoint_t a = tri[k][0], b = tri[k][1];
        const tpoint_t m = {(a.x + b.x) >> 1, (a.y + b.y) >> 1};
        if (a.x == b.x) {
            if (a.y <= b.y) {
                CM_SetLookupSlot(o, m.x, m.y, 1, maskB, n);
                CM_SetLookupSlot(o, m.x, m.y - 1, 0, maskA, n);
            } else {
                CM_SetLookupSlot(o, m.x - 1, m.y, 1, maskA, n);
                CM_SetLookupSlot(o, m.x - 1, m.y - 1, 0, maskB, n);
            }
        } else if (a.x < b.x) {
            CM_SetLookupSlot(o, m.x, m.y - 1, 0, maskB, n);
            CM_SetLookupSlot(o, m.x - 1, m.y - 1, 0, maskA, n);
        } else {
            CM_SetLookupSlot(o, m.x, m.y, 1, maskA, n);
            CM_SetLookupSlot(o, m.x - 1, m.y, 1, maskB, n);
        }
    }
}

void CM_PrepareTerrainLookup(void) {
    memset(ter.lookup, 0, sizeof(ter.lookup));
    CM_BuildTerrainTriLookup(0, 0, {8, 8}, {0, 0}, {0, 8});
    CM_BuildTerrainTriLookup(0, 1, {0, 0}, {8, 8}, {8, 0});
    CM_BuildTerrainTriLookup(1, 0, {8, 0}, {0, 8}, {8, 8});
    CM_BuildTerrainTriLookup(1, 1, {0, 8}, {8, 0}, {0, 0});
}

terrainLookupSlot_t CM_TerrainLookupSlot(int orientation, int x, int y, int tri) {
    return ter.lookup[orientation & 1][x & 7][y & 7][tri & 1];
}

/* ----------------------------------------------------- building a patch */

static void CM_TerrainPlane(float plane[4], const vec3_t a, const vec3_t b, const vec3_t c) {
    if (!PlaneFromPoints(plane, a, b, c)) {
        VectorSet(plane, 0, 0, 1);
        plane[3] = a[2];
    }
}

static bool CM_TreeBit(const terrainPatchRecord_t *patch, terrainLookupSlot_t slot) {
    const int word = (slot.mask & 1) * 63 + slot.node;
    if (word < 0 || word >= 126) return false;
    return (patch->tree[word] & slot.mask & 0xFFFE) != 0;
}

static void CM_SetTerrainSquareMode(terrainSquare_t *sq, const terrainPatchRecord_t *patch, int x,
                                    int y, const vec3_t far) {
    static const int modes[8] = {MODE_VALLEY,      MODE_VALLEY,     MODE_EVEN_PLANE1,
                                 MODE_ODD_PLANE1,  MODE_EVEN_PLANE0, MODE_ODD_PLANE0,
                                 MODE_NONE,        MODE_NONE};
    const int o = (patch->flags & 0x80) ? 1 : 0;
    const bool t0 = CM_TreeBit(patch, ter.lookup[o][x][y][0]);
    const bool t1 = CM_TreeBit(patch, ter.lookup[o][x][y][1]);
    sq->mode = modes[((x + y) & 1) + 2 * t0 + 4 * t1];
    if (sq->mode == MODE_VALLEY && sq->plane[0][3] > DotProduct(sq->plane[0], far))
        sq->mode = MODE_RIDGE;
    // Single triangles are always clipped through plane 0.
    if (sq->mode == MODE_EVEN_PLANE1 || sq->mode == MODE_ODD_PLANE1)
        Vector4Copy(sq->plane[1], sq->plane[0]);
}

void CM_GenerateTerrainCollide(const terrainPatchRecord_t *patch, terrainCollide_t *tc) {
    float h[9][9];  // [x][y]
    float highest = -1e30f;
    for (int y = 0; y < 9; y++) {
        for (int x = 0; x < 9; x++) {
            h[x][y] = patch->baseZ + 2.0f * patch->heights[y * 9 + x];
            if (h[x][y] > highest) highest = h[x][y];
        }
    }
    const float ox = patch->x * SQUARE_SIZE, oy = patch->y * SQUARE_SIZE;
    const bool flip = (patch->flags & 0x40) != 0;

    for (int x = 0; x < 8; x++) {
        for (int y = 0; y < 8; y++) {
            const float X = ox + SQUARE_SIZE * x, Y = oy + SQUARE_SIZE * y;
            const vec3_t p00 = {X, Y, h[x][y]};
            const vec3_t p10 = {X + SQUARE_SIZE, Y, h[x + 1][y]};
            const vec3_t p11 = {X + SQUARE_SIZE, Y + SQUARE_SIZE, h[x + 1][y + 1]};
            const vec3_t p01 = {X, Y + SQUARE_SIZE, h[x][y + 1]};
            terrainSquare_t *sq = &tc->squares[x][y];
            const float *far;
            if (((x + y) & 1) == 0) {  // split along P00-P11
                CM_TerrainPlane(sq->plane[0], flip ? p00 : p11, flip ? p11 : p00, p01);
                CM_TerrainPlane(sq->plane[1], flip ? p11 : p00, flip ? p00 : p11, p10);
                far = p10;
            } else {  // split along P10-P01
                CM_TerrainPlane(sq->plane[0], flip ? p01 : p10, flip ? p10 : p01, p11);
                CM_TerrainPlane(sq->plane[1], flip ? p10 : p01, flip ? p01 : p10, p00);
                far = p00;
            }
            CM_SetTerrainSquareMode(sq, patch, x, y, far);
        }
    }
    VectorSet(tc->mins, ox, oy, patch->baseZ);
    VectorSet(tc->maxs, ox + 8 * SQUARE_SIZE, oy + 8 * SQUARE_SIZE, highest);
}

int CM_TerrainSquareType(int terrainPatch, int i, int j) {
    return cm.terrain[terrainPatch].tc.squares[i][j].mode;
}

/* --------------------------------------------------------------- points */

// The plane of square (i, j) that lies under local (fx, fy), or null when
// that half of the square is a hole.
static const float *CM_SquarePlaneAt(const terrainSquare_t *sq, int i, int j, float fx,
                                     float fy) {
    if (sq->mode == MODE_NONE) return nullptr;
    if ((i + j) & 1) {
        if (fx + fy >= 1) return sq->mode == MODE_ODD_PLANE1 ? nullptr : sq->plane[0];
        return sq->mode == MODE_ODD_PLANE0 ? nullptr : sq->plane[1];
    }
    if (fx <= fy) return sq->mode == MODE_EVEN_PLANE1 ? nullptr : sq->plane[0];
    return sq->mode == MODE_EVEN_PLANE0 ? nullptr : sq->plane[1];
}

static bool CM_PointInTerrainSquare(const terrainCollide_t *tc, const vec3_t point) {
    const float sx = (point[0] - tc->mins[0]) / SQUARE_SIZE;
    const float sy = (point[1] - tc->mins[1]) / SQUARE_SIZE;
    const float fi = floorf(sx), fj = floorf(sy);
    if (fi < 0 || fi > 7 || fj < 0 || fj > 7) return false;
    const int i = (int)fi, j = (int)fj;
    const float *plane = CM_SquarePlaneAt(&tc->squares[i][j], i, j, sx - fi, sy - fj);
    if (!plane) return false;
    const float d = DotProduct(point, plane);
    return d >= plane[3] - TERRAIN_SHELL && d <= plane[3];
}

qboolean CM_PointInTerrain(const terrainCollide_t *tc, const vec3_t point) {
    return CM_PointInTerrainSquare(tc, point) ? qtrue : qfalse;
}

/* ----------------------------------------------------------- point walk */

static float CM_TerrainPlaneFraction(const float plane[4]) {
    const float d1 = DotProduct(ter.start, plane) - plane[3];
    const float d2 = DotProduct(ter.end, plane) - plane[3];
    if (CM_MoveMissesPlane(d1, d2)) return 1;
    if (d1 <= 0 && d2 <= 0) return (d1 >= -TERRAIN_SHELL || d2 >= -TERRAIN_SHELL) ? 0 : 1;
    if (d1 > d2) return CM_PlaneEnterFraction(d1, d2);
    return 1;
}

// Local position of the move at fraction f inside square (i, j).
static void CM_HitInSquare(float f, float *u, float *v) {
    *u = ter.start[0] + f * (ter.end[0] - ter.start[0]) - (ter.tc->mins[0] + SQUARE_SIZE * ter.i);
    *v = ter.start[1] + f * (ter.end[1] - ter.start[1]) - (ter.tc->mins[1] + SQUARE_SIZE * ter.j);
}

static bool CM_InSquare(float u, float v) {
    return u >= 0 && u <= SQUARE_SIZE && v >= 0 && v <= SQUARE_SIZE;
}

static bool CM_TraceTerrainSquare(int i, int j) {
    const terrainSquare_t *sq = &ter.tc->squares[i][j];
    trace_t *trace = &ter.tw->trace;
    ter.i = i;
    ter.j = j;
    float u, v;
    switch (sq->mode) {
    case MODE_NONE:
        return false;
    case MODE_ODD_PLANE0:
    case MODE_EVEN_PLANE0:
    case MODE_EVEN_PLANE1:
    case MODE_ODD_PLANE1: {
        const float f = CM_TerrainPlaneFraction(sq->plane[0]);
        if (f >= trace->fraction) return false;
        CM_HitInSquare(f, &u, &v);
        if (!CM_InSquare(u, v)) return false;
        bool side;
        switch (sq->mode) {
        case MODE_ODD_PLANE0: side = u + v >= SQUARE_SIZE; break;
        case MODE_EVEN_PLANE0: side = v >= u; break;
        case MODE_EVEN_PLANE1: side = v <= u; break;
        default: side = u + v <= SQUARE_SIZE; break;
        }
        if (!side) return false;
        trace->fraction = f;
        CM_SetTracePlane(trace, sq->plane[0]);
        return true;
    }
    default: {
        // A ridge is entered through its later plane, a valley its earlier;
        // the plane reported is the one crossed there.
        const float f0 = CM_TerrainPlaneFraction(sq->plane[0]);
        const float f1 = CM_TerrainPlaneFraction(sq->plane[1]);
        const bool first = sq->mode == MODE_VALLEY ? f0 < f1 : f0 > f1;
        const float h = first ? f0 : f1;
        if (h >= trace->fraction) return false;
        CM_HitInSquare(h, &u, &v);
        if (!CM_InSquare(u, v)) return false;
        trace->fraction = h;
        CM_SetTracePlane(trace, sq->plane[first ? 0 : 1]);
        return true;
    }
    }
}

static bool CM_InRange(int k) { return k >= 0 && k <= 7; }
static int CM_Clamp7(int k) { return k < 0 ? 0 : k > 7 ? 7 : k; }

// Tests squares from to to of one row or column, in that order; true at
// the first hit.
template <class Test>
static bool CM_WalkSquareLine(int from, int to, Test test) {
    const int step = to >= from ? 1 : -1;
    for (int k = from;; k += step) {
        if (test(k)) return true;
        if (k == to) return false;
    }
}

// Walks the squares from ter.start to ter.end; true at the first hit.
static bool CM_WalkTerrainPoint(void) {
    traceWork_t *tw = ter.tw;
    if (CM_PointInTerrainSquare(ter.tc, ter.start)) {
        tw->trace.allsolid = tw->trace.startsolid = qtrue;
        tw->trace.fraction = 0;
        return true;
    }
    const float sx = (ter.start[0] - ter.tc->mins[0]) / SQUARE_SIZE;
    const float sy = (ter.start[1] - ter.tc->mins[1]) / SQUARE_SIZE;
    const float ex = (ter.end[0] - ter.tc->mins[0]) / SQUARE_SIZE;
    const float ey = (ter.end[1] - ter.tc->mins[1]) / SQUARE_SIZE;
    // Far outside the patch the square numbers would not fit an int, and
    // no square out there is tested anyway.
    const float limit = 1e6f;
    if (fabsf(sx) > limit || fabsf(sy) > limit || fabsf(ex) > limit || fabsf(ey) > limit)
        return false;
    int i0 = (int)floorf(sx), j0 = (int)floorf(sy);
    const int i1 = (int)floorf(ex), j1 = (int)floorf(ey);

    if (i0 == i1 && j0 == j1) return CM_InRange(i0) && CM_InRange(j0) && CM_TraceTerrainSquare(i0, j0);
    if (i0 == i1) {
        return CM_InRange(i0) && CM_WalkSquareLine(CM_Clamp7(j0), CM_Clamp7(j1),
                                                   [i0](int j) { return CM_TraceTerrainSquare(i0, j); });
    }
    if (j0 == j1) {
        return CM_InRange(j0) && CM_WalkSquareLine(CM_Clamp7(i0), CM_Clamp7(i1),
                                                   [j0](int i) { return CM_TraceTerrainSquare(i, j0); });
    }

    const float dx = fabsf(ex - sx), dy = fabsf(ey - sy);
    const int di = ex > sx ? 1 : -1, dj = ey > sy ? 1 : -1;
    float B = (di > 0 ? i0 + 1 - sx : sx - i0) * dy;
    float C = (dj > 0 ? j0 + 1 - sy : sy - j0) * dx;
    const int steps = abs(i1 - i0) + abs(j1 - j0) + 1;
    for (int k = 0; k < steps; k++) {
        if (CM_InRange(i0) && CM_InRange(j0) && CM_TraceTerrainSquare(i0, j0)) return true;
        if (B < C) {
            i0 += di;
            C -= B;
            B = dy;
        } else {
            j0 += dj;
            B -= C;
            C = dx;
        }
    }
    return false;
}

static void CM_TracePointThroughTerrain(traceWork_t *tw, const terrainCollide_t *tc,
                                        const vec3_t start, const vec3_t end) {
    ter.tw = tw;
    ter.tc = tc;
    VectorCopy(start, ter.start);
    VectorCopy(end, ter.end);
    CM_WalkTerrainPoint();
}

/* --------------------------------------------------------- sphere sweep */

static float CM_TraceSphereAgainstPoint(const vec3_t p) {
    trace_t *trace = &ter.tw->trace;
    const float r = sphere.radius;
    vec3_t rel, move;
    VectorSubtract(ter.start, p, rel);
    const float relSq = DotProduct(rel, rel);
    if (relSq <= r * r) {
        trace->startsolid = trace->allsolid = qtrue;
        return 0;
    }
    VectorSubtract(ter.end, ter.start, move);
    const float d = DotProduct(move, rel);
    const float m = DotProduct(move, move);
    if (m <= 0) return trace->fraction;
    const float disc = d * d - (relSq - r * r) * m;
    if (disc <= 0) return trace->fraction;
    const float root = sqrtf(disc);
    float f = (-d - root) / m - ter.epsilon;
    if (f >= 0 && f <= trace->fraction) return f;
    f = (root - d) / m - ter.epsilon;
    if (f >= 0 && f <= trace->fraction) return f;
    return trace->fraction;
}

static float CM_TraceSphereTerrainEdge(const vec3_t p1, const vec3_t p2) {
    trace_t *trace = &ter.tw->trace;
    const float r = sphere.radius;
    vec3_t D, rel, q;
    VectorSubtract(p2, p1, D);
    const float dd = DotProduct(D, D);
    if (dd <= 0) return CM_TraceSphereAgainstPoint(p1);
    VectorSubtract(ter.start, p1, rel);
    const float s0 = DotProduct(rel, D) / dd;
    VectorMultiplyAdd(rel, -s0, D, q);
    const float qq = DotProduct(q, q);
    if (qq <= r * r) {
        if (s0 < 0) return CM_TraceSphereAgainstPoint(p1);
        if (s0 > 1) return CM_TraceSphereAgainstPoint(p2);
        trace->startsolid = trace->allsolid = qtrue;
        return 1;
    }
    vec3_t move, mperp;
    VectorSubtract(ter.end, ter.start, move);
    const float k = DotProduct(move, D) / dd;
    VectorMultiplyAdd(move, -k, D, mperp);
    const float a = DotProduct(q, mperp);
    const float t = DotProduct(mperp, mperp);
    const float disc = a * a - (qq - r * r) * t;
    if (disc <= 0 || t <= 0) return trace->fraction;
    const float e = (-a - sqrtf(disc)) / t;
    if (e > 0 && e - ter.epsilon < trace->fraction) {
        const float s = e * k + s0;
        if (s < 0) return CM_TraceSphereAgainstPoint(p1);
        if (s > 1) return CM_TraceSphereAgainstPoint(p2);
        return e - ter.epsilon > 0 ? e - ter.epsilon : 0;
    }
    return trace->fraction;
}

// Corner (cx, cy) of square (ter.i, ter.j), in square units, on the plane.
static void CM_CornerOnPlane(const float plane[4], float cx, float cy, vec3_t out) {
    out[0] = ter.tc->mins[0] + SQUARE_SIZE * (ter.i + cx);
    out[1] = ter.tc->mins[1] + SQUARE_SIZE * (ter.j + cy);
    out[2] = plane[2] != 0 ? (plane[3] - plane[0] * out[0] - plane[1] * out[1]) / plane[2]
                           : ter.tc->mins[2];
}

// The corners of a single triangle, in square units, by its mode.
static const float (*CM_TriangleCorners(int mode))[2] {
    static const float corners[4][3][2] = {
        {{1, 0}, {0, 1}, {1, 1}},  // odd, plane 0
        {{0, 0}, {1, 1}, {0, 1}},  // even, plane 0
        {{0, 0}, {1, 1}, {1, 0}},  // even, plane 1
        {{1, 0}, {0, 1}, {0, 0}},  // odd, plane 1
    };
    return corners[mode - MODE_ODD_PLANE0];
}

// The single-triangle mode of plane c of a square.
static int CM_TriangleMode(const terrainSquare_t *sq, int c) {
    if (sq->mode >= MODE_ODD_PLANE0) return sq->mode;
    if ((ter.i + ter.j) & 1) return c == 0 ? MODE_ODD_PLANE0 : MODE_ODD_PLANE1;
    return c == 0 ? MODE_EVEN_PLANE0 : MODE_EVEN_PLANE1;
}

// Side of (u, v) against edge a-b, as seen from the third corner: negative
// is outside.
static float CM_EdgeSide(const float *a, const float *b, const float *c, float u, float v) {
    const float ex = b[0] - a[0], ey = b[1] - a[1];
    const float s = ex * (v - a[1]) - ey * (u - a[0]);
    const float s3 = ex * (c[1] - a[1]) - ey * (c[0] - a[0]);
    return s3 < 0 ? -s : s;
}

static float CM_TraceSphereTerrainTriangle(const terrainSquare_t *sq, int c) {
    trace_t *trace = &ter.tw->trace;
    const float *plane = sq->plane[c];
    const float r = sphere.radius;
    const float d1 = DotProduct(ter.start, plane) - plane[3];
    const float d2 = DotProduct(ter.end, plane) - plane[3];
    if (d1 > r && (d2 >= r + SURFACE_CLIP_EPSILON || d2 >= d1)) return trace->fraction;
    if (d1 <= -r && d2 <= -r) return trace->fraction;
    if (d1 <= d2) return trace->fraction;

    ter.epsilon = SURFACE_CLIP_EPSILON / (d1 - d2);
    float f = (d1 - r) / (d1 - d2) - ter.epsilon;
    if (f < 0) f = 0;
    if (f >= trace->fraction) return trace->fraction;

    vec3_t contact;
    for (int k = 0; k < 3; k++)
        contact[k] = ter.start[k] + f * (ter.end[k] - ter.start[k]) - r * plane[k];
    const float u = (contact[0] - ter.tc->mins[0]) / SQUARE_SIZE - ter.i;
    const float v = (contact[1] - ter.tc->mins[1]) / SQUARE_SIZE - ter.j;

    const float(*tri)[2] = CM_TriangleCorners(CM_TriangleMode(sq, c));
    bool outside[3];
    int numOutside = 0;
    for (int e = 0; e < 3; e++) {
        outside[e] = CM_EdgeSide(tri[e], tri[(e + 1) % 3], tri[(e + 2) % 3], u, v) < 0;
        numOutside += outside[e];
    }
    if (numOutside == 0) return f;
    vec3_t p1, p2;
    if (numOutside == 1) {
        const int e = outside[0] ? 0 : outside[1] ? 1 : 2;
        CM_CornerOnPlane(plane, tri[e][0], tri[e][1], p1);
        CM_CornerOnPlane(plane, tri[(e + 1) % 3][0], tri[(e + 1) % 3][1], p2);
        return CM_TraceSphereTerrainEdge(p1, p2);
    }
    // Edges e and e + 1 share corner e + 1; the pair left out names it.
    int corner = 0;
    for (int e = 0; e < 3; e++) {
        if (outside[e] && outside[(e + 1) % 3]) corner = (e + 1) % 3;
    }
    CM_CornerOnPlane(plane, tri[corner][0], tri[corner][1], p1);
    return CM_TraceSphereAgainstPoint(p1);
}

static void CM_SquareRange(const traceWork_t *tw, const terrainCollide_t *tc, int axis, int *lo,
                           int *hi) {
    const float a = floorf(tw->bounds[0][axis] - tc->mins[axis]);
    const float b = floorf(tw->bounds[1][axis] - tc->mins[axis]);
    *lo = a <= 0 ? 0 : a >= 512 ? 8 : (int)a / 64;
    *hi = b < 0 ? -1 : b >= 512 ? 7 : (int)b / 64;
}

// Visits the squares under the trace's swept bounds that are not holes,
// row by row, with ter.i and ter.j set; true as soon as visit is.
template <class Visit>
static bool CM_WalkSquaresInBounds(const traceWork_t *tw, const terrainCollide_t *tc, Visit visit) {
    int x0, x1, y0, y1;
    CM_SquareRange(tw, tc, 0, &x0, &x1);
    CM_SquareRange(tw, tc, 1, &y0, &y1);
    for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++) {
            const terrainSquare_t *sq = &tc->squares[x][y];
            if (sq->mode == MODE_NONE) continue;
            ter.i = x;
            ter.j = y;
            if (visit(sq)) return true;
        }
    }
    return false;
}

// Sweeps the capsule's lower sphere along the trace.
static void CM_TraceSphereThroughTerrain(traceWork_t *tw, const terrainCollide_t *tc) {
    ter.tw = tw;
    ter.tc = tc;
    VectorSubtract(tw->start, sphere.offset, ter.start);
    VectorSubtract(tw->end, sphere.offset, ter.end);
    CM_WalkSquaresInBounds(tw, tc, [tw](const terrainSquare_t *sq) {
        int planes[2], numPlanes = 0;
        if (sq->mode == MODE_RIDGE || sq->mode == MODE_VALLEY) {
            planes[numPlanes++] = 0;
            planes[numPlanes++] = 1;
        } else {
            planes[numPlanes++] = sq->mode <= MODE_EVEN_PLANE0 ? 0 : 1;
        }
        for (int k = 0; k < numPlanes; k++) {
            float w = CM_TraceSphereTerrainTriangle(sq, planes[k]);
            if (w < 0) w = 0;
            if (w < tw->trace.fraction) {
                tw->trace.fraction = w;
                CM_SetTracePlane(&tw->trace, sq->plane[planes[k]]);
            }
        }
        return false;
    });
}

/* ------------------------------------------------------ capsule overlap */

// True when a point of the capsule's axis from a to b comes within the
// radius of the triangle (corners in square units) on the plane, or lies in
// the shell under it. The sweep alone cannot tell a capsule that starts
// inside: it only sees surfaces the move crosses downward.
static bool CM_AxisTouchesTriangle(const float plane[4], const float (*tri)[2], const vec3_t a,
                                   const vec3_t b, float r) {
    const float da = DotProduct(a, plane) - plane[3];
    const float db = DotProduct(b, plane) - plane[3];
    vec3_t probes[3];
    int numProbes = 0;
    VectorCopy(a, probes[numProbes++]);
    VectorCopy(b, probes[numProbes++]);
    if ((da < 0) != (db < 0)) {  // where the axis pierces the plane
        const float t = da / (da - db);
        for (int k = 0; k < 3; k++) probes[numProbes][k] = a[k] + t * (b[k] - a[k]);
        numProbes++;
    }
    vec3_t corners[3];
    for (int e = 0; e < 3; e++) CM_CornerOnPlane(plane, tri[e][0], tri[e][1], corners[e]);

    for (int n = 0; n < numProbes; n++) {
        const float *p = probes[n];
        const float d = DotProduct(p, plane) - plane[3];
        if (d > r || d < -(TERRAIN_SHELL + r)) continue;
        vec3_t onPlane;
        VectorMultiplyAdd(p, -d, plane, onPlane);
        const float u = (onPlane[0] - ter.tc->mins[0]) / SQUARE_SIZE - ter.i;
        const float v = (onPlane[1] - ter.tc->mins[1]) / SQUARE_SIZE - ter.j;
        bool inside = true;
        for (int e = 0; e < 3; e++)
            inside &= CM_EdgeSide(tri[e], tri[(e + 1) % 3], tri[(e + 2) % 3], u, v) >= 0;
        if (inside) return true;
        for (int e = 0; e < 3; e++) {
            vec3_t q1, seg, rel, diff;
            VectorSubtract(corners[(e + 1) % 3], corners[e], seg);
            VectorSubtract(p, corners[e], rel);
            float s = DotProduct(rel, seg) / DotProduct(seg, seg);
            s = s < 0 ? 0 : s > 1 ? 1 : s;
            VectorMultiplyAdd(corners[e], s, seg, q1);
            VectorSubtract(p, q1, diff);
            if (DotProduct(diff, diff) <= r * r) return true;
        }
    }
    return false;
}

static bool CM_CapsuleInTerrain(traceWork_t *tw, const terrainCollide_t *tc) {
    ter.tw = tw;
    ter.tc = tc;
    vec3_t low, high;
    VectorSubtract(tw->start, sphere.offset, low);
    VectorAdd(tw->start, sphere.offset, high);
    return CM_WalkSquaresInBounds(tw, tc, [&low, &high](const terrainSquare_t *sq) {
        for (int c = 0; c < 2; c++) {
            if (sq->mode >= MODE_ODD_PLANE0 && c == 1) break;
            const int plane = sq->mode >= MODE_ODD_PLANE0 ? 0 : c;
            if (CM_AxisTouchesTriangle(sq->plane[plane], CM_TriangleCorners(CM_TriangleMode(sq, c)),
                                       low, high, sphere.radius))
                return true;
        }
        return false;
    });
}

/* --------------------------------------------------------- public calls */

static bool CM_MissesTerrainBounds(const traceWork_t *tw, const terrainCollide_t *tc) {
    for (int i = 0; i < 3; i++) {
        if (tw->bounds[0][i] >= tc->maxs[i] || tc->mins[i] >= tw->bounds[1][i]) return true;
    }
    return false;
}

static bool CM_UseSphere(void) {
    return sphere.use && (!cm_ter_usesphere || cm_ter_usesphere->integer);
}

// Boxes are walked as the corners nearer the surface: the lower four for
// terrain facing up.
static int CM_FirstCorner(const terrainCollide_t *tc) {
    return tc->squares[0][0].plane[0][2] >= 0 ? 0 : 4;
}

// The test state points at the caller's trace and the map's terrain, so it
// is forgotten when the public call returns.
struct TerrainTestScope {
    ~TerrainTestScope() {
        ter.tw = nullptr;
        ter.tc = nullptr;
    }
};

qboolean CM_PositionTestInTerrain(traceWork_t *tw, const terrainCollide_t *tc) {
    TerrainTestScope scope;
    if (CM_MissesTerrainBounds(tw, tc)) return qfalse;
    if (CM_UseSphere()) {
        CM_TraceSphereThroughTerrain(tw, tc);
        return (tw->trace.startsolid || CM_CapsuleInTerrain(tw, tc)) ? qtrue : qfalse;
    }
    if (tw->isPoint) return CM_PointInTerrain(tc, tw->start);
    const int first = CM_FirstCorner(tc);
    for (int k = first; k < first + 4; k++) {
        vec3_t p;
        VectorAdd(tw->start, tw->offsets[k], p);
        if (CM_PointInTerrainSquare(tc, p)) return qtrue;
    }
    return qfalse;
}

void CM_TraceThroughTerrain(traceWork_t *tw, const terrainCollide_t *tc) {
    TerrainTestScope scope;
    if (CM_MissesTerrainBounds(tw, tc)) return;
    if (CM_UseSphere()) {
        CM_TraceSphereThroughTerrain(tw, tc);
        return;
    }
    if (tw->isPoint) {
        CM_TracePointThroughTerrain(tw, tc, tw->start, tw->end);
        return;
    }
    const int first = CM_FirstCorner(tc);
    for (int k = first; k < first + 4 && !tw->trace.allsolid; k++) {
        vec3_t start, end;
        VectorAdd(tw->start, tw->offsets[k], start);
        VectorAdd(tw->end, tw->offsets[k], end);
        CM_TracePointThroughTerrain(tw, tc, start, end);
    }
}

qboolean CM_SightPointThroughTerrain(void) {
    if (!ter.tw || !ter.tc) return qtrue;  // no terrain test in progress
    return CM_WalkTerrainPoint() ? qfalse : qtrue;
}

qboolean CM_SightTraceThroughTerrain(traceWork_t *tw, const terrainCollide_t *tc) {
    TerrainTestScope scope;
    if (CM_MissesTerrainBounds(tw, tc)) return qtrue;
    if (CM_UseSphere()) {
        const float before = tw->trace.fraction;
        CM_TraceSphereThroughTerrain(tw, tc);
        return (tw->trace.startsolid || tw->trace.fraction < before) ? qfalse : qtrue;
    }
    const int first = CM_FirstCorner(tc);
    const int corners = tw->isPoint ? 1 : 4;
    for (int k = first; k < first + corners; k++) {
        ter.tw = tw;
        ter.tc = tc;
        VectorAdd(tw->start, tw->offsets[k], ter.start);
        VectorAdd(tw->end, tw->offsets[k], ter.end);
        if (!CM_SightPointThroughTerrain()) return qfalse;
    }
    return qtrue;
}
