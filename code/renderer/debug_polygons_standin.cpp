// Debug polygons of the renderer. Not built yet: a stand-in with the real
// name that draws nothing, so the client can hand it to the collision
// model's debug display.
#include "renderer/renderer.h"

void R_DebugSurfacePolygon(int, int, float *) {}
