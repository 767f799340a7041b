// The render-thread hand-off: the front end on the main thread and the back
// end on the render thread take turns owning the one GL context. Three
// manual-reset events order the turns, each a flag under one mutex with one
// condition variable; only the render thread resets them, so a main thread
// that arrives early at a wait finds each in the state it needs.
//
// The one wait that could miss its event is the wake's wait for "active":
// a short list lets the render thread take it, run it and reset "active" in
// its next sleep before the main thread looks. Each set is counted, so that
// wait also ends on a set it did not see.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "win32/client/glw_local.h"

class ManualResetEvent {
public:
    void Set() {
        std::lock_guard<std::mutex> hold(lock_);
        signalled_ = true;
        sets_++;
        changed_.notify_all();
    }
    unsigned long Sets() {
        std::lock_guard<std::mutex> hold(lock_);
        return sets_;
    }
    // Until signalled, or set since `before` was read.
    void WaitSince(unsigned long before) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this, before] { return signalled_ || sets_ != before; });
    }
    void Reset() {
        std::lock_guard<std::mutex> hold(lock_);
        signalled_ = false;
    }
    void Wait() {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return signalled_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool signalled_ = false;
    unsigned long sets_ = 0;
};

static struct {
    ManualResetEvent commands;   // a list (or the stop) waits for the render thread
    ManualResetEvent completed;  // the render thread finished and let the context go
    ManualResetEvent active;     // the render thread took the list and the context
    void (*function)(void);
    std::thread thread;
    void *data;  // the list handed over; ordered by the events
} smp;

static thread_local bool onRenderThread;

bool GLimp_OnRenderThread(void) { return onRenderThread; }

static void ReleaseContext(void) {
    if (glw_state.window) SDL_GL_MakeCurrent(glw_state.window, nullptr);
}

static void TakeContext(void) {
    if (glw_state.window && glw_state.context) SDL_GL_MakeCurrent(glw_state.window, glw_state.context);
}

qboolean GLimp_SpawnRenderThread(void (*function)(void)) {
    if (smp.thread.joinable()) return qfalse;
    smp.function = function;
    try {
        smp.thread = std::thread([] {
            onRenderThread = true;
            smp.function();
            ReleaseContext();
        });
    } catch (const std::system_error &) {
        return qfalse;
    }
    return qtrue;
}

void *GLimp_RendererSleep(void) {
    ReleaseContext();
    smp.active.Reset();
    smp.completed.Set();
    smp.commands.Wait();
    TakeContext();
    smp.completed.Reset();
    smp.commands.Reset();
    void *data = smp.data;
    smp.active.Set();
    return data;
}

void GLimp_WakeRenderer(void *data) {
    smp.data = data;
    ReleaseContext();
    unsigned long before = smp.active.Sets();
    smp.commands.Set();
    smp.active.WaitSince(before);
    if (!data && smp.thread.joinable()) {
        // The stop: the thread leaves its loop and lets the context go.
        smp.thread.join();
        TakeContext();
    }
}

void GLimp_FrontEndSleep(void) {
    smp.completed.Wait();
    TakeContext();
    QGL_SyncLogCvar();
}
