// The pose cache keeps no per-frame counters yet: a stand-in with the real
// name so the renderer can reset them at every scene.
#include "tiki/tiki.h"

void TIKI_ResetFrameCounters(void) {}
