// Start-up and the two tables: slot layout, the version check, the
// configuration record, restarts that keep the window, the default GL state.
#include <SDL2/SDL.h>

#include <cstddef>

#include "core/cmd.h"
#include "core/common.h"
#include "core/zone.h"
#include "ref_harness.h"
#include "renderer_harness.h"

namespace tw {
namespace {

// Checks the contract between the client and the renderer from both ends, first as raw memory
// layout, then as live behaviour. The plain tests build an import table with RH_InitCore and
// RH_FillImports and read it slot by slot. The RecordedTables tests work on a renderer already
// started behind re, with its GL calls kept in glRecord. The GLTables tests need a real current
// context, because they question SDL and the driver directly. A test that shuts the renderer down
// must replace or clear re itself.
TEST(RendererTables, LayoutsAreTheInterfaceSizes) {
    EXPECT_EQ(sizeof(refimport_t), 53 * sizeof(void *));
    EXPECT_EQ(sizeof(refexport_t), 66 * sizeof(void *));
    EXPECT_EQ(sizeof(glconfig_t), 10328u);
    struct Field {
        size_t offset, expected;
    } fields[] = {
        {offsetof(glconfig_t, vendor_string), 2048},     {offsetof(glconfig_t, version_string), 4096},
        {offsetof(glconfig_t, extensions_string), 6144}, {offsetof(glconfig_t, maxTextureSize), 10240},
        {offsetof(glconfig_t, hardwareType), 10264},     {offsetof(glconfig_t, vidWidth), 10280},
        {offsetof(glconfig_t, windowAspect), 10288},     {offsetof(glconfig_t, smpActive), 10304},
        {offsetof(glconfig_t, reserved), 10308},
    };
    for (const Field &f : fields) EXPECT_EQ(f.offset, f.expected);
}

// The import table is complete, so the version number is the only thing wrong with this call. The
// capture has to exist before GetRefAPI runs, or the message would be missed.
TEST(RendererTables, WrongVersionGivesNullAndSaysSo) {
    RH_InitCore();
    refimport_t imports;
    RH_FillImports(&imports);
    PrintCapture capture;
    EXPECT_EQ(GetRefAPI(13, &imports), nullptr);
    EXPECT_NE(capture.text().find("Mismatched REF_API_VERSION: expected 14, got 13\n"), std::string::npos);
}

// The client fills every import slot but 3. The debug globals (42-45) are
// the engine's shared ones, and slot 49 hands out TIKI-tagged zone memory.
TEST(RendererTables, TheClientFillsEveryImportButSlotThree) {
    RH_InitCore();
    refimport_t imports;
    RH_FillImports(&imports);
    void *const *slots = reinterpret_cast<void *const *>(&imports);
    // Comparing the two truth values tests both directions at once: slot 3 must be null and the
    // other 52 must not be.
    for (int i = 0; i < 53; i++) EXPECT_EQ(slots[i] == nullptr, i == 3) << "slot " << i;
    EXPECT_EQ(imports.DebugLines, &com_debugLines);
    EXPECT_EQ(imports.numDebugLines, &com_numDebugLines);
    EXPECT_EQ(imports.DebugStrings, &com_debugStrings);
    EXPECT_EQ(imports.numDebugStrings, &com_numDebugStrings);
    // The tag may already own blocks, so the test looks for a rise of exactly one and not for a
    // fixed count.
    const size_t blocks = Z_TagBlocks(TAG_TIKI);
    void *block = imports.TIKI_Alloc(40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Z_TagBlocks(TAG_TIKI), blocks + 1);
    Z_Free(block);
}

using RecordedTables = RecordingRenderer;

TEST_F(RecordedTables, OnlySlots8_30_53AreEmptyAndStubsDoNothing) {
    void *const *slots = reinterpret_cast<void *const *>(re);
    for (int i = 0; i < 66; i++) {
        if (i == 8 || i == 30 || i == 53)
            EXPECT_EQ(slots[i], nullptr) << "slot " << i;
        else
            EXPECT_NE(slots[i], nullptr) << "slot " << i;
    }
    re->Stub13(), re->Stub17(), re->Stub19(), re->Stub41(), re->Stub42(), re->Stub43();
    re->Stub52(), re->Stub54(), re->Stub55(), re->Stub58();
    EXPECT_EQ(re->Stub14() + re->Stub40() + re->Stub44() + re->Stub61(), 0);
    EXPECT_EQ(re->SetMode(5), 0);
    // Neither the stubs nor SetMode may reach GL, so the record must still be empty after all of
    // them.
    EXPECT_TRUE(glRecord.calls.empty());
}

TEST_F(RecordedTables, BeginRegistrationHandsBackAByteCopy) {
    glconfig_t copy;
    // The 0xAB fill makes a byte that BeginRegistration leaves unwritten show up in the memcmp,
    // even in a field no other check reads.
    memset(&copy, 0xAB, sizeof(copy));
    re->BeginRegistration(&copy);
    EXPECT_EQ(memcmp(&copy, &glConfig, sizeof(copy)), 0);
    EXPECT_EQ(copy.vidWidth, 640);
}

TEST_F(RecordedTables, ShutdownRemovesTheCommands) {
    // Without this first pass the checks after Shutdown would also succeed for commands that were
    // never registered.
    for (const char *name : {"imagelist", "shaderlist", "skinlist", "modellist", "modelist", "screenshot",
                             "screenshotJPEG", "gfxinfo"})
        EXPECT_TRUE(Cmd_Exists(name)) << name;
    re->Shutdown(qfalse);
    for (const char *name : {"imagelist", "screenshot", "screenshotJPEG", "gfxinfo", "modelist"})
        EXPECT_FALSE(Cmd_Exists(name)) << name;
    // The table is finished with after Shutdown, so the fixture is left no pointer to it.
    re = nullptr;
}

using GLTables = GLRenderer;

TEST_F(GLTables, RestartsWithoutDestroyKeepOneWindow) {
    SDL_Window *window = SDL_GL_GetCurrentWindow();
    ASSERT_NE(window, nullptr);
    // The id is kept and not just the pointer, since a new window could be given the address of a
    // destroyed one.
    Uint32 id = SDL_GetWindowID(window);
    for (int i = 0; i < 10; i++) {
        re->Shutdown(qfalse);
        re = RH_StartRenderer(&config);
        ASSERT_NE(re, nullptr);
    }
    EXPECT_EQ(SDL_GetWindowID(SDL_GL_GetCurrentWindow()), id);
    // a window made since would have the next id
    EXPECT_EQ(SDL_GetWindowFromID(id + 1), nullptr);
    EXPECT_EQ(config.vidWidth, 640);
    EXPECT_EQ(config.vidHeight, 480);
}

TEST_F(GLTables, ExtensionsAreCutToTheRecordAndLimitsRead) {
    // The record has 4096 bytes for this string (10240 - 6144), which leaves 4095 characters and
    // the terminator. The check therefore needs a driver whose list is at least that long.
    EXPECT_EQ(strlen(config.extensions_string), 4095u);
    EXPECT_GT(config.maxTextureSize, 0);
    EXPECT_NE(std::string(config.renderer_string), "");
}

TEST_F(GLTables, DefaultStateReadsBack) {
    // These queries go to the driver itself, so they show what GL really holds and not what the
    // renderer remembers having set.
    auto getInteger = (void (*)(GLenum, GLint *))SDL_GL_GetProcAddress("glGetIntegerv");
    auto isEnabled = (GLboolean(*)(GLenum))SDL_GL_GetProcAddress("glIsEnabled");
    auto getFloat = (void (*)(GLenum, GLfloat *))SDL_GL_GetProcAddress("glGetFloatv");
    struct IntState {
        GLenum name;
        GLint expected;
    } ints[] = {{GL_CULL_FACE_MODE, GL_FRONT}, {GL_SHADE_MODEL, GL_SMOOTH}, {GL_DEPTH_FUNC, GL_LEQUAL},
                {GL_DEPTH_WRITEMASK, GL_TRUE}, {GL_ACTIVE_TEXTURE, GL_TEXTURE0}};
    for (const IntState &s : ints) {
        // A query that fails writes nothing, and -1 matches none of the expected values.
        GLint v = -1;
        getInteger(s.name, &v);
        EXPECT_EQ(v, s.expected) << std::hex << s.name;
    }
    struct Enabled {
        GLenum cap;
        bool on;
    } caps[] = {{GL_TEXTURE_2D, true},  {GL_VERTEX_ARRAY, true}, {GL_SCISSOR_TEST, true},
                {GL_DEPTH_TEST, false}, {GL_CULL_FACE, false},   {GL_BLEND, false}};
    for (const Enabled &c : caps) EXPECT_EQ(isEnabled(c.cap) != 0, c.on) << std::hex << c.cap;
    GLfloat depth = 0, colour[4] = {};
    getFloat(GL_DEPTH_CLEAR_VALUE, &depth);
    getFloat(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(depth, 1.0f);
    // White with full alpha is 1 in each of the four components, hence the sum of 4.
    EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 4.0f);
    // This last value is the renderer's own copy of the state, which has to agree with a freshly
    // set up context.
    EXPECT_EQ(glState.glStateBits, 0x500u);
}

}  // namespace
}  // namespace tw
