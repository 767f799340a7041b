// Registration and freeing of TIKI and sprite models, their bounds, and
// the pose cache. A name that failed stays in the table as a bad entry so
// asking again costs a search, not a load; entry 0 is never handed out or
// freed, since every caller reads handle 0 as failure.
#include <cmath>
#include <cstring>

#include "core/common.h"
#include "core/mathlib.h"
#include "core/strutil.h"
#include "renderer/models.h"
#include "renderer/shader.h"
#include "renderer/world.h"
#include "tiki/tiki.h"

// Turns model names into handles, which are indexes into rmt, answers queries about the models
// behind them, and keeps entity skeletons posed. Registration looks the name up, claims an entry,
// loads it by extension and sets the type that the bounds, radius and TIKI queries switch on; the
// persistent, transient and effect variants wrap that one function. The pose half shares rpc:
// RE_SetFrameNumber sets the current frame, and the skeleton queries go through
// R_UpdatePoseInternal first. R_PoseCacheInit must run before them, since a zeroed cache looks as
// if every entity had been posed in frame 0.
poseCache_t rpc;

/* ------------------------------------------------------------ shaders */

static void R_RegisterTikiShaders(dtiki_s *tiki) {
    for (int s = 0; s < TIKI_NumSurfaces(tiki); s++) {
        const int flags = TIKI_SurfaceFlags(tiki, s);
        for (int k = 0; k < TIKI_SurfaceNumSkins(tiki, s); k++) {
            const char *name = TIKI_SurfaceShaderName(tiki, s, k);
            // An unnamed skin, or one whose shader isn't found, gets handle 0. It is stored even
            // then, so no skin keeps an older handle.
            int handle = 0;
            if (name[0]) {
                shader_t *sh = R_FindShader(name, LIGHTMAP_NONE, (flags & 0x100) ? qfalse : qtrue,
                                            (flags & 0x200) ? qfalse : qtrue, qtrue, qtrue);
                handle = sh ? sh->index : 0;
            }
            TIKI_SetSurfaceShaderHandle(tiki, s, k, handle);
        }
    }
}

/* ------------------------------------------------------------ sprites */

sprite_t *R_CreateSprite(const char *shaderName) {
    char name[RENDER_PATH];
    COM_StripExtension(shaderName, name, sizeof(name));
    shader_t *sh = R_FindShader(name, LIGHTMAP_NONE, qfalse, qfalse, qfalse, qfalse);
    image_t *image = nullptr;
    if (sh && sh->numUnfoggedPasses > 0 && sh->unfoggedStages[0]) image = sh->unfoggedStages[0]->bundle[0].image[0];
    if (!image) {
        if (Cvar_VariableIntegerValue("developer"))
            ri.Printf(0, "Could not find image for sprite in shader %s\n", name);
        return nullptr;
    }
    // the table's own memory: a persistent sprite outlives the level
    sprite_t *spr = (sprite_t *)ri.Malloc(sizeof(sprite_t));
    spr->width = image->width;
    spr->height = image->height;
    spr->originX = spr->width / 2.0f;
    spr->originY = spr->height / 2.0f;
    spr->scale = sh->spriteScale;
    spr->shader = sh;
    return spr;
}

/* -------------------------------------------------------- registration */

qhandle_t RE_RegisterModel(const char *name, qboolean runInit, qboolean tikiFlag) {
    if (!name || !name[0]) {
        ri.Printf(0, "RE_RegisterModel: NULL name\n");
        return 0;
    }
    if (strlen(name) >= MAX_MODEL_NAME) {
        Com_Printf("Model name exceeds MAX_MODEL_NAME\n");
        return 0;
    }
    // A name already in the table returns here, so runInit and tikiFlag count only for the call
    // that loads it. The comparison minds case while the extension test below doesn't: two
    // spellings of one name get two entries.
    for (int i = 1; i < rmt.numModels; i++) {
        const model_t *m = &rmt.models[i];
        if (!strcmp(m->name, name)) return m->type != MOD_BAD ? i : 0;
    }
    model_t *mod = R_AllocModel();
    if (!mod) {
        ri.Printf(3, "RE_RegisterModel: R_AllocModel() failed for '%s'\n", name);
        return 0;
    }
    // R_AllocModel takes an entry without a name as free, so the name must be in place before any
    // loading that might register another model.
    Q_strncpyz(mod->name, name, sizeof(mod->name));
    R_SyncRenderThread();
    mod->freeable = qtrue;
    // Bad until a loader succeeds, so failure needs no clean-up: the entry keeps its name and
    // answers later requests with 0.
    mod->type = MOD_BAD;
    mod->data = nullptr;

    const char *dot = strrchr(name, '.');
    const char *ext = dot ? dot + 1 : "";
    if (!Q_stricmp(ext, "spr")) {
        if (sprite_t *spr = R_CreateSprite(name)) {
            mod->type = MOD_SPRITE;
            mod->data = spr;
            return mod->index;
        }
    } else if (!Q_stricmp(ext, "tik")) {
        if (dtiki_s *tiki = TIKI_RegisterTikiFlag(name, tikiFlag)) {
            mod->type = MOD_TIKI;
            mod->data = tiki;
            R_RegisterTikiShaders(tiki);
            // Comes after the shaders, so the callback sees a model whose shader handles are set.
            // It gets no entity here; RE_RegisterEffectModel passes runInit as false and makes the
            // call itself with one.
            if (runInit && ri.CG_ModelRegistered) ri.CG_ModelRegistered(tiki, nullptr);
            return mod->index;
        }
    }
    ri.Printf(4, "RE_RegisterModel: Registration failed for '%s'\n", name);
    return 0;
}

// Also protects a model first registered as transient, and a later transient registration doesn't
// undo this. RE_FreeModels frees it all the same.
qhandle_t RE_RegisterPersistentModel(const char *name) {
    qhandle_t h = RE_RegisterModel(name, qtrue, qtrue);
    if (h) rmt.models[h].freeable = qfalse;
    return h;
}

qhandle_t RE_RegisterTransientModel(const char *name) { return RE_RegisterModel(name, qtrue, qfalse); }

// Here the callback runs on every successful call for a TIKI, also for one already loaded, with an
// entity that carries this call's origin and axis. The entity is on the stack, so its pointer is
// valid during the callback alone. Without an axis, that part stays zero.
qhandle_t RE_RegisterEffectModel(const char *name, const vec3_t origin, const vec3_t *axis) {
    refEntity_t ent;
    memset(&ent, 0, sizeof(ent));
    VectorCopy(origin, ent.origin);
    if (axis) memcpy(ent.axis, axis, sizeof(ent.axis));
    ent.scale = 1;
    memset(ent.shaderRGBA, 255, sizeof(ent.shaderRGBA));
    qhandle_t h = RE_RegisterModel(name, qfalse, qtrue);
    if (!h) return 0;
    model_t *mod = &rmt.models[h];
    mod->freeable = qfalse;
    if (mod->type == MOD_TIKI && ri.CG_ModelRegistered) ri.CG_ModelRegistered((dtiki_s *)mod->data, &ent);
    return h;
}

/* ------------------------------------------------------------- freeing */

static void R_FreeModel(model_t *mod) {
    // The callback is told about a TIKI, whose data isn't freed here; a sprite's record belongs to
    // the table and is.
    if (mod->type == MOD_TIKI && mod->data && ri.CG_ModelFreed) ri.CG_ModelFreed((dtiki_s *)mod->data);
    if (mod->type == MOD_SPRITE && mod->data) ri.Free(mod->data);
    // Zeroing empties the name, which frees the slot, and sets the type to MOD_BAD, so an old
    // handle finds a bad model until the slot is reused.
    memset(mod, 0, sizeof(*mod));
}

void RE_FreeTransientModel(qhandle_t handle) {
    // entry 0 is the bad model every caller relies on
    if (handle < 1 || handle >= rmt.numModels) return;
    model_t *mod = &rmt.models[handle];
    if (mod->name[0] && mod->freeable) R_FreeModel(mod);
}

// Persistent models go too, and failed names are forgotten, so they can be tried again. numModels
// stays as it is; R_AllocModel fills the emptied slots first.
void RE_FreeModels(void) {
    R_SyncRenderThread();
    for (int i = 1; i < rmt.numModels; i++)
        if (rmt.models[i].name[0]) R_FreeModel(&rmt.models[i]);
}

/* -------------------------------------------------------------- bounds */

void R_ModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs) {
    const model_t *mod = R_GetModelByHandle(handle);
    VectorClear(mins);
    VectorClear(maxs);
    if (mod->type == MOD_BRUSH && mod->data) {
        const brushModel_t *b = (const brushModel_t *)mod->data;
        VectorCopy(b->bounds[0], mins);
        VectorCopy(b->bounds[1], maxs);
    } else if (mod->type == MOD_TIKI) {
        TIKI_CalculateBounds((const dtiki_s *)mod->data, 1.0f, mins, maxs);
    } else if (mod->type == MOD_SPRITE) {
        const sprite_t *s = (const sprite_t *)mod->data;
        // A 64 x 32 sprite at scale 0.5 gets half sizes 16 and 8, in a box that is flat in z.
        const float hw = s->width * s->scale / 2, hh = s->height * s->scale / 2;
        VectorSet(mins, -hw, -hh, 0);
        VectorSet(maxs, hw, hh, 0);
    }
}

float R_ModelRadius(qhandle_t handle) {
    const model_t *mod = R_GetModelByHandle(handle);
    if (mod->type == MOD_BRUSH && mod->data) {
        const brushModel_t *b = (const brushModel_t *)mod->data;
        float best = 0;
        for (int c = 0; c < 8; c++) {
            // Bits 0, 1 and 2 of c pick the low or high bound in x, y and z: c = 5 is high, low,
            // high. Lengths are taken from the model's origin, not from the centre of its box.
            vec3_t corner = {b->bounds[c & 1][0], b->bounds[(c >> 1) & 1][1], b->bounds[(c >> 2) & 1][2]};
            best = std::fmax(best, VectorLength(corner));
        }
        return best;
    }
    if (mod->type == MOD_TIKI) return TIKI_GlobalRadius((const dtiki_s *)mod->data);
    if (mod->type == MOD_SPRITE) {
        const sprite_t *s = (const sprite_t *)mod->data;
        // Half the longer side, not half the diagonal: 64 x 32 at scale 0.5 gives 16.
        return std::fmax((float)s->width, (float)s->height) * s->scale / 2;
    }
    return 0;
}

dtiki_s *RE_GetModelTiki(qhandle_t handle) {
    const model_t *mod = R_GetModelByHandle(handle);
    return mod->type == MOD_TIKI ? (dtiki_s *)mod->data : nullptr;
}

/* ---------------------------------------------------------- pose cache */

void R_PoseCacheInit(void) {
    for (int &f : rpc.posedFrame) f = -1;
    rpc.frameNumber = 0;
}

// A new number makes the cached poses out of date at once without touching the array; repeating
// the number keeps them.
void RE_SetFrameNumber(int frameNumber) { rpc.frameNumber = frameNumber; }

// Entity numbers outside this range have no slot in the cache, so they are posed at each request.
static bool CachedEntity(const refEntity_t *ent) {
    return ent->entityNumber >= 0 && ent->entityNumber < ENTITYNUM_NONE_RENDER;
}

static void R_SetPose(refEntity_t *ent) {
    Skeletor *skel = TIKI_GetSkeletor(ent->tiki, ent->entityNumber);
    if (skel && ri.SetPose) ri.SetPose(skel, ent->frameInfo, ent->bone_tag, ent->bone_quat, ent->actionWeight);
}

// The cache looks at the entity number alone. Once posed, changes to frameInfo or the bone fields
// aren't picked up until the frame number changes or RE_ForceUpdatePose is called.
void R_UpdatePoseInternal(refEntity_t *ent) {
    if (CachedEntity(ent)) {
        if (rpc.posedFrame[ent->entityNumber] == rpc.frameNumber) return;
        rpc.posedFrame[ent->entityNumber] = rpc.frameNumber;
    }
    R_SetPose(ent);
}

// Poses without asking the cache but still stamps it, so later queries in this frame reuse the new
// pose.
void RE_ForceUpdatePose(refEntity_t *ent) {
    if (CachedEntity(ent)) rpc.posedFrame[ent->entityNumber] = rpc.frameNumber;
    R_SetPose(ent);
}

// Without the callback the result is all zero, axis included, rather than an identity orientation.
orientation_t RE_TIKI_Orientation(refEntity_t *ent, int tag) {
    orientation_t o;
    memset(&o, 0, sizeof(o));
    R_UpdatePoseInternal(ent);
    if (ri.TIKI_TagOrientation) ri.TIKI_TagOrientation(ent->tiki, ent->entityNumber, tag, ent->scale, o.origin, o.axis);
    return o;
}

qboolean RE_TIKI_IsOnGround(refEntity_t *ent, int tag, float threshold) {
    R_UpdatePoseInternal(ent);
    return ri.TIKI_IsOnGround ? ri.TIKI_IsOnGround(ent->tiki, ent->entityNumber, tag, threshold) : qfalse;
}

float R_GetRadius(refEntity_t *ent) {
    R_UpdatePoseInternal(ent);
    return ri.TIKI_GetRadius ? ri.TIKI_GetRadius(ent->tiki, ent->entityNumber, ent->scale) : 0;
}

// Without the callback *out is left as the caller had it.
void R_GetFrame(refEntity_t *ent, SkelPoseFrame *out) {
    R_UpdatePoseInternal(ent);
    if (ri.TIKI_GetFrame) ri.TIKI_GetFrame(ent->tiki, ent->entityNumber, out);
}

/* ------------------------------------------------------------- exports */

void R_FillModelExports(refexport_t *re) {
    re->RegisterPersistentModel = RE_RegisterPersistentModel;
    re->RegisterEffectModel = RE_RegisterEffectModel;
    re->RegisterTransientModel = RE_RegisterTransientModel;
    re->FreeTransientModel = RE_FreeTransientModel;
    re->FreeModels = RE_FreeModels;
    re->ModelBounds = R_ModelBounds;
    re->ModelRadius = R_ModelRadius;
    re->GetModelTiki = RE_GetModelTiki;
    re->ForceUpdatePose = RE_ForceUpdatePose;
    re->TIKI_IsOnGround = RE_TIKI_IsOnGround;
    re->SetFrameNumber = RE_SetFrameNumber;
    re->TIKI_Orientation = RE_TIKI_Orientation;
}
