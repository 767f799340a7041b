// The static models' front end: one view of a room holding 200 copies of
// the generator's cube beside the same room holding 20, on the recording
// (null) GL table. Each model costs a sphere test, perhaps a box test, a
// detail metric and one draw surface, so the figure should stay near the
// tenfold model count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "animgen/animgen.h"
#include "bench_ratio.h"
#include "bench_renderer.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "mapgen/drawing.h"
#include "ref_harness.h"
#include "renderer/static_models.h"
#include "renderer/views.h"
#include "renderer/world.h"

namespace {

refexport_t *re;
glconfig_t config;

// The box room with `count` cubes on a grid in front of the viewer.
std::string Room(int count) {
    mapgen::Bsp bsp = mapgen::DrawnBoxRoom();
    std::vector<mapgen::StaticModelDef> models;
    for (int i = 0; i < count; i++)
        models.push_back({"staticcube.tik", {(float)(i % 20) * 24 - 100, (float)(i / 20) * 24 - 120, 64}, {}, 1, 0, 8});
    mapgen::SetStaticModels(&bsp, models, std::vector<mapgen::Rgb>(8, mapgen::Rgb{255, 0, 0}), {0});
    return bsp.Serialize();
}

void Start() {
    if (re) return;
    const std::string game = tw::BenchGame();
    const std::string cube = "/usr/bin/python3 " TW_SOURCE_DIR "/tools/skelgen/skelgen.py --static-cube " + game;
    if (system(cube.c_str()) != 0) abort();
    tw::WriteBytes(game + "/models/staticcube.skc", animgen::WriteV14(animgen::Still({"Bip01 rot", "Bip01 pos"}, 16)));
    tw::WriteBytes(game + "/maps/static200.bsp", Room(200));
    tw::WriteBytes(game + "/maps/static20.bsp", Room(20));
    tw::StartFiles();
    re = tw::StartNullRenderer(&config);
}

void ViewRoom(benchmark::State &state, const char *map) {
    Start();
    R_ForgetWorld();
    RE_LoadWorldMap(map);
    viewParms_t *view = R_CurrentView();
    memset(view, 0, sizeof(*view));
    const vec3_t eye = {-240, 0, 64};
    VectorCopy(eye, view->pvsOrigin);
    VectorCopy(eye, view->ori.origin);
    AxisClear(view->ori.axis);
    view->world.modelMatrix[0] = view->world.modelMatrix[5] = view->world.modelMatrix[10] =
        view->world.modelMatrix[15] = 1;
    view->fovX = 90;
    tw::FrustumAlongX(view, eye);
    for (auto _ : state) {
        tr.staticModelSurfs = 0;  // a new frame
        R_ClearDrawSurfs();
        R_AddStaticModelSurfaces();
        benchmark::DoNotOptimize(R_NumDrawSurfs());
    }
    state.counters["surfaces"] = R_NumDrawSurfs();
}

void BM_View200StaticModels(benchmark::State &state) { ViewRoom(state, "maps/static200.bsp"); }
BENCHMARK(BM_View200StaticModels)->Unit(benchmark::kMicrosecond);

void BM_View20StaticModels(benchmark::State &state) { ViewRoom(state, "maps/static20.bsp"); }
BENCHMARK(BM_View20StaticModels)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    const std::vector<tw::Goal> goals = {
        {"static-model front end, 200 models vs 20", tw::Goal::RATIO, "BM_View200StaticModels",
         "BM_View20StaticModels", 15},
    };
    return tw::RunWithGoals(argc, argv, goals);
}
