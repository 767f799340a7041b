// Model registration and the per-entity pose cache: TIKI models and
// sprites enter the table here, and every query or surface that needs an
// entity's skeleton asks for its pose through one cache, so a skeleton is
// posed at most once per frame number.
#pragma once

#include "public/game_public.h"
#include "renderer/model_table.h"

// A sprite model: the first image of its shader, centred.
typedef struct {
    int width, height;
    float originX, originY;
    float scale;
    struct shader_s *shader;
} sprite_t;

#define POSE_CACHE_ENTITIES 1024

typedef struct {
    int posedFrame[POSE_CACHE_ENTITIES];  // frame number of the last pose, -1 none
    int frameNumber;                       // the client's current frame
} poseCache_t;

extern poseCache_t rpc;

qhandle_t RE_RegisterModel(const char *name, qboolean runInit, qboolean tikiFlag);
qhandle_t RE_RegisterPersistentModel(const char *name);
qhandle_t RE_RegisterTransientModel(const char *name);
qhandle_t RE_RegisterEffectModel(const char *name, const vec3_t origin, const vec3_t *axis);
void RE_FreeTransientModel(qhandle_t handle);
void RE_FreeModels(void);

void R_ModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs);
float R_ModelRadius(qhandle_t handle);
struct dtiki_s *RE_GetModelTiki(qhandle_t handle);

// A sprite record from a shader name (extension ignored); none when the
// shader has no image.
sprite_t *R_CreateSprite(const char *shaderName);

/* ------------------------------------------------------------ poses */

void R_PoseCacheInit(void);
void RE_SetFrameNumber(int frameNumber);
void R_UpdatePoseInternal(refEntity_t *ent);
void RE_ForceUpdatePose(refEntity_t *ent);
orientation_t RE_TIKI_Orientation(refEntity_t *ent, int tag);
qboolean RE_TIKI_IsOnGround(refEntity_t *ent, int tag, float threshold);
float R_GetRadius(refEntity_t *ent);
void R_GetFrame(refEntity_t *ent, struct SkelPoseFrame *out);

// Fills the table's model and pose slots.
void R_FillModelExports(refexport_t *re);
