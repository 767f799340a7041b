// The view front end's costs: the draw-surface sort on a full array of
// random keys beside std::sort of the same records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "renderer/views.h"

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

int main(int argc, char **argv) { return tw::RunWithGoals(argc, argv, SortGoals()); }
