// The platform's OpenGL side: the pixel-format ranking over made-up tables,
// the entry points and the call log over a recording driver, the driver
// start-up's fall-back order and card defaults over an injected loader, and
// Mesa's real driver on the offscreen video driver (and under Xvfb where X
// is needed: fullscreen modes and gamma ramps).
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/common.h"
#include "core/cvar.h"
#include "ref_harness.h"
#include "support/test_support.h"
#include "win32/client/glw_local.h"
#include "win32/client/win_local.h"
#include "../xvfb.h"

namespace {

/* ------------------------------------------------------ recording driver */

struct FakeDriver {
    std::vector<std::string> calls;
    std::string vendor = "Fake vendor", renderer = "Fake renderer", version = "1.1", extensions;
    GLint textureUnits = 4;
    std::string missing;  // a name GetProcAddress does not know
    std::vector<std::string> loads;
    // Only names mapped to true load. Any other name, such as mesa_custom, counts as not loadable.
    std::map<std::string, bool> loadable = {{"opengl32", true}};
};
// Global because the driver's entry points and the loader's functions are plain function pointers
// with no room for context. SetUp assigns a new FakeDriver, so no test sees another's log or
// settings.
FakeDriver fake;

// Member is part of the type only to keep entries apart: two GL functions with the same signature
// would otherwise share one Call and one name. The primary template stays undefined, so an entry
// that is not an APIENTRY function pointer does not compile.
template <auto Member, typename F>
struct Fake;
template <auto Member, typename R, typename... A>
struct Fake<Member, R(APIENTRY *)(A...)> {
    // Filled in by FakeProcs before it gives out the address of Call, so it is set before any call
    // can come in through the loader.
    static const char *name;
    static R APIENTRY Call(A...) {
        fake.calls.push_back(name);
        if constexpr (!std::is_void_v<R>) return R{};
    }
};
template <auto Member, typename R, typename... A>
const char *Fake<Member, R(APIENTRY *)(A...)>::name;

// Any name other than vendor, renderer and version gets the extension string. The pointer leads
// into fake's own string, so it holds only until that string is changed or fake is reset.
const GLubyte *APIENTRY FakeGetString(GLenum name) {
    fake.calls.push_back("glGetString");
    const std::string &s = name == GL_VENDOR     ? fake.vendor
                           : name == GL_RENDERER ? fake.renderer
                           : name == GL_VERSION  ? fake.version
                                                 : fake.extensions;
    return (const GLubyte *)s.c_str();
}
// Answers 0x84E2 with textureUnits and every other query with a single zero, so a query that
// expects several values gets only its first one written.
void APIENTRY FakeGetIntegerv(GLenum pname, GLint *v) {
    fake.calls.push_back("glGetIntegerv");
    *v = pname == 0x84E2 ? fake.textureUnits : 0;
}
// One function stands in for all five extension names. The tests only compare the resulting
// pointers with null; it takes no arguments and must not be called through their real signatures.
void APIENTRY FakeExtension() {}

std::map<std::string, void *> &FakeProcs() {
    // Built once and kept for the whole program. Resetting fake does not touch it, which is fine
    // because it holds function addresses and no driver state.
    static std::map<std::string, void *> procs;
    if (procs.empty()) {
#define FAKE(ret, fn, params)                                       \
    {                                                               \
        using F = Fake<&glEntryTable_t::fn, decltype(glt.fn)>;      \
        F::name = "gl" #fn;                                         \
        procs["gl" #fn] = (void *)F::Call;                          \
    }
        GL_ENTRY_LIST(FAKE)
#undef FAKE
        procs["glGetString"] = (void *)FakeGetString;
        procs["glGetIntegerv"] = (void *)FakeGetIntegerv;
        for (const char *ext : {"glActiveTextureARB", "glClientActiveTextureARB", "glMultiTexCoord2fARB",
                                "glLockArraysEXT", "glUnlockArraysEXT"})
            procs[ext] = (void *)FakeExtension;
    }
    return procs;
}

// The lambdas capture nothing, so they convert to the plain function pointers the loader struct
// holds; what they do is steered through the global fake.
const glwLoader_t fakeLoader = {
    [](const char *name) {
        // Logged before the answer is known, so failed attempts are listed too; the fall-back
        // tests rely on that.
        fake.loads.push_back(name);
        // Indexing the map adds an unknown name with the value false, so a driver that was never
        // listed fails to load without any setup.
        return fake.loadable[name];
    },
    [](const char *name) -> void * {
        // Tested before the table, so that a name FakeProcs does know can be hidden for one test.
        if (fake.missing == name) return nullptr;
        auto it = FakeProcs().find(name);
        return it == FakeProcs().end() ? nullptr : it->second;
    },
    [] {},
    [](const char *) { return false; },
};

class GLPlatform : public ::testing::Test {
protected:
    // The core and the import table come first, as the cvar calls after them need both. The fake
    // loader and the default format source go in before any test body can start GL.
    void SetUp() override {
        RH_InitCore();
        RH_FillImports(&ri);
        Com_ResetErrorState();
        Cvar_Set("developer", "1");  // the warnings print at developer level
        // Points file output at the test's own directory, which is where the tests read gl.log
        // back.
        Cvar_Set("fs_basepath", dir_.path().c_str());
        fake = FakeDriver();
        GLW_SetLoader(&fakeLoader);
        GLW_SetFormatSource(nullptr);
        // glConfig is a global that outlives a test, so values from an earlier start would
        // otherwise show up in this one.
        memset(&glConfig, 0, sizeof(glConfig));
    }
    // GLimp_Shutdown runs while the loader that started the driver is still set; only then do the
    // null calls drop the fake loader and the table. It also runs for tests that never started GL
    // or have already shut it down.
    void TearDown() override {
        GLimp_Shutdown();
        GLW_SetLoader(nullptr);
        GLW_SetFormatSource(nullptr);
        // SDL picks its video driver when the subsystem starts, so it has to be down before the
        // next test can choose between offscreen and X.
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    tw::TempDir dir_;
};

// Splits without the newlines. A final newline adds no empty line at the end, but an empty line in
// the middle is kept.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Whether want appears in lines in this order (other lines between).
::testing::AssertionResult InOrder(const std::string &text, const std::vector<std::string> &want) {
    std::vector<std::string> lines = Lines(text);
    // Only moves forward, past each match, so a line wanted twice must appear twice. For the text
    // a, b, a the list a, a passes, while b, b fails. Lines are compared whole, not by substring.
    size_t at = 0;
    for (const std::string &w : want) {
        while (at < lines.size() && lines[at] != w) at++;
        if (at == lines.size()) return ::testing::AssertionFailure() << "missing or out of order: " << w << "\n" << text;
        at++;
    }
    return ::testing::AssertionSuccess();
}

/* ------------------------------------------------------- pixel formats */

std::vector<glwPixelFormat_t> formatTable;
// Copies at most max entries but returns the full count, so the caller can tell that the table was
// longer than its buffer.
int FromTable(glwPixelFormat_t *table, int max) {
    for (int i = 0; i < (int)formatTable.size() && i < max; i++) table[i] = formatTable[i];
    return (int)formatTable.size();
}

// Builds a format that passes the basic demands: window drawing, OpenGL, double buffering and
// RGBA. The cases then differ only in bits and extra flags. The bit counts are stored as bytes.
glwPixelFormat_t Format(int c, int d, int s, int extraFlags = 0) {
    glwPixelFormat_t f{};
    f.flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | extraFlags;
    f.pixelType = PFD_TYPE_RGBA;
    f.colorBits = (byte)c, f.depthBits = (byte)d, f.stencilBits = (byte)s;
    return f;
}

// The request is taken by value because GLW_ChoosePFD writes its choice over it. The result counts
// from 1, and 0 means that no format would do.
int Choose(const std::vector<glwPixelFormat_t> &table, glwPixelFormat_t request, std::string *printed = nullptr) {
    formatTable = table;
    GLW_SetFormatSource(FromTable);
    tw::PrintCapture cap;
    int n = GLW_ChoosePFD(&request);
    if (printed) *printed = cap.text();
    return n;
}

TEST_F(GLPlatform, ChoosePFDRanksTheTable) {
    // The chosen numbers count from 1. In "colour first" the 32-bit format wins with 16 depth bits
    // against 24. In "then depth" 24 depth bits with 4 stencil bits beat 16 with 8, so stencil
    // only needs to be sufficient: 4 bits pass, but 2 bits count as none.
    const auto want = Format(32, 24, 8);
    const struct {
        const char *what;
        std::vector<glwPixelFormat_t> table;
        glwPixelFormat_t request;
        int chosen;
    } cases[] = {
        {"stencil wins, after", {Format(32, 24, 0), Format(32, 24, 8)}, want, 2},
        {"stencil wins, before", {Format(32, 24, 8), Format(32, 24, 0)}, want, 1},
        {"ties keep the lower number", {Format(16, 16, 0), Format(32, 24, 8), Format(32, 24, 8)}, want, 2},
        {"colour first", {Format(16, 24, 8), Format(32, 16, 8)}, want, 2},
        {"then depth", {Format(32, 16, 8), Format(32, 24, 4)}, want, 2},
        {"depth below 15 is never taken", {Format(32, 8, 8), Format(16, 16, 8)}, want, 2},
        {"no stencil when stencil is asked", {Format(32, 24, 0), Format(32, 24, 2)}, want, 0},
        {"no stencil asked", {Format(32, 24, 0), Format(16, 24, 8)}, Format(32, 24, 0), 1},
        {"software is refused", {Format(32, 24, 8, PFD_GENERIC_FORMAT)}, want, 0},
        {"stereo asked for", {Format(32, 24, 8), Format(16, 16, 8, PFD_STEREO)}, Format(32, 24, 8, PFD_STEREO), 2},
        {"stereo missing", {Format(32, 24, 8)}, Format(32, 24, 8, PFD_STEREO), 0},
    };
    for (const auto &c : cases) EXPECT_EQ(Choose(c.table, c.request), c.chosen) << c.what;
}

TEST_F(GLPlatform, ChoosePFDReadsAtMostMaxPFDs) {
    std::vector<glwPixelFormat_t> table(300, Format(16, 16, 8));
    // Would win on colour and depth if it were read. All the entries before it are equal, so the
    // expected answer is number 1 with its 16 colour bits.
    table[280] = Format(32, 24, 8);  // past the table: never seen
    std::string printed;
    glwPixelFormat_t request = Format(32, 24, 8);
    formatTable = table;
    GLW_SetFormatSource(FromTable);
    {
        tw::PrintCapture cap;
        EXPECT_EQ(GLW_ChoosePFD(&request), 1);
        printed = cap.text();
    }
    EXPECT_TRUE(InOrder(printed, {"...GLW_ChoosePFD( 32, 24, 8 )", "...numPFDs > MAX_PFDS (300 > 256)",
                                  "...255 PFDs found", "...hardware acceleration found"}));
    EXPECT_EQ(request.colorBits, 16) << "the request is overwritten by the choice";
}

/* ------------------------------------------------ entry points and log */

TEST_F(GLPlatform, QGLInitFailsOnAMissingName) {
    fake.missing = "glViewport";
    tw::PrintCapture cap;
    EXPECT_FALSE(QGL_Init("opengl32"));
    EXPECT_NE(cap.text().find("glViewport"), std::string::npos) << cap.text();
    // Clears what the failed start left behind, so that the second QGL_Init begins with empty
    // entry points.
    QGL_Shutdown();
    fake.missing = "glGetTexLevelParameterfv";  // never called: may be missing
    EXPECT_TRUE(QGL_Init("opengl32"));
    EXPECT_EQ(glt.GetTexLevelParameterfv, nullptr);
    EXPECT_EQ(glt.Viewport, glDriver.Viewport) << "without a log the active pointer is the driver's";
    QGL_Shutdown();
    EXPECT_EQ(glt.Viewport, nullptr);
}

TEST_F(GLPlatform, LogWritesFormattedCallsForItsFramesThenCloses) {
    ASSERT_TRUE(QGL_Init("opengl32"));
    Cvar_Set("r_logFile", "3");
    // The first call opens the log and swaps the active pointers in glt for logging ones, while
    // glDriver keeps the driver's own. That is why the two differ on the next line.
    QGL_EnableLogging(3);
    EXPECT_NE(glt.Clear, glDriver.Clear);
    glt.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glt.Enable(GL_TEXTURE_1D);
    glt.Enable(GL_BLEND);
    // 2 is neither GL_TRUE nor GL_FALSE and brings out the range message. The odd values further
    // down do the same for the depth function, the blend factor and the index type.
    glt.DepthMask(2);
    glt.DepthMask(GL_TRUE);
    glt.DepthFunc(0x1234);
    glt.BlendFunc(GL_ONE, 0x9999);
    glt.Color4f(1, 0.5f, 0, 1);
    glt.Begin(GL_TRIANGLES);
    glt.End();
    glt.CullFace(GL_FRONT_AND_BACK);
    glt.DrawElements(GL_TRIANGLES, 6, 0x77, nullptr);
    // Each pass ends one frame. The cvar is read afresh every time because the logger itself
    // counts it down: from 3 it reaches 0 on the third pass, which closes the log after three
    // glFinish lines.
    for (int frame = 0; frame < 3; frame++) {
        glt.Finish();
        QGL_EnableLogging(Cvar_VariableIntegerValue("r_logFile"));
    }
    EXPECT_EQ(Cvar_VariableIntegerValue("r_logFile"), 0);
    EXPECT_EQ(glt.Clear, glDriver.Clear) << "the log switched itself off";
    glt.Finish();  // not logged

    std::vector<std::string> lines = Lines(dir_.read("gl.log"));
    // Has to be an ASSERT, since the checks below index the first two lines and build a range that
    // starts at the third.
    ASSERT_GE(lines.size(), 3u);
    // 24 characters is the length of a date as asctime writes it, without its newline. Only the
    // length is checked, because the date changes with every run.
    EXPECT_EQ(lines[0].size(), 24u) << "the date line: " << lines[0];
    EXPECT_EQ(lines[1], "");
    std::vector<std::string> calls(lines.begin() + 2, lines.end());
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "glClear( 0x4100 = GL_COLOR_BUFFER_BIT GL_DEPTH_BUFFER_BIT )",
                         "glEnable( 0xde0 )",
                         "glEnable( GL_BLEND )",
                         "glDepthMask( OUT OF RANGE FOR BOOLEAN )",
                         "glDepthMask( GL_TRUE )",
                         "glDepthFunc( !!! UNKNOWN !!! )",
                         "glBlendFunc( GL_ONE, 0x9999 )",
                         "glColor4f( 1.000000,0.500000,0.000000,1.000000 )",
                         "glBegin( GL_TRIANGLES )",
                         "glEnd",
                         "glCullFace( GL_BACK )",
                         "glDrawElements( GL_TRIANGLES, 6, !!! UNKNOWN !!!, MEM )",
                         "glFinish",
                         "glFinish",
                         "glFinish",
                         "*** CLOSING LOG ***",
                     }));
    // Every call reached the driver, logged or not.
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "glFinish"), 4);
}

/* -------------------------------------------------- driver start-up */

// A fatal error ends the process; here it comes back as an exception.
struct FatalError {
    std::string text;
};
// Must not return, as the caller of a fatal error does not expect to go on. The text is copied
// into the exception because the local buffer is gone once the stack unwinds; messages over 1023
// characters are cut.
[[noreturn]] void ThrowingError(int, const char *fmt, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    throw FatalError{text};
}

TEST_F(GLPlatform, BothDriversFailingIsFatalWithoutASecondTry) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    fake.loadable["opengl32"] = false;
    Cvar_Set("r_glDriver", "opengl32");
    // Replaces the import that SetUp filled in, so the fatal error unwinds into the catch below.
    // If nothing were thrown, error would stay empty and the first check would fail.
    ri.Error = ThrowingError;
    tw::PrintCapture cap;
    std::string error;
    try {
        GLimp_Init();
    } catch (const FatalError &e) {
        error = e.text;
    }
    EXPECT_NE(error.find("GLW_StartOpenGL() - could not load OpenGL subsystem"), std::string::npos) << error;
    EXPECT_EQ(fake.loads, (std::vector<std::string>{"opengl32"})) << "3dfxvgl fails its Glide test first";
    EXPECT_TRUE(InOrder(cap.text(), {"Initializing OpenGL subsystem", "...initializing QGL",
                                     "...calling LoadLibrary( 'opengl32.dll' ): failed", "...shutting down QGL",
                                     "...assuming '3dfxvgl' is a standalone driver", "...initializing QGL",
                                     "...WARNING: missing Glide installation, assuming no 3Dfx available"}));
}

TEST_F(GLPlatform, AnotherDriverFallsBackToTheSystemLibrary) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // This name is not in the loadable map, so its load fails and the start-up goes on to
    // opengl32.
    Cvar_Set("r_glDriver", "mesa_custom");
    Cvar_Set("r_fullscreen", "0");
    GLimp_Init();
    EXPECT_EQ(fake.loads, (std::vector<std::string>{"mesa_custom", "opengl32"}));
    EXPECT_STREQ(Cvar_VariableString("r_glDriver"), "opengl32");
    // The fall-back writes the cvar itself, which would mark it as changed; the flag must be clear
    // again afterwards.
    EXPECT_FALSE(Cvar_FindVar("r_glDriver")->modified);
}

TEST_F(GLPlatform, CardDefaultsApplyOnAFirstStartOnly) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Cvar_Set("r_fullscreen", "0");
    // Marks this as a first start. The start-up then stores the driver's renderer string here, and
    // the second start finds the same string and leaves the user's settings alone.
    Cvar_Set("r_lastValidRenderer", "(uninitialized)");
    fake.renderer = "ATI RAGE 128 Pro";
    Cvar_Set("r_picmip", "0");
    Cvar_Set("r_finish", "1");
    GLimp_Init();
    EXPECT_EQ(Cvar_VariableIntegerValue("r_picmip"), 1);
    EXPECT_EQ(Cvar_VariableIntegerValue("r_finish"), 0);
    EXPECT_STREQ(Cvar_VariableString("r_lastValidRenderer"), "ATI RAGE 128 Pro");
    GLimp_Shutdown();
    // Set back to the values from before the first start, so that defaults applied again would
    // show as 1 and 0.
    Cvar_Set("r_picmip", "0");
    Cvar_Set("r_finish", "1");
    GLimp_Init();
    EXPECT_EQ(Cvar_VariableIntegerValue("r_picmip"), 0) << "the same card again";
    EXPECT_EQ(Cvar_VariableIntegerValue("r_finish"), 1);
}

TEST_F(GLPlatform, ExtensionsAreFoundPastTheRecordsCut) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Cvar_Set("r_fullscreen", "0");
    // The padding puts all three names beyond the 4095 characters that glConfig keeps, so they can
    // only be found in the driver's full string.
    fake.extensions = std::string(5000, 'x') + " GL_ARB_multitexture GL_EXT_compiled_vertex_array GL_S3_s3tc";
    Cvar_Set("r_ext_compressed_textures", "0");
    tw::PrintCapture cap;
    GLimp_Init();
    EXPECT_TRUE(InOrder(cap.text(), {"Initializing OpenGL extensions", "...ignoring GL_S3_s3tc",
                                     "...GL_EXT_texture_env_add not found", "...using GL_ARB_multitexture",
                                     "...using GL_EXT_compiled_vertex_array"}));
    // 4095 characters and the terminator fill a 4096-byte field.
    EXPECT_EQ(strlen(glConfig.extensions_string), 4095u);
    EXPECT_EQ(glConfig.maxActiveTextures, 4);
    EXPECT_NE(glt.LockArraysEXT, nullptr);
    EXPECT_EQ(glConfig.textureCompression, 0);
}

TEST_F(GLPlatform, OneTextureUnitGetsNoMultitextureAndExtensionsCanBeIgnored) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Cvar_Set("r_fullscreen", "0");
    fake.extensions = "GL_ARB_multitexture";
    // The extension is listed, but fewer than two units make it useless, so its entry points must
    // stay null.
    fake.textureUnits = 1;
    {
        tw::PrintCapture cap;
        GLimp_Init();
        EXPECT_NE(cap.text().find("...not using GL_ARB_multitexture, < 2 texture units\n"), std::string::npos);
    }
    EXPECT_EQ(glt.ActiveTextureARB, nullptr);
    GLimp_Shutdown();
    Cvar_Set("r_allowExtensions", "0");
    tw::PrintCapture cap;
    GLimp_Init();
    // Put back straight after the start, because SetUp does not set this cvar for the tests that
    // follow.
    Cvar_Set("r_allowExtensions", "1");
    EXPECT_NE(cap.text().find("*** IGNORING OPENGL EXTENSIONS ***\n"), std::string::npos);
    EXPECT_EQ(cap.text().find("Initializing OpenGL extensions"), std::string::npos);
}

/* -------------------------------------------------------- Mesa, for real */

class MesaGL : public GLPlatform {
protected:
    void SetUp() override {
        GLPlatform::SetUp();
        // Has to follow the base SetUp, which installs the fake loader. Null selects the
        // platform's real one.
        GLW_SetLoader(nullptr);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        Cvar_Set("r_glDriver", "opengl32");
        Cvar_Set("r_fullscreen", "0");
        Cvar_Set("r_mode", "3");
    }
};

TEST_F(MesaGL, StartsOnLlvmpipeAndShutsDown) {
    const std::vector<std::string> lines = {"Initializing OpenGL subsystem", "...initializing QGL",
                                            "...calling LoadLibrary( 'opengl32.dll' ): succeeded",
                                            "...setting mode 3: 640 480 W", "...registered window class",
                                            "...created window@3,22 (640x480)", "Initializing OpenGL driver",
                                            "...getting DC: succeeded", "...GLW_ChoosePFD( 32, 24, 8 )",
                                            "...hardware acceleration found", "...creating GL context: succeeded",
                                            "...making context current: succeeded", "Initializing OpenGL extensions",
                                            "...using GL_ARB_multitexture", "...using GL_EXT_compiled_vertex_array"};
    // Only a program's first window registers the window class.
    tw::ExpectInFreshProcess([&] {
        std::string text;
        {
            tw::PrintCapture cap;
            GLimp_Init();
            text = cap.text();
        }
        ::testing::AssertionResult order = InOrder(text, lines);
        // Shuts down inside the child process; the order was worked out beforehand from the copied
        // text.
        GLimp_Shutdown();
        return order ? std::string() : std::string(order.message());
    });
    std::string started;
    {
        tw::PrintCapture cap;
        GLimp_Init();
        started = cap.text();
    }
    // Here an earlier test may already have registered the window class, so that line is dropped
    // from the list. Should it be printed after all, InOrder skips it as an extra line.
    std::vector<std::string> again;
    for (const std::string &line : lines)
        if (line != "...registered window class") again.push_back(line);
    EXPECT_TRUE(InOrder(started, again));
    EXPECT_NE(std::string(glConfig.renderer_string).find("llvmpipe"), std::string::npos) << glConfig.renderer_string;
    EXPECT_EQ(glConfig.vidWidth, 640);
    EXPECT_EQ(glConfig.depthBits, 24);
    EXPECT_EQ(glConfig.stencilBits, 8);
    EXPECT_GE(glConfig.maxActiveTextures, 2);
    EXPECT_FALSE(glConfig.deviceSupportsGamma) << "the offscreen driver cannot set a ramp";
    EXPECT_EQ(g_wv.hWnd, glw_state.window) << "the window procedure knows the game window";
    tw::PrintCapture cap;
    GLimp_Shutdown();
    EXPECT_TRUE(InOrder(cap.text(), {"Shutting down OpenGL subsystem", "...wglMakeCurrent( NULL, NULL ): success",
                                     "...deleting GL context: success", "...destroying window", "...shutting down QGL",
                                     "...unloading OpenGL DLL"}));
    EXPECT_EQ(glConfig.vidWidth, 0);
    EXPECT_EQ(g_wv.hWnd, nullptr);
}

// The render thread clears to a colour per list and reads it back, 1,000
// times, the context going back and forth each time.
struct ClearJob {
    GLubyte colour;
    GLubyte read[4];
};

// Runs on the render thread. GLimp_RendererSleep hands over one job at a time, and a null one ends
// the loop and with it the thread's work.
void ClearLoop(void) {
    while (void *data = GLimp_RendererSleep()) {
        ClearJob *job = (ClearJob *)data;
        glt.ClearColor(job->colour / 255.0f, 0, 0, 1);
        glt.Clear(GL_COLOR_BUFFER_BIT);
        // Reading the pixel back makes GL complete the clear first, so job->read belongs to this
        // list. The colour survives the round trip: 200 / 255 is about 0.784, which is stored as
        // 200 again in an 8-bit channel.
        glt.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, job->read);
    }
}

TEST_F(MesaGL, RenderThreadTakesAThousandLists) {
    GLimp_Init();
    ASSERT_TRUE(GLimp_SpawnRenderThread(ClearLoop));
    // Sized once and never grown, because the render thread is given pointers to its elements.
    std::vector<ClearJob> jobs(1000);
    for (size_t i = 0; i < jobs.size(); i++) {
        // Neighbouring lists differ, so a pixel left over from the previous list would be noticed.
        jobs[i].colour = i % 2 ? 200 : 50;
        // Waits until the render thread is done with the previous list before the next is handed
        // over; the first time round there is nothing to wait for.
        GLimp_FrontEndSleep();
        GLimp_WakeRenderer(&jobs[i]);
    }
    GLimp_FrontEndSleep();
    GLimp_FrontEndSleep();  // a second one in a row returns at once
    // Ends ClearLoop. The results can be read without a lock, since the wait above has already
    // seen the last list finished.
    GLimp_WakeRenderer(nullptr);
    for (size_t i = 0; i < jobs.size(); i++) ASSERT_EQ(jobs[i].read[0], jobs[i].colour) << "list " << i;
    // The thread gave the context back: the main thread draws again.
    glt.ClearColor(0, 1, 0, 1);
    glt.Clear(GL_COLOR_BUFFER_BIT);
    GLubyte px[4];
    glt.ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[1], 255);
}

TEST_F(MesaGL, LogOnTheRenderThreadSetsTheCvarOnTheMainThread) {
    GLimp_Init();
    ASSERT_TRUE(GLimp_SpawnRenderThread([] {
        while (GLimp_RendererSleep()) GLimp_EndFrame();
    }));
    Cvar_Set("r_logFile", "2");
    // Only its address matters: the loop on the thread needs a pointer that is not null and never
    // looks at what it points to.
    int dummy = 0;
    for (int frame = 0; frame < 2; frame++) {
        GLimp_FrontEndSleep();
        GLimp_WakeRenderer(&dummy);
    }
    GLimp_FrontEndSleep();
    // The cvar is read only after GLimp_FrontEndSleep, when the frame is finished. Two frames take
    // it from 2 to 1 and a third takes it to 0, so the frame that opens the log is not counted.
    EXPECT_EQ(Cvar_VariableIntegerValue("r_logFile"), 1);
    GLimp_WakeRenderer(&dummy);
    GLimp_FrontEndSleep();
    EXPECT_EQ(Cvar_VariableIntegerValue("r_logFile"), 0);
    GLimp_WakeRenderer(nullptr);
    EXPECT_NE(dir_.read("gl.log").find("*** CLOSING LOG ***"), std::string::npos);
}

/* ----------------------------------------------------------- under X */

class XGL : public GLPlatform {
protected:
    // The display has to be up before SDL video starts on it. A failed ASSERT in SetUp keeps the
    // test body from running.
    void SetUp() override {
        GLPlatform::SetUp();
        ASSERT_TRUE(x_.ok());
        ASSERT_TRUE(x_.StartVideo()) << SDL_GetError();
    }
    void TearDown() override {
        if (window_) {
            // Cleared before the window is destroyed, so that GLimp_Shutdown in the base TearDown
            // does not find a window that is already gone. The window must also go before the base
            // quits SDL video.
            glw_state.window = nullptr;
            SDL_DestroyWindow(window_);
        }
        GLPlatform::TearDown();
    }
    // A plain window as the game window: gamma needs no GL.
    void Window() {
        window_ = SDL_CreateWindow("Tarnwheel: Base", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
        ASSERT_NE(window_, nullptr);
        glw_state.window = window_;
    }
    // Fills all three channels from one function of channel and entry; channels 0, 1 and 2 are
    // red, green and blue.
    void Ramp(const std::function<Uint16(int channel, int i)> &value) {
        Uint16 r[3][256];
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < 256; i++) r[c][i] = value(c, i);
        ASSERT_EQ(SDL_SetWindowGammaRamp(window_, r[0], r[1], r[2]), 0) << SDL_GetError();
    }
    void ReadRamp(Uint16 r[3][256]) { ASSERT_EQ(SDL_GetWindowGammaRamp(window_, r[0], r[1], r[2]), 0); }
    tw::Xvfb x_;
    // Stays null in tests that let GLimp_Init make the window; TearDown then leaves the destroying
    // to GLimp_Shutdown.
    SDL_Window *window_ = nullptr;
};

TEST_F(XGL, FlatChannelTurnsGammaOff) {
    Window();
    // Green is the same value throughout, while red and blue are linear: i * 257 spreads 0..255
    // over 0..65535 exactly.
    Ramp([](int c, int i) { return (Uint16)(c == 1 ? 0x8000 : i * 257); });
    Cvar_Set("r_ignorehwgamma", "0");
    tw::PrintCapture cap;
    WG_CheckHardwareGamma();
    EXPECT_FALSE(glConfig.deviceSupportsGamma);
    EXPECT_NE(cap.text().find("WARNING: device has broken gamma support, generated gamma.dat\n"), std::string::npos);
}

TEST_F(XGL, SetGammaLoadsLevelledRampsAndShutdownRestoresASuspiciousOneLinear) {
    Window();
    // One red entry stands out: 0xFF00 is 65280 where the linear ramp has 181 * 257 = 46517. The
    // rest is linear, so gamma stays supported and only the saved ramp is distrusted.
    Ramp([](int c, int i) { return (Uint16)(c == 0 && i == 181 ? 0xFF00 : i * 257); });
    Cvar_Set("r_ignorehwgamma", "0");
    {
        tw::PrintCapture cap;
        WG_CheckHardwareGamma();
        EXPECT_NE(cap.text().find("WARNING: suspicious gamma tables, using linear ramp for restoration\n"),
                  std::string::npos);
    }
    ASSERT_TRUE(glConfig.deviceSupportsGamma);

    unsigned char red[256], green[256], blue[256];
    for (int i = 0; i < 256; i++) red[i] = green[i] = blue[i] = (unsigned char)i;
    // Entry 100 would become 2570, below entry 99 at 25443, so it is raised to 25443. Entry 101 is
    // already higher at 25957 and keeps its value.
    green[100] = 10;  // a dip, levelled
    Uint16 got[3][256];
    {
        tw::PrintCapture cap;
        GLimp_SetGamma(red, green, blue);
        EXPECT_NE(cap.text().find("skipping W2K gamma clamp.\n"), std::string::npos);
    }
    ReadRamp(got);
    EXPECT_EQ(got[0][200], 200 * 257);
    EXPECT_EQ(got[1][100], 99 * 257);
    EXPECT_EQ(got[1][101], 101 * 257);

    glwVersion = {1, 5};  // Windows 2000
    // Entry 0 would become 65535, but the clamp for this version holds it at 0x8000. Entry 1, at
    // 257, is then below it and is raised to the same value. Green's entry 0 stays 0, as the clamp
    // only lowers.
    red[0] = 255;
    GLimp_SetGamma(red, green, blue);
    glwVersion = {1, 6};
    ReadRamp(got);
    EXPECT_EQ(got[0][0], 0x8000);
    EXPECT_EQ(got[0][1], 0x8000) << "levelled up to entry 0";
    EXPECT_EQ(got[1][0], 0);

    WG_RestoreGamma();
    ReadRamp(got);
    // The replacement ramp steps by 256, not 257, so entry 181 comes back as 46336 and not as the
    // 65280 that was read.
    EXPECT_EQ(got[0][181], 181 * 256);
    EXPECT_EQ(got[2][254], 254 * 256);
    EXPECT_EQ(got[0][255], 255 * 257) << "the last entry stays as read";
}

TEST_F(XGL, FullscreenFallsBackToTheNextLargerListedMode) {
    GLW_SetLoader(nullptr);
    Cvar_Set("r_glDriver", "opengl32");
    Cvar_Set("r_fullscreen", "1");
    Cvar_Set("r_mode", "3");
    tw::PrintCapture cap;
    GLimp_Init();
    EXPECT_TRUE(InOrder(cap.text(), {"...setting mode 3: 640 480 FS", "...calling CDS: failed, bad mode",
                                     "...trying next higher resolution: ok"}));
    EXPECT_TRUE(glConfig.isFullscreen);
}

TEST_F(XGL, AWindowIsPlacedInsideTheDesktop) {
    GLW_SetLoader(nullptr);
    Cvar_Set("r_glDriver", "opengl32");
    Cvar_Set("r_fullscreen", "0");
    // Too far right for a 640-pixel window, so x is pulled back to 384, where the right edge is at
    // 1024. The y of 10 fits and is kept.
    Cvar_Set("vid_xpos", "2000");
    Cvar_Set("vid_ypos", "10");
    tw::PrintCapture cap;
    GLimp_Init();
    EXPECT_NE(cap.text().find("...created window@384,10 (640x480)\n"), std::string::npos) << cap.text();
}

// apitrace, an independent reader of the GL calls a program makes, traces
// the same run the call log writes: three frames list the same calls in the
// same order.
// Runs rview under apitrace with the extra settings; the dump's path.
std::string TraceRview(const tw::TempDir &dir, const std::vector<std::string> &settings) {
    std::filesystem::create_directories(dir.file("Tarnwheel"));
    std::filesystem::copy_file(std::string(SAMPLE_DATA_DIR) + "/Tarnwheel/default.cfg", dir.file("Tarnwheel/default.cfg"),
                               std::filesystem::copy_options::overwrite_existing);
    // In the sanitizer build the tracer's preloaded library comes before
    // the sanitizer's runtime, which it would otherwise refuse.
    setenv("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0", 1);
    std::vector<std::string> args = {"trace", "--api", "gl", "-o", dir.file("run.trace"), RVIEW_PATH,
                                     "+set", "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path(),
                                     "+set", "r_fullscreen", "0", "+set", "r_clear", "1", "+set", "rv_frames", "6"};
    // The caller's settings go last, after the program path and the common settings, so apitrace
    // passes them on to rview and does not take them as its own options.
    args.insert(args.end(), settings.begin(), settings.end());
    tw::RunResult traced = tw::RunProgram("/usr/bin/apitrace", args, dir.path(), "", 60000);
    EXPECT_EQ(traced.exitCode, 0) << traced.output;
    std::string dump = dir.file("run.dump");
    // Run through the shell for the redirection; the single quotes keep paths with spaces in one
    // piece.
    EXPECT_EQ(system(("/usr/bin/apitrace dump -v --color=never '" + dir.file("run.trace") + "' > '" + dump + "'").c_str()),
              0);
    return dump;
}

TEST_F(XGL, DrawingToTheFrontBufferSkipsTheSwap) {
    TraceRview(dir_, {"+set", "r_drawBuffer", "GL_FRONT"});
    std::string text = dir_.read("run.dump");
    EXPECT_NE(text.find("glDrawBuffer(mode = GL_FRONT)"), std::string::npos);
    // The leading space and the bracket match a call in the dump, while the quoted form below
    // matches the name as a string argument of a lookup. A plain search for the name would mix the
    // two up.
    EXPECT_EQ(text.find(" glXSwapBuffers("), std::string::npos) << "a swap was called";
    EXPECT_NE(text.find("\"glXSwapBuffers\""), std::string::npos) << "SDL did look it up";
}

TEST_F(XGL, ApitraceSeesTheCallsTheLogWrites) {
    // The run lasts 6 frames, longer than the log counts down from 4, so the closing line is
    // written while frames are still being drawn.
    TraceRview(dir_, {"+set", "r_logFile", "4"});
    tw::RunResult compared = tw::RunProgram(
        SYSTEM_PYTHON, {std::string(TEST_SOURCE_DIR) + "/win32/client/gl/gl_log_vs_trace.py", dir_.file("gl.log"),
                        dir_.file("run.dump")},
        dir_.path());
    EXPECT_EQ(compared.output, "same 3\n");
    EXPECT_NE(dir_.read("gl.log").find("*** CLOSING LOG ***"), std::string::npos);
}

// The back end on its own thread draws what it draws on the main thread.
TEST_F(XGL, RenderThreadScreenshotsEqualTheSingleThreadedOnes) {
    std::filesystem::create_directories(dir_.file("Tarnwheel"));
    std::filesystem::copy_file(std::string(SAMPLE_DATA_DIR) + "/Tarnwheel/default.cfg", dir_.file("Tarnwheel/default.cfg"));
    std::string shots[2];
    for (int smp = 0; smp < 2; smp++) {
        tw::RunResult r = tw::RunProgram(
            RVIEW_PATH,
            {"+set", "fs_basepath", dir_.path(), "+set", "fs_homepath", dir_.path(), "+set", "r_fullscreen", "0",
             "+set", "r_smp", smp ? "1" : "0", "+set", "r_clear", "1", "+screenshot", "+quit"},
            dir_.path(), "", 60000);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        if (smp) {
            // Without this check a run that quietly stayed on one thread would give equal pictures
            // and prove nothing.
            EXPECT_NE(r.output.find("Trying SMP acceleration...\n...succeeded.\n"), std::string::npos) << r.output;
        }
        shots[smp] = dir_.read("Tarnwheel/screenshots/shot0000.tga");
        // Frees the name, so the second run writes shot0000 again and its picture cannot be
        // confused with the first one.
        std::filesystem::remove(dir_.file("Tarnwheel/screenshots/shot0000.tga"));
    }
    // 640 * 480 * 3 is 921600 bytes of pixels, and the file header comes on top. This also keeps
    // two empty reads from passing as equal.
    ASSERT_GT(shots[0].size(), 640u * 480u * 3u);
    // Compared inside EXPECT_TRUE so that a difference does not print both files, each over
    // 900,000 bytes.
    EXPECT_TRUE(shots[0] == shots[1]) << "the two screenshots differ";
}

}  // namespace
