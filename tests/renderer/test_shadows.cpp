// Stencil shadows, fed straight into the batch: over the recording GL table
// the silhouette and the limits (call by call), and on a real context the
// stencil values of a cube's shadow volume against tests/renderer/
// shadow_model.py, then the finish pass darkening exactly those pixels.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/cvar.h"
#include "renderer/shadows.h"
#include "renderer/tessellation.h"
#include "renderer_harness.h"

namespace tw {
namespace {

// The scene of shadow_model.py, in eye space (eye at the origin looking
// along -z): a cube x [-30, 30], y [10, 50], z [-140, -100], light straight
// down, over a floor y = -60.
const float kCube[3][2] = {{-30, 30}, {10, 50}, {-140, -100}};
const float kFloorY = -60;

// The cube's 8 corners (bit 0 x, bit 1 y, bit 2 z) and 12 triangles, each
// clockwise seen from outside as the engine's front faces are; then
// `padding` vertices no triangle uses.
void FillCube(int padding) {
    tess.numVertexes = tess.numIndexes = 0;
    for (int i = 0; i < 8; i++) {
        for (int k = 0; k < 3; k++) tess.xyz[i][k] = kCube[k][(i >> k) & 1];
        tess.xyz[i][3] = 1;
    }
    // each face's corners clockwise from outside: (B - A) x (C - A) inward
    const int faces[6][4] = {{0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto &f : faces) {
        const int tris[2][3] = {{f[0], f[1], f[2]}, {f[0], f[2], f[3]}};
        for (const auto &t : tris)
            for (int v : t) tess.indexes[tess.numIndexes++] = (uint32_t)v;
    }
    for (int i = 8; i < 8 + padding; i++) {
        for (int k = 0; k < 3; k++) tess.xyz[i][k] = 0;
        tess.xyz[i][3] = 1;
    }
    tess.numVertexes = 8 + padding;
}

tessEntity_t LitFromAbove() {
    tessEntity_t ent;
    memset(&ent, 0, sizeof(ent));
    ent.lightDir[1] = 1;
    return ent;
}

class ShadowBatch : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        light = LitFromAbove();
        rb_entity = &light;
        glConfig.stencilBits = 8;
        glRecord.Clear();
    }
    void TearDown() override {
        rb_entity = nullptr;
        tess.numVertexes = tess.numIndexes = 0;
        Cvar_Set("cg_shadows", "1");
        RecordingRenderer::TearDown();
    }
    tessEntity_t light;
};

/* ------------------------------------------------------- the silhouette */

TEST_F(ShadowBatch, TheCubeCastsItsFourBottomEdgesTwice) {
    FillCube(0);
    RB_ShadowTessEnd();
    // one strip per silhouette edge in each of the two passes
    EXPECT_EQ(glRecord.Count("glBegin"), 8);
    EXPECT_EQ(glRecord.Count("glVertex3fv"), 32);
    EXPECT_EQ(glRecord.Count("glStencilOp"), 2);
    // the extruded copies sit after the batch, 512 below
    for (int i = 0; i < 8; i++) {
        EXPECT_FLOAT_EQ(tess.xyz[8 + i][1], tess.xyz[i][1] - 512);
        EXPECT_FLOAT_EQ(tess.xyz[8 + i][0], tess.xyz[i][0]);
    }
    // the batch's counts are the caller's
    EXPECT_EQ(tess.numVertexes, 8);
    // the stencil test ends off: later surfaces must not count
    ASSERT_FALSE(glRecord.calls.empty());
    EXPECT_EQ(glRecord.calls.back().name, "glDisable");
    EXPECT_EQ(glRecord.calls.back().args, (std::vector<double>{GL_STENCIL_TEST}));
}

TEST_F(ShadowBatch, AnEdgeSharedByTwoLitTrianglesIsNoSilhouette) {
    const struct {
        const char *name;
        uint32_t second[3];
        int strips;
    } cases[] = {
        // (0, 2, 3) faces the light like (0, 1, 2): the diagonal 0-2 is inside
        {"both lit", {0, 2, 3}, 8},
        // reversed, it faces away: the lit triangle's three edges cast
        {"one lit", {0, 3, 2}, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const float quad[4][3] = {{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}};
        for (int i = 0; i < 4; i++) memcpy(tess.xyz[i], quad[i], sizeof(quad[i]));
        const uint32_t indexes[6] = {0, 1, 2, c.second[0], c.second[1], c.second[2]};
        memcpy(tess.indexes, indexes, sizeof(indexes));
        tess.numVertexes = 4;
        tess.numIndexes = 6;
        glRecord.Clear();
        RB_ShadowTessEnd();
        EXPECT_EQ(glRecord.Count("glBegin"), c.strips);
    }
}

/* ---------------------------------------------------------- the limits */

TEST_F(ShadowBatch, A1023VertexBatchCastsAnd1024DoesNot) {
    const struct {
        int vertices, strips;
    } cases[] = {{SHADOW_MAX_VERTEXES, 8}, {SHADOW_MAX_VERTEXES + 1, 0}};
    for (const auto &c : cases) {
        FillCube(c.vertices - 8);
        glRecord.Clear();
        RB_ShadowTessEnd();
        EXPECT_EQ(glRecord.Count("glBegin"), c.strips) << c.vertices;
        if (!c.strips) {
            EXPECT_TRUE(glRecord.calls.empty()) << c.vertices;
        }
    }
}

TEST_F(ShadowBatch, FewerThanFourStencilBitsWriteNothingAndSkipTheFinish) {
    Cvar_Set("cg_shadows", "2");
    for (int bits : {0, 3}) {
        glConfig.stencilBits = bits;
        FillCube(0);
        glRecord.Clear();
        RB_ShadowTessEnd();
        RB_ShadowFinish();
        EXPECT_TRUE(glRecord.calls.empty()) << bits << " bits: " << glRecord.calls.size() << " calls";
    }
}

TEST_F(ShadowBatch, ATriangleNamingAVertexPastTheBatchCastsNothing) {
    FillCube(0);
    tess.indexes[5] = 8;
    RB_ShadowTessEnd();
    EXPECT_TRUE(glRecord.calls.empty());
}

// The finish runs only with cg_shadows 2, under its own orthographic
// projection, whatever the view's near plane is.
TEST_F(ShadowBatch, TheFinishDrawsOneOrthographicQuadWithCgShadows2Only) {
    Cvar_Set("cg_shadows", "1");
    RB_ShadowFinish();
    EXPECT_TRUE(glRecord.calls.empty());
    Cvar_Set("cg_shadows", "2");
    RB_ShadowFinish();
    ASSERT_EQ(glRecord.Count("glOrtho"), 1);
    for (const GLCall &call : glRecord.calls) {
        if (call.name == "glOrtho") {
            EXPECT_EQ(call.args, (std::vector<double>{-100, 100, -100, 100, -1, 1}));
        }
        if (call.name == "glStencilFunc") {
            EXPECT_EQ(call.args, (std::vector<double>{GL_NOTEQUAL, 0, 255}));
        }
    }
    EXPECT_EQ(glRecord.Count("glVertex3f"), 4);
    EXPECT_EQ(glRecord.Count("glPushMatrix"), glRecord.Count("glPopMatrix"));
}

/* -------------------------------------------------------------- pixels */

class ShadowPixels : public GLRenderer {
protected:
    void TearDown() override {
        rb_entity = nullptr;
        tess.numVertexes = tess.numIndexes = 0;
        Cvar_Set("cg_shadows", "1");
        GLRenderer::TearDown();
    }
    // An eye-space perspective of fov x 90 (y by tan 0.75) from `zNear`.
    void Project(float zNear) {
        const float zFar = 4096;
        const float m[16] = {1, 0, 0, 0, 0, 1 / 0.75f, 0, 0, 0, 0, -(zFar + zNear) / (zFar - zNear), -1,
                             0, 0, -2 * zFar * zNear / (zFar - zNear), 0};
        glt.MatrixMode(GL_PROJECTION);
        glt.LoadMatrixf(m);
        glt.MatrixMode(GL_MODELVIEW);
        glt.LoadIdentity();
    }
    // The floor in grey with depth, then the cube's shadow batch.
    void DrawScene() {
        glt.Viewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);
        glt.Scissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
        Project(4);
        glt.ClearColor(0.5f, 0.25f, 1, 1);
        glt.ClearStencil(0);
        glt.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        GL_SetCullMode(CT_TWO_SIDED);
        GL_Bind(tr.whiteImage);
        GL_State(GLS_DEPTHMASK_TRUE);
        glt.Color3f(0.8f, 0.8f, 0.8f);
        glt.Begin(GL_QUADS);
        glt.Vertex3f(-4000, kFloorY, 0);
        glt.Vertex3f(4000, kFloorY, 0);
        glt.Vertex3f(4000, kFloorY, -4000);
        glt.Vertex3f(-4000, kFloorY, -4000);
        glt.End();
        light = LitFromAbove();
        rb_entity = &light;
        FillCube(0);
        RB_ShadowTessEnd();
        // a surface drawn after the batch, over the whole view: it must
        // leave the stencil as the volume left it
        GL_State(GLS_DEPTHMASK_TRUE);
        glt.Color3f(0.8f, 0.8f, 0.8f);
        glt.Begin(GL_QUADS);
        glt.Vertex3f(-4000, kFloorY, 0);
        glt.Vertex3f(4000, kFloorY, 0);
        glt.Vertex3f(4000, kFloorY, -4000);
        glt.Vertex3f(-4000, kFloorY, -4000);
        glt.End();
    }
    std::vector<unsigned char> Read(GLenum format, int channels) {
        std::vector<unsigned char> out((size_t)glConfig.vidWidth * glConfig.vidHeight * channels);
        glt.PixelStorei(GL_PACK_ALIGNMENT, 1);
        glt.ReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, format, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    tessEntity_t light;
};

TEST_F(ShadowPixels, TheStencilIsSetExactlyInsideTheProjectedPrismThenDarkened) {
    ASSERT_GE(glConfig.stencilBits, 4);
    DrawScene();
    const std::vector<unsigned char> stencil = Read(GL_STENCIL_INDEX, 1);
    const std::vector<unsigned char> before = Read(GL_RGB, 3);
    RunResult model = RunProgram(SYSTEM_PYTHON,
                                 {std::string(TEST_SOURCE_DIR) + "/renderer/shadow_model.py", "samples",
                                  std::to_string(glConfig.vidWidth), std::to_string(glConfig.vidHeight), "8"},
                                 "", "", 60000);
    ASSERT_EQ(model.exitCode, 0) << model.output;
    std::istringstream in(model.output);
    int x, y, value, inside = 0, samples = 0, wrong = 0;
    while (in >> x >> y >> value) {
        samples++;
        inside += value != 0;
        const int got = stencil[(size_t)y * glConfig.vidWidth + x];
        if ((got != 0) != (value != 0)) {
            if (wrong++ < 10) ADD_FAILURE() << "pixel " << x << " " << y << ": stencil " << got << ", predicted " << value;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inside, 50) << "the prism covers part of the floor";
    EXPECT_GT(samples - inside, 1000);

    // the finish with a near plane past the old quad's depth: every
    // stencilled pixel times 0.6, every other one untouched
    Cvar_Set("cg_shadows", "2");
    Project(200);
    RB_ShadowFinish();
    const std::vector<unsigned char> after = Read(GL_RGB, 3);
    int darkened = 0, changedOutside = 0, missed = 0;
    for (size_t p = 0; p < stencil.size(); p++) {
        for (int k = 0; k < 3; k++) {
            const int b = before[p * 3 + k], a = after[p * 3 + k];
            if (stencil[p]) {
                if (abs(a - (int)(b * 0.6f)) > 2) missed++;
            } else if (a != b) {
                changedOutside++;
            }
        }
        if (stencil[p]) darkened++;
    }
    EXPECT_GT(darkened, 0);
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(changedOutside, 0);
}

}  // namespace
}  // namespace tw
