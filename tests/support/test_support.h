// Helpers shared by the test programs: bring up the core services without a
// full start-up, capture what the engine prints, make scratch folders and
// run the real programs.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tw {

// Starts zone memory, the command buffer and registry and cvars, as the
// first steps of start-up do. Safe to call more than once per process.
void InitCoreServices();

// Every test program puts the cvars back after each test as the test found
// them; the cvars that exist when this is called are kept instead, for
// what a program starts once and never again.
void KeepCvarsAcrossTests();

// Start-up keeps pointers into the command line it parsed and applies its
// sets again at every file system start: a test whose buffer goes away (or
// whose sets are not the next test's) hands it an empty line instead.
void ForgetCommandLine();

// Starts the object system's events the first time it is called; they stay
// up, with their cvars, for the rest of the program.
void StartEventsOnce();

// Runs call, which should raise a drop error; returns the error's message,
// or "(no error)". The error state is cleared before and after.
std::string DropError(const std::function<void()> &call);

inline void ExpectDrop(const std::function<void()> &call, const std::string &message) {
    EXPECT_EQ(DropError(call), message);
}

// Runs check in a fresh run of this test program made for the current test
// alone, for what holds only before anything else in a process has run (the
// clock's first reading, the server before its first map). check returns
// what went wrong, or "" when nothing did.
void ExpectInFreshProcess(const std::function<std::string()> &check);

// While one lives, death tests start a fresh run of the program for their
// child instead of forking this one, for a statement that needs a process
// with no history (a registry filled from empty).
class FreshProcessDeathTests {
public:
    FreshProcessDeathTests();
    ~FreshProcessDeathTests();
private:
    std::string style_;
};

// A fixture with the core services up, no error pending and developer 0.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
};

// Collects everything Com_Printf prints while it is alive. Captures nest:
// the newest one collects, and the one it hid collects again once it ends.
class PrintCapture {
public:
    PrintCapture();
    ~PrintCapture();
    std::string text();  // what was printed so far
private:
    static void Flush(char *buf);
    PrintCapture *hidden_;  // the capture that was collecting before this one
    std::string captured_;
    char buffer_[8192];
};

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &rel) const { return path_ + "/" + rel; }
    void write(const std::string &rel, const std::string &contents) const;
    std::string read(const std::string &rel) const;
private:
    std::string path_;
};

// Starts the file system with base and home in dir, writing the
// default.cfg start-up insists on; StopFileSystem shuts it down if it is up
// and clears the pure server's lists.
void StartFileSystemIn(const TempDir &dir);
void StopFileSystem();

// Copies what the build made beside the programs (paths under its base game,
// files or folders, such as "maps/sample.bsp", "gamex86_64.dll" or
// "textures/sample") into the base game of the base folder basePath (or
// dir), replacing what is there. from names another folder of the build to
// take them from, such as a test module's.
void CopyBuiltGame(const std::string &basePath, std::initializer_list<const char *> files,
                   const std::string &from = "");
void CopyBuiltGame(const TempDir &dir, std::initializer_list<const char *> files, const std::string &from = "");

// The fonts the widget library starts with ("verdana-12", "verdana-14",
// "marlett", "facfont-20") and the UI cursor, under dir's base game: every
// printable character a solid white 8 x 16 block, the cursor 8 x 8 white.
void WriteUIFonts(const TempDir &dir);

struct RunResult {
    int exitCode = -1;      // the program's exit status, or -1 when it was killed
    bool timedOut = false;
    std::string output;     // standard output and standard error together
};

// Runs a shell command line, returning its standard output and error
// together; its exit status goes to *status (as pclose gives it).
std::string Shell(const std::string &cmd, int *status);

// The MD5 digest of a file by Python's hashlib, upper case ("" when Python
// gives none).
std::string PythonMd5(const std::string &path);

// Runs a program with arguments in a working folder, feeding it the given
// standard input (closed afterwards), and waits at most timeoutMs.
RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::string &workdir, const std::string &input = "",
                     int timeoutMs = 20000);

}  // namespace tw
