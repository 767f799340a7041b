// Curved-surface patches: what the collision model's own files and its tests
// call besides the traces (which reach patches through clipmap.h). The debug
// display that the rest of the engine draws is in collision.h.
#pragma once

#include "collision/clipmap.h"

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
