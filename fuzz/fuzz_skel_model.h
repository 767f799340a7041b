// What the skeletal model fuzz targets share: the input is served from
// memory as one model file (fuzz_memfiles.h), registered through the cache,
// and the loaded block is walked against the limits the loader promises:
// every count within its bound, every triangle vertex and collapse target
// within its surface, every vertex record inside its block, every bone's
// parent and references numbered by the bone table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/common.h"
#include "fuzz_memfiles.h"
#include "fuzz_support.h"
#include "tiki/skel_model.h"

namespace twfuzz {

inline void CheckSkelModel(const skelModelHeader_t *model, size_t blockSize) {
    FUZZ_CHECK(model->numSurfaces > 0);
    FUZZ_CHECK(model->numBones >= 0 && model->numBones <= SKEL_MAX_BONES);
    int surfaces = 0;
    const byte *block = reinterpret_cast<const byte *>(model);
    for (const skelSurface_t *s = model->pSurfaces; s; s = s->pNext, surfaces++) {
        FUZZ_CHECK(s->numVerts >= 0 && s->numVerts <= SKEL_MAX_VERTS);
        FUZZ_CHECK(s->numTriangles >= 0 && s->numTriangles <= SKEL_MAX_TRIANGLES);
        FUZZ_CHECK(strnlen(s->name, 64) < 64);
        for (int i = 0; i < 3 * s->numTriangles; i++) FUZZ_CHECK(s->pTriangles[i] < s->numVerts);
        for (int i = 0; i < s->numVerts; i++) FUZZ_CHECK(s->pCollapse[i] >= 0 && s->pCollapse[i] < s->numVerts);
        const byte *v = s->pVerts;
        for (int i = 0; i < s->numVerts; i++) {
            FUZZ_CHECK(v + SKEL_VERTEX_FIXED <= block + blockSize);
            v += TIKI_VertexSize(v);
            FUZZ_CHECK(v <= block + blockSize);
        }
    }
    FUZZ_CHECK(surfaces == model->numSurfaces);
    for (int b = 0; b < model->numBones; b++) {
        const SkelBoneDef &def = model->pBones[b];
        FUZZ_CHECK(def.parent == -1 || skelBoneNames.NameOf(def.parent));
        FUZZ_CHECK(def.numRefs >= 0 && def.numRefs <= 2 && def.numChannels >= 0 && def.numChannels <= 2);
    }
    FUZZ_CHECK(model->numBoxes >= 0 && model->numMorphTargets >= 0);
}

inline int FuzzSkelModel(const uint8_t *data, size_t size, const char *path) {
    static char printBuffer[4096];
    static bool started = [] {
        InitEngine();
        Com_BeginRedirect(printBuffer, sizeof(printBuffer), [](char *) {});
        return true;
    }();
    (void)started;
    if (size > (1 << 18)) return 0;
    MemFiles().clear();
    MemFiles()[path] = std::string(reinterpret_cast<const char *>(data), size);
    const int slot = TIKI_RegisterSkel(path, nullptr);
    if (slot >= 0) {
        CheckSkelModel(TIKI_GetSkel(slot), SkelCache_DataSize(slot));
        TIKI_FreeSkel(slot);
    }
    FUZZ_CHECK(SkelCache_NumLoaded() == 0);
    return 0;
}

}  // namespace twfuzz
