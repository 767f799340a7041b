// Screenshots and level shots: the TGA against the frame and PIL, a window
// whose rows GL would pad, naming and counters, two shots in one frame, a
// dropped shot, JPEG quality and the level shot's box filter.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "renderer_harness.h"

namespace tw {
namespace {

// Draws a small checker into a frame, runs the screenshot commands and compares the files with
// GL's own read-back and with a Python model. A normal shot is only queued by its command and is
// written when the frame ends, so the order of BeginFrame, command and EndFrame matters; a level
// shot reads the buffer at once. The naming tests use the recording renderer instead, since there
// only file names and messages count.
static std::vector<unsigned char> Checker() {
    std::vector<unsigned char> c(8 * 8 * 4);
    for (int i = 0; i < 64; i++) {
        bool dark = ((i % 8) + (i / 8)) & 1;
        // Blue rises by 4 per texel, from 0 to 252, so no two texels are equal and a flipped or
        // shifted picture can't pass as the right one.
        c[i * 4] = dark ? 10 : 250, c[i * 4 + 1] = dark ? 90 : 30, c[i * 4 + 2] = (unsigned char)(i * 4), c[i * 4 + 3] = 255;
    }
    return c;
}

class Screenshots : public GLRenderer {
protected:
    std::string Home(const std::string &rel) { return dir.file(std::string(BASEGAME) + "/" + rel); }
    // The picture leaves part of the window uncovered, and r_clear fills that with a known colour
    // which the wide test reads back.
    void DrawScene() {
        static std::vector<unsigned char> checker = Checker();
        Cvar_Set("r_clear", "1");
        re->DrawStretchRaw(20, 10, 300, 200, 8, 8, 0, checker.data());
    }
};

TEST_F(Screenshots, TGAHoldsTheFrameAsGLAndPILSeeIt) {
    Cmd_ExecuteString("screenshot");  // asked before the frame: captures it
    Frame([&] { DrawScene(); });
    std::vector<unsigned char> file = ReadFile(Home("screenshots/shot0000.tga"));
    // 640 * 480 * 3 bytes of pixels and 18 of header. In the header, sizes are low byte first: 128
    // + 2 * 256 = 640 and 224 + 1 * 256 = 480.
    ASSERT_EQ(file.size(), 921618u);
    std::vector<unsigned char> header(file.begin(), file.begin() + 18);
    EXPECT_EQ(header, (std::vector<unsigned char>{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 2, 224, 1, 24, 0}));
    std::vector<unsigned char> screen = ReadScreen();
    // the file is BGR, bottom row first
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 5) {
            // ReadScreen gives the top row first, so screen row 0 is file row 479.
            const unsigned char *f = &file[18 + ((size_t)(479 - y) * 640 + x) * 3];
            const unsigned char *s = &screen[((size_t)y * 640 + x) * 3];
            ASSERT_EQ((std::vector<int>{f[2], f[1], f[0]}), (std::vector<int>{s[0], s[1], s[2]})) << x << "," << y;
        }
    RunModel({"decode", Home("screenshots/shot0000.tga"), dir.file("pil.raw")});
    std::vector<unsigned char> pil = ReadFile(dir.file("pil.raw"));
    ASSERT_EQ(pil.size(), 640u * 480 * 4);
    // The step of 331 is no divisor of the row length, so the samples wander over the columns.
    // PIL's pixels take 4 bytes, the screen's 3.
    for (size_t i = 0; i < 640 * 480; i += 331)
        ASSERT_EQ((std::vector<int>{pil[i * 4], pil[i * 4 + 1], pil[i * 4 + 2]}),
                  (std::vector<int>{screen[i * 3], screen[i * 3 + 1], screen[i * 3 + 2]}));
}

// The size must be set before the renderer starts. A row of 854 pixels is 2562 bytes, not a
// multiple of 4, so GL's default pack alignment would pad it to 2564.
class WideScreenshots : public Screenshots {
    void BeforeStart() override {
        Cvar_Set("r_mode", "-1");
        Cvar_Set("r_customwidth", "854");
        Cvar_Set("r_customheight", "480");
    }
};

TEST_F(WideScreenshots, RowsOfOddLengthAreReadPacked) {
    ASSERT_EQ(glConfig.vidWidth, 854);
    Frame([&] {
        DrawScene();
        Cmd_ExecuteString("screenshot wide");
        Cmd_ExecuteString("screenshotJPEG wide");
    });
    std::vector<unsigned char> file = ReadFile(Home("screenshots/wide.tga"));
    ASSERT_EQ(file.size(), 854u * 480 * 3 + 18);
    std::istringstream info(RunModel({"tga", Home("screenshots/wide.tga")}));
    int w, h, colours;
    info >> w >> h >> colours;
    EXPECT_EQ(w, 854);
    EXPECT_EQ(h, 480);
    // the last pixel of the top row is the clear colour, not a shifted row
    const unsigned char *last = &file[18 + ((size_t)479 * 854 + 853) * 3];
    // With padded rows, the two extra bytes each would have added up to 958 by this top row, and
    // another pixel would be read here.
    EXPECT_EQ((std::vector<int>{last[2], last[1], last[0]}), (std::vector<int>{255, 0, 128}));
    // JPEG loses detail, so it is held to a signal-to-noise ratio against the TGA of the same
    // frame instead of to equal bytes.
    double psnr = std::stod(RunModel({"psnr", Home("screenshots/wide.tga"), Home("screenshots/wide.jpg")}));
    EXPECT_GE(psnr, 30.0);
}

TEST_F(Screenshots, LevelShotIsABoxFilterOfTheFrame) {
    tr.world[0] = 0;
    // The level shot takes its file name from the world's name.
    strcpy(tr.world, "testmap");
    Frame([&] { DrawScene(); });
    // the level shot reads the buffer at once; give it the frame again
    DrawScene();
    {
        PrintCapture capture;
        Cmd_ExecuteString("screenshot levelshot");
        EXPECT_EQ(capture.text(), "Wrote levelshots/testmap.tga\n");
    }
    std::vector<unsigned char> rows(854 * 480 * 3);
    rows.resize(640 * 480 * 3);
    glt.PixelStorei(GL_PACK_ALIGNMENT, 1);
    glt.ReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    WriteFile(dir.file("frame.raw"), rows);
    RunModel({"levelshot", "640", "480", dir.file("frame.raw"), dir.file("level.raw")});
    std::vector<unsigned char> file = ReadFile(Home("levelshots/testmap.tga"));
    // 128 * 128 * 3 bytes and the 18 of the header.
    ASSERT_EQ(file.size(), 49170u);
    std::vector<unsigned char> pixels(file.begin() + 18, file.end());
    EXPECT_EQ(pixels, ReadFile(dir.file("level.raw")));
}

using ScreenshotNames = RecordingRenderer;

TEST_F(ScreenshotNames, NumbersCountersAndNames) {
    std::string shots = dir.file(std::string(BASEGAME) + "/screenshots");
    std::filesystem::create_directories(shots);
    // The contents don't matter: a number counts as taken once its file exists.
    for (int i = 0; i < 4; i++) std::ofstream(shots + "/shot000" + std::to_string(i) + ".tga") << "x";
    // The steps build on each other. Shots 0 to 3 exist, so the first is 4; a silent shot uses up
    // 5; a named one uses no number and may overwrite itself; so the next is 6. JPEGs count on
    // their own from 0. A null `written` marks a name that must be refused.
    struct Step {
        const char *command, *printed, *written;
    } steps[] = {
        {"screenshot", "Wrote screenshots/shot0004.tga\n", "shot0004.tga"},
        {"screenshot silent", "", "shot0005.tga"},
        {"screenshot mine", "Wrote screenshots/mine.tga\n", "mine.tga"},
        {"screenshot mine", "Wrote screenshots/mine.tga\n", "mine.tga"},
        {"screenshot", "Wrote screenshots/shot0006.tga\n", "shot0006.tga"},
        {"screenshotJPEG", "Wrote screenshots/shot0000.jpg\n", "shot0000.jpg"},
        {"screenshot ../escape", "ScreenShot: bad file name '../escape'\n", nullptr},
        {"screenshot a/b", "ScreenShot: bad file name 'a/b'\n", nullptr},
    };
    for (const Step &s : steps) {
        PrintCapture capture;
        re->BeginFrame(0);
        Cmd_ExecuteString(s.command);
        re->EndFrame(nullptr, nullptr);
        EXPECT_EQ(capture.text(), s.printed) << s.command;
        if (s.written) {
            EXPECT_TRUE(std::filesystem::exists(shots + "/" + s.written)) << s.command;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file(std::string(BASEGAME) + "/escape.tga")));
    char name[RENDER_PATH];
    // Numbers above 9999 are held at 9999, which keeps the name at four digits.
    R_ScreenshotFilename(12000, name);
    EXPECT_STREQ(name, "screenshots/shot9999.tga");
    R_ScreenshotFilenameJPEG(123, name);
    EXPECT_STREQ(name, "screenshots/shot0123.jpg");
}

TEST_F(ScreenshotNames, TheLastNumberAndThenNone) {
    std::string shots = dir.file(std::string(BASEGAME) + "/screenshots");
    std::filesystem::create_directories(shots);
    char name[RENDER_PATH];
    // Fills 0 to 9998, leaving a single free number.
    for (int i = 0; i < 9999; i++) {
        R_ScreenshotFilename(i, name);
        std::ofstream(dir.file(std::string(BASEGAME) + "/" + name));
    }
    PrintCapture capture;
    Cmd_ExecuteString("screenshot");
    EXPECT_EQ(capture.text(), "Wrote screenshots/shot9999.tga\n");
    // This test ends no frame, so the file announced above is made by hand to use up the last
    // number.
    std::ofstream(shots + "/shot9999.tga");
    Cmd_ExecuteString("screenshot");
    // The capture still holds the first message, hence a search and not a comparison.
    EXPECT_NE(capture.text().find("ScreenShot: Couldn't create a file\n"), std::string::npos);
}

TEST_F(ScreenshotNames, TwoShotsInAFrameKeepTheirNamesAndADroppedOneSaysNothing) {
    std::string shots = dir.file(std::string(BASEGAME) + "/screenshots");
    re->BeginFrame(0);
    Cmd_ExecuteString("screenshot first");
    Cmd_ExecuteString("screenshot second");
    re->EndFrame(nullptr, nullptr);
    EXPECT_TRUE(std::filesystem::exists(shots + "/first.tga"));
    EXPECT_TRUE(std::filesystem::exists(shots + "/second.tga"));

    re->BeginFrame(0);
    // Uses up the command buffer, first in large pieces and then in 4-byte ones, until no room is
    // left to queue a shot. The command must then neither claim a file nor write one.
    while (R_GetCommandBuffer(sizeof(drawSurfsCommand_t))) {
    }
    while (R_GetCommandBuffer(4)) {
    }
    PrintCapture capture;
    Cmd_ExecuteString("screenshot dropped");
    EXPECT_EQ(capture.text(), "");
    re->EndFrame(nullptr, nullptr);
    EXPECT_FALSE(std::filesystem::exists(shots + "/dropped.tga"));
}

}  // namespace
}  // namespace tw
