// The TIKI subsystem's face: every entry point the rest of the engine calls
// of it. What the TIKI code shares among its own files (definitions, the
// parser's records, the setup replay, memory helpers) is in tiki_internal.h,
// tiki_parse.h and tiki_setup.h.
#pragma once

#include <cstddef>

// The TIKI tokenizer, which the localization reader uses too.
#include "tiki/tiki_script.h"

#include "core/types.h"

struct dtiki_s;
struct dtikianim_s;
class Skeletor;
struct SkelPoseFrame;
struct SkelMat3x4;

/* --------------------------------------------------------------- memory */

// Zone memory with the TIKI tag; the renderer is handed it too.
void *TIKI_Alloc(size_t size);

/* ------------------------------------------------------------- registry */

// Definitions by canonical path; none when the file cannot be loaded. A
// set hint prints the precache line a map script should carry.
struct dtikianim_s *TIKI_RegisterTikiAnimFlag(const char *path, qboolean hint);
struct dtikianim_s *TIKI_RegisterTikiAnim(const char *path);
// Model instances by full name ("key|value|...|path"); none when the
// model cannot be built or the name is too long.
struct dtiki_s *TIKI_RegisterModel(const char *path);
struct dtiki_s *TIKI_RegisterTikiFlag(const char *path, qboolean hint);
// Never load.
struct dtikianim_s *TIKI_FindTikiAnim(const char *path);
struct dtiki_s *TIKI_FindTiki(const char *fullName);
void TIKI_FreeAll(void);
void TIKI_FinishLoad(void);
void TIKI_ClearShaderHandles(void);
// Whether an animation file is in the animation cache; the position of
// the match, or where the name would go.
qboolean SkeletorCache_FindFilename(const char *name, int *position);

/* ------------------------------------------------------- skeleton slots */

enum { TIKI_MAX_SKELETORS = 1024, TIKI_SCRATCH_SKELETOR = 1023 };

// The skeleton of entity `entnum` (0..1023) for `tiki`; 1023 is the
// instance's own scratch skeleton. None for an entity number out of range
// or no instance.
Skeletor *TIKI_GetSkeletor(struct dtiki_s *tiki, int entnum);
void TIKI_InitSkeletorCache(void);
void TIKI_FreeSkeletor(int entnum);
void TIKI_FreeSkeletorCache(void);

/* ---------------------------------------------------------- model aliases */

struct AliasList_s;

// The alias list of the model's definition, freed with the definition.
// With `create`, a model without one gets an empty list named after its
// definition; none for no model, or no list and no `create`.
struct AliasList_s *TIKI_GetAliasList(struct dtiki_s *tiki, qboolean create);

/* ------------------------------------------------------ console listings */

void TIKI_TikiAnimList_f(void);
void TIKI_TikiList_f(void);
// The frame's bone and morph caches: the renderer fills them, the model
// system counts what a scene has handed out. Reset at the start of every
// scene the renderer draws.
#define TIKI_MAX_FRAME_BONES 20000
void TIKI_ResetFrameCounters(void);
// The first of count bone records for one entity, or -1 (nothing taken)
// when they would pass TIKI_MAX_FRAME_BONES.
int TIKI_TakeFrameBones(int count);
int TIKI_FrameBonesInUse(void);
// Where the next entity's morph weights go, and how many it wrote there.
int TIKI_FrameMorphStart(void);
void TIKI_TakeFrameMorphs(int count);
// The "animlist" console listing of the animation cache.
void SkeletorCache_AnimList_f(void);

/* ------------------------------------------------------ instance queries */

// Surfaces, animations and bones of a model, for the "tiki" command.
void TIKI_PrintModelInfo(struct dtiki_s *tiki);

struct TikiSurface;

const char *TIKI_Name(const struct dtiki_s *tiki);
int TIKI_NumAnims(const struct dtiki_s *tiki);
int TIKI_NumSurfaces(const struct dtiki_s *tiki);
int TIKI_Surface_NameToNum(const struct dtiki_s *tiki, const char *name);
// The surface's name; none (and a developer message) out of range.
const char *TIKI_Surface_NumToName(const struct dtiki_s *tiki, int num);
int TIKI_NumTags(const struct dtiki_s *tiki);
// Local bone numbers by name and back; -1 (or none) when unknown.
int TIKI_Tag_NameToNum(const struct dtiki_s *tiki, const char *name);
const char *TIKI_Tag_NumToName(const struct dtiki_s *tiki, int tag);
float TIKI_GlobalRadius(const struct dtiki_s *tiki);
void TIKI_CalculateBounds(const struct dtiki_s *tiki, float scale, vec3_t mins, vec3_t maxs);
int TIKI_NumHeadModels(const struct dtikianim_s *tiki);
int TIKI_NumHeadSkins(const struct dtikianim_s *tiki);
// Line `num` of the list into `out` (of `size` bytes); empty when missing.
void TIKI_GetHeadModel(const struct dtikianim_s *tiki, int num, char *out, size_t size);
void TIKI_GetHeadSkin(const struct dtikianim_s *tiki, int num, char *out, size_t size);

/* ------------------------------------------------------ skeleton queries */

float TIKI_GetRadius(struct dtiki_s *tiki, int entnum, float scale);
float TIKI_GetCentroidRadius(struct dtiki_s *tiki, int entnum, float scale, vec3_t centre);
void TIKI_GetFrame(struct dtiki_s *tiki, int entnum, SkelPoseFrame *out);
qboolean TIKI_IsOnGround(struct dtiki_s *tiki, int entnum, int bone, float height);
// The identity for an unknown bone or entity.
SkelMat3x4 TIKI_TagTransform(struct dtiki_s *tiki, int entnum, int bone);
// origin, then the three axes.
void TIKI_TagOrientation(struct dtiki_s *tiki, int entnum, int bone, float scale, vec3_t origin, vec3_t axis[3]);
void TIKI_SetEyeTargetPos(struct dtiki_s *tiki, int entnum, const vec3_t pos);

/* ------------------------------------------------- renderer-owned fields */

// What the renderer reads and fills in a model's surfaces: the skins'
// shader names and the handles it found for them.
int TIKI_SurfaceNumSkins(const struct dtiki_s *tiki, int surface);
int TIKI_SurfaceFlags(const struct dtiki_s *tiki, int surface);
const char *TIKI_SurfaceShaderName(const struct dtiki_s *tiki, int surface, int skin);
int TIKI_SurfaceShaderHandle(const struct dtiki_s *tiki, int surface, int skin);
void TIKI_SetSurfaceShaderHandle(struct dtiki_s *tiki, int surface, int skin, int handle);
// Poses a skeleton from an entity's animation state: 16 frame infos, 5
// bone controllers (tags and quaternions x, y, z, w) or none.
void TIKI_SetSkeletorPose(Skeletor *skel, const struct frameInfo_t *frames, const int *tags,
                          const float (*quats)[4], float actionWeight);

/* ------------------------------------------- what is skinned and baked */

struct skelModelHeader_s;

// The loaded meshes the renderer skins (tiki/skel_model.h holds their
// layout): none for a mesh number out of range or a slot that is empty.
int TIKI_NumMeshes(const struct dtiki_s *tiki);
struct skelModelHeader_s *TIKI_GetMesh(const struct dtiki_s *tiki, int mesh);
float TIKI_LoadScale(const struct dtiki_s *tiki);
void TIKI_LoadOrigin(const struct dtiki_s *tiki, vec3_t out);
// The entity's bone (in the instance's channel list) that bone `bone` of
// mesh `mesh` drives; -1 for a bone the mesh does not have.
int TIKI_MeshBoneChannel(const struct dtiki_s *tiki, int mesh, int bone);
// The skeleton's morph weights (0..100) into `out`, mesh after mesh, one
// per morph target in the order each mesh names them (so a vertex's morph
// number indexes its own mesh's stretch), when all of them fit in `room`
// entries; returns their count, or -1 writing nothing.
int TIKI_GetMorphWeightFrame(Skeletor *skel, int *out, int room);
// The instance's bone count.
int TIKI_NumBones(const struct dtiki_s *tiki);
// The pose of the model's first animation at its first frame, 16 floats a
// bone (origin, then each axis, each padded with a 0), with that frame's
// radius and bounds.
void TIKI_GetSkelAnimFrameDefault(struct dtiki_s *tiki, float *bones, float *radius, vec3_t mins, vec3_t maxs);
