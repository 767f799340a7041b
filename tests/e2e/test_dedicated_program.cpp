// tarnded as a process: its frame loop with the 5 ms sleep, the frame report
// without a client, its socket on 127.0.0.1, console lines and datagrams
// arriving as system events (seen in the journal the event loop writes), and
// what the dedicated program leaves out of the shared start-up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_util.h"

using tw::ServerDir;
namespace fs = std::filesystem;

namespace {

// tarnded with its standard input and output kept open, so a test can
// talk to it while it runs. The destructor ends it if it still runs.
class LiveServer {
public:
    LiveServer(const std::string &dir, const std::vector<std::string> &args) {
        int in[2], out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            if (chdir(dir.c_str()) != 0) _exit(127);
            std::vector<char *> argv = {const_cast<char *>(TARNDED_PATH)};
            for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(TARNDED_PATH, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        signal(SIGPIPE, SIG_IGN);
    }
    ~LiveServer() {
        if (in_ >= 0) close(in_);
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }
    // Reads output until it holds `text` or the time is up.
    bool WaitFor(const std::string &text, int timeoutMs = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (output_.find(text) == std::string::npos) {
            int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                           deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            pollfd p = {out_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) continue;
            char buf[4096];
            ssize_t n = read(out_, buf, sizeof(buf));
            if (n <= 0) return output_.find(text) != std::string::npos;
            output_.append(buf, (size_t)n);
        }
        return true;
    }
    void Type(const std::string &text) { ASSERT_EQ(write(in_, text.data(), text.size()), (ssize_t)text.size()); }
    // Waits for the exit and returns its status (-1 when it had to be killed).
    int Wait(int timeoutMs = 10000) {
        WaitFor("\x01never\x01", timeoutMs);  // drains output until it closes or time is up
        for (int i = 0; i < 100; i++) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(20000);
        }
        return -1;
    }
    const std::string &output() const { return output_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool exited_ = false;
    std::string output_;
};

std::vector<std::string> BaseArgs(const ServerDir &dir) {
    return {"+set", "fs_basepath", dir.path(), "+set", "net_ip", "127.0.0.1"};
}

int FreeUdpPort() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr *)&a, sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(s, (sockaddr *)&a, &len);
    close(s);
    return ntohs(a.sin_port);
}

struct SpeedsLine {
    int frame, all, sv, ev, cl;
};

// Lines of the form "frame:%i all:%3i sv:%3i ev:%3i cl:%3i gm:%3i rf:%3i bk:%3i".
std::vector<SpeedsLine> SpeedsLines(const std::string &out) {
    std::vector<SpeedsLine> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        SpeedsLine l;
        int gm, rf, bk, used = 0;
        if (sscanf(line.c_str(), "frame:%d all:%d sv:%d ev:%d cl:%d gm:%d rf:%d bk:%d%n", &l.frame, &l.all, &l.sv,
                   &l.ev, &l.cl, &gm, &rf, &bk, &used) == 8 &&
            used == (int)line.size())
            lines.push_back(l);
    }
    return lines;
}

std::string ReadFile(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

uint32_t Le32(const std::string &s, size_t at) {
    return (uint32_t)(unsigned char)s[at] | ((uint32_t)(unsigned char)s[at + 1] << 8) | ((uint32_t)(unsigned char)s[at + 2] << 16) |
           ((uint32_t)(unsigned char)s[at + 3] << 24);
}

struct JournalEvent {
    uint32_t type;
    std::string payload;
};

// The journal's records: 32 bytes each (time, type, two values, payload
// length, unused), then the payload.
std::vector<JournalEvent> ReadJournal(const std::string &data) {
    std::vector<JournalEvent> events;
    size_t at = 0;
    while (at + 32 <= data.size()) {
        JournalEvent e;
        e.type = Le32(data, at + 4);
        uint32_t len = Le32(data, at + 16);
        at += 32;
        if (at + len > data.size()) break;
        e.payload = data.substr(at, len);
        at += len;
        events.push_back(e);
    }
    return events;
}

}  // namespace

TEST(DedicatedProgram, EveryPassSleepsFiveMilliseconds) {
    ServerDir dir;
    auto r = dir.Run({"+set", "com_speeds", "1"}, "", 2000);
    ASSERT_TRUE(r.timedOut) << r.output;
    std::vector<SpeedsLine> lines = SpeedsLines(r.output);
    // Without the sleep the 1 ms pacing alone would give about 2000 frames.
    EXPECT_GT(lines.size(), 20u) << r.output.substr(0, 2000);
    EXPECT_LT(lines.size(), 420u) << "frames in 2 s: the loop does not sleep";
    for (const SpeedsLine &l : lines) {
        EXPECT_GE(l.all, 0);
        EXPECT_GE(l.sv, 0);
        EXPECT_GE(l.ev, 0);
        EXPECT_EQ(l.cl, 0) << "there is no client frame";
    }
    for (size_t i = 1; i < lines.size(); i++) EXPECT_EQ(lines[i].frame, lines[i - 1].frame + 1);
}

// The dedicated program paces as a dedicated server whether `dedicated` is
// set or not: com_maxfps, a client's frame rate, plays no part.
TEST(DedicatedProgram, WithoutDedicatedSetItStillOpensItsSocketAndPacesAsADedicatedServer) {
    ServerDir dir;
    int port = FreeUdpPort();
    std::vector<std::string> args = BaseArgs(dir);
    for (const char *a : {"+set", "com_speeds", "1", "+set", "com_maxfps", "20"}) args.push_back(a);
    args.push_back("+set");
    args.push_back("net_port");
    args.push_back(std::to_string(port));
    auto r = tw::RunProgram(TARNDED_PATH, args, dir.path(), "", 2000);
    ASSERT_TRUE(r.timedOut) << r.output;
    EXPECT_NE(r.output.find("Opening IP socket: 127.0.0.1:" + std::to_string(port) + "\n"), std::string::npos)
        << r.output;
    // 5 ms a frame rather than com_maxfps's 50: far more than 40 frames in
    // 2 s, and still no more than the 5 ms wait allows.
    std::vector<SpeedsLine> lines = SpeedsLines(r.output);
    EXPECT_GT(lines.size(), 60u) << "com_maxfps must not pace the dedicated program";
    EXPECT_LT(lines.size(), 420u);
}

// An idle server on its map, started without `dedicated`, sleeps between
// frames: over 5 s it uses under 2% of a core.
TEST(DedicatedProgram, AnIdleServerWithoutDedicatedSetUsesAlmostNoProcessor) {
    ServerDir dir;
    tw::CopyBuiltGame(dir, {"maps/sample.bsp", "gamex86_64.dll"});
    std::vector<std::string> args = BaseArgs(dir);
    for (const std::string &a : {std::string("+set"), std::string("net_port"), std::to_string(FreeUdpPort()),
                                 std::string("+exec"), std::string("server.cfg"), std::string("+map"),
                                 std::string("sample")})
        args.push_back(a);
    LiveServer server(dir.path(), args);
    ASSERT_TRUE(server.WaitFor("------ Server Initialization Complete", 20000)) << server.output();
    const double before = tw::ProcessCpuSeconds(server.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double used = tw::ProcessCpuSeconds(server.pid()) - before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GE(before, 0);
    printf("idle tarnded: %.3f s of processor time in %.2f s\n", used, wall);
    EXPECT_LT(used, 0.02 * wall) << "the idle server spins";
}

// Quitting from the command line ends at once, without a frame's busy wait.
TEST(DedicatedProgram, QuitOnTheCommandLineEndsWithoutSpinning) {
    ServerDir dir;
    std::vector<std::string> args = BaseArgs(dir);
    args.push_back("+quit");
    rusage before = {}, after = {};
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = std::chrono::steady_clock::now();
    LiveServer server(dir.path(), args);
    ASSERT_EQ(server.Wait(10000), 0) << server.output();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval &t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; };
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                       seconds(before.ru_stime);
    printf("tarnded +quit: %.3f s of processor time in %.2f s\n", cpu, wall);
    EXPECT_LT(cpu, 1.0);
}

TEST(DedicatedProgram, StartupOrderAndWhatItLeavesOut) {
    ServerDir dir;
    auto r = dir.Run({"+writeconfig", "probe", "+nosuchcommand", "now", "+echo", "marker", "+quit"});
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    size_t complete = r.output.find("--- Common Initialization Complete --- ");
    size_t cwd = r.output.find("Working directory: " + dir.path() + "\n");
    size_t marker = r.output.find("marker \n");
    ASSERT_NE(complete, std::string::npos) << r.output;
    ASSERT_NE(cwd, std::string::npos) << r.output;
    ASSERT_NE(marker, std::string::npos) << r.output;
    EXPECT_LT(complete, cwd);
    EXPECT_LT(cwd, marker);
    // No "writeconfig" in this program, and an unknown command says nothing.
    EXPECT_EQ(r.output.find("Writing probe.cfg"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir.file("Tarnwheel/configs/probe.cfg")));
    EXPECT_EQ(r.output.find("nosuchcommand"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Unknown command"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("...detecting CPU, found generic\n"), std::string::npos) << r.output;
}

TEST(DedicatedProgram, ConsoleLinesAndDatagramsArriveAsEvents) {
    ServerDir dir;
    int port = FreeUdpPort();
    std::vector<std::string> args = BaseArgs(dir);
    for (const std::string &a : {std::string("+set"), std::string("dedicated"), std::string("1"),
                                 std::string("+set"), std::string("journal"), std::string("1"),
                                 std::string("+set"), std::string("net_port"), std::to_string(port)})
        args.push_back(a);
    LiveServer server(dir.path(), args);
    ASSERT_TRUE(server.WaitFor("Working directory: ")) << server.output();
    ASSERT_NE(server.output().find("Opening IP socket: 127.0.0.1:" + std::to_string(port) + "\n"),
              std::string::npos)
        << server.output();

    // A datagram from a socket of ours, then a line at the console.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self = {};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, (sockaddr *)&self, sizeof(self)), 0);
    socklen_t len = sizeof(self);
    getsockname(s, (sockaddr *)&self, &len);
    sockaddr_in to = self;
    to.sin_port = htons((uint16_t)port);
    const char datagram[] = "\xff\xff\xff\xffgetstatus";
    ASSERT_EQ(sendto(s, datagram, sizeof(datagram) - 1, 0, (sockaddr *)&to, sizeof(to)), (ssize_t)sizeof(datagram) - 1);
    close(s);
    usleep(200 * 1000);
    server.Type("echo typed line\n");
    ASSERT_TRUE(server.WaitFor("typed line \n")) << server.output();
    EXPECT_NE(server.output().find("]echo typed line\n"), std::string::npos) << server.output();
    server.Type("quit\n");
    EXPECT_EQ(server.Wait(), 0) << server.output();

    fs::path journal;
    for (const auto &e : fs::recursive_directory_iterator(dir.path()))
        if (e.path().filename() == "journal.dat") journal = e.path();
    ASSERT_FALSE(journal.empty()) << "no journal written";
    std::vector<JournalEvent> events = ReadJournal(ReadFile(journal));
    int packetAt = -1, consoleAt = -1;
    for (size_t i = 0; i < events.size(); i++) {
        const JournalEvent &e = events[i];
        if (e.type == 6 && packetAt < 0) {
            packetAt = (int)i;
            // The sender's address (type IP, 127.0.0.1, our port), then the bytes.
            ASSERT_EQ(e.payload.size(), 20 + sizeof(datagram) - 1);
            EXPECT_EQ(Le32(e.payload, 0), 4u);
            EXPECT_EQ(e.payload.substr(4, 4), std::string("\x7f\x00\x00\x01", 4));
            EXPECT_EQ(e.payload.substr(18, 2), std::string((const char *)&self.sin_port, 2));
            EXPECT_EQ(e.payload.substr(20), std::string(datagram, sizeof(datagram) - 1));
        }
        if (e.type == 5 && e.payload.rfind("echo typed line", 0) == 0) {
            consoleAt = (int)i;
            // Fifteen characters and the newline typed: the line, its
            // terminator and one spare byte.
            EXPECT_EQ(e.payload.size(), 17u);
            EXPECT_EQ(e.payload.substr(0, 16), std::string("echo typed line\0", 16));
        }
    }
    EXPECT_GE(packetAt, 0) << "the datagram never became an event";
    EXPECT_GT(consoleAt, packetAt) << "the console line came after the datagram";
}
