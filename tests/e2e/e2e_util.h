// Helpers for tests that run the real programs in a scratch base folder.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tw {

// A base folder holding a copy of the sample data, for one run of tarnded.
class ServerDir : public TempDir {
public:
    ServerDir();
    // Runs tarnded there with fs_basepath pointing at this folder.
    RunResult Run(const std::vector<std::string> &args, const std::string &input = "",
                  int timeoutMs = 20000) const;
};

// What every run of the client here starts from: an empty default.cfg and
// the UI's fonts under dir's base game.
void WriteClientBase(const TempDir &dir);

// The line a scenario script ended on when it failed ("FAIL after step
// ...: what and its values"), else a note that it printed none: the head
// of a failure message, before the whole output.
std::string ScenarioFailure(const std::string &output);

// Runs the Python driver tests/e2e/<script> on tarnwheel with dir as its
// base folder and arg after it; returns its exit status as pclose gives
// it, and what it printed in *printed.
int DriveClient(const char *script, const TempDir &dir, const std::string &arg, std::string *printed);

// Processor time (user and system, all threads) a running process has used,
// in seconds, from /proc; -1 when it cannot be read.
double ProcessCpuSeconds(int pid);

}  // namespace tw
