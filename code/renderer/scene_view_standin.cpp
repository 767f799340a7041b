// The skeletal model surfaces are not built yet: a stand-in with the real
// name. No TIKI model adds a draw surface, so none is drawn; the call says
// so once.
#include "core/common.h"
#include "renderer/views.h"

void R_AddSkelSurfaces(struct trRefEntity_s *) {
    static bool said;
    if (!said) COM_STUB_FUNCTION_NOTICE();
    said = true;
}
