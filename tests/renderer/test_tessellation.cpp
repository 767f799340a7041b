// The batch and its stage iterators on the recording table: what reaches GL
// for each r_primitives mode, how strips are built, when arrays are set,
// the lightmap cut-off, the overflow rule and its marks, vertex colours
// that are not valid, animated images and the immediate vertex stream.
#include "core/cvar.h"
#include "renderer_harness.h"
#include "shader_fixture.h"

namespace tw {
namespace {

// Runs the batch against recorded GL calls instead of pixels. The usual order in a test is to fill
// the global tess through Begin, clear glRecord, end the surface and then read the calls back with
// ArgsOf, IndexOf or Count.
class Batch : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        Cvar_Set("r_primitives", "0");
        // Starting the renderer records calls of its own; dropping them lets a test expect an
        // empty record.
        glRecord.Clear();
    }
    // Begins `shader` with a batch of vertices and the given triangles.
    void Begin(CodeShader &cs, int verts, const std::vector<uint32_t> &indexes) {
        // The surface is begun before anything is filled in, because beginning it resets the
        // batch. The indexes are written last and set numIndexes themselves, so a test decides
        // exactly which triangles are drawn. Nothing here checks the sizes against the tess
        // arrays.
        RB_BeginSurface(&cs.shader);
        FillBatch(verts);
        for (size_t i = 0; i < indexes.size(); i++) tess.indexes[i] = indexes[i];
        tess.numIndexes = (int)indexes.size();
    }
    // Joins the arguments of all calls with this name into one flat list, in call order. Four
    // glArrayElement calls with one argument each read as {0, 1, 2, 3}; where one strip ends and
    // the next begins is lost, so strips are counted through glBegin.
    std::vector<double> ArgsOf(const std::string &name) {
        std::vector<double> all;
        for (const GLCall &c : glRecord.calls)
            if (c.name == name) all.insert(all.end(), c.args.begin(), c.args.end());
        return all;
    }
    // Position of the first call with this name. A call that is absent gives -1, which compares as
    // earlier than any real position, so an ordering check needs a count beside it.
    int IndexOf(const std::string &name) {
        for (size_t i = 0; i < glRecord.calls.size(); i++)
            if (glRecord.calls[i].name == name) return (int)i;
        return -1;
    }
};

// Four vertices are in the batch but no triangle uses them, and ending the surface must not touch
// GL at all, not even to set state or arrays.
TEST_F(Batch, WithoutIndexesNothingIsDrawn) {
    CodeShader cs;
    Begin(cs, 4, {});
    RB_EndSurface();
    EXPECT_TRUE(glRecord.calls.empty());
}

/* ----------------------------------------------------------- submission */

struct PrimitiveCase {
    const char *mode;
    // Whether the lock and unlock entry points are present while the case runs.
    bool compiledArrays;
    // Expected call counts: glDrawElements, glBegin, glArrayElement and glVertex3fv.
    int drawElements, strips, arrayElements, immediateVertices;
};

TEST_F(Batch, EachPrimitiveModeSubmitsItsWay) {
    // The six indexes 0 1 2 2 1 3 form one strip of four vertices, hence 4 in the per-vertex
    // columns. Mode 0 chooses by the lock functions: one glDrawElements with them, a strip
    // without. Mode 4 submits nothing.
    const PrimitiveCase cases[] = {
        {"0", true, 1, 0, 0, 0}, {"0", false, 0, 1, 4, 0}, {"1", true, 0, 1, 4, 0},
        {"2", false, 1, 0, 0, 0}, {"3", true, 0, 1, 0, 4}, {"4", true, 0, 0, 0, 0},
    };
    // Kept because the loop overwrites both pointers. The last case runs with compiled arrays, so
    // the table ends as it began.
    auto lock = glt.LockArraysEXT;
    auto unlock = glt.UnlockArraysEXT;
    for (const PrimitiveCase &c : cases) {
        SCOPED_TRACE(std::string("r_primitives ") + c.mode + (c.compiledArrays ? " with" : " without") +
                     " compiled arrays");
        Cvar_Set("r_primitives", c.mode);
        glt.LockArraysEXT = c.compiledArrays ? lock : nullptr;
        glt.UnlockArraysEXT = c.compiledArrays ? unlock : nullptr;
        CodeShader cs;
        Begin(cs, 4, {0, 1, 2, 2, 1, 3});
        glRecord.Clear();
        RB_EndSurface();
        EXPECT_EQ(glRecord.Count("glDrawElements"), c.drawElements);
        EXPECT_EQ(glRecord.Count("glBegin"), c.strips);
        EXPECT_EQ(glRecord.Count("glArrayElement"), c.arrayElements);
        EXPECT_EQ(glRecord.Count("glVertex3fv"), c.immediateVertices);
        EXPECT_EQ(glRecord.Count("glColor4ubv"), c.immediateVertices);
        // Locking depends on the entry points and not on the mode: modes 3 and 4 lock as well,
        // though neither reads the arrays through GL's element calls.
        EXPECT_EQ(glRecord.Count("glLockArraysEXT"), c.compiledArrays ? 1 : 0);
        if (c.drawElements) {
            EXPECT_EQ(ArgsOf("glDrawElements"), (std::vector<double>{GL_TRIANGLES, 6, GL_UNSIGNED_INT, 0}));
        }
    }
}

// One index list with the strips it should break into; `sent` is the vertex order over all its
// strips together.
struct StripCase {
    const char *what;
    std::vector<uint32_t> indexes;
    int strips;
    std::vector<double> sent;
};

TEST_F(Batch, StripsContinueOnlyOnSharedEdgesInTurn) {
    // After 0 1 2 the next triangle must start with the newest edge reversed (2 1), the one after
    // that with the newest edge in order (2 3), and so on in turn. In the winding case 3 1 4 does
    // share an edge with 2 1 3, but the strip's newest edge is 2 3, so a new strip starts and 3 +
    // 1 + 3 = 7 vertices are sent.
    const StripCase cases[] = {
        {"two triangles sharing an edge", {0, 1, 2, 2, 1, 3}, 1, {0, 1, 2, 3}},
        {"a third on the even step", {0, 1, 2, 2, 1, 3, 2, 3, 4}, 1, {0, 1, 2, 3, 4}},
        {"an unrelated triangle", {0, 1, 2, 4, 5, 6}, 2, {0, 1, 2, 4, 5, 6}},
        // the odd rule applied on an even step does not continue
        {"wrong winding on the even step", {0, 1, 2, 2, 1, 3, 3, 1, 4}, 2, {0, 1, 2, 3, 3, 1, 4}},
        {"one triangle", {3, 2, 1}, 1, {3, 2, 1}},
    };
    Cvar_Set("r_primitives", "1");
    for (const StripCase &c : cases) {
        SCOPED_TRACE(c.what);
        CodeShader cs;
        Begin(cs, 8, c.indexes);
        // Zeroed for each case so that the strip counters can be compared with this batch alone.
        tessCounters = tessCounters_t{};
        glRecord.Clear();
        RB_EndSurface();
        EXPECT_EQ(glRecord.Count("glBegin"), c.strips);
        EXPECT_EQ(glRecord.Count("glEnd"), c.strips);
        EXPECT_EQ(ArgsOf("glArrayElement"), c.sent);
        EXPECT_EQ(tessCounters.c_stripBegins, c.strips);
        EXPECT_EQ(tessCounters.c_stripVertexes, (int)c.sent.size());
    }
}

/* --------------------------------------------------------------- arrays */

TEST_F(Batch, OneStageSetsArraysOnceBeforeTheLockTwoStagesPerStage) {
    for (int stages : {1, 2}) {
        SCOPED_TRACE(stages);
        CodeShader cs(stages);
        Begin(cs, 4, {0, 1, 2, 2, 1, 3});
        glRecord.Clear();
        RB_EndSurface();
        EXPECT_EQ(glRecord.Count("glColorPointer"), stages);
        EXPECT_EQ(glRecord.Count("glTexCoordPointer"), stages);
        EXPECT_EQ(glRecord.Count("glDrawElements"), stages);
        int lock = IndexOf("glLockArraysEXT");
        // The order checks below compare against this position, so a missing lock has to end the
        // test here.
        ASSERT_GE(lock, 0);
        if (stages == 1) {
            EXPECT_LT(IndexOf("glColorPointer"), lock);
            EXPECT_LT(IndexOf("glTexCoordPointer"), lock);
        } else {
            EXPECT_GT(IndexOf("glColorPointer"), lock);
            // arrays are first switched off, then set for each stage
            EXPECT_LT(IndexOf("glDisableClientState"), lock);
        }
        EXPECT_EQ(glRecord.Count("glUnlockArraysEXT"), 1);
    }
}

TEST_F(Batch, LightmapCvarStopsAfterTheLightmapStage) {
    image_t *images[3] = {tr.whiteImage, tr.defaultImage, tr.identityLightImage};
    for (const char *value : {"0", "1"}) {
        SCOPED_TRACE(value);
        Cvar_Set("r_lightmap", value);
        CodeShader cs(3);
        // The lightmap stage sits in the middle, with a stage on either side. Two draws with the
        // cvar on therefore mean that the lightmap stage itself is still drawn and the one after
        // it is dropped.
        for (int i = 0; i < 3; i++) cs.stage(i).bundle[0].image[0] = images[i];
        cs.stage(1).bundle[0].isLightmap = 1;
        cs.stage(1).bundle[0].tcGen = TCGEN_LIGHTMAP;
        Begin(cs, 4, {0, 1, 2, 2, 1, 3});
        glRecord.Clear();
        RB_EndSurface();
        EXPECT_EQ(glRecord.Count("glDrawElements"), value[0] == '1' ? 2 : 3);
    }
    // SetUp resets r_primitives but not this cvar, so it is put back by hand.
    Cvar_Set("r_lightmap", "0");
}

TEST_F(Batch, VertexColoursThatAreNotValidWarnAndLightAsIdentity) {
    Cvar_Set("developer", "1");
    // Both generators that read the vertex colours must fall back in the same way.
    for (int gen : {CGEN_VERTEX, CGEN_EXACT_VERTEX}) {
        SCOPED_TRACE(gen);
        CodeShader cs(1, nullptr, "textures/soup");
        cs.stage().rgbGen = gen;
        Begin(cs, 4, {0, 1, 2, 2, 1, 3});
        ASSERT_EQ(tess.vertexColorsValid, 0);  // r_vertexLight 0
        memset(tess.colors, 7, sizeof(tess.colors));  // what a last batch left
        // Capturing starts after Begin, so the text holds what ending the surface printed.
        PrintCapture capture;
        RB_EndSurface();
        EXPECT_NE(capture.text().find("Vertex color specified for shader 'textures/soup', but vertex colors are "
                                      "not valid for this model\n"),
                  std::string::npos);
        // The filler 7 must be gone from red, green and blue of the four vertices in use. Alpha is
        // not checked, since rgbGen does not decide it.
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 3; j++) EXPECT_EQ(tess.colors[i][j], tr.identityLightByte) << i;
    }
}

TEST_F(Batch, AnimatedImagesFollowShaderTime) {
    CodeShader cs;
    textureBundle_t &b = cs.stage().bundle[0];
    image_t *frames[3] = {tr.whiteImage, tr.defaultImage, tr.identityLightImage};
    for (int i = 0; i < 3; i++) b.image[i] = frames[i];
    b.numImageAnimations = 3;
    b.imageAnimationSpeed = 2;
    // The frame is time * speed modulo the number of images: 0.5 * 2 = 1, 1.0 * 2 = 2, and 1.5 * 2
    // = 3 wraps to 0. A negative time must still give a valid index; -3 lands on frame 0.
    const struct {
        float time;
        int frame;
    } cases[] = {{0, 0}, {0.5f, 1}, {1.0f, 2}, {1.5f, 0}, {-3, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.time);
        tess.shaderTime = c.time;
        // Forgets the bound texture so that a bind is always issued. The last two cases both use
        // frame 0, and the second would otherwise record nothing.
        glState.currenttextures[0] = -1;
        glRecord.Clear();
        R_BindAnimatedImage(&b);
        EXPECT_EQ(ArgsOf("glBindTexture"), (std::vector<double>{GL_TEXTURE_2D, (double)frames[c.frame]->texnum}));
    }
}

/* ------------------------------------------------------------- overflow */

TEST_F(Batch, OverflowFlushesTheBatchAndRestartsTheSameShader) {
    CodeShader cs;
    // 2046 + 1 = 2047 leaves the last slot free and changes nothing. 2046 + 3 = 2049 does not fit,
    // so the batch is drawn once and begun again, empty, with the same shader.
    Begin(cs, 2046, {0, 1, 2});
    glRecord.Clear();
    RB_CheckOverflow(1, 3);  // 2047 still fits
    EXPECT_EQ(tess.numVertexes, 2046);
    RB_CheckOverflow(3, 3);
    EXPECT_EQ(glRecord.Count("glDrawElements"), 1);
    EXPECT_EQ(tess.numVertexes, 0);
    EXPECT_EQ(tess.numIndexes, 0);
    EXPECT_EQ(tess.shader, &cs.shader);

    // A request that would not fit even an empty batch is an error, since flushing cannot make
    // room for it. The limit is exclusive: exactly 2048 vertices or 12288 indexes are already
    // refused. Each drop abandons the batch, so a new one is begun before the next check.
    Begin(cs, 3, {0, 1, 2});
    ExpectDrop([] { RB_CheckOverflow(2048, 3); }, "RB_CheckOverflow: verts > MAX (2048 > 2048)");
    Begin(cs, 3, {0, 1, 2});
    ExpectDrop([] { RB_CheckOverflow(3, 12288); }, "RB_CheckOverflow: indices > MAX (12288 > 12288)");
}

// A producer that wrote into the last slots fails its batch, and only that
// one: the marks are cleared with the error.
TEST_F(Batch, OverrunMarksFailOneBatchOnly) {
    CodeShader cs;
    Begin(cs, 3, {0, 1, 2});
    // The last index slot serves as a mark that stays 0 in a sound batch; any other value at the
    // end means somebody wrote too far.
    tess.indexes[SHADER_MAX_INDEXES - 1] = 5;
    ExpectDrop([] { RB_EndSurface(); }, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
    Begin(cs, 3, {0, 1, 2});
    // An identical batch now ends without an error, which shows that the mark was reset and does
    // not fail every later surface.
    EXPECT_EQ(DropError([] { RB_EndSurface(); }), "(no error)");

    Begin(cs, 3, {0, 1, 2});
    // The vertex mark is the x of the last position, and it follows the same rule.
    tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 1;
    ExpectDrop([] { RB_EndSurface(); }, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
    Begin(cs, 3, {0, 1, 2});
    EXPECT_EQ(DropError([] { RB_EndSurface(); }), "(no error)");
}

TEST_F(Batch, QuadStampsNeverReachTheMarks) {
    CodeShader cs;
    RB_BeginSurface(&cs.shader);
    const float origin[3] = {0, 0, 0}, left[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    const byte colour[4] = {1, 2, 3, 4};
    // With 2047 usable slots a batch holds 511 quads, or 2044 vertices; the next quad would reach
    // 2048 and flushes first. 5000 quads thus give nine full batches and a rest of 401 quads,
    // drawn by the final RB_EndSurface.
    for (int i = 0; i < 5000; i++) RB_AddQuadStamp(origin, left, up, colour);
    EXPECT_LT(tess.numVertexes, SHADER_MAX_VERTEXES);
    EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][0], 0);
    EXPECT_EQ(DropError([] { RB_EndSurface(); }), "(no error)");
    EXPECT_GE(glRecord.Count("glDrawElements"), 9);  // 20000 vertices in batches of under 2048
}

/* -------------------------------------------------------- vertex stream */

TEST_F(Batch, StreamStripsAndColours) {
    CodeShader cs;
    RB_StreamBegin(&cs.shader);
    RB_StreamVertex2f(0, 0);
    RB_StreamVertex2f(1, 0);
    // A strip of two vertices has no triangle, so it reports 0 and takes its vertices back out of
    // the batch.
    EXPECT_EQ(RB_StreamEndStrip(), 0);
    EXPECT_EQ(tess.numVertexes, 0);  // the two vertices are gone again

    RB_StreamMarkStrip();
    for (int i = 0; i < 4; i++) RB_StreamVertex2f((float)i, 0);
    // Four vertices make two triangles. The second is stored as 2 1 3, not 1 2 3, so that both
    // keep the same winding.
    EXPECT_EQ(RB_StreamEndStrip(), 2);
    EXPECT_EQ(std::vector<uint32_t>(tess.indexes, tess.indexes + 6), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(tess.vertexColorsValid, 1);

    int keep = tr.identityLightByte;
    // Lowered for a moment to show the scaling: a colour of 1 becomes 128, while alpha stays 255.
    // The vertex takes the colour and texture coordinate that were set before it, so both calls
    // come first.
    tr.identityLightByte = 128;
    RB_StreamColor3f(1, 1, 1);
    RB_StreamTexCoord2f(0.25f, 0.75f);
    RB_StreamVertex3f(1, 2, 3);
    tr.identityLightByte = keep;
    int v = tess.numVertexes - 1;
    EXPECT_EQ(std::vector<int>(tess.vertexColors[v], tess.vertexColors[v] + 4), (std::vector<int>{128, 128, 128, 255}));
    EXPECT_EQ(tess.texCoords[v][0][0], 0.25f);
    EXPECT_EQ(tess.texCoords[v][0][1], 0.75f);
    EXPECT_EQ(tess.xyz[v][2], 3);
    // Leaves the batch without triangles, so that the vertices streamed here are not drawn later.
    tess.numIndexes = 0;
}

TEST_F(Batch, StreamEndsAFullBatchInsteadOfOverrunningIt) {
    Cvar_Set("developer", "1");
    CodeShader cs;
    RB_StreamBegin(&cs.shader);
    PrintCapture capture;
    for (int i = 0; i < 3000; i++) RB_StreamVertex2f((float)i, 1);
    // Of the 3000 vertices 2047 are kept and the rest are dropped. The stream neither flushes nor
    // touches the mark slot, because a strip cut in two would lose its shared edge.
    EXPECT_EQ(tess.numVertexes, SHADER_MAX_VERTEXES - 1);
    EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][0], 0);
    glRecord.Clear();
    RB_StreamEndStripSurface();
    // A strip of 2047 vertices has 2047 - 2 = 2045 triangles, each with three indexes.
    EXPECT_EQ(ArgsOf("glDrawElements"), (std::vector<double>{GL_TRIANGLES, 3 * 2045, GL_UNSIGNED_INT, 0}));
    std::string text = capture.text();
    // Equal first and last positions allow at most one warning; the check after it rules out none
    // at all.
    EXPECT_EQ(text.find("vertex stream full"), text.rfind("vertex stream full"));  // once per batch
    EXPECT_NE(text.find("vertex stream full"), std::string::npos);
}

TEST_F(Batch, ShaderSizesComeFromTheFirstImageOrTheDefaultImage) {
    EXPECT_EQ(RE_GetShaderWidth(0), 16);
    EXPECT_EQ(RE_GetShaderHeight(0), 16);
    EXPECT_EQ(re->GetShaderWidth(0), 16);
    // A shader without stages has no first image to take a size from, so the default image stands
    // in.
    CodeShader fogOnly(0);
    EXPECT_EQ(R_ShaderSizeImage(&fogOnly.shader), tr.defaultImage);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

/* ------------------------------------------------------- dynamic lights */

// A light over one of two far-apart triangles: only the triangle it reaches
// is drawn again with the light's image, additively for an additive light.
TEST_F(Batch, DynamicLightsDrawTheTrianglesTheyReach) {
    CodeShader cs;
    Begin(cs, 6, {0, 1, 2, 3, 4, 5});
    const float at[6][2] = {{0, 0}, {10, 0}, {0, 10}, {500, 500}, {510, 500}, {500, 510}};
    // The second triangle lies some 500 units away on both axes, far beyond the radius of 40,
    // while the light hangs 20 above the first one.
    for (int i = 0; i < 6; i++) tess.xyz[i][0] = at[i][0], tess.xyz[i][1] = at[i][1], tess.xyz[i][2] = 0;
    rb_numDlights = 2;
    rb_dlights[0] = tessDlight_t{{5, 5, 20}, 40, {1, 0.5f, 0}, qtrue};
    rb_dlights[1] = tessDlight_t{{-900, 0, 0}, 10, {1, 1, 1}, qfalse};  // bit not set
    // Bit n selects rb_dlights[n], so 1 picks the first light and leaves the second out.
    tess.dlightBits = 1;
    glRecord.Clear();
    RB_EndSurface();
    std::vector<double> counts;
    // args[1] is the index count of a draw.
    for (const GLCall &c : glRecord.calls)
        if (c.name == "glDrawElements") counts.push_back(c.args[1]);
    EXPECT_EQ(counts, (std::vector<double>{6, 3}));  // the stage, then the light on one triangle
    EXPECT_EQ(backEnd.pc.c_dlightIndexes, 3);
    // one-one blending at equal depth for an additive light
    EXPECT_EQ(glState.glStateBits, (uint32_t)(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE | GLS_DEPTHFUNC_EQUAL));
    // The light list is global; emptying it keeps these lights out of later batches.
    rb_numDlights = 0;
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

/* -------------------------------------------------- dedicated iterators */

// The two fast paths draw their one stage straight from the batch's own
// arrays (stride 16), with no generators run.
TEST_F(Batch, FastPathsDrawFromTheBatchArrays) {
    for (auto iterator : {RB_StageIteratorLightmappedMultitexture, RB_StageIteratorVertexLitTexturedUnfogged}) {
        bool lightmapped = iterator == RB_StageIteratorLightmappedMultitexture;
        SCOPED_TRACE(lightmapped ? "lightmapped multitexture" : "vertex lit");
        CodeShader cs;
        cs.shader.optimalStageIteratorFunc = iterator;
        // Both iterators get the second bundle, but just the multitexture one may use it: two
        // texture coordinate pointers and a switch of texture unit, against one pointer and no
        // switch.
        cs.stage().bundle[1].image[0] = tr.identityLightImage;
        cs.stage().bundle[1].isLightmap = 1;
        Begin(cs, 4, {0, 1, 2, 2, 1, 3});
        // A filler that a colour generator would overwrite; it must survive the draw.
        memset(tess.colors, 9, sizeof(tess.colors));
        glRecord.Clear();
        RB_EndSurface();
        EXPECT_EQ(glRecord.Count("glDrawElements"), 1);
        std::vector<double> strides;
        for (const GLCall &c : glRecord.calls)
            if (c.name == "glTexCoordPointer") strides.push_back(c.args[2]);
        EXPECT_EQ(strides, lightmapped ? (std::vector<double>{16, 16}) : (std::vector<double>{16}));
        EXPECT_EQ(glRecord.Count("glActiveTextureARB") > 0, lightmapped);
        EXPECT_EQ(tess.colors[0][0], 9);  // no colour generator ran (no entity to light by)
    }
}

}  // namespace
}  // namespace tw
