// The platform's costs, each beside a baseline run in the same process: key
// events from SDL's queue through the window dispatch to the client beside
// SDL's push and poll alone; the audio callback's ring copy beside memcpy;
// GL calls through the active pointers beside the driver's, with the call
// log on beside off; render-thread hand-offs beside a condition-variable
// ping-pong.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_ratio.h"
#include "client/client.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "ref_harness.h"
#include "win32/client/glw_local.h"
#include "win32/client/snddma_ring.h"
#include "win32/client/win_local.h"
#include "win32/input.h"

namespace {

// Sets up the core, input and window once for the process and returns whether there is a window;
// later calls return the stored answer. The GL benchmarks skip themselves when it is false.
bool StartOnce() {
    static bool started = [] {
        // The driver choices must be in the environment before SDL starts its video and audio,
        // which is when it reads them.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        RH_InitCore();
        RH_FillImports(&ri);
        // Static because the redirect goes on using the buffer after this lambda returns. The
        // empty callback throws the collected text away, so console output doesn't mix with the
        // results.
        static char sink[4096];
        Com_BeginRedirect(sink, sizeof(sink), [](char *) {});
        Cvar_Set("r_fullscreen", "0");
        Cvar_Set("in_mouse", "-1");
        // An array and not a pointer to a literal, since mkdtemp writes the chosen name over the
        // X's.
        char folder[] = "/tmp/twbenchXXXXXX";
        Cvar_Set("fs_basepath", mkdtemp(folder));
        IN_Init();
        GLimp_Init();
        return glw_state.window != nullptr;
    }();
    return started;
}

/* ------------------------------------------------------------- key events */

constexpr int kBatch = 100;

// Queues 50 presses and 50 releases of one key in turn. The batch ends on a release, so the key
// isn't left held for the next one.
void PushKeys() {
    SDL_Event ev{};
    for (int i = 0; i < kBatch; i++) {
        ev.type = i % 2 ? SDL_KEYUP : SDL_KEYDOWN;
        ev.key.keysym.scancode = SDL_SCANCODE_F1;
        // SDL copies the event into its queue, so the one variable can be reused.
        SDL_PushEvent(&ev);
    }
}

void BM_KeysThroughTheDispatch(benchmark::State &state) {
    StartOnce();
    for (auto _ : state) {
        PushKeys();
        // Drains until SE_NONE, so no event is left to be counted in the next iteration. Events
        // other than keys are taken off and dropped.
        for (;;) {
            sysEvent_t ev = Sys_GetEvent();
            if (ev.evType == SE_NONE) break;
            if (ev.evType == SE_KEY) CL_KeyEvent(ev.evValue, (qboolean)ev.evValue2, (unsigned)ev.evTime);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_KeysThroughTheDispatch);

void BM_SDLPushAndPollAlone(benchmark::State &state) {
    StartOnce();
    for (auto _ : state) {
        // The same batch as the dispatch benchmark, so the difference between the two is the work
        // above SDL.
        PushKeys();
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) benchmark::DoNotOptimize(ev);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SDLPushAndPollAlone);

/* ------------------------------------------------------------ audio copy */

constexpr int kRing = 0x10000, kChunk = 2048;

void BM_RingCopy(benchmark::State &state) {
    std::vector<byte> ring(kRing, 7), out(kChunk);
    // A lap is 65536 / 2048 = 32 copies. Starting half a chunk in, the last one begins at 64512,
    // takes 1024 bytes up to the end and 1024 more from the start.
    int cursor = kChunk / 2;  // once a lap the copy wraps
    for (auto _ : state) {
        cursor = SNDDMA_RingCopy(out.data(), kChunk, ring.data(), kRing, cursor);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kChunk);
}
BENCHMARK(BM_RingCopy);

void BM_PlainMemcpy(benchmark::State &state) {
    std::vector<byte> ring(kRing, 7), out(kChunk);
    int cursor = kChunk / 2;
    for (auto _ : state) {
        // The same walk through the ring, never wrapping inside a copy.
        memcpy(out.data(), ring.data() + cursor % (kRing - kChunk), kChunk);
        // The mask works as a modulo because kRing is a power of two. The cursor visits the same
        // positions as in the ring copy; the source offset folds 64512 back to 64512 % 63488 =
        // 1024, so the copy stays inside the ring.
        cursor = (cursor + kChunk) & (kRing - 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kChunk);
}
BENCHMARK(BM_PlainMemcpy);

/* ---------------------------------------------------------------- GL calls */

constexpr int kCalls = 1000000;

// Takes the address of the pointer, not its value, so each call goes through whatever the pointer
// holds at that moment. Both sides of the comparison then pay for the same indirection.
void Color4fThrough(benchmark::State &state, void(APIENTRY *const *fn)(GLfloat, GLfloat, GLfloat, GLfloat)) {
    if (!StartOnce()) {
        state.SkipWithError("no GL window");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kCalls; i++) (*fn)(1, 0.5f, 0.25f, 1);
        // Waits until the driver has carried out the calls, so work it has put off is counted in
        // this pass.
        glt.Finish();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_GLActivePointers(benchmark::State &state) { Color4fThrough(state, &glt.Color4f); }
BENCHMARK(BM_GLActivePointers)->Unit(benchmark::kMillisecond);

void BM_GLDriverPointers(benchmark::State &state) {
    // Static, so the look-up happens once and the variable has an address to pass on.
    static auto direct = (void(APIENTRY *)(GLfloat, GLfloat, GLfloat, GLfloat))SDL_GL_GetProcAddress("glColor4f");
    Color4fThrough(state, &direct);
}
BENCHMARK(BM_GLDriverPointers)->Unit(benchmark::kMillisecond);

void BM_GLWithTheLogOn(benchmark::State &state) {
    // Checked before logging is switched on, so that leaving early doesn't leave it on.
    if (!StartOnce()) {
        state.SkipWithError("no GL window");
        return;
    }
    QGL_EnableLogging(1 << 30);
    Color4fThrough(state, &glt.Color4f);
    QGL_EnableLogging(0);
    QGL_EnableLogging(0);
}
BENCHMARK(BM_GLWithTheLogOn)->Unit(benchmark::kMillisecond);

/* -------------------------------------------------------------- hand-off */

constexpr int kRounds = 1000;

// Measures one wait and one wake per round, with a second thread that does nothing but sleep for
// its next list.
void BM_RenderThreadHandOff(benchmark::State &state) {
    StartOnce();
    // Only its address matters, as a non-null hand-off; null is kept for stopping the thread.
    static int list;
    GLimp_SpawnRenderThread([] {
        while (GLimp_RendererSleep()) {
        }
    });
    for (auto _ : state) {
        for (int i = 0; i < kRounds; i++) {
            GLimp_FrontEndSleep();
            GLimp_WakeRenderer(&list);
        }
    }
    // Waits for the last hand-off to be finished before sending the null that ends the thread's
    // loop.
    GLimp_FrontEndSleep();
    GLimp_WakeRenderer(nullptr);
    state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_RenderThreadHandOff)->Unit(benchmark::kMillisecond);

void BM_ConditionVariablePingPong(benchmark::State &state) {
    std::mutex lock;
    std::condition_variable changed;
    int turn = 0;  // 1: the other thread's, 0: ours, -1: stop
    std::thread other([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            // The condition is tested under the lock before sleeping, so a turn given before this
            // thread gets here isn't missed and a spurious wake-up does no harm.
            changed.wait(hold, [&] { return turn != 0; });
            if (turn < 0) return;
            turn = 0;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        for (int i = 0; i < kRounds; i++) {
            std::unique_lock<std::mutex> hold(lock);
            turn = 1;
            changed.notify_all();
            // Waiting releases the lock, which is what lets the other thread take its turn and set
            // it back to 0.
            changed.wait(hold, [&] { return turn == 0; });
        }
    }
    {
        // The inner scope frees the lock before the join; held any longer, it would keep the other
        // thread from waking to see the -1, and both would wait forever.
        std::lock_guard<std::mutex> hold(lock);
        turn = -1;
        changed.notify_all();
    }
    // Needed before the locals go: the thread uses them by reference, and destroying a std::thread
    // still joinable ends the program.
    other.join();
    state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_ConditionVariablePingPong)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    // Each entry names a benchmark and then its baseline, and the names must match the registered
    // functions. BM_GLActivePointers appears in both places: measured against the driver, and as
    // the baseline for logging.
    return tw::RunWithGoals(
        argc, argv,
        {{"100 key events, SDL queue to CL_KeyEvent, vs SDL push and poll alone", Goal::INFO,
          "BM_KeysThroughTheDispatch", "BM_SDLPushAndPollAlone", 0},
         {"audio callback's ring copy vs memcpy of the same bytes", Goal::INFO, "BM_RingCopy", "BM_PlainMemcpy", 0},
         {"a million glColor4f through the active pointers vs the driver's", Goal::INFO, "BM_GLActivePointers",
          "BM_GLDriverPointers", 0},
         {"a million glColor4f with the call log on vs off", Goal::INFO, "BM_GLWithTheLogOn", "BM_GLActivePointers",
          0},
         {"1000 render-thread hand-offs vs a condition-variable ping-pong", Goal::INFO, "BM_RenderThreadHandOff",
          "BM_ConditionVariablePingPong", 0}},
        3);
}
