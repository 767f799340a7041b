// The fields of a model instance the renderer owns: its surfaces' shader
// handles, filled at registration, and the pose it sets before drawing.
// Out-of-range surfaces and skins read as nothing and take no write, so a
// handle table of another model cannot be reached through a bad number.
#include <cstring>

#include "public/entity_state.h"
#include "tiki/skel_model.h"
#include "tiki/skel_names.h"
#include "tiki/skeletor.h"
#include "tiki/tiki.h"
#include "tiki/tiki_internal.h"

// Gives the renderer bounded access to an instance's surfaces, meshes and bone channels, and
// passes its pose on to a skeleton. Surface queries go through one range check, mesh queries
// through TIKI_GetMesh, and a failed check turns into a neutral answer such as 0, -1, null or an
// empty string. Morph weights are gathered by walking the instance's meshes in order and matching
// target names to the skeleton's channels. The assertion stops the build if the two frame
// structures differ in size, because TIKI_SetSkeletorPose reads one as the other.
static_assert(sizeof(frameInfo_t) == sizeof(SkelFrameInfo), "frame infos cross from the entity unchanged");

/* ------------------------------------------------------------ surfaces */

static const TikiSurface *Surface(const dtiki_s *tiki, int surface) {
    if (!tiki || surface < 0 || surface >= tiki->num_surfaces) return nullptr;
    return &tiki->surfaces[surface];
}

// The bound is the size of the skin arrays, not the surface's numskins, so an entry past numskins
// but inside the array can still be read or set.
static bool SkinInRange(int skin) { return skin >= 0 && skin < TIKI_SURFACE_SKINS; }

int TIKI_SurfaceNumSkins(const dtiki_s *tiki, int surface) {
    const TikiSurface *s = Surface(tiki, surface);
    return s ? s->numskins : 0;
}

int TIKI_SurfaceFlags(const dtiki_s *tiki, int surface) {
    const TikiSurface *s = Surface(tiki, surface);
    return s ? s->flags : 0;
}

const char *TIKI_SurfaceShaderName(const dtiki_s *tiki, int surface, int skin) {
    const TikiSurface *s = Surface(tiki, surface);
    // An empty string stands for a missing surface or skin, so the result can be used as text
    // without a null test.
    return s && SkinInRange(skin) ? s->shader[skin] : "";
}

int TIKI_SurfaceShaderHandle(const dtiki_s *tiki, int surface, int skin) {
    const TikiSurface *s = Surface(tiki, surface);
    return s && SkinInRange(skin) ? s->hShader[skin] : 0;
}

void TIKI_SetSurfaceShaderHandle(dtiki_s *tiki, int surface, int skin, int handle) {
    // Surface gives a const pointer, so it serves here only as the range check and the write goes
    // through tiki.
    if (!Surface(tiki, surface) || !SkinInRange(skin)) return;
    tiki->surfaces[surface].hShader[skin] = handle;
}

/* ---------------------------------------------------------------- pose */

void TIKI_SetSkeletorPose(Skeletor *skel, const frameInfo_t *frames, const int *tags, const float (*quats)[4],
                          float actionWeight) {
    if (!skel) return;
    // The size check above does not compare fields: a change to the order or types in either
    // structure must be made in both.
    skel->SetPose(reinterpret_cast<const SkelFrameInfo *>(frames), tags, quats, actionWeight);
}

/* ------------------------------------------------------ what is skinned */

int TIKI_NumMeshes(const dtiki_s *tiki) { return tiki ? tiki->numMeshes : 0; }

skelModelHeader_t *TIKI_GetMesh(const dtiki_s *tiki, int mesh) {
    if (!tiki || mesh < 0 || mesh >= tiki->numMeshes) return nullptr;
    // The argument is a position in the instance's own list; the number stored there is what
    // TIKI_GetSkel takes. The callers below test the result for null.
    return TIKI_GetSkel(tiki->mesh[mesh]);
}

float TIKI_LoadScale(const dtiki_s *tiki) { return tiki ? tiki->load_scale : 0.0f; }

void TIKI_LoadOrigin(const dtiki_s *tiki, vec3_t out) {
    for (int k = 0; k < 3; k++) out[k] = tiki ? tiki->load_origin[k] : 0.0f;
}

// Goes from the mesh's bone index to the bone's channel number, then to its place in this
// instance's bone list. If mesh bone 2 has channel 40 and the list holds 40 at place 7, the answer
// is 7.
int TIKI_MeshBoneChannel(const dtiki_s *tiki, int mesh, int bone) {
    const skelModelHeader_t *model = TIKI_GetMesh(tiki, mesh);
    if (!model || !model->pBones || bone < 0 || bone >= model->numBones) return -1;
    const int local = tiki->m_boneList.LocalChannel(model->pBones[bone].bone);
    // Any place outside the list becomes -1, so callers have one value to test.
    return local >= 0 && local < tiki->m_boneList.NumChannels() ? local : -1;
}

int TIKI_NumBones(const dtiki_s *tiki) { return tiki ? tiki->m_boneList.NumChannels() : 0; }

int TIKI_GetMorphWeightFrame(Skeletor *skel, int *out, int room) {
    // 0 means there is nothing to write, -1 that the buffer is too small, and a larger number how
    // many weights were written.
    if (!skel || skel->NumMorphs() <= 0) return 0;
    const dtiki_s *tiki = skel->Tiki();
    int total = 0;
    for (int m = 0; m < TIKI_NumMeshes(tiki); m++) {
        const skelModelHeader_t *model = TIKI_GetMesh(tiki, m);
        if (model && model->pMorphTargets) total += model->numMorphTargets;
    }
    // The total is known before any write, so a short buffer stays untouched: meshes with 3 and 4
    // targets need 7, and room 6 gives -1.
    if (total > room) return -1;
    int weights[SKEL_MAX_MORPHS];
    const int count = skel->GetMorphWeightFrame(0, weights);
    int at = 0;
    for (int m = 0; m < TIKI_NumMeshes(tiki); m++) {
        const skelModelHeader_t *model = TIKI_GetMesh(tiki, m);
        // Must stay the same test as in the counting loop, or the number written would differ from
        // the total checked against room.
        if (!model || !model->pMorphTargets) continue;
        const char *name = model->pMorphTargets;
        // Target names lie end to end, each closed by a zero, so stepping by length plus one
        // reaches the next: from "ab" that is 3 bytes.
        for (int i = 0; i < model->numMorphTargets; i++, name += strlen(name) + 1) {
            const int local = skel->MorphChannel(skelChannelNames.NumberOf(name));
            // A target without a channel still takes its place with weight 0, which keeps later
            // weights lined up with their targets.
            out[at++] = local >= 0 && local < count ? weights[local] : 0;
        }
    }
    return total;
}
