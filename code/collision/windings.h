// Windings: convex polygons in 3-D space, used by the patch builder to find
// whether a facet is bounded, to find its bevel planes and to draw it.
//
// A winding is one zone block (general tag) of its point count and points;
// operations that change a winding's size hand back a new block.
#pragma once

#include "core/mathlib.h"

#define MAX_POINTS_ON_WINDING 64
#define WINDING_WORLD_EXTENT 16384.0f
#define WINDING_FREED 0xDEADDEAD

enum { SIDE_FRONT = 0, SIDE_BACK = 1, SIDE_ON = 2, SIDE_CROSS = 3 };

typedef struct {
    int numPoints;
    vec3_t p[];  // numPoints of them: the block is sized for the real count
} winding_t;

winding_t *AllocWinding(int points);
void FreeWinding(winding_t *w);  // a second free of the same winding is fatal
winding_t *CopyWinding(const winding_t *w);
winding_t *ReverseWinding(const winding_t *w);
winding_t *BaseWindingForPlane(const vec3_t normal, vec_t dist);
// Keeps the part of *inout in front of the plane; *inout becomes null when
// no point is in front, even when every point lies on the plane.
void ClipWinding(winding_t **inout, const vec3_t normal, vec_t dist, vec_t epsilon);
void SplitWinding(const winding_t *in, const vec3_t normal, vec_t dist, vec_t epsilon,
                  winding_t **front, winding_t **back);
winding_t *ClipWindingFront(winding_t *in, const vec3_t normal, vec_t dist);
void WindingBounds(const winding_t *w, vec3_t mins, vec3_t maxs);
vec_t WindingArea(const winding_t *w);
void WindingCenter(const winding_t *w, vec3_t center);
void WindingPlane(const winding_t *w, vec3_t normal, vec_t *dist);
int WindingOnPlaneSide(const winding_t *w, const vec3_t normal, vec_t dist);
void RemoveColinearPoints(winding_t *w);
void AddWindingToHull(const winding_t *w, winding_t **hull, const vec3_t normal);
void CheckWinding(const winding_t *w);
void PrintWinding(const winding_t *w);
