// Shaders from scripts drawn at fixed times (the test owns the clock slot of
// the import table): a square colour wave, a scroll, an animation, an alpha
// test, and a texture with a filter drawn with and without multitexture,
// which ImageMagick must find the same.
#include <fstream>

#include "core/cvar.h"
#include "core/files.h"
#include "ref_harness.h"
#include "renderer_harness.h"
#include "shader_fixture.h"

namespace tw {
namespace {

// Channel values are ints, so a whole pixel compares as one value and gtest prints numbers rather
// than characters.
typedef std::vector<int> RGB;

// The time FakeClock reports. It stands still until DrawAt sets it again, so a frame is drawn at
// one exact moment.
static int fakeMilliseconds;
static int FakeClock(void) { return fakeMilliseconds; }

// Calls colour once per pixel, row 0 first. The vector it returns must hold at least four values
// from 0 to 255, because they are indexed unchecked and cast to bytes.
static std::vector<unsigned char> Solid(int w, int h, std::function<std::vector<int>(int x, int y)> colour) {
    std::vector<unsigned char> p((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            std::vector<int> c = colour(x, y);
            for (int j = 0; j < 4; j++) p[((size_t)y * w + x) * 4 + j] = (unsigned char)c[j];
        }
    return p;
}

const char *kScript =
    "gfx/wave\n{\n\t{\n\t\tmap gfx/white.tga\n\t\trgbGen wave square 0 1 0 1\n\t}\n}\n"
    "gfx/scroll\n{\n\t{\n\t\tmap gfx/halves.tga\n\t\ttcMod scroll 0.5 0\n\t}\n}\n"
    "gfx/anim\n{\n\t{\n\t\tanimMap 2 gfx/red.tga gfx/green.tga gfx/blue.tga\n\t}\n}\n"
    "gfx/atest\n{\n\t{\n\t\tmap gfx/alpha.tga\n\t\talphaFunc GE128\n\t}\n}\n"
    "gfx/fogonly\n{\n\tsurfaceParm fog\n}\n"
    "gfx/filtered\n{\n\t{\n\t\tmap gfx/tex.tga\n\t}\n\t{\n\t\tmap gfx/filter.tga\n\t\tblendFunc filter\n\t}\n}\n";

class ShaderStages : public GLRenderer {
protected:
    // The pictures and the script must be on disk before the renderer starts, since scripts are
    // read at start-up.
    void BeforeStart() override {
        std::string gfx = std::string(BASEGAME) + "/gfx/";
        // The inner lambda copies r, g and b, so it stays valid after flat has returned.
        auto flat = [](int r, int g, int b) { return [=](int, int) { return std::vector<int>{r, g, b, 255}; }; };
        dir.write(gfx + "white.tga", TgaBytes(8, 8, Solid(8, 8, flat(255, 255, 255))));
        dir.write(gfx + "red.tga", TgaBytes(8, 8, Solid(8, 8, flat(255, 0, 0))));
        dir.write(gfx + "green.tga", TgaBytes(8, 8, Solid(8, 8, flat(0, 255, 0))));
        dir.write(gfx + "blue.tga", TgaBytes(8, 8, Solid(8, 8, flat(0, 0, 255))));
        // Stretched over 128 pixels, screen x 32 and 96 sample near columns 16 and 48, the middle
        // of the red and of the blue half.
        dir.write(gfx + "halves.tga", TgaBytes(64, 64, Solid(64, 64, [](int x, int) {
                                                   return x < 32 ? std::vector<int>{255, 0, 0, 255}
                                                                 : std::vector<int>{0, 0, 255, 255};
                                               })));
        dir.write(gfx + "alpha.tga", TgaBytes(64, 64, Solid(64, 64, [](int x, int) {
                                                  return std::vector<int>{255, 255, 255, x < 32 ? 100 : 200};
                                              })));
        dir.write(gfx + "tex.tga", TgaBytes(64, 64, Solid(64, 64, [](int x, int y) {
                                                return std::vector<int>{(x * 4) & 255, (y * 4) & 255, ((x ^ y) * 8) & 255, 255};
                                            })));
        // Red falls from 255 to 129 and green rises from 128 to 191, so the filter visibly changes
        // the picture below without blacking it out.
        dir.write(gfx + "filter.tga", TgaBytes(64, 64, Solid(64, 64, [](int x, int y) {
                                                   return std::vector<int>{255 - x * 2, 128 + y, 200, 255};
                                               })));
        dir.write(std::string(BASEGAME) + "/scripts/stages.shader", kScript);
    }
    // Leaves the finished frame in screen for At. A failed assertion returns from this method
    // only; the calling test runs on.
    void DrawAt(int ms, const char *shader, float w = 128, float h = 64) {
        ri.Milliseconds = FakeClock;
        fakeMilliseconds = ms;
        qhandle_t handle = re->RegisterShaderNoMip(shader);
        ASSERT_GT(handle, 0) << shader;
        Frame([&] {
            re->Set2DWindow(0, 0, 640, 480, 0, 640, 480, 0, 0, 1);
            // Pixels the shader does not touch read as black, which the alpha test and the empty
            // draw rely on.
            glt.ClearColor(0, 0, 0, 1);
            glt.Clear(GL_COLOR_BUFFER_BIT);
            re->SetColor(nullptr);
            re->DrawStretchPic(0, 0, w, h, 0, 0, 1, 1, handle);
        });
        screen = ReadScreen();
    }
    // There is no range check: x must be below 640 and y below 480. At(64, 32) starts at byte (32
    // * 640 + 64) * 3 = 61632.
    RGB At(int x, int y) {
        const unsigned char *p = &screen[((size_t)y * 640 + x) * 3];
        return {p[0], p[1], p[2]};
    }
    std::vector<unsigned char> screen;
};

const RGB red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255}, white = {255, 255, 255}, black = {0, 0, 0};

// The wave has one cycle a second: 250 ms falls in its high half, and 750 ms in its low half,
// where the negative value clamps to black.
TEST_F(ShaderStages, SquareColourWaveIsFullThenBlack) {
    DrawAt(250, "gfx/wave");
    EXPECT_EQ(At(64, 32), white);
    DrawAt(750, "gfx/wave");
    EXPECT_EQ(At(64, 32), black);
}

// At half a width per second, 1000 ms shifts the picture by 32 of its 64 columns, so each sample
// point lands in the other colour.
TEST_F(ShaderStages, ScrollingHalfAWidthSwapsTheHalves) {
    DrawAt(0, "gfx/scroll");
    EXPECT_EQ(At(32, 32), red);
    EXPECT_EQ(At(96, 32), blue);
    DrawAt(1000, "gfx/scroll");
    EXPECT_EQ(At(32, 32), blue);
    EXPECT_EQ(At(96, 32), red);
}

TEST_F(ShaderStages, AnimationStepsAtItsRate) {
    // Two images a second gives each 500 ms; at 1500 ms the step is 3, which wraps round to the
    // first of the three images.
    const struct {
        int ms;
        RGB colour;
    } cases[] = {{0, red}, {500, green}, {1000, blue}, {1500, red}};
    for (auto &c : cases) {
        DrawAt(c.ms, "gfx/anim");
        EXPECT_EQ(At(64, 32), c.colour) << c.ms;
    }
}

// Alpha 100 is below the limit of 128, so the cleared black shows through; alpha 200 passes.
TEST_F(ShaderStages, AlphaTestKeepsOnlyTheOpaqueHalf) {
    DrawAt(0, "gfx/atest");
    EXPECT_EQ(At(32, 32), black);
    EXPECT_NE(At(96, 32), black);
}

// A shader with no stage has no image to size a picture by: the default
// image stands in.
TEST_F(ShaderStages, AShaderWithoutStagesSizesByTheDefaultImage) {
    qhandle_t fog = re->RegisterShaderNoMip("gfx/fogonly");
    ASSERT_GT(fog, 0);
    ASSERT_EQ(R_GetShaderByHandle(fog)->unfoggedStages[0], nullptr);
    EXPECT_EQ(re->GetShaderWidth(fog), 16);
    EXPECT_EQ(re->GetShaderHeight(fog), 16);
    DrawAt(0, "gfx/fogonly", 0, 0);  // nothing to draw, nothing read
    EXPECT_EQ(At(8, 8), black);
}

// The header is fixed, so rgb must hold exactly 640 * 480 * 3 bytes, in the layout ReadScreen
// gives.
static void WritePPM(const std::string &path, const std::vector<unsigned char> &rgb) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n640 480\n255\n";
    f.write((const char *)rgb.data(), (std::streamsize)rgb.size());
}

// ImageMagick's count of pixels that differ beyond the fuzz.
static int DifferentPixels(const std::string &a, const std::string &b, const char *fuzz) {
    // The difference image is thrown away and only the printed count is used. If the output does
    // not start with a number, stoi throws and the test fails.
    RunResult r = RunProgram("/usr/bin/compare", {"-metric", "AE", "-fuzz", fuzz, a, b, "null:"}, "", "", 60000);
    return std::stoi(r.output);
}

TEST_F(ShaderStages, FilterDrawnWithAndWithoutMultitextureMatches) {
    DrawAt(0, "gfx/filtered", 256, 256);
    shader_t *one = R_GetShaderByHandle(re->RegisterShaderNoMip("gfx/filtered"));
    ASSERT_EQ(one->numUnfoggedPasses, 1);  // collapsed into one stage of two bundles
    ASSERT_NE(one->unfoggedStages[0]->bundle[1].image[0], nullptr);
    WritePPM(dir.file("multi.ppm"), screen);

    // The setting takes effect when the renderer starts, hence the full restart. The shader behind
    // one belongs to the old renderer, so it is checked before this point.
    re->Shutdown(qtrue);
    Cvar_Set("r_ext_multitexture", "0");
    re = RH_StartRenderer(&config);
    ASSERT_NE(re, nullptr);
    DrawAt(0, "gfx/filtered", 256, 256);
    shader_t *two = R_GetShaderByHandle(re->RegisterShaderNoMip("gfx/filtered"));
    ASSERT_EQ(two->numUnfoggedPasses, 2);
    WritePPM(dir.file("passes.ppm"), screen);
    Cvar_Set("r_ext_multitexture", "1");

    // Two black frames would also match, so first make sure that something was drawn.
    EXPECT_NE(At(128, 128), black);
    // Blending in two passes may round differently, so up to 307 pixels may differ by more than
    // the fuzz.
    EXPECT_LE(DifferentPixels(dir.file("multi.ppm"), dir.file("passes.ppm"), "1%"), 640 * 480 / 1000);
}

}  // namespace
}  // namespace tw
