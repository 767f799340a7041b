// Fonts: a block font made at test time (each glyph a solid 16 x 32 block of
// its own colour in a 256 x 256 atlas) drawn at 640 x 480 and read back
// glyph by glyph; pen moves for line ends, tabs and the maximum length; the
// virtual screen; missing glyphs; widths; and a table of font files the
// loader must refuse.
#include <map>
#include <sstream>

#include "core/cvar.h"
#include "core/files.h"
#include "renderer/fonts.h"
#include "ref_harness.h"
#include "renderer_harness.h"
#include "shader_fixture.h"

namespace tw {
namespace {

// Channels are ints, so a computed colour and one read back from the screen compare directly and a
// failure prints numbers.
typedef std::vector<int> RGB;

// The glyphs of the block font, in atlas order, and their colours.
const std::string kGlyphs = "AB? abcdef";
// The glyph's place in kGlyphs sets its colour: 'b' is number 5 and gives (140, 150, 229).
// Neighbours differ by 20 in red, so a glyph drawn from the wrong cell is noticed. Ten glyphs keep
// red and green within a byte; c must be one of them, as find() gives no index for others.
RGB GlyphColour(char c) {
    size_t i = kGlyphs.find(c);
    return {(int)(40 + 20 * i), (int)(250 - 20 * i), (int)((i * 97) % 256)};
}

// As built, this describes a font the loader accepts. A test changes one field and lets str()
// write the file, so a refusal can only come from that change. Height and aspect are text so that
// a test can put any value there.
struct FontText {
    std::string height = "32", aspect = "1";
    bool aspectFirst = true;
    int indirections = 256, locations = 256;
    std::string extra;
    // Keyed by character code; the text is written in place of the glyph number str() would work
    // out.
    std::map<int, std::string> indirectionOverride;

    std::string str() const {
        std::ostringstream o;
        o << "CvxFont\nheight " << height << "\n";
        if (aspectFirst) o << "aspect " << aspect << "\n";
        o << "indirections {";
        for (int c = 0; c < indirections; c++) {
            auto over = indirectionOverride.find(c);
            // 'B' gets 1 and 'Z' gets -1, the mark for no glyph. Codes from 128 up become other
            // char values that are not in kGlyphs either, so they also get -1.
            size_t g = kGlyphs.find((char)c);
            o << " " << (over != indirectionOverride.end() ? over->second : std::to_string(g == std::string::npos ? -1 : (int)g));
        }
        o << " }\nlocations {\n";
        // Sixteen cells to a row, each 16 wide and 32 high: location 17 is written as { 16 32 16
        // 32 }. The glyph numbers written above index this list.
        for (int i = 0; i < locations; i++) o << " { " << (i % 16) * 16 << " " << (i / 16) * 32 << " 16 32 }\n";
        o << "}\n";
        if (!aspectFirst) o << "aspect " << aspect << "\n";
        // Comes after both tables, so a stray token here meets a loader that has already read
        // everything else.
        o << extra;
        return o.str();
    }
};

// Each block must fill exactly the rectangle that FontText::str() writes for the same number. With
// ten glyphs they all lie in the first row of cells, and the rest of the atlas stays transparent
// black.
static std::string AtlasTga() {
    std::vector<unsigned char> px(256 * 256 * 4, 0);
    for (size_t i = 0; i < kGlyphs.size(); i++) {
        RGB c = GlyphColour(kGlyphs[i]);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 16; x++) {
                // Cell origin plus the offset inside the cell, in pixels of a 256-wide row, times
                // four bytes. Glyph 5 starts at x = 80 of row 0.
                unsigned char *p = &px[(((i / 16) * 32 + y) * 256 + (i % 16) * 16 + x) * 4];
                p[0] = (unsigned char)c[0], p[1] = (unsigned char)c[1], p[2] = (unsigned char)c[2], p[3] = 255;
            }
    }
    return TgaBytes(256, 256, px);
}

class Fonts : public GLRenderer {
protected:
    void BeforeStart() override {
        // Fonts stay in the table when a renderer is shut down, so those of an earlier test would
        // otherwise still be found by name and take up slots.
        R_ClearFontsForTest();
        dir.write(std::string(BASEGAME) + "/fonts/block.CorvexFont", FontText().str());
        dir.write(std::string(BASEGAME) + "/gfx/fonts/block.tga", AtlasTga());
    }
    // Draws one frame holding only this text on black and keeps it in screen. The font is looked
    // up by name on each call, which gives the same record after the first. A maxLen of -1 sets no
    // limit.
    void Draw(const char *text, float x, float y, int maxLen = -1) {
        void *font = re->LoadFont("block");
        ASSERT_NE(font, nullptr);
        Frame([&] {
            // One unit is one pixel and y grows downward, so the pen positions in the tests are
            // also the pixel positions that At() reads.
            re->Set2DWindow(0, 0, 640, 480, 0, 640, 480, 0, 0, 1);
            glt.ClearColor(0, 0, 0, 1);
            glt.Clear(GL_COLOR_BUFFER_BIT);
            re->SetColor(nullptr);
            re->DrawString(font, text, x, y, maxLen, qfalse);
        });
        screen = ReadScreen();
    }
    // Three bytes a pixel, the top row first: (100, 100) starts at byte (100 * 640 + 100) * 3 =
    // 192300. Draw() must have filled screen before.
    RGB At(int x, int y) {
        const unsigned char *p = &screen[((size_t)y * 640 + x) * 3];
        return {p[0], p[1], p[2]};
    }
    // The whole block at (x, y) is the glyph's colour.
    void ExpectGlyph(char c, int x, int y) {
        SCOPED_TRACE(std::string("glyph ") + c + " at " + std::to_string(x) + "," + std::to_string(y));
        // Four points one pixel in from the corners and one near the middle. The outermost pixels
        // are left out, so the check does not hang on how the edges are sampled.
        for (auto [dx, dy] : {std::pair{1, 1}, {14, 1}, {8, 16}, {1, 30}, {14, 30}}) EXPECT_EQ(At(x + dx, y + dy), GlyphColour(c));
    }
    std::vector<unsigned char> screen;
};

// The clear colour. Red is at least 40 in GlyphColour(), so a black pixel means that no glyph was
// drawn there.
const RGB black = {0, 0, 0};

TEST_F(Fonts, EachGlyphSitsAtItsPen) {
    Draw("AB", 100, 100);
    ExpectGlyph('A', 100, 100);
    ExpectGlyph('B', 116, 100);
    // The two blocks cover x 100 to 131 and y 100 to 131; these points lie just left of, right of
    // and below them.
    EXPECT_EQ(At(98, 110), black);
    EXPECT_EQ(At(133, 110), black);
    EXPECT_EQ(At(110, 133), black);
}

TEST_F(Fonts, LineEndsReturnThePenAndNewLinesMoveDown) {
    Draw("a\r\nb", 40, 60);
    ExpectGlyph('a', 40, 60);
    ExpectGlyph('b', 40, 92);
    // A glyph drawn for either control character would stand at x 56 to 71, right of the 'a'. The
    // second line starts one font height down, 60 + 32 = 92.
    EXPECT_EQ(At(60, 70), black);
}

TEST_F(Fonts, MaximumLengthAndTabs) {
    Draw("abcdef", 10, 10, 3);
    ExpectGlyph('a', 10, 10);
    ExpectGlyph('c', 42, 10);
    // Three characters end at 'c', which covers x 42 to 57. A 'd' would have begun at 58 and
    // coloured this pixel.
    EXPECT_EQ(At(60, 20), black);
    Draw("a\tb", 10, 200);
    ExpectGlyph('a', 10, 200);
    ExpectGlyph('b', 10 + 16 + 3 * 16, 200);
    // The tab spans x 26 to 73. The block font has a coloured glyph for the space, so black here
    // shows that a tab moves the pen without drawing spaces.
    EXPECT_EQ(At(40, 210), black);
}

TEST_F(Fonts, AMissingGlyphIsDrawnAsAQuestionMarkAndReportedOnce) {
    Cvar_Set("developer", "1");
    PrintCapture capture;
    Draw("Z", 300, 300);
    ExpectGlyph('?', 300, 300);
    // The second draw must add no message. The search below starts one past the first hit, so any
    // repeat would be found.
    Draw("Z", 300, 300);
    std::string text = capture.text();
    size_t first = text.find("R_DrawString: no 0x5a-character in font!\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("R_DrawString: no 0x5a-character in font!\n", first + 1), std::string::npos);
}

TEST_F(Fonts, WidthsAndHeight) {
    void *font = re->LoadFont("block");
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(re->GetFontHeight(font), 32);
    EXPECT_FLOAT_EQ(re->GetFontStringWidth(font, "AB"), 32);
    EXPECT_FLOAT_EQ(re->GetFontStringWidth(font, "a\tb"), 16 + 3 * 16 + 16);
    // Measuring and drawing differ here: DrawString puts a '?' in place of the 'Z', while the
    // width counts only the 'a'.
    EXPECT_FLOAT_EQ(re->GetFontStringWidth(font, "aZ"), 16);  // no glyph adds nothing
    EXPECT_FLOAT_EQ(re->GetFontStringWidth(nullptr, "a"), 0);
    EXPECT_FLOAT_EQ(re->GetFontHeight(nullptr), 0);
    re->DrawString(nullptr, "a", 0, 0, -1, qfalse);  // draws nothing, does not fail
}

/* ------------------------------------------------------ recording table */

class FontFiles : public RecordingRenderer {
protected:
    void SetUp() override {
        R_ClearFontsForTest();
        RecordingRenderer::SetUp();
        Cvar_Set("developer", "1");
    }
    // Puts the text where LoadFont(name) looks for it. Writing a name again replaces the file,
    // which the table of refused fonts relies on.
    void Write(const std::string &name, const std::string &text) {
        dir.write(std::string(BASEGAME) + "/fonts/" + name + ".CorvexFont", text);
    }
};

TEST_F(FontFiles, TheVirtualScreenScalesToTheWindow) {
    Write("block", FontText().str());
    void *font = re->LoadFont("block");
    ASSERT_NE(font, nullptr);
    // Twice the virtual 640 x 480 in both directions, so the pen (10, 20) lands at (20, 40).
    // Vertex 0 is the top left corner and vertex 3 the bottom right.
    glConfig.vidWidth = 1280, glConfig.vidHeight = 960;
    re->DrawString(font, "A", 10, 20, -1, qtrue);
    EXPECT_EQ(tess.xyz[0][0], 20);
    EXPECT_EQ(tess.xyz[0][1], 40);
    EXPECT_EQ(tess.xyz[3][0], (10 + 16) * 2);
    EXPECT_EQ(tess.xyz[3][1], (20 + 32) * 2);
    // Without the virtual screen the same units are pixels. This quad takes vertices 0 to 3 again,
    // so the first one is no longer in tess.
    re->DrawString(font, "A", 10, 20, -1, qfalse);
    EXPECT_EQ(tess.xyz[3][0], 10 + 16);
    glConfig.vidWidth = 640, glConfig.vidHeight = 480;
}

TEST_F(FontFiles, TheSameNameInAnyCaseIsOneFont) {
    Write("block", FontText().str());
    void *font = re->LoadFont("block");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(re->LoadFont("BLOCK"), font);
    const fontheader_t *f = (const fontheader_t *)font;
    EXPECT_EQ(f->indirection[(int)'B'], 1);
    // The file gives pixels and the loader stores fractions of the 256-pixel atlas. Location 17 is
    // column 1 of row 1, so its y of 32 becomes 0.125.
    EXPECT_FLOAT_EQ(f->locations[17].y, 32.0f / 256);
    EXPECT_FLOAT_EQ(f->locations[1].x, 16.0f / 256);
    EXPECT_FLOAT_EQ(f->locations[1].w, 16.0f / 256);
}

// One way to spoil a valid font. A null message means that only the general parse error is looked
// for.
struct BadFont {
    const char *what;
    std::function<void(FontText &)> change;
    const char *message;  // printed besides "Error parsing font"
};

TEST_F(FontFiles, FilesThatAreNotWholeFontsAreRefused) {
    // Where there is a range, the values sit just outside it: 255 entries where 256 are needed,
    // index 256 where 255 is the last, and -2 where -1 still means no glyph.
    const BadFont cases[] = {
        {"aspect after the locations", [](FontText &f) { f.aspectFirst = false; },
         "WARNING: aspect decl must be before locations in font 'bad'"},
        {"255 locations", [](FontText &f) { f.locations = 255; }, nullptr},
        {"255 indirections", [](FontText &f) { f.indirections = 255; }, nullptr},
        {"an indirection past the rectangles", [](FontText &f) { f.indirectionOverride[65] = "256"; }, nullptr},
        {"an indirection below -1", [](FontText &f) { f.indirectionOverride[66] = "-2"; }, nullptr},
        {"an unknown token", [](FontText &f) { f.extra = "weight 3\n"; }, "WARNING: Unknown token 'weight' parsing font 'bad'\n"},
        {"no height", [](FontText &f) { f.height = "0"; }, nullptr},
        {"no aspect", [](FontText &f) { f.aspect = "0"; }, nullptr},
        {"a missing brace", [](FontText &f) { f.extra = "indirections 1 2 3"; }, nullptr},
    };
    for (const BadFont &c : cases) {
        SCOPED_TRACE(c.what);
        FontText text;
        c.change(text);
        // Each round writes over the same name. A refused font kept under that name would be
        // handed out in the next round instead of the new file being read.
        Write("bad", text.str());
        PrintCapture capture;
        EXPECT_EQ(re->LoadFont("bad"), nullptr);
        EXPECT_NE(capture.text().find("WARNING: Error parsing font bad.\n"), std::string::npos) << capture.text();
        if (c.message) {
            EXPECT_NE(capture.text().find(c.message), std::string::npos) << capture.text();
        }
    }
    // a refused file takes no slot: a good one loads after them all
    Write("good", FontText().str());
    EXPECT_NE(re->LoadFont("good"), nullptr);
}

TEST_F(FontFiles, MissingFilesAndNamesTooLongForTheRecord) {
    PrintCapture capture;
    EXPECT_EQ(re->LoadFont("nothere"), nullptr);
    EXPECT_NE(capture.text().find("LoadFont: Couldn't load font nothere\n"), std::string::npos);
    // The file exists, so the refusal comes from the length of the name and not from a failed
    // read.
    std::string longName(70, 'n');
    Write(longName, FontText().str());
    EXPECT_EQ(re->LoadFont(longName.c_str()), nullptr);
    // one that fits exactly
    std::string fits(63, 'f');
    Write(fits, FontText().str());
    EXPECT_NE(re->LoadFont(fits.c_str()), nullptr);
}

TEST_F(FontFiles, The256thFontIsRefused) {
    std::string text = FontText().str();
    // Fills the table completely, with ASSERT, since the refusal below means nothing if an earlier
    // load failed.
    for (int i = 0; i < MAX_FONTS; i++) {
        Write("f" + std::to_string(i), text);
        ASSERT_NE(re->LoadFont(("f" + std::to_string(i)).c_str()), nullptr) << i;
    }
    Write("one_more", text);
    PrintCapture capture;
    EXPECT_EQ(re->LoadFont("one_more"), nullptr);
    EXPECT_NE(capture.text().find("LoadFont: Too many fonts loaded!  Couldn't load one_more\n"), std::string::npos);
    // The name is looked up, in any case, before the check for a full table; the other way round,
    // fonts already loaded would be refused too.
    EXPECT_NE(re->LoadFont("F7"), nullptr);  // those loaded are still found
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// The font table outlives a renderer restart, whose registration count
// starts again: the font must look its shader up anew, not keep the old one.
TEST_F(FontFiles, ARestartedRendererFindsTheFontShaderAgain) {
    Write("block", FontText().str());
    // The record stays valid across the restart below, which is why the pointer may still be read
    // afterwards.
    fontheader_t *font = (fontheader_t *)re->LoadFont("block");
    ASSERT_NE(font, nullptr);
    int sequence = tr.registrationSequence;
    re->Shutdown(qfalse);
    re = RH_StartRenderer(&config);
    ASSERT_NE(re, nullptr);
    // With equal counts, comparing numbers could not show that the font's shader belongs to the
    // old renderer. The record must therefore have been reset to -1.
    ASSERT_EQ(tr.registrationSequence, sequence);  // the same count as before
    EXPECT_EQ(font->registrationSequence, -1);
    re->DrawString(font, "A", 0, 0, -1, qfalse);
    // The first draw after the restart finds the shader and stamps the record with the current
    // count.
    EXPECT_EQ(font->registrationSequence, tr.registrationSequence);
    EXPECT_EQ(font->shader, R_FindShader("gfx/fonts/block", -1, qfalse, qfalse, qfalse, qfalse));
}

}  // namespace
}  // namespace tw
