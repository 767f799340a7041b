// What a freshly loaded world prepares before its first view: the terrain
// patches and the static models, each by its own code. Kept apart from the
// loader so the loader only reads and checks the file.
#include "renderer/static_models.h"
#include "renderer/world.h"

void R_WorldPerMapStart(bspWorld_t *world) {
    R_TerrainPerMapStart(world);
    R_StaticModelsPerMapStart(world);
}
