// Game imports of parts not built yet. The traces do the least the game
// module needs to move through a map: the world, then every solid linked
// entity the sweep touches, with no hit locations. Everything else says
// once, by name, that it is not there, and answers nothing.
#include <cstring>

#include "collision/collision.h"
#include "core/common.h"
#include "core/mathlib.h"
#include "public/game_public.h"
#include "server/sv_local.h"
#include "tiki/tiki.h"

/* ----------------------------------------------------- traces (partial) */

static clipHandle_t ClipHandleForEntity(const gentity_t *ent) {
    if (ent->r.bmodel && ent->r.solidType != SOLID_BBOX) return CM_InlineModel(ent->s.modelindex);
    return CM_TempBoxModel(ent->r.mins, ent->r.maxs, ent->r.contents);
}

static const float kZero[3] = {0, 0, 0};

static bool Skipped(const gentity_t *check, int passEntityNum, int contentmask) {
    if (check->r.solidType == SOLID_NOT || check->r.solidType == SOLID_TRIGGER) return true;
    if (!(check->r.contents & contentmask)) return true;
    if (passEntityNum == ENTITYNUM_NONE) return false;
    if (check->s.number == passEntityNum || check->r.ownerNum == passEntityNum) return true;
    if (passEntityNum < sv.num_entities) {
        int owner = SV_GameEntityForNum(passEntityNum)->r.ownerNum;
        if (owner != ENTITYNUM_NONE && check->r.ownerNum == owner) return true;
    }
    return false;
}

static void SweepBox(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, vec3_t boxmins,
                     vec3_t boxmaxs) {
    for (int i = 0; i < 3; i++) {
        boxmins[i] = (start[i] < end[i] ? start[i] : end[i]) + mins[i] - 1;
        boxmaxs[i] = (start[i] > end[i] ? start[i] : end[i]) + maxs[i] + 1;
    }
}

void SV_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
              int passEntityNum, int contentmask, qboolean cylinder, qboolean) {
    if (!mins) mins = kZero;
    if (!maxs) maxs = kZero;
    CM_BoxTrace(results, start, end, mins, maxs, 0, contentmask, cylinder);
    results->entityNum = results->fraction != 1.0f ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
    if (results->fraction == 0) return;

    vec3_t boxmins, boxmaxs;
    SweepBox(start, mins, maxs, end, boxmins, boxmaxs);
    int touch[MAX_GENTITIES];
    int count = SV_AreaEntities(boxmins, boxmaxs, touch, MAX_GENTITIES);
    for (int i = 0; i < count && !results->allsolid; i++) {
        gentity_t *check = SV_GameEntityForNum(touch[i]);
        if (Skipped(check, passEntityNum, contentmask)) continue;
        trace_t trace;
        CM_TransformedBoxTrace(&trace, start, end, mins, maxs, ClipHandleForEntity(check), contentmask,
                               check->s.origin, check->r.currentAngles, cylinder);
        if (trace.allsolid) {
            results->allsolid = qtrue;
            results->entityNum = touch[i];
        } else if (trace.startsolid) {
            results->startsolid = qtrue;
            results->entityNum = touch[i];
        }
        if (trace.fraction < results->fraction) {
            qboolean startsolid = results->startsolid;
            *results = trace;
            results->startsolid |= startsolid;
            results->entityNum = touch[i];
        }
    }
    results->ent = results->entityNum < sv.num_entities ? SV_GameEntityForNum(results->entityNum) : nullptr;
}

qboolean SV_SightTrace(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                       int passEntityNum, int passEntityNum2, int contentmask, qboolean cylinder) {
    if (!mins) mins = kZero;
    if (!maxs) maxs = kZero;
    if (!CM_BoxSightTrace(start, end, mins, maxs, 0, contentmask, cylinder)) return qfalse;
    vec3_t boxmins, boxmaxs;
    SweepBox(start, mins, maxs, end, boxmins, boxmaxs);
    int touch[MAX_GENTITIES];
    int count = SV_AreaEntities(boxmins, boxmaxs, touch, MAX_GENTITIES);
    for (int i = 0; i < count; i++) {
        gentity_t *check = SV_GameEntityForNum(touch[i]);
        if (Skipped(check, passEntityNum, contentmask) || Skipped(check, passEntityNum2, contentmask)) continue;
        if (!CM_TransformedBoxSightTrace(start, end, mins, maxs, ClipHandleForEntity(check), contentmask,
                                         check->s.origin, check->r.currentAngles, cylinder))
            return qfalse;
    }
    return qtrue;
}

void SV_ClipToEntity(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                     int entityNum, int contentmask) {
    if (!mins) mins = kZero;
    if (!maxs) maxs = kZero;
    gentity_t *ent = SV_GameEntityForNum(entityNum);
    *results = trace_t{};
    results->fraction = 1.0f;
    results->entityNum = ENTITYNUM_NONE;
    VectorCopy(end, results->endpos);
    if (!(ent->r.contents & contentmask)) return;
    CM_TransformedBoxTrace(results, start, end, mins, maxs, ClipHandleForEntity(ent), contentmask, ent->s.origin,
                           ent->r.currentAngles, qfalse);
    if (results->fraction < 1.0f) results->entityNum = entityNum;
}

qboolean SV_SightTraceEntity(gentity_t *ent, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                             const vec3_t end, int contentmask, qboolean cylinder) {
    if (!mins) mins = kZero;
    if (!maxs) maxs = kZero;
    return CM_TransformedBoxSightTrace(start, end, mins, maxs, ClipHandleForEntity(ent), contentmask, ent->s.origin,
                                       ent->r.currentAngles, cylinder);
}

int SV_PointContents(const vec3_t point, int passEntityNum) {
    int contents = CM_PointContents(point, 0);
    int touch[MAX_GENTITIES];
    int count = SV_AreaEntities(point, point, touch, MAX_GENTITIES);
    for (int i = 0; i < count; i++) {
        if (touch[i] == passEntityNum) continue;
        const gentity_t *hit = SV_GameEntityForNum(touch[i]);
        contents |= CM_TransformedPointContents(point, ClipHandleForEntity(hit), hit->s.origin, hit->s.angles);
    }
    return contents;
}

/* -------------------------------------------------- imports not built */

// Each says once that it is missing, by its name.
#define UNBUILT(name)                                                  \
    do {                                                               \
        static bool said;                                              \
        if (!said) Com_StubNotice("game import " name, __FILE__, __LINE__); \
        said = true;                                                   \
    } while (0)

// The client-game message buffers.

// The collision shaders and hit locations.
static void *GetShaderPointer(int) {
    UNBUILT("SV_GetShaderPointer");
    return nullptr;
}
static qboolean GetHitLocationInfo(int, float *, float *) {
    UNBUILT("CM_GetHitLocationInfo");
    return qfalse;
}
static qboolean GetHitLocationInfoSecondary(int, float *, float *) {
    UNBUILT("CM_GetHitLocationInfoSecondary");
    return qfalse;
}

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
    gi->GetShader = GetShaderPointer;
    gi->GetHitLocationInfo = GetHitLocationInfo;
    gi->GetHitLocationInfoSecondary = GetHitLocationInfoSecondary;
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
