#include "e2e/e2e_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/files.h"

namespace tw {

// A UDP port of 127.0.0.1 that was free a moment ago.
static int FreeLoopbackPort() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    socklen_t len = sizeof(a);
    if (s >= 0 && bind(s, (sockaddr *)&a, sizeof(a)) == 0 && getsockname(s, (sockaddr *)&a, &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0) close(s);
    return port;
}

ServerDir::ServerDir() {
    std::filesystem::copy(SAMPLE_DATA_DIR, path(), std::filesystem::copy_options::recursive);
}

RunResult ServerDir::Run(const std::vector<std::string> &args, const std::string &input, int timeoutMs) const {
    // The server's socket stays on the loopback interface, on a port of its
    // own, so runs in parallel never meet.
    std::vector<std::string> full = {"+set", "fs_basepath", path(), "+set", "dedicated", "1",
                                     "+set", "net_ip", "127.0.0.1", "+set", "net_port",
                                     std::to_string(FreeLoopbackPort())};
    full.insert(full.end(), args.begin(), args.end());
    return RunProgram(TARNDED_PATH, full, path(), input, timeoutMs);
}

void WriteClientBase(const TempDir &dir) {
    dir.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n");
    WriteUIFonts(dir);
}

std::string ScenarioFailure(const std::string &output) {
    // The first such line: what the programs printed may follow it.
    size_t at = output.find("FAIL ");
    while (at != std::string::npos && at > 0 && output[at - 1] != '\n') at = output.find("FAIL ", at + 1);
    if (at == std::string::npos) return "the scenario printed no FAIL line\n";
    size_t end = output.find('\n', at);
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n--- all it printed:\n";
}

int DriveClient(const char *script, const TempDir &dir, const std::string &arg, std::string *printed) {
    int status = 0;
    *printed = Shell(std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/e2e/" + script + " " + TARNWHEEL_PATH +
                         " '" + dir.path() + "' " + arg,
                     &status);
    return status;
}

double ProcessCpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields from the state (field 3) on; utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; i++)
        if (i >= 14) ticks += std::stod(field);
    return ticks / (double)sysconf(_SC_CLK_TCK);
}

}  // namespace tw
