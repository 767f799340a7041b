// Stand-ins for the parts of the renderer not built yet: shaders and
// models. Each has its real name and does the least its callers need:
// registrations give handle 0, queries give nothing, drawing draws nothing.
// The back end's handler for the stretch-pic record steps over it.
#include <cstdio>
#include <cstring>

#include "renderer/marks.h"
#include "renderer/render_local.h"
#include "renderer/scene.h"
#include "renderer/shader.h"
#include "renderer/world.h"

/* ---------------------------------------------------------- back end */

const void *RB_StretchPicCmd(const void *data) { return (const stretchPicCommand_t *)data + 1; }

/* ------------------------------------------------------ export slots */

static qhandle_t RE_RegisterModel(const char *) { return 0; }
static qhandle_t RE_RegisterEffectModel(const char *, const vec3_t, const vec3_t *) { return 0; }
static void RE_FreeTransientModel(qhandle_t) {}
static void RE_FreeModels(void) {}
static void R_ModelBounds(qhandle_t, vec3_t mins, vec3_t maxs) {
    memset(mins, 0, sizeof(vec3_t));
    memset(maxs, 0, sizeof(vec3_t));
}
static float R_ModelRadius(qhandle_t) { return 0; }
static struct dtiki_s *RE_GetModelTiki(qhandle_t) { return nullptr; }
static void RE_ForceUpdatePose(struct refEntity_s *) {}
static qboolean RE_TIKI_IsOnGround(struct refEntity_s *, int, float) { return qfalse; }
static void RE_SetFrameNumber(int) {}

// The model code owns the orientation record; until then an origin and
// three axes, all zero.
struct orientation_s {
    vec3_t origin;
    vec3_t axis[3];
};
static struct orientation_s RE_TIKI_Orientation(struct refEntity_s *, int) { return orientation_s{}; }

void R_FillLaterExports(refexport_t *re) {
    re->RegisterPersistentModel = RE_RegisterModel;
    re->RegisterEffectModel = RE_RegisterEffectModel;
    re->RegisterTransientModel = RE_RegisterModel;
    re->FreeTransientModel = RE_FreeTransientModel;
    re->RegisterShader = RE_RegisterShader;
    re->RegisterShaderNoMip = RE_RegisterShaderNoMip;
    re->FreeModels = RE_FreeModels;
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
    re->ModelBounds = R_ModelBounds;
    re->ModelRadius = R_ModelRadius;
    re->GetModelTiki = RE_GetModelTiki;
    re->ForceUpdatePose = RE_ForceUpdatePose;
    re->TIKI_IsOnGround = RE_TIKI_IsOnGround;
    re->SetFrameNumber = RE_SetFrameNumber;
    re->TIKI_Orientation = RE_TIKI_Orientation;
}
