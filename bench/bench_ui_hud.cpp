// One UI frame with the HUD up (crosshair, weapon bar with its widget
// switches, health with four stat labels, ammunition HUD chosen from an
// item configstring, compass), the weapons held changing every 30 frames,
// beside the same frame of a UI with no menu at all. The renderer is a
// counting table, so the figures are the layer's own work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_ratio.h"
#include "bench_ui.h"
#include "client/cl_local.h"
#include "client/ui/ui_hud.h"
#include "client/ui/ui_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "objects/event_queue.h"

namespace {

// Puts the body between a menu header and its closing "end." line, so the results of several calls
// can be joined into one file, as hud.urc is.
std::string MenuText(const char *name, const std::string &body) {
    return std::string("menu ") + name + " 640 480 NONE 0\n" + body + "end.\n";
}

// The settings are pasted right before the closing brace, so unless they are empty they must end
// with their own newline.
std::string Label(const std::string &name, const std::string &settings) {
    return "resource Label\n{\nname " + name + "\nrect 10 10 80 20\n" + settings + "}\n";
}

std::string MakeBase(bool hud) {
    std::string base = tw::MakeUIBase("/tmp/bench_ui_hud_XXXXXX");
    if (!hud) return base;
    std::string game = base + "/" + BASEGAME;
    std::string weapons;
    // Six weapons with an _empty and an _equipped label each give hud_weapons twelve widgets.
    for (const char *w : {"pistol", "rifle", "smg", "mg", "grenade", "heavy"})
        weapons += Label(std::string(w) + "_empty", "") + Label(std::string(w) + "_equipped", "");
    tw::WriteBenchFile(
        game + "/ui/hud.urc",
        MenuText("crosshair", Label("cross", "")) + MenuText("hud_weapons", weapons) +
            MenuText("hud_health", Label("health", "playerstat 0\n") + Label("armor", "playerstat 1\n") +
                                       Label("weapon", "playerstatconfigstring 4\n") + Label("item", "itemstat 1\n")) +
            MenuText("hud_ammo_rifle", Label("ammo", "playerstat 7\n")) + MenuText("hud_ammo_", Label("ammo", "")) +
            MenuText("hud_compass", Label("needle", "")));
    return base;
}

std::string g_empty, g_hud;

// The engine and both base folders are made once. Each call then takes the UI down before the file
// system restarts on the chosen base and brings it up after, so menus come from that base alone.
void Start(const std::string &base, bool playing) {
    static bool engine = false;
    if (!engine) {
        tw::StartUIEngine();
        tw::SinkPrints();
        tw::PlainUIFont();
        g_empty = MakeBase(false);
        g_hud = MakeBase(true);
        engine = true;
    }
    CL_ShutdownUI();
    tw::UseBase(base);
    tw::StartCountedUI();
    if (!playing) return;

    // Item 1 is the rifle, whose ammunition HUD the step picks.
    gameState_t &gs = cl.gameState;
    // With every offset zero, a configstring not set below leads to stringData[0], a null byte,
    // and reads as empty.
    memset(&gs, 0, sizeof(gs));
    strcpy(gs.stringData + 1, "rifle");
    // This offset and the next share one text: bytes 1 to 5 hold "rifle" and byte 6 its
    // terminator, hence a dataCount of 7.
    gs.stringOffsets[UI_CS_ITEMS + 1] = 1;
    gs.stringOffsets[1750] = 1;
    gs.dataCount = 7;
    playerState &ps = cl.snap.ps;
    memset(&ps, 0, sizeof(ps));
    ps.stats[0] = 100;
    // The "weapon" label reads stat 4 as a configstring index: 1750 has offset 1, which is
    // "rifle".
    ps.stats[4] = 1750;
    ps.stats[9] = 1;
    ps.activeItems[1] = 1;
    // Has to follow StartCountedUI, which sets the state to CA_DISCONNECTED.
    cls.state = CA_ACTIVE;
    Cmd_ExecuteString("ui_hud 1");
}

void Frames(benchmark::State &state, bool changeWeapons) {
    // The counter is shared and not reset between runs, so only the difference from here counts.
    long before = tw::g_uiCalls;
    long frames = 0;
    for (auto _ : state) {
        cls.realtime += 16;
        if (changeWeapons && frames % 30 == 0) {
            // Flips bit 1 and copies it to stats[3]: both are 2 in frames 0 to 29, 0 in frames 30
            // to 59, and so on.
            cl.snap.ps.stats[2] ^= 1 << 1;
            cl.snap.ps.stats[3] = cl.snap.ps.stats[2] & (1 << 1);
        }
        Events_ProcessPending();
        UI_Update();
        frames++;
    }
    state.counters["renderer_calls_per_frame"] = frames ? (double)(tw::g_uiCalls - before) / (double)frames : 0;
}

void BM_UpdateEmptyUI(benchmark::State &state) {
    Start(g_empty, false);
    Frames(state, false);
}
BENCHMARK(BM_UpdateEmptyUI);

void BM_UpdateWithHud(benchmark::State &state) {
    Start(g_hud, true);
    Frames(state, true);
}
BENCHMARK(BM_UpdateWithHud);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    int status = tw::RunWithGoals(argc, argv,
                                  {{"UI_Update with the HUD step, seven HUD menus and stat labels, vs an empty UI",
                                    Goal::INFO, "BM_UpdateWithHud", "BM_UpdateEmptyUI", 0}});
    // The last benchmark leaves its UI up, so it is taken down here.
    CL_ShutdownUI();
    return status;
}
