// The object system's building blocks against the standard library:
// con_map insert and find next to std::unordered_map on the same 100,000
// string keys, and str copy and append next to std::string.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "objects/hash_set.h"
#include "objects/str.h"

namespace {

constexpr int NUM_KEYS = 100000;

// Path-like names, as the registries hold.
const std::vector<std::string> &Keys() {
    static std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        k.reserve(NUM_KEYS);
        char buf[64];
        for (int i = 0; i < NUM_KEYS; i++) {
            std::snprintf(buf, sizeof(buf), "models/props/item_%d_%x.tik", i, (unsigned)(i * 2654435761u));
            k.emplace_back(buf);
        }
        return k;
    }();
    return keys;
}

const std::vector<str> &StrKeys() {
    static std::vector<str> keys = [] {
        std::vector<str> k;
        k.reserve(NUM_KEYS);
        for (const std::string &s : Keys()) k.emplace_back(s.c_str());
        return k;
    }();
    return keys;
}

/* ----------------------------------------------------------------- maps */

void BM_ConMapInsert(benchmark::State &state) {
    const auto &keys = StrKeys();
    for (auto _ : state) {
        con_map<str, int> map;
        for (int i = 0; i < NUM_KEYS; i++) map[keys[i]] = i;
        benchmark::DoNotOptimize(map.NumEntries());
    }
    state.SetItemsProcessed(state.iterations() * NUM_KEYS);
}
BENCHMARK(BM_ConMapInsert)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapInsert(benchmark::State &state) {
    const auto &keys = Keys();
    for (auto _ : state) {
        std::unordered_map<std::string, int> map;
        for (int i = 0; i < NUM_KEYS; i++) map[keys[i]] = i;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * NUM_KEYS);
}
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond);

void BM_ConMapFind(benchmark::State &state) {
    const auto &keys = StrKeys();
    con_map<str, int> map;
    for (int i = 0; i < NUM_KEYS; i++) map[keys[i]] = i;
    // Separate copies of the texts, so lookups cannot match by record.
    std::vector<str> probes;
    for (const std::string &s : Keys()) probes.emplace_back(s.c_str());
    for (auto _ : state) {
        long sum = 0;
        for (const str &k : probes) sum += *map.find(k);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * NUM_KEYS);
}
BENCHMARK(BM_ConMapFind)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapFind(benchmark::State &state) {
    const auto &keys = Keys();
    std::unordered_map<std::string, int> map;
    for (int i = 0; i < NUM_KEYS; i++) map[keys[i]] = i;
    std::vector<std::string> probes(keys);
    for (auto _ : state) {
        long sum = 0;
        for (const std::string &k : probes) sum += map.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * NUM_KEYS);
}
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMillisecond);

/* -------------------------------------------------------------- strings */

const char *const COPY_TEXT = "textures/common/caulk_nodraw_shader_name";

void BM_StrCopy(benchmark::State &state) {
    str source(COPY_TEXT);
    for (auto _ : state) {
        str copy(source);
        benchmark::DoNotOptimize(copy.c_str());
    }
}
BENCHMARK(BM_StrCopy);

void BM_StdStringCopy(benchmark::State &state) {
    std::string source(COPY_TEXT);
    for (auto _ : state) {
        std::string copy(source);
        benchmark::DoNotOptimize(copy.c_str());
    }
}
BENCHMARK(BM_StdStringCopy);

// Builds a text of 1000 short pieces from empty.
void BM_StrAppend(benchmark::State &state) {
    for (auto _ : state) {
        str s;
        for (int i = 0; i < 1000; i++) s += "piece ";
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StrAppend);

void BM_StdStringAppend(benchmark::State &state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < 1000; i++) s += "piece ";
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StdStringAppend);

}  // namespace
