// The world loader and the world's front end. Loading a 30 MB generated
// map (faces of a long hall and 500 lightmaps) is shown beside reading the
// same file alone; the front end's view of the hall of 10,000 faces in 100
// clusters beside the hall of 100 faces in one, the viewer at the hall's
// start with the visible set marked again every frame: visibility keeps
// the cost far below the hundredfold faces.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_ratio.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "mapgen/drawing.h"
#include "ref_harness.h"
#include "renderer/views.h"
#include "renderer/world.h"

namespace {

std::string folder;
refexport_t *re;
glconfig_t config;

void WriteBytes(const std::string &path, const std::string &bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
    fclose(f);
}

void StartRenderer() {
    if (re) re->Shutdown(qfalse);
    RH_UseNullGL();
    // a window that "exists" keeps the renderer from opening one
    glConfig.vidWidth = 640, glConfig.vidHeight = 480;
    glConfig.colorBits = 24, glConfig.maxTextureSize = 2048, glConfig.maxActiveTextures = 2;
    re = RH_StartRenderer(&config);
    if (!re) abort();
}

void Start() {
    if (re) return;
    RH_InitCore();
    static char sink[4096];
    Com_BeginRedirect(sink, sizeof(sink), [](char *) {});
    static char dir[] = "/tmp/twbench.XXXXXX";
    if (!mkdtemp(dir)) abort();
    folder = dir;
    const std::string game = folder + "/" + BASEGAME;
    WriteBytes(game + "/default.cfg", "// defaults\n");
    mapgen::Bsp big = mapgen::Hall(20000);
    mapgen::SetLightmaps(&big, 500, 200);
    WriteBytes(game + "/maps/big.bsp", big.Serialize());
    WriteBytes(game + "/maps/hall100.bsp", mapgen::Hall(100).Serialize());
    WriteBytes(game + "/maps/hall10000.bsp", mapgen::Hall(10000).Serialize());
    for (const auto &[path, tga] : mapgen::ShaderImages(big)) WriteBytes(game + "/" + path, tga);
    Cvar_Set("fs_basepath", folder.c_str());
    Cvar_Set("fs_homepath", folder.c_str());
    FS_InitFilesystem();
    StartRenderer();
}

/* ------------------------------------------------------------- loading */

void BM_LoadWorld30MB(benchmark::State &state) {
    Start();
    for (auto _ : state) {
        state.PauseTiming();
        // a fresh renderer: the lightmaps of the last load would fill the
        // image table
        R_ForgetWorld();
        StartRenderer();
        state.ResumeTiming();
        RE_LoadWorldMap("maps/big.bsp");
    }
}
BENCHMARK(BM_LoadWorld30MB)->Unit(benchmark::kMillisecond);

void BM_ReadFile30MB(benchmark::State &state) {
    Start();
    for (auto _ : state) {
        void *buffer = nullptr;
        const int length = ri.FS_ReadFile("maps/big.bsp", &buffer);
        benchmark::DoNotOptimize(length);
        ri.FS_FreeFile(buffer);
    }
}
BENCHMARK(BM_ReadFile30MB)->Unit(benchmark::kMillisecond);

/* ----------------------------------------------------------- front end */

void ViewHall(benchmark::State &state, const char *map) {
    Start();
    R_ForgetWorld();
    StartRenderer();
    RE_LoadWorldMap(map);
    viewParms_t *view = R_CurrentView();
    const vec3_t eye = {32, 128, 64};
    VectorCopy(eye, view->pvsOrigin);
    VectorCopy(eye, R_CurrentOrientation()->viewOrigin);
    // looking along +x with a 90 degree field: the planes through the eye
    const float planes[4][3] = {{0.7071f, -0.7071f, 0}, {0.7071f, 0.7071f, 0}, {0.7071f, 0, -0.7071f},
                                {0.7071f, 0, 0.7071f}};
    for (int i = 0; i < 4; i++) {
        VectorCopy(planes[i], view->frustum[i].normal);
        view->frustum[i].dist = DotProduct(eye, view->frustum[i].normal);
        view->frustum[i].type = 3;
        view->frustum[i].signbits = 0;
        for (int k = 0; k < 3; k++)
            if (planes[i][k] < 0) view->frustum[i].signbits |= (byte)(1 << k);
    }
    for (auto _ : state) {
        tr.viewCluster = -2;  // a moving viewer marks the visible set again
        R_ClearDrawSurfs();
        R_AddWorldSurfaces();
        benchmark::DoNotOptimize(R_NumDrawSurfs());
    }
    state.counters["surfaces"] = R_NumDrawSurfs();
    state.counters["leafs"] = r_world->numNodes - r_world->numDecisionNodes;
}

void BM_ViewHall10000Faces(benchmark::State &state) { ViewHall(state, "maps/hall10000.bsp"); }
BENCHMARK(BM_ViewHall10000Faces)->Unit(benchmark::kMicrosecond);

void BM_ViewHall100Faces(benchmark::State &state) { ViewHall(state, "maps/hall100.bsp"); }
BENCHMARK(BM_ViewHall100Faces)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    const std::vector<tw::Goal> goals = {
        {"RE_LoadWorldMap of a 30 MB map vs FS_ReadFile of it alone", tw::Goal::INFO, "BM_LoadWorld30MB",
         "BM_ReadFile30MB", 0},
        {"front end, hall of 10,000 faces (100 clusters) vs 100 faces (1 cluster)", tw::Goal::RATIO,
         "BM_ViewHall10000Faces", "BM_ViewHall100Faces", 20},
    };
    return tw::RunWithGoals(argc, argv, goals);
}
