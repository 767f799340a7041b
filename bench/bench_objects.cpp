// The object system's building blocks against the standard library:
// con_map insert and find next to std::unordered_map on the same 100,000
// string keys, and str copy and append next to std::string.
//
// Both maps are treated alike: inserting builds each key from the same text
// (a str or a std::string made from it, as a registry does from a name it
// is given), and finding probes with separate copies of the texts, half
// present and half absent, in one shuffled order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_ratio.h"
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

// Probes: every key and as many absent names of the same shape, shuffled.
const std::vector<std::string> &Probes() {
    static std::vector<std::string> probes = [] {
        std::vector<std::string> p(Keys());
        char buf[64];
        for (int i = 0; i < NUM_KEYS; i++) {
            std::snprintf(buf, sizeof(buf), "models/props/item_%d_%x.tik", i, (unsigned)(i * 2654435761u) ^ 1u);
            p.emplace_back(buf);
        }
        std::shuffle(p.begin(), p.end(), std::mt19937(99));
        return p;
    }();
    return probes;
}

/* ----------------------------------------------------------------- maps */

void BM_ConMapInsert(benchmark::State &state) {
    const auto &keys = Keys();
    for (auto _ : state) {
        con_map<str, int> map;
        for (int i = 0; i < NUM_KEYS; i++) map[str(keys[i].c_str())] = i;
        benchmark::DoNotOptimize(map.NumEntries());
    }
    state.SetItemsProcessed(state.iterations() * NUM_KEYS);
}
BENCHMARK(BM_ConMapInsert)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapInsert(benchmark::State &state) {
    const auto &keys = Keys();
    for (auto _ : state) {
        std::unordered_map<std::string, int> map;
        for (int i = 0; i < NUM_KEYS; i++) map[std::string(keys[i].c_str())] = i;
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * NUM_KEYS);
}
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond);

void BM_ConMapFind(benchmark::State &state) {
    const auto &keys = Keys();
    con_map<str, int> map;
    for (int i = 0; i < NUM_KEYS; i++) map[str(keys[i].c_str())] = i;
    std::vector<str> probes;
    for (const std::string &s : Probes()) probes.emplace_back(s.c_str());
    for (auto _ : state) {
        long sum = 0;
        for (const str &k : probes) {
            const int *v = map.find(k);
            sum += v ? *v : -1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)probes.size());
}
BENCHMARK(BM_ConMapFind)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapFind(benchmark::State &state) {
    const auto &keys = Keys();
    std::unordered_map<std::string, int> map;
    for (int i = 0; i < NUM_KEYS; i++) map[std::string(keys[i].c_str())] = i;
    std::vector<std::string> probes;
    for (const std::string &s : Probes()) probes.emplace_back(s.c_str());
    for (auto _ : state) {
        long sum = 0;
        for (const std::string &k : probes) {
            auto it = map.find(k);
            sum += it != map.end() ? it->second : -1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)probes.size());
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

int main(int argc, char **argv) {
    using tw::Goal;
    return tw::RunWithGoals(
        argc, argv,
        {{"con_map find, shuffled probes half absent, vs std::unordered_map", Goal::RATIO, "BM_ConMapFind",
          "BM_UnorderedMapFind", 1.2},
         {"con_map insert, keys built from text, vs std::unordered_map", Goal::RATIO, "BM_ConMapInsert",
          "BM_UnorderedMapInsert", 1.2},
         {"str copy vs std::string copy", Goal::INFO, "BM_StrCopy", "BM_StdStringCopy", 0},
         {"str append vs std::string append", Goal::INFO, "BM_StrAppend", "BM_StdStringAppend", 0}},
        5);
}
