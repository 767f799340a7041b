// The terrain's per-map start. Not built yet: the terrain code prepares
// its patches there once it exists.
#include "renderer/world.h"

void R_TerrainPerMapStart(bspWorld_t *) {}
