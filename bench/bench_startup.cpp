// Wall time of the server's commands as users type them: "tarnded +quit"
// (start-up, the first frame running the command line, shut-down), the
// same as a dedicated server, and a dedicated server that starts the
// sample map and quits, each beside the wall time of a trivial C++
// program, all started the same way: spawned, output to /dev/null, waited
// for. The minor page faults of each run are counted too. The plain runs
// use a scratch copy of the sample data, the map run the build's game
// data (writes going to a scratch home); no master server is looked up.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_ratio.h"

extern char **environ;

namespace {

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

// Runs the program to its end; false when it could not start or failed.
bool RunOnce(const std::vector<std::string> &args, long *faults) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int r = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0) return false;
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    *faults = usage.ru_minflt;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RunProgram(benchmark::State &state, const std::vector<std::string> &args) {
    long faults = 0, total = 0;
    for (auto _ : state) {
        if (!RunOnce(args, &faults)) {
            state.SkipWithError("the program did not run to a clean exit");
            break;
        }
        total += faults;
    }
    state.counters["page_faults"] = benchmark::Counter((double)total, benchmark::Counter::kAvgIterations);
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
