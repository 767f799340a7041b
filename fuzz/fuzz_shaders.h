// What the shader and skin fuzz targets share: the renderer's import table
// as rview fills it but with no file found (or one served from memory, as
// fuzz_served_map.h does), no GL call but the one a bundle asks, the white
// and default images standing in for loaded ones, and the checks every
// finished shader must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "fuzz_served_map.h"
#include "fuzz_support.h"
#include "ref_harness.h"
#include "renderer/shader.h"

inline image_t fakeWhite, fakeDefault;

inline int NoFile(const char *, void **buffer) {
    *buffer = nullptr;
    return -1;
}
inline int NoFileEx(const char *, void **buffer, qboolean) {
    *buffer = nullptr;
    return -1;
}
inline void StubActiveTexture(GLenum) {}

inline bool StartShaders() {
    static char sink[4096];
    twfuzz::InitEngine();
    RH_FillImports(&ri);
    ri.FS_ReadFile = NoFile;
    ri.FS_ReadFileEx = NoFileEx;
    Com_BeginRedirect(sink, sizeof(sink), [](char *) {});
    R_Register();
    // "nextBundle" only asks whether a second texture unit exists
    glt.ActiveTextureARB = (decltype(glt.ActiveTextureARB))StubActiveTexture;
    strcpy(fakeWhite.imgName, "*white");
    strcpy(fakeDefault.imgName, "*default");
    tr.whiteImage = &fakeWhite;
    tr.defaultImage = &fakeDefault;
    return true;
}

inline void CheckShader(const shader_t *s) {
    FUZZ_CHECK(s != nullptr);
    FUZZ_CHECK(s->numUnfoggedPasses >= 0 && s->numUnfoggedPasses <= MAX_SHADER_STAGES);
    FUZZ_CHECK(s->numDeforms >= 0 && s->numDeforms <= MAX_SHADER_DEFORMS);
    FUZZ_CHECK(s->sortedIndex >= 0 && s->sortedIndex < R_NumShaders());
    FUZZ_CHECK(R_SortedShader(s->sortedIndex) == s);
    for (int i = 0; i < s->numUnfoggedPasses; i++) {
        const shaderStage_t *st = s->unfoggedStages[i];
        FUZZ_CHECK(st && st->active);
        for (const textureBundle_t &b : st->bundle) {
            FUZZ_CHECK(b.numTexMods >= 0 && b.numTexMods <= TR_MAX_TEXMODS);
            FUZZ_CHECK(b.numImageAnimations >= 0 && b.numImageAnimations <= MAX_IMAGE_ANIMATIONS);
            for (int k = 0; k < b.numTexMods; k++) FUZZ_CHECK(b.texMods[k].type >= 0 && b.texMods[k].type <= 7);
        }
    }
}

inline void RegisterName(const char *name) {
    for (int lightmap : {LIGHTMAP_2D, LIGHTMAP_NONE, LIGHTMAP_BY_VERTEX}) {
        try {
            CheckShader(R_FindShader(name, lightmap, qtrue, qtrue, qtrue, qtrue));
        } catch (const EngineError &) {
            Com_ResetErrorState();
        }
    }
}

// The bytes as up to eight script files, cut at zero bytes, joined and
// indexed as at start-up.
inline void SetShaderScripts(const uint8_t *data, size_t size) {
    std::vector<std::string> files(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            if (files.size() == 8) break;
            files.emplace_back();
        } else {
            files.back() += (char)data[i];
        }
    }
    std::vector<const char *> texts;
    std::vector<int> lengths;
    for (const std::string &f : files) {
        texts.push_back(f.data());
        lengths.push_back((int)f.size());
    }
    ri.LevelFree();
    R_SetShaderText(texts.data(), lengths.data(), (int)files.size());
}
