// UIFont: the widget library's handle on one renderer font, with a text
// colour. It loads the font through the import table, draws and measures
// strings and lays multi-line text out in a rectangle.
//
// Widths are read from the renderer's font record directly, so layout costs
// no call into the renderer; character codes index its tables as unsigned
// bytes, as the renderer's own drawing does.
#pragma once

#include "renderer/font_record.h"
#include "uilib/colors.h"
#include "uilib/geometry.h"

class UIFont {
public:
    UIFont();  // "verdana-14"
    explicit UIFont(const char *name);
    UIFont(const UIFont &) = delete;
    UIFont &operator=(const UIFont &) = delete;

    void setFont(const char *name);
    void setColor(const UIRgbaColor &c) { color = c; }
    void setAlpha(float alpha) { color.a = alpha; }
    const UIRgbaColor &getColor() const { return color; }
    fontheader_t *record() const { return font; }

    void print(float x, float y, const char *text, int maxLength, bool virtualScreen);
    // horizontal: 0 centre, 1 left, 2 right; vertical: 0 top, 1 centre,
    // 2 bottom; virtualScale (two floats) may be null.
    void printJustified(const UIRect2D &rect, int horizontal, int vertical, const char *text,
                        const float *virtualScale);

    // Width in pixels of the widest line among the first length characters
    // (-1 for all); also export slot 4.
    static int getWidth(fontheader_t *font, const char *text, int length);
    int getStringWidth(const char *text, int length) const { return getWidth(font, text, length); }
    int getCharWidth(unsigned char ch) const;
    int getHeight(bool virtualScreen) const;
    int getTextHeight(const char *text, int length, bool virtualScreen) const;

private:
    UIRgbaColor color;
    fontheader_t *font = nullptr;
};
