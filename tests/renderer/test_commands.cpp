// The render command list and the frame bracket, on the recording table:
// list boundaries, the swap record's reserve, the draw buffer, stereo,
// skipping the back end, r_speeds, and fatal GL errors at frame start.
#include "client/cl_local.h"
#include "core/cmd.h"
#include "core/strutil.h"
#include "renderer_harness.h"

namespace tw {
namespace {

using CommandQueue = RecordingRenderer;

// A request fits while used + bytes is at most 262140: 262124 + 16 just fits, one byte more does
// not. A request of no bytes succeeds even on a full list.
TEST_F(CommandQueue, RequestBoundaries) {
    renderCommandList_t *list = &backEndData[tr.smpFrame]->commands;
    list->used = 0;
    EXPECT_NE(R_GetCommandBuffer(262140), nullptr);
    EXPECT_EQ(list->used, 262140);
    struct Case {
        int used, bytes;
        bool fits;
    } cases[] = {{262124, 16, true}, {262124, 17, false}, {0, 262140, true}, {262140, 1, false}, {262140, 0, true}};
    for (const Case &c : cases) {
        list->used = c.used;
        void *p = R_GetCommandBuffer(c.bytes);
        EXPECT_EQ(p != nullptr, c.fits) << c.used << " + " << c.bytes;
        // A refused request must leave the fill level alone, or the list would run on into bytes
        // nobody wrote.
        EXPECT_EQ(list->used, c.fits ? c.used + c.bytes : c.used);
    }
    // The bytes reserved above were never filled with records, so the list is emptied before
    // anything can run it.
    list->used = 0;
}

// Such a request could not fit even an empty list, so it ends the program, where a list that is
// merely full returns null. EXPECT_EXIT runs the call in a child process, and the test itself goes
// on.
TEST_F(CommandQueue, ARequestLargerThanTheListIsFatal) {
    EXPECT_EXIT(R_GetCommandBuffer(262141), ::testing::ExitedWithCode(1), "R_GetCommandBuffer: bad size 262141");
}

TEST_F(CommandQueue, AFullListStillShowsItsFrame) {
    re->BeginRegistration(&config);
    re->BeginFrame(0);
    // BeginFrame has already queued the draw buffer record, which is why the list does not start
    // empty here.
    renderCommandList_t *list = &backEndData[tr.smpFrame]->commands;
    // views and a colour to exactly the last byte a request may take
    ASSERT_EQ(list->used, (int)sizeof(drawBufferCommand_t));
    // as many views as leave a whole number of colours to fill the rest
    const int room = MAX_RENDER_COMMANDS - 4 - list->used;
    int views = room / (int)sizeof(drawSurfsCommand_t);
    while ((room - views * (int)sizeof(drawSurfsCommand_t)) % (int)sizeof(setColorCommand_t)) views--;
    // The countdown has no lower bound of its own, so a result of zero or less would mean that no
    // mix of views and colours fills the list exactly.
    ASSERT_GT(views, 0);
    for (int i = 0; i < views; i++) {
        drawSurfsCommand_t *cmd = (drawSurfsCommand_t *)R_GetCommandBuffer(sizeof(drawSurfsCommand_t));
        ASSERT_NE(cmd, nullptr) << i;
        *cmd = {RCMD_DRAW_SURFACES, nullptr, 0, {}, {}};
    }
    while (list->used < MAX_RENDER_COMMANDS - 4) R_QueueSetColor(nullptr);
    ASSERT_EQ(list->used, MAX_RENDER_COMMANDS - 4);
    // Ordinary requests are now refused down to four bytes, yet EndFrame must still find space for
    // its swap record.
    EXPECT_EQ(R_GetCommandBuffer(sizeof(drawSurfsCommand_t)), nullptr);
    EXPECT_EQ(R_GetCommandBuffer(4), nullptr);
    glRecord.Clear();
    // a view leaves the pipeline marked finished, so the swap shows itself
    // by reading the stencil instead
    Cvar_Set("r_measureOverdraw", "1");
    re->EndFrame(nullptr, nullptr);
    Cvar_Set("r_measureOverdraw", "0");
    EXPECT_EQ(glRecord.Count("glDrawBuffer"), 1);
    EXPECT_EQ(glRecord.Count("glReadPixels"), 1) << "the swap record ran";
}

// Null pointers only suppress the report: both times go back to 0 all the same. In the second
// frame the -1 in back shows whether EndFrame wrote it, as a measured time cannot be negative.
TEST_F(CommandQueue, EndFrameReportsAndResetsTheTimes) {
    re->BeginRegistration(&config);
    tr.frontEndMsec = 7;
    re->BeginFrame(0);
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(tr.frontEndMsec, 0);
    EXPECT_EQ(backEnd.pc.msec, 0);
    tr.frontEndMsec = 5;
    int front = -1, back = -1;
    re->BeginFrame(0);
    re->EndFrame(&front, &back);
    EXPECT_EQ(front, 5);
    EXPECT_GE(back, 0);
}

// The record is not cleared first, so the test also relies on the fixture handing it over empty.
TEST_F(CommandQueue, NothingBeforeRegistration) {
    tr.registered = qfalse;
    re->BeginFrame(0);
    re->EndFrame(nullptr, nullptr);
    EXPECT_TRUE(glRecord.calls.empty());
}

// No screen update may draw while a level registers: the client's screen is
// not ready from the start of registration (the level's memory is freed
// under it) to its end, and ready again after. A screen never started is
// not made ready by it.
bool readyAtLevelFree;
// LevelFree is a plain function pointer without arguments, so the hook can pass its finding on
// only through a global.
void RecordReadiness(void) { readyAtLevelFree = SCR_ScreenReady(); }

TEST_F(CommandQueue, RegistrationHoldsTheScreenUpdateOff) {
    // The import table is shared by the whole program, so the old hook is kept and put back at the
    // end.
    void (*const savedFree)(void) = ri.LevelFree;
    ri.LevelFree = RecordReadiness;
    glconfig_t config;
    // The screen is marked ready without SCR_Init having run. Registration must clear that mark
    // and, for a screen never started, not set it again.
    SCR_SetScreenReady(qtrue);
    re->BeginRegistration(&config);
    EXPECT_FALSE(SCR_ScreenReady()) << "the screen was never started";
    SCR_Init();
    // Preset to true, so the check below fails if registration never calls the hook.
    readyAtLevelFree = true;
    re->BeginRegistration(&config);
    EXPECT_FALSE(readyAtLevelFree);
    EXPECT_TRUE(SCR_ScreenReady());
    ri.LevelFree = savedFree;
}

// The name is compared without regard to case, and an unknown one such as "front" falls back to
// GL_BACK. The cvar is set before BeginFrame because that is where the draw buffer record is
// queued.
TEST_F(CommandQueue, DrawBufferFollowsTheCvar) {
    re->BeginRegistration(&config);
    struct Case {
        const char *value;
        double buffer;
    } cases[] = {{"GL_BACK", GL_BACK}, {"gl_front", GL_FRONT}, {"GL_FRONT", GL_FRONT}, {"front", GL_BACK}};
    for (const Case &c : cases) {
        Cvar_Set("r_drawBuffer", c.value);
        glRecord.Clear();
        re->BeginFrame(0);
        re->EndFrame(nullptr, nullptr);
        // Without this count the loop below would pass on a frame that issued no glDrawBuffer at
        // all.
        ASSERT_EQ(glRecord.Count("glDrawBuffer"), 1);
        for (const GLCall &call : glRecord.calls)
            if (call.name == "glDrawBuffer") {
                EXPECT_EQ(call.args[0], c.buffer) << c.value;
            }
    }
}

// Frame 1 is the left eye and 2 the right. Frame 0 belongs to mono rendering, so BeginFrame treats
// a frame number that does not match stereoEnabled as fatal, in both directions.
TEST_F(CommandQueue, StereoFramesSelectEachEye) {
    re->BeginRegistration(&config);
    glConfig.stereoEnabled = 1;
    for (int frame : {1, 2}) {
        glRecord.Clear();
        re->BeginFrame(frame);
        re->EndFrame(nullptr, nullptr);
        for (const GLCall &call : glRecord.calls)
            if (call.name == "glDrawBuffer") {
                EXPECT_EQ(call.args[0], frame == 1 ? GL_BACK_LEFT : GL_BACK_RIGHT);
            }
    }
    EXPECT_EXIT(re->BeginFrame(0), ::testing::ExitedWithCode(1), "Stereo is enabled, but stereoFrame was 0");
    glConfig.stereoEnabled = 0;
    EXPECT_EXIT(re->BeginFrame(1), ::testing::ExitedWithCode(1), "Stereo is disabled, but stereoFrame was 1");
}

TEST_F(CommandQueue, AGLErrorAtFrameStartIsFatal) {
    re->BeginRegistration(&config);
    // The error is planted after registration, so it is BeginFrame that meets it. The expected
    // message is a regular expression, hence the escaped parentheses; 0x500 is GL_INVALID_ENUM in
    // hex.
    glRecord.nextError = GL_INVALID_ENUM;
    EXPECT_EXIT(re->BeginFrame(0), ::testing::ExitedWithCode(1), "glGetError\\(\\) failed \\(0x500\\)");
}

// Known errors are reported by name, others as a decimal number: 0x1234 becomes 4660.
TEST_F(CommandQueue, CheckErrorsNamesTheErrorOrIgnoresIt) {
    struct Case {
        GLenum error;
        const char *message;
    } cases[] = {{GL_OUT_OF_MEMORY, "GL_CheckErrors: GL_OUT_OF_MEMORY"},
                 {GL_STACK_UNDERFLOW, "GL_CheckErrors: GL_STACK_UNDERFLOW"},
                 {0x1234, "GL_CheckErrors: 4660"}};
    for (const Case &c : cases) {
        glRecord.nextError = c.error;
        EXPECT_EXIT(GL_CheckErrors(), ::testing::ExitedWithCode(1), c.message);
    }
    Cvar_Set("r_ignoreGLErrors", "1");
    glRecord.nextError = GL_INVALID_VALUE;
    GL_CheckErrors();
    // Ignoring an error still means fetching it from GL. Left unread, it would turn up at a later
    // check and be blamed on the wrong call.
    EXPECT_EQ(glRecord.nextError, (GLenum)GL_NO_ERROR) << "the error was read and let pass";
}

// With the back end skipped the queued records are dropped unexecuted, but the counters are still
// printed and the list is emptied. Otherwise records would pile up from frame to frame.
TEST_F(CommandQueue, SkippingTheBackEndDrawsNothingButCounts) {
    re->BeginRegistration(&config);
    Cvar_Set("r_skipBackEnd", "1");
    Cvar_Set("r_speeds", "3");
    PrintCapture capture;
    re->BeginFrame(0);
    re->EndFrame(nullptr, nullptr);
    EXPECT_EQ(glRecord.Count("glDrawBuffer"), 0);
    EXPECT_EQ(glRecord.Count("glFinish"), 0);
    EXPECT_NE(capture.text().find("viewcluster: -1\n"), std::string::npos);
    EXPECT_EQ(backEndData[tr.smpFrame]->commands.used, 0);
}

TEST_F(CommandQueue, SpeedsPrintTheirLinesAndReset) {
    re->BeginRegistration(&config);
    struct Case {
        int speeds;
        const char *line;
    } cases[] = {
        {1, "3/2 shaders/surfs 0 leafs 10 verts 4/5 tris 0.00 mtex 0.00 dc\n"},
        {2, "(patch) 0 sin 0 sclip  0 sout 0 bin 0 bclip 0 bout\n(md3) 0 sin 0 sclip  0 sout 0 bin 0 bclip 0 bout\n"},
        {3, "viewcluster: -1\n"},
        {4, "dlight srf:0  culled:0  verts:6  tris:1\n"},
        {5, "zFar: 0\n"},
        {6, "flare adds:1 tests:2 renders:3\n"},
    };
    // Triangles are indexes divided by three: 12 and 15 indexes print as 4/5 tris, and 3 dlight
    // indexes as 1. The whole captured text is compared, so each r_speeds value must print its own
    // line and nothing else.
    for (const Case &c : cases) {
        Cvar_Set("r_speeds", va("%d", c.speeds));
        // The counters are filled anew for each case because R_PerformanceCounters clears them.
        backEnd.pc.c_shaders = 3, backEnd.pc.c_surfaces = 2, backEnd.pc.c_vertexes = 10;
        backEnd.pc.c_indexes = 12, backEnd.pc.c_totalIndexes = 15;
        backEnd.pc.c_dlightVertexes = 6, backEnd.pc.c_dlightIndexes = 3;
        backEnd.pc.c_flareAdds = 1, backEnd.pc.c_flareTests = 2, backEnd.pc.c_flareRenders = 3;
        tr.frameCount = -5;  // no image counts as used this frame
        PrintCapture capture;
        R_PerformanceCounters();
        EXPECT_EQ(capture.text(), c.line) << c.speeds;
        // Both counters were positive before the call, so a sum of 0 shows that each was cleared.
        EXPECT_EQ(backEnd.pc.c_shaders + backEnd.pc.c_flareAdds, 0);
    }
}

// Saving takes a copy: the live counter moves on to 1 while the saved one keeps 42.
TEST_F(CommandQueue, SavedCountersStayUntilTheNextSave) {
    backEnd.pc.c_surfaces = 42;
    re->SavePerformanceCounters();
    backEnd.pc.c_surfaces = 1;
    EXPECT_EQ(backEnd.savedPc.c_surfaces, 42);
}

}  // namespace
}  // namespace tw
