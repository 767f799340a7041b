// Box and point traces per second in generated halls of 100, 1,000 and
// 10,000 brushes (crates on a grid), each beside its baseline in the same
// run: the same traces against an inline model that lists every crate in
// one leaf, which tests every brush as a map without a tree would. The tree
// keeps the cost per trace nearly flat while the brush count grows 100-fold;
// "brushes/trace" counts the brushes each trace clipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "collision/collision.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "mapgen/mapgen.h"

namespace {

struct Segment {
    vec3_t start, end;
};

int g_loaded = -1;
float g_extent = 0;

void LoadHall(int brushes) {
    static bool started = false;
    if (!started) {
        started = true;
        Com_InitCoreServices();
    }
    if (g_loaded == brushes) return;
    const std::string bytes = mapgen::CrateHall(brushes, 4, true).Serialize();
    CM_LoadMapFromBuffer("maps/bench.bsp", bytes.data(), (int)bytes.size(), qfalse, nullptr);
    vec3_t mins, maxs;
    CM_ModelBounds(0, mins, maxs);
    g_extent = maxs[0] - 24;
    g_loaded = brushes;
}

// Segments of 48 to 304 units in random directions inside the hall.
std::vector<Segment> Segments() {
    std::vector<Segment> out(1024);
    uint32_t seed = 99;
    auto unit = [&seed] { return (float)((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
    for (Segment &s : out) {
        for (int i = 0; i < 3; i++) s.start[i] = -40 + unit() * (g_extent + 40);
        for (int i = 0; i < 3; i++) s.end[i] = s.start[i] + (unit() - 0.5f) * 512;
    }
    return out;
}

void Trace(benchmark::State &state, clipHandle_t model, bool box) {
    LoadHall((int)state.range(0));
    const std::vector<Segment> segments = Segments();
    const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32}, none = {0, 0, 0};
    trace_t tr;
    size_t i = 0;
    c_brush_traces = 0;
    for (auto _ : state) {
        const Segment &s = segments[i++ & 1023];
        CM_BoxTrace(&tr, s.start, s.end, box ? mins : none, box ? maxs : none, model, -1, 0);
        benchmark::DoNotOptimize(tr.fraction);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["brushes/trace"] = (double)c_brush_traces / (double)state.iterations();
}

void BM_BoxTrace(benchmark::State &state) { Trace(state, 0, true); }
void BM_BoxTraceAllBrushes(benchmark::State &state) { Trace(state, 1, true); }
void BM_PointTrace(benchmark::State &state) { Trace(state, 0, false); }
void BM_PointTraceAllBrushes(benchmark::State &state) { Trace(state, 1, false); }

// Each map size is loaded once; its four figures run together.
const int kSizes[] = {100, 1000, 10000};

}  // namespace

// "BM_Name/n" as registered, and with Google Benchmark's "/n" argument suffix.
std::string Name(const char *base, int n, bool withArg) {
    char buf[96];
    if (withArg)
        snprintf(buf, sizeof(buf), "%s/%d/%d", base, n, n);
    else
        snprintf(buf, sizeof(buf), "%s/%d", base, n);
    return buf;
}

int main(int argc, char **argv) {
    struct {
        const char *name;
        void (*fn)(benchmark::State &);
    } families[] = {{"BM_BoxTrace", BM_BoxTrace},
                    {"BM_BoxTraceAllBrushes", BM_BoxTraceAllBrushes},
                    {"BM_PointTrace", BM_PointTrace},
                    {"BM_PointTraceAllBrushes", BM_PointTraceAllBrushes}};
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int n : kSizes) {
        for (const auto &f : families)
            benchmark::RegisterBenchmark(Name(f.name, n, false).c_str(), f.fn)->Arg(n);
        pairs.push_back({Name("BM_BoxTrace", n, true), Name("BM_BoxTraceAllBrushes", n, true)});
        pairs.push_back({Name("BM_PointTrace", n, true), Name("BM_PointTraceAllBrushes", n, true)});
    }
    // The growth with the brush count: the larger halls over the smallest.
    for (int n : {1000, 10000}) {
        pairs.push_back({Name("BM_BoxTrace", n, true), Name("BM_BoxTrace", 100, true)});
        pairs.push_back({Name("BM_PointTrace", n, true), Name("BM_PointTrace", 100, true)});
    }
    return tw::RunWithRatios(argc, argv, pairs);
}
