// Shader work of the renderer beside plain baselines. Scripts: 1 MB of
// generated shader scripts in 200 files joined, compressed and indexed,
// then every name registered (each body parsed and finished), beside
// COM_ParseExt tokenizing the same text once. The scripts name only
// "$whiteimage", so no image is read and no GL call is made; reading the
// files from disk is left out of both sides.
//
// The 2D frame: 1,000 pictures and 100 strings drawn through the 2D calls, the
// vertex stream and the stage iterators over a GL table that only counts,
// beside frames of 10 pictures making as many draws, so the figure says
// whether the cost of one picture stays flat as a frame fills.
//
// The two halves set the renderer up differently (the scripts over fake
// images and imports, the frame over a started renderer); as benchmarks run
// interleaved, each takes the set-up over again when the other ran last.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/parse.h"
#include "ref_harness.h"
#include "renderer/fonts.h"
#include "renderer/render_local.h"
#include "renderer/shader.h"

enum BenchSetup { SETUP_NONE, SETUP_SCRIPTS, SETUP_FRAME2D };
static BenchSetup benchSetup = SETUP_NONE;

static void CoreOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    RH_InitCore();
    static char sink[4096];
    Com_BeginRedirect(sink, sizeof(sink), [](char *) {});
}

/* ------------------------------------------------------------ scripts */

static image_t fakeWhite, fakeDefault;

static int NoFile(const char *, void **buffer) {
    *buffer = nullptr;
    return -1;
}
static void StubActiveTexture(GLenum) {}

static void ShaderSetup() {
    if (benchSetup == SETUP_SCRIPTS) return;
    benchSetup = SETUP_SCRIPTS;
    CoreOnce();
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

/* ------------------------------------------------------------- 2D frame */

namespace {

struct Frame2D {
    refexport_t *re = nullptr;
    qhandle_t picture = 0;
    void *font = nullptr;
};

void WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

void WriteBytes(const std::string &path, const std::string &text) {
    WriteBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// An uncompressed 32-bit TGA of one colour (bytes B, G, R, A from the low end).
std::vector<unsigned char> Tga(int w, int h, uint32_t bgra) {
    std::vector<unsigned char> t(18, 0);
    t[2] = 2;
    t[12] = (unsigned char)(w & 255), t[13] = (unsigned char)(w >> 8);
    t[14] = (unsigned char)(h & 255), t[15] = (unsigned char)(h >> 8);
    t[16] = 32, t[17] = 8;
    for (int i = 0; i < w * h; i++)
        for (int b = 0; b < 4; b++) t.push_back((unsigned char)(bgra >> (8 * b)));
    return t;
}

// A 64 x 64 picture and a font of 8 x 16 glyphs, written to a scratch game
// folder the file system starts in.
void WriteFixtures(const std::string &base) {
    std::string game = base + "/" + BASEGAME;
    std::filesystem::create_directories(game + "/gfx/fonts");
    std::filesystem::create_directories(game + "/fonts");
    WriteBytes(game + "/default.cfg", "// defaults\n");
    WriteBytes(game + "/gfx/bench.tga", Tga(64, 64, 0xffc08040u));
    WriteBytes(game + "/gfx/fonts/bench.tga", Tga(256, 256, 0x7f7f7f7fu));
    std::string font = "CvxFont height 16 aspect 1 indirections {";
    char item[64];
    for (int c = 0; c < 256; c++) {
        snprintf(item, sizeof(item), " %d", c >= 32 && c < 128 ? c - 32 : -1);
        font += item;
    }
    font += " } locations {";
    for (int i = 0; i < 256; i++) {
        snprintf(item, sizeof(item), " { %d %d 8 16 }", (i % 32) * 8, (i / 32) * 16);
        font += item;
    }
    font += " }\n";
    WriteBytes(game + "/fonts/bench.CorvexFont", font);
}

Frame2D &Start() {
    static Frame2D f;
    if (benchSetup == SETUP_FRAME2D) return f;
    benchSetup = SETUP_FRAME2D;
    CoreOnce();
    if (f.re) {
        f.re->Shutdown(qfalse);
    } else {
        static char folder[] = "/tmp/twbench.XXXXXX";
        if (!mkdtemp(folder)) abort();
        WriteFixtures(folder);
        Cvar_Set("fs_basepath", folder);
        Cvar_Set("fs_homepath", folder);
        FS_InitFilesystem();
    }
    RH_UseNullGL();
    // a window that "exists" keeps the renderer from opening one
    glConfig.vidWidth = 640, glConfig.vidHeight = 480;
    glConfig.colorBits = 24, glConfig.maxTextureSize = 2048, glConfig.maxActiveTextures = 2;
    static glconfig_t config;
    f.re = RH_StartRenderer(&config);
    f.picture = RE_RegisterShaderNoMip("gfx/bench");
    f.font = f.re->LoadFont("bench");
    if (!f.re || !f.font) abort();
    return f;
}

void DrawFrame(Frame2D &f, int pictures, int strings) {
    f.re->BeginFrame(0);
    f.re->Set2DWindow(0, 0, 640, 480, 0, 640, 480, 0, 0, 1);
    for (int i = 0; i < pictures; i++) {
        const float colour[4] = {1, (float)(i & 7) / 8, 1, 1};
        f.re->SetColor(colour);
        f.re->DrawStretchPic((float)(i % 40) * 16, (float)(i / 40) * 16, 16, 16, 0, 0, 1, 1, f.picture);
    }
    for (int i = 0; i < strings; i++) f.re->DrawString(f.font, "Frags: 12  Ping 9", 0, (float)i * 4, -1, qfalse);
    f.re->EndFrame(nullptr, nullptr);
}

}  // namespace

// One frame of 1,000 pictures and 100 strings of 17 characters.
static void BM_Frame2D_1000Pictures100Strings(benchmark::State &state) {
    Frame2D &f = Start();
    for (auto _ : state) DrawFrame(f, 1000, 100);
}
BENCHMARK(BM_Frame2D_1000Pictures100Strings);

// Frames of 10 pictures, as many as make the same 1,100 draws, so the two
// times compare the cost of one draw.
static void BM_Frame2D_10Pictures(benchmark::State &state) {
    Frame2D &f = Start();
    for (auto _ : state)
        for (int frame = 0; frame < 110; frame++) DrawFrame(f, 10, 0);
}
BENCHMARK(BM_Frame2D_10Pictures);

static std::vector<tw::Goal> Frame2DGoals() {
    return {{"2D frames, 1,100 draws: one of 1,000 pictures and 100 strings vs 110 of 10 pictures", tw::Goal::RATIO,
             "BM_Frame2D_1000Pictures100Strings", "BM_Frame2D_10Pictures", 1.5}};
}

/* ----------------------------------------------------------------- main */

int main(int argc, char **argv) {
    std::vector<tw::Goal> goals = ScriptGoals();
    for (const tw::Goal &g : Frame2DGoals()) goals.push_back(g);
    return tw::RunWithGoals(argc, argv, goals);
}
