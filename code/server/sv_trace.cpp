// Server traces: the world first, then the linked entities a movement's
// box sweeps, each tested as its own model moved to its origin and angles.
//
// The world answer comes first because most traces end there; only what
// is left of the move is worth the entity candidates, and a trace that
// cannot move at all never asks for them. Skeletal characters are tested
// by their hit locations when the caller asks for it; that test fills a
// record of its own, so a nearer wall or entity already found is kept.
#include <cstring>

#include "collision/cm_deeptrace.h"
#include "collision/collision.h"
#include "core/common.h"
#include "core/mathlib.h"
#include "public/game_public.h"
#include "server/sv_local.h"

/* ------------------------------------------------------------- records */

// One query's view of the movement, shared by the entity passes.
typedef struct {
    vec3_t boxmins, boxmaxs;  // the box the whole movement sweeps
    const float *mins, *maxs, *start, *end;
    trace_t trace;            // the running result
    int passEntityNum;        // ENTITYNUM_NONE: none
    int contentmask;
    qboolean cylinder;
    qboolean tracedeep;
} moveclip_t;

static const vec3_t kZero = {0, 0, 0};

/* ----------------------------------------------------- private helpers */

static void SweepBox(moveclip_t *clip) {
    for (int i = 0; i < 3; i++) {
        clip->boxmins[i] = (clip->start[i] < clip->end[i] ? clip->start[i] : clip->end[i]) + clip->mins[i] - 1;
        clip->boxmaxs[i] = (clip->start[i] > clip->end[i] ? clip->start[i] : clip->end[i]) + clip->maxs[i] + 1;
    }
}

// The candidate filter of the traces and sight tests: no non-solids, none
// of the pass entity's own family (itself, what it owns, what shares its
// owner), nothing the mask lets through.
static bool Skipped(const gentity_t *check, int passEntityNum, int contentmask) {
    if (check->r.solidType == SOLID_NOT || check->r.solidType == SOLID_TRIGGER) return true;
    if (passEntityNum != ENTITYNUM_NONE) {
        if (check->s.number == passEntityNum || check->r.ownerNum == passEntityNum) return true;
        if (passEntityNum < sv.num_entities) {
            const int owner = SV_GameEntityForNum(passEntityNum)->r.ownerNum;
            if (owner != ENTITYNUM_NONE && check->r.ownerNum == owner) return true;
        }
    }
    return !(check->r.contents & contentmask);
}

static void ClipMoveToEntities(moveclip_t *clip) {
    int touch[MAX_GENTITIES];
    const int count = SV_AreaEntities(clip->boxmins, clip->boxmaxs, touch, MAX_GENTITIES);
    for (int i = 0; i < count && !clip->trace.allsolid; i++) {
        gentity_t *check = SV_GameEntityForNum(touch[i]);
        if (Skipped(check, clip->passEntityNum, clip->contentmask)) continue;

        if (clip->tracedeep && CM_HasHitLocations(check->r.tiki)) {
            // Replaces the running result only with a nearer hit.
            const int startsolid = clip->trace.startsolid;
            if (CM_DeepTraceClip(&clip->trace, clip->start, clip->end, clip->contentmask, check)) {
                clip->trace.startsolid |= startsolid;
                clip->trace.entityNum = touch[i];
            }
            continue;
        }

        trace_t trace;
        CM_TransformedBoxTrace(&trace, clip->start, clip->end, clip->mins, clip->maxs, SV_ClipHandleForEntity(check),
                               clip->contentmask, check->s.origin, check->r.currentAngles, clip->cylinder);
        if (trace.allsolid) {
            clip->trace.allsolid = qtrue;
            clip->trace.entityNum = touch[i];
        } else if (trace.startsolid) {
            clip->trace.startsolid = qtrue;
            clip->trace.entityNum = touch[i];
        }
        // Strictly nearer: of two hits at one fraction the first met stays.
        if (trace.fraction < clip->trace.fraction) {
            const int startsolid = clip->trace.startsolid;
            clip->trace = trace;
            clip->trace.startsolid |= startsolid;
            clip->trace.entityNum = touch[i];
        }
    }
}

/* ---------------------------------------------------------- public calls */

clipHandle_t SV_ClipHandleForEntity(const gentity_t *ent) {
    if (ent->r.bmodel && ent->r.solidType != SOLID_BBOX) return CM_InlineModel(ent->s.modelindex);
    return CM_TempBoxModel(ent->r.mins, ent->r.maxs, ent->r.contents);
}

void SV_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
              int passEntityNum, int contentmask, qboolean cylinder, qboolean tracedeep) {
    if (!mins) mins = kZero;
    if (!maxs) maxs = kZero;
    moveclip_t clip;
    memset(&clip, 0, sizeof(clip));
    CM_BoxTrace(&clip.trace, start, end, mins, maxs, 0, contentmask, cylinder);
    clip.trace.entityNum = clip.trace.fraction != 1.0f ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
    if (clip.trace.fraction != 0) {
        clip.start = start;
        clip.end = end;
        clip.mins = mins;
        clip.maxs = maxs;
        clip.passEntityNum = passEntityNum;
        clip.contentmask = contentmask;
        clip.cylinder = cylinder;
        clip.tracedeep = tracedeep;
        SweepBox(&clip);
        ClipMoveToEntities(&clip);
    }
    *results = clip.trace;
    results->ent = results->entityNum >= 0 && results->entityNum < sv.num_entities
                       ? SV_GameEntityForNum(results->entityNum)
                       : nullptr;
}

qboolean SV_SightTrace(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                       int passEntityNum, int passEntityNum2, int contentmask, qboolean cylinder) {
    if (!mins) mins = kZero;
    if (!maxs) maxs = kZero;
    if (!CM_BoxSightTrace(start, end, mins, maxs, 0, contentmask, cylinder)) return qfalse;
    moveclip_t clip;
    memset(&clip, 0, sizeof(clip));
    clip.start = start;
    clip.end = end;
    clip.mins = mins;
    clip.maxs = maxs;
    SweepBox(&clip);
    int touch[MAX_GENTITIES];
    const int count = SV_AreaEntities(clip.boxmins, clip.boxmaxs, touch, MAX_GENTITIES);
    for (int i = 0; i < count; i++) {
        const gentity_t *check = SV_GameEntityForNum(touch[i]);
        if (Skipped(check, passEntityNum, contentmask) || Skipped(check, passEntityNum2, contentmask)) continue;
        if (!CM_TransformedBoxSightTrace(start, end, mins, maxs, SV_ClipHandleForEntity(check), contentmask,
                                         check->s.origin, check->r.currentAngles, cylinder))
            return qfalse;
    }
    return qtrue;
}

void SV_ClipToEntity(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                     int entityNum, int contentmask) {
    if (!mins) mins = kZero;
    if (!maxs) maxs = kZero;
    const gentity_t *ent = SV_GameEntityForNum(entityNum);
    memset(results, 0, sizeof(*results));
    results->fraction = 1.0f;
    results->entityNum = ENTITYNUM_NONE;
    results->location = -1;
    VectorCopy(end, results->endpos);
    if (!(ent->r.contents & contentmask)) return;
    CM_TransformedBoxTrace(results, start, end, mins, maxs, SV_ClipHandleForEntity(ent), contentmask, ent->s.origin,
                           ent->r.currentAngles, qfalse);
    if (results->fraction < 1.0f) results->entityNum = entityNum;
}

qboolean SV_SightTraceEntity(gentity_t *ent, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                             const vec3_t end, int contentmask, qboolean cylinder) {
    if (!mins) mins = kZero;
    if (!maxs) maxs = kZero;
    return CM_TransformedBoxSightTrace(start, end, mins, maxs, SV_ClipHandleForEntity(ent), contentmask, ent->s.origin,
                                       ent->r.currentAngles, cylinder);
}

// Entities are asked with the angles clients see them at, not the collision
// angles the traces use.
int SV_PointContents(const vec3_t point, int passEntityNum) {
    int contents = CM_PointContents(point, 0);
    int touch[MAX_GENTITIES];
    const int count = SV_AreaEntities(point, point, touch, MAX_GENTITIES);
    for (int i = 0; i < count; i++) {
        if (touch[i] == passEntityNum) continue;
        const gentity_t *hit = SV_GameEntityForNum(touch[i]);
        contents |= CM_TransformedPointContents(point, SV_ClipHandleForEntity(hit), hit->s.origin, hit->s.angles);
    }
    return contents;
}

/* --------------------------------------- the game module's hit locations */

// The module answers in its own record form; the collision model asks by
// value.
static orientation_t GameTagOrientation(gentity_t *ent, int tag) {
    orientation_t o;
    memset(&o, 0, sizeof(o));
    if (ge && ge->EntityTagOrientation) ge->EntityTagOrientation(&o, ent, tag);
    return o;
}

static void GameDebugCircle(const float *centre, float radius, float r, float g, float b, float alpha,
                            qboolean horizontal) {
    if (ge && ge->DebugCircle) ge->DebugCircle(centre, radius, r, g, b, alpha, horizontal);
}

// A module that cannot place bones leaves deep traces to the bounds: no
// location can be hit, so no entity is.
void SV_HookDeepTraces(const game_export_t *exports) {
    if (!exports) {
        CM_SetDeepTraceHooks(nullptr, nullptr);
        return;
    }
    CM_SetDeepTraceHooks(exports->EntityTagOrientation ? GameTagOrientation : nullptr,
                         exports->DebugCircle ? GameDebugCircle : nullptr);
}

void *SV_GetShaderPointer(int shaderNum) {
    if (shaderNum < 0 || shaderNum >= CM_NumShaders())
        Com_Error(ERR_DROP, "SV_GetShaderPointer: bad shader number %i", shaderNum);
    return CM_ShaderPointer(shaderNum);
}

const char *SV_GetHitLocationInfo(int location, float *radius, float *offset) {
    if (!radius || !offset) Com_Error(ERR_DROP, "CM_GetHitLocationInfo: NULL argument");
    return CM_GetHitLocationInfo(location, radius, offset);
}

const char *SV_GetHitLocationInfoSecondary(int location, float *radius, float *offset) {
    if (!radius || !offset) Com_Error(ERR_DROP, "CM_GetHitLocationInfoSecondary: NULL argument");
    return CM_GetHitLocationInfoSecondary(location, radius, offset);
}
