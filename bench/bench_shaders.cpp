// Shader work of the renderer beside baselines run in the same process. The
// 2D frame: 1,000 pictures and 100 strings drawn through the 2D calls, the
// vertex stream and the stage iterators over a GL table that only counts,
// beside a frame of 10 pictures; both are timed per drawn item, so the
// figure says whether the cost of one picture stays flat as a frame fills.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "ref_harness.h"
#include "renderer/fonts.h"
#include "renderer/render_local.h"
#include "renderer/shader.h"

/* ------------------------------------------------------------- 2D frame */

namespace {

template <typename F>
struct Nothing;
template <typename R, typename... A>
struct Nothing<R(APIENTRY *)(A...)> {
    static R APIENTRY Call(A...) {
        if constexpr (std::is_same_v<R, const GLubyte *>)
            return (const GLubyte *)"";
        else if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

struct Frame2D {
    refexport_t *re = nullptr;
    qhandle_t picture = 0;
    void *font = nullptr;
};

void WriteBytes(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

// A 64 x 64 picture and a font of 8 x 16 glyphs, written to a scratch game
// folder the file system starts in.
void WriteFixtures(const std::string &base) {
    std::string game = base + "/" + BASEGAME;
    std::string cmd = "mkdir -p '" + game + "/gfx/fonts' '" + game + "/fonts'";
    if (system(cmd.c_str()) != 0) abort();
    WriteBytes(game + "/default.cfg", "// defaults\n");
    std::string tga(18, '\0');
    tga[2] = 2, tga[12] = 64, tga[14] = 64, tga[16] = 32, tga[17] = 8;
    for (int i = 0; i < 64 * 64; i++) tga += std::string("\x40\x80\xc0\xff", 4);
    WriteBytes(game + "/gfx/bench.tga", tga);
    std::string atlas(18, '\0');
    atlas[2] = 2, atlas[13] = 1, atlas[15] = 1, atlas[16] = 32, atlas[17] = 8;
    atlas += std::string(256 * 256 * 4, '\x7f');
    WriteBytes(game + "/gfx/fonts/bench.tga", atlas);
    std::string font = "CvxFont height 16 aspect 1 indirections {";
    for (int c = 0; c < 256; c++) font += " " + std::to_string(c >= 32 && c < 128 ? c - 32 : -1);
    font += " } locations {";
    for (int i = 0; i < 256; i++) font += " { " + std::to_string((i % 32) * 8) + " " + std::to_string((i / 32) * 16) + " 8 16 }";
    font += " }\n";
    WriteBytes(game + "/fonts/bench.CorvexFont", font);
}

Frame2D &Start() {
    static Frame2D f;
    if (f.re) return f;
    RH_InitCore();
    static char sink[4096];
    Com_BeginRedirect(sink, sizeof(sink), [](char *) {});
    char folder[] = "/tmp/twbench.XXXXXX";
    if (!mkdtemp(folder)) abort();
    WriteFixtures(folder);
    Cvar_Set("fs_basepath", folder);
    Cvar_Set("fs_homepath", folder);
    FS_InitFilesystem();
#define NOTHING(ret, fn, params) glt.fn = Nothing<decltype(glt.fn)>::Call;
    GL_ENTRY_LIST(NOTHING)
    GL_EXTENSION_LIST(NOTHING)
#undef NOTHING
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

// One frame of `pictures` pictures and `strings` strings of 16 characters;
// timed per item drawn.
void DrawFrame(benchmark::State &state, int pictures, int strings) {
    Frame2D &f = Start();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        f.re->BeginFrame(0);
        f.re->Set2DWindow(0, 0, 640, 480, 0, 640, 480, 0, 0, 1);
        for (int i = 0; i < pictures; i++) {
            const float colour[4] = {1, (float)(i & 7) / 8, 1, 1};
            f.re->SetColor(colour);
            f.re->DrawStretchPic((float)(i % 40) * 16, (float)(i / 40) * 16, 16, 16, 0, 0, 1, 1, f.picture);
        }
        for (int i = 0; i < strings; i++) f.re->DrawString(f.font, "Frags: 12  Ping 9", 0, (float)i * 4, -1, qfalse);
        f.re->EndFrame(nullptr, nullptr);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count() / (pictures + strings));
    }
}

}  // namespace

static void BM_Frame2D_1000Pictures100Strings(benchmark::State &state) { DrawFrame(state, 1000, 100); }
BENCHMARK(BM_Frame2D_1000Pictures100Strings)->UseManualTime();

static void BM_Frame2D_10Pictures(benchmark::State &state) { DrawFrame(state, 10, 0); }
BENCHMARK(BM_Frame2D_10Pictures)->UseManualTime();

static std::vector<tw::Goal> Frame2DGoals() {
    return {{"2D frame, time per item: 1,000 pictures and 100 strings vs 10 pictures", tw::Goal::RATIO,
             "BM_Frame2D_1000Pictures100Strings", "BM_Frame2D_10Pictures", 1.5}};
}

/* ----------------------------------------------------------------- main */

int main(int argc, char **argv) {
    std::vector<tw::Goal> goals = Frame2DGoals();
    return tw::RunWithGoals(argc, argv, goals);
}
