#include "e2e/e2e_util.h"

#include <filesystem>

namespace tw {

ServerDir::ServerDir() {
    std::filesystem::copy(SAMPLE_DATA_DIR, path(), std::filesystem::copy_options::recursive);
}

RunResult ServerDir::Run(const std::vector<std::string> &args, const std::string &input, int timeoutMs) const {
    std::vector<std::string> full = {"+set", "fs_basepath", path(), "+set", "dedicated", "1"};
    full.insert(full.end(), args.begin(), args.end());
    return RunProgram(TARNDED_PATH, full, path(), input, timeoutMs);
}

}  // namespace tw
