// UI fonts: loading through the import table, measuring from the font
// record's glyph table, and justified multi-line printing.
//
// A glyph's width is its rectangle's `w` (in 1/256 of the font page), the
// same figure the renderer advances its pen by, so what is measured here is
// what gets drawn. Font records come from outside (font files, and text from
// servers is measured with them): indexes outside the table, and widths or
// heights that are not numbers, must measure as something finite.

#include "uilib/fonts.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/types.h"
#include "uilib/library.h"

/* -------------------------------------------------------------- helpers */

// Truncates like a cast, but NaN gives 0 and huge values the int limits.
static int TruncToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= (double)INT_MAX) return INT_MAX;
    if (v <= (double)INT_MIN) return INT_MIN;
    return (int)v;
}

// The glyph index of a character code, or -1 when the font lacks it.
static int GlyphIndex(const fontheader_t *font, unsigned char ch) {
    int index = font->indirection[ch];
    return (index < 0 || index > 255) ? -1 : index;
}

/* -------------------------------------------------------------- loading */

UIFont::UIFont() : color(UIColorBlack) {
    font = uii.loadFont("verdana-14");
    if (!font) uii.error(ERR_DROP, "Couldn't load font Verdana\n");
}

UIFont::UIFont(const char *name) : color(UIColorBlack) { setFont(name); }

void UIFont::setFont(const char *name) {
    font = uii.loadFont(name);
    if (!font) uii.error(ERR_DROP, "Couldn't load font %s\n", name);
}

/* ------------------------------------------------------------ measuring */

int UIFont::getWidth(fontheader_t *font, const char *text, int length) {
    if (!font || !text) return 0;
    double widest = 0, line = 0;
    for (int i = 0; text[i] && (length == -1 || i < length); i++) {
        unsigned char ch = (unsigned char)text[i];
        if (ch == '\t') {
            int space = GlyphIndex(font, ' ');
            if (space < 0)
                uii.printf("UIFont::getWidth: no space-character in font!\n");
            else
                line += 3.0 * font->locations[space].w;
        } else if (ch == '\n') {
            line = 0;
        } else {
            int glyph = GlyphIndex(font, ch);
            if (glyph < 0)
                uii.printf("UIFont::getWidth: no 0x%02x-character in font!\n", ch);
            else
                line += font->locations[glyph].w;
        }
        if (line > widest) widest = line;
    }
    return TruncToInt(widest * 256.0);
}

int UIFont::getCharWidth(unsigned char ch) const {
    if (!font) return 0;
    if (ch == '\t') {
        int space = GlyphIndex(font, ' ');
        if (space < 0) {
            uii.printf("getCharWidth: no space-character in font!\n");
            return 0;
        }
        return TruncToInt(3.0 * font->locations[space].w * 256.0);
    }
    int glyph = GlyphIndex(font, ch);
    if (glyph < 0) {
        uii.printf("getCharWidth: no 0x%02x-character in font!\n", ch);
        return 0;
    }
    return TruncToInt(font->locations[glyph].w * 256.0);
}

int UIFont::getHeight(bool virtualScreen) const {
    double height = font ? font->height : 16.0;
    if (virtualScreen) return TruncToInt(uid.screenHeight * height / 480.0);
    return TruncToInt(height);
}

int UIFont::getTextHeight(const char *text, int length, bool virtualScreen) const {
    if (!font) return 0;
    int lineHeight = getHeight(virtualScreen);
    int lines = 1;
    for (int i = 0; text && text[i] && (length == -1 || i < length); i++)
        if (text[i] == '\n') lines++;
    // A font record's height is outside input: keep the product in range.
    return TruncToInt((double)lineHeight * lines);
}

/* ------------------------------------------------------------- printing */

void UIFont::print(float x, float y, const char *text, int maxLength, bool virtualScreen) {
    uii.setColor(color.rgba());
    uii.drawString(font, text, x, y, maxLength, virtualScreen ? 1 : 0);
}

void UIFont::printJustified(const UIRect2D &r, int horizontal, int vertical, const char *text,
                            const float *virtualScale) {
    UIRect2D rect = r;
    bool virtualScreen = virtualScale != nullptr;
    if (virtualScale) {
        rect.pos.x /= virtualScale[0];
        rect.size.width /= virtualScale[0];
        rect.pos.y /= virtualScale[1];
        rect.size.height /= virtualScale[1];
    }
    if (horizontal == 1 && vertical == 0) {
        print(rect.pos.x, rect.pos.y, text, -1, virtualScreen);
        return;
    }

    float textHeight = (float)getTextHeight(text, -1, false);
    float y = rect.pos.y;
    if (vertical == 1)
        y = rect.pos.y + (rect.size.height - textHeight) / 2;
    else if (vertical == 2)
        y = rect.pos.y + rect.size.height - textHeight;
    float lineHeight = (float)getTextHeight(" ", -1, false);

    // Runs of line ends count as one; trailing ones add no line.
    char line[2048];
    const char *p = text;
    while (*p) {
        while (*p == '\n') p++;
        if (!*p) break;
        size_t n = 0;
        while (p[n] && p[n] != '\n') n++;
        size_t kept = n < sizeof(line) - 1 ? n : sizeof(line) - 1;
        std::memcpy(line, p, kept);
        line[kept] = 0;
        p += n;

        float w = (float)getWidth(font, line, -1);
        float x = rect.pos.x;
        if (horizontal == 0)
            x = rect.pos.x + (rect.size.width - w) / 2;
        else if (horizontal == 2)
            x = rect.pos.x + rect.size.width - w;
        print(x, y, line, -1, virtualScreen);
        y += lineHeight;
    }
}
