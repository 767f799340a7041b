// The loaded font record: what the renderer keeps for one bitmap font and
// hands out by pointer to everything that draws or measures text.
//
// The UI library reads the glyph tables and the height of this record
// directly, so its layout is shared here rather than private to the font
// loader. Glyph rectangles are in texture units: a glyph's width in pixels
// is its `w` times 256.
#pragma once

#include <cstdint>

struct shader_s;

// One glyph's rectangle in the font's texture.
struct fontGlyphRect_t {
    float x;
    float y;
    float w;
    float h;
};

struct fontheader_t {
    int32_t indirection[256];  // glyph index of each character code, -1 = none
    fontGlyphRect_t locations[256];
    char name[64];
    float height;  // line height in pixels
    float aspect;
    shader_s *shader;
    int32_t registrationSequence;  // sequence at which the shader was found
};

static_assert(sizeof(fontGlyphRect_t) == 16, "a glyph rectangle is four floats");
