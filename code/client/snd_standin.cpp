// Stand-in for the client's sound system until it is built: it never
// starts, so there is nothing to silence, and the call the engine never had
// prints the stub notice.
#include "client/sound/sound.h"
#include "core/common.h"

static struct {
    bool started = false;  // nothing starts the stand-in
} snd;

void S_ClearSoundBuffer(void) {
    if (!snd.started) return;
}

int S_IsSoundPlaying(int, const char *) {
    COM_STUB_FUNCTION_NOTICE();
    return 0;
}

void SNDDMA_Activate(void) {
    if (!snd.started) return;
}
