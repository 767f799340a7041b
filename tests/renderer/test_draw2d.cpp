// The 2D calls on a real window at 640 x 480 (pictures, tiles, boxes, line
// loops and the 2D colour, read back pixel by pixel), and on the recording
// table for what must or must not reach GL.
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "renderer_harness.h"
#include "shader_fixture.h"

namespace tw {
namespace {

// Channels are kept as int so that whole colours compare in one step and a failure prints numbers
// instead of characters.
typedef std::vector<int> RGB;

class Draw2D : public GLRenderer {
protected:
    // Both files hold the same pixels under different names, which gives two distinct shaders that
    // look alike. Picmip 0 keeps the 64 x 64 images from being reduced on upload, so that sizes
    // and colours can be predicted.
    void BeforeStart() override {
        Cvar_Set("r_picmip", "0");
        dir.write(std::string(BASEGAME) + "/gfx/quad.tga", TgaBytes(64, 64, QuadrantPixels()));
        dir.write(std::string(BASEGAME) + "/gfx/quad2.tga", TgaBytes(64, 64, QuadrantPixels()));
    }
    // The 2D window over a black screen (the window outlives a test).
    void Window() {
        // The virtual size equals the window's and y runs downwards from the top, so one unit is
        // one pixel and drawing coordinates can be passed to At unchanged.
        re->Set2DWindow(0, 0, 640, 480, 0, 640, 480, 0, 0, 1);
        glt.ClearColor(0, 0, 0, 1);
        glt.Clear(GL_COLOR_BUFFER_BIT);
    }
    RGB At(const std::vector<unsigned char> &s, int x, int y) {
        // The screen is tightly packed with three bytes per pixel and 640 pixels per row. Pixel
        // (96, 96) starts at byte (96 * 640 + 96) * 3 = 184608.
        const unsigned char *p = &s[((size_t)y * 640 + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

const RGB red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255}, white = {255, 255, 255}, black = {0, 0, 0};

TEST_F(Draw2D, StretchPicPutsEachQuadrantInPlace) {
    // The exact colours below hold only if full light is 255; with a lower value the null colour
    // would darken the picture.
    ASSERT_EQ(tr.identityLightByte, 255);
    qhandle_t quad = RE_RegisterShaderNoMip("gfx/quad");
    ASSERT_GT(quad, 0);
    Frame([&] {
        Window();
        re->SetColor(nullptr);
        re->DrawStretchPic(64, 64, 128, 128, 0, 0, 1, 1, quad);
        re->DrawStretchPic(300, 300, 0, 0, 0, 0, 1, 1, quad);  // w 0: the image's own size
    });
    std::vector<unsigned char> s = ReadScreen();
    // The first picture covers 64 to 192 on both axes, so 96 and 160 are the middles of its
    // quadrants, while 62 and 193 lie just outside. The second takes the image's 64 x 64 and ends
    // at 364, which leaves 365 black.
    EXPECT_EQ(At(s, 96, 96), red);
    EXPECT_EQ(At(s, 160, 96), green);
    EXPECT_EQ(At(s, 96, 160), blue);
    EXPECT_EQ(At(s, 160, 160), white);
    EXPECT_EQ(At(s, 62, 100), black);
    EXPECT_EQ(At(s, 193, 100), black);
    EXPECT_EQ(At(s, 316, 316), red);
    EXPECT_EQ(At(s, 348, 348), white);
    EXPECT_EQ(At(s, 365, 310), black);
    EXPECT_EQ(At(s, 310, 365), black);
}

// The back end's stretch-pic record draws the pixels the immediate call
// draws for the same arguments: the image's quadrants in place.
TEST_F(Draw2D, AQueuedStretchPicDrawsWhatTheImmediateOneDoes) {
    qhandle_t quad = RE_RegisterShaderNoMip("gfx/quad");
    ASSERT_GT(quad, 0);
    Frame([&] {
        Window();
        re->SetColor(nullptr);
        re->DrawStretchPic(64, 48, 160, 128, 0, 0, 1, 1, quad);
    });
    const std::vector<unsigned char> immediate = ReadScreen();
    Frame([&] {
        Window();
        re->SetColor(nullptr);
        R_QueueStretchPic(64, 48, 160, 128, 0, 0, 1, 1, quad);
    });
    const std::vector<unsigned char> queued = ReadScreen();
    // The picture spans x 64 to 224 and y 48 to 176, with the quadrants meeting at (144, 112).
    // These fixed colours are checked first because two equally blank screens would also pass the
    // byte comparison below.
    EXPECT_EQ(At(queued, 100, 70), red);
    EXPECT_EQ(At(queued, 200, 70), green);
    EXPECT_EQ(At(queued, 100, 160), blue);
    EXPECT_EQ(At(queued, 200, 160), white);
    EXPECT_EQ(At(queued, 62, 100), black);
    EXPECT_EQ(At(queued, 225, 100), black);
    EXPECT_EQ(At(queued, 100, 177), black);
    // The bytes are counted rather than the screens compared directly, so a failure reports how
    // far apart they are.
    size_t differ = 0;
    for (size_t i = 0; i < queued.size(); i++) differ += queued[i] != immediate[i];
    EXPECT_EQ(differ, 0u) << "bytes that differ from the immediate picture";

    // With no 2D window set up, the record sets up 2D itself.
    Frame([&] {
        // The frame must really begin outside 2D, or the record would have nothing to set up and
        // the comparison would prove nothing.
        EXPECT_FALSE(backEnd.projection2D);
        glt.ClearColor(0, 0, 0, 1);
        glt.Clear(GL_COLOR_BUFFER_BIT);
        R_QueueStretchPic(64, 48, 160, 128, 0, 0, 1, 1, quad);
    });
    const std::vector<unsigned char> unprepared = ReadScreen();
    differ = 0;
    for (size_t i = 0; i < unprepared.size(); i++) differ += unprepared[i] != immediate[i];
    EXPECT_EQ(differ, 0u) << "bytes that differ without the 2D window";
}

// Records of one shader in a row go to the open batch; another shader's
// record draws it first and opens its own.
TEST_F(Draw2D, StretchPicRecordsOfOneShaderShareOneBatch) {
    qhandle_t quad = RE_RegisterShaderNoMip("gfx/quad");
    qhandle_t other = RE_RegisterShaderNoMip("gfx/quad2");
    ASSERT_GT(quad, 0);
    ASSERT_NE(other, quad);
    // Draws the first picture with quad and the second with the given shader, then returns the
    // screen. The number of batches drawn goes out through the pointer.
    auto draw = [&](qhandle_t second, int *batches) {
        Frame([&] {
            Window();
            re->SetColor(nullptr);
            // Two records side by side in an array stand in for a command list: each handler
            // returns the address just past its own record, where the next one begins.
            stretchPicCommand_t cmds[2] = {{RCMD_STRETCH_PIC, R_GetShaderByHandle(quad), 0, 0, 64, 64, 0, 0, 1, 1},
                                           {RCMD_STRETCH_PIC, R_GetShaderByHandle(second), 100, 0, 64, 64, 0, 0, 1, 1}};
            // The counter is read inside the frame and only its rise is used, so batches drawn
            // earlier do not count.
            const int before = backEnd.pc.c_shaders;
            EXPECT_EQ(RB_StretchPicCmd(&cmds[0]), &cmds[1]);
            RB_StretchPicCmd(&cmds[1]);
            // The last batch stays open until it is ended. Without this call nothing would be
            // drawn for two records of the same shader, and the rise would be 0 instead of 1.
            RB_EndSurface();
            *batches = backEnd.pc.c_shaders - before;
        });
        return ReadScreen();
    };
    int batches = 0;
    std::vector<unsigned char> s = draw(quad, &batches);
    EXPECT_EQ(batches, 1);
    for (int x0 : {0, 100}) {
        EXPECT_EQ(At(s, x0 + 16, 16), red) << x0;
        EXPECT_EQ(At(s, x0 + 48, 48), white) << x0;
    }
    // The shader changes between the records, so the second one has to draw the first batch before
    // opening its own: one batch from the change and one from RB_EndSurface.
    s = draw(other, &batches);
    EXPECT_EQ(batches, 2);
    EXPECT_EQ(At(s, 100 + 16, 16), red);
}

TEST_F(Draw2D, TilePicRepeatsAtTheUploadSize) {
    // A first start on a renderer not seen before sets the card's picmip
    // default; these tiles are about picmip 0.
    Cvar_Set("r_picmip", "0");
    qhandle_t quad = RE_RegisterShader("gfx/quad");
    // Tiles repeat at the size the image was uploaded with, not at its size on disk. If it had
    // been reduced, every position below would be off.
    ASSERT_EQ(R_GetShaderByHandle(quad)->unfoggedStages[0]->bundle[0].image[0]->uploadWidth, 64);
    Frame([&] {
        Window();
        re->SetColor(nullptr);
        re->DrawTilePic(0, 0, 128, 64, quad);
        re->DrawTilePicOffset(0, 200, 128, 64, quad, 10, 5);
    });
    std::vector<unsigned char> s = ReadScreen();
    // A width of 128 at an upload width of 64 gives two whole tiles, starting at x = 0 and x = 64.
    for (int x0 : {0, 64}) {
        EXPECT_EQ(At(s, x0 + 16, 16), red) << x0;
        EXPECT_EQ(At(s, x0 + 48, 16), green) << x0;
        EXPECT_EQ(At(s, x0 + 16, 48), blue) << x0;
    }
    EXPECT_EQ(At(s, 140, 16), black);
    // drawn 10 right and 5 down with the coordinates of (0, 200): rows
    // start an eighth into the image
    EXPECT_EQ(At(s, 10 + 16, 205 + 8), red);
    // The texture row comes from the unshifted y: 200 modulo 64 is 8. Row 40 of the tile therefore
    // shows image row 48, in the lower half, and row 8 above shows image row 16, in the upper
    // half.
    EXPECT_EQ(At(s, 10 + 16, 205 + 40), blue);
    // The offset moves the rectangle itself, so the 10 columns to its left stay untouched.
    EXPECT_EQ(At(s, 5, 210), black);
}

TEST_F(Draw2D, BoxesBlendAndAdd) {
    Frame([&] {
        Window();
        const float half[4] = {0, 1, 0, 0.5f};
        re->SetColor(half);
        re->DrawBox(10, 10, 50, 50);
        const float strong[4] = {0.8f, 0, 0.2f, 1};
        re->SetColor(strong);
        re->AddBox(100, 10, 50, 50);
        // The second box covers the same pixels as the first. Only addition yields 102 from two
        // times 51; ordinary blending at alpha 1 would leave 51.
        re->AddBox(100, 10, 50, 50);
    });
    std::vector<unsigned char> s = ReadScreen();
    RGB box = At(s, 30, 30);
    EXPECT_EQ(box[0], 0);
    // Half of 255 is 127.5, which may be rounded either way when blended, hence the tolerance of
    // 1.
    EXPECT_NEAR(box[1], 127, 1);
    EXPECT_EQ(box[2], 0);
    EXPECT_EQ(At(s, 125, 30), (RGB{255, 0, 102}));  // 204 + 204 saturates, 51 + 51 adds
    EXPECT_EQ(At(s, 70, 30), black);
}

TEST_F(Draw2D, StippledLoopsLightEveryOtherPixel) {
    // The fractions are cut off before drawing, so the loop runs from (20, 100) to (300, 300). The
    // columns counted below, 40 to 279, stay well clear of the corners.
    const vec2_t loop[4] = {{20.7f, 100.2f}, {300.9f, 100.2f}, {300.9f, 300}, {20.7f, 300}};
    Frame([&] {
        Window();
        re->SetColor(nullptr);
        re->DrawLineLoop(loop, 4, 1, 0xAAAA);
    });
    std::vector<unsigned char> s = ReadScreen();
    // the top edge lies on one of the rows beside y = 100
    int bestRow = -1, bestLit = 0;
    // Which pixel row an edge on a whole coordinate lands on is up to the rasteriser, so the row
    // with the most lit pixels is taken as the edge.
    for (int y = 98; y <= 102; y++) {
        int lit = 0;
        for (int x = 40; x < 280; x++) lit += At(s, x, y)[0] > 128;
        if (lit > bestLit) bestLit = lit, bestRow = y;
    }
    ASSERT_GE(bestRow, 0);
    // The bits of 0xAAAA alternate and a factor of 1 spends one bit on each pixel, so half of the
    // 240 columns are lit.
    EXPECT_EQ(bestLit, 120);
    // The count alone would also allow pairs of lit pixels with pairs of gaps, so neighbours are
    // checked as well. The loop stops one column early because it looks at x + 1.
    for (int x = 40; x < 279; x++)
        EXPECT_FALSE(At(s, x, bestRow)[0] > 128 && At(s, x + 1, bestRow)[0] > 128) << x;

    Frame([&] {
        Window();
        re->DrawLineLoop(loop, 4, 0, 0xAAAA);
    });
    s = ReadScreen();
    int lit = 0;
    for (int x = 40; x < 280; x++) lit += At(s, x, bestRow)[0] > 128;
    EXPECT_EQ(lit, 240);  // factor 0: a solid line
}

TEST_F(Draw2D, NullColourDrawsAtIdentityLight) {
    qhandle_t quad = RE_RegisterShaderNoMip("gfx/quad");
    Frame([&] {
        Window();
        // 0.5 becomes the byte 127. Both pictures are sampled in their white quadrant, where the
        // pixel read back is the drawing colour itself.
        const float dim[4] = {0.5f, 0.5f, 0.5f, 1};
        re->SetColor(dim);
        re->DrawStretchPic(0, 0, 64, 64, 0, 0, 1, 1, quad);
        re->SetColor(nullptr);
        re->DrawStretchPic(100, 0, 64, 64, 0, 0, 1, 1, quad);
    });
    std::vector<unsigned char> s = ReadScreen();
    EXPECT_EQ(At(s, 48, 48), (RGB{127, 127, 127}));
    EXPECT_EQ(At(s, 148, 48), white);
}

/* ------------------------------------------------------ recording table */

using Draw2DCalls = RecordingRenderer;

// A factor of 0 means that stippling is neither set up nor switched on or off. Other capabilities
// may still be toggled, so the loop looks only for GL_LINE_STIPPLE.
TEST_F(Draw2DCalls, StippleFactorZeroLeavesStipplingAlone) {
    const vec2_t loop[3] = {{1.9f, 2.2f}, {10, 2}, {5, 8.7f}};
    re->DrawLineLoop(loop, 3, 0, 0xAAAA);
    EXPECT_EQ(glRecord.Count("glLineStipple"), 0);
    for (const GLCall &c : glRecord.calls)
        if (c.name == "glEnable" || c.name == "glDisable") {
            EXPECT_NE(c.args[0], GL_LINE_STIPPLE);
        }
    std::vector<double> xy;
    for (const GLCall &c : glRecord.calls)
        if (c.name == "glVertex2f") xy.insert(xy.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(xy, (std::vector<double>{1, 2, 10, 2, 5, 8}));  // truncated
    glRecord.Clear();
    re->DrawLineLoop(loop, 3, 2, 0x0F0F);
    EXPECT_EQ(glRecord.Count("glLineStipple"), 1);
    // With a factor given, the last call must switch stippling off again, or later lines would
    // come out dashed as well.
    EXPECT_EQ(glRecord.calls.back().name, "glDisable");
    EXPECT_EQ(glRecord.calls.back().args[0], GL_LINE_STIPPLE);
}

// The colour goes to two places at once: it is stored in color2D and sent to GL by one glColor4ubv
// per call. A null pointer stands for opaque white here, and the scaled bytes are truncated as in
// the queued colour command.
TEST_F(Draw2DCalls, SetColorStoresScaledBytes) {
    const float c[4] = {1, 0.5f, 0, 0.25f};
    re->SetColor(c);
    EXPECT_EQ(std::vector<int>(backEnd.color2D, backEnd.color2D + 4), (std::vector<int>{255, 127, 0, 63}));
    re->SetColor(nullptr);
    EXPECT_EQ(std::vector<int>(backEnd.color2D, backEnd.color2D + 4), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(glRecord.Count("glColor4ubv"), 2);
}

TEST_F(Draw2DCalls, WindowStartsTwoDOncePerFrame) {
    // The flag is cleared so that Set2DWindow has to enter 2D itself, with one projection and one
    // viewport call.
    backEnd.projection2D = qfalse;
    re->Set2DWindow(0, 0, 320, 240, 0, 320, 240, 0, 0, 1);
    EXPECT_TRUE(backEnd.projection2D);
    EXPECT_EQ(glRecord.Count("glOrtho"), 1);
    EXPECT_EQ(glRecord.Count("glViewport"), 1);
    // Mode 2 is the one for which GL_SetCullMode disables culling, so a picture is drawn whichever
    // way its corners wind.
    EXPECT_EQ(glState.faceCulling, 2);
}

TEST_F(Draw2DCalls, PicturesOfAShaderWithoutStagesUseTheDefaultImage) {
    // A shader without stages has no image to take a size from, so the default image, 16 pixels
    // wide, is used instead.
    CodeShader fogOnly(0);
    EXPECT_EQ(R_ShaderSizeImage(&fogOnly.shader)->width, 16);
    // a picture of width 0 of the default shader takes the default image's size
    qhandle_t none = 0;
    re->DrawStretchPic(5, 5, 0, 0, 0, 0, 1, 1, none);
    std::vector<double> xy;
    for (const GLCall &c : glRecord.calls)
        if (c.name == "glDrawElements") xy.push_back(c.args[1]);
    // The picture must be one draw call of six indexes, two triangles forming a quad.
    EXPECT_EQ(xy, (std::vector<double>{6}));
    // Vertex 3 is the corner opposite (5, 5), so a width of 0 resolved to 16 puts it at (21, 21).
    // The vertices can still be read after the draw because drawing does not wipe them.
    EXPECT_EQ(tess.xyz[3][0], 5 + 16);
    EXPECT_EQ(tess.xyz[3][1], 5 + 16);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

/* ----------------------------------------------------------- acceptance */

// A picture, a translucent box and "AB" drawn through the export table and
// written by the screenshot command equal PIL's drawing of the same scene
// (tests/renderer/calculation_model.py), edges where filtering blends masked.
class Acceptance2D : public GLRenderer {
protected:
    // Everything the scene needs is generated here: the quadrant picture, a font atlas with two
    // solid glyphs and the text file that describes the font.
    void BeforeStart() override {
        dir.write(std::string(BASEGAME) + "/gfx/quad.tga", TgaBytes(64, 64, QuadrantPixels()));
        std::vector<unsigned char> atlas(256 * 256 * 4, 0);
        const unsigned char colours[2][3] = {{255, 128, 0}, {0, 200, 255}};  // the model's A and B
        for (int g = 0; g < 2; g++)
            for (int y = 0; y < 32; y++)
                for (int x = 0; x < 16; x++) {
                    // Each glyph fills a cell 16 wide and 32 high, A from column 0 and B from
                    // column 16. The rest of the atlas stays at alpha 0.
                    unsigned char *p = &atlas[((size_t)y * 256 + g * 16 + x) * 4];
                    p[0] = colours[g][0], p[1] = colours[g][1], p[2] = colours[g][2], p[3] = 255;
                }
        dir.write(std::string(BASEGAME) + "/gfx/fonts/accept.tga", TgaBytes(256, 256, atlas));
        std::string font = "CvxFont height 32 aspect 1 indirections {";
        // The indirections map a character code to an entry in the location table. Only A and B
        // get one; -1 marks the others as having no glyph.
        for (int c = 0; c < 256; c++) font += c == 'A' ? " 0" : c == 'B' ? " 1" : " -1";
        font += " } locations {";
        // The table gets 256 entries, but x repeats after sixteen: entry 17 is again at 16.
        // Entries 0 and 1 are the two that the indirections reach, and they match the cells
        // painted above.
        for (int i = 0; i < 256; i++) font += " { " + std::to_string((i % 16) * 16) + " 0 16 32 }";
        font += " }\n";
        dir.write(std::string(BASEGAME) + "/fonts/accept.CorvexFont", font);
    }
};

TEST_F(Acceptance2D, TheScreenshotEqualsPILsPicture) {
    qhandle_t quad = re->RegisterShaderNoMip("gfx/quad");
    void *font = re->LoadFont("accept");
    ASSERT_GT(quad, 0);
    ASSERT_NE(font, nullptr);
    // The command comes before the frame, and the file is expected to show the scene that this
    // next frame draws.
    Cmd_ExecuteString("screenshot accept");
    Frame([&] {
        re->Set2DWindow(0, 0, 640, 480, 0, 640, 480, 0, 0, 1);
        glt.ClearColor(0, 0, 0, 1);
        glt.Clear(GL_COLOR_BUFFER_BIT);
        re->SetColor(nullptr);
        re->DrawStretchPic(32, 32, 128, 128, 0, 0, 1, 1, quad);
        const float translucent[4] = {0, 0, 1, 0.5f};
        re->SetColor(translucent);
        re->DrawBox(200, 40, 100, 100);
        re->SetColor(nullptr);
        re->DrawString(font, "AB", 320, 200, -1, qfalse);
    });
    std::string shot = dir.file(std::string(BASEGAME) + "/screenshots/accept.tga");
    std::string model = std::string(TEST_SOURCE_DIR) + "/renderer/calculation_model.py";
    // A failed assertion inside the lambda leaves only the lambda. The test is marked as failed
    // but goes on to the next step.
    auto python = [&](const std::vector<std::string> &args) {
        std::vector<std::string> all = {model};
        all.insert(all.end(), args.begin(), args.end());
        RunResult r = RunProgram(SYSTEM_PYTHON, all, "", "", 60000);
        ASSERT_EQ(r.exitCode, 0) << r.output;
    };
    python({"acceptance", dir.file("reference.png")});
    // The screenshot and the reference go through the same mask, so the edges left out are the
    // same in both.
    python({"mask", shot, dir.file("shot_masked.png")});
    python({"mask", dir.file("reference.png"), dir.file("reference_masked.png")});
    // The AE metric counts the pixels that differ by more than the fuzz, and null: discards the
    // difference image. Comparing the output with exactly "0" also fails on an error message, such
    // as one about a file that cannot be read.
    RunResult r = RunProgram("/usr/bin/compare", {"-metric", "AE", "-fuzz", "2%", dir.file("shot_masked.png"),
                                                   dir.file("reference_masked.png"), "null:"},
                             "", "", 60000);
    EXPECT_EQ(r.output, "0") << "pixels differing beyond 2%";
}

}  // namespace
}  // namespace tw
