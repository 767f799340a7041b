// One line of debug drawing. The engine owns one array of them and its
// count; the game module adds lines to it through its imports, and the
// renderer appends to it (R_DebugLine) and draws it in every view.
#pragma once

#include <cstdint>

#include "shared_types.h"

typedef struct {
    vec3_t start, end;
    float color[3];
    float alpha;
    float width;       // in pixels
    uint16_t factor;   // stipple repeat, with
    uint16_t pattern;  // the stipple bits; 0xFFFF is a solid line
} debugline_t;

static_assert(sizeof(debugline_t) == 48, "modules write debug lines by offset");
