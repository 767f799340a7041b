// Curved-surface patches: what the rest of the engine may call besides the
// traces (which reach patches through clipmap.h). The renderer draws the
// last patch a trace hit through the polygon call it hands in, so the
// collision model needs no renderer to link.
#pragma once

#include "collision/clipmap.h"

// colour: bit 0 red, bit 1 green, bit 2 blue; points: numPoints x 3 floats.
typedef void (*debugPolygonFunc_t)(int color, int numPoints, float *points);

// Draws the recorded debug patch while r_debugSurface is 1 (renderer import).
void CM_DrawDebugSurface(debugPolygonFunc_t drawPoly);

// The point form of CM_TraceThroughPatch (which hands point traces here).
void CM_TracePointThroughPatch(traceWork_t *tw, const patchCollide_t *pc);

// What the debug display recorded: the patch and facet of the last hit, and
// the cell of the first border with points on both sides (null when none).
const patchCollide_t *CM_DebugPatch(void);
const facet_t *CM_DebugFacet(void);
const vec3_t *CM_DebugBlock(void);

// Plane searches walk every plane instead of using the hash; the results are
// the same, which is what this is kept to check.
void CM_WalkAllPatchPlanes(qboolean walk);
