// The render thread: the same frames drawn with the back end on its own
// thread give byte-identical screenshots.
#include <filesystem>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "ref_harness.h"
#include "renderer_harness.h"

namespace tw {
namespace {

using RenderThread = GLRenderer;

TEST_F(RenderThread, ScreenshotsMatchTheSingleThreadedOnes) {
    std::vector<unsigned char> checker(16 * 16 * 4);
    for (size_t i = 0; i < checker.size(); i++) checker[i] = (unsigned char)(i * 7);
    auto frames = [&](const char *name) {
        Cvar_Set("r_clear", "1");
        for (int i = 0; i < 3; i++)
            Frame([&] {
                re->DrawStretchRaw(10 + i, 20, 200, 100, 16, 16, 0, checker.data());
                if (i == 2) Cmd_ExecuteString(va("screenshot %s", name));
            });
        re->BeginFrame(0);
        re->EndFrame(nullptr, nullptr);
    };
    EXPECT_EQ(glConfig.smpActive, 0);
    frames("single");
    re->Shutdown(qtrue);
    Cvar_Set("r_smp", "1");
    {
        PrintCapture capture;
        re = RH_StartRenderer(&config);
        ASSERT_NE(re, nullptr);
        EXPECT_NE(capture.text().find("Trying SMP acceleration...\n...succeeded.\n"), std::string::npos);
    }
    EXPECT_EQ(glConfig.smpActive, 1);
    EXPECT_NE(backEndData[1], nullptr);
    frames("threaded");
    R_SyncRenderThread();
    std::string shots = dir.file(std::string(BASEGAME) + "/screenshots/");
    std::vector<unsigned char> a = ReadFile(shots + "single.tga"), b = ReadFile(shots + "threaded.tga");
    ASSERT_EQ(a.size(), 921618u);
    EXPECT_TRUE(a == b);
}

// The scissor and the 2D colour touch GL at once: called between frames,
// while the back end on its thread may hold the context, they must first
// take it back, or the threaded frame loses what the single-threaded one
// keeps.
TEST_F(RenderThread, TwoDColourAndScissorSyncFirst) {
    auto frames = [&](const char *name) {
        Frame([&] {
            re->Set2DWindow(0, 0, 640, 480, 0, 640, 480, 0, 0, 1);
            glt.ClearColor(0, 0, 0, 1);
            glt.Clear(GL_COLOR_BUFFER_BIT);
        });
        re->Scissor(100, 100, 50, 40);
        const float c[4] = {1, 0.5f, 0.25f, 1};
        re->SetColor(c);
        Frame([&] {
            re->DrawBox(0, 0, 640, 480);
            Cmd_ExecuteString(va("screenshot %s", name));
        });
        re->Scissor(0, 0, 640, 480);
        re->BeginFrame(0);
        re->EndFrame(nullptr, nullptr);
    };
    frames("single");
    re->Shutdown(qtrue);
    Cvar_Set("r_smp", "1");
    re = RH_StartRenderer(&config);
    ASSERT_NE(re, nullptr);
    ASSERT_EQ(glConfig.smpActive, 1);
    frames("threaded");
    R_SyncRenderThread();
    std::string shots = dir.file(std::string(BASEGAME) + "/screenshots/");
    std::vector<unsigned char> a = ReadFile(shots + "single.tga"), b = ReadFile(shots + "threaded.tga");
    ASSERT_EQ(a.size(), 921618u);
    // the box shows only inside the scissor: 50 x 40 pixels of its colour
    int lit = 0;
    for (size_t i = 18; i + 2 < a.size(); i += 3) lit += a[i + 2] == 255;
    EXPECT_EQ(lit, 50 * 40);
    EXPECT_TRUE(a == b);
}

}  // namespace
}  // namespace tw
