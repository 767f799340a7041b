// Widget colours: four floats each, the HSV model the lit edge of a 3-D
// border is derived in, border colour sets and the named colours.
//
// The named colours are constant-initialized so that widgets built by
// static initialization (the window manager) can read them whatever the
// order in which the program's files are initialized.
#pragma once

// Red, green, blue, alpha in that order: a pointer to one is what the
// renderer's colour call takes.
struct UIRgbaColor {
    float r, g, b, a;

    constexpr UIRgbaColor() : r(0), g(0), b(0), a(1) {}
    constexpr UIRgbaColor(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}

    void scaleRgb(float factor) {
        r *= factor;
        g *= factor;
        b *= factor;
    }
    void scaleAlpha(float factor) { a *= factor; }
    const float *rgba() const { return &r; }
    bool operator==(const UIRgbaColor &) const = default;
};

static_assert(sizeof(UIRgbaColor) == 4 * sizeof(float), "colours are handed to the renderer as four floats");

// Hue in degrees (-1 for a grey without hue), saturation, value, alpha.
struct UIHsvColor {
    float h, s, v, a;

    UIHsvColor() : h(0), s(0), v(0), a(1) {}
    UIHsvColor(float hue, float saturation, float value, float alpha) : h(hue), s(saturation), v(value), a(alpha) {}

    static UIHsvColor fromRgb(const UIRgbaColor &color);
    static UIRgbaColor toRgb(const UIHsvColor &color);
};

// The colours of a widget's border.
struct UIBorderColorSet {
    UIRgbaColor dark, shadow, light, base;

    UIBorderColorSet() = default;
    explicit UIBorderColorSet(const UIRgbaColor &baseColor);
    UIBorderColorSet(const UIRgbaColor &darkColor, const UIRgbaColor &shadowColor, const UIRgbaColor &lightColor)
        : dark(darkColor), shadow(shadowColor), light(lightColor) {}

    // which: 0 dark, 1 shadow, 2 light, 3 base; other values change nothing.
    void setColor(const UIRgbaColor &color, int which);
};

// Saturations at or below this count as grey in both directions.
constexpr float UI_GREY_SATURATION = 0.035f;

inline constexpr UIRgbaColor UIColorBlack(0, 0, 0, 1);
inline constexpr UIRgbaColor UIColorBlue(0, 0, 1, 1);
inline constexpr UIRgbaColor UIColorTransparent(0, 0, 0, 0);
inline constexpr UIRgbaColor UIColorGrey(0.5f, 0.5f, 0.5f, 1);
inline constexpr UIRgbaColor UIColorGreen(0, 1, 0, 1);
inline constexpr UIRgbaColor UIColorLightGrey(0.75f, 0.75f, 0.75f, 1);
inline constexpr UIRgbaColor UIColorDarkYellow(0.7f, 0.6f, 0.05f, 1);
inline constexpr UIRgbaColor UIColorLightGreen(0.5f, 1, 0.5f, 1);
inline constexpr UIRgbaColor UIColorVeryLightGrey(0.875f, 0.875f, 0.875f, 1);
inline constexpr UIRgbaColor UIColorLightRed(1, 0.5f, 0.5f, 1);
inline constexpr UIRgbaColor UIColorRed(1, 0, 0, 1);
inline constexpr UIRgbaColor UIColorWhite(1, 1, 1, 1);
inline constexpr UIRgbaColor UIColorYellow(1, 1, 0, 1);

// The base of every default border and of the floating windows.
inline constexpr UIRgbaColor UIColorWindow(0.15f, 0.195f, 0.278f, 1);
// The default widget background.
inline constexpr UIRgbaColor UIColorWidgetBackground(0.075f, 0.097f, 0.139f, 1);
