// Image records: the name hash, upload sizes and formats, resampling and
// mip steps against the Python model, light-scaling tables, the texture
// filter, reuse warnings, built-in images read back from GL, skins.
#include <SDL2/SDL.h>

#include <random>
#include <sstream>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "renderer_harness.h"

namespace tw {
namespace {

// What glTexImage2D was handed: level, size, internal format, pixels.
struct Upload {
    int level, width, height, format;
    std::vector<unsigned char> pixels;
};
// At file scope because a GL entry point is a plain function pointer and cannot carry a fixture
// with it.
static std::vector<Upload> uploads;
static void APIENTRY CaptureTexImage(GLenum, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint, GLenum,
                                     GLenum, const GLvoid *pixels) {
    // Copies the pixels during the call, as the caller's buffer need not outlive it. The size
    // assumes four bytes a pixel and a pointer that is not null.
    const unsigned char *p = (const unsigned char *)pixels;
    uploads.push_back({level, w, h, internalFormat, std::vector<unsigned char>(p, p + (size_t)w * h * 4)});
}

class Images : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        // Drops what an earlier test recorded. The hook goes in last, over whatever the base SetUp
        // left in glt.
        uploads.clear();
        glt.TexImage2D = CaptureTexImage;
    }
    // Makes an even grey of 200, opaque but for the alpha of the first pixel, which the caller
    // chooses. uploads is emptied first, so that afterwards it holds only this image's levels.
    image_t *Create(const char *name, int w, int h, bool mipmap, bool picmip, unsigned char alpha = 255) {
        std::vector<unsigned char> pic((size_t)w * h * 4, 200);
        for (size_t i = 3; i < pic.size(); i += 4) pic[i] = 255;
        pic[3] = alpha;
        uploads.clear();
        return R_CreateImage(name, pic.data(), w, h, mipmap, 0, picmip, 0, 0, 0, GL_REPEAT, GL_REPEAT);
    }
};

// The seed fixes the sequence, so a failing comparison with the model can be repeated with the
// same bytes.
static std::vector<unsigned char> RandomPixels(int w, int h, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<unsigned char> p((size_t)w * h * 4);
    for (auto &b : p) b = (unsigned char)gen();
    return p;
}

TEST(ImageHash, CaseSlashesExtensionsAndSignedBytes) {
    // Each character is multiplied by its position plus 119 and the sum is cut to ten bits: 35282
    // & 1023 = 466.
    EXPECT_EQ(R_ImageHash("abc"), (97 * 119 + 98 * 120 + 99 * 121) & 1023);
    // Case, the kind of slash and the extension do not count, so these two names share a hash.
    EXPECT_EQ(R_ImageHash("textures/Wall.tga"), R_ImageHash("TEXTURES\\wall.jpg"));
    EXPECT_EQ(R_ImageHash("a.b"), R_ImageHash("a"));
    // a byte above 127 counts as negative
    EXPECT_EQ(R_ImageHash("\xe9"), (-23 * 119) & 1023);
    // The byte 0xe9 is -23 as a signed char and hashes to 335; taken as 233 it would give 79. A
    // change in the signedness of char would move such names to another chain.
    EXPECT_NE(R_ImageHash("\xe9"), (233 * 119) & 1023);
}

TEST_F(Images, ExistsOnlyForExactNames) {
    EXPECT_TRUE(R_ImageExists("*white"));
    // Both spellings have the same hash, so it is the comparison of the names that tells them
    // apart.
    EXPECT_FALSE(R_ImageExists("*WHITE"));
    EXPECT_FALSE(R_ImageExists(nullptr));
    EXPECT_FALSE(R_ImageExists("nothing"));
}

TEST_F(Images, UploadSizes) {
    // 300 x 200 goes up to 512 x 256, or down to 256 x 128 when rounding down. A picmip of 4 turns
    // 64 x 4 into 4 x 1, as no side falls below one. 4096 x 16 is over the width limit and both
    // sides are halved together, to 2048 x 8.
    struct Case {
        const char *name;
        int w, h;
        const char *roundDown, *picmip;
        bool allowPicmip;
        int uw, uh;
    } cases[] = {
        {"a", 300, 200, "0", "0", false, 512, 256}, {"b", 300, 200, "1", "0", false, 256, 128},
        {"c", 256, 256, "0", "1", true, 128, 128},  {"*lightmap0", 128, 128, "0", "1", false, 128, 128},
        {"d", 64, 4, "0", "4", true, 4, 1},          {"e", 4096, 16, "0", "0", false, 2048, 8},
    };
    for (const Case &c : cases) {
        Cvar_Set("r_roundImagesDown", c.roundDown);
        Cvar_Set("r_picmip", c.picmip);
        image_t *image = Create(c.name, c.w, c.h, false, c.allowPicmip);
        EXPECT_EQ(image->uploadWidth, c.uw) << c.name;
        EXPECT_EQ(image->uploadHeight, c.uh) << c.name;
        ASSERT_FALSE(uploads.empty());
        // The size in the record and the size handed to GL are checked separately, as one could be
        // right without the other.
        EXPECT_EQ(uploads[0].width, c.uw) << c.name;
        EXPECT_EQ(uploads[0].height, c.uh) << c.name;
    }
}

TEST_F(Images, ALimitOfZeroStillUploadsOneTexel) {
    // No size can fit this limit, so the test shows that shrinking ends and that a side of zero is
    // never uploaded.
    glConfig.maxTextureSize = 0;
    image_t *image = Create("tiny", 16, 8, false, false);
    EXPECT_EQ(image->uploadWidth, 1);
    EXPECT_EQ(image->uploadHeight, 1);
}

TEST_F(Images, InternalFormats) {
    // One pixel with an alpha below 255 is enough to choose a format with alpha. With texture bits
    // of 0 the format is just the component count, 3 or 4. The lightmap stays at 3 in spite of 32
    // bits and an alpha of 0.
    struct Case {
        const char *name, *bits;
        unsigned char alpha;
        int format;
    } cases[] = {{"o0", "0", 255, 3},       {"o16", "16", 255, GL_RGB5},  {"o32", "32", 255, GL_RGB8},
                 {"t0", "0", 128, 4},       {"t16", "16", 128, GL_RGBA4}, {"t32", "32", 0, GL_RGBA8},
                 {"*lightmap1", "32", 0, 3}};
    for (const Case &c : cases) {
        Cvar_Set("r_texturebits", c.bits);
        image_t *image = Create(c.name, 8, 8, false, false, c.alpha);
        EXPECT_EQ(image->internalFormat, c.format) << c.name;
        // at() throws when nothing was uploaded, which fails the test instead of reading past the
        // vector.
        EXPECT_EQ(uploads.at(0).format, c.format) << c.name;
    }
}

TEST_F(Images, MipChainsHalveToOneTexel) {
    Create("line", 1, 8, true, false);
    std::vector<std::pair<int, int>> sizes;
    for (const Upload &u : uploads) sizes.push_back({u.width, u.height});
    // The width is already 1 and stays there while the height goes on halving, so the chain has
    // four levels and ends at 1 x 1.
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{1, 8}, {1, 4}, {1, 2}, {1, 1}}));
}

TEST_F(Images, ColouredMipLevelsBlendHalfway) {
    Cvar_Set("r_colorMipLevels", "1");
    Create("white", 2, 2, true, false);
    ASSERT_EQ(uploads.size(), 2u);
    // Level 1 is the single texel after the base. Red is 58040 / 256, cut to 226, and the other
    // two are 25400 / 256, cut to 99.
    const unsigned char *p = uploads[1].pixels.data();
    // red at alpha 128 over 200: (255 x 128 + 200 x 127) / 256 and 200 x 127 / 256
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{226, 99, 99, 255}));
}

TEST_F(Images, ResampleAndMipMatchTheModel) {
    struct Case {
        int inw, inh, outw, outh;
    } cases[] = {{300, 200, 512, 256}, {300, 200, 256, 128}, {7, 3, 8, 4}, {5, 1, 4, 1}};
    for (const Case &c : cases) {
        // Seeded by the width, so both 300 x 200 cases start from the same picture, once enlarged
        // and once shrunk.
        std::vector<unsigned char> in = RandomPixels(c.inw, c.inh, (unsigned)c.inw);
        std::vector<unsigned char> out((size_t)c.outw * c.outh * 4);
        R_ResampleTexture((const unsigned *)in.data(), c.inw, c.inh, (unsigned *)out.data(), c.outw, c.outh);
        WriteFile(dir.file("in.raw"), in);
        RunModel({"resample", std::to_string(c.inw), std::to_string(c.inh), std::to_string(c.outw),
                  std::to_string(c.outh), dir.file("in.raw"), dir.file("out.raw")});
        EXPECT_EQ(out, ReadFile(dir.file("out.raw"))) << c.inw << "x" << c.inh;
    }
    struct MipCase {
        int w, h;
    } mips[] = {{8, 6}, {1, 8}, {8, 1}, {2, 2}};
    for (const MipCase &m : mips) {
        std::vector<unsigned char> in = RandomPixels(m.w, m.h, (unsigned)(m.w * 10 + m.h));
        WriteFile(dir.file("in.raw"), in);
        // Works in place: the smaller level is written over the start of the buffer. The input
        // must therefore be saved for the model before this call, and the buffer is cut to the new
        // size afterwards.
        R_MipMap(in.data(), m.w, m.h);
        // A side of 1 stays 1 while the other halves: 1 x 8 becomes 1 x 4.
        int ow = m.w > 1 ? m.w / 2 : 1, oh = m.h > 1 ? m.h / 2 : 1;
        in.resize((size_t)ow * oh * 4);
        RunModel({"mip", std::to_string(m.w), std::to_string(m.h), dir.file("in.raw"), dir.file("out.raw")});
        EXPECT_EQ(in, ReadFile(dir.file("out.raw"))) << m.w << "x" << m.h;
    }
    // The output holds one texel, so the width must be refused before anything is written.
    ExpectDrop([] {
        unsigned in[4] = {}, out[1] = {};
        R_ResampleTexture(in, 2, 2, out, 4096, 1);
    }, "ResampleTexture: max width");
}

TEST_F(Images, GammaTablesMatchTheModel) {
    // The shift is the overbright value in effect: 2 is kept at 24 colour bits and cut to 1 at 16.
    // Gamma is held between 0.5 and 3, and the corrected value is stored back in the cvar.
    struct Case {
        const char *gamma;
        int overbright, colorBits, shift;
        const char *stored;
    } cases[] = {{"1", 0, 24, 0, "1"},  {"1.7", 0, 24, 0, "1.7"}, {"0.8", 2, 24, 2, "0.8"},
                 {"2", 2, 16, 1, "2"},  {"5", 0, 24, 0, "3.0"},   {"0.2", 0, 24, 0, "0.5"}};
    // Both are set for the whole table, since some rows expect an overbright shift to take effect.
    glConfig.deviceSupportsGamma = 1;
    glConfig.isFullscreen = 1;
    for (const Case &c : cases) {
        Cvar_Set("r_gamma", c.gamma);
        Cvar_Set("r_overBrightBits", std::to_string(c.overbright).c_str());
        glConfig.colorBits = c.colorBits;
        R_SetColorMappings();
        EXPECT_EQ(tr.overbrightBits, c.shift) << c.gamma;
        EXPECT_STREQ(r_gamma->string, c.stored);
        // The model is given the stored gamma, so the rows outside the range are compared at the
        // corrected value.
        std::istringstream model(RunModel({"gamma", r_gamma->string, std::to_string(c.shift)}));
        for (int i = 0; i < 256; i++) {
            int v;
            model >> v;
            ASSERT_EQ(tr.gammaTable[i], v) << c.gamma << " entry " << i;
        }
    }
    Cvar_Set("r_intensity", "0.5");
    R_SetColorMappings();
    // An intensity below 1 is raised to 1 and stored back.
    EXPECT_STREQ(r_intensity->string, "1");
}

TEST_F(Images, TextureFilterNames) {
    // The order of the rows matters: an unknown name changes nothing, so "bogus" must still show
    // the filters set by the row before it.
    struct Case {
        const char *name;
        int min, mag;
        const char *printed;
    } cases[] = {{"GL_linear", GL_LINEAR, GL_LINEAR, ""},
                 {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, ""},
                 {"bogus", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, "bad filter name\n"}};
    for (const Case &c : cases) {
        PrintCapture capture;
        GL_SetTextureFilter(c.name);
        EXPECT_EQ(gl_filter_min, c.min) << c.name;
        EXPECT_EQ(gl_filter_max, c.mag) << c.name;
        EXPECT_EQ(capture.text(), c.printed);
    }
    glConfig.hardwareType = 1;
    PrintCapture capture;
    GL_SetTextureFilter("GL_LINEAR_MIPMAP_LINEAR");
    // With this hardware type the trilinear filter is replaced by the bilinear mipmap one, and the
    // refusal is printed.
    EXPECT_EQ(gl_filter_min, GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(capture.text(), "Refusing to set trilinear on a voodoo.\n");
}

TEST_F(Images, ReuseWarnsExceptForWhite) {
    Cvar_Set("developer", "1");
    {
        PrintCapture capture;
        // The flags and the wrap mode are not compared for this one image, so any request gets it
        // without a message.
        EXPECT_EQ(R_FindImageFile("*white", qtrue, qtrue, 0, GL_CLAMP, GL_CLAMP), tr.whiteImage);
        EXPECT_EQ(capture.text(), "");
    }
    PrintCapture capture;
    EXPECT_EQ(R_FindImageFile("*dlight", qtrue, qfalse, 0, GL_REPEAT, GL_CLAMP), tr.dlightImage);
    std::string text = capture.text();
    EXPECT_NE(text.find("WARNING: reused image *dlight with mixed mipmap parm\n"), std::string::npos);
    EXPECT_NE(text.find("WARNING: reused image *dlight with mixed glWrapClampMode parm\n"), std::string::npos);
    // The request agrees with the record on picmip, so only the two parameters that differ may be
    // reported.
    EXPECT_EQ(text.find("allowPicmip"), std::string::npos);
}

TEST_F(Images, LongNamesAreRefused) {
    std::string name(256, 'x');
    unsigned char pic[4] = {1, 2, 3, 4};
    ExpectDrop([&] { R_CreateImage(name.c_str(), pic, 1, 1, qfalse, 0, qfalse, 0, 0, 0, GL_REPEAT, GL_REPEAT); },
               "R_CreateImage: \"" + name + "\" is too long\n");
}

TEST_F(Images, ImageListLine) {
    PrintCapture capture;
    Cmd_ExecuteString("imagelist");
    std::string text = capture.text();
    EXPECT_NE(text.find("   0:   16   16  yes   0   RGBA rept  *default\n"), std::string::npos) << text;
    // Counts what the renderer makes at start-up, so adding or removing a built-in image changes
    // this number.
    EXPECT_NE(text.find(" 36 total images\n\n"), std::string::npos);
}

TEST_F(Images, SkinFilesStopAtThirtyTwoSurfaces) {
    std::string text;
    for (int i = 0; i < 40; i++) text += "Surf" + std::to_string(i) + ",textures/s" + std::to_string(i) + ".tga\n";
    text += "tag_head,\n";
    dir.write(std::string(BASEGAME) + "/models/many.skin", text);
    qhandle_t h = RE_RegisterSkin("models/many.skin");
    ASSERT_GT(h, 0);
    // Forty surfaces are listed and the first 32 are kept. The name at index 31 also shows that
    // surface names are stored in lower case.
    EXPECT_EQ(tr.skins[h]->numSurfaces, 32);
    EXPECT_STREQ(tr.skins[h]->surfaces[31].name, "surf31");
    // The skin's name is matched in any case and gives back the first handle.
    EXPECT_EQ(RE_RegisterSkin("models/MANY.skin"), h);
}

using BuiltinImages = GLRenderer;

TEST_F(BuiltinImages, ReadBackFromGL) {
    // Looked up through SDL, which needs the context that the fixture has made current.
    auto getTexImage = (void (*)(GLenum, GLint, GLenum, GLenum, GLvoid *))SDL_GL_GetProcAddress("glGetTexImage");
    // Reads back the whole base level and picks one texel. The buffer is sized by the upload size,
    // which is what GL holds, and not by the size of the source picture.
    auto texel = [&](image_t *image, int x, int y) {
        std::vector<unsigned char> p((size_t)image->uploadWidth * image->uploadHeight * 4);
        GL_Bind(image);
        getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        const unsigned char *t = &p[((size_t)y * image->uploadWidth + x) * 4];
        return std::vector<int>{t[0], t[1], t[2], t[3]};
    };
    // (0, 5) lies on the white border of the default image and (7, 7) in its dark inside.
    EXPECT_EQ(texel(tr.defaultImage, 0, 5), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(texel(tr.defaultImage, 7, 7), (std::vector<int>{32, 32, 32, 32}));
    EXPECT_EQ(texel(tr.whiteImage, 3, 3), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(texel(tr.identityLightImage, 1, 2), (std::vector<int>{255, 255, 255, 255}));
    // 4000 / (0.5^2 + 0.5^2) saturates; a corner is below 75
    EXPECT_EQ(texel(tr.dlightImage, 7, 8), (std::vector<int>{255, 255, 255, 255}));
    // The centre is at 7.5, so the corner gives 4000 / (7.5^2 + 7.5^2), about 35, which is cut to
    // 0 while the alpha stays opaque.
    EXPECT_EQ(texel(tr.dlightImage, 0, 0), (std::vector<int>{0, 0, 0, 255}));
    // The columns are 4.5 from the centre and the rows 0.5: 4000 / 20.5 gives 195, between the cut
    // and saturation, so the formula itself is tested.
    EXPECT_EQ(texel(tr.dlightImage, 3, 7)[0], (int)(4000 / (4.5f * 4.5f + 0.25f)));
    EXPECT_EQ(texel(tr.dlightImage, 0, 7)[0], 0) << "70 is below the cut at 75";
}

}  // namespace
}  // namespace tw
