// The stencil-shadow batch. Not built yet: the shadow code takes the batch
// over; until then a shadow shader's batch draws nothing.
#include "renderer/surfaces.h"

void RB_ShadowTessEnd(void) {}

// The surface routines are not built yet: every type adds nothing to the
// batch, so queued surfaces are walked but not drawn.
static void RB_SurfaceStandin(void *) {}

void (*rb_surfaceTable[SF_NUM_SURFACE_TYPES])(void *) = {
    RB_SurfaceStandin, RB_SurfaceStandin, RB_SurfaceStandin, RB_SurfaceStandin, RB_SurfaceStandin,
    RB_SurfaceStandin, RB_SurfaceStandin, RB_SurfaceStandin, RB_SurfaceStandin, RB_SurfaceStandin,
    RB_SurfaceStandin, RB_SurfaceStandin, RB_SurfaceStandin, RB_SurfaceStandin, RB_SurfaceStandin};
