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
#include "bench_renderer.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "mapgen/drawing.h"
#include "ref_harness.h"
#include "renderer/views.h"
#include "renderer/world.h"

namespace {

refexport_t *re;
glconfig_t config;

void StartRenderer() {
    if (re) re->Shutdown(qfalse);
    re = tw::StartNullRenderer(&config);
}

void Start() {
    if (re) return;
    const std::string game = tw::BenchGame();
    mapgen::Bsp big = mapgen::Hall(20000);
    mapgen::SetLightmaps(&big, 500, 200);
    tw::WriteBytes(game + "/maps/big.bsp", big.Serialize());
    tw::WriteBytes(game + "/maps/hall100.bsp", mapgen::Hall(100).Serialize());
    tw::WriteBytes(game + "/maps/hall10000.bsp", mapgen::Hall(10000).Serialize());
    for (const auto &[path, tga] : mapgen::ShaderImages(big)) tw::WriteBytes(game + "/" + path, tga);
    tw::StartFiles();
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
    tw::FrustumAlongX(view, eye);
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
