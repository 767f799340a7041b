// The UI layer's shared test fixture and quiet renderer table.
#include "client/ui/ui_fixture.h"

#include "client/ui/ui.h"
#include "client/ui/ui_client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"
#include "objects/event_queue.h"
#include "uilib/menu.h"

namespace tw {

namespace {

// Puts a renderer table of do-nothing entries and a known client state under the UI layer, then
// drives that layer for a test. SetUp saves re and cls before replacing them, startUI brings the
// layer up on menu files, frame and run step it, and TearDown puts the globals back. The renderer
// entries are plain functions with no fixture argument, so LoadFont finds the font through this
// pointer, which is null between tests.
fontheader_t *g_font;  // the running fixture's

qhandle_t RegisterShaderNoMip(const char *) { return 3; }
void Set2DWindow(int, int, int, int, float, float, float, float, float, float) {}
void SetColor(const float *) {}
void Scissor(int, int, int, int) {}
void StretchPic(float, float, float, float, float, float, float, float, qhandle_t) {}
void TilePic(float, float, float, float, qhandle_t) {}
void DrawBox(float, float, float, float) {}
void DrawString(const void *, const char *, float, float, int, qboolean) {}
void *LoadFont(const char *) { return TestFont(); }
int ShaderSize(qhandle_t) { return 16; }

}  // namespace

fontheader_t *TestFont() { return g_font; }

refexport_t QuietUIRenderer() {
    refexport_t t{};
    t.RegisterShaderNoMip = RegisterShaderNoMip;
    t.Set2DWindow = Set2DWindow;
    t.SetColor = SetColor;
    t.Scissor = Scissor;
    t.DrawStretchPic = StretchPic;
    t.DrawTilePic = TilePic;
    t.DrawBox = DrawBox;
    t.DrawString = DrawString;
    t.LoadFont = LoadFont;
    t.GetShaderWidth = ShaderSize;
    t.GetShaderHeight = ShaderSize;
    return t;
}

void UITest::SetUp() {
    CoreTest::SetUp();
    StartEventsOnce();
    font.height = 12;
    font.aspect = 1;
    // The fixture's font starts zeroed, and 0 would be a real glyph index, so each character needs
    // -1 to have no glyph.
    for (int i = 0; i < 256; i++) font.indirection[i] = -1;
    g_font = &font;
    savedRe = re;
    savedCls = cls;
    re = QuietUIRenderer();
    cls.glconfig.vidWidth = 800;
    cls.glconfig.vidHeight = 600;
    cls.state = CA_DISCONNECTED;
    cls.uiStarted = 0;
    com_sv_running = Cvar_Get("sv_running", "0", 0);
}

void UITest::TearDown() {
    // Goes first, while the quiet table, the client state and the font are still in place for the
    // layer to use.
    CL_ShutdownUI();
    Events_ClearQueue();
    // A menu change locks the manager until an event the cleared queue held;
    // in the program that event still comes.
    if (menuManager.isLocked()) menuManager.ProcessEvent(EV_MenuManager_Unlock);
    StopFileSystem();
    re = savedRe;
    cls = savedCls;
    g_font = nullptr;
}

void UITest::writeMenus(const std::map<std::string, std::string> &files) {
    for (auto &[name, text] : files) dir.write(std::string(BASEGAME) + "/ui/" + name, text);
}

void UITest::startUI(const std::map<std::string, std::string> &files) {
    writeMenus(files);
    StartFileSystemIn(dir);
    CL_InitializeUI();
}

void UITest::frame(int ms) {
    // The clock moves before both calls, so they see the new time: from 100, a default frame runs
    // at 116.
    cls.realtime += ms;
    Events_ProcessPending();
    UI_Update();
}

void UITest::run(const char *text) {
    Cmd_ExecuteString(text);
    // Delivers what is pending without moving the clock, unlike frame.
    Events_ProcessPending();
}

}  // namespace tw
