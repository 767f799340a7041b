// Wall time of "tarnded +quit" (start-up, the first frame running the
// command line, shut-down) beside the wall time of a trivial C++ program,
// both started the same way: spawned, output to /dev/null, waited for.
// The server runs on a scratch copy of the sample data.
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

void BM_TarndedQuit(benchmark::State &state) {
    RunProgram(state, {TARNDED_PATH, "+set", "fs_basepath", ScratchData(), "+set", "dedicated", "1", "+quit"});
}
BENCHMARK(BM_TarndedQuit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrivialCppProgram(benchmark::State &state) { RunProgram(state, {TRIVIAL_PATH}); }
BENCHMARK(BM_TrivialCppProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    int r = tw::RunWithGoals(argc, argv,
                             {{"tarnded +quit wall time vs a trivial C++ program", Goal::RATIO, "BM_TarndedQuit/real_time",
                               "BM_TrivialCppProgram/real_time", 1.5}});
    std::error_code ec;
    std::filesystem::remove_all(ScratchData(), ec);
    return r;
}
