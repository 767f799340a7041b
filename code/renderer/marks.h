// Mark fragments: the client game's decals, projected along a direction
// onto the world and clipped to each face and curved-surface triangle
// under them.
#pragma once

#include <cstdint>

#include "public/shared_types.h"

#define MAX_VERTS_ON_POLY 64
#define MARK_MAX_CANDIDATES 64

typedef struct markFragment_s {
    int32_t firstPoint;  // into the caller's point buffer, in points
    int32_t numPoints;
} markFragment_t;

// The fragments of the polygon projected by `projection` (direction and
// length); `pointBuffer` holds `maxPoints` points of 3 floats. Returns the
// number of fragments written.
int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                    int maxFragments, markFragment_t *fragmentBuffer);

// The world surfaces (indexes into the world's surface array) the last
// call took as candidates, for checks of where its points lie.
int R_MarkCandidates(const int **surfaceNumbers);
