// Loading a map with 200 curved patches, beside its baseline in the same
// run: the same map loaded with the plane searches walking every plane
// instead of using the plane hash, the plain plane walk doing the same
// work, so the ratio is the cost per plane against the walk's. Each patch
// is a rolling 17 x 17 grid that subdivides into about 1,800 planes, so the
// load's cost is mostly the facet building and its plane searches. The
// same hall without patches is shown for information.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bench_ratio.h"
#include "collision/collision.h"
#include "collision/patches.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "mapgen/mapgen.h"

namespace {

constexpr int kPatches = 200;
constexpr int kGrid = 17;
constexpr float kCell = 352;  // patches on a 20 x 10 grid of 352-unit cells

void StartCore() {
    static bool started = false;
    if (started) return;
    started = true;
    Com_InitCoreServices();
}

// A 17 x 17 patch of rolling hills over one cell, its heights varying with
// n so no two patches are alike.
mapgen::PatchDef RollingPatch(int shader, int n, float x0, float y0) {
    mapgen::PatchDef p;
    p.shader = shader;
    p.width = kGrid;
    p.height = kGrid;
    for (int j = 0; j < kGrid; j++)
        for (int i = 0; i < kGrid; i++) {
            float z = 24.0f * sinf(0.9f * i + 0.37f * n) * cosf(0.8f * j + 0.21f * n) + 3.0f * ((i * 7 + j * 3 + n) % 5);
            p.points.push_back({x0 + 20.0f * i, y0 + 20.0f * j, z});
        }
    return p;
}

std::string Hall(bool withPatches) {
    mapgen::MapBuilder b;
    const int wall = b.AddShader("textures/room/wall", mapgen::kContentsSolid);
    const int curve = b.AddShader("textures/curve/hills", mapgen::kContentsSolid, 0, 4);
    const float w = 20 * kCell, h = 10 * kCell, t = 16;
    b.AddBrush({-t, -t, -64 - t}, {w + t, h + t, -64}, wall);
    b.AddBrush({-t, -t, 512}, {w + t, h + t, 512 + t}, wall);
    b.AddBrush({-t, -t, -64}, {0, h + t, 512}, wall);
    b.AddBrush({w, -t, -64}, {w + t, h + t, 512}, wall);
    b.AddBrush({0, -t, -64}, {w, 0, 512}, wall);
    b.AddBrush({0, h, -64}, {w, h + t, 512}, wall);
    b.AddRegion({0, 0, -64}, {w, h, 512}, 0, 0);
    if (withPatches)
        for (int n = 0; n < kPatches; n++)
            b.AddPatch(RollingPatch(curve, n, (n % 20) * kCell + 8, (n / 20) * kCell + 8));
    return b.Build().Serialize();
}

void Load(benchmark::State &state, bool withPatches, bool walkAll) {
    StartCore();
    const std::string bytes = Hall(withPatches);
    CM_WalkAllPatchPlanes(walkAll ? qtrue : qfalse);
    int n = 0;
    for (auto _ : state) {
        CM_ClearMap();
        // A new name each time, so the loader never keeps the last load.
        std::string name = "maps/bench" + std::to_string(n++ & 1) + ".bsp";
        CM_LoadMapFromBuffer(name.c_str(), bytes.data(), (int)bytes.size(), qfalse, nullptr);
        benchmark::DoNotOptimize(CM_NumInlineModels());
    }
    CM_WalkAllPatchPlanes(qfalse);
}

void BM_LoadPatchHall(benchmark::State &state) { Load(state, true, false); }
void BM_LoadPatchHallWalkingAllPlanes(benchmark::State &state) { Load(state, true, true); }
void BM_LoadHallWithoutPatches(benchmark::State &state) { Load(state, false, false); }

BENCHMARK(BM_LoadPatchHall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPatchHallWalkingAllPlanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHallWithoutPatches)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    return tw::RunWithGoals(
        argc, argv,
        {{"patch map load vs the same load walking every plane (per plane, the same planes)", Goal::INFO,
          "BM_LoadPatchHall", "BM_LoadPatchHallWalkingAllPlanes", 0},
         {"patch map load vs the hall without patches (not the same work)", Goal::INFO, "BM_LoadPatchHall",
          "BM_LoadHallWithoutPatches", 0}},
        5);
}
