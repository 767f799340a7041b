// The stencil-shadow batch. Not built yet: the shadow code takes the batch
// over; until then a shadow shader's batch draws nothing.
#include "renderer/tessellation.h"

void RB_ShadowTessEnd(void) {}
