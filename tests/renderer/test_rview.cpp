// rview end to end: the command line runs as commands over real frames.
#include <filesystem>

#include "renderer_harness.h"

namespace tw {
namespace {

TEST(Rview, ClearAndScreenshotWriteOneColour) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("Tarnwheel"));
    std::filesystem::copy_file(std::string(SAMPLE_DATA_DIR) + "/Tarnwheel/default.cfg", dir.file("Tarnwheel/default.cfg"));
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    RunResult r = RunProgram(RVIEW_PATH,
                             {"+set", "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path(), "+set", "r_clear",
                              "1", "+screenshot", "+quit"},
                             dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Wrote screenshots/shot0000.tga"), std::string::npos);
    std::string shot = dir.file("Tarnwheel/screenshots/shot0000.tga");
    ASSERT_TRUE(std::filesystem::exists(shot));
    // one colour in the whole picture
    EXPECT_EQ(RunModel({"tga", shot}), "640 480 1\n");
    RunModel({"decode", shot, dir.file("pil.raw")});
    std::vector<unsigned char> pil = ReadFile(dir.file("pil.raw"));
    ASSERT_GE(pil.size(), 4u);
    EXPECT_EQ((std::vector<int>{pil[0], pil[1], pil[2]}), (std::vector<int>{255, 0, 128}));
}

TEST(Rview, AnErrorEndsWithAStatus) {
    TempDir dir;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // no default.cfg in the base folder
    RunResult r = RunProgram(RVIEW_PATH, {"+set", "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path()}, dir.path());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("Couldn't load default.cfg"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tw
