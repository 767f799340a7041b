// Terrain patches: the calls of the terrain module beyond those the traces
// reach through clipmap.h.
#pragma once

#include "collision/clipmap.h"

// One slot of the terrain lookup: which tree node governs one half-square.
typedef struct {
    uint16_t mask;  // 0x1000 or 0x2000 (the half) | root; 0 when not set
    uint16_t node;
} terrainLookupSlot_t;

// The slot of square (x, y), triangle tri, in lookup orientation 0 or 1.
terrainLookupSlot_t CM_TerrainLookupSlot(int orientation, int x, int y, int tri);

// True when the point lies in the 32-unit shell under the patch's surface.
qboolean CM_PointInTerrain(const terrainCollide_t *tc, const vec3_t point);

// Boolean forms of the terrain trace, with no caller in the engine: false
// at the first blocked square or a start inside the terrain. The point form
// walks the current point of the sight test in progress (true outside one).
qboolean CM_SightTraceThroughTerrain(traceWork_t *tw, const terrainCollide_t *tc);
qboolean CM_SightPointThroughTerrain(void);
