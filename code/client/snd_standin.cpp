// Stand-in for the client's sound system until it is built: it never
// starts, so there is nothing to silence, and the call the engine never had
// prints the stub notice.
#include <cstdio>

#include "client/sound/sound.h"

static struct {
    bool started = false;  // nothing starts the stand-in
} snd;

void S_ClearSoundBuffer(void) {
    if (!snd.started) return;
}

int S_IsSoundPlaying(int, const char *) {
    printf("STUB: function %s in %s line %d.\n", __func__, __FILE__, __LINE__);
    fflush(stdout);
    return 0;
}

void SNDDMA_Activate(void) {
    if (!snd.started) return;
}
