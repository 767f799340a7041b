// Curved-surface patches into grids: at map load each patch's quadratic
// Bezier control points are subdivided once into a fixed grid, where every
// inserted column and row carries the error the level of detail compares
// against; then neighbouring grids are made to agree along shared edges so
// that no crack opens between them at any level of detail.
//
// All the work happens in 65 x 65 work grids on the stack; only finished
// grids are allocated, in zone memory until they move to level memory.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/mathlib.h"
#include "renderer/surfaces.h"

// Builds one vertex grid per curved patch and then fits neighbouring grids together.
// R_BuildPatchGrid copies the control points into a work grid, subdivides both directions, moves
// control points onto the curve, drops straight columns and rows, and allocates the result with
// its normals. Once all patches are built, R_StitchAllPatches shares errors between touching
// edges, inserts the vertexes an edge lacks and moves the grids to level memory. Inserting frees a
// grid and puts a new one into its array slot, so the array, not a saved pointer, is what stays
// valid.
typedef drawVert_t workGrid_t[MAX_GRID_SIZE][MAX_GRID_SIZE];  // [row][column]

// Bends below this are straight: the column or row is dropped.
#define FLAT_BEND 0.1f
// Marks a column or row to drop. A computed error can't be mistaken for it: 1 / bend is taken for
// bends of at least FLAT_BEND, so it stays at about 10 or below.
#define REMOVED_LOD_ERROR 999.0f

/* -------------------------------------------------------- vertex maths */

static void LerpDrawVert(const drawVert_t *a, const drawVert_t *b, drawVert_t *out) {
    // Takes the midpoint of position, texture and lightmap coordinates and colour. The normal is
    // left unset; MakeMeshNormals fills it in when the vertexes are final.
    for (int i = 0; i < 3; i++) out->xyz[i] = 0.5f * (a->xyz[i] + b->xyz[i]);
    for (int i = 0; i < 2; i++) {
        out->st[i] = 0.5f * (a->st[i] + b->st[i]);
        out->lightmap[i] = 0.5f * (a->lightmap[i] + b->lightmap[i]);
    }
    // The sum is an int, so 255 + 255 doesn't wrap before it is halved.
    for (int i = 0; i < 4; i++) out->color[i] = (byte)((a->color[i] + b->color[i]) >> 1);
}

// Tests each axis by itself, so points may be further apart than epsilon along a diagonal.
static bool Near(const vec3_t a, const vec3_t b, float epsilon) {
    return std::fabs(a[0] - b[0]) <= epsilon && std::fabs(a[1] - b[1]) <= epsilon &&
           std::fabs(a[2] - b[2]) <= epsilon;
}

static void Transpose(workGrid_t ctrl, int *width, int *height) {
    // The whole square of the longer side is swapped, including cells outside the grid. The work
    // grid is square, so those cells exist.
    int n = *width > *height ? *width : *height;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++) {
            drawVert_t t = ctrl[i][j];
            ctrl[i][j] = ctrl[j][i];
            ctrl[j][i] = t;
        }
    int t = *width;
    *width = *height;
    *height = t;
}

/* ------------------------------------------------------------- normals */

static void MakeMeshNormals(workGrid_t ctrl, int width, int height) {
    static const int neighbours[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

    // a closed surface repeats its edge: walks wrap past it
    bool wrapWidth = true, wrapHeight = true;
    // The edge counts as repeated when the first and last vertex of every row are at most 1 unit
    // apart.
    for (int i = 0; i < height && wrapWidth; i++) {
        vec3_t d;
        VectorSubtract(ctrl[i][0].xyz, ctrl[i][width - 1].xyz, d);
        if (DotProduct(d, d) > 1.0f) wrapWidth = false;
    }
    for (int i = 0; i < width && wrapHeight; i++) {
        vec3_t d;
        VectorSubtract(ctrl[0][i].xyz, ctrl[height - 1][i].xyz, d);
        if (DotProduct(d, d) > 1.0f) wrapHeight = false;
    }

    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            const float *base = ctrl[j][i].xyz;
            vec3_t around[8];
            bool good[8] = {};
            for (int k = 0; k < 8; k++) {
                // Looks up to three vertexes away, because a neighbour can lie on the same spot
                // and give no direction.
                for (int dist = 1; dist <= 3; dist++) {
                    int x = i + neighbours[k][0] * dist;
                    int y = j + neighbours[k][1] * dist;
                    if (wrapWidth) {
                        // The last column repeats column 0, so wrapping steps past it: with width
                        // 9, x = -1 becomes 7 and x = 9 becomes 1. Both copies of the seam thus
                        // look at the same neighbours and their normals agree.
                        if (x < 0) x = width - 1 + x;
                        else if (x >= width) x = 1 + x - width;
                    }
                    if (wrapHeight) {
                        if (y < 0) y = height - 1 + y;
                        else if (y >= height) y = 1 + y - height;
                    }
                    if (x < 0 || x >= width || y < 0 || y >= height) break;
                    VectorSubtract(ctrl[y][x].xyz, base, around[k]);
                    if (VectorNormalize(around[k]) == 0) continue;
                    good[k] = true;
                    break;
                }
            }
            vec3_t sum = {0, 0, 0};
            for (int k = 0; k < 8; k++) {
                // Two adjacent directions span one corner of the surface round the vertex. At an
                // open border some directions are missing, and the normal comes from the remaining
                // pairs.
                if (!good[k] || !good[(k + 1) & 7]) continue;
                vec3_t n;
                CrossProduct(around[(k + 1) & 7], around[k], n);
                if (VectorNormalize(n) == 0) continue;
                VectorAdd(sum, n, sum);
            }
            VectorNormalize(sum);
            VectorCopy(sum, ctrl[j][i].normal);
        }
    }
}

/* ---------------------------------------------------------- allocation */

static gridSurface_t *R_AllocGridSurface(int width, int height, workGrid_t ctrl,
                                         const float errorTable[2][MAX_GRID_SIZE]) {
    size_t size = offsetof(gridSurface_t, verts) + sizeof(drawVert_t) * (size_t)width * (size_t)height;
    gridSurface_t *grid = (gridSurface_t *)ri.Malloc((int)size);
    // Zeroing also clears lodStitched, so a grid rebuilt by an insertion is visited again by
    // R_StitchGridCracks.
    memset(grid, 0, size);
    grid->widthLodError = (float *)ri.Malloc(width * (int)sizeof(float));
    memcpy(grid->widthLodError, errorTable[0], (size_t)width * sizeof(float));
    grid->heightLodError = (float *)ri.Malloc(height * (int)sizeof(float));
    memcpy(grid->heightLodError, errorTable[1], (size_t)height * sizeof(float));

    grid->surfaceType = SF_GRID;
    grid->width = width;
    grid->height = height;
    ClearBounds(grid->meshBounds[0], grid->meshBounds[1]);
    for (int i = 0; i < height; i++)
        for (int j = 0; j < width; j++) {
            grid->verts[i * width + j] = ctrl[i][j];
            AddPointToBounds(ctrl[i][j].xyz, grid->meshBounds[0], grid->meshBounds[1]);
        }
    // The origin is the centre of the box and the radius reaches its corners. The LOD origin and
    // radius start out equal to these, but ReplaceGrid puts the earlier values back after an
    // insertion.
    for (int i = 0; i < 3; i++) grid->localOrigin[i] = 0.5f * (grid->meshBounds[0][i] + grid->meshBounds[1][i]);
    vec3_t d;
    VectorSubtract(grid->meshBounds[0], grid->localOrigin, d);
    grid->meshRadius = VectorLength(d);
    VectorCopy(grid->localOrigin, grid->lodOrigin);
    grid->lodRadius = grid->meshRadius;
    return grid;
}

// Releases the three allocations of R_AllocGridSurface. It must not be given a grid that already
// lies in level memory.
void R_FreeGridSurface(gridSurface_t *grid) {
    ri.Free(grid->widthLodError);
    ri.Free(grid->heightLodError);
    ri.Free(grid);
}

/* --------------------------------------------------------- subdivision */

qboolean R_PatchSizeValid(int width, int height) {
    if (width < 3 || height < 3 || width > MAX_GRID_SIZE || height > MAX_GRID_SIZE) return qfalse;
    // Quadratic segments share their end points, so n segments need 2n + 1 points: 3, 5, 7 and so
    // on.
    if (!(width & 1) || !(height & 1)) return qfalse;
    return width * height <= MAX_PATCH_POINTS ? qtrue : qfalse;
}

// How far the curve's midpoint of the segment starting at column s leaves
// its chord, the largest over all rows.
static float SegmentBend(workGrid_t ctrl, int height, int s) {
    float maxLen = 0;
    for (int i = 0; i < height; i++) {
        const float *p0 = ctrl[i][s].xyz, *p1 = ctrl[i][s + 1].xyz, *p2 = ctrl[i][s + 2].xyz;
        vec3_t mid, chord, off;
        // This is the Bezier curve at its middle. Control points (0, 0, 0), (8, 0, 8) and (16, 0,
        // 0) give (8, 0, 4), a bend of 4.
        for (int k = 0; k < 3; k++) mid[k] = 0.25f * (p0[k] + 2 * p1[k] + p2[k]);
        VectorSubtract(p2, p0, chord);
        VectorNormalize(chord);
        VectorSubtract(mid, p0, off);
        // Taking away the part along the chord leaves the sideways distance. If both ends
        // coincide, the chord is zero and the full distance counts.
        float along = DotProduct(off, chord);
        for (int k = 0; k < 3; k++) off[k] -= along * chord[k];
        float len = DotProduct(off, off);
        if (len > maxLen) maxLen = len;
    }
    return std::sqrt(maxLen);
}

// Halves every segment along the width until it bends at most
// r_subdivisions (or the grid is full); marks straight ones for removal.
static void SubdivideWidth(workGrid_t ctrl, int *width, int height, float errors[MAX_GRID_SIZE]) {
    for (int i = 0; i < MAX_GRID_SIZE; i++) errors[i] = 0;
    for (int j = 2; j < *width; j += 2) {
        float bend = SegmentBend(ctrl, height, j - 2);
        // The segment spans columns j - 2 to j. When it is straight, its control column j - 1 adds
        // nothing to the shape.
        if (bend < FLAT_BEND) {
            errors[j - 1] = REMOVED_LOD_ERROR;
            continue;
        }
        if (*width + 2 > MAX_GRID_SIZE || bend <= r_subdivisions->value) {
            // The less a column bends the surface, the larger its error: bend 4 gives 0.25, bend
            // 0.5 gives 2. The FLAT_BEND test above keeps bend from being 0 here.
            errors[j - 1] = 1.0f / bend;
            continue;
        }
        errors[j] = 1.0f / bend;
        *width += 2;
        for (int i = 0; i < height; i++) {
            drawVert_t a, m, b;
            LerpDrawVert(&ctrl[i][j - 2], &ctrl[i][j - 1], &a);
            LerpDrawVert(&ctrl[i][j - 1], &ctrl[i][j], &b);
            // a and b are the control points of the two halves. Their midpoint m lies on the curve
            // and is the end both halves share.
            LerpDrawVert(&a, &b, &m);
            // Runs from the right end down, so no column is overwritten before it has moved. The
            // old end column j lands on j + 2.
            for (int k = *width - 1; k > j + 1; k--) ctrl[i][k] = ctrl[i][k - 2];
            ctrl[i][j - 1] = a;
            ctrl[i][j] = m;
            ctrl[i][j + 1] = b;
        }
        j -= 2;  // the first half may need halving again
    }
}

// Every odd point is a control point; move it onto its segment's curve.
static void ProjectOntoCurve(workGrid_t ctrl, int width, int height) {
    // Must wait until both directions are subdivided, since halving a segment needs its control
    // point, not a point on the curve.
    for (int i = 0; i < width; i++)
        for (int j = 1; j < height; j += 2) {
            drawVert_t prev, next;
            LerpDrawVert(&ctrl[j][i], &ctrl[j + 1][i], &prev);
            LerpDrawVert(&ctrl[j][i], &ctrl[j - 1][i], &next);
            // The mean of both midpoints is half the point itself plus a quarter of each
            // neighbour: 0, 8, 0 gives 4.
            LerpDrawVert(&prev, &next, &ctrl[j][i]);
        }
    for (int j = 0; j < height; j++)
        for (int i = 1; i < width; i += 2) {
            drawVert_t prev, next;
            LerpDrawVert(&ctrl[j][i], &ctrl[j][i + 1], &prev);
            LerpDrawVert(&ctrl[j][i], &ctrl[j][i - 1], &next);
            LerpDrawVert(&prev, &next, &ctrl[j][i]);
        }
}

// Packs the kept columns to the left in place. The first and last stay whatever their mark, so the
// patch keeps its outer edges. It has to run after ProjectOntoCurve, which relies on control
// points being at odd places.
static void RemoveFlatColumns(workGrid_t ctrl, int *width, int height, float errors[MAX_GRID_SIZE]) {
    int kept = 1;
    for (int i = 1; i < *width; i++) {
        if (i < *width - 1 && errors[i] == REMOVED_LOD_ERROR) continue;
        for (int r = 0; r < height; r++) ctrl[r][kept] = ctrl[r][i];
        errors[kept++] = errors[i];
    }
    *width = kept;
}

static void RemoveFlatRows(workGrid_t ctrl, int width, int *height, float errors[MAX_GRID_SIZE]) {
    int kept = 1;
    for (int i = 1; i < *height; i++) {
        if (i < *height - 1 && errors[i] == REMOVED_LOD_ERROR) continue;
        // When nothing has been dropped yet, source and target are the same row, which memcpy
        // doesn't allow.
        if (kept != i) memcpy(ctrl[kept], ctrl[i], sizeof(drawVert_t) * (size_t)width);
        errors[kept++] = errors[i];
    }
    *height = kept;
}

// The longer direction along rows makes longer strips. Transposed and each
// row reversed, which turns the grid without mirroring it.
static void TurnTall(workGrid_t ctrl, int *width, int *height, float errorTable[2][MAX_GRID_SIZE]) {
    Transpose(ctrl, width, height);
    for (int r = 0; r < *height; r++)
        for (int a = 0, b = *width - 1; a < b; a++, b--) {
            drawVert_t t = ctrl[r][a];
            ctrl[r][a] = ctrl[r][b];
            ctrl[r][b] = t;
        }
    float oldWidth[MAX_GRID_SIZE], oldHeight[MAX_GRID_SIZE];
    memcpy(oldWidth, errorTable[0], sizeof(oldWidth));
    memcpy(oldHeight, errorTable[1], sizeof(oldHeight));
    // The old rows are now columns in reverse order, so their errors are reversed too; the old
    // columns became rows in the same order.
    for (int c = 0; c < *width; c++) errorTable[0][c] = oldHeight[*width - 1 - c];
    for (int r = 0; r < *height; r++) errorTable[1][r] = oldWidth[r];
}

// Returns a new grid that R_FreeGridSurface can release, or null for a size R_PatchSizeValid
// refuses.
gridSurface_t *R_BuildPatchGrid(int width, int height, const drawVert_t *points) {
    if (!R_PatchSizeValid(width, height)) return nullptr;

    workGrid_t ctrl;
    float errorTable[2][MAX_GRID_SIZE];
    memset(ctrl, 0, sizeof(ctrl));
    for (int i = 0; i < height; i++)
        for (int j = 0; j < width; j++) ctrl[i][j] = points[i * width + j];

    // Each pass subdivides the width and then transposes, so the second pass works on the height
    // and the grid ends the right way round. Width errors land in errorTable[0] and height errors
    // in errorTable[1].
    for (int dir = 0; dir < 2; dir++) {
        SubdivideWidth(ctrl, &width, height, errorTable[dir]);
        Transpose(ctrl, &width, &height);
    }
    ProjectOntoCurve(ctrl, width, height);
    RemoveFlatColumns(ctrl, &width, height, errorTable[0]);
    RemoveFlatRows(ctrl, width, &height, errorTable[1]);
    if (width < height) TurnTall(ctrl, &width, &height, errorTable);

    MakeMeshNormals(ctrl, width, height);
    return R_AllocGridSurface(width, height, ctrl, errorTable);
}

/* ----------------------------------------------------------- insertion */

static gridSurface_t *ReplaceGrid(gridSurface_t *old, int width, int height, workGrid_t ctrl,
                                  const float errorTable[2][MAX_GRID_SIZE]) {
    MakeMeshNormals(ctrl, width, height);
    vec3_t lodOrigin;
    // Saved before the free. The grown grid must keep the old LOD volume exactly, or SameLodVolume
    // would no longer match it with its neighbours.
    VectorCopy(old->lodOrigin, lodOrigin);
    float lodRadius = old->lodRadius;
    // ctrl already holds copies of the vertexes, so the old grid can go. Pointers to it are dead
    // from here on.
    R_FreeGridSurface(old);
    gridSurface_t *grid = R_AllocGridSurface(width, height, ctrl, errorTable);
    VectorCopy(lodOrigin, grid->lodOrigin);
    grid->lodRadius = lodRadius;
    return grid;
}

// Uses up the grid and returns a wider one; when it returns null the old grid is untouched. The
// new column must lie between two existing ones, so column runs from 1 to width - 1.
gridSurface_t *R_GridAddColumn(gridSurface_t *grid, int column, int row, const vec3_t point, float lodError) {
    int width = grid->width + 1, height = grid->height;
    if (width > MAX_GRID_SIZE || column < 1 || column >= grid->width || row < 0 || row >= height) return nullptr;

    workGrid_t ctrl;
    float errorTable[2][MAX_GRID_SIZE];
    for (int i = 0, j = 0; i < width; i++) {
        if (i == column) {
            for (int k = 0; k < height; k++) {
                // After the insertion j trails i by one. With column 2 in a grid 3 wide, the new
                // column lies between old columns 1 and 2, and old column 2 becomes 3.
                LerpDrawVert(&grid->verts[k * grid->width + j - 1], &grid->verts[k * grid->width + j], &ctrl[k][i]);
                // The one vertex on the stitched edge gets the exact point; the rest of the column
                // stays halfway between its neighbours.
                if (k == row) VectorCopy(point, ctrl[k][i].xyz);
            }
            errorTable[0][i] = lodError;
            continue;
        }
        errorTable[0][i] = grid->widthLodError[j];
        for (int k = 0; k < height; k++) ctrl[k][i] = grid->verts[k * grid->width + j];
        j++;
    }
    for (int k = 0; k < height; k++) errorTable[1][k] = grid->heightLodError[k];
    return ReplaceGrid(grid, width, height, ctrl, errorTable);
}

// Works like R_GridAddColumn for a row: the height errors gain an entry and the width errors are
// copied unchanged.
gridSurface_t *R_GridAddRow(gridSurface_t *grid, int row, int column, const vec3_t point, float lodError) {
    int width = grid->width, height = grid->height + 1;
    if (height > MAX_GRID_SIZE || row < 1 || row >= grid->height || column < 0 || column >= width) return nullptr;

    workGrid_t ctrl;
    float errorTable[2][MAX_GRID_SIZE];
    for (int i = 0, j = 0; i < height; i++) {
        if (i == row) {
            for (int k = 0; k < width; k++) {
                LerpDrawVert(&grid->verts[(j - 1) * width + k], &grid->verts[j * width + k], &ctrl[i][k]);
                if (k == column) VectorCopy(point, ctrl[i][k].xyz);
            }
            errorTable[1][i] = lodError;
            continue;
        }
        errorTable[1][i] = grid->heightLodError[j];
        for (int k = 0; k < width; k++) ctrl[i][k] = grid->verts[j * width + k];
        j++;
    }
    for (int k = 0; k < width; k++) errorTable[0][k] = grid->widthLodError[k];
    return ReplaceGrid(grid, width, height, ctrl, errorTable);
}

/* ---------------------------------------------------- edges of a grid */

// An edge of a grid: `count` vertexes from `first`, `step` apart; its LOD
// errors are the width errors for a row, the height errors for a column.
typedef struct {
    gridSurface_t *grid;
    int first, step, count;
    bool isRow;
    int line;  // the row (for a row edge) or column the edge lies on
} gridEdge_t;

// Edges 0 and 1 are the first and last row, 2 and 3 the first and last column. In a grid 5 wide
// and 3 high, edge 3 is made of vertexes 4, 9 and 14.
static gridEdge_t EdgeOf(gridSurface_t *grid, int which) {
    gridEdge_t e;
    e.grid = grid;
    e.isRow = which < 2;
    if (e.isRow) {
        e.line = which == 0 ? 0 : grid->height - 1;
        e.first = e.line * grid->width;
        e.step = 1;
        e.count = grid->width;
    } else {
        e.line = which == 2 ? 0 : grid->width - 1;
        e.first = e.line;
        e.step = grid->width;
        e.count = grid->height;
    }
    return e;
}

static const float *EdgeXyz(const gridEdge_t &e, int k) { return e.grid->verts[e.first + k * e.step].xyz; }
static float *EdgeErrors(const gridEdge_t &e) { return e.isRow ? e.grid->widthLodError : e.grid->heightLodError; }

// Two interior points of the edge on top of each other: a degenerate edge
// that must not be matched.
static bool EdgeHasMergedPoints(const gridEdge_t &e) {
    // The two ends are left out, so an edge whose corners meet can still be matched.
    for (int i = 1; i < e.count - 1; i++)
        for (int j = i + 1; j < e.count - 1; j++)
            if (Near(EdgeXyz(e, i), EdgeXyz(e, j), FLAT_BEND)) return true;
    return false;
}

// The comparison is exact, so patches count as neighbours only when they carry identical LOD
// values.
static bool SameLodVolume(const gridSurface_t *a, const gridSurface_t *b) {
    return a->lodRadius == b->lodRadius && a->lodOrigin[0] == b->lodOrigin[0] && a->lodOrigin[1] == b->lodOrigin[1] &&
           a->lodOrigin[2] == b->lodOrigin[2];
}

/* ------------------------------------------------- shared LOD errors */

// Copies grid1's edge errors onto the interior edge vertexes of later grids
// that share them; every grid touched spreads its own errors in turn.
static void ShareLodErrors(gridSurface_t **grids, int numGrids, int start, gridSurface_t *grid1) {
    for (int j = start; j < numGrids; j++) {
        gridSurface_t *grid2 = grids[j];
        // lodFixed 2 means a grid's errors are final. Skipping such grids keeps their errors from
        // being overwritten and also ends the recursion.
        if (grid2->lodFixed == 2 || !SameLodVolume(grid1, grid2)) continue;
        bool touched = false;
        gridEdge_t edges2[4];
        bool merged2[4];
        for (int m = 0; m < 4; m++) {
            edges2[m] = EdgeOf(grid2, m);
            merged2[m] = EdgeHasMergedPoints(edges2[m]);
        }
        for (int n = 0; n < 4; n++) {
            gridEdge_t e1 = EdgeOf(grid1, n);
            if (EdgeHasMergedPoints(e1)) continue;
            for (int k = 1; k < e1.count - 1; k++) {
                for (int m = 0; m < 4; m++) {
                    const gridEdge_t &e2 = edges2[m];
                    if (merged2[m]) continue;
                    for (int l = 1; l < e2.count - 1; l++) {
                        if (!Near(EdgeXyz(e1, k), EdgeXyz(e2, l), FLAT_BEND)) continue;
                        EdgeErrors(e2)[l] = EdgeErrors(e1)[k];
                        touched = true;
                    }
                }
            }
        }
        if (touched) {
            // Set before the recursive call, so the spread can't come back to this grid.
            grid2->lodFixed = 2;
            ShareLodErrors(grids, numGrids, start, grid2);
        }
    }
}

void R_ShareGridLodErrors(gridSurface_t **grids, int numGrids) {
    for (int i = 0; i < numGrids; i++) {
        if (grids[i]->lodFixed) continue;
        grids[i]->lodFixed = 2;
        // Every grid before i is already fixed by now, so the search can start behind it.
        ShareLodErrors(grids, numGrids, i + 1, grids[i]);
    }
}

/* ----------------------------------------------------- crack stitching */

// Where grid A's edge has v, its middle vertex and w, and grid B's edge has
// only x next to y on top of v and w, B gets A's middle vertex between them.
// One insertion per call: B (which may be A) is a new grid afterwards.
static bool StitchPair(gridSurface_t **grids, int a, int b) {
    gridSurface_t *grid1 = grids[a];
    for (int pass = 0; pass < 2; pass++) {  // forwards, then from the far end
        for (int n = 0; n < 4; n++) {
            gridEdge_t e1 = EdgeOf(grid1, n);
            if (EdgeHasMergedPoints(e1)) continue;
            for (int step = 0; step < (e1.count - 1) / 2; step++) {
                // With 9 vertexes, pass 0 takes k = 0, 2, 4, 6 and pass 1 takes 8, 6, 4, 2. Since
                // l runs one way, the second pass is what matches edges that run in opposite
                // directions.
                int k = pass == 0 ? 2 * step : e1.count - 1 - 2 * step;
                int w = pass == 0 ? k + 2 : k - 2, mid = (k + w) / 2;
                if (w < 0 || w >= e1.count) continue;
                gridSurface_t *grid2 = grids[b];
                for (int m = 0; m < 4; m++) {
                    gridEdge_t e2 = EdgeOf(grid2, m);
                    if ((e2.isRow ? grid2->width : grid2->height) >= MAX_GRID_SIZE) continue;
                    for (int l = 0; l < e2.count - 1; l++) {
                        if (!Near(EdgeXyz(e1, k), EdgeXyz(e2, l), FLAT_BEND)) continue;
                        if (!Near(EdgeXyz(e1, w), EdgeXyz(e2, l + 1), FLAT_BEND)) continue;
                        if (Near(EdgeXyz(e2, l), EdgeXyz(e2, l + 1), 0.01f)) continue;
                        vec3_t point;
                        VectorCopy(EdgeXyz(e1, mid), point);
                        // The new vertex takes the error of the one it copies, so the level of
                        // detail treats both alike.
                        float lodError = EdgeErrors(e1)[mid];
                        gridSurface_t *grown = e2.isRow ? R_GridAddColumn(grid2, l + 1, e2.line, point, lodError)
                                                        : R_GridAddRow(grid2, l + 1, e2.line, point, lodError);
                        if (!grown) continue;
                        grids[b] = grown;
                        // Has to leave at once: the insertion freed the old grid, so grid2 and e2
                        // are stale, and so are grid1 and e1 when a equals b.
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

int R_StitchGridCracks(gridSurface_t **grids, int numGrids) {
    int total = 0;
    bool again = true;
    // A grid that grew has lodStitched 0 again, so the passes repeat until one finds no unvisited
    // grid. This ends because each insertion enlarges a grid and MAX_GRID_SIZE limits its sides.
    while (again) {
        again = false;
        for (int i = 0; i < numGrids; i++) {
            if (grids[i]->lodStitched) continue;
            grids[i]->lodStitched = 1;
            again = true;
            // j also takes the value i, so a patch whose own edges meet is stitched to itself.
            for (int j = 0; j < numGrids; j++) {
                if (!SameLodVolume(grids[i], grids[j])) continue;
                while (StitchPair(grids, i, j)) total++;
            }
        }
    }
    ri.Printf(0, "stitched %d LoD cracks\n", total);
    return total;
}

/* --------------------------------------------------------- level memory */

void R_MoveGridsToLevelMemory(gridSurface_t **grids, int numGrids) {
    for (int i = 0; i < numGrids; i++) {
        gridSurface_t *old = grids[i];
        size_t size = offsetof(gridSurface_t, verts) + sizeof(drawVert_t) * (size_t)old->width * (size_t)old->height;
        gridSurface_t *grid = (gridSurface_t *)ri.LevelAlloc((int)size);
        // The copy still points to the old error arrays; both pointers are replaced below before
        // the old grid is freed.
        memcpy(grid, old, size);
        grid->widthLodError = (float *)ri.LevelAlloc(old->width * (int)sizeof(float));
        memcpy(grid->widthLodError, old->widthLodError, (size_t)old->width * sizeof(float));
        grid->heightLodError = (float *)ri.LevelAlloc(old->height * (int)sizeof(float));
        memcpy(grid->heightLodError, old->heightLodError, (size_t)old->height * sizeof(float));
        R_FreeGridSurface(old);
        grids[i] = grid;
    }
}

// The order matters. Inserted vertexes copy errors that must already be shared, and inserting
// frees grids with ri.Free, so the move to level memory comes last.
void R_StitchAllPatches(gridSurface_t **grids, int numGrids) {
    R_ShareGridLodErrors(grids, numGrids);
    R_StitchGridCracks(grids, numGrids);
    R_MoveGridsToLevelMemory(grids, numGrids);
}
