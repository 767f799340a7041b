// The surface routines on hand-built records, with the batch captured each
// time it is drawn: what faces, soups, polygons, grids, sprites, beams and
// axes append to `tess`, where batches break, and the dispatch table.
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/cvar.h"
#include "renderer/surfaces.h"
#include "renderer_harness.h"
#include "shader_fixture.h"

namespace tw {
namespace {

// One drawn batch, as the stage iterator saw it.
struct CapturedBatch {
    // Both vectors are copies, so a batch stays readable after `tess` has been restarted and
    // overwritten.
    std::vector<uint32_t> indexes;
    std::vector<std::array<float, 3>> xyz;
};
// Lives at file scope because the stage iterator takes no arguments and so has nowhere else to put
// a batch. SetUp empties it, which keeps one test's batches out of the next.
std::vector<CapturedBatch> drawn;

// Stands in for the shader's drawing: when a batch is ended, it copies the index and vertex
// counts' worth of `tess` and issues no GL call. A test therefore sees earlier batches in `drawn`
// and the one still open in `tess`.
void CaptureIterator(void) {
    CapturedBatch b;
    b.indexes.assign(tess.indexes, tess.indexes + tess.numIndexes);
    for (int i = 0; i < tess.numVertexes; i++) b.xyz.push_back({tess.xyz[i][0], tess.xyz[i][1], tess.xyz[i][2]});
    drawn.push_back(b);
}

// Starts each test with an open, empty batch on a private shader whose iterator records instead of
// drawing. Globals that the surface routines read are put into a known state first, and a test
// then changes just those it is about.
class Surfaces : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        drawn.clear();
        cs.shader.optimalStageIteratorFunc = CaptureIterator;
        memset(&rb_view, 0, sizeof(rb_view));
        // Identity axes: the view looks along +x, with +y to its left and +z up. The expected
        // sprite corners and grid distances below are worked out from this.
        for (int i = 0; i < 3; i++) rb_view.axis[i][i] = 1;
        rb_entity = nullptr;
        rb_numDlights = 0;
        rb_currentEntity = nullptr;
        rb_surfaceSet = 0;
        RB_BeginSurface(&cs.shader);
        // Comes last so that GL calls made during set-up are not counted. The tests that expect an
        // empty call list depend on it.
        glRecord.Clear();
    }
    void TearDown() override {
        // The pointer may refer to an entity owned by a derived fixture, which is destroyed after
        // TearDown, so it must not outlive the test.
        rb_currentEntity = nullptr;
        RecordingRenderer::TearDown();
    }
    // Draws what is left, so `drawn` holds every batch.
    void Finish() { RB_EndSurface(); }
    // The open batch was begun with this shader, so a test can change `needsNormal` here without
    // installing another shader.
    CodeShader cs;
};

/* --------------------------------------------------------- polygons */

struct PolyRecord {
    srfPoly_t poly{};
    std::vector<polyVert_t> verts;
    // Keeps `n` unchanged in `numVerts`, even when it is zero or negative, but allocates at least
    // one vertex so that `verts` points at real storage. The polygon points into this record's own
    // vector, so a copied record would still refer to the first one's vertices.
    explicit PolyRecord(int n) : verts(n > 0 ? n : 1) {
        poly.surfaceType = SF_POLY;
        poly.numVerts = n;
        poly.verts = verts.data();
        for (int i = 0; i < (int)verts.size(); i++) {
            // Each corner gets values that identify it: corner 3 has y = 9, corner 4 has s = 2.0,
            // and channel 2 of corner 1's colour is 20 + 2 = 22.
            verts[i].xyz[0] = (float)i, verts[i].xyz[1] = (float)(i * i), verts[i].xyz[2] = 7;
            verts[i].st[0] = 0.5f * i, verts[i].st[1] = -0.25f * i;
            for (int c = 0; c < 4; c++) verts[i].modulate[c] = (byte)(20 * i + c);
        }
    }
};

// Two vertices are already in the batch, so corner 0 becomes index 2. Five corners give three
// triangles that all start there: 2 3 4, 2 4 5 and 2 5 6.
TEST_F(Surfaces, APolygonIsAFanFromItsFirstCorner) {
    FillBatch(2);
    // Drops any indexes of the filler so that the list compared below holds the polygon's alone.
    tess.numIndexes = 0;
    PolyRecord p(5);
    RB_SurfacePolychain(&p.poly);
    ASSERT_EQ(tess.numVertexes, 7);
    std::vector<uint32_t> fan(tess.indexes, tess.indexes + tess.numIndexes);
    EXPECT_EQ(fan, (std::vector<uint32_t>{2, 3, 4, 2, 4, 5, 2, 5, 6}));
    EXPECT_EQ(tess.xyz[2 + 3][1], 9);
    EXPECT_EQ(tess.texCoords[2 + 4][0][0], 2.0f);
    EXPECT_EQ(tess.vertexColors[2 + 1][2], 22);
}

TEST_F(Surfaces, APolygonFlushesAFullBatchFirst) {
    // 2046 + 3 = 2049 vertices do not fit in one batch, so the held ones have to be drawn before
    // the polygon is appended.
    FillBatch(2046);
    // Gives the held vertices one valid triangle, so the flushed batch has something to draw.
    tess.indexes[0] = 0, tess.indexes[1] = 1, tess.indexes[2] = 2;
    tess.numIndexes = 3;
    PolyRecord p(3);
    RB_SurfacePolychain(&p.poly);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].xyz.size(), 2046u);
    EXPECT_EQ(tess.numVertexes, 3);
    std::vector<uint32_t> one(tess.indexes, tess.indexes + tess.numIndexes);
    // The indexes count from 0 again, which shows that the base was read after the flush and not
    // before it.
    EXPECT_EQ(one, (std::vector<uint32_t>{0, 1, 2}));
}

// The batch is not restarted between cases, so a vertex or index left by one refused polygon would
// also fail the cases after it. The large negative count would show a size computed from
// `numVerts` before it is checked.
TEST_F(Surfaces, PolygonsOfFewerThanThreeCornersAreRefused) {
    Cvar_Set("developer", "1");
    for (int n : {2, 1, 0, -1, -100000}) {
        SCOPED_TRACE(n);
        PolyRecord p(n);
        PrintCapture capture;
        RB_SurfacePolychain(&p.poly);
        EXPECT_EQ(tess.numVertexes, 0);
        EXPECT_EQ(tess.numIndexes, 0);
        EXPECT_NE(capture.text().find("WARNING: RB_SurfacePolychain: polygon with " + std::to_string(n) + " vertexes"),
                  std::string::npos);
    }
    Cvar_Set("developer", "0");
}

/* ------------------------------------------------------- world faces */

// A quad face with its indexes after the points, as the map loader lays it.
struct FaceRecord {
    // Owns the memory that `face` points into. The points run on past the declared end of the
    // structure, so the record has to be built in a byte block of the full size.
    std::vector<byte> block;
    faceSurface_t *face;
    FaceRecord() {
        const int numPoints = 4, numIndices = 6;
        size_t pointsEnd = offsetof(faceSurface_t, points) + sizeof(float) * VERTEXSIZE * numPoints;
        block.assign(pointsEnd + sizeof(int32_t) * numIndices, 0);
        face = (faceSurface_t *)block.data();
        face->surfaceType = SF_FACE;
        face->plane.normal[2] = 1;
        face->plane.dist = 64;
        // The two sets differ so that the test can tell which one `rb_surfaceSet` selected.
        face->dlightBits[0] = 0x5;
        face->dlightBits[1] = 0x30;
        face->numPoints = numPoints;
        face->numIndices = numIndices;
        // A byte offset from the start of the face, not from the points and not an index count.
        face->ofsIndices = (int32_t)pointsEnd;
        for (int i = 0; i < numPoints; i++) {
            float *p = face->points[i];
            p[0] = (float)(i & 1) * 32, p[1] = (float)(i >> 1) * 32, p[2] = 64;
            // Floats 3 and 4 are the first pair of texture coordinates, 5 and 6 the second.
            p[3] = 0.1f * i, p[4] = 0.2f * i, p[5] = 0.3f * i, p[6] = 0.4f * i;
            byte colour[4] = {(byte)(i + 1), 2, 3, 255};
            // The colour is four raw bytes stored in the place of one float. Copying the bytes
            // avoids a conversion to a float value.
            memcpy(&p[7], colour, 4);
        }
        const int32_t idx[6] = {0, 1, 2, 2, 1, 3};
        memcpy(block.data() + pointsEnd, idx, sizeof(idx));
    }
};

// Runs both light sets with and without normals. With three vertices already in the batch, the
// face's indexes 0 1 2 2 1 3 become 3 4 5 5 4 6, and its point i lands at vertex 3 + i.
TEST_F(Surfaces, FacesAppendPointsIndexesAndTheirPlaneNormal) {
    FaceRecord f;
    for (int set : {0, 1}) {
        SCOPED_TRACE(set);
        for (bool needNormals : {false, true}) {
            RB_BeginSurface(&cs.shader);
            FillBatch(3);
            for (int i = 0; i < 8; i++) tess.normal[3 + i][2] = -9;  // stale
            cs.shader.needsNormal = needNormals;
            rb_surfaceSet = set;
            RB_SurfaceFace(f.face);
            ASSERT_EQ(tess.numVertexes, 7);
            std::vector<uint32_t> idx(tess.indexes, tess.indexes + tess.numIndexes);
            EXPECT_EQ(idx, (std::vector<uint32_t>{3, 4, 5, 5, 4, 6}));
            EXPECT_EQ(tess.dlightBits, set ? 0x30 : 0x5);
            EXPECT_EQ(tess.vertexDlightBits[6], set ? 0x30 : 0x5);
            EXPECT_EQ(tess.xyz[6][0], 32);
            EXPECT_EQ(tess.xyz[6][1], 32);
            // Vertex 5 is point 2, so its first t is 0.2 x 2 = 0.4 and its second s is 0.3 x 2 =
            // 0.6.
            EXPECT_FLOAT_EQ(tess.texCoords[5][0][1], 0.4f);
            EXPECT_FLOAT_EQ(tess.texCoords[5][1][0], 0.6f);
            EXPECT_EQ(tess.vertexColors[4][0], 2);
            EXPECT_EQ(tess.vertexColors[4][3], 255);
            EXPECT_EQ(tess.normal[4][2], needNormals ? 1 : -9);
        }
    }
    // With the shader's wish off, the normal written below can come from the light count alone.
    cs.shader.needsNormal = 0;
    // dynamic lights want normals whatever the shader says
    RB_BeginSurface(&cs.shader);
    rb_numDlights = 1;
    tess.normal[0][2] = -9;
    RB_SurfaceFace(f.face);
    EXPECT_EQ(tess.normal[0][2], 1);
}

/* ---------------------------------------------------- triangle soups */

TEST_F(Surfaces, SoupsAppendTheirVertexesWithNormalsOnlyWhenTheShaderWantsThem) {
    // The vertex values differ by i and the indexes run backwards, so a routine that reordered
    // either would be caught. After one filler vertex, 2 1 0 becomes 3 2 1.
    drawVert_t verts[3] = {};
    for (int i = 0; i < 3; i++) {
        verts[i].xyz[0] = (float)i;
        verts[i].normal[1] = 1;
        verts[i].st[0] = (float)i;
        verts[i].lightmap[1] = 0.5f;
        verts[i].color[0] = (byte)(100 + i);
    }
    int32_t indexes[3] = {2, 1, 0};
    triSurface_t soup{};
    soup.surfaceType = SF_TRIANGLES;
    soup.dlightBits[0] = 2;
    soup.numIndexes = 3, soup.indexes = indexes;
    soup.numVerts = 3, soup.verts = verts;

    rb_numDlights = 1;  // dlights do not make a soup write normals
    for (bool needNormals : {false, true}) {
        RB_BeginSurface(&cs.shader);
        FillBatch(1);
        // A marker that no soup normal equals: if it survives, the routine left the normals alone.
        tess.normal[1][1] = -9;
        cs.shader.needsNormal = needNormals;
        RB_SurfaceTriangles(&soup);
        std::vector<uint32_t> idx(tess.indexes, tess.indexes + tess.numIndexes);
        EXPECT_EQ(idx, (std::vector<uint32_t>{3, 2, 1}));
        EXPECT_EQ(tess.numVertexes, 4);
        EXPECT_EQ(tess.xyz[3][0], 2);
        EXPECT_EQ(tess.texCoords[2][1][1], 0.5f);
        EXPECT_EQ(tess.vertexColors[3][0], 102);
        EXPECT_EQ(tess.vertexDlightBits[3], 2);
        EXPECT_EQ(tess.dlightBits, 2);
        EXPECT_EQ(tess.normal[1][1], needNormals ? 1 : -9);
    }
}

/* -------------------------------------------------------------- grids */

// A grid record of width x height on the z = 0 plane, vertex (c, r) at
// (c, r, 0) x 8, with the given inner thresholds.
struct GridRecord {
    std::vector<byte> block;
    // The grid holds pointers to these thresholds, not copies, so they have to live as long as the
    // record.
    std::vector<float> widthErrors, heightErrors;
    gridSurface_t *grid;
    // The pointers are taken from the members after the move, since the parameters no longer own
    // the values by then. As with the polygon record, a copy would point back into the original.
    GridRecord(int width, int height, std::vector<float> we, std::vector<float> he)
        : widthErrors(std::move(we)), heightErrors(std::move(he)) {
        block.assign(offsetof(gridSurface_t, verts) + sizeof(drawVert_t) * width * height, 0);
        grid = (gridSurface_t *)block.data();
        grid->surfaceType = SF_GRID;
        grid->width = width, grid->height = height;
        grid->widthLodError = widthErrors.data();
        grid->heightLodError = heightErrors.data();
        grid->dlightBits[0] = 1;
        for (int r = 0; r < height; r++)
            for (int c = 0; c < width; c++) {
                drawVert_t &v = grid->verts[r * width + c];
                v.xyz[0] = 8.0f * c, v.xyz[1] = 8.0f * r;
                v.normal[2] = 1;
            }
    }
};

struct LodCase {
    float distance;  // of the grid's LOD origin along the view axis
    float lodCurveError;
    std::vector<int> columns;  // expected, by x / 8
};

// The first and last lines survive even a negative error, so they do not depend on their
// thresholds. An inner line is kept once the error, the setting divided by the distance beyond the
// radius, reaches its threshold: 250 / 1000 = 0.25 passes 0.05 but not 0.5, while 250 / 400 =
// 0.625 passes both.
TEST_F(Surfaces, GridsKeepTheColumnsAndRowsTheirLevelOfDetailReaches) {
    // thresholds 1/bend: 0.05 for the middle, 0.5 for the quarter lines
    GridRecord g(5, 5, {0, 0.5f, 0.05f, 0.5f, 0}, {0, 0.5f, 0.05f, 0.5f, 0});
    g.grid->lodRadius = 10;
    const LodCase cases[] = {
        {1e6f, 250, {0, 4}},          // far: the edges only
        {0, 250, {0, 1, 2, 3, 4}},    // inside the radius: everything
        {1010, 250, {0, 2, 4}},       // error 250 / 1000 reaches the middle only
        {410, 250, {0, 1, 2, 3, 4}},  // 250 / 400 reaches the quarters too
        {0, -1, {0, 4}},              // a negative setting is the coarsest
    };
    for (const LodCase &c : cases) {
        SCOPED_TRACE(c.distance);
        Cvar_Set("r_lodCurveError", std::to_string(c.lodCurveError).c_str());
        RB_BeginSurface(&cs.shader);
        // The LOD origin is at x = 0, so placing the viewer at -distance makes the distance along
        // the view axis exactly the case's number.
        rb_view.worldOrigin[0] = -c.distance;  // looking along +x at the grid
        g.grid->lodOrigin[0] = 0;
        RB_SurfaceGrid(g.grid);
        // The same lines are kept in both directions. For columns 0, 2 and 4 that gives 3 x 3 = 9
        // vertices and 2 x 2 cells of 6 indexes, 24 in all.
        size_t n = c.columns.size();
        ASSERT_EQ(tess.numVertexes, (int)(n * n));
        ASSERT_EQ(tess.numIndexes, (int)((n - 1) * (n - 1) * 6));
        for (size_t r = 0; r < n; r++)
            for (size_t k = 0; k < n; k++) {
                // Kept vertices are packed without gaps: with columns 0, 2 and 4, the second
                // vertex of a row has x = 16, not 8.
                EXPECT_EQ(tess.xyz[r * n + k][0], 8.0f * c.columns[k]);
                EXPECT_EQ(tess.xyz[r * n + k][1], 8.0f * c.columns[r]);
            }
        EXPECT_EQ(tess.dlightBits, 1);
    }
    Cvar_Set("r_lodCurveError", "250");
}

TEST_F(Surfaces, GridCellsAreTwoTrianglesInTheirOrder) {
    GridRecord g(3, 2, {0, 0, 0}, {0, 0});
    FillBatch(4);
    tess.numIndexes = 0;
    RB_SurfaceGrid(g.grid);
    // A = first + column + 1, B = A - 1, C = B + width, D = C + 1
    std::vector<uint32_t> idx(tess.indexes, tess.indexes + tess.numIndexes);
    // For the first cell A = 5, B = 4, C = 7 and D = 8, giving the triangles B C A and A C D. The
    // diagonal A to C is shared, and the second cell repeats the pattern one higher.
    EXPECT_EQ(idx, (std::vector<uint32_t>{4, 7, 5, 5, 7, 8, 5, 8, 6, 6, 8, 9}));
}

TEST_F(Surfaces, ALargeGridSpansBatchesThatShareARow) {
    // Zero thresholds keep all 65 lines each way, 4225 vertices in total, which is more than one
    // batch holds.
    std::vector<float> errors(65, 0);
    GridRecord g(65, 65, errors, errors);
    rb_view.worldOrigin[0] = -1;
    RB_SurfaceGrid(g.grid);
    // The last rows are still in the open batch, so without this the final capture would be
    // missing.
    Finish();
    ASSERT_GE(drawn.size(), 3u);
    size_t triangles = 0;
    float lastRow = -1;
    for (size_t b = 0; b < drawn.size(); b++) {
        const CapturedBatch &batch = drawn[b];
        SCOPED_TRACE(b);
        triangles += batch.indexes.size() / 3;
        // A batch ends on a whole row and never in the middle of one.
        ASSERT_EQ(batch.xyz.size() % 65, 0u);
        EXPECT_LE(batch.xyz.size(), (size_t)SHADER_MAX_VERTEXES);
        for (uint32_t i : batch.indexes) ASSERT_LT(i, batch.xyz.size());
        // each batch starts on the row the previous one ended with
        if (b > 0) {
            EXPECT_EQ(batch.xyz.front()[1], lastRow);
        }
        lastRow = batch.xyz.back()[1];
    }
    // The cells between two batches need both of their rows in one batch, which is why the border
    // row is sent twice. The total of 64 x 64 cells with two triangles each shows that no strip of
    // cells was lost or drawn twice.
    EXPECT_EQ(triangles, 2u * 64 * 64);
    EXPECT_EQ(lastRow, 8.0f * 64);
}

TEST_F(Surfaces, AGridStartsANewBatchWhenNoRowFits) {
    GridRecord g(3, 3, {0, 0, 0}, {0, 0, 0});
    // A strip of cells needs two rows of vertices, so being able to hold 2044 + 3 is not enough
    // and the batch is drawn first.
    FillBatch(2044);  // room for one row of three, not two
    tess.numIndexes = 3;
    RB_SurfaceGrid(g.grid);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].xyz.size(), 2044u);
    EXPECT_EQ(tess.numVertexes, 9);
    // The nine vertices make 2 x 2 cells of 6 indexes.
    EXPECT_EQ(tess.numIndexes, 24);
}

/* --------------------------------------------------------- quad stamp */

TEST_F(Surfaces, QuadStampsGoCornerByCornerAroundTheOrigin) {
    FillBatch(1);
    tess.numIndexes = 0;
    // Turning just the forward axis makes the expected normal its opposite, (0, -1, 0), so the
    // stamp faces the viewer.
    rb_view.axis[0][0] = 0, rb_view.axis[0][1] = 1;  // looking along +y
    const float origin[3] = {10, 20, 30}, left[3] = {1, 0, 0}, up[3] = {0, 0, 2};
    const byte colour[4] = {9, 8, 7, 6};
    RB_AddQuadStampExt(origin, left, up, colour, 0.25f, 0.5f, 0.75f, 1);
    std::vector<uint32_t> idx(tess.indexes, tess.indexes + tess.numIndexes);
    // Corners 0 1 3 and 3 1 2, moved up by the one vertex already held; corners 1 and 3 form the
    // diagonal.
    EXPECT_EQ(idx, (std::vector<uint32_t>{1, 2, 4, 4, 2, 3}));
    // The order is +left +up, -left +up, -left -up, +left -up. The first is 10 + 1, 20, 30 + 2.
    const float corners[4][3] = {{11, 20, 32}, {9, 20, 32}, {9, 20, 28}, {11, 20, 28}};
    const float st[4][2] = {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.75f, 1}, {0.25f, 1}};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        for (int j = 0; j < 3; j++) EXPECT_EQ(tess.xyz[1 + k][j], corners[k][j]);
        EXPECT_EQ(tess.normal[1 + k][1], -1);
        // Both texture coordinate sets receive the same pair.
        for (int b = 0; b < 2; b++) {
            EXPECT_EQ(tess.texCoords[1 + k][b][0], st[k][0]);
            EXPECT_EQ(tess.texCoords[1 + k][b][1], st[k][1]);
        }
        EXPECT_EQ(memcmp(tess.vertexColors[1 + k], colour, 4), 0);
    }
}

/* ----------------------------------------------------------- entities */

class EntitySurfaces : public Surfaces {
protected:
    void SetUp() override {
        Surfaces::SetUp();
        ent = std::make_unique<trRefEntity_t>();
        memset(ent.get(), 0, sizeof(*ent));
        // Has to follow the base set-up, which clears this pointer.
        rb_currentEntity = ent.get();
    }
    std::unique_ptr<trRefEntity_t> ent;
    // The surface passed in is nothing but its type; what to draw is read from `rb_currentEntity`.
    int32_t entitySurface = SF_ENTITY;
};

struct SpriteCase {
    float rotation;
    bool mirror;
    float left[3], up[3];  // expected, for the view axes of the identity
};

// At 90 degrees left becomes -up and up becomes left, each 32 long, so the first corner is (256,
// 32, -32). Checking the first two corners fixes both vectors: half their sum is origin + up and
// half their difference is left.
TEST_F(EntitySurfaces, SpritesFaceTheViewTurnedByTheirRotation) {
    const SpriteCase cases[] = {
        {0, false, {0, 32, 0}, {0, 0, 32}},
        {90, false, {0, 0, -32}, {0, 32, 0}},  // left and up swap
        {180, false, {0, -32, 0}, {0, 0, -32}},
        {0, true, {0, -32, 0}, {0, 0, 32}},  // a mirror flips left
    };
    for (const SpriteCase &c : cases) {
        // The added 1000 separates the mirrored case from the plain one in a failure message, as
        // both have rotation 0.
        SCOPED_TRACE(c.rotation + (c.mirror ? 1000 : 0));
        RB_BeginSurface(&cs.shader);
        ent->e.reType = RT_SPRITE;
        ent->e.radius = 32;
        ent->e.rotation = c.rotation;
        ent->e.origin[0] = 256;
        memcpy(ent->e.shaderRGBA, "\x01\x02\x03\x04", 4);
        rb_view.isMirror = c.mirror ? qtrue : qfalse;
        RB_SurfaceEntity(&entitySurface);
        ASSERT_EQ(tess.numVertexes, 4);
        // the first corner is origin + left + up
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(tess.xyz[0][j], (j == 0 ? 256 : 0) + c.left[j] + c.up[j], 1e-3f) << j;
        // the second origin - left + up
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(tess.xyz[1][j], (j == 0 ? 256 : 0) - c.left[j] + c.up[j], 1e-3f) << j;
        EXPECT_EQ(tess.vertexColors[2][3], 4);
    }
    rb_view.isMirror = qfalse;
}

// With both ends at the same point the beam has no direction to build its sides around. It has to
// return before touching GL, so even a state change would fail the test.
TEST_F(EntitySurfaces, ABeamWithEqualEndsDrawsNothing) {
    ent->e.reType = RT_BEAM;
    ent->e.origin[0] = ent->e.oldorigin[0] = 200;
    RB_SurfaceEntity(&entitySurface);
    EXPECT_TRUE(glRecord.calls.empty());
    EXPECT_EQ(tess.numVertexes, 0);
}

TEST_F(EntitySurfaces, ABeamIsARedAdditiveStripOfSixSides) {
    ent->e.reType = RT_BEAM;
    ent->e.origin[0] = 200, ent->e.origin[1] = -50;
    ent->e.oldorigin[0] = 200, ent->e.oldorigin[1] = 50;
    RB_SurfaceEntity(&entitySurface);
    EXPECT_EQ(glRecord.Count("glBegin"), 1);
    // Six sides need seven pairs of points, because the strip repeats its first pair to close: 7 x
    // 2 = 14.
    EXPECT_EQ(glRecord.Count("glVertex3fv"), 14);
    EXPECT_EQ(glRecord.Count("glEnd"), 1);
    // The colour and blend calls are looked for anywhere in the recording, so their order among
    // other state changes does not matter.
    bool red = false, blend = false;
    for (const GLCall &c : glRecord.calls) {
        if (c.name == "glBegin") {
            EXPECT_EQ(c.args, (std::vector<double>{GL_TRIANGLE_STRIP}));
        }
        if (c.name == "glColor3f" && c.args == std::vector<double>{1, 0, 0}) red = true;
        if (c.name == "glBlendFunc" && c.args == std::vector<double>{GL_ONE, GL_ONE}) blend = true;
    }
    EXPECT_TRUE(red);
    EXPECT_TRUE(blend);
    EXPECT_EQ(glState.glStateBits & 0xFFu, 0x22u);
}

TEST_F(EntitySurfaces, OtherEntitiesDrawTheirAxes) {
    ent->e.reType = RT_MODEL;
    RB_SurfaceEntity(&entitySurface);
    std::vector<double> widths;
    for (const GLCall &c : glRecord.calls)
        if (c.name == "glLineWidth") widths.push_back(c.args[0]);
    // The wide line is set for the axes and the width is back at 1 afterwards, so later lines are
    // not drawn thick.
    EXPECT_EQ(widths, (std::vector<double>{3, 1}));
    // Three axes, each with two end points and a colour of its own.
    EXPECT_EQ(glRecord.Count("glVertex3f"), 6);
    EXPECT_EQ(glRecord.Count("glColor3f"), 3);
}

/* -------------------------------------------------------------- table */

TEST_F(Surfaces, TheTableDispatchesEveryType) {
    EXPECT_EQ(rb_surfaceTable[SF_FACE], RB_SurfaceFace);
    EXPECT_EQ(rb_surfaceTable[SF_GRID], RB_SurfaceGrid);
    EXPECT_EQ(rb_surfaceTable[SF_POLY], RB_SurfacePolychain);
    EXPECT_EQ(rb_surfaceTable[SF_ENTITY], RB_SurfaceEntity);
    EXPECT_EQ(rb_surfaceTable[SF_DISPLAY_LIST], RB_SurfaceDisplayList);
    EXPECT_EQ(rb_surfaceTable[SF_TIKI_SKEL], RB_SkelMesh);
    EXPECT_EQ(rb_surfaceTable[SF_TIKI_STATIC], RB_StaticMesh);
    EXPECT_EQ(rb_surfaceTable[SF_TERRAIN_PATCH], RB_SurfaceTerrainPatch);
    EXPECT_EQ(rb_surfaceTable[SF_TRIANGLES], RB_SurfaceTriangles);

    {
        PrintCapture capture;
        int32_t bad = SF_BAD;
        rb_surfaceTable[SF_BAD](&bad);
        EXPECT_EQ(capture.text(), "Bad surface tesselated.\n");
    }
    // the types that draw nothing leave the batch and GL alone
    for (int type : {SF_SKIP, SF_RESERVED5, SF_FLARE, SF_RESERVED11, SF_RESERVED12}) {
        SCOPED_TRACE(type);
        // The type is followed by zeros, which gives a routine that looks past the first field
        // defined memory to read.
        int32_t record[16] = {type};
        PrintCapture capture;
        rb_surfaceTable[type](record);
        EXPECT_EQ(tess.numVertexes, 0);
        EXPECT_TRUE(glRecord.calls.empty());
        EXPECT_EQ(capture.text(), "");
    }
    // The number 7 is the list to call, and it has to reach `glCallList` unchanged.
    displayListSurface_t list = {SF_DISPLAY_LIST, 7};
    rb_surfaceTable[SF_DISPLAY_LIST](&list);
    ASSERT_EQ(glRecord.Count("glCallList"), 1);
    EXPECT_EQ(glRecord.calls.back().args, (std::vector<double>{7}));
}

}  // namespace
}  // namespace tw
