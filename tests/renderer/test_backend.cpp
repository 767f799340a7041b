// The back end's GL state cache and command loop on the recording table:
// which GL calls a state change issues, what the cache refuses, and where
// a list stops.
#include "renderer_harness.h"

namespace tw {
namespace {

using StateCache = RecordingRenderer;

// The cache is an exclusive-or: only bits that differ between the cached word and the new one may
// cause calls. 0x500 to 0x400 differs in 0x100 and issues glDepthMask alone. Going back from 0x565
// to 0x500 needs just glDisable, since the blend factors do not matter once blending is off.
TEST_F(StateCache, StateWordsIssueOnlyTheirChanges) {
    struct Case {
        uint32_t from, to;
        std::vector<std::string> calls;
    } cases[] = {
        {0x500, 0x500, {}},
        {0x500, 0x400, {"glDepthMask"}},
        {0x500, 0x100, {"glEnable"}},
        {0x500, 0x565, {"glEnable", "glBlendFunc"}},
        {0x565, 0x500, {"glDisable"}},
        {0x500, 0x20500, {"glDepthFunc"}},
        {0x500, 0x1500, {"glPolygonMode"}},
        {0x500, 0x10000500, {"glEnable", "glAlphaFunc"}},
        {0x10000500, 0x500, {"glDisable"}},
        {0x500, 0x30000500, {}},
    };
    for (const Case &c : cases) {
        glState.glStateBits = c.from;
        glRecord.Clear();
        GL_State(c.to);
        EXPECT_EQ(glRecord.Names(), c.calls) << std::hex << c.from << " -> " << c.to;
        EXPECT_EQ(glState.glStateBits, c.to);
        // The repeat proves the new word was stored, also for 0x30000500, which issues nothing the
        // first time either.
        glRecord.Clear();
        GL_State(c.to);
        EXPECT_TRUE(glRecord.calls.empty()) << "repeat of " << std::hex << c.to;
    }
}

// The low hex digit selects the source factor and the next one the destination. The same digit can
// mean different factors: 3 is GL_DST_COLOR as a source in 0x83 but GL_SRC_COLOR as a destination
// in 0x39.
TEST_F(StateCache, BlendFactorsMapToGL) {
    struct Case {
        uint32_t bits;
        double src, dst;
    } cases[] = {{0x21, GL_ZERO, GL_ONE},          {0x12, GL_ONE, GL_ZERO},
                 {0x65, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                 {0x83, GL_DST_COLOR, GL_ONE_MINUS_DST_ALPHA},
                 {0x39, GL_SRC_ALPHA_SATURATE, GL_SRC_COLOR}};
    for (const Case &c : cases) {
        // A cached word of 0 differs from every case in its blend bits, so glBlendFunc has to be
        // issued.
        glState.glStateBits = 0;
        glRecord.Clear();
        GL_State(c.bits);
        ASSERT_EQ(glRecord.Count("glBlendFunc"), 1);
        for (const GLCall &call : glRecord.calls)
            if (call.name == "glBlendFunc") {
                EXPECT_EQ(call.args, (std::vector<double>{c.src, c.dst})) << c.bits;
            }
    }
}

// Once either blend digit is set, both must be valid. 0x60 lacks a source and 0x05 a destination,
// while 0x6A and 0x95 hold digits outside the known factors.
TEST_F(StateCache, InvalidBlendFieldsAreDropErrors) {
    struct Case {
        uint32_t bits;
        const char *message;
    } cases[] = {{0x60, "GL_State: invalid src blend state bits\n"},
                 {0x6A, "GL_State: invalid src blend state bits\n"},
                 {0x05, "GL_State: invalid dst blend state bits\n"},
                 {0x95, "GL_State: invalid dst blend state bits\n"}};
    for (const Case &c : cases) {
        glState.glStateBits = 0;
        ExpectDrop([&] { GL_State(c.bits); }, c.message);
    }
}

TEST_F(StateCache, TextureUnitsAndEnvironments) {
    glRecord.Clear();
    GL_SelectTexture(1);
    GL_SelectTexture(1);
    EXPECT_EQ(glRecord.Names(), (std::vector<std::string>{"glActiveTextureARB", "glClientActiveTextureARB"}));
    ExpectDrop([] { GL_SelectTexture(2); }, "GL_SelectTexture: unit = 2");
    // Unit 0 is selected again so that the environment calls below land in texEnv[0], the entry
    // checked at the end.
    GL_SelectTexture(0);

    glRecord.Clear();
    GL_TexEnv(GL_REPLACE);
    GL_TexEnv(GL_REPLACE);
    EXPECT_EQ(glRecord.Count("glTexEnvf"), 1);
    // a refused mode must not reach the cache: the second try is refused too
    for (int i = 0; i < 2; i++) ExpectDrop([] { GL_TexEnv(0x1234); }, "GL_TexEnv: invalid env '4660' passed\n");
    EXPECT_EQ(glState.texEnv[0], GL_REPLACE);
}

TEST_F(StateCache, CullModesAndMirrors) {
    struct Case {
        bool mirror;
        int mode;
        std::vector<std::string> calls;
        double face;
    } cases[] = {{false, 0, {"glEnable", "glCullFace"}, GL_FRONT},
                 {false, 1, {"glEnable", "glCullFace"}, GL_BACK},
                 {true, 1, {"glEnable", "glCullFace"}, GL_FRONT},
                 {false, 2, {"glDisable"}, 0}};
    for (const Case &c : cases) {
        // No mode equals -1, so the first call cannot be taken for a repeat and must reach GL.
        glState.faceCulling = -1;
        backEnd.mirror = c.mirror;
        glRecord.Clear();
        GL_SetCullMode(c.mode);
        EXPECT_EQ(glRecord.Names(), c.calls);
        // A face of 0 marks the case that ends in glDisable, whose argument is not a face.
        if (c.face) {
            EXPECT_EQ(glRecord.calls.back().args[0], c.face);
        }
        glRecord.Clear();
        GL_SetCullMode(c.mode);
        EXPECT_TRUE(glRecord.calls.empty());
    }
    backEnd.mirror = qfalse;
}

TEST_F(StateCache, BindingANullImageBindsTheDefault) {
    // With 0 cached the null bind is a change and goes out with the default image's texnum.
    // Binding that image by its pointer then finds the same number and is dropped.
    glState.currenttextures[0] = 0;
    glRecord.Clear();
    GL_Bind(nullptr);
    GL_Bind(tr.defaultImage);
    ASSERT_EQ(glRecord.Count("glBindTexture"), 1);
    EXPECT_EQ(glRecord.calls[0].args[1], tr.defaultImage->texnum);
}

TEST_F(StateCache, AnUnknownIdEndsTheList) {
    int32_t list[16] = {};
    drawBufferCommand_t first = {RCMD_DRAW_BUFFER, GL_BACK};
    memcpy(list, &first, sizeof(first));
    // The first record fills words 0 and 1, so the loop reads the 9 as the next command id. Had it
    // skipped that word and gone on, the record at word 3 would bring the count to 2.
    list[2] = 9;
    memcpy(list + 3, &first, sizeof(first));
    glRecord.Clear();
    RB_ExecuteRenderCommands(list);
    EXPECT_EQ(glRecord.Count("glDrawBuffer"), 1);
}

TEST_F(StateCache, SetColorRecordsTheTwoDColour) {
    setColorCommand_t cmd = {RCMD_SET_COLOR, {1, 0.5f, 0, 0.25f}};
    int32_t list[8] = {};
    memcpy(list, &cmd, sizeof(cmd));
    RB_ExecuteRenderCommands(list);
    // Components are scaled by 255 and truncated, not rounded: 0.5 gives 127.5 and so 127, 0.25
    // gives 63.75 and so 63.
    EXPECT_EQ(backEnd.color2D[0], 255);
    EXPECT_EQ(backEnd.color2D[1], 127);
    EXPECT_EQ(backEnd.color2D[2], 0);
    EXPECT_EQ(backEnd.color2D[3], 63);
}

}  // namespace
}  // namespace tw
