// One UI frame (UI_Update) with 50 menus of 20 widgets loaded, all hidden
// and then one shown, beside the same frame of a UI with no menu at all;
// and one key routed to the UI beside the same key with no menu. The
// renderer is a counting table, so the figures are the layer's and the
// library's own work; the renderer calls per frame are shown as counters.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_ratio.h"
#include "bench_ui.h"
#include "client/cl_local.h"
#include "client/ui/ui_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "objects/event_queue.h"
#include "public/keycodes.h"

namespace {

std::string g_empty, g_full;

std::string MakeBase(int menus) {
    std::string base = tw::MakeUIBase("/tmp/bench_ui_XXXXXX");
    std::string game = base + "/" + BASEGAME;
    for (int m = 0; m < menus; m++) {
        std::string text = "menu menu" + std::to_string(m) + " 640 480 NONE 0\n";
        for (int w = 0; w < 20; w++) {
            text += w % 2 ? "resource Button\n{\n" : "resource Label\n{\n";
            text += "name w" + std::to_string(w) + "\nrect " + std::to_string(10 + (w % 5) * 120) + " " +
                    std::to_string(10 + (w / 5) * 100) + " 100 30\ntitle \"Item " + std::to_string(w) +
                    "\"\nbgcolor 0.2 0.3 0.4 1\n}\n";
        }
        tw::WriteBenchFile(game + "/ui/m" + std::to_string(m) + ".urc", text + "end.\n");
    }
    return base;
}

void Start(const std::string &base) {
    static bool engine = false;
    if (!engine) {
        tw::StartUIEngine();
        tw::SinkPrints();
        tw::PlainUIFont();
        g_empty = MakeBase(0);
        g_full = MakeBase(50);
        engine = true;
    }
    CL_ShutdownUI();
    tw::UseBase(base);
    tw::StartCountedUI();
}

void Frames(benchmark::State &state) {
    long before = tw::g_uiCalls;
    long frames = 0;
    for (auto _ : state) {
        cls.realtime += 16;
        UI_Update();
        frames++;
    }
    state.counters["renderer_calls_per_frame"] = frames ? (double)(tw::g_uiCalls - before) / (double)frames : 0;
}

void BM_UpdateEmptyUI(benchmark::State &state) {
    Start(g_empty);
    Frames(state);
}
BENCHMARK(BM_UpdateEmptyUI);

void BM_UpdateFiftyMenusHidden(benchmark::State &state) {
    Start(g_full);
    Frames(state);
}
BENCHMARK(BM_UpdateFiftyMenusHidden);

void BM_UpdateFiftyMenusOneShown(benchmark::State &state) {
    Start(g_full);
    UI_PushMenu("menu25");
    Events_ProcessPending();
    Frames(state);
}
BENCHMARK(BM_UpdateFiftyMenusOneShown);

void Keys(benchmark::State &state) {
    for (auto _ : state) {
        UI_KeyEvent(K_TAB, 0);
        UI_CharEvent('a');
    }
}

void BM_KeyEmptyUI(benchmark::State &state) {
    Start(g_empty);
    Keys(state);
}
BENCHMARK(BM_KeyEmptyUI);

void BM_KeyOneMenuOfFifty(benchmark::State &state) {
    Start(g_full);
    UI_PushMenu("menu25");
    Events_ProcessPending();
    Keys(state);
}
BENCHMARK(BM_KeyOneMenuOfFifty);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    int status = tw::RunWithGoals(
        argc, argv,
        {{"UI_Update, 50 menus of 20 widgets all hidden, vs an empty UI", Goal::INFO, "BM_UpdateFiftyMenusHidden",
          "BM_UpdateEmptyUI", 0},
         {"UI_Update, one of the 50 menus shown, vs an empty UI", Goal::INFO, "BM_UpdateFiftyMenusOneShown",
          "BM_UpdateEmptyUI", 0},
         {"a key and a character routed into a menu of 20 widgets, vs an empty UI", Goal::INFO,
          "BM_KeyOneMenuOfFifty", "BM_KeyEmptyUI", 0}});
    // The widgets and menus go before the zone they were allocated in.
    CL_ShutdownUI();
    return status;
}
