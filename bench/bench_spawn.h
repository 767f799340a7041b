// Running a program to its end from a benchmark: spawned with its output
// to /dev/null and waited for, as a user's shell would start it.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace tw {

// False when the program could not start or did not exit cleanly; the
// run's minor page faults go to *faults when asked for.
inline bool RunOnce(const std::vector<std::string> &args, long *faults = nullptr) {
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
    if (faults) *faults = usage.ru_minflt;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each iteration one run of the program; the counter "page_faults" is the
// runs' mean.
inline void RunProgram(benchmark::State &state, const std::vector<std::string> &args) {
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

}  // namespace tw
