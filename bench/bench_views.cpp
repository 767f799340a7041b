// Views of the renderer beside baselines in the same run.
//
// The sort: the draw-surface sort on a full array of random keys beside
// std::sort of the same records.
//
// The scene: one frame of 1,022 sprites added and rendered as one scene,
// beside frames of 10 sprites making as many additions, so the figure says
// whether adding an entity stays flat as the frame's list fills. Each
// scene is keyed, sorted, queued and walked by the back end; the GL table
// only returns, so the figure is the renderer's own work.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "bench_ratio.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "ref_harness.h"
#include "renderer/scene.h"
#include "renderer/views.h"

namespace {

/* -------------------------------------------------------------- scene */

refexport_t *SceneStart() {
    static refexport_t *re = nullptr;
    if (re) return re;
    RH_InitCore();
    static char sink[4096];
    Com_BeginRedirect(sink, sizeof(sink), [](char *) {});
    static char folder[] = "/tmp/twbench.XXXXXX";
    if (!mkdtemp(folder)) abort();
    // The file system insists on the game's default.cfg.
    std::string game = std::string(folder) + "/" + BASEGAME;
    std::filesystem::create_directories(game);
    if (FILE *f = fopen((game + "/default.cfg").c_str(), "w")) {
        fputs("// defaults\n", f);
        fclose(f);
    }
    Cvar_Set("fs_basepath", folder);
    Cvar_Set("fs_homepath", folder);
    FS_InitFilesystem();
    RH_UseNullGL();
    // a window that "exists" keeps the renderer from opening one
    glConfig.vidWidth = 640, glConfig.vidHeight = 480;
    glConfig.colorBits = 24, glConfig.maxTextureSize = 2048, glConfig.maxActiveTextures = 2;
    static glconfig_t config;
    re = RH_StartRenderer(&config);
    if (!re) abort();
    return re;
}

void SceneFrame(refexport_t *re, int sprites) {
    static refEntity_t sprite;
    static refdef_t fd;
    sprite.reType = RT_SPRITE;
    sprite.radius = 8;
    sprite.customShader = 1;
    fd.width = 640;
    fd.height = 480;
    fd.fov_x = 90;
    fd.fov_y = 73.74f;
    fd.rdflags = RDF_NOWORLDMODEL;
    re->BeginFrame(0);
    re->ClearScene();
    for (int i = 0; i < sprites; i++) {
        sprite.origin[0] = (float)(i & 31) * 16;
        sprite.entityNumber = i;
        re->AddRefEntityToScene(&sprite);
    }
    re->RenderScene(&fd);
    re->EndFrame(nullptr, nullptr);
}

}  // namespace

// One frame of 1,022 sprites, the most a frame holds.
static void BM_Scene_1022Sprites(benchmark::State &state) {
    refexport_t *re = SceneStart();
    for (auto _ : state) SceneFrame(re, 1022);
}
BENCHMARK(BM_Scene_1022Sprites);

// Frames of 10 sprites, 102 of them: as many additions and 102 scenes.
static void BM_Scene_10Sprites(benchmark::State &state) {
    refexport_t *re = SceneStart();
    for (auto _ : state)
        for (int frame = 0; frame < 102; frame++) SceneFrame(re, 10);
}
BENCHMARK(BM_Scene_10Sprites);

static std::vector<tw::Goal> SceneGoals() {
    return {{"scene, 1,020 sprites: one frame of 1,022 vs 102 frames of 10", tw::Goal::RATIO, "BM_Scene_1022Sprites",
             "BM_Scene_10Sprites", 1.5}};
}

/* ------------------------------------------------------------------ sort */

static const std::vector<drawSurf_t> &RandomSurfs() {
    static std::vector<drawSurf_t> surfs = [] {
        std::mt19937_64 rng(65536);
        std::vector<drawSurf_t> s(MAX_DRAWSURFS);
        for (drawSurf_t &d : s) d = {rng(), nullptr};
        return s;
    }();
    return surfs;
}

static void BM_ViewsSortDrawSurfs(benchmark::State &state) {
    std::vector<drawSurf_t> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = RandomSurfs();
        state.ResumeTiming();
        R_SortDrawSurfList(work.data(), (int)work.size());
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_ViewsSortDrawSurfs)->Unit(benchmark::kMicrosecond);

static void BM_ViewsStdSort(benchmark::State &state) {
    std::vector<drawSurf_t> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = RandomSurfs();
        state.ResumeTiming();
        std::sort(work.begin(), work.end(), [](const drawSurf_t &a, const drawSurf_t &b) { return a.sort < b.sort; });
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_ViewsStdSort)->Unit(benchmark::kMicrosecond);

static std::vector<tw::Goal> SortGoals() {
    return {{"R_SortDrawSurfs on 65,536 random 64-bit keys (stable) vs std::sort of the same records",
             tw::Goal::RATIO, "BM_ViewsSortDrawSurfs", "BM_ViewsStdSort", 1.5}};
}

/* ----------------------------------------------------------------- main */

int main(int argc, char **argv) {
    std::vector<tw::Goal> goals = SceneGoals();
    for (const tw::Goal &g : SortGoals()) goals.push_back(g);
    return tw::RunWithGoals(argc, argv, goals);
}
