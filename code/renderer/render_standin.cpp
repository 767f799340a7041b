// Stand-ins for the parts of the renderer not built yet: stretched
// pictures and mark fragments. Each has its real name and does the least its callers need:
// registrations give handle 0, queries give nothing, drawing draws nothing.
// The back end's handler for the stretch-pic record steps over it.
#include <cstdio>
#include <cstring>

#include "renderer/models.h"
#include "renderer/render_local.h"
#include "renderer/scene.h"
#include "renderer/shader.h"
#include "renderer/world.h"

/* ---------------------------------------------------------- back end */

const void *RB_StretchPicCmd(const void *data) { return (const stretchPicCommand_t *)data + 1; }

/* ------------------------------------------------------ export slots */

static int R_MarkFragments(int, const vec3_t *, const vec3_t, int, vec3_t, int, struct markFragment_s *) { return 0; }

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
