// Pixels on a real GL window: the clear colour, the cinematic quad against
// a numpy model of bilinear filtering, and the image grid.
#include "core/cvar.h"
#include "renderer_harness.h"

namespace tw {
namespace {

using Pixels = GLRenderer;

TEST_F(Pixels, ClearFillsTheFrame) {
    Cvar_Set("r_clear", "1");
    Frame();
    std::vector<unsigned char> screen = ReadScreen();
    ASSERT_EQ(screen.size(), 640u * 480 * 3);
    for (size_t i = 0; i < screen.size(); i += 3 * 997)
        ASSERT_EQ((std::vector<int>{screen[i], screen[i + 1], screen[i + 2]}), (std::vector<int>{255, 0, 128})) << i;
}

TEST_F(Pixels, CinematicSizesMustBePowersOfTwo) {
    std::vector<unsigned char> frame(320 * 256 * 4, 90);
    InstallRecorders(true);
    Frame([&] {
        re->DrawStretchRaw(0, 0, 256, 128, 256, 128, 0, frame.data());
        EXPECT_EQ(glRecord.Count("glTexImage2D"), 1);
        EXPECT_EQ(glRecord.Count("glTexSubImage2D"), 0);
        glRecord.Clear();
        re->DrawStretchRaw(0, 0, 256, 128, 256, 128, 0, frame.data());
        EXPECT_EQ(glRecord.Count("glTexImage2D"), 0);
        EXPECT_EQ(glRecord.Count("glTexSubImage2D"), 1);
        ExpectDrop([&] { re->DrawStretchRaw(0, 0, 320, 240, 320, 240, 0, frame.data()); },
                   "Draw_StretchRaw: size not a power of 2: 320 by 240");
    });
}

// A call without pixels draws the frame the texture holds: no upload, the
// same picture.
TEST_F(Pixels, ACinematicFrameWithoutPixelsDrawsTheLastUpload) {
    std::vector<unsigned char> frame(16 * 16 * 4);
    for (size_t i = 0; i < frame.size(); i += 4)
        frame[i] = 200, frame[i + 1] = 30, frame[i + 2] = 90, frame[i + 3] = 255;
    Frame([&] { re->DrawStretchRaw(0, 0, 640, 480, 16, 16, 0, frame.data()); });
    std::vector<unsigned char> uploaded = ReadScreen();
    InstallRecorders(true);
    Frame([&] { re->DrawStretchRaw(0, 0, 640, 480, 16, 16, 0, nullptr); });
    EXPECT_EQ(glRecord.Count("glTexImage2D"), 0);
    EXPECT_EQ(glRecord.Count("glTexSubImage2D"), 0);
    EXPECT_EQ(glRecord.Count("glBegin"), 1);  // the quad is still drawn
    EXPECT_TRUE(ReadScreen() == uploaded);
}

// The scratch images are made 16 x 16 but picmip uploads them at 8 x 8: a
// first frame of 16 x 16 is a new texture, not an in-place write that GL
// refuses.
TEST_F(Pixels, AFrameOfTheScratchCreationSizeIsANewTexture) {
    ASSERT_EQ(tr.scratchImage[0]->width, 16);
    ASSERT_EQ(tr.scratchImage[0]->uploadWidth, 8);
    std::vector<unsigned char> frame(16 * 16 * 4, 77);
    InstallRecorders(true);
    Frame([&] { re->DrawStretchRaw(0, 0, 64, 64, 16, 16, 0, frame.data()); });
    EXPECT_EQ(glRecord.Count("glTexSubImage2D"), 0);
    EXPECT_EQ(glRecord.Count("glTexImage2D"), 1);
    Frame();  // r_ignoreGLErrors is 0: an error from the upload would be fatal here
    EXPECT_EQ(glt.GetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Pixels, CinematicQuadIsBilinearWithHalfTexelInset) {
    // a 4 x 4 checker of two colours, row 0 on top
    std::vector<unsigned char> checker(4 * 4 * 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            unsigned char *p = &checker[(y * 4 + x) * 4];
            bool dark = (x + y) & 1;
            p[0] = dark ? 20 : 240, p[1] = dark ? 40 : 200, p[2] = dark ? 200 : 10, p[3] = 255;
        }
    WriteFile(dir.file("checker.raw"), checker);
    Frame([&] { re->DrawStretchRaw(0, 0, 256, 256, 4, 4, 0, checker.data()); });
    std::vector<unsigned char> screen = ReadScreen();
    RunModel({"stretchraw", "4", "4", "0", "0", "256", "256", "640", "480", dir.file("checker.raw"),
              dir.file("expected.raw")});
    std::vector<unsigned char> expected = ReadFile(dir.file("expected.raw"));
    ASSERT_EQ(expected.size(), screen.size());
    int worst = 0, off = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            for (int c = 0; c < 3; c++) {
                size_t i = ((size_t)y * 640 + x) * 3 + c;
                int d = abs(screen[i] - expected[i]);
                worst = std::max(worst, d);
                off += d > 2;
            }
    EXPECT_LE(worst, 3);
    EXPECT_EQ(off, 0);
    // the inset shows at the corner: a little of the next texel, not the
    // pure corner texel a quad from 0 to 1 would give
    EXPECT_NEAR(screen[0], expected[0], 2);
    EXPECT_LT(screen[0], 240);
}

TEST_F(Pixels, ShowImagesPutsAnImageInItsCell) {
    std::vector<unsigned char> solid(8 * 8 * 4);
    for (size_t i = 0; i < solid.size(); i += 4) solid[i] = 10, solid[i + 1] = 200, solid[i + 2] = 30, solid[i + 3] = 255;
    image_t *image = R_CreateImage("solid", solid.data(), 8, 8, qfalse, 0, qfalse, 0, 0, 0, GL_REPEAT, GL_REPEAT);
    int index = (int)(image - tr.images);
    ASSERT_EQ(index, tr.numImages - 1);
    Cvar_Set("r_showImages", "1");
    Frame();
    std::vector<unsigned char> screen = ReadScreen();
    int cx = (index % 20) * 32 + 16, cy = (index / 20) * 32 + 16;
    const unsigned char *p = &screen[((size_t)cy * 640 + cx) * 3];
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{10, 200, 30}));
    // the next cell is empty (cleared to black)
    const unsigned char *q = &screen[((size_t)cy * 640 + cx + 32) * 3];
    EXPECT_EQ(q[0] + q[1] + q[2], 0);
}

}  // namespace
}  // namespace tw
