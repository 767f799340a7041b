#include "e2e/e2e_util.h"

#include <filesystem>

namespace tw {

ServerDir::ServerDir() {
    std::filesystem::copy(SAMPLE_DATA_DIR, path(), std::filesystem::copy_options::recursive);
}

RunResult ServerDir::Run(const std::vector<std::string> &args, const std::string &input, int timeoutMs) const {
    // The server's socket stays on the loopback interface, on a port the
    // system picks, so runs in parallel never meet.
    std::vector<std::string> full = {"+set", "fs_basepath", path(), "+set", "dedicated", "1",
                                     "+set", "net_ip", "127.0.0.1", "+set", "net_port", "0"};
    full.insert(full.end(), args.begin(), args.end());
    return RunProgram(TARNDED_PATH, full, path(), input, timeoutMs);
}

}  // namespace tw
