// The world front end and the skeletal model surfaces are not built yet:
// stand-ins with the real names. No map surface, brush model or TIKI model
// adds a draw surface, so none of them is drawn; the two model calls say so
// once.
#include "core/common.h"
#include "renderer/views.h"

void R_AddWorldSurfaces(void) {}

void R_AddBrushModelSurfaces(struct trRefEntity_s *) {
    static bool said;
    if (!said) COM_STUB_FUNCTION_NOTICE();
    said = true;
}

void R_AddSkelSurfaces(struct trRefEntity_s *) {
    static bool said;
    if (!said) COM_STUB_FUNCTION_NOTICE();
    said = true;
}
