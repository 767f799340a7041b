// Patch collision: quadratic Bezier patches turned into convex facets once,
// at load time, and the traces and position tests against those facets.
//
// The control grid is subdivided until it follows the curve within the
// shader's tolerance; each grid cell becomes one facet (flat cell) or two
// (one per triangle), bounded by the neighbouring cells' planes or by edge
// planes standing on the cell's edges. Axial and edge bevels are added so a
// box cannot slip between facets at their corners. A facet's solid is the
// part behind its surface plane and behind each border as the facet sees
// it: a border the facet lies in front of ("inward") is used negated. The
// facet's own back side is its last border, so a move that only enters
// through the back of a patch is never stopped by it.
//
// A patch may hold thousands of planes and every facet edge looks for one,
// so the planes are also kept in a hash on their normal and distance. A
// search looks only at the cells where a matching plane could lie, worked
// out from the tolerances with room to spare, and takes the lowest-numbered
// match there: the same plane a walk over every plane would find. Searches
// whose bound is too loose to be worth it (tiny triangles) walk them all.
#include "collision/patches.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "collision/windings.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/zone.h"

/* ------------------------------------------------------ types and state */

#define MAX_GRID_SIZE 129
#define MAX_PATCH_PLANES 4096
#define MAX_FACETS 1024
#define NORMAL_EPSILON 0.0001f
#define DIST_EPSILON 0.02f
#define PLANE_TRI_EPSILON 0.1f
#define POINT_EPSILON 0.1f
#define WRAP_POINT_EPSILON 0.1f
#define WORLD_BOUNDS 16384.0f
#define PATCH_POINT_LIMIT (4 * WORLD_BOUNDS)

#define PLANE_HASH_SIZE 4096         // chains; a power of two
#define PLANE_NORMAL_CELL 0.25       // hash cell of a normal component
#define PLANE_DIST_CELL 64.0         // hash cell of a distance
#define PLANE_MAX_CELLS 64           // more to look at: walk every plane instead

enum { EN_TOP, EN_RIGHT, EN_BOTTOM, EN_LEFT };

typedef struct {
    int width;
    int height;
    qboolean wrapWidth;
    qboolean wrapHeight;
    vec3_t points[MAX_GRID_SIZE][MAX_GRID_SIZE];  // [column][row]
} patchGrid_t;

// Work records of one build; too large for the stack, and one build runs at
// a time.
static struct {
    patchGrid_t grid;
    patchGrid_t transposeTemp;
    int gridPlanes[MAX_GRID_SIZE][MAX_GRID_SIZE][2];
    int numPlanes;
    patchPlane_t planes[MAX_PATCH_PLANES];
    int planeHash[PLANE_HASH_SIZE];      // first plane of each chain, -1 none
    int planeHashNext[MAX_PATCH_PLANES];
    int strays[MAX_PATCH_PLANES];        // planes no bound covers: not unit, not finite
    int numStrays;
    qboolean walkAllPlanes;              // search without the hash, to check it
    int numFacets;
    facet_t facets[MAX_FACETS];

    // Per-plane answers of the current point trace.
    int frontFacing[MAX_PATCH_PLANES];
    float intersection[MAX_PATCH_PLANES];

    // Debug display.
    const patchCollide_t *debugPatch;
    const facet_t *debugFacet;
    qboolean debugBlock;
    vec3_t debugBlockPoints[4];
} pw;

/* -------------------------------------------------------- plane helpers */

static int CM_SignbitsForNormal(const vec3_t normal) {
    int bits = 0;
    for (int j = 0; j < 3; j++) {
        if (normal[j] < 0) bits |= 1 << j;
    }
    return bits;
}

static qboolean CM_PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c) {
    return PlaneFromPoints(plane, a, b, c);
}

// --- the plane hash ---

static int CM_PlaneCell(double value, double cell) {
    double c = floor(value / cell);
    if (c < -1e6) return -1000000;
    if (c > 1e6) return 1000000;
    return (int)c;
}

static uint32_t CM_PlaneCellHash(int a, int b, int c, int d) {
    uint32_t h = (uint32_t)a * 73856093u ^ (uint32_t)b * 19349663u ^ (uint32_t)c * 83492791u ^
                 (uint32_t)d * 2654435761u;
    return (h ^ (h >> 15)) & (PLANE_HASH_SIZE - 1);
}

static bool CM_PlaneFinite(const float *p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]);
}

static void CM_ClearPlaneHash(void) {
    memset(pw.planeHash, 0xff, sizeof(pw.planeHash));
    pw.numStrays = 0;
}

static void CM_HashPlane(int num) {
    const float *p = pw.planes[num].plane;
    int a = 0, b = 0, c = 0, d = 0;
    if (CM_PlaneFinite(p)) {
        a = CM_PlaneCell(p[0], PLANE_NORMAL_CELL);
        b = CM_PlaneCell(p[1], PLANE_NORMAL_CELL);
        c = CM_PlaneCell(p[2], PLANE_NORMAL_CELL);
        d = CM_PlaneCell(p[3], PLANE_DIST_CELL);
    }
    uint32_t h = CM_PlaneCellHash(a, b, c, d);
    pw.planeHashNext[num] = pw.planeHash[h];
    pw.planeHash[h] = num;
    double len = sqrt((double)p[0] * p[0] + (double)p[1] * p[1] + (double)p[2] * p[2]);
    if (!CM_PlaneFinite(p) || !(fabs(len - 1.0) <= 1e-4)) pw.strays[pw.numStrays++] = num;
}

// The cells a plane within the given reach of (normal, dist) may lie in.
typedef struct {
    int lo[4], hi[4];
} planeCells_t;

static bool CM_CellsAround(const double normal[3], double normalReach, double dist, double distReach,
                           planeCells_t *cells) {
    for (int k = 0; k < 3; k++) {
        cells->lo[k] = CM_PlaneCell(normal[k] - normalReach, PLANE_NORMAL_CELL);
        cells->hi[k] = CM_PlaneCell(normal[k] + normalReach, PLANE_NORMAL_CELL);
    }
    cells->lo[3] = CM_PlaneCell(dist - distReach, PLANE_DIST_CELL);
    cells->hi[3] = CM_PlaneCell(dist + distReach, PLANE_DIST_CELL);
    double count = 1;
    for (int k = 0; k < 4; k++) count *= (double)cells->hi[k] - cells->lo[k] + 1;
    return count <= PLANE_MAX_CELLS;
}

// Calls visit(plane number) for every plane hashed into the cells (a
// chain shared with other cells gives their planes too; visit checks).
template <typename Visit>
static void CM_VisitCells(const planeCells_t *cells, Visit visit) {
    for (int a = cells->lo[0]; a <= cells->hi[0]; a++)
        for (int b = cells->lo[1]; b <= cells->hi[1]; b++)
            for (int c = cells->lo[2]; c <= cells->hi[2]; c++)
                for (int d = cells->lo[3]; d <= cells->hi[3]; d++)
                    for (int i = pw.planeHash[CM_PlaneCellHash(a, b, c, d)]; i != -1; i = pw.planeHashNext[i])
                        visit(i);
}

static int CM_AddPatchPlane(const float plane[4]) {
    if (pw.numPlanes == MAX_PATCH_PLANES) Com_Error(ERR_DROP, "MAX_PATCH_PLANES");
    patchPlane_t *p = &pw.planes[pw.numPlanes];
    Vector4Copy(plane, p->plane);
    p->signbits = CM_SignbitsForNormal(plane);
    CM_HashPlane(pw.numPlanes);
    return pw.numPlanes++;
}

// --- finding a plane through three points ---

// Whether plane i faces the same way as plane and holds all three points.
static bool CM_PlaneHoldsTriangle(int i, const float plane[4], const float *const pts[3]) {
    const float *other = pw.planes[i].plane;
    if (DotProduct(plane, other) < 0) return false;  // a plane facing away is another plane
    for (int k = 0; k < 3; k++) {
        const float d = DotProduct(pts[k], other) - other[3];
        if (d < -PLANE_TRI_EPSILON || d > PLANE_TRI_EPSILON) return false;
    }
    return true;
}

// The cells a unit plane holding the triangle within PLANE_TRI_EPSILON can
// lie in. Its normal differs from the triangle's by at most the epsilon's
// lean across the triangle: with edges e1, e2 and area A, the normal's part
// along the triangle is at most 2 eps (|e1| + |e2|) / |e1 x e2|. False when
// that bound is too loose to narrow the search.
static bool CM_TriangleCells(const float plane[4], const float *const pts[3], planeCells_t *cells) {
    double e1[3], e2[3], c[3], pmax = 0;
    for (int k = 0; k < 3; k++) {
        e1[k] = (double)pts[1][k] - pts[0][k];
        e2[k] = (double)pts[2][k] - pts[0][k];
        c[k] = ((double)pts[0][k] + pts[1][k] + pts[2][k]) / 3.0;
        for (int n = 0; n < 3; n++) pmax = fmax(pmax, fabs((double)pts[n][k]));
    }
    double cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    double area = sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    double len1 = sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    double len2 = sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
    if (!(area > 0)) return false;
    // The tolerance as float arithmetic applies it, with its rounding.
    double eps = PLANE_TRI_EPSILON * 1.001 + 16.0 * FLT_EPSILON * (3.0 * pmax + 1.0);
    double lean = 2.0 * eps * (len1 + len2) / area;
    double rounding = 1e-5 * (1.0 + len1 * len2 / area);  // of the triangle's own normal
    double reach = lean + lean * lean + rounding + 2e-4;  // the last for normals off unit length
    if (!(reach <= PLANE_NORMAL_CELL)) return false;
    double normal[3] = {plane[0], plane[1], plane[2]};
    double clen = sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    double dist = c[0] * normal[0] + c[1] * normal[1] + c[2] * normal[2];
    double distReach = (clen * reach + eps) * 1.001 + 0.01;
    return CM_CellsAround(normal, reach, dist, distReach, cells);
}

static int CM_FindPatchPlane(const vec3_t p1, const vec3_t p2, const vec3_t p3) {
    float plane[4];
    if (!CM_PlaneFromPoints(plane, p1, p2, p3)) return -1;
    const float *const pts[3] = {p1, p2, p3};
    planeCells_t cells;
    if (pw.walkAllPlanes || !CM_TriangleCells(plane, pts, &cells)) {
        for (int i = 0; i < pw.numPlanes; i++)
            if (CM_PlaneHoldsTriangle(i, plane, pts)) return i;
        return CM_AddPatchPlane(plane);
    }
    int best = -1;
    auto consider = [&](int i) {
        if ((best == -1 || i < best) && CM_PlaneHoldsTriangle(i, plane, pts)) best = i;
    };
    CM_VisitCells(&cells, consider);
    for (int k = 0; k < pw.numStrays; k++) consider(pw.strays[k]);
    return best != -1 ? best : CM_AddPatchPlane(plane);
}

// --- finding an equal plane ---

static qboolean CM_PatchPlaneEqual(const float *p, const float plane[4], int *flipped) {
    if (fabsf(p[0] - plane[0]) < NORMAL_EPSILON && fabsf(p[1] - plane[1]) < NORMAL_EPSILON &&
        fabsf(p[2] - plane[2]) < NORMAL_EPSILON && fabsf(p[3] - plane[3]) < DIST_EPSILON) {
        *flipped = qfalse;
        return qtrue;
    }
    if (fabsf(p[0] + plane[0]) < NORMAL_EPSILON && fabsf(p[1] + plane[1]) < NORMAL_EPSILON &&
        fabsf(p[2] + plane[2]) < NORMAL_EPSILON && fabsf(p[3] + plane[3]) < DIST_EPSILON) {
        *flipped = qtrue;
        return qtrue;
    }
    return qfalse;
}

static int CM_FindPatchPlaneExact(const float plane[4], int *flipped) {
    // An equal plane's components lie within the epsilons of this one's or
    // of its negation's; a plane that is not finite equals nothing.
    bool hashed = !pw.walkAllPlanes && CM_PlaneFinite(plane);
    planeCells_t cells[2];
    for (int side = 0; hashed && side < 2; side++) {
        double sign = side ? -1.0 : 1.0;
        double normal[3] = {sign * plane[0], sign * plane[1], sign * plane[2]};
        hashed = CM_CellsAround(normal, NORMAL_EPSILON * 1.01, sign * plane[3], DIST_EPSILON * 1.01, &cells[side]);
    }
    if (!hashed) {
        for (int i = 0; i < pw.numPlanes; i++) {
            if (CM_PatchPlaneEqual(pw.planes[i].plane, plane, flipped)) return i;
        }
        *flipped = qfalse;
        return CM_AddPatchPlane(plane);
    }
    int best = -1, bestFlipped = qfalse;
    auto consider = [&](int i) {
        int f;
        if ((best == -1 || i < best) && CM_PatchPlaneEqual(pw.planes[i].plane, plane, &f)) {
            best = i;
            bestFlipped = f;
        }
    };
    CM_VisitCells(&cells[0], consider);
    CM_VisitCells(&cells[1], consider);
    if (best != -1) {
        *flipped = bestFlipped;
        return best;
    }
    *flipped = qfalse;
    return CM_AddPatchPlane(plane);
}

static int CM_PointSideOfPatchPlane(const vec3_t p, int planeNum) {
    if (planeNum == -1) return SIDE_ON;
    const float *plane = pw.planes[planeNum].plane;
    const float d = DotProduct(p, plane) - plane[3];
    if (d > PLANE_TRI_EPSILON) return SIDE_FRONT;
    if (d < -PLANE_TRI_EPSILON) return SIDE_BACK;
    return SIDE_ON;
}

static void CM_SnapAxialVector(vec3_t v) {
    for (int i = 0; i < 3; i++) {
        if (fabsf(v[i] - 1) < NORMAL_EPSILON) {
            VectorClear(v);
            v[i] = 1;
            return;
        }
        if (fabsf(v[i] + 1) < NORMAL_EPSILON) {
            VectorClear(v);
            v[i] = -1;
            return;
        }
    }
}

// The plane a facet's solid lies behind: inward borders are used negated.
static void CM_BorderAsSolid(const facet_t *facet, int j, const patchPlane_t *planes, float out[4]) {
    const float *p = planes[facet->borderPlanes[j]].plane;
    if (facet->borderInward[j]) {
        for (int k = 0; k < 4; k++) out[k] = -p[k];
    } else {
        Vector4Copy(p, out);
    }
}

// The plane whose front holds the facet, for clipping windings to it.
static void CM_BorderAsKept(const facet_t *facet, int j, float out[4]) {
    const float *p = pw.planes[facet->borderPlanes[j]].plane;
    if (facet->borderInward[j]) {
        Vector4Copy(p, out);
    } else {
        for (int k = 0; k < 4; k++) out[k] = -p[k];
    }
}

/* ----------------------------------------------------- grid subdivision */

static bool CM_PointsEqual(const vec3_t a, const vec3_t b) {
    for (int i = 0; i < 3; i++) {
        if (fabsf(a[i] - b[i]) > POINT_EPSILON) return false;
    }
    return true;
}

static void CM_SetGridWrapWidth(patchGrid_t *grid) {
    int j;
    for (j = 0; j < grid->height; j++) {
        int k;
        for (k = 0; k < 3; k++) {
            const float d = grid->points[0][j][k] - grid->points[grid->width - 1][j][k];
            if (d < -WRAP_POINT_EPSILON || d > WRAP_POINT_EPSILON) break;
        }
        if (k != 3) break;
    }
    grid->wrapWidth = j == grid->height ? qtrue : qfalse;
}

static bool CM_NeedsSubdivision(const vec3_t a, const vec3_t b, const vec3_t c, float tolerance) {
    vec3_t cmid, lmid, delta;
    for (int i = 0; i < 3; i++) {
        cmid[i] = 0.5f * (0.5f * (a[i] + b[i]) + 0.5f * (b[i] + c[i]));
        lmid[i] = 0.5f * (a[i] + c[i]);
    }
    VectorSubtract(cmid, lmid, delta);
    return VectorLength(delta) >= tolerance;
}

static void CM_SplitQuadratic(const vec3_t a, const vec3_t b, const vec3_t c, vec3_t ab,
                              vec3_t abc, vec3_t bc) {
    for (int i = 0; i < 3; i++) {
        ab[i] = 0.5f * (a[i] + b[i]);
        bc[i] = 0.5f * (b[i] + c[i]);
        abc[i] = 0.5f * (ab[i] + bc[i]);
    }
}

static void CM_RemoveColumn(patchGrid_t *grid, int column) {
    for (int j = 0; j < grid->height; j++) {
        for (int k = column; k < grid->width - 1; k++)
            VectorCopy(grid->points[k + 1][j], grid->points[k][j]);
    }
    grid->width--;
}

// Columns i and i + 2 lie on the curve, column i + 1 is its control point.
// A grid that has no room for two more columns takes the chord.
static void CM_SubdivideGridColumns(patchGrid_t *grid, float tolerance) {
    for (int i = 0; i < grid->width - 2;) {
        int j;
        for (j = 0; j < grid->height; j++) {
            if (CM_NeedsSubdivision(grid->points[i][j], grid->points[i + 1][j],
                                    grid->points[i + 2][j], tolerance))
                break;
        }
        if (j == grid->height || grid->width + 2 > MAX_GRID_SIZE) {
            CM_RemoveColumn(grid, i + 1);
            i++;
            continue;
        }
        for (j = 0; j < grid->height; j++) {
            vec3_t a, b, c;
            VectorCopy(grid->points[i][j], a);
            VectorCopy(grid->points[i + 1][j], b);
            VectorCopy(grid->points[i + 2][j], c);
            for (int k = grid->width - 1; k > i + 1; k--)
                VectorCopy(grid->points[k][j], grid->points[k + 2][j]);
            CM_SplitQuadratic(a, b, c, grid->points[i + 1][j], grid->points[i + 2][j],
                              grid->points[i + 3][j]);
        }
        grid->width += 2;
        // i stays: the first half is tested again
    }
}

static void CM_RemoveDegenerateColumns(patchGrid_t *grid) {
    for (int i = 0; i < grid->width - 1;) {
        int j;
        for (j = 0; j < grid->height; j++) {
            if (!CM_PointsEqual(grid->points[i][j], grid->points[i + 1][j])) break;
        }
        if (j != grid->height) {
            i++;
            continue;
        }
        CM_RemoveColumn(grid, i + 1);
    }
}

static void CM_TransposeGrid(patchGrid_t *grid) {
    patchGrid_t *t = &pw.transposeTemp;
    for (int i = 0; i < grid->width; i++) {
        for (int j = 0; j < grid->height; j++) VectorCopy(grid->points[i][j], t->points[j][i]);
    }
    for (int i = 0; i < grid->height; i++) {
        for (int j = 0; j < grid->width; j++) VectorCopy(t->points[i][j], grid->points[i][j]);
    }
    const int w = grid->width;
    grid->width = grid->height;
    grid->height = w;
    const qboolean wrap = grid->wrapWidth;
    grid->wrapWidth = grid->wrapHeight;
    grid->wrapHeight = wrap;
}

/* --------------------------------------------------------------- facets */

static int CM_GridPlane(int i, int j, int tri) {
    int p = pw.gridPlanes[i][j][tri];
    if (p != -1) return p;
    p = pw.gridPlanes[i][j][!tri];
    if (p != -1) return p;
    Com_Printf("WARNING: CM_GridPlane unresolvable\n");
    return -1;
}

// A plane standing on edge k of cell (i, j), through two grid points and a
// point 4 units up the cell's normal from one of them. A cell with no plane
// at all has no edges to stand on.
static int CM_EdgePlaneNum(const patchGrid_t *grid, int i, int j, int k) {
    const float *p1, *p2, *from;
    int tri;
    switch (k) {
    case 0: p1 = grid->points[i][j]; p2 = grid->points[i + 1][j]; from = p1; tri = 0; break;
    case 1: p1 = grid->points[i + 1][j]; p2 = grid->points[i + 1][j + 1]; from = p1; tri = 0; break;
    case 2: p1 = grid->points[i + 1][j + 1]; p2 = grid->points[i][j + 1]; from = p2; tri = 1; break;
    case 3: p1 = grid->points[i][j + 1]; p2 = grid->points[i][j]; from = p2; tri = 1; break;
    case 4: p1 = grid->points[i + 1][j + 1]; p2 = grid->points[i][j]; from = p1; tri = 0; break;
    case 5: p1 = grid->points[i][j]; p2 = grid->points[i + 1][j + 1]; from = p1; tri = 1; break;
    default: Com_Error(ERR_DROP, "CM_EdgePlaneNum: bad k");
    }
    const int planeNum = CM_GridPlane(i, j, tri);
    if (planeNum == -1) return -1;
    vec3_t up;
    VectorMultiplyAdd(from, 4, pw.planes[planeNum].plane, up);
    return CM_FindPatchPlane(p1, p2, up);
}

static void CM_SetBorderInward(facet_t *facet, const patchGrid_t *grid, int i, int j, int which) {
    const float *points[4];
    int numPoints;
    switch (which) {
    case -1:
        points[0] = grid->points[i][j];
        points[1] = grid->points[i + 1][j];
        points[2] = grid->points[i + 1][j + 1];
        points[3] = grid->points[i][j + 1];
        numPoints = 4;
        break;
    case 0:
        points[0] = grid->points[i][j];
        points[1] = grid->points[i + 1][j];
        points[2] = grid->points[i + 1][j + 1];
        numPoints = 3;
        break;
    case 1:
        points[0] = grid->points[i + 1][j + 1];
        points[1] = grid->points[i][j + 1];
        points[2] = grid->points[i][j];
        numPoints = 3;
        break;
    default:
        Com_Error(ERR_FATAL, "CM_SetBorderInward: bad parameter");
    }

    for (int k = 0; k < facet->numBorders; k++) {
        int front = 0, back = 0;
        for (int l = 0; l < numPoints; l++) {
            const int side = CM_PointSideOfPatchPlane(points[l], facet->borderPlanes[k]);
            if (side == SIDE_FRONT) front++;
            if (side == SIDE_BACK) back++;
        }
        if (front && !back) {
            facet->borderInward[k] = qtrue;
        } else if (back && !front) {
            facet->borderInward[k] = qfalse;
        } else if (!front && !back) {
            facet->borderPlanes[k] = -1;  // a flat side: the facet is degenerate
        } else {
            facet->borderInward[k] = qfalse;
            Com_DPrintf("WARNING: CM_SetBorderInward: mixed plane sides\n");
            if (!pw.debugBlock) {
                pw.debugBlock = qtrue;
                VectorCopy(grid->points[i][j], pw.debugBlockPoints[0]);
                VectorCopy(grid->points[i + 1][j], pw.debugBlockPoints[1]);
                VectorCopy(grid->points[i + 1][j + 1], pw.debugBlockPoints[2]);
                VectorCopy(grid->points[i][j + 1], pw.debugBlockPoints[3]);
            }
        }
    }
}

// The facet's surface polygon cut down by its borders; null when nothing is
// left or a border is missing. Borders equal to the surface plane are
// skipped when skipSurface is set.
static winding_t *CM_FacetWinding(const facet_t *facet, bool skipSurface) {
    if (facet->surfacePlane == -1) return nullptr;
    const float *surface = pw.planes[facet->surfacePlane].plane;
    winding_t *w = BaseWindingForPlane(surface, surface[3]);
    for (int j = 0; j < facet->numBorders && w; j++) {
        if (facet->borderPlanes[j] == -1) {
            FreeWinding(w);
            return nullptr;
        }
        if (skipSurface && facet->borderPlanes[j] == facet->surfacePlane) continue;
        float plane[4];
        CM_BorderAsKept(facet, j, plane);
        ClipWinding(&w, plane, plane[3], 0.1f);
    }
    return w;
}

static bool CM_FacetIsValid(const facet_t *facet) {
    winding_t *w = CM_FacetWinding(facet, false);
    if (!w) return false;
    vec3_t bounds[2];
    WindingBounds(w, bounds[0], bounds[1]);
    FreeWinding(w);
    for (int j = 0; j < 3; j++) {
        if (bounds[1][j] - bounds[0][j] > WORLD_BOUNDS) return false;
        if (bounds[0][j] >= WORLD_BOUNDS) return false;
        if (bounds[1][j] <= -WORLD_BOUNDS) return false;
    }
    return true;
}

// True when the plane equals the surface plane or one of the borders.
static bool CM_PlaneAlreadyBounds(const facet_t *facet, const float plane[4]) {
    int flipped;
    if (CM_PatchPlaneEqual(pw.planes[facet->surfacePlane].plane, plane, &flipped)) return true;
    for (int k = 0; k < facet->numBorders; k++) {
        if (CM_PatchPlaneEqual(pw.planes[facet->borderPlanes[k]].plane, plane, &flipped))
            return true;
    }
    return false;
}

// The last slot stays free for the surface plane, the facet's back side.
static bool CM_RoomForBevel(const facet_t *facet) {
    if (facet->numBorders < MAX_FACET_BEVELS - 1) return true;
    Com_Printf("ERROR: too many bevels\n");
    return false;
}

static void CM_AddFacetBevels(facet_t *facet) {
    winding_t *w = CM_FacetWinding(facet, true);
    if (!w) return;
    vec3_t mins, maxs;
    WindingBounds(w, mins, maxs);

    // Axial bevels.
    for (int axis = 0; axis < 3; axis++) {
        for (int dir = -1; dir <= 1; dir += 2) {
            float plane[4] = {0, 0, 0, 0};
            plane[axis] = (float)dir;
            plane[3] = dir == 1 ? maxs[axis] : -mins[axis];
            if (CM_PlaneAlreadyBounds(facet, plane)) continue;
            if (!CM_RoomForBevel(facet)) continue;
            int flipped;
            const int n = facet->numBorders;
            facet->borderPlanes[n] = CM_FindPatchPlaneExact(plane, &flipped);
            facet->borderNoAdjust[n] = 0;
            facet->borderInward[n] = flipped;
            facet->numBorders++;
        }
    }

    // Edge bevels.
    for (int j = 0; j < w->numPoints; j++) {
        const int k = (j + 1) % w->numPoints;
        vec3_t vec;
        VectorSubtract(w->p[j], w->p[k], vec);
        if (VectorNormalize(vec) < 0.5f) continue;
        CM_SnapAxialVector(vec);
        bool axial = false;
        for (int l = 0; l < 3; l++) axial |= vec[l] == 1 || vec[l] == -1;
        if (axial) continue;

        for (int axis = 0; axis < 3; axis++) {
            for (int dir = -1; dir <= 1; dir += 2) {
                vec3_t axisVec = {0, 0, 0};
                axisVec[axis] = (float)dir;
                float plane[4];
                CrossProduct(vec, axisVec, plane);
                if (VectorNormalize(plane) < 0.5f) continue;
                plane[3] = DotProduct(w->p[j], plane);

                int l;
                for (l = 0; l < w->numPoints; l++) {
                    if (DotProduct(w->p[l], plane) - plane[3] > 0.1f) break;
                }
                if (l < w->numPoints) continue;  // the plane cuts the facet
                if (CM_PlaneAlreadyBounds(facet, plane)) continue;
                if (!CM_RoomForBevel(facet)) continue;

                int flipped;
                const int n = facet->numBorders;
                facet->borderPlanes[n] = CM_FindPatchPlaneExact(plane, &flipped);
                for (int m = 0; m < n; m++) {
                    if (facet->borderPlanes[n] == facet->borderPlanes[m])
                        Com_Printf("WARNING: bevel plane already used\n");
                }
                facet->borderNoAdjust[n] = 0;
                facet->borderInward[n] = flipped;

                float kept[4];
                CM_BorderAsKept(facet, n, kept);
                winding_t *w2 = CopyWinding(w);
                ClipWinding(&w2, kept, kept[3], 0.1f);
                if (!w2) {
                    if (Cvar_VariableIntegerValue("developer") == 2)
                        Com_Printf("WARNING: CM_AddFacetBevels... invalid bevel\n");
                    continue;
                }
                FreeWinding(w2);
                facet->numBorders++;
            }
        }
    }
    FreeWinding(w);

    // The surface plane last: the facet's own back side.
    const int n = facet->numBorders;
    facet->borderPlanes[n] = facet->surfacePlane;
    facet->borderNoAdjust[n] = 0;
    facet->borderInward[n] = qtrue;
    facet->numBorders++;
}

static facet_t *CM_StartFacet(void) {
    if (pw.numFacets == MAX_FACETS) Com_Error(ERR_DROP, "MAX_FACETS");
    facet_t *facet = &pw.facets[pw.numFacets];
    memset(facet, 0, sizeof(*facet));
    for (int k = 0; k < MAX_FACET_BEVELS; k++) facet->borderPlanes[k] = -1;
    return facet;
}

static void CM_FinishFacet(facet_t *facet, const patchGrid_t *grid, int i, int j, int which) {
    CM_SetBorderInward(facet, grid, i, j, which);
    if (!CM_FacetIsValid(facet)) return;
    CM_AddFacetBevels(facet);
    pw.numFacets++;
}

static void CM_BuildFacetsFromGrid(const patchGrid_t *grid, patchCollide_t *pc) {
    pw.numPlanes = 0;
    CM_ClearPlaneHash();
    pw.numFacets = 0;

    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++) {
            pw.gridPlanes[i][j][0] = CM_FindPatchPlane(grid->points[i][j], grid->points[i + 1][j],
                                                       grid->points[i + 1][j + 1]);
            pw.gridPlanes[i][j][1] = CM_FindPatchPlane(
                grid->points[i + 1][j + 1], grid->points[i][j + 1], grid->points[i][j]);
        }
    }

    for (int i = 0; i < grid->width - 1; i++) {
        for (int j = 0; j < grid->height - 1; j++) {
            const int *cell = pw.gridPlanes[i][j];
            int borders[4], noAdjust[4];

            borders[EN_TOP] = j > 0 ? pw.gridPlanes[i][j - 1][1]
                              : grid->wrapHeight ? pw.gridPlanes[i][grid->height - 2][1]
                                                 : -1;
            noAdjust[EN_TOP] = borders[EN_TOP] == cell[0];
            if (borders[EN_TOP] == -1 || noAdjust[EN_TOP])
                borders[EN_TOP] = CM_EdgePlaneNum(grid, i, j, 0);

            borders[EN_BOTTOM] = j < grid->height - 2 ? pw.gridPlanes[i][j + 1][0]
                                 : grid->wrapHeight   ? pw.gridPlanes[i][0][0]
                                                      : -1;
            noAdjust[EN_BOTTOM] = borders[EN_BOTTOM] == cell[1];
            if (borders[EN_BOTTOM] == -1 || noAdjust[EN_BOTTOM])
                borders[EN_BOTTOM] = CM_EdgePlaneNum(grid, i, j, 2);

            borders[EN_LEFT] = i > 0 ? pw.gridPlanes[i - 1][j][0]
                               : grid->wrapWidth ? pw.gridPlanes[grid->width - 2][j][0]
                                                 : -1;
            noAdjust[EN_LEFT] = borders[EN_LEFT] == cell[1];
            if (borders[EN_LEFT] == -1 || noAdjust[EN_LEFT])
                borders[EN_LEFT] = CM_EdgePlaneNum(grid, i, j, 3);

            borders[EN_RIGHT] = i < grid->width - 2 ? pw.gridPlanes[i + 1][j][1]
                                : grid->wrapWidth   ? pw.gridPlanes[0][j][1]
                                                    : -1;
            noAdjust[EN_RIGHT] = borders[EN_RIGHT] == cell[0];
            if (borders[EN_RIGHT] == -1 || noAdjust[EN_RIGHT])
                borders[EN_RIGHT] = CM_EdgePlaneNum(grid, i, j, 1);

            if (cell[0] == cell[1]) {
                if (cell[0] == -1) continue;
                facet_t *facet = CM_StartFacet();
                facet->surfacePlane = cell[0];
                facet->numBorders = 4;
                const int order[4] = {EN_TOP, EN_RIGHT, EN_BOTTOM, EN_LEFT};
                for (int k = 0; k < 4; k++) {
                    facet->borderPlanes[k] = borders[order[k]];
                    facet->borderNoAdjust[k] = noAdjust[order[k]];
                }
                CM_FinishFacet(facet, grid, i, j, -1);
                continue;
            }

            facet_t *facet = CM_StartFacet();
            facet->surfacePlane = cell[0];
            facet->numBorders = 3;
            facet->borderPlanes[0] = borders[EN_TOP];
            facet->borderNoAdjust[0] = noAdjust[EN_TOP];
            facet->borderPlanes[1] = borders[EN_RIGHT];
            facet->borderNoAdjust[1] = noAdjust[EN_RIGHT];
            facet->borderPlanes[2] = cell[1];
            if (facet->borderPlanes[2] == -1) {
                facet->borderPlanes[2] = borders[EN_BOTTOM];
                if (facet->borderPlanes[2] == -1)
                    facet->borderPlanes[2] = CM_EdgePlaneNum(grid, i, j, 4);
            }
            CM_FinishFacet(facet, grid, i, j, 0);

            facet = CM_StartFacet();
            facet->surfacePlane = cell[1];
            facet->numBorders = 3;
            facet->borderPlanes[0] = borders[EN_BOTTOM];
            facet->borderNoAdjust[0] = noAdjust[EN_BOTTOM];
            facet->borderPlanes[1] = borders[EN_LEFT];
            facet->borderNoAdjust[1] = noAdjust[EN_LEFT];
            facet->borderPlanes[2] = cell[0];
            if (facet->borderPlanes[2] == -1) {
                facet->borderPlanes[2] = borders[EN_TOP];
                if (facet->borderPlanes[2] == -1)
                    facet->borderPlanes[2] = CM_EdgePlaneNum(grid, i, j, 5);
            }
            CM_FinishFacet(facet, grid, i, j, 1);
        }
    }

    pc->numPlanes = pw.numPlanes;
    pc->numFacets = pw.numFacets;
    pc->planes = (patchPlane_t *)Z_StaticMalloc(sizeof(patchPlane_t) * (pw.numPlanes + 1));
    if (pw.numPlanes) memcpy(pc->planes, pw.planes, sizeof(patchPlane_t) * pw.numPlanes);
    pc->facets = (facet_t *)Z_StaticMalloc(sizeof(facet_t) * (pw.numFacets + 1));
    if (pw.numFacets) memcpy(pc->facets, pw.facets, sizeof(facet_t) * pw.numFacets);
}

/* ----------------------------------------------------- building a patch */

patchCollide_t *CM_GeneratePatchFacets(int width, int height, const vec3_t *points,
                                       int subdivisions) {
    if (width <= 2 || height <= 2 || !points)
        Com_Error(ERR_DROP, "CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height,
                  (const void *)points);
    if (!(width & 1) || !(height & 1))
        Com_Error(ERR_DROP, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
    if (width > MAX_GRID_SIZE || height > MAX_GRID_SIZE)
        Com_Error(ERR_DROP, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");

    // No map puts a control point this far out. Subdividing toward one fills
    // the whole 129 x 129 grid (tenths of a second per patch of a hostile
    // map, seconds under sanitizers) for facets too wide for the world or
    // made of points rounding has merged, so such a patch gets no facets.
    for (int k = 0; k < width * height; k++) {
        for (int a = 0; a < 3; a++) {
            if (!std::isfinite(points[k][a]) || fabsf(points[k][a]) > PATCH_POINT_LIMIT) {
                Com_Printf("WARNING: CM_GeneratePatchFacets: point %i lies outside the world\n", k);
                return (patchCollide_t *)Z_StaticMalloc(sizeof(patchCollide_t));
            }
        }
    }

    patchGrid_t *grid = &pw.grid;
    grid->width = width;
    grid->height = height;
    grid->wrapWidth = qfalse;
    grid->wrapHeight = qfalse;
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) VectorCopy(points[j * width + i], grid->points[i][j]);
    }

    // Along the width first, then (transposed) along the height.
    const float tolerance = (float)subdivisions;
    CM_SetGridWrapWidth(grid);
    CM_SubdivideGridColumns(grid, tolerance);
    CM_RemoveDegenerateColumns(grid);
    CM_TransposeGrid(grid);
    CM_SetGridWrapWidth(grid);
    CM_SubdivideGridColumns(grid, tolerance);
    CM_RemoveDegenerateColumns(grid);

    patchCollide_t *pc = (patchCollide_t *)Z_StaticMalloc(sizeof(patchCollide_t));
    ClearBounds(pc->bounds[0], pc->bounds[1]);
    for (int i = 0; i < grid->width; i++) {
        for (int j = 0; j < grid->height; j++)
            AddPointToBounds(grid->points[i][j], pc->bounds[0], pc->bounds[1]);
    }
    CM_BuildFacetsFromGrid(grid, pc);
    for (int i = 0; i < 3; i++) {
        pc->bounds[0][i] -= 1;
        pc->bounds[1][i] += 1;
    }
    return pc;
}

/* --------------------------------------------------------------- traces */

static void CM_RecordDebugHit(const patchCollide_t *pc, const facet_t *facet) {
    const cvar_t *update = Cvar_Get("r_debugSurfaceUpdate", "1", 0);
    if (!update->integer) return;
    pw.debugPatch = pc;
    pw.debugFacet = facet;
}

// False when the move misses the facet altogether (it stays in front).
static bool CM_ClipAgainstFacetPlane(const float plane[4], const vec3_t start, const vec3_t end,
                                     float *enterFrac, float *leaveFrac, bool *hit) {
    const float d1 = DotProduct(start, plane) - plane[3];
    const float d2 = DotProduct(end, plane) - plane[3];
    const planeClip_t clip = CM_ClipToPlane(d1, d2, enterFrac, leaveFrac);
    *hit = clip == CLIP_ENTERS;
    return clip != CLIP_MISSES;
}

static bool CM_CurveClipOn(void) { return !cm_playerCurveClip || cm_playerCurveClip->integer; }

void CM_TracePointThroughPatch(traceWork_t *tw, const patchCollide_t *pc) {
    if (!CM_CurveClipOn() || !tw->isPoint) return;
    if (pc->numPlanes > MAX_PATCH_PLANES) return;

    for (int i = 0; i < pc->numPlanes; i++) {
        const patchPlane_t *planes = &pc->planes[i];
        const float offset = DotProduct(tw->offsets[planes->signbits], planes->plane);
        const float d1 = DotProduct(tw->start, planes->plane) - planes->plane[3] + offset;
        const float d2 = DotProduct(tw->end, planes->plane) - planes->plane[3] + offset;
        pw.frontFacing[i] = d1 > 0;
        if (d1 == d2) {
            pw.intersection[i] = 99999;
        } else {
            pw.intersection[i] = d1 / (d1 - d2);
            if (pw.intersection[i] <= 0) pw.intersection[i] = 99999;
        }
    }

    for (int i = 0; i < pc->numFacets; i++) {
        const facet_t *facet = &pc->facets[i];
        if (!pw.frontFacing[facet->surfacePlane]) continue;
        const float intersect = pw.intersection[facet->surfacePlane];
        if (intersect <= 0 || intersect > tw->trace.fraction) continue;
        int j;
        for (j = 0; j < facet->numBorders; j++) {
            const int k = facet->borderPlanes[j];
            if (pw.frontFacing[k] ^ facet->borderInward[j]) {
                if (pw.intersection[k] > intersect) break;
            } else {
                if (pw.intersection[k] < intersect) break;
            }
        }
        if (j != facet->numBorders) continue;

        CM_RecordDebugHit(pc, facet);
        const patchPlane_t *planes = &pc->planes[facet->surfacePlane];
        const float offset = DotProduct(tw->offsets[planes->signbits], planes->plane);
        const float d1 = DotProduct(tw->start, planes->plane) - planes->plane[3] + offset;
        const float d2 = DotProduct(tw->end, planes->plane) - planes->plane[3] + offset;
        tw->trace.fraction = CM_PlaneEnterFraction(d1, d2);
        CM_SetTracePlane(&tw->trace, planes->plane);
    }
}

void CM_TraceThroughPatch(traceWork_t *tw, const patchCollide_t *pc) {
    if (tw->isPoint) {
        CM_TracePointThroughPatch(tw, pc);
        return;
    }

    for (int i = 0; i < pc->numFacets; i++) {
        const facet_t *facet = &pc->facets[i];
        float enterFrac = -1, leaveFrac = 1;
        int hitnum = -1;
        float plane[4], bestplane[4] = {0, 0, 0, 0};
        bool hit;

        const patchPlane_t *planes = &pc->planes[facet->surfacePlane];
        Vector4Copy(planes->plane, plane);
        plane[3] -= DotProduct(tw->offsets[planes->signbits], plane);
        if (!CM_ClipAgainstFacetPlane(plane, tw->start, tw->end, &enterFrac, &leaveFrac, &hit))
            continue;
        if (hit) Vector4Copy(plane, bestplane);

        int j;
        for (j = 0; j < facet->numBorders; j++) {
            planes = &pc->planes[facet->borderPlanes[j]];
            CM_BorderAsSolid(facet, j, pc->planes, plane);
            plane[3] += fabsf(DotProduct(tw->offsets[planes->signbits], plane));
            if (!CM_ClipAgainstFacetPlane(plane, tw->start, tw->end, &enterFrac, &leaveFrac, &hit))
                break;
            if (hit) {
                hitnum = j;
                Vector4Copy(plane, bestplane);
            }
        }
        if (j < facet->numBorders) continue;
        if (hitnum == facet->numBorders - 1) continue;  // entered only through its back

        if (enterFrac < leaveFrac && enterFrac >= 0 && enterFrac < tw->trace.fraction) {
            CM_RecordDebugHit(pc, facet);
            tw->trace.fraction = enterFrac;
            CM_SetTracePlane(&tw->trace, bestplane);
        }
    }
}

/* -------------------------------------------------------- position test */

// The plane widened by the box or the capsule, and the point to test it with.
static void CM_WidenForPosition(const traceWork_t *tw, float plane[4], int signbits,
                                bool surface, vec3_t startp) {
    if (sphere.use) {
        plane[3] += sphere.radius;
        if (DotProduct(plane, sphere.offset) > 0)
            VectorSubtract(tw->start, sphere.offset, startp);
        else
            VectorAdd(tw->start, sphere.offset, startp);
        return;
    }
    const float offset = DotProduct(tw->offsets[signbits], plane);
    plane[3] += surface ? -offset : fabsf(offset);
    VectorCopy(tw->start, startp);
}

qboolean CM_PositionTestInPatch(traceWork_t *tw, const patchCollide_t *pc) {
    if (tw->isPoint) return qfalse;

    for (int i = 0; i < pc->numFacets; i++) {
        const facet_t *facet = &pc->facets[i];
        const patchPlane_t *planes = &pc->planes[facet->surfacePlane];
        float plane[4];
        vec3_t startp;
        Vector4Copy(planes->plane, plane);
        CM_WidenForPosition(tw, plane, planes->signbits, true, startp);
        if (DotProduct(startp, plane) - plane[3] > 0) continue;

        int j;
        for (j = 0; j < facet->numBorders; j++) {
            planes = &pc->planes[facet->borderPlanes[j]];
            CM_BorderAsSolid(facet, j, pc->planes, plane);
            CM_WidenForPosition(tw, plane, planes->signbits, false, startp);
            if (DotProduct(startp, plane) - plane[3] > 0) break;
        }
        if (j < facet->numBorders) continue;
        return qtrue;
    }
    return qfalse;
}

/* -------------------------------------------------------- debug display */

void CM_ClearLevelPatches(void) {
    pw.debugPatch = nullptr;
    pw.debugFacet = nullptr;
}

const patchCollide_t *CM_DebugPatch(void) { return pw.debugPatch; }
const facet_t *CM_DebugFacet(void) { return pw.debugFacet; }
const vec3_t *CM_DebugBlock(void) { return pw.debugBlock ? pw.debugBlockPoints : nullptr; }

// Plane k of a facet for drawing (k == numBorders is the surface plane, seen
// as not inward), as the face (negated when inward) or as a cut (negated when
// not inward), pushed out or in by the drawing box and the debug size.
static void CM_DebugPlane(const patchCollide_t *pc, const facet_t *facet, int k, bool face,
                          float size, float out[4]) {
    static const vec3_t mins = {-15, -15, -28}, maxs = {15, 15, 28};
    const int planeNum = k < facet->numBorders ? facet->borderPlanes[k] : facet->surfacePlane;
    const int inward = k < facet->numBorders ? facet->borderInward[k] : qfalse;
    const float *p = pc->planes[planeNum].plane;
    const bool negate = face ? inward : !inward;
    for (int i = 0; i < 4; i++) out[i] = negate ? -p[i] : p[i];
    vec3_t corner;
    for (int i = 0; i < 3; i++) corner[i] = out[i] > 0 ? maxs[i] : mins[i];
    const float push = size + fabsf(DotProduct(corner, out));
    out[3] += face ? push : -push;
}

void CM_DrawDebugSurface(debugPolygonFunc_t drawPoly) {
    const cvar_t *debugSurface = Cvar_Get("r_debugSurface", "0", 0);
    const cvar_t *debugSize = Cvar_Get("cm_debugSize", "2", 0);
    if (debugSurface->integer != 1 || !pw.debugPatch) return;

    const patchCollide_t *pc = pw.debugPatch;
    for (int i = 0; i < pc->numFacets; i++) {
        const facet_t *facet = &pc->facets[i];
        for (int k = 0; k <= facet->numBorders; k++) {
            float plane[4];
            CM_DebugPlane(pc, facet, k, true, debugSize->value, plane);
            winding_t *w = BaseWindingForPlane(plane, plane[3]);
            for (int j = 0; j <= facet->numBorders && w; j++) {
                if (j == k) continue;
                CM_DebugPlane(pc, facet, j, false, debugSize->value, plane);
                ClipWinding(&w, plane, plane[3], 0.1f);
            }
            if (!w) {
                Com_Printf("winding chopped away by border planes\n");
                continue;
            }
            drawPoly(facet == pw.debugFacet ? 4 : 1, w->numPoints, w->p[0]);
            FreeWinding(w);
        }
    }

    if (pw.debugBlock) {
        float tri[3][3];
        for (int i = 0; i < 3; i++) VectorCopy(pw.debugBlockPoints[i], tri[i]);
        drawPoly(2, 3, tri[0]);
        VectorCopy(pw.debugBlockPoints[2], tri[0]);
        VectorCopy(pw.debugBlockPoints[3], tri[1]);
        VectorCopy(pw.debugBlockPoints[0], tri[2]);
        drawPoly(2, 3, tri[0]);
    }
}

void CM_WalkAllPatchPlanes(qboolean walk) { pw.walkAllPlanes = walk; }
