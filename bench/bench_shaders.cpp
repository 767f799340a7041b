// Shader work of the renderer beside plain baselines. Scripts: 1 MB of
// generated shader scripts in 200 files joined, compressed and indexed,
// then every name registered (each body parsed and finished), beside
// COM_ParseExt tokenizing the same text once. The scripts name only
// "$whiteimage", so no image is read and no GL call is made; reading the
// files from disk is left out of both sides.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/parse.h"
#include "ref_harness.h"
#include "renderer/shader.h"

/* ------------------------------------------------------------ scripts */

static image_t fakeWhite, fakeDefault;

static int NoFile(const char *, void **buffer) {
    *buffer = nullptr;
    return -1;
}
static void StubActiveTexture(GLenum) {}

static void ShaderSetup() {
    static bool done = false;
    if (done) return;
    done = true;
    RH_InitCore();
    static char sink[4096];
    Com_BeginRedirect(sink, sizeof(sink), [](char *) {});
    RH_FillImports(&ri);
    ri.FS_ReadFile = NoFile;
    R_Register();
    glt.ActiveTextureARB = (decltype(glt.ActiveTextureARB))StubActiveTexture;
    glConfig.textureEnvAddAvailable = 1;
    strcpy(fakeWhite.imgName, "*white");
    strcpy(fakeDefault.imgName, "*default");
    tr.whiteImage = &fakeWhite;
    tr.defaultImage = &fakeDefault;
}

// One shader of a few stages, with the keywords a map's scripts use most.
static std::string OneShader(int file, int n) {
    char name[64];
    snprintf(name, sizeof(name), "textures/set%03d/surface_%04d", file, n);
    std::string s = std::string(name) + "\n{\n\tqer_editorimage textures/editor/" + name + ".tga\n";
    switch (n % 4) {
        case 0:
            s += "\tsurfaceparm nolightmap\n\tcull none\n\t{\n\t\tmap $whiteimage\n\t\trgbGen wave sin 0.5 0.5 0 1\n"
                 "\t\ttcMod scroll 0.5 0\n\t\ttcMod scale 2 2\n\t}\n";
            break;
        case 1:
            s += "\t{\n\t\tmap $lightmap\n\t\trgbGen identity\n\t}\n\t{\n\t\tmap $whiteimage\n"
                 "\t\tblendfunc filter\n\t\trgbGen identity\n\t}\n";
            break;
        case 2:
            s += "\tdeformVertexes wave 64 sin 0 2 0 0.5\n\tsort additive\n\t{\n\t\tanimMap 4 $whiteimage $whiteimage\n"
                 "\t\tblendfunc add\n\t\talphaGen wave triangle 0 1 0 2\n\t}\n";
            break;
        default:
            s += "\t// a translucent panel\n\t{\n\t\tclampmap $whiteimage\n\t\tblendfunc blend\n"
                 "\t\talphaFunc GE128\n\t\tdepthwrite\n\t\ttcGen environment\n\t}\n";
            break;
    }
    return s + "}\n\n";
}

// 200 files of about 5 KB each.
static const std::vector<std::string> &Scripts() {
    static std::vector<std::string> files;
    if (files.empty()) {
        for (int f = 0; f < 200; f++) {
            std::string text = "// generated script " + std::to_string(f) + "\n";
            for (int n = 0; text.size() < 5243; n++) text += OneShader(f, n);
            files.push_back(text);
        }
    }
    return files;
}

static int registered;
static void RegisterName(const char *name) {
    registered += R_FindShader(name, LIGHTMAP_NONE, qtrue, qtrue, qtrue, qtrue) != R_DefaultShader();
}

static void BM_ShadersScanParseRegister(benchmark::State &state) {
    ShaderSetup();
    const std::vector<std::string> &files = Scripts();
    std::vector<const char *> texts;
    std::vector<int> lengths;
    size_t bytes = 0;
    for (const std::string &f : files) {
        texts.push_back(f.data());
        lengths.push_back((int)f.size());
        bytes += f.size();
    }
    for (auto _ : state) {
        ri.LevelFree();
        registered = 0;
        R_SetShaderText(texts.data(), lengths.data(), (int)texts.size());
        R_SetupShaders();
        R_ForEachShaderName(RegisterName);
        if (!registered) state.SkipWithError("no shader registered");
    }
    state.counters["shaders"] = registered;
    state.SetBytesProcessed((int64_t)(state.iterations() * bytes));
}
BENCHMARK(BM_ShadersScanParseRegister)->Unit(benchmark::kMillisecond);

static void BM_ShadersTokenizeOnly(benchmark::State &state) {
    ShaderSetup();
    std::string joined;
    for (const std::string &f : Scripts()) joined += "\n" + f;
    for (auto _ : state) {
        const char *p = joined.c_str();
        int tokens = 0;
        while (p && COM_ParseExt(&p, qtrue)[0]) tokens++;
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * joined.size()));
}
BENCHMARK(BM_ShadersTokenizeOnly)->Unit(benchmark::kMillisecond);

static std::vector<tw::Goal> ScriptGoals() {
    return {{"shader scripts, 1 MB in 200 files scanned, parsed and registered, vs COM_ParseExt over the same text",
             tw::Goal::INFO, "BM_ShadersScanParseRegister", "BM_ShadersTokenizeOnly", 0}};
}

/* --------------------------------------------------------------- main */

int main(int argc, char **argv) {
    std::vector<tw::Goal> goals = ScriptGoals();
    return tw::RunWithGoals(argc, argv, goals);
}
