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
#include "bench_ui.h"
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
        tw::StartUIEngine();
        tw::UseBase(tw::MakeUIBase("/tmp/bench_ui_print_XXXXXX"));
        tw::SinkPrints();
        for (int i = 0; i < 256; i++) tw::g_uiFont.indirection[i] = 0;
        tw::g_uiFont.locations[0].w = 7.0f / 256.0f;
        tw::g_uiFont.height = 16;
        engine = true;
    }
    CL_ShutdownUI();
    if (!up) return;
    Cvar_Set("ui_console", "1");
    Cvar_Set("ui_minicon", "1");
    Cvar_Set("ui_gmbox", "1");
    Cvar_Set("developer", "1");
    tw::StartCountedUI();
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
    long before = tw::g_uiCalls;
    long frames = 0;
    for (auto _ : state) {
        box->display(1.0f);
        frames++;
    }
    state.counters["renderer_calls_per_frame"] = frames ? (double)(tw::g_uiCalls - before) / (double)frames : 0;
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
