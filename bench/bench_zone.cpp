// Zone allocate and free against the C library's malloc and free, in the
// same run: the zone's cost over the heap is its header, trailer and list
// links, which should stay a small constant on top of one heap call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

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
