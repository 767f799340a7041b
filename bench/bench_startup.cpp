// Wall time of the server's commands as users type them: "tarnded +quit"
// (start-up, the first frame running the command line, shut-down), the
// same as a dedicated server, and a dedicated server that starts the
// sample map and quits, each beside the wall time of a trivial C++
// program, all started the same way: spawned, output to /dev/null, waited
// for. The minor page faults of each run are counted too. The plain runs
// use a scratch copy of the sample data, the map run the build's game
// data (writes going to a scratch home); no master server is looked up.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_spawn.h"

namespace {

using tw::RunProgram;

const std::string &ScratchData() {
    static std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / ("tw_bench_startup_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(d);
        std::filesystem::copy(SAMPLE_DATA_DIR, d, std::filesystem::copy_options::recursive);
        return d;
    }();
    return dir;
}

const std::string &ScratchHome() {
    static std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / ("tw_bench_home_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// The command a user runs.
void BM_TarndedQuit(benchmark::State &state) {
    RunProgram(state, {TARNDED_PATH, "+set", "fs_basepath", ScratchData(), "+quit"});
}
BENCHMARK(BM_TarndedQuit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TarndedDedicatedQuit(benchmark::State &state) {
    RunProgram(state, {TARNDED_PATH, "+set", "fs_basepath", ScratchData(), "+set", "dedicated", "1", "+quit"});
}
BENCHMARK(BM_TarndedDedicatedQuit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TarndedMapQuit(benchmark::State &state) {
    RunProgram(state, {TARNDED_PATH, "+set", "fs_basepath", TW_BUILD_DIR, "+set", "fs_homepath", ScratchHome(),
                       "+set", "sv_master1", "", "+set", "sv_gamespy", "0", "+set", "dedicated", "1", "+exec",
                       "server.cfg", "+map", "sample", "+quit"});
}
BENCHMARK(BM_TarndedMapQuit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrivialCppProgram(benchmark::State &state) { RunProgram(state, {TRIVIAL_PATH}); }
BENCHMARK(BM_TrivialCppProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    int r = tw::RunWithGoals(
        argc, argv,
        {{"tarnded +quit wall time vs a trivial C++ program", Goal::RATIO, "BM_TarndedQuit/real_time",
          "BM_TrivialCppProgram/real_time", 1.5},
         {"tarnded +set dedicated 1 +exec server.cfg +map sample +quit vs a trivial C++ program", Goal::RATIO,
          "BM_TarndedMapQuit/real_time", "BM_TrivialCppProgram/real_time", 2.0},
         {"tarnded +set dedicated 1 +quit vs a trivial C++ program", Goal::INFO, "BM_TarndedDedicatedQuit/real_time",
          "BM_TrivialCppProgram/real_time", 0}});
    std::error_code ec;
    std::filesystem::remove_all(ScratchData(), ec);
    std::filesystem::remove_all(ScratchHome(), ec);
    return r;
}
