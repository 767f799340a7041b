// The result of a trace, as the collision model fills it and the game
// module reads it through the trace imports.
#pragma once

#include "shared_types.h"

struct gentity_s;

// The result of a trace.
typedef struct {
    int allsolid;    // the whole move lies in solid
    int startsolid;  // the start lies in solid
    float fraction;  // part of the move completed, 1.0 when nothing was hit
    vec3_t endpos;
    cplane_t plane;  // surface hit
    int surfaceFlags;
    int shaderNum;
    int contents;    // contents of what was hit
    int entityNum;   // filled by the server
    int location;    // hit location, -1 for none
    struct gentity_s *ent;
} trace_t;

static_assert(offsetof(trace_t, fraction) == 8 && offsetof(trace_t, endpos) == 12 &&
                  offsetof(trace_t, plane) == 24 && offsetof(trace_t, surfaceFlags) == 44 &&
                  offsetof(trace_t, contents) == 52 && offsetof(trace_t, entityNum) == 56 &&
                  offsetof(trace_t, location) == 60 && offsetof(trace_t, ent) == 64,
              "trace members sit where modules read them");
static_assert(sizeof(trace_t) == 64 + sizeof(void *), "a trace ends with its entity pointer");
