// Colour conversions of the widget library: the hexcone HSV model, in which
// a border's lit edge is made brighter and less saturated than its base.

#include "uilib/colors.h"

#include <cmath>

/* ------------------------------------------------------------------ HSV */

UIHsvColor UIHsvColor::fromRgb(const UIRgbaColor &c) {
    UIHsvColor out;
    out.a = c.a;
    float max = c.r, min = c.r;
    if (c.g > max) max = c.g;
    if (c.b > max) max = c.b;
    if (c.g < min) min = c.g;
    if (c.b < min) min = c.b;
    float delta = max - min;
    out.v = max;
    out.s = max > 0 ? delta / max : 0;
    if (std::fabs(out.s) <= UI_GREY_SATURATION) {
        out.h = -1;
        return out;
    }
    // Ties go to the first of red, green, blue.
    if (c.r == max)
        out.h = (c.g - c.b) / delta;
    else if (c.g == max)
        out.h = (c.b - c.r) / delta + 2;
    else
        out.h = (c.r - c.g) / delta + 4;
    out.h *= 60;
    if (out.h < 0) out.h += 360;
    return out;
}

UIRgbaColor UIHsvColor::toRgb(const UIHsvColor &c) {
    if (std::fabs(c.s) <= UI_GREY_SATURATION) return UIRgbaColor(c.v, c.v, c.v, c.a);
    float hue = c.h >= 360 ? 0 : c.h;
    float sector = hue / 60;
    int i = (int)sector;
    float f = sector - (float)i;
    float p = c.v * (1 - c.s);
    float q = c.v * (1 - c.s * f);
    float t = c.v * (1 - c.s * (1 - f));
    switch (i) {
    case 0: return UIRgbaColor(c.v, t, p, c.a);
    case 1: return UIRgbaColor(q, c.v, p, c.a);
    case 2: return UIRgbaColor(p, c.v, t, c.a);
    case 3: return UIRgbaColor(p, q, c.v, c.a);
    case 4: return UIRgbaColor(t, p, c.v, c.a);
    default: return UIRgbaColor(c.v, p, q, c.a);
    }
}

/* ---------------------------------------------------------- border sets */

UIBorderColorSet::UIBorderColorSet(const UIRgbaColor &baseColor) {
    dark = UIRgbaColor(baseColor.r * 0.6f, baseColor.g * 0.6f, baseColor.b * 0.6f, baseColor.a);
    shadow = UIRgbaColor(baseColor.r * 0.3f, baseColor.g * 0.3f, baseColor.b * 0.3f, baseColor.a);
    // The lit edge may pass 1: the renderer gets the value as computed.
    UIHsvColor hsv = UIHsvColor::fromRgb(baseColor);
    hsv.s *= 0.75f;
    hsv.v *= 1.3f;
    light = UIHsvColor::toRgb(hsv);
    base = baseColor;
}

void UIBorderColorSet::setColor(const UIRgbaColor &c, int which) {
    switch (which) {
    case 0: dark = UIRgbaColor(c.r * 0.666f, c.g * 0.666f, c.b * 0.666f, 1); break;
    case 1: shadow = UIRgbaColor(c.r * 0.333f, c.g * 0.333f, c.b * 0.333f, 1); break;
    case 2: light = UIRgbaColor(c.r, c.g, c.b, 1); break;
    case 3: base = c; break;
    default: break;
    }
}
