// What the rest of the engine reads of a model instance and of an entity's
// skeleton. Instances, entity numbers, surface and bone numbers come from
// the game modules, so every one is checked; text goes into buffers whose
// size the caller gives.
#include <cstring>

#include "core/common.h"
#include "core/mathlib.h"
#include "core/strutil.h"
#include "tiki/skel_names.h"
#include "tiki/skeletor.h"
#include "tiki/tiki.h"
#include "tiki/tiki_internal.h"

/* ----------------------------------------------------- of the instance */

const char *TIKI_Name(const dtiki_s *tiki) { return tiki ? tiki->a->name : nullptr; }

// A null instance counts as having no surfaces, so loops over the count simply do not run.
int TIKI_NumSurfaces(const dtiki_s *tiki) { return tiki ? tiki->num_surfaces : 0; }

// Compares without regard to case and returns the first match, so of two surfaces with equal names
// the later one cannot be found here. A null argument and an unknown name both give -1.
int TIKI_Surface_NameToNum(const dtiki_s *tiki, const char *name) {
    if (!tiki || !name) return -1;
    for (int i = 0; i < tiki->num_surfaces; i++)
        if (!Q_stricmp(tiki->surfaces[i].name, name)) return i;
    return -1;
}

const char *TIKI_Surface_NumToName(const dtiki_s *tiki, int num) {
    if (!tiki) return nullptr;
    // With 3 surfaces the numbers 0 to 2 pass and 3 is refused. A bad number leaves a developer
    // message, while a null instance returns quietly because there is no name to report.
    if (num < 0 || num >= tiki->num_surfaces) {
        Com_DPrintf("TIKI_Surface_NumToName: Surface %d out of range for %s.\n", num, tiki->a->name);
        return nullptr;
    }
    return tiki->surfaces[num].name;
}

int TIKI_NumTags(const dtiki_s *tiki) { return tiki ? tiki->m_boneList.NumChannels() : 0; }

float TIKI_GlobalRadius(const dtiki_s *tiki) { return tiki ? tiki->radius : 0.0f; }

// Both vectors are written on every path, so a caller need not clear them first.
void TIKI_CalculateBounds(const dtiki_s *tiki, float scale, vec3_t mins, vec3_t maxs) {
    if (!tiki) {
        VectorClear(mins);
        VectorClear(maxs);
        return;
    }
    // The instance's own scale multiplies the caller's: load_scale 0.5 with scale 2 leaves the
    // definition's bounds as they are. load_origin is not added here, unlike in
    // TIKI_TagOrientation.
    const float s = scale * tiki->load_scale;
    VectorScale(tiki->a->mins, s, mins);
    VectorScale(tiki->a->maxs, s, maxs);
}

/* ------------------------------------------------------------ head lists */

static int CountLines(const char *list) {
    int n = 0;
    for (const char *p = list; p && *p; p++)
        if (*p == '\n') n++;
    return n;
}

// Line `num` without its newline; a line with no newline after it counts
// as missing.
static void NthLine(const char *list, int num, char *out, size_t size) {
    if (!out || !size) return;
    // Terminated before anything can fail, so each early return below leaves an empty string.
    out[0] = 0;
    if (!list || num < 0) return;
    const char *p = list;
    for (int i = 0; i < num; i++) {
        p = strchr(p, '\n');
        if (!p) return;
        p++;
    }
    const char *end = strchr(p, '\n');
    if (!end) return;
    size_t n = (size_t)(end - p);
    // Leaves a byte for the zero: "hello" into a buffer of 4 becomes "hel".
    if (n >= size) n = size - 1;
    memcpy(out, p, n);
    out[n] = 0;
}

int TIKI_NumHeadModels(const dtikianim_t *tiki) { return tiki ? CountLines(tiki->headmodels) : 0; }
int TIKI_NumHeadSkins(const dtikianim_t *tiki) { return tiki ? CountLines(tiki->headskins) : 0; }

// The numbers that give a line run from 0 to TIKI_NumHeadModels - 1. A null definition passes on a
// null list, which yields an empty string.
void TIKI_GetHeadModel(const dtikianim_t *tiki, int num, char *out, size_t size) {
    NthLine(tiki ? tiki->headmodels : nullptr, num, out, size);
}

void TIKI_GetHeadSkin(const dtikianim_t *tiki, int num, char *out, size_t size) {
    NthLine(tiki ? tiki->headskins : nullptr, num, out, size);
}

/* --------------------------------------------------- of the skeleton */

float TIKI_GetRadius(dtiki_s *tiki, int entnum, float scale) {
    // This is more than a lookup: TIKI_GetSkeletor builds a skeleton for the entity, or replaces
    // one that belongs to another model. The other queries below that go through it share this
    // side effect.
    Skeletor *skel = TIKI_GetSkeletor(tiki, entnum);
    // A skeleton is returned only for a non-null tiki, so load_scale can be read without a second
    // check.
    return skel ? skel->GetRadius() * tiki->load_scale * scale : 0.0f;
}

float TIKI_GetCentroidRadius(dtiki_s *tiki, int entnum, float scale, vec3_t centre) {
    Skeletor *skel = TIKI_GetSkeletor(tiki, entnum);
    if (!skel) {
        VectorClear(centre);
        return 0.0f;
    }
    // The two scales apply to the returned radius; centre stays as GetCentroid wrote it.
    return skel->GetCentroid(centre) * tiki->load_scale * scale;
}

void TIKI_GetFrame(dtiki_s *tiki, int entnum, SkelPoseFrame *out) {
    Skeletor *skel = TIKI_GetSkeletor(tiki, entnum);
    // Without a skeleton the caller's frame is left untouched, and nothing reports it.
    if (skel && out) skel->GetFrame(out);
}

qboolean TIKI_IsOnGround(dtiki_s *tiki, int entnum, int bone, float height) {
    Skeletor *skel = TIKI_GetSkeletor(tiki, entnum);
    return skel && skel->IsBoneBelow(bone, height) ? qtrue : qfalse;
}

SkelMat3x4 TIKI_TagTransform(dtiki_s *tiki, int entnum, int bone) {
    Skeletor *skel = TIKI_GetSkeletor(tiki, entnum);
    if (skel) return skel->GetBoneMatrix(bone);
    // With no skeleton the caller still gets a usable matrix, the identity, instead of an error.
    SkelMat3x4 m;
    SkelMat_Identity(&m);
    return m;
}

void TIKI_TagOrientation(dtiki_s *tiki, int entnum, int bone, float scale, vec3_t origin, vec3_t axis[3]) {
    const SkelMat3x4 m = TIKI_TagTransform(tiki, entnum, bone);
    // A null tiki gets this far because TIKI_TagTransform answers it with the identity; only the
    // caller's scale then applies.
    const float s = tiki ? scale * tiki->load_scale : scale;
    for (int i = 0; i < 3; i++) {
        // The load origin is added before scaling, so it is in unscaled model units: bone 10, load
        // origin 2 and s 0.5 give 6. The axes are copied without scale.
        origin[i] = (m.origin[i] + (tiki ? tiki->load_origin[i] : 0.0f)) * s;
        VectorCopy(m.axis[i], axis[i]);
    }
}

void TIKI_SetEyeTargetPos(dtiki_s *tiki, int entnum, const vec3_t pos) {
    Skeletor *skel = TIKI_GetSkeletor(tiki, entnum);
    if (skel) skel->SetEyeTargetPos(pos);
}

/* ---------------------------------------------------------- model info */

void TIKI_PrintModelInfo(dtiki_s *tiki) {
    if (!tiki) {
        Com_Printf("no such model\n");
        return;
    }
    // Prints the instance's name, then its definition's; several instances can share one
    // definition.
    Com_Printf("model %s (%s)\n", tiki->name, tiki->a->name);
    Com_Printf("%d surfaces:\n", tiki->num_surfaces);
    for (int i = 0; i < tiki->num_surfaces; i++) Com_Printf("  %d %s\n", i, tiki->surfaces[i].name);
    Com_Printf("%d animations:\n", tiki->a->num_anims);
    for (int i = 0; i < tiki->a->num_anims; i++) Com_Printf("  %d %s\n", i, tiki->a->animdefs[i]->alias);
    Com_Printf("%d bones:\n", TIKI_NumTags(tiki));
    for (int i = 0; i < TIKI_NumTags(tiki); i++) Com_Printf("  %d %s\n", i, TIKI_Tag_NumToName(tiki, i));
}
