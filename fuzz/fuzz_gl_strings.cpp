// Fuzz target of the driver's strings and format tables, the only text the
// GL start-up reads: vendor, renderer, version and extension strings of any
// length and a table of pixel formats, through the card defaults, the
// extension tests and the format ranking, over a recording entry table.
// The copies in glconfig_t stay terminated inside their fields, the
// hardware type stays one of the five, and a chosen format is one that
// passes every test of the ranking.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ref_harness.h"
#include "win32/client/glw_local.h"

namespace {

std::string strings[4];
GLint units;

template <auto Member, typename F>
struct Fake;
template <auto Member, typename R, typename... A>
struct Fake<Member, R(APIENTRY *)(A...)> {
    static R APIENTRY Call(A...) {
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

const GLubyte *APIENTRY FakeGetString(GLenum name) {
    int i = name == GL_VENDOR ? 0 : name == GL_RENDERER ? 1 : name == GL_VERSION ? 2 : 3;
    return (const GLubyte *)strings[i].c_str();
}
void APIENTRY FakeGetIntegerv(GLenum, GLint *v) { *v = units; }
void APIENTRY FakeExtension() {}

void *FakeProc(const char *name) {
    if (!strcmp(name, "glGetString")) return (void *)FakeGetString;
    if (!strcmp(name, "glGetIntegerv")) return (void *)FakeGetIntegerv;
    return (void *)FakeExtension;  // only the extensions are looked up here
}

const glwLoader_t loader = {[](const char *) { return true; }, FakeProc, [] {}, [](const char *) { return false; }};

std::vector<glwPixelFormat_t> table;
int FromTable(glwPixelFormat_t *out, int max) {
    for (int i = 0; i < (int)table.size() && i < max; i++) out[i] = table[i];
    return (int)table.size();
}

[[noreturn]] void Fatal(int, const char *, ...) { throw 1; }

bool Start() {
    RH_InitCore();
    RH_FillImports(&ri);
    ri.Error = Fatal;
    twfuzz::SilencePrints();
    GLW_SetLoader(&loader);
    GLW_SetFormatSource(FromTable);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = Start();
    (void)started;
    twfuzz::Input in{data, size};
    units = (GLint)(int8_t)in.Byte();
    Cvar_Set("r_lastValidRenderer", in.Byte() & 1 ? "(uninitialized)" : "x");
    for (std::string &s : strings) {
        s.clear();
        size_t len = in.Short() % 9000;
        while (len-- && in.size) {
            char c = (char)in.Byte();
            if (c) s += c;
        }
    }
#define FAKE(ret, fn, params) glt.fn = Fake<&glEntryTable_t::fn, decltype(glt.fn)>::Call;
    GL_ENTRY_LIST(FAKE)
#undef FAKE
    glt.GetString = FakeGetString;
    glt.GetIntegerv = FakeGetIntegerv;
    memset(&glConfig, 0, sizeof(glConfig));
    try {
        GLW_ReadDriver();
    } catch (int) {
        FUZZ_CHECK(false);  // the fakes always have the entry points
    }
    for (const char *field : {glConfig.vendor_string, glConfig.renderer_string, glConfig.version_string})
        FUZZ_CHECK(memchr(field, 0, 2048));
    FUZZ_CHECK(memchr(glConfig.extensions_string, 0, 4096));
    FUZZ_CHECK(glConfig.hardwareType >= 0 && glConfig.hardwareType <= 4);
    if (glt.ActiveTextureARB) FUZZ_CHECK(glConfig.maxActiveTextures >= 2);

    glwPixelFormat_t request{};
    request.flags = (in.Byte() & (PFD_STEREO | PFD_DOUBLEBUFFER)) | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    request.colorBits = in.Byte(), request.depthBits = in.Byte(), request.stencilBits = in.Byte();
    const glwPixelFormat_t asked = request;
    table.clear();
    size_t count = in.Short() % 400;
    for (size_t i = 0; i < count; i++) {
        glwPixelFormat_t f{};
        f.flags = in.Short();
        f.pixelType = in.Byte() & 1;
        f.colorBits = in.Byte(), f.depthBits = in.Byte(), f.stencilBits = in.Byte();
        table.push_back(f);
    }
    int chosen = GLW_ChoosePFD(&request);
    FUZZ_CHECK(chosen >= 0 && chosen <= (int)table.size() && chosen <= MAX_PFDS);
    if (chosen) {
        const glwPixelFormat_t &f = table[chosen - 1];
        FUZZ_CHECK(memcmp(&f, &request, sizeof(f)) == 0);
        FUZZ_CHECK((f.flags & asked.flags) == asked.flags && f.pixelType == PFD_TYPE_RGBA && f.depthBits >= 15);
        FUZZ_CHECK(!(f.flags & PFD_GENERIC_FORMAT));
        if (asked.stencilBits) FUZZ_CHECK(f.stencilBits >= 4);
    }
    return 0;
}
