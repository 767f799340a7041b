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

}  // namespace tw
