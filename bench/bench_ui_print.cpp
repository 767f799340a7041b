// 10,000 printed lines routed through UI_PrintConsole with every console
// and HUD box up, beside the same lines through Com_Printf with the UI
// down (the common print alone); and one frame of a game box holding five
// messages, beside the frame of an empty box. The renderer is a counting
// table, so the figures are the layer's and the library's own work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_ratio.h"
#include "client/cl_local.h"
#include "client/ui/ui.h"
#include "client/ui/ui_consoles.h"
#include "client/ui/ui_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "objects/event_queue.h"

namespace {

fontheader_t g_font;
long g_calls;

refexport_t CountingTable() {
    refexport_t t{};
    t.RegisterShaderNoMip = [](const char *) -> qhandle_t { g_calls++; return 1; };
    t.Set2DWindow = [](int, int, int, int, float, float, float, float, float, float) { g_calls++; };
    t.SetColor = [](const float *) { g_calls++; };
    t.Scissor = [](int, int, int, int) { g_calls++; };
    t.DrawStretchPic = [](float, float, float, float, float, float, float, float, qhandle_t) { g_calls++; };
    t.DrawTilePic = [](float, float, float, float, qhandle_t) { g_calls++; };
    t.DrawBox = [](float, float, float, float) { g_calls++; };
    t.DrawString = [](const void *, const char *, float, float, int, qboolean) { g_calls++; };
    t.LoadFont = [](const char *) -> void * { return &g_font; };
    t.GetShaderWidth = [](qhandle_t) { return 8; };
    t.GetShaderHeight = [](qhandle_t) { return 8; };
    return t;
}

// A mix of what a game prints: plain lines, game, chat, objective and
// team messages.
const char *const kLines[] = {
    "Loading sound/weapons/rifle_fire.wav\n",
    "\x01Player one was killed by player two\n",
    "\x02Player two: \"meet at the bridge\" now\n",
    "\x03Objective complete: destroy the radio\n",
    "\x04(team) Player three: cover me\n",
};

void Start(bool up) {
    static bool engine = false;
    if (!engine) {
        Com_InitCoreServices();
        Events_Init();
        char templ[] = "/tmp/bench_ui_print_XXXXXX";
        if (!mkdtemp(templ)) abort();
        std::string game = std::string(templ) + "/" + BASEGAME;
        if (system(("mkdir -p '" + game + "'").c_str()) != 0) abort();
        FILE *f = fopen((game + "/default.cfg").c_str(), "wb");
        if (!f) abort();
        fputs("// defaults\n", f);
        fclose(f);
        Cvar_Set("fs_basepath", templ);
        Cvar_Set("fs_homepath", templ);
        FS_InitFilesystem();
        static char sink[4096];
        Com_BeginRedirect(sink, sizeof(sink), [](char *) {});
        for (int i = 0; i < 256; i++) g_font.indirection[i] = 0;
        g_font.locations[0].w = 7.0f / 256.0f;
        g_font.height = 16;
        engine = true;
    }
    CL_ShutdownUI();
    if (!up) return;
    re = CountingTable();
    cls.glconfig.vidWidth = 800;
    cls.glconfig.vidHeight = 600;
    cls.state = CA_DISCONNECTED;
    Cvar_Set("ui_console", "1");
    Cvar_Set("ui_minicon", "1");
    Cvar_Set("ui_gmbox", "1");
    Cvar_Set("developer", "1");
    CL_InitializeUI();
    Cmd_ExecuteString("ui_checkrestart");
}

void BM_PrintThroughTheUI(benchmark::State &state) {
    Start(true);
    for (auto _ : state) {
        for (int i = 0; i < 10000; i++) UI_PrintConsole(kLines[i % 5]);
        // The boxes decay between batches as they would between frames.
        cls.realtime += 60000;
        Events_ProcessPending();
    }
}
BENCHMARK(BM_PrintThroughTheUI)->Unit(benchmark::kMillisecond);

void BM_ComPrintfUIDown(benchmark::State &state) {
    Start(false);
    for (auto _ : state)
        for (int i = 0; i < 10000; i++) Com_Printf("%s", kLines[i % 5]);
}
BENCHMARK(BM_ComPrintfUIDown)->Unit(benchmark::kMillisecond);

void DrawBox(benchmark::State &state, int messages) {
    Start(true);
    UIGMBox *box = uiConsoles.gmBox.get();
    for (int i = 0; i < messages; i++)
        box->addText("\x01Player one was killed by player two with a rifle shot from far away");
    long before = g_calls;
    long frames = 0;
    for (auto _ : state) {
        box->display(1.0f);
        frames++;
    }
    state.counters["renderer_calls_per_frame"] = frames ? (double)(g_calls - before) / (double)frames : 0;
}

void BM_DrawBoxOfFive(benchmark::State &state) { DrawBox(state, 5); }
BENCHMARK(BM_DrawBoxOfFive);

void BM_DrawEmptyBox(benchmark::State &state) { DrawBox(state, 0); }
BENCHMARK(BM_DrawEmptyBox);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    int status = tw::RunWithGoals(
        argc, argv,
        {{"10,000 lines through UI_PrintConsole, every console and box up, vs Com_Printf with the UI down",
          Goal::INFO, "BM_PrintThroughTheUI", "BM_ComPrintfUIDown", 0},
         {"one frame of a game box of five messages, vs an empty box", Goal::INFO, "BM_DrawBoxOfFive",
          "BM_DrawEmptyBox", 0}});
    CL_ShutdownUI();
    return status;
}
