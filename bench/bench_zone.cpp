// Zone allocate and free against the C library's malloc and free, in the
// same run: the zone's cost over the heap is its header, trailer and list
// links, which should stay a small constant on top of one heap call.
//
// The figure that matters is the steady state of a running game: 16,384
// blocks of 1 B to 1 KB live, one freed at random and one allocated per
// step, so neither side works from a warm, short list.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "core/zone.h"

// One block allocated and freed at once.
static void BM_ZoneAllocFree(benchmark::State &state) {
    size_t size = (size_t)state.range(0);
    for (auto _ : state) {
        void *p = Z_TagMalloc(size, TAG_GENERAL);
        benchmark::DoNotOptimize(p);
        Z_Free(p);
    }
}
static void BM_MallocFree(benchmark::State &state) {
    size_t size = (size_t)state.range(0);
    for (auto _ : state) {
        void *p = malloc(size);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
// Each zone figure follows its heap baseline.
BENCHMARK(BM_MallocFree)->Arg(16);
BENCHMARK(BM_ZoneAllocFree)->Arg(16);
BENCHMARK(BM_MallocFree)->Arg(256);
BENCHMARK(BM_ZoneAllocFree)->Arg(256);
BENCHMARK(BM_MallocFree)->Arg(4096);
BENCHMARK(BM_ZoneAllocFree)->Arg(4096);

// Many live blocks, freed in an order other than allocation order, so
// unlinking works in the middle of a long list.
static constexpr int kLive = 1024;

static void BM_ZoneManyLive(benchmark::State &state) {
    std::vector<void *> blocks(kLive);
    for (auto _ : state) {
        for (int i = 0; i < kLive; i++) blocks[i] = Z_TagMalloc(32 + (i & 63), TAG_GENERAL);
        for (int i = 0; i < kLive; i++) Z_Free(blocks[(i * 7) % kLive]);
    }
    state.SetItemsProcessed(state.iterations() * kLive);
}
static void BM_MallocManyLive(benchmark::State &state) {
    std::vector<void *> blocks(kLive);
    for (auto _ : state) {
        for (int i = 0; i < kLive; i++) blocks[i] = malloc(32 + (i & 63));
        for (int i = 0; i < kLive; i++) free(blocks[(i * 7) % kLive]);
    }
    state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_MallocManyLive);
BENCHMARK(BM_ZoneManyLive);

// Dropping a whole tag at once; its baseline is the many-live pair above.
static void BM_ZoneFreeTags(benchmark::State &state) {
    for (auto _ : state) {
        for (int i = 0; i < kLive; i++) Z_TagMalloc(32 + (i & 63), TAG_TEMP);
        Z_FreeTags(TAG_TEMP);
    }
    state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_ZoneFreeTags);

/* --------------------------------------------------------- steady state */

static constexpr int kSteadyLive = 16384;
static constexpr int kSteps = 65536;  // every live block replaced four times over

// Per step: the slot to free and the size to allocate in its place, from
// 1 byte to 1 KB, evenly: the small blocks the zone's header and trailer
// weigh most on count as much as the large ones.
struct ChurnPlan {
    std::vector<int> slot;
    std::vector<size_t> size;
    ChurnPlan() {
        std::mt19937 rng(17);
        for (int i = 0; i < kSteadyLive + kSteps; i++) {
            slot.push_back((int)(rng() % kSteadyLive));
            size.push_back(1 + rng() % 1024);
        }
    }
};

static const ChurnPlan &Plan() {
    static ChurnPlan plan;
    return plan;
}

template <class Alloc, class Free>
static void Churn(benchmark::State &state, Alloc alloc, Free release) {
    const ChurnPlan &plan = Plan();
    std::vector<void *> live(kSteadyLive);
    for (int i = 0; i < kSteadyLive; i++) live[i] = alloc(plan.size[i]);
    for (auto _ : state) {
        for (int i = 0; i < kSteps; i++) {
            int s = plan.slot[i];
            release(live[s]);
            live[s] = alloc(plan.size[kSteadyLive + i]);
        }
        benchmark::ClobberMemory();
    }
    for (void *p : live) release(p);
    state.SetItemsProcessed(state.iterations() * kSteps);
}

static void BM_ZoneSteady16K(benchmark::State &state) {
    Churn(state, [](size_t n) { return Z_TagMalloc(n, TAG_GENERAL); }, [](void *p) { Z_Free(p); });
}
static void BM_MallocSteady16K(benchmark::State &state) {
    Churn(state, [](size_t n) { return malloc(n); }, [](void *p) { free(p); });
}
BENCHMARK(BM_MallocSteady16K);
BENCHMARK(BM_ZoneSteady16K);

// All 16,384 allocated, then all freed in a scrambled order.
template <class Alloc, class Free>
static void FillAndEmpty(benchmark::State &state, Alloc alloc, Free release) {
    const ChurnPlan &plan = Plan();
    std::vector<void *> live(kSteadyLive);
    for (auto _ : state) {
        for (int i = 0; i < kSteadyLive; i++) live[i] = alloc(plan.size[i]);
        for (int i = 0; i < kSteadyLive; i++) release(live[(i * 7919) % kSteadyLive]);
    }
    state.SetItemsProcessed(state.iterations() * kSteadyLive);
}

static void BM_ZoneFillEmpty16K(benchmark::State &state) {
    FillAndEmpty(state, [](size_t n) { return Z_TagMalloc(n, TAG_GENERAL); }, [](void *p) { Z_Free(p); });
}
static void BM_MallocFillEmpty16K(benchmark::State &state) {
    FillAndEmpty(state, [](size_t n) { return malloc(n); }, [](void *p) { free(p); });
}
BENCHMARK(BM_MallocFillEmpty16K);
BENCHMARK(BM_ZoneFillEmpty16K);

int main(int argc, char **argv) {
    using tw::Goal;
    return tw::RunWithGoals(
        argc, argv,
        {{"zone alloc+free, 16,384 live blocks of 1 B to 1 KB, vs malloc/free", Goal::RATIO, "BM_ZoneSteady16K",
          "BM_MallocSteady16K", 1.2},
         {"zone, 16,384 blocks of 1 B to 1 KB allocated then freed out of order, vs malloc/free", Goal::RATIO,
          "BM_ZoneFillEmpty16K", "BM_MallocFillEmpty16K", 1.2},
         {"zone alloc+free of one 16-byte block vs malloc/free", Goal::INFO, "BM_ZoneAllocFree/16",
          "BM_MallocFree/16", 0},
         {"zone, 1024 live blocks freed out of order, vs malloc/free", Goal::INFO, "BM_ZoneManyLive",
          "BM_MallocManyLive", 0},
         {"zone, dropping a tag of 1024 blocks, vs freeing them one by one with free", Goal::INFO,
          "BM_ZoneFreeTags", "BM_MallocManyLive", 0}});
}
