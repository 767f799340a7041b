// The loading screen's map information files at 10,000 entries: one replay
// tick (the binary search of the sorted names, then the bar's cvar) beside
// the same tick with a linear scan of the names; and writing and reading
// the file beside a plain read of its bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "client/cl_local.h"
#include "client/ui/ui.h"
#include "client/ui/ui_loading.h"
#include "core/common.h"
#include "core/cvar.h"

namespace {

const int kEntries = 10000;

// Names and entries share one index: entry k carries the weight of name k. The ticks are a
// permutation of the names, so one pass over them hits each entry once.
struct Fixture {
    std::vector<std::string> names;    // sorted, as the file holds them
    std::vector<std::string> ticks;    // the same names in load order
    std::vector<mapInfoEntry_t> entries;
    std::string text;
    std::string path;
};

// Built on the first call and shared by all the benchmarks, which must leave its contents as they
// are. The print sink is static because the redirection goes on using it after the builder
// returns.
Fixture &Data() {
    static Fixture f = [] {
        Com_InitCoreServices();
        static char sink[4096];
        Com_BeginRedirect(sink, sizeof(sink), [](char *) {});
        Fixture d;
        // The fixed seed gives the same weights and load order on each run with the same standard
        // library.
        std::mt19937 rng(7);
        const char *kinds = "abcdeghklnf*";
        for (int i = 0; i < kEntries; i++) {
            char name[96];
            // The item number makes each name unique. Entry 100, for example, takes kinds[4] and
            // set 100 % 97 = 3: "emodels/props/set003/item00100.tik".
            snprintf(name, sizeof(name), "%cmodels/props/set%03d/item%05d.tik", kinds[i % 12], i % 97, i);
            d.names.push_back(name);
        }
        // Copied and shuffled apart from the names, which are then sorted because the binary
        // search relies on their order.
        d.ticks = d.names;
        std::shuffle(d.ticks.begin(), d.ticks.end(), rng);
        std::sort(d.names.begin(), d.names.end());
        // Weights run from 1 to 100,000, so none is zero and the total is never zero as a divisor.
        for (const std::string &n : d.names) d.entries.push_back({n.c_str(), 1 + (int)(rng() % 100000)});
        d.text = UI_FormatMapInfo(d.entries.data(), kEntries);
        // mkstemp writes the chosen name over the X's, so it needs a writable array, and the path
        // is taken only after the call.
        char templ[] = "/tmp/bench_min_XXXXXX";
        const int fd = mkstemp(templ);
        if (fd < 0) abort();
        d.path = templ;
        // The stream takes over the descriptor, so fclose closes both.
        FILE *out = fdopen(fd, "wb");
        fwrite(d.text.data(), 1, d.text.size(), out);
        fclose(out);
        atexit([] { remove(Data().path.c_str()); });
        return d;
    }();
    return f;
}

// Appends blocks of up to 64 KB until fread returns 0; an empty file gives an empty string.
std::string ReadAll(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) abort();
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    return bytes;
}

// Reads the table afresh from the text in memory, so no file access enters the tick figures, and
// puts the client in the replay state the ticks run under.
void LoadTable() {
    Fixture &d = Data();
    if (!UI_ReadMapInfoText(d.text.c_str(), (int)d.text.size())) abort();
    cls.loadState = LOADING_REPLAY;
}

/* ------------------------------------------------------------ the ticks */

void BM_ReplayTickBinarySearch(benchmark::State &state) {
    Fixture &d = Data();
    LoadTable();
    size_t i = 0;
    for (auto _ : state) {
        UI_LoadResource(d.ticks[i].c_str());
        // After 10,000 ticks every name has been used once. The table is loaded again off the
        // clock, so the next pass starts as the first did.
        if (++i == d.ticks.size()) {
            state.PauseTiming();
            LoadTable();
            i = 0;
            state.ResumeTiming();
        }
    }
    // Leaves the replay state and drops the table so that neither carries over into the next
    // benchmark.
    cls.loadState = LOADING_OFF;
    UI_FreeMapInfo();
}
BENCHMARK(BM_ReplayTickBinarySearch);

// The same tick's work with the names scanned one by one.
void BM_ReplayTickLinearScan(benchmark::State &state) {
    Fixture &d = Data();
    // A working copy: the scan zeroes weights as names load, and the entries stay whole to refill
    // it.
    std::vector<int> weights;
    for (const mapInfoEntry_t &e : d.entries) weights.push_back(e.weight);
    int64_t total = 0, loaded = 0;
    for (int w : weights) total += w;
    size_t i = 0;
    for (auto _ : state) {
        const char *name = d.ticks[i].c_str();
        for (size_t k = 0; k < d.names.size(); k++) {
            // Names are unique, so the first match ends the scan, after about 5,000 comparisons on
            // average.
            if (strcmp(d.names[k].c_str(), name)) continue;
            loaded += weights[k];
            // A zeroed weight adds nothing if its name comes again, so the bar's value stays
            // within 0 to 1 and reaches 1 on the last tick of a pass.
            weights[k] = 0;
            break;
        }
        Cvar_SetValue("loadingbar", (float)((double)loaded / (double)total));
        if (++i == d.ticks.size()) {
            state.PauseTiming();
            for (size_t k = 0; k < weights.size(); k++) weights[k] = d.entries[k].weight;
            loaded = 0;
            i = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ReplayTickLinearScan);

/* ------------------------------------------------------------ the files */

void BM_WriteAndReadMapInfo(benchmark::State &state) {
    Fixture &d = Data();
    std::vector<mapInfoEntry_t> entries = d.entries;
    for (auto _ : state) {
        const std::string text = UI_FormatMapInfo(entries.data(), kEntries);
        // Rewrites the shared file from the same entries, so the read benchmarks still find the
        // same table in it.
        FILE *f = fopen(d.path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        const std::string bytes = ReadAll(d.path);
        if (!UI_ReadMapInfoText(bytes.c_str(), (int)bytes.size())) abort();
    }
    UI_FreeMapInfo();
}
BENCHMARK(BM_WriteAndReadMapInfo)->Unit(benchmark::kMicrosecond);

void BM_ReadMapInfo(benchmark::State &state) {
    Fixture &d = Data();
    for (auto _ : state) {
        const std::string bytes = ReadAll(d.path);
        if (!UI_ReadMapInfoText(bytes.c_str(), (int)bytes.size())) abort();
    }
    UI_FreeMapInfo();
}
BENCHMARK(BM_ReadMapInfo)->Unit(benchmark::kMicrosecond);

void BM_PlainReadOfTheBytes(benchmark::State &state) {
    Fixture &d = Data();
    for (auto _ : state) {
        const std::string bytes = ReadAll(d.path);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PlainReadOfTheBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    // Builds the fixture before any benchmark starts.
    Data();
    return tw::RunWithGoals(
        argc, argv,
        {{"a replay tick over 10,000 entries (binary search), vs a linear scan of the names", Goal::RATIO,
          "BM_ReplayTickBinarySearch", "BM_ReplayTickLinearScan", 0.5},
         {"reading a 10,000-entry map information file, vs a plain read of its bytes", Goal::INFO,
          "BM_ReadMapInfo", "BM_PlainReadOfTheBytes", 0},
         {"writing and reading it, vs a plain read of its bytes", Goal::INFO, "BM_WriteAndReadMapInfo",
          "BM_PlainReadOfTheBytes", 0}});
}
