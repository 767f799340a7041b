// Wall time of "tarnded +quit" (start-up, the first frame running the
// command line, shut-down) beside the wall time of a trivial C++ program,
// both started the same way: spawned, output to /dev/null, waited for.
// The server runs on a scratch copy of the sample data.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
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

// Runs the program to its end; false when it could not start or failed.
bool RunOnce(const std::vector<std::string> &args) {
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
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RunProgram(benchmark::State &state, const std::vector<std::string> &args) {
    for (auto _ : state) {
        if (!RunOnce(args)) {
            state.SkipWithError("the program did not run to a clean exit");
            break;
        }
    }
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
