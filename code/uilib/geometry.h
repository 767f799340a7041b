// Points, sizes and rectangles of the widget library: floats in screen
// pixels, y growing downwards.
#pragma once

// Small value types for layout and hit testing: a rectangle is a top-left point plus a size, and
// everything defaults to zero.
struct UIPoint2D {
    float x = 0, y = 0;
    UIPoint2D() = default;
    UIPoint2D(float px, float py) : x(px), y(py) {}
};

struct UISize2D {
    float width = 0, height = 0;
    UISize2D() = default;
    UISize2D(float w, float h) : width(w), height(h) {}
};

struct UIRect2D {
    UIPoint2D pos;
    UISize2D size;
    UIRect2D() = default;
    UIRect2D(float x, float y, float w, float h) : pos(x, y), size(w, h) {}

    // All four edges count as inside: a rectangle at x 0 with width 10 contains 10, so touching
    // rectangles share their edge.
    bool contains(const UIPoint2D &p) const {
        return p.x >= pos.x && p.x <= pos.x + size.width && p.y >= pos.y && p.y <= pos.y + size.height;
    }
    bool operator==(const UIRect2D &o) const {
        return pos.x == o.pos.x && pos.y == o.pos.y && size.width == o.size.width && size.height == o.size.height;
    }
};
