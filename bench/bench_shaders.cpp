// Shader work of the renderer beside baselines run in the same process. The
// 2D frame: 1,000 pictures and 100 strings drawn through the 2D calls, the
// vertex stream and the stage iterators over a GL table that only counts,
// beside frames of 10 pictures making as many draws, so the figure says
// whether the cost of one picture stays flat as a frame fills.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    std::vector<tw::Goal> goals = Frame2DGoals();
    return tw::RunWithGoals(argc, argv, goals);
}
