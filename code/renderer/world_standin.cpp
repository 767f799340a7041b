// What the world loader hands on to code not built yet: the patch grid
// builder with its stitching, and the terrain and static-model per-map
// start. Without the builder a curved patch draws as nothing.
#include "core/common.h"
#include "renderer/world.h"

gridSurface_t *R_BuildPatchGrid(int, int, const drawVert_t *) {
    COM_STUB_FUNCTION_NOTICE();
    return nullptr;
}

void R_StitchAllPatches(gridSurface_t **, int) {}

void R_WorldPerMapStart(bspWorld_t *) {}
