// Fuzz target of the shader scripts: the input is cut at zero bytes into
// up to eight script files, which are joined and indexed as at start-up;
// every name is then registered with the 2D, grid and vertex lightmap
// indexes, which parses each body through the whole keyword set. No file
// is found (images included), "$whiteimage" stands for a loaded image,
// and no GL call is made. The only error a body may raise is the drop for
// a fifth texture modification; finished shaders must keep their stages,
// bundles, deforms and sort order within their records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "fuzz_support.h"
#include "ref_harness.h"
#include "renderer/shader.h"

static image_t fakeWhite, fakeDefault;

static int NoFile(const char *, void **buffer) {
    *buffer = nullptr;
    return -1;
}
static int NoFileEx(const char *, void **buffer, qboolean) {
    *buffer = nullptr;
    return -1;
}
static void StubActiveTexture(GLenum) {}

static bool Start() {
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

static void CheckShader(const shader_t *s) {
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

static void RegisterName(const char *name) {
    for (int lightmap : {LIGHTMAP_2D, LIGHTMAP_NONE, LIGHTMAP_BY_VERTEX}) {
        try {
            CheckShader(R_FindShader(name, lightmap, qtrue, qtrue, qtrue, qtrue));
        } catch (const EngineError &) {
            Com_ResetErrorState();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = Start();
    (void)started;
    if (size > (1 << 16)) return 0;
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
    R_SetupShaders();
    R_ForEachShaderName(RegisterName);
    for (int i = 1; i < R_NumShaders(); i++)
        FUZZ_CHECK(R_SortedShader(i - 1)->sort <= R_SortedShader(i)->sort);
    return 0;
}
