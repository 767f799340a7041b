// The surface routines: each appends one surface record to the batch in
// `tess`, making room first so a batch never overruns, and the table the
// back end dispatches through by surface type.
//
// Grids pick their columns and rows by level of detail and are emitted in
// chunks of whole rows; a chunk that does not fit ends the batch and the
// next starts on the last row written, so no cell is lost at a seam.
#include <cmath>
#include <cstring>

#include "core/mathlib.h"
#include "renderer/surfaces.h"

// Turns surface records into vertexes and indexes of the current batch, or, for beams, axes and
// display lists, into direct GL calls. Face, triangle and polygon routines share one path: make
// room, take the batch's vertex count as a base, write indexes offset by that base, write the
// vertexes, then advance the counts. The grid routine manages its own room, since one grid may
// spread over several batches. Two entity pointers are in use: `rb_entity` places a grid for its
// detail choice, while `rb_currentEntity` supplies the sprite or beam to draw.
trRefEntity_t *rb_currentEntity;
int rb_surfaceSet;

/* ------------------------------------------------------------- helpers */

// Normals cost time; they are written only when something reads them.
static bool NormalsWanted(void) {
    // Dynamic lights count as a reader whatever the shader asks for.
    return tess.shader->needsNormal || tess.shader->needsLSpherical || rb_numDlights > 0;
}

// Any set number other than 1 reads word 0, so the index stays inside the record's two words.
static int DlightBitsOf(const int32_t *bits) {
    int set = rb_surfaceSet == 1 ? 1 : 0;
    return bits[set];
}

// Writes slot `v` only; the caller has made the room and advances `tess.numVertexes` itself.
// Without `normals` the slot keeps whatever normal it held before.
static void WriteDrawVert(int v, const drawVert_t *dv, bool normals, int dlightBits) {
    tess.xyz[v][0] = dv->xyz[0], tess.xyz[v][1] = dv->xyz[1], tess.xyz[v][2] = dv->xyz[2];
    if (normals)
        tess.normal[v][0] = dv->normal[0], tess.normal[v][1] = dv->normal[1], tess.normal[v][2] = dv->normal[2];
    tess.texCoords[v][0][0] = dv->st[0], tess.texCoords[v][0][1] = dv->st[1];
    tess.texCoords[v][1][0] = dv->lightmap[0], tess.texCoords[v][1][1] = dv->lightmap[1];
    memcpy(tess.vertexColors[v], dv->color, 4);
    tess.vertexDlightBits[v] = dlightBits;
}

/* ------------------------------------------------------- world surfaces */

void RB_SurfaceFace(void *surface) {
    const faceSurface_t *face = (const faceSurface_t *)surface;
    RB_CheckOverflow(face->numPoints, face->numIndices);
    int dlightBits = DlightBitsOf(face->dlightBits);
    // The batch's word gathers the lights of every surface added, while each vertex below keeps
    // just its own face's bits.
    tess.dlightBits |= dlightBits;

    // The offset counts bytes from the start of the record, hence the byte pointer before the
    // cast.
    const int32_t *indexes = (const int32_t *)((const byte *)face + face->ofsIndices);
    // Read after room is made, so the base belongs to the batch the points really go into. Face
    // indexes count from the face's own first point: with 100 vertexes already batched, index 2
    // becomes 102.
    int first = tess.numVertexes;
    for (int i = 0; i < face->numIndices; i++) tess.indexes[tess.numIndexes + i] = (uint32_t)(indexes[i] + first);
    tess.numIndexes += face->numIndices;

    bool normals = NormalsWanted();
    for (int i = 0; i < face->numPoints; i++) {
        const float *p = face->points[i];
        int v = first + i;
        tess.xyz[v][0] = p[0], tess.xyz[v][1] = p[1], tess.xyz[v][2] = p[2];
        // A face is flat, so all its points share the plane's normal.
        if (normals)
            tess.normal[v][0] = face->plane.normal[0], tess.normal[v][1] = face->plane.normal[1],
            tess.normal[v][2] = face->plane.normal[2];
        tess.texCoords[v][0][0] = p[3], tess.texCoords[v][0][1] = p[4];
        tess.texCoords[v][1][0] = p[5], tess.texCoords[v][1][1] = p[6];
        // Slot 7 holds four colour bytes stored in a float's space; they are copied as raw bytes,
        // since a float conversion would change them.
        memcpy(tess.vertexColors[v], &p[7], 4);
        tess.vertexDlightBits[v] = dlightBits;
    }
    tess.numVertexes += face->numPoints;
}

// Follows the same steps as a face, but reaches its vertexes and indexes through pointers in the
// record.
void RB_SurfaceTriangles(void *surface) {
    const triSurface_t *tri = (const triSurface_t *)surface;
    RB_CheckOverflow(tri->numVerts, tri->numIndexes);
    int dlightBits = DlightBitsOf(tri->dlightBits);
    tess.dlightBits |= dlightBits;

    int first = tess.numVertexes;
    for (int i = 0; i < tri->numIndexes; i++) tess.indexes[tess.numIndexes + i] = (uint32_t)(tri->indexes[i] + first);
    tess.numIndexes += tri->numIndexes;

    bool normals = tess.shader->needsNormal != 0;
    for (int i = 0; i < tri->numVerts; i++) WriteDrawVert(first + i, &tri->verts[i], normals, dlightBits);
    tess.numVertexes += tri->numVerts;
}

void RB_SurfacePolychain(void *surface) {
    const srfPoly_t *poly = (const srfPoly_t *)surface;
    // fewer corners make no triangle, and a negative count no sane room
    if (poly->numVerts < 3) {
        ri.Printf(1, "WARNING: RB_SurfacePolychain: polygon with %i vertexes\n", poly->numVerts);
        return;
    }
    // A fan of n corners has n - 2 triangles: 5 corners need room for 5 vertexes and 9 indexes.
    RB_CheckOverflow(poly->numVerts, 3 * (poly->numVerts - 2));

    int first = tess.numVertexes;
    for (int i = 0; i < poly->numVerts; i++) {
        const polyVert_t *pv = &poly->verts[i];
        int v = first + i;
        tess.xyz[v][0] = pv->xyz[0], tess.xyz[v][1] = pv->xyz[1], tess.xyz[v][2] = pv->xyz[2];
        tess.texCoords[v][0][0] = pv->st[0], tess.texCoords[v][0][1] = pv->st[1];
        memcpy(tess.vertexColors[v], pv->modulate, 4);
    }
    // Each triangle joins corner 0 to the next edge, so 5 corners give (0,1,2), (0,2,3) and
    // (0,3,4). The fan covers the outline properly only when the polygon is convex.
    for (int k = 0; k < poly->numVerts - 2; k++) {
        tess.indexes[tess.numIndexes++] = (uint32_t)first;
        tess.indexes[tess.numIndexes++] = (uint32_t)(first + k + 1);
        tess.indexes[tess.numIndexes++] = (uint32_t)(first + k + 2);
    }
    tess.numVertexes += poly->numVerts;
}

/* --------------------------------------------------------------- grids */

// Level-of-detail error of a grid from here: large near, small far.
static float GridLodError(const gridSurface_t *grid) {
    // An error of 0 leaves just the inner columns and rows whose threshold is 0 or less, the
    // coarsest choice.
    if (r_lodCurveError->value < 0) return 0;
    vec3_t world;
    if (rb_entity && !rb_entity->isWorld) {
        // The grid of a moved entity is stored in that entity's space, so its centre is rotated by
        // the axes and shifted by the origin before it is measured.
        for (int j = 0; j < 3; j++)
            world[j] = rb_entity->origin[j] + grid->lodOrigin[0] * rb_entity->axis[0][j] +
                       grid->lodOrigin[1] * rb_entity->axis[1][j] + grid->lodOrigin[2] * rb_entity->axis[2][j];
    } else {
        VectorCopy(grid->lodOrigin, world);
    }
    vec3_t delta;
    VectorSubtract(world, rb_view.worldOrigin, delta);
    // Distance is depth along the view direction, not a straight line, less the grid's radius.
    // With a setting of 250, a depth of 600 and a radius of 100, the error is 250 / 500 = 0.5.
    float d = std::fabs(DotProduct(delta, rb_view.axis[0])) - grid->lodRadius;
    // Inside the radius the difference can be zero or negative; the floor of 1 caps the error at
    // the setting's own value.
    if (d < 1) d = 1;
    return r_lodCurveError->value / d;
}

// The first, every inner one whose threshold the error reaches, the last.
static int SelectLod(const float *errors, int count, float lodError, int *used) {
    int n = 0;
    used[n++] = 0;
    for (int i = 1; i < count - 1; i++)
        if (errors[i] <= lodError) used[n++] = i;
    used[n++] = count - 1;
    return n;
}

void RB_SurfaceGrid(void *surface) {
    const gridSurface_t *grid = (const gridSurface_t *)surface;
    int dlightBits = DlightBitsOf(grid->dlightBits);
    tess.dlightBits |= dlightBits;

    float lodError = GridLodError(grid);
    int columns[MAX_GRID_SIZE], rows[MAX_GRID_SIZE];
    int lodWidth = SelectLod(grid->widthLodError, grid->width, lodError, columns);
    int lodHeight = SelectLod(grid->heightLodError, grid->height, lodError, rows);
    bool normals = NormalsWanted();

    int done = 0;  // rows whose cells are emitted
    while (done < lodHeight - 1) {
        // Room is counted in whole rows. A row of cells takes (lodWidth - 1) * 6 indexes, so
        // dividing by lodWidth * 6 errs slightly on the small side.
        int vertexRows = (SHADER_MAX_VERTEXES - tess.numVertexes) / lodWidth;
        int indexRows = (SHADER_MAX_INDEXES - tess.numIndexes) / (lodWidth * 6);
        // One row of cells needs two rows of vertexes and one row of indexes.
        if (vertexRows < 2 || indexRows < 1) {
            // An empty batch has no more room to gain, so restarting it would loop forever.
            if (tess.numVertexes == 0 && tess.numIndexes == 0)
                ri.Error(ERR_DROP, "RB_SurfaceGrid: a row of %d vertexes does not fit a batch", lodWidth);
            RB_EndSurface();
            // The same shader is begun again, and the loop then measures the room afresh.
            RB_BeginSurface(tess.shader);
            continue;
        }
        // A chunk is the least of three limits: index room, vertex rows less one, and the rows
        // left. With 9 rows chosen and room for 5 vertex rows and 20 index rows, the chunk is 4:
        // it writes rows 0 to 4, and the next starts at row 4.
        int chunk = indexRows;
        if (vertexRows - 1 < chunk) chunk = vertexRows - 1;
        if (done + chunk > lodHeight - 1) chunk = lodHeight - 1 - done;

        int first = tess.numVertexes;
        int v = first;
        // The upper bound is inclusive because `chunk` rows of cells need one more row of
        // vertexes. The source steps by the full `grid->width`, though only the chosen columns are
        // copied.
        for (int i = done; i <= done + chunk; i++)
            for (int j = 0; j < lodWidth; j++)
                WriteDrawVert(v++, &grid->verts[rows[i] * grid->width + columns[j]], normals, dlightBits);
        tess.numVertexes = v;

        int n = tess.numIndexes;
        for (int i = 0; i < chunk; i++) {
            for (int j = 0; j < lodWidth - 1; j++) {
                // Here b and a are neighbours in one row, c and d the vertexes below them in the
                // next. With `first` 0 and `lodWidth` 3, the first cell gives (0,3,1) and (1,3,4),
                // both wound the same way.
                uint32_t a = (uint32_t)(first + i * lodWidth + j + 1);
                uint32_t b = a - 1, c = b + (uint32_t)lodWidth, d = c + 1;
                tess.indexes[n++] = b, tess.indexes[n++] = c, tess.indexes[n++] = a;
                tess.indexes[n++] = a, tess.indexes[n++] = c, tess.indexes[n++] = d;
            }
        }
        tess.numIndexes = n;
        done += chunk;
    }
}

/* ------------------------------------------------------------ entities */

#define NUM_BEAM_SEGS 6

static void SurfaceSprite(const refEntity_t *e) {
    vec3_t left, up;
    // Without a rotation the view's own left and up axes serve, sparing the sine and cosine.
    if (e->rotation == 0) {
        VectorScale(rb_view.axis[1], e->radius, left);
        VectorScale(rb_view.axis[2], e->radius, up);
    } else {
        float a = e->rotation / 180.0f * (float)M_PI;
        float c = std::cos(a) * e->radius, s = std::sin(a) * e->radius;
        for (int j = 0; j < 3; j++) {
            left[j] = c * rb_view.axis[1][j] - s * rb_view.axis[2][j];
            up[j] = c * rb_view.axis[2][j] + s * rb_view.axis[1][j];
        }
    }
    // a mirror flips the picture, so the sprite's left is flipped back
    if (rb_view.isMirror) VectorNegate(left, left);
    RB_AddQuadStamp(e->origin, left, up, e->shaderRGBA);
}

// Drawn in the entity's own space, straight to GL: a red additive tube.
static void SurfaceBeam(const refEntity_t *e) {
    vec3_t direction, normalized;
    VectorSubtract(e->oldorigin, e->origin, direction);
    VectorCopy(direction, normalized);
    // A beam of no length has no direction to build a tube around.
    if (VectorNormalize(normalized) == 0) return;

    vec3_t perp, start[NUM_BEAM_SEGS], end[NUM_BEAM_SEGS];
    PerpendicularVector(perp, normalized);
    // Sets the tube's radius, as this vector is turned around the beam in steps of 60 degrees to
    // make the ring.
    VectorScale(perp, 4, perp);
    for (int i = 0; i < NUM_BEAM_SEGS; i++) {
        RotatePointAroundVector(start[i], normalized, perp, (360.0f / NUM_BEAM_SEGS) * (float)i);
        // `direction` still has its full length here, so the far ring lies exactly one beam length
        // from the near one.
        VectorAdd(start[i], direction, end[i]);
    }
    GL_Bind(tr.whiteImage);
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
    glt.Color3f(1, 0, 0);
    glt.Begin(GL_TRIANGLE_STRIP);
    // Runs one step past the last segment; the modulo returns to the first pair and closes the
    // tube: 7 pairs, 12 triangles.
    for (int i = 0; i <= NUM_BEAM_SEGS; i++) {
        glt.Vertex3fv(start[i % NUM_BEAM_SEGS]);
        glt.Vertex3fv(end[i % NUM_BEAM_SEGS]);
    }
    glt.End();
}

// Stands in for entity types without a drawing of their own: lines of 16 units, x red, y green, z
// blue.
static void SurfaceAxis(void) {
    GL_Bind(tr.whiteImage);
    glt.LineWidth(3);
    glt.Begin(GL_LINES);
    glt.Color3f(1, 0, 0), glt.Vertex3f(0, 0, 0), glt.Vertex3f(16, 0, 0);
    glt.Color3f(0, 1, 0), glt.Vertex3f(0, 0, 0), glt.Vertex3f(0, 16, 0);
    glt.Color3f(0, 0, 1), glt.Vertex3f(0, 0, 0), glt.Vertex3f(0, 0, 16);
    glt.End();
    // Line width is lasting GL state, so it is put back for later line drawing.
    glt.LineWidth(1);
}

// The record passed in is ignored; everything comes from `rb_currentEntity`, which must be set
// before the call. With none set, nothing is drawn.
void RB_SurfaceEntity(void *) {
    if (!rb_currentEntity) return;
    const refEntity_t *e = &rb_currentEntity->e;
    switch (e->reType) {
    case RT_SPRITE: SurfaceSprite(e); break;
    case RT_BEAM: SurfaceBeam(e); break;
    default: SurfaceAxis(); break;
    }
}

/* --------------------------------------------------------------- others */

void RB_SurfaceDisplayList(void *surface) {
    // The list runs at once and adds nothing to `tess`.
    glt.CallList((GLuint)((const displayListSurface_t *)surface)->listNum);
}

static void SurfaceBad(void *) { ri.Printf(0, "Bad surface tesselated.\n"); }
// Fills the table slots of types that add nothing here, so none is null. Slots are matched by
// position, so the table's order must follow the surface type numbers.
static void SurfaceNothing(void *) {}

/* --------------------------------------------------------------- table */

void (*rb_surfaceTable[SF_NUM_SURFACE_TYPES])(void *) = {
    SurfaceBad,           // SF_BAD
    SurfaceNothing,       // SF_SKIP
    RB_SurfaceFace,       // SF_FACE
    RB_SurfaceGrid,       // SF_GRID
    RB_SurfacePolychain,  // SF_POLY
    SurfaceNothing,       // SF_RESERVED5
    SurfaceNothing,       // SF_FLARE: drawn by the flare pass
    RB_SurfaceEntity,     // SF_ENTITY
    RB_SurfaceDisplayList,
    RB_SkelMesh,
    RB_StaticMesh,
    SurfaceNothing,  // SF_RESERVED11
    SurfaceNothing,  // SF_RESERVED12
    RB_SurfaceTerrainPatch,
    RB_SurfaceTriangles,
};
