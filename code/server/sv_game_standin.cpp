// Game imports of parts not built yet: each says once, by name, that it is
// not there, and answers nothing. The real model queries and sounds among
// them are only adapted to the table's types here.
#include "core/common.h"
#include "core/mathlib.h"
#include "public/game_public.h"
#include "server/sv_local.h"
#include "tiki/tiki.h"

/* -------------------------------------------------- imports not built */

// Each says once that it is missing, by its name.
#define UNBUILT(name)                                                  \
    do {                                                               \
        static bool said;                                              \
        if (!said) Com_StubNotice("game import " name, __FILE__, __LINE__); \
        said = true;                                                   \
    } while (0)

// The client-game message buffers.

// Sounds.

// Model instances, animations, surfaces, tags and model aliases.
static struct dtikianim_s *RegisterTikiAnim(const char *) {
    UNBUILT("SV_RegisterTikiAnim");
    return nullptr;
}
// The model queries are real; these only adapt their types to the table.
static int NumAnims(struct dtiki_s *tiki) { return TIKI_NumAnims(tiki); }
static int NumSurfaces(struct dtiki_s *tiki) { return TIKI_NumSurfaces(tiki); }
static int NumTags(struct dtiki_s *tiki) { return TIKI_NumTags(tiki); }
static void CalculateBounds(struct dtiki_s *tiki, float scale, vec3_t mins, vec3_t maxs) {
    if (mins && maxs) TIKI_CalculateBounds(tiki, scale, mins, maxs);
}
static void *GetSkeletor(struct dtiki_s *tiki, int entnum) { return TIKI_GetSkeletor(tiki, entnum); }
static const char *AnimNameForNum(struct dtiki_s *, int) { UNBUILT("TIKI_Anim_NameForNum"); return nullptr; }
static int AnimNumForName(struct dtiki_s *, const char *) { UNBUILT("TIKI_Anim_NumForName"); return -1; }
static int AnimRandom(struct dtiki_s *, const char *) { UNBUILT("TIKI_Anim_Random"); return -1; }
static int AnimNumFrames(struct dtiki_s *, int) { UNBUILT("TIKI_Anim_NumFrames"); return 0; }
static float AnimTime(struct dtiki_s *, int) { UNBUILT("TIKI_Anim_Time"); return 0; }
static float AnimFrametime(struct dtiki_s *, int) { UNBUILT("TIKI_Anim_Frametime"); return 0; }
static float AnimCrossTime(struct dtiki_s *, int) { UNBUILT("TIKI_Anim_CrossblendTime"); return 0; }
static void AnimDelta(struct dtiki_s *, int, vec3_t delta) {
    UNBUILT("TIKI_Anim_AbsoluteDelta");
    if (delta) VectorClear(delta);
}
static qboolean AnimHasDelta(struct dtiki_s *, int) { UNBUILT("TIKI_Anim_HasDelta"); return qfalse; }
static void AnimDeltaOverTime(struct dtiki_s *, int, float, float, vec3_t delta) {
    UNBUILT("GetDeltaOverTime");
    if (delta) VectorClear(delta);
}
static int AnimFlags(struct dtiki_s *, int) { UNBUILT("TIKI_Anim_Flags"); return 0; }
static int AnimFlagsSkel(struct dtiki_s *, int) { UNBUILT("TIKI_Anim_FlagsSkel"); return 0; }
static qboolean AnimHasCommands(struct dtiki_s *, int) { UNBUILT("TIKI_Anim_HasServerCommands"); return qfalse; }
static int NumHeadModels(const char *) { UNBUILT("SV_NumHeadModels"); return 0; }
static void GetHeadModel(const char *, int, char *name) {
    UNBUILT("SV_GetHeadModel");
    if (name) name[0] = 0;
}
static int NumHeadSkins(const char *) { UNBUILT("SV_NumHeadSkins"); return 0; }
static void GetHeadSkin(const char *, int, char *name) {
    UNBUILT("SV_GetHeadSkin");
    if (name) name[0] = 0;
}
static qboolean FrameCommands(struct dtiki_s *, int, int, void *) { UNBUILT("TIKI_Frame_Commands_Server"); return qfalse; }
static int SurfaceNameToNum(struct dtiki_s *tiki, const char *name) { return TIKI_Surface_NameToNum(tiki, name); }
static const char *SurfaceNumToName(struct dtiki_s *tiki, int num) { return TIKI_Surface_NumToName(tiki, num); }
static int TagNameToNum(struct dtiki_s *tiki, const char *name) { return TIKI_Tag_NameToNum(tiki, name); }
static const char *TagNumToName(struct dtiki_s *tiki, int num) { return TIKI_Tag_NumToName(tiki, num); }
static void TagOrientation(orientation_t *result, struct gentity_s *, int) {
    UNBUILT("SV_TagOrientation");
    if (result) *result = orientation_t{};
}
static void *TagTransform(struct gentity_s *, int, float *) { UNBUILT("TIKI_TagTransform"); return nullptr; }
static qboolean IsOnGround(struct gentity_s *, int, float) { UNBUILT("TIKI_IsOnGround"); return qfalse; }
static void SetSkelPose(struct dtiki_s *, int, const frameInfo_t *, const int *, const vec4_t *, float) {
    UNBUILT("SV_SetSkelPose");
}
static qboolean ModelAliasAdd(struct dtiki_s *, const char *, const char *, const char *) {
    UNBUILT("SV_Alias_Add");
    return qfalse;
}
static const char *ModelAliasFindRandom(struct dtiki_s *, const char *, void **) {
    UNBUILT("SV_Alias_FindRandom");
    return nullptr;
}
static void ModelAliasDump(struct dtiki_s *) { UNBUILT("SV_Alias_Dump"); }
static void ModelAliasLookup(struct dtiki_s *, const char *) { UNBUILT("SV_Alias_Lookup"); }
static const char *TikiName(struct dtiki_s *tiki) { return TIKI_Name(tiki); }

void SV_FillUnbuiltGameImports(game_import_t *gi) {
    SV_FillClientGameMessageImports(gi);
    gi->Sound = SV_StartSound;
    gi->StopSound = SV_StopSound;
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
    gi->Alias_Add = ModelAliasAdd;
    gi->Alias_FindRandom = ModelAliasFindRandom;
    gi->Alias_Dump = ModelAliasDump;
    gi->Alias_Dump2 = ModelAliasDump;
    gi->Alias_Lookup = ModelAliasLookup;
    gi->TIKI_NameForNum = TikiName;
}
