// The game module's model imports: definitions, instances, animations,
// tags and skeleton poses. Most go straight to the model registry's
// queries; the few adapters here only bridge the table's types (entities
// for instance/entity-number pairs, head lists by model name, the pose
// record) to what the registry takes.
#include <cstring>

#include "core/alias.h"
#include "core/common.h"
#include "public/game_public.h"
#include "server/sv_local.h"
#include "tiki/skel_pose.h"
#include "tiki/tiki.h"
#include "tiki/tiki_anim_queries.h"

/* --------------------------------------------------------- definitions */

// Head lists are asked for by model name: the definition is loaded (or
// found) first, as a precache would.
static struct dtikianim_s *RegisterTikiAnim(const char *path) { return TIKI_RegisterTikiAnimFlag(path, qtrue); }

// Head queries carry no handle between calls: the count and each later fetch send the path through
// RegisterTikiAnim again, so any of them may be the call that loads the model.
static int NumHeadModels(const char *model) { return TIKI_NumHeadModels(RegisterTikiAnim(model)); }
static int NumHeadSkins(const char *model) { return TIKI_NumHeadSkins(RegisterTikiAnim(model)); }

// The module's name buffers are paths.
static void GetHeadModel(const char *model, int num, char *name) {
    // The import's signature has no room for a size, so MAX_QPATH is the bound given to the
    // registry. The caller's buffer must hold at least that many bytes, however short the expected
    // name.
    TIKI_GetHeadModel(RegisterTikiAnim(model), num, name, MAX_QPATH);
}
static void GetHeadSkin(const char *model, int num, char *name) {
    TIKI_GetHeadSkin(RegisterTikiAnim(model), num, name, MAX_QPATH);
}

/* ---------------------------------------------------------- instances */

static int NumAnims(struct dtiki_s *tiki) { return TIKI_NumAnims(tiki); }
static int NumSurfaces(struct dtiki_s *tiki) { return TIKI_NumSurfaces(tiki); }
static int NumTags(struct dtiki_s *tiki) { return TIKI_NumTags(tiki); }
// The two vec3_t parameters are pointers to the caller's arrays, which is how the bounds get back
// to the module.
static void CalculateBounds(struct dtiki_s *tiki, float scale, vec3_t mins, vec3_t maxs) {
    TIKI_CalculateBounds(tiki, scale, mins, maxs);
}
// The skeleton goes out as an untyped pointer. Instance and entity number together select it, the
// same pair SetSkelPose uses, so both must be given the same two values to reach one skeleton.
static void *GetSkeletor(struct dtiki_s *tiki, int entnum) { return TIKI_GetSkeletor(tiki, entnum); }
static int SurfaceNameToNum(struct dtiki_s *tiki, const char *name) { return TIKI_Surface_NameToNum(tiki, name); }
static const char *SurfaceNumToName(struct dtiki_s *tiki, int num) { return TIKI_Surface_NumToName(tiki, num); }
static int TagNameToNum(struct dtiki_s *tiki, const char *name) { return TIKI_Tag_NameToNum(tiki, name); }
static const char *TagNumToName(struct dtiki_s *tiki, int num) { return TIKI_Tag_NumToName(tiki, num); }
static const char *TikiName(struct dtiki_s *tiki) { return TIKI_Name(tiki); }

/* --------------------------------------------------------- animations */

static const char *AnimNameForNum(struct dtiki_s *tiki, int num) { return TIKI_Anim_NameForNum(tiki, num); }
static int AnimNumForName(struct dtiki_s *tiki, const char *name) { return TIKI_Anim_NumForName(tiki, name); }
static int AnimRandom(struct dtiki_s *tiki, const char *name) { return TIKI_Anim_Random(tiki, name); }
static int AnimNumFrames(struct dtiki_s *tiki, int num) { return TIKI_Anim_NumFrames(tiki, num); }
static float AnimTime(struct dtiki_s *tiki, int num) { return TIKI_Anim_Time(tiki, num); }
static float AnimFrametime(struct dtiki_s *tiki, int num) { return TIKI_Anim_Frametime(tiki, num); }
static float AnimCrossTime(struct dtiki_s *tiki, int num) { return TIKI_Anim_CrossblendTime(tiki, num); }
// The table's plain "delta" is answered by the registry's absolute delta; keep that in mind when
// matching the two names.
static void AnimDelta(struct dtiki_s *tiki, int num, vec3_t delta) { TIKI_Anim_AbsoluteDelta(tiki, num, delta); }
static qboolean AnimHasDelta(struct dtiki_s *tiki, int num) { return TIKI_Anim_HasDelta(tiki, num); }
static void AnimDeltaOverTime(struct dtiki_s *tiki, int num, float t1, float t2, vec3_t delta) {
    TIKI_Anim_DeltaOverTime(tiki, num, t1, t2, delta);
}
static int AnimFlags(struct dtiki_s *tiki, int num) { return TIKI_Anim_Flags(tiki, num); }
static int AnimFlagsSkel(struct dtiki_s *tiki, int num) { return TIKI_Anim_FlagsSkel(tiki, num); }
// Asks about server commands only, the same side FrameCommands reads from.
static qboolean AnimHasCommands(struct dtiki_s *tiki, int num) { return TIKI_Anim_HasServerCommands(tiki, num); }
static qboolean FrameCommands(struct dtiki_s *tiki, int num, int frame, void *commands) {
    // The cast checks nothing at run time: the module has to pass a real TikiCmdList behind the
    // void pointer.
    return TIKI_Frame_Commands_Server(tiki, num, frame, static_cast<TikiCmdList *>(commands));
}

/* ------------------------------------------------- an entity's skeleton */

// The module names an entity: its instance and number pick the skeleton.
static void TagOrientation(orientation_t *result, struct gentity_s *ent, int tag) {
    // The entity's scale is passed along here, while TagTransform and IsOnGround hand over no
    // scale. The entity pointer is read at once, so it must not be null.
    TIKI_TagOrientation(ent->r.tiki, ent->s.number, tag, ent->s.scale, result->origin, result->axis);
}

// The bone's 3x4 matrix (three axes, then the origin) into the module's
// twelve floats, which are also the answer.
static void *TagTransform(struct gentity_s *ent, int tag, float *matrix) {
    const SkelMat3x4 m = TIKI_TagTransform(ent->r.tiki, ent->s.number, tag);
    // Guards the raw copy below: with four-byte floats both sides are 48 bytes. A field added to
    // SkelMat3x4 would stop the build here instead of writing past the module's twelve floats.
    static_assert(sizeof(m) == 12 * sizeof(float), "a bone matrix is twelve floats");
    std::memcpy(matrix, &m, sizeof(m));
    // The caller's buffer is returned, not the local matrix, which is gone once the function ends.
    return matrix;
}

static qboolean IsOnGround(struct gentity_s *ent, int tag, float threshold) {
    return TIKI_IsOnGround(ent->r.tiki, ent->s.number, tag, threshold);
}

static void SetSkelPose(struct dtiki_s *tiki, int entnum, const frameInfo_t *frameInfo, const int *boneTag,
                        const vec4_t *boneQuat, float actionWeight) {
    Skeletor *skel = TIKI_GetSkeletor(tiki, entnum);
    // With no skeleton for the pair, or no frame info, the call does nothing and the module gets
    // no sign of it. The bone arrays are passed on without a check here.
    if (skel && frameInfo) TIKI_SetSkeletorPose(skel, frameInfo, boneTag, boneQuat, actionWeight);
}

/* ------------------------------------------------------- model aliases */

// Each model's definition keeps its own list, made on the first alias.
static qboolean ModelAliasAdd(struct dtiki_s *tiki, const char *alias, const char *name, const char *parameters) {
    // ERR_DROP does not return, so the list is neither fetched nor created for a null alias or
    // name.
    if (!alias || !name) Com_Error(ERR_DROP, "SV_Alias_Add: NULL argument");
    // Parameters are optional, and null becomes an empty string. This is the one alias call that
    // passes qtrue, asking for a list to be made.
    return Alias_ListAdd(TIKI_GetAliasList(tiki, qtrue), alias, name, parameters ? parameters : "");
}

static const char *ModelAliasFindRandom(struct dtiki_s *tiki, const char *alias, void **node) {
    // A search passes qfalse so that looking for an alias does not give the model a list.
    AliasList *list = TIKI_GetAliasList(tiki, qfalse);
    if (!list || !alias) return nullptr;
    // Only this path hands the node pointer on. After the early null return the caller's node is
    // as it was, so test the returned name before using it.
    return Alias_ListFindRandom(list, alias, (AliasListNode **)node);
}

static void ModelAliasDump(struct dtiki_s *tiki) {
    if (AliasList *list = TIKI_GetAliasList(tiki, qfalse)) Alias_ListDump(list);
}

static void ModelAliasLookup(struct dtiki_s *tiki, const char *alias) {
    AliasList *list = TIKI_GetAliasList(tiki, qfalse);
    if (list && alias) Alias_ListFind(list, alias);
}

/* ------------------------------------------------------------ the table */

void SV_FillGameModelImports(game_import_t *gi) {
    // Each adapter's parameters and return type must match its field in game_import_t exactly, or
    // the assignment will not compile; change the two together.
    gi->ModelTikiAnim = RegisterTikiAnim;
    gi->TIKI_NumAnims = NumAnims;
    gi->TIKI_NumSurfaces = NumSurfaces;
    gi->TIKI_NumTags = NumTags;
    gi->TIKI_CalculateBounds = CalculateBounds;
    gi->TIKI_GetSkeletor = GetSkeletor;
    gi->Anim_NameForNum = AnimNameForNum;
    gi->Anim_NumForName = AnimNumForName;
    gi->Anim_Random = AnimRandom;
    gi->Anim_NumFrames = AnimNumFrames;
    gi->Anim_Time = AnimTime;
    gi->Anim_Frametime = AnimFrametime;
    gi->Anim_CrossTime = AnimCrossTime;
    gi->Anim_Delta = AnimDelta;
    gi->Anim_HasDelta = AnimHasDelta;
    gi->Anim_DeltaOverTime = AnimDeltaOverTime;
    gi->Anim_Flags = AnimFlags;
    gi->Anim_FlagsSkel = AnimFlagsSkel;
    gi->Anim_HasCommands = AnimHasCommands;
    gi->NumHeadModels = NumHeadModels;
    gi->GetHeadModel = GetHeadModel;
    gi->NumHeadSkins = NumHeadSkins;
    gi->GetHeadSkin = GetHeadSkin;
    gi->Frame_Commands = FrameCommands;
    gi->Surface_NameToNum = SurfaceNameToNum;
    gi->Surface_NumToName = SurfaceNumToName;
    gi->Tag_NumForName = TagNameToNum;
    gi->Tag_NameForNum = TagNumToName;
    gi->TIKI_Orientation = TagOrientation;
    gi->TIKI_Transform = TagTransform;
    gi->TIKI_IsOnGround = IsOnGround;
    gi->SetPoseInternal = SetSkelPose;
    // Despite the field's name, the function behind it takes a model instance, not a number.
    gi->TIKI_NameForNum = TikiName;
    // SV_FillUnbuiltGameImports assigns these same five alias fields to functions that only print
    // a notice and answer nothing. Whichever fill runs last on a table decides which set the
    // module calls.
    gi->Alias_Add = ModelAliasAdd;
    gi->Alias_FindRandom = ModelAliasFindRandom;
    gi->Alias_Dump = ModelAliasDump;
    // Both dump fields share one function, so a change to ModelAliasDump shows through either.
    gi->Alias_Dump2 = ModelAliasDump;
    gi->Alias_Lookup = ModelAliasLookup;
}
