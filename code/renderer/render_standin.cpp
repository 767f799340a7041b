// The one part of the renderer not built yet, stretched pictures: the back
// end's handler for the stretch-pic record steps over it, drawing nothing.
// Beside it, the export slots of the scene, world, model and mark calls.
#include <cstdio>
#include <cstring>

#include "renderer/marks.h"
#include "renderer/models.h"
#include "renderer/render_local.h"
#include "renderer/scene.h"
#include "renderer/shader.h"
#include "renderer/world.h"

/* ---------------------------------------------------------- back end */

const void *RB_StretchPicCmd(const void *data) { return (const stretchPicCommand_t *)data + 1; }

/* ------------------------------------------------------ export slots */

void R_FillLaterExports(refexport_t *re) {
    R_FillModelExports(re);
    re->RegisterShader = RE_RegisterShader;
    re->RegisterShaderNoMip = RE_RegisterShaderNoMip;
    re->SetWorldVisData = RE_SetWorldVisData;
    re->LoadWorld = RE_LoadWorldMap;
    re->ClearScene = RE_ClearScene;
    re->AddRefEntityToScene = RE_AddRefEntityToScene;
    re->AddPolyToScene = RE_AddPolyToScene;
    re->AddLightToScene = RE_AddDynamicLightToScene;
    re->RenderScene = RE_RenderScene;
    re->GetRenderEntity = RE_GetRenderEntity;
    re->DebugLine = R_DebugLine;
    re->MarkFragments = R_MarkFragments;
}
