// Stand-in for the sound output until it plays through the system's audio:
// a memory buffer of the layout the mixer expects (2 channels, 16 bits,
// 22050 Hz, 32768 samples, submission chunk 1) whose play position runs at
// the clock's pace, so the mixer works as it will with a card. Nothing is
// heard, and it prints no driver messages.
#include <cstdlib>
#include <cstring>

#include "core/sys.h"
#include "win32/client/snddma.h"

#define STANDIN_SAMPLES 32768

static struct {
    qboolean initialised;
    int startTime;  // ms at which playback began
    byte *memory;
} out;

qboolean SNDDMA_Init(void) {
    memset(&dma, 0, sizeof(dma));
    out.memory = (byte *)calloc(STANDIN_SAMPLES, 2);
    if (!out.memory) return qfalse;
    dma.channels = 2;
    dma.samplebits = 16;
    dma.speed = 22050;
    dma.samples = STANDIN_SAMPLES;
    dma.submission_chunk = 1;
    out.startTime = Sys_Milliseconds();
    out.initialised = qtrue;
    return qtrue;
}

int SNDDMA_GetDMAPos(void) {
    if (!out.initialised) return 0;
    int64_t played = (int64_t)(Sys_Milliseconds() - out.startTime) * dma.speed / 1000;
    return (int)((played * dma.channels) & (dma.samples - 1));
}

void SNDDMA_BeginPainting(void) { dma.buffer = out.memory; }
void SNDDMA_Submit(void) {}
void SNDDMA_Activate(void) {}

void SNDDMA_Shutdown(void) {
    free(out.memory);
    out.memory = nullptr;
    memset(&dma, 0, sizeof(dma));
    out.initialised = qfalse;
}
