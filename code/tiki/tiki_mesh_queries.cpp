// What the renderer reads of a model instance's meshes to bake and place
// static models: the skeletal model of each mesh, the load scale and
// origin, and where a mesh's own bone numbers land in the instance's bone
// list. Every number comes from a map or a model file, so each is checked
// and a bad one answers "none" instead of reading past a table.
#include "tiki/skel_model.h"
#include "tiki/skeletor.h"
#include "tiki/tiki.h"
#include "tiki/tiki_internal.h"

/* --------------------------------------------------------------- meshes */

int TIKI_NumMeshes(const dtiki_s *tiki) { return tiki ? tiki->numMeshes : 0; }

skelModelHeader_s *TIKI_MeshModel(const dtiki_s *tiki, int mesh) {
    if (!tiki || mesh < 0 || mesh >= tiki->numMeshes) return nullptr;
    return TIKI_GetSkel(tiki->mesh[mesh]);
}

int TIKI_NumBones(const dtiki_s *tiki) { return tiki ? tiki->m_boneList.NumChannels() : 0; }

int TIKI_MeshBoneToInstance(const dtiki_s *tiki, int mesh, int bone) {
    const skelModelHeader_s *model = TIKI_MeshModel(tiki, mesh);
    if (!model || bone < 0 || bone >= model->numBones || !model->pBones) return -1;
    const int local = tiki->m_boneList.LocalChannel(model->pBones[bone].bone);
    return local >= 0 && local < tiki->m_boneList.NumChannels() ? local : -1;
}

/* ------------------------------------------------------------ placement */

float TIKI_LoadScale(const dtiki_s *tiki) { return tiki ? tiki->load_scale : 1.0f; }

void TIKI_LoadOrigin(const dtiki_s *tiki, vec3_t out) {
    for (int k = 0; k < 3; k++) out[k] = tiki ? tiki->load_origin[k] : 0.0f;
}
