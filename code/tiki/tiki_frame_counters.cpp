// The frame's bone and morph caches of posed models: the renderer keeps the
// arrays and copies each drawn skeleton's bones and morph weights into
// them; the model system keeps how much of each a scene has handed out, so
// every entity of a scene gets its own stretch and the next scene starts
// again from the first entry.
#include "tiki/tiki.h"

/* ---------------------------------------------------------------- state */

static struct {
    int bones;   // bone records handed out this scene
    int morphs;  // morph weights handed out this scene
} frameCounters;

/* --------------------------------------------------------- public calls */

void TIKI_ResetFrameCounters(void) {
    frameCounters.bones = 0;
    frameCounters.morphs = 0;
}

int TIKI_TakeFrameBones(int count) {
    if (count < 0 || count > TIKI_MAX_FRAME_BONES - frameCounters.bones) return -1;
    const int start = frameCounters.bones;
    frameCounters.bones += count;
    return start;
}

int TIKI_FrameBonesInUse(void) { return frameCounters.bones; }

int TIKI_FrameMorphStart(void) { return frameCounters.morphs; }

void TIKI_TakeFrameMorphs(int count) {
    if (count > 0) frameCounters.morphs += count;
}
