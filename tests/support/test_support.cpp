/*
 * Brings the engine's common layer up inside a test program and gives tests scratch folders,
 * captured prints, fresh processes and child programs. A static initializer hooks in the server
 * and client entries; the core services and the events each start once per process, and the cvars
 * present after that survive the per-test restore. File system tests fill a scratch folder, start
 * the file system on it and stop it afterwards. Print captures share one pointer to the collecting
 * object, so they have to end in the reverse order of their creation.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/zone.h"
#include "objects/event.h"
#include "server/server.h"

namespace tw {

// Every suite runs with the server and the side's client (the real one or
// the null one) hooked into the common layer, as the programs start.
[[maybe_unused]] static const bool installed = [] {
    SV_InstallEntries();
    CL_InstallEntries();
    return true;
}();

static PrintCapture *g_capture = nullptr;  // the one collecting now

// The state snapshot is taken before a fixture's SetUp runs, so cvars made here would count as the
// first test's own and be deleted at its end. Keeping them matters because done blocks a second
// start that could make them again.
void InitCoreServices() {
    static bool done = false;
    if (done) return;
    done = true;
    Com_InitCoreServices();
    KeepCvarsAcrossTests();
}

// The buffer is static because the parser's pointers into it outlive this call.
void ForgetCommandLine() {
    static char none[] = "";
    Com_ParseCommandLine(none);
}

void StartEventsOnce() {
    if (Events_Started()) return;
    Events_Init();
    KeepCvarsAcrossTests();
}

// The threadsafe style starts the program again rather than forking this
// one, so the child has none of this process's history.
FreshProcessDeathTests::FreshProcessDeathTests() : style_(::testing::GTEST_FLAG(death_test_style)) {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
}

FreshProcessDeathTests::~FreshProcessDeathTests() { ::testing::GTEST_FLAG(death_test_style) = style_; }

// check runs only in the child, so nothing it changes in captured variables reaches the caller. An
// empty result prints the expected line and exits 0; otherwise the reason goes to standard error,
// where the failed death test shows it, and the exit code is 2.
void ExpectInFreshProcess(const std::function<std::string()> &check) {
    FreshProcessDeathTests fresh;
    EXPECT_EXIT(
        {
            std::string why = check();
            fprintf(stderr, "%s\n", why.empty() ? "fresh process: as expected" : why.c_str());
            exit(why.empty() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "fresh process: as expected");
}

// Only EngineError is caught; another exception passes through to the caller. A code other than
// ERR_DROP fails the test, yet the message is still returned. The message is copied before the
// second reset clears the error state.
std::string DropError(const std::function<void()> &call) {
    Com_ResetErrorState();
    std::string message = "(no error)";
    try {
        call();
    } catch (const EngineError &e) {
        EXPECT_EQ(e.code(), ERR_DROP);
        message = Com_ErrorMessage();
    }
    Com_ResetErrorState();
    return message;
}

// path stands between single quotes in the shell line, so it must not contain one. The 32 digits
// and the newline fit in line, and the newline is trimmed.
std::string PythonMd5(const std::string &path) {
    std::string cmd = "/usr/bin/python3 -c \"import hashlib,sys; "
                      "print(hashlib.md5(open(sys.argv[1],'rb').read()).hexdigest().upper())\" '" +
                      path + "'";
    std::string s;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char line[64];
        if (fgets(line, sizeof(line), p)) s = line;
        pclose(p);
    }
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

void CoreTest::SetUp() {
    InitCoreServices();
    Com_ResetErrorState();
    com_developer = Cvar_Get("developer", "0", 0);
    Cvar_Set("developer", "0");
}

PrintCapture::PrintCapture() : hidden_(g_capture) {
    if (hidden_) Com_EndRedirect();  // hands what the hidden one holds to it
    // Flush appends to whatever g_capture points at, so this changes only after the hidden capture
    // has received its text.
    g_capture = this;
    Com_BeginRedirect(buffer_, sizeof(buffer_), Flush);
}

// The redirect ends while g_capture is still this capture, so the last text lands here; the hidden
// one then gets a new redirect into its own buffer.
PrintCapture::~PrintCapture() {
    Com_EndRedirect();
    g_capture = hidden_;
    if (hidden_) Com_BeginRedirect(hidden_->buffer_, sizeof(hidden_->buffer_), Flush);
}

void PrintCapture::Flush(char *buf) {
    if (g_capture) g_capture->captured_.append(buf);
}

std::string PrintCapture::text() {
    // Flush what is collected so far by ending and restarting the redirect.
    if (g_capture == this) {
        Com_EndRedirect();
        Com_BeginRedirect(buffer_, sizeof(buffer_), Flush);
    }
    // A hidden capture needs no flush: its pending text was handed over when the newer one began.
    return captured_;
}

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/twtest.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string &rel, const std::string &contents) const {
    std::filesystem::path p = std::filesystem::path(path_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << contents;
}

// A file that can't be opened reads as "", the same as an empty one.
std::string TempDir::read(const std::string &rel) const {
    std::ifstream f(std::filesystem::path(path_) / rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void StartFileSystemIn(const TempDir &dir) {
    Cvar_Set("fs_basepath", dir.path().c_str());
    Cvar_Set("fs_homepath", dir.path().c_str());
    dir.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n");
    FS_InitFilesystem();
}

// An uncompressed 32-bit TGA: an 18-byte header, then four bytes of 255 per pixel, which is opaque
// white. Sizes are stored low byte first, so a width of 256 becomes 0, 1.
static std::string WhiteTga(int w, int h) {
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = (char)(w & 255), out[13] = (char)(w >> 8);
    out[14] = (char)(h & 255), out[15] = (char)(h >> 8);
    out[16] = 32;
    out[17] = 8;
    out.append((size_t)w * h * 4, (char)255);
    return out;
}

// from changes only the source folder; the files land under BASEGAME either way. A missing source
// makes the copy throw.
void CopyBuiltGame(const std::string &basePath, std::initializer_list<const char *> files, const std::string &from) {
    namespace fs = std::filesystem;
    const fs::path built = fs::path(TARNWHEEL_PATH).parent_path() / (from.empty() ? BASEGAME : from);
    const fs::path base = fs::path(basePath) / BASEGAME;
    for (const char *file : files) {
        fs::create_directories((base / file).parent_path());
        fs::copy(built / file, base / file, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
}

void CopyBuiltGame(const TempDir &dir, std::initializer_list<const char *> files, const std::string &from) {
    CopyBuiltGame(dir.path(), files, from);
}

void WriteUIFonts(const TempDir &dir) {
    std::string base = std::string(BASEGAME) + "/";
    std::string font = "CvxFont\nheight 16\naspect 1\nindirections {";
    // Maps a character code to its glyph, -1 for none. 'A' (65) gives glyph 33, whose cell below
    // is at x = 33 % 16 * 16 = 16, y = 33 / 16 * 16 = 32.
    for (int c = 0; c < 256; c++) font += " " + std::to_string(c >= 32 && c < 127 ? c - 32 : -1);
    font += " }\nlocations {\n";
    for (int i = 0; i < 256; i++)
        font += " { " + std::to_string((i % 16) * 16) + " " + std::to_string((i / 16) * 16) + " 8 16 }\n";
    font += "}\n";
    for (const char *name : {"verdana-12", "verdana-14", "marlett", "facfont-20"}) {
        dir.write(base + "fonts/" + name + ".CorvexFont", font);
        dir.write(base + "gfx/fonts/" + name + ".tga", WhiteTga(256, 256));
    }
    dir.write(base + "gfx/2d/mouse_cursor.tga", WhiteTga(8, 8));
}

void StopFileSystem() {
    if (FS_IsUp()) FS_Shutdown(qtrue);
    // A shutdown keeps a pure server's lists; the next test starts with none.
    FS_PureServerSetLoadedPaks("", "");
    FS_PureServerSetReferencedPaks("", "");
}

// *status is the raw wait status, so a command that exits with 1 gives 256 on Linux; WEXITSTATUS
// takes it apart.
std::string Shell(const std::string &cmd, int *status) {
    std::string out;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::string &workdir, const std::string &input, int timeoutMs) {
    RunResult result;
    int inPipe[2], outPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(outPipe[1], 2);
        // Were the child to keep its copy of inPipe[1], its standard input would never reach an
        // end.
        close(inPipe[0]);
        close(inPipe[1]);
        close(outPipe[0]);
        close(outPipe[1]);
        // _exit leaves the test program's exit handlers and unflushed stdio buffers, copied by the
        // fork, alone.
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(127);
        // The client opens an audio device; left to itself SDL would try the
        // machine's sound card. A test that wants the disk driver sets it.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(inPipe[0]);
    // The read below sees the end of output only once every write end is closed, this one
    // included.
    close(outPipe[1]);
    // A program that ends without reading its input then makes the write fail instead of killing
    // the test program.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        ssize_t w = write(inPipe[1], input.data(), input.size());
        (void)w;
    }
    close(inPipe[1]);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    for (;;) {
        // Worked out anew each round, so steady output can't stretch the limit: 15000 ms into
        // 20000, poll waits at most 5000.
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                       deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        struct pollfd pfd = {outPipe[0], POLLIN, 0};
        int r = poll(&pfd, 1, left);
        // A timed-out or interrupted poll just goes round again, and the check above decides
        // whether time is up.
        if (r > 0) {
            ssize_t n = read(outPipe[0], buf, sizeof(buf));
            if (n <= 0) break;
            result.output.append(buf, (size_t)n);
        }
    }
    close(outPipe[0]);
    int status = 0;
    // Reaps the child after a kill too, so no zombie is left.
    waitpid(pid, &status, 0);
    // After a timeout the code stays -1, even if the program managed to exit before the kill
    // reached it.
    if (WIFEXITED(status) && !result.timedOut) result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace tw
