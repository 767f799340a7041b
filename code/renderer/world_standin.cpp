// What the world loader hands on to code not built yet: the terrain and
// static-model per-map start, which has nothing to prepare until they exist.
#include "renderer/terrain.h"
#include "renderer/world.h"

void R_WorldPerMapStart(bspWorld_t *world) { R_TerrainPerMapStart(world); }
