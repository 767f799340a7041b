/*
 * Starts the renderer for tests, either over a table of recorders with a made-up window or on a
 * real offscreen window. InstallRecorders swaps the function pointers in glt for generated
 * functions that append each call to glRecord and then either answer with a neutral value or pass
 * the call on. The table, the window settings and the record are globals shared by all tests, so
 * the fixtures reset them around each run. Small helpers for reading pixels, capturing prints and
 * handling files follow.
 */
#include "renderer_harness.h"

#include <SDL2/SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <tuple>
#include <type_traits>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "ref_harness.h"

namespace tw {

GLRecord glRecord;

int GLRecord::Count(const std::string &name) const {
    int n = 0;
    for (const GLCall &c : calls) n += c.name == name;
    return n;
}

std::vector<std::string> GLRecord::Names() const {
    std::vector<std::string> names;
    for (const GLCall &c : calls) names.push_back(c.name);
    return names;
}

/* ------------------------------------------------------------ recorders */

static glEntryTable_t realTable;
// Read at call time by every recorder, so one install switches them all between answering and
// forwarding.
static bool callReal;

template <typename T>
static double AsNumber(T v) {
    if constexpr (std::is_arithmetic_v<T>)
        return (double)v;
    else
        return 0;
}

// Index gives each table entry its own type. Entries with equal signatures would otherwise share
// one name and one saved pointer.
template <int Index, typename F>
struct Recorder;

template <int Index, typename R, typename... A>
struct Recorder<Index, R(APIENTRY *)(A...)> {
    static const char *name;
    static R(APIENTRY *real)(A...);
    static R APIENTRY Call(A... args) {
        // Recorded before the driver is called, so the list keeps the order in which calls were
        // issued.
        glRecord.calls.push_back({name, {AsNumber(args)...}});
        if (callReal && real) return real(args...);
        if constexpr (std::is_same_v<R, GLenum>) {
            // The prepared error is given out once and then cleared, so a loop that reads errors
            // until none is left comes to an end.
            GLenum e = glRecord.nextError;
            glRecord.nextError = GL_NO_ERROR;
            return e;
        } else if constexpr (std::is_same_v<R, const GLubyte *>) {
            // An empty text instead of null, so callers can read the result as a string.
            return (const GLubyte *)"";
        } else if constexpr (!std::is_void_v<R>) {
            return R{};
        }
    }
};
template <int Index, typename R, typename... A>
const char *Recorder<Index, R(APIENTRY *)(A...)>::name;
template <int Index, typename R, typename... A>
R(APIENTRY *Recorder<Index, R(APIENTRY *)(A...)>::real)(A...);

// glt must hold the driver's entries when `real` is set. Installing twice that way would save the
// recorders as the real functions, and each would call itself without end.
void InstallRecorders(bool real) {
    callReal = real;
    realTable = glt;
// With `real` set, an entry the driver lacks stays null, so tests for a missing function still
// work. Without it every entry gets a recorder.
#define INSTALL(ret, fn, params)                                              \
    {                                                                         \
        using R = Recorder<__COUNTER__, decltype(glt.fn)>;                       \
        R::name = "gl" #fn;                                                   \
        R::real = realTable.fn;                                               \
        if (!real || realTable.fn) glt.fn = R::Call;                          \
    }
    GL_ENTRY_LIST(INSTALL)
    GL_EXTENSION_LIST(INSTALL)
#undef INSTALL
}

/* ------------------------------------------------------------- fixtures */

static void CommonStart(TempDir &dir) {
    RH_InitCore();
    Com_ResetErrorState();
    Cvar_Set("developer", "0");
    StartFileSystemIn(dir);
    Cvar_Set("r_ignoreGLErrors", "0");
    Cvar_Set("r_ignorehwgamma", "1");
    Cvar_Set("r_forceClampToEdge", "1");
}

void RecordingRenderer::SetUp() {
    CommonStart(dir);
    memset(&glt, 0, sizeof(glt));
    glRecord = GLRecord();
    InstallRecorders(false);
    // a window that "exists" keeps the renderer from opening one
    glConfig.vidWidth = 640;
    glConfig.vidHeight = 480;
    glConfig.colorBits = 24;
    glConfig.stencilBits = 8;
    glConfig.maxTextureSize = 2048;
    glConfig.maxActiveTextures = 2;
    // The window size and limits above must be in place before this call, which reads them as an
    // open window.
    re = RH_StartRenderer(&config);
    ASSERT_NE(re, nullptr);
    // Drops the calls made during startup, so a test counts only its own.
    glRecord.Clear();
}

void RecordingRenderer::TearDown() {
    // gtest runs TearDown even after a failed SetUp, so the pointer may be null. Shutdown still
    // issues GL calls and must come before the table is zeroed.
    if (re) re->Shutdown(qfalse);
    // The made-up window goes with the test: left in place, the next
    // renderer started would take it for a real one and draw through the
    // recorders.
    memset(&glConfig, 0, sizeof(glConfig));
    memset(&glt, 0, sizeof(glt));
    glRecord = GLRecord();  // what the shutdown recorded is no later test's
    StopFileSystem();
}

void GLRenderer::SetUp() {
    // Must be set before the renderer starts SDL's video, which picks its driver then.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    CommonStart(dir);
    // Runs after the common settings, so a test's own cvars win over them.
    BeforeStart();
    re = RH_StartRenderer(&config);
    ASSERT_NE(re, nullptr);
}

void GLRenderer::TearDown() {
    if (re) re->Shutdown(qtrue);
    glRecord = GLRecord();  // a test that recorded its calls leaves them here
    StopFileSystem();
}

void GLRenderer::Frame(const std::function<void()> &inside) {
    re->BeginFrame(0);
    if (inside) inside();
    re->EndFrame(nullptr, nullptr);
}

std::vector<unsigned char> GLRenderer::ReadScreen() {
    int w = glConfig.vidWidth, h = glConfig.vidHeight;
    std::vector<unsigned char> rows((size_t)w * h * 3), flipped(rows.size());
    // The default alignment of 4 pads rows: a width of 3 pixels takes 12 bytes, not 9, and would
    // overrun a buffer sized without padding.
    glt.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // the swap leaves the back buffer undefined: read what was shown
    glt.ReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    // GL returns the bottom row first. With a height of 480, output row 0 comes from row 479.
    for (int y = 0; y < h; y++) memcpy(&flipped[(size_t)y * w * 3], &rows[(size_t)(h - 1 - y) * w * 3], (size_t)w * 3);
    return flipped;
}

/* ---------------------------------------------------------------- files */

std::string levelPrinted;

void LevelPrintf(int level, const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    // Text beyond 1023 characters is cut. Nothing here empties the string, so a test clears it
    // before looking at its own prints.
    levelPrinted += std::to_string(level) + ":" + text;
}

std::string GreyTga(unsigned char value) {
    // The 18-byte header sets type 2, width 2, height 2 and 24 bits; the pixels then take 2 * 2 *
    // 3 = 12 bytes.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 24;
    return tga + std::string(12, (char)value);
}

std::string RunModel(const std::vector<std::string> &args) {
    std::vector<std::string> all = {std::string(TEST_SOURCE_DIR) + "/renderer/models.py"};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = RunProgram(SYSTEM_PYTHON, all, "", "", 60000);
    // EXPECT, because a gtest ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

void WriteFile(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

std::vector<unsigned char> ReadFile(const std::string &path) {
    // A file that can't be opened gives an empty vector, the same as an empty file.
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace tw
