// The sky: a box around the viewer at the far clip and cloud layers curved
// over it, drawn where the world's sky surfaces show. The pieces below are
// the iterator's own steps, public so tests can check each one on its own.
#pragma once

#include "public/shared_types.h"

#define SKY_SUBDIVISIONS 8
#define SKY_HALF 4
#define SKY_GRID (SKY_SUBDIVISIONS + 1)
#define SKY_MAX_CLIP_VERTS 64

// The box point of side coordinates (s, t) in -1..1 on a side, for a far
// clip distance; the texture coordinates are clamped to the range given.
void R_SkySideVector(float s, float t, int side, float zFar, float clampMin, float clampMax, vec3_t out, float st[2]);

// The visible range of every side: reset, then widened by clipped polygons
// (points relative to the viewer).
void R_SkyClearRanges(void);
void R_SkyClipPolygon(int numPoints, const vec3_t *points, int depth);
void R_SkyRange(int side, float mins[2], float maxs[2]);
// How many polygons reached the box since the ranges were cleared.
int R_SkyPolygonsAdded(void);

// The cloud coordinates and sphere parameters of one cloud height, made
// once per height and kept while up to eight heights are in use, so two
// sky shaders never share one another's.
typedef struct {
    float height;
    float texCoords[6][SKY_GRID][SKY_GRID][2];
    float params[6][SKY_GRID][SKY_GRID];
} skyClouds_t;
const skyClouds_t *R_SkyClouds(float cloudHeight);

// Fills the batch with the cloud layer over the visible ranges (the grid's
// vertices once, whatever the stage count); false when nothing was added.
bool R_SkyBuildClouds(float cloudHeight, int numStages, const vec3_t viewOrigin, float zFar);
