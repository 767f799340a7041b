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

}  // namespace
}  // namespace tw
