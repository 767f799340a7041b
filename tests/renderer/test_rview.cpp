// rview end to end: the command line runs as commands over real frames.
#include <filesystem>
#include <fstream>

#include "ref_harness.h"

#include "renderer_harness.h"
#include "view_scenes.h"

namespace tw {
namespace {

// Runs rview as a child process in a fresh folder and reads its screenshot back through two
// separate model commands: one summarises the whole picture, the other gives raw bytes for
// checking the colour itself.
TEST(Rview, ClearAndScreenshotWriteOneColour) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("Tarnwheel"));
    // Start-up fails without this file, as the last test here shows, so it has to be in place
    // before the run.
    std::filesystem::copy_file(std::string(SAMPLE_DATA_DIR) + "/Tarnwheel/default.cfg", dir.file("Tarnwheel/default.cfg"));
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // Both paths name the temporary folder, so the config is read and the screenshot written
    // there. The folder starts empty, which is why the first shot is number 0000.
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
    // Guards the indexing below. Looking at the first pixel is enough, since the check above
    // expects a single colour throughout.
    ASSERT_GE(pil.size(), 4u);
    EXPECT_EQ((std::vector<int>{pil[0], pil[1], pil[2]}), (std::vector<int>{255, 0, 128}));
}

// The acceptance scene: a sprite, a beam and a polygon over a black
// backdrop, drawn by rview and screenshot, against the Python model's
// picture with the edges masked.
TEST(Rview, ASceneScriptDrawsThePredictedPicture) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("Tarnwheel/scripts"));
    std::filesystem::copy_file(std::string(SAMPLE_DATA_DIR) + "/Tarnwheel/default.cfg", dir.file("Tarnwheel/default.cfg"));
    {
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete on disk before rview starts.
        std::ofstream(dir.file("Tarnwheel/scripts/views.shader")) << kViewShaderScript;
        std::ofstream(dir.file("scene.txt")) << kBackdrop << kSpriteLine << kBeamLine << kTriangleLine;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    RunResult r = RunProgram(RVIEW_PATH,
                             {"+set", "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path(), "+set",
                              "r_ignorehwgamma", "1", "+set", "rv_frames", "3", "+scene", dir.file("scene.txt"),
                              "+screenshot", "+quit"},
                             dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string shot = dir.file("Tarnwheel/screenshots/shot0000.tga");
    ASSERT_TRUE(std::filesystem::exists(shot)) << r.output;
    // The model writes the prediction and its own copy of the screenshot. The comparison below
    // uses that pair, not the shot itself, so the masked edges drop out of both.
    RunResult model = RunProgram(SYSTEM_PYTHON,
                                 {std::string(TEST_SOURCE_DIR) + "/renderer/view_model.py", "predict",
                                  dir.file("scene.txt"), shot, dir.file("expected.png"), dir.file("actual.png")},
                                 "", "", 60000);
    ASSERT_EQ(model.exitCode, 0) << model.output;
    // The model prints a pixel count, which must stay under 15360, a twentieth of the picture; a
    // larger mask could hide real differences.
    EXPECT_LT(std::stoi(model.output), 640 * 480 / 20);  // the mask is edges only
    // AE counts the pixels that differ by more than the fuzz, and "null:" discards the difference
    // image.
    RunResult compare = RunProgram("/usr/bin/compare",
                                   {"-metric", "AE", "-fuzz", "2%", dir.file("actual.png"), dir.file("expected.png"),
                                    "null:"},
                                   "", "", 60000);
    EXPECT_EQ(compare.output, "0") << compare.output;
}

TEST(Rview, ABadSceneScriptNamesItsLine) {
    RH_Scene scene;
    std::string error;
    // Comment and blank lines are accepted, and the camera line after them is still read.
    EXPECT_TRUE(RH_ParseScene("# nothing\n\ncamera 1 2 3\n", &scene, &error));
    EXPECT_EQ(scene.camera[2], 3);
    const struct {
        const char *text, *error;
    } cases[] = {
        {"sprite 1 2 3\n", "line 1: cannot read \"sprite\""},
        {"camera 0 0 0\npoly flat 2 0 0 0 0 0 1 1 1 1 0 0 0 0 0 1 1 1 1\n", "line 2: cannot read \"poly\""},
        {"poly flat 3 0 0 0 0 0 1 1 1 300 0 0 0 0 0 1 1 1 1 0 0 0 0 0 1 1 1 1\n", "line 1: cannot read \"poly\""},
        {"beam 0 0 0 1 1 nan s\n", "line 1: cannot read \"beam\""},
        {"sprite 0 0 0 8 0 s thirdperson\n", "line 1: cannot read \"sprite\""},
        {"teapot\n", "line 1: cannot read \"teapot\""},
    };
    // A poly vertex takes nine numbers: the second case gives two full vertices, the third gives
    // three with 300 as the first one's last number.
    for (const auto &c : cases) {
        RH_Scene s;
        EXPECT_FALSE(RH_ParseScene(c.text, &s, &error)) << c.text;
        // The string is shared by all cases, but neighbouring messages differ, so one left over
        // from the previous case would fail here.
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// No +quit is passed, so the error alone has to end the process.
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
