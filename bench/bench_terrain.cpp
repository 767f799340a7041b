// Terrain tessellation per frame: the split, morph and merge passes with
// patch marking, along one fixed camera path circling over hilly fields of
// 256 patches and of 16, the camera always moving so every frame refines
// and coarsens. The passes walk only visible patches (merging walks all),
// so the cost follows the visible patches, shown beside each figure.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_ratio.h"
#include "bench_renderer.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "mapgen/features.h"
#include "ref_harness.h"
#include "renderer/terrain.h"
#include "renderer/world.h"

namespace {

refexport_t *re;
glconfig_t config;

// Rolling hills over the sample grid, the same ground under both fields.
uint8_t Hills(int X, int Y) {
    return (uint8_t)(100 + 50 * sin(X / 3.0) * cos(Y / 4.0) + 20 * sin((X + 2 * Y) / 1.7));
}

mapgen::Bsp Field(int side) {
    mapgen::MapBuilder b;
    b.AddShader("textures/terrain/grass", mapgen::kContentsSolid);
    const int8_t origin = (int8_t)(-4 * side);
    const float half = 256.0f * side;
    b.AddRegion({-half, -half, -64}, {half, half, 1024}, 0, 0);
    for (const auto &t : mapgen::TerrainGrid(side, side, origin, origin, 0, 0, Hills)) b.AddTerrainPatch(t);
    return b.Build();
}

void Start() {
    if (re) return;
    const std::string game = tw::BenchGame();
    tw::WriteBytes(game + "/maps/field16.bsp", Field(4).Serialize());
    tw::WriteBytes(game + "/maps/field256.bsp", Field(16).Serialize());
    tw::StartFiles();
    re = tw::StartNullRenderer(&config);
}

void Fly(benchmark::State &state, const char *map) {
    Start();
    R_ForgetWorld();
    RE_LoadWorldMap(map);
    int frame = 0;
    double visible = 0, tris = 0;
    for (auto _ : state) {
        // a circle of radius 700 at 300 over the middle, a degree a frame,
        // looking along the path and a little down
        const float a = (float)(frame++ % 360) * (float)M_PI / 180.0f;
        const vec3_t eye = {700 * cosf(a), 700 * sinf(a), 300};
        const vec3_t angles = {20, a * 180.0f / (float)M_PI + 90, 0};
        vec3_t forward;
        AngleVectors(angles, forward, nullptr, nullptr);
        R_TerrainPrepareView(eye, forward, 90, 0);
        for (int i = 0; i < r_world->numTerrainPatches; i++) R_TerrainMarkPatch(&r_world->terrainPatches[i]);
        R_TerrainUpdate();
        const terrainStats_t s = R_TerrainStats();
        visible += s.numVisible;
        tris += s.trisUsed;
    }
    state.counters["visible"] = visible / (double)state.iterations();
    state.counters["tris"] = tris / (double)state.iterations();
}

void BM_TerrainFrame256Patches(benchmark::State &state) { Fly(state, "maps/field256.bsp"); }
BENCHMARK(BM_TerrainFrame256Patches)->Unit(benchmark::kMicrosecond);

void BM_TerrainFrame16Patches(benchmark::State &state) { Fly(state, "maps/field16.bsp"); }
BENCHMARK(BM_TerrainFrame16Patches)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    const std::vector<tw::Goal> goals = {
        {"terrain frame (split, morph, merge), 256 patches vs 16 on one camera path", tw::Goal::INFO,
         "BM_TerrainFrame256Patches", "BM_TerrainFrame16Patches", 0},
    };
    return tw::RunWithGoals(argc, argv, goals);
}
