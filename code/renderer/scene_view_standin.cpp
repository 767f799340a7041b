// The view code is not built yet: stand-ins with the real names. A scene
// builds no view and adds no draw surface, so nothing of it is drawn.
#include "renderer/scene.h"

void R_RenderSceneView(const sceneView_t *) {}
void R_AddDrawSurf(void *, struct shader_s *, int, int) {}
