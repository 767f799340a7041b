// Patch, terrain and fence-mask collision. Not built yet: these are seams
// with the real names, doing the least the loader and the traces need.
// Patches and terrain are loaded but never hit; no shader has a fence mask,
// so fence brushes block like any brush.
#include "collision/clipmap.h"

#include <cstring>

#include "core/zone.h"

// --- patches ---

void CM_ClearLevelPatches(void) {}

patchCollide_t *CM_GeneratePatchFacets(int, int, const vec3_t *, int) {
    return (patchCollide_t *)Z_StaticMalloc(sizeof(patchCollide_t));
}

void CM_TraceThroughPatch(traceWork_t *, const patchCollide_t *) {}

qboolean CM_PositionTestInPatch(traceWork_t *, const patchCollide_t *) { return qfalse; }

// --- terrain ---

void CM_PrepareTerrainLookup(void) {}

void CM_GenerateTerrainCollide(const terrainPatchRecord_t *, terrainCollide_t *tc) {
    memset(tc, 0, sizeof(*tc));
}

qboolean CM_PositionTestInTerrain(traceWork_t *, const terrainCollide_t *) { return qfalse; }

void CM_TraceThroughTerrain(traceWork_t *, const terrainCollide_t *) {}

int CM_TerrainSquareType(int terrainPatch, int i, int j) {
    return cm.terrain[terrainPatch].tc.squares[i][j].mode;
}

// --- fence masks ---

fenceMask_t *CM_FindFenceMask(const char *) { return nullptr; }

qboolean CM_FenceMaskBlocks(traceWork_t *, const cBrush_t *, const cBrushSide_t *, float) {
    return qtrue;
}
