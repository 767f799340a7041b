// Surface routines of the skeletal models, static models and terrain. Not
// built yet: their surfaces draw nothing until that code exists.
#include "renderer/surfaces.h"

void RB_SkelMesh(void *) {}
void RB_SurfaceTerrainPatch(void *) {}
