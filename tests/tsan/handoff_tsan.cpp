// The render-thread hand-off alone, built with ThreadSanitizer: a thousand
// lists handed to a thread that writes into each, the stop, then a second
// thread. No window exists, so the context moves are skipped; what is
// checked is that the events order every access to the lists. Exits 0 when
// every list was taken in order (the sanitizer fails the run on a race).
#include <cstdio>

#include "win32/client/glw_local.h"
// The module itself, compiled into this program with the thread sanitizer
// (the library's copy is built without it).
#include "win32/client/glw_smp.cpp"

glwstate_t glw_state;
void QGL_SyncLogCvar(void) {}

static int lists[1000];
static int taken;

static void Loop(void) {
    while (void *data = GLimp_RendererSleep()) {
        *(int *)data = ++taken;
        if (!GLimp_OnRenderThread()) taken = -100000;
    }
}

int main() {
    for (int round = 0; round < 2; round++) {
        taken = 0;
        if (!GLimp_SpawnRenderThread(Loop)) return 1;
        for (int &list : lists) {
            GLimp_FrontEndSleep();
            GLimp_WakeRenderer(&list);
        }
        GLimp_FrontEndSleep();
        GLimp_FrontEndSleep();
        GLimp_WakeRenderer(nullptr);
        for (int i = 0; i < 1000; i++)
            if (lists[i] != i + 1) {
                fprintf(stderr, "list %d taken as %d\n", i, lists[i]);
                return 1;
            }
        if (GLimp_OnRenderThread()) return 1;
    }
    return 0;
}
