// Lookup of commands and cvars by name as the registries grow.
//
// Each figure is measured among few entries and among many in the same run,
// beside a std::unordered_map of as many names: the time per lookup should
// stay flat as the count grows. The cvar registry holds at most 1024
// records, so its large case is 1000 entries; the command registry has no
// limit and is measured at 2000.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_ratio.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/zone.h"

namespace {

void Nothing_f() {}

void InitOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    Com_InitCoreServices();
}

std::vector<std::string> Names(const char *prefix, int count) {
    std::vector<std::string> names;
    char buf[64];
    for (int i = 0; i < count; i++) {
        snprintf(buf, sizeof(buf), "%s_%04d", prefix, i);
        names.push_back(buf);
    }
    return names;
}

// Exactly count benchmark commands are registered.
std::vector<std::string> RegisterCommands(int count) {
    InitOnce();
    static std::vector<std::string> registered;
    for (const auto &n : registered) Cmd_RemoveCommand(n.c_str());
    registered = Names("bench_cmd", count);
    for (const auto &n : registered) Cmd_AddCommand(n.c_str(), Nothing_f);
    return registered;
}

// Exactly count benchmark cvars exist: user-created ones, which
// "cvar_restart" deletes, so every case starts from an empty registry.
std::vector<std::string> RegisterCvars(int count) {
    InitOnce();
    Cmd_ExecuteString("cvar_restart");
    std::vector<std::string> names = Names("bench_cvar", count);
    for (const auto &n : names) Cvar_SetLatched(n.c_str(), "1");
    return names;
}

void BM_CommandFind(benchmark::State &state) {
    std::vector<std::string> names = RegisterCommands((int)state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cmd_Exists(names[i].c_str()));
        if (++i == names.size()) i = 0;
    }
}
BENCHMARK(BM_CommandFind)->Arg(20)->Arg(2000);

// The whole dispatch: tokenizing, finding, moving to the head, calling.
void BM_CommandExecute(benchmark::State &state) {
    std::vector<std::string> names = RegisterCommands((int)state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        Cmd_ExecuteString(names[i].c_str());
        if (++i == names.size()) i = 0;
    }
}
BENCHMARK(BM_CommandExecute)->Arg(20)->Arg(2000);

void BM_CvarFind(benchmark::State &state) {
    std::vector<std::string> names = RegisterCvars((int)state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Cvar_VariableIntegerValue(names[i].c_str()));
        if (++i == names.size()) i = 0;
    }
}
BENCHMARK(BM_CvarFind)->Arg(20)->Arg(1000);

// Baseline: the standard library's hash map over the same names.
void BM_UnorderedMapFind(benchmark::State &state) {
    std::vector<std::string> names = Names("bench_map", (int)state.range(0));
    std::unordered_map<std::string, int> map;
    for (const auto &n : names) map[n] = 1;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(names[i]));
        if (++i == names.size()) i = 0;
    }
}
BENCHMARK(BM_UnorderedMapFind)->Arg(20)->Arg(1000)->Arg(2000);

}  // namespace

// Every figure is the median of interleaved repetitions.
int main(int argc, char **argv) {
    using tw::Goal;
    return tw::RunWithGoals(
        argc, argv,
        {{"command lookup, 20 commands, vs std::unordered_map", Goal::INFO, "BM_CommandFind/20",
          "BM_UnorderedMapFind/20", 0},
         {"command lookup, 2000 commands, vs std::unordered_map", Goal::INFO, "BM_CommandFind/2000",
          "BM_UnorderedMapFind/2000", 0},
         {"command execution, 2000 commands, vs std::unordered_map lookup", Goal::INFO, "BM_CommandExecute/2000",
          "BM_UnorderedMapFind/2000", 0},
         {"cvar lookup, 20 cvars, vs std::unordered_map", Goal::INFO, "BM_CvarFind/20", "BM_UnorderedMapFind/20", 0},
         {"cvar lookup, 1000 cvars, vs std::unordered_map", Goal::INFO, "BM_CvarFind/1000",
          "BM_UnorderedMapFind/1000", 0}},
        7);
}
