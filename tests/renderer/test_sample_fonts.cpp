// The sample game's fonts as tools/fontgen makes them from DejaVu: an
// independent reader (font_check.py) compares every glyph with FreeType's,
// and drawn through real GL their glyph cells let the background show
// through, while codes the font has no glyph for draw nothing.
#include <string>

#include "core/files.h"
#include "renderer/fonts.h"
#include "ref_harness.h"
#include "renderer_harness.h"

namespace tw {
namespace {

typedef std::vector<int> RGB;

const std::string kTool = std::string(TEST_SOURCE_DIR) + "/../tools/fontgen/fontgen.py";
const std::string kChecker = std::string(TEST_SOURCE_DIR) + "/renderer/font_check.py";

class SampleFonts : public GLRenderer {
protected:
    void BeforeStart() override {
        R_ClearFontsForTest();
        int status = -1;
        std::string out = Shell(std::string(SYSTEM_PYTHON) + " " + kTool + " '" + base() + "'", &status);
        ASSERT_EQ(status, 0) << out;
    }
    std::string base() { return dir.file(BASEGAME); }
    int Check(std::string *out) {
        int status = -1;
        *out = Shell(std::string(SYSTEM_PYTHON) + " " + kChecker + " '" + base() + "'", &status);
        return status;
    }
    // `text` in white with font `name` at (100, 100) over a red screen.
    void Draw(const char *name, const char *text) {
        void *font = re->LoadFont(name);
        ASSERT_NE(font, nullptr) << name;
        Frame([&] {
            re->Set2DWindow(0, 0, 640, 480, 0, 640, 480, 0, 0, 1);
            const float red[4] = {1, 0, 0, 1}, white[4] = {1, 1, 1, 1};
            re->SetColor(red);
            re->DrawBox(0, 0, 640, 480);
            re->SetColor(white);
            re->DrawString(font, text, 100, 100, -1, qfalse);
        });
        screen = ReadScreen();
    }
    RGB At(int x, int y) {
        const unsigned char *p = &screen[((size_t)y * 640 + x) * 3];
        return {p[0], p[1], p[2]};
    }
    std::vector<unsigned char> screen;
};

TEST_F(SampleFonts, AnIndependentReaderFindsFreeTypesGlyphs) {
    std::string out;
    EXPECT_EQ(Check(&out), 0) << out;
    EXPECT_NE(out.find("0 problems"), std::string::npos) << out;
    // the reader is not blind: one pixel of ink where no cell is
    std::vector<unsigned char> page = ReadFile(base() + "/gfx/fonts/verdana-12.tga");
    ASSERT_GT(page.size(), 18u + 4);
    page[page.size() - 1] = 200;  // the alpha of the page's top right pixel
    WriteFile(base() + "/gfx/fonts/verdana-12.tga", page);
    EXPECT_NE(Check(&out), 0) << out;
    EXPECT_NE(out.find("verdana-12: ink outside the cells"), std::string::npos) << out;
}

TEST_F(SampleFonts, EveryFontLoadsAndMeasuresAsItsCells) {
    for (const char *name : {"verdana-12", "verdana-14", "facfont-20", "marlett"}) {
        SCOPED_TRACE(name);
        const fontheader_t *font = (const fontheader_t *)re->LoadFont(name);
        ASSERT_NE(font, nullptr);
        EXPECT_GT(re->GetFontHeight((void *)font), 10);
        // control codes have an empty glyph of no width
        EXPECT_FLOAT_EQ(re->GetFontStringWidth((void *)font, "\x01\x1f\x7f\x80"), 0);
    }
    void *v14 = re->LoadFont("verdana-14");
    EXPECT_FLOAT_EQ(re->GetFontStringWidth(v14, "ll"), 2 * re->GetFontStringWidth(v14, "l"));
    EXPECT_GT(re->GetFontStringWidth(v14, "W"), re->GetFontStringWidth(v14, "i"));
}

TEST_F(SampleFonts, GlyphCellsBlendOverTheBackground) {
    const RGB red = {255, 0, 0};
    Draw("verdana-14", "H H");
    const fontheader_t *font = (const fontheader_t *)re->LoadFont("verdana-14");
    int h = (int)font->height;
    int hw = (int)(font->locations[font->indirection['H']].w * 256);
    int sw = (int)(font->locations[font->indirection[' ']].w * 256);
    int white = 0, background = 0, cells = 0;
    for (int y = 100; y < 100 + h; y++)
        for (int x = 100; x < 100 + 2 * hw + sw; x++) {
            RGB c = At(x, y);
            cells++;
            if (c == red) background++;
            if (c[0] == 255 && c[1] > 200 && c[2] > 200) white++;
        }
    // an H is two strokes and a bar: most of its cell is background
    EXPECT_GT(background, cells / 2);
    EXPECT_GT(white, 20);
    // the space between the two letters is all background
    for (int y = 100; y < 100 + h; y++) EXPECT_EQ(At(100 + hw + sw / 2, y), red) << y;
    // between the strokes of the H, above its bar, is background
    EXPECT_EQ(At(100 + hw / 2, 100 + h / 8), red);

    // a code without a glyph draws nothing at all
    Draw("verdana-14", "AB");
    std::vector<unsigned char> plain = screen;
    Draw("verdana-14", "A\x01\x02" "B");
    EXPECT_TRUE(plain == screen);

    // the window symbols are drawn too
    Draw("marlett", "r");
    int ink = 0;
    for (int y = 100; y < 116; y++)
        for (int x = 100; x < 116; x++) ink += At(x, y) != red;
    EXPECT_GT(ink, 10);
}

}  // namespace
}  // namespace tw
