// A bound key through CL_KeyEvent, press and release of a "+command;text"
// binding, next to Cbuf_AddText of the same queued text: what the key
// routing and the splitting of its binding cost above queueing the lines
// by hand. The buffer is emptied outside the timed loop's cost by clearing
// it every batch.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include "client/cl_local.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "public/keycodes.h"

namespace {

constexpr int BATCH = 64;

void Ready() {
    static bool ready = [] {
        Com_InitCoreServices();
        Key_Init();
        Cvar_Get("cl_altbindings", "0", 0);
        Key_SetBinding('x', "+attackprimary;echo hi");
        cls.state = CA_ACTIVE;
        return true;
    }();
    (void)ready;
}

void BM_KeyEvent(benchmark::State &state) {
    Ready();
    for (auto _ : state) {
        for (int i = 0; i < BATCH; i++) {
            CL_KeyEvent('x', qtrue, 1000);
            CL_KeyEvent('x', qfalse, 1010);
        }
        Cbuf_Init();
    }
}

// The same four lines the key queues for one press and release.
void BM_CbufAddText(benchmark::State &state) {
    Ready();
    for (auto _ : state) {
        for (int i = 0; i < BATCH; i++) {
            Cbuf_AddText("+attackprimary 120 1000\n");
            Cbuf_AddText("echo hi\n");
            Cbuf_AddText("-attackprimary 120 1010\n");
            Cbuf_AddText("echo hi\n");
        }
        Cbuf_Init();
    }
}

BENCHMARK(BM_KeyEvent);
BENCHMARK(BM_CbufAddText);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    return tw::RunWithGoals(argc, argv,
                            {{"a bound key pressed and released through CL_KeyEvent vs Cbuf_AddText of its lines",
                              Goal::RATIO, "BM_KeyEvent", "BM_CbufAddText", 4.0}});
}
