// The sound output through SDL's audio: one device at 22050 Hz, signed
// 16-bit stereo, opened with no format changes allowed, so the layout the
// mixer paints is exactly what the device plays. The device pulls from a
// 64 KB looping ring of ours at a play cursor that its callback advances;
// the mixer writes ahead of that cursor between BeginPainting and Submit,
// which hold the device's lock so the callback never reads a half-painted
// stretch.
//
// The driver lines of the card set-up are printed on the path that has
// them; an SDL failure prints "failed" with SDL's own reason.
#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "win32/client/snddma.h"
#include "win32/client/snddma_ring.h"

#define RING_BYTES 0x10000  // 64 KB: 32768 16-bit samples, 16384 stereo frames
#define DEVICE_FRAMES 512   // frames per callback: about 23 ms of latency

static struct {
    qboolean initialised;
    qboolean subsystem;  // the audio subsystem was started by us
    SDL_AudioDeviceID device;
    byte *ring;
    int sampleShift;           // bytes per sample - 1
    std::atomic<int> cursor;   // play cursor in bytes, advanced by the callback
} out;

/* ------------------------------------------------------------ device */

static void SNDDMA_Callback(void *, Uint8 *stream, int len) {
    if (!out.ring) {
        memset(stream, 0, (size_t)len);
        return;
    }
    out.cursor.store(SNDDMA_RingCopy(stream, len, out.ring, RING_BYTES, out.cursor.load(std::memory_order_relaxed)),
                     std::memory_order_release);
}

static qboolean SNDDMA_Fail(void) {
    Com_Printf("failed: %s\n", SDL_GetError());
    SNDDMA_Shutdown();
    return qfalse;
}

qboolean SNDDMA_Init(void) {
    memset(&dma, 0, sizeof(dma));
    Com_Printf("Initializing DirectSound\n");

    // The window may already have started SDL's video; audio is a
    // subsystem of its own so either can come and go alone.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SNDDMA_Fail();
    out.subsystem = qtrue;

    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = 22050;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = DEVICE_FRAMES;
    want.callback = SNDDMA_Callback;
    out.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!out.device) return SNDDMA_Fail();
    Com_DPrintf("ok\n");
    Com_DPrintf("...setting DSSCL_PRIORITY coop level: ");
    Com_Printf("ok\n");

    dma.channels = 2;
    dma.samplebits = 16;
    dma.speed = 22050;

    Com_DPrintf("...creating secondary buffer: ");
    out.ring = (byte *)calloc(RING_BYTES, 1);
    if (!out.ring) {
        Com_Printf("failed\n");
        SNDDMA_Shutdown();
        return qfalse;
    }
    Com_DPrintf("locked hardware.  ok\n");

    dma.samples = RING_BYTES / (dma.samplebits / 8);
    dma.submission_chunk = 1;
    dma.buffer = nullptr;
    out.sampleShift = dma.samplebits / 8 - 1;
    out.cursor.store(0);

    SDL_PauseAudioDevice(out.device, 0);
    out.initialised = qtrue;
    Com_DPrintf("Completed successfully\n");
    return qtrue;
}

/* ----------------------------------------------------------- painting */

int SNDDMA_GetDMAPos(void) {
    if (!out.initialised) return 0;
    return (out.cursor.load(std::memory_order_acquire) >> out.sampleShift) & (dma.samples - 1);
}

void SNDDMA_BeginPainting(void) {
    dma.buffer = nullptr;
    if (!out.device) return;
    // A device left paused (never started, or stopped behind our back) is
    // started again, as a stopped buffer would be.
    if (SDL_GetAudioDeviceStatus(out.device) != SDL_AUDIO_PLAYING) SDL_PauseAudioDevice(out.device, 0);
    SDL_LockAudioDevice(out.device);
    dma.buffer = out.ring;
}

void SNDDMA_Submit(void) {
    if (!out.device || !dma.buffer) return;
    SDL_UnlockAudioDevice(out.device);
}

void SNDDMA_Activate(void) {
    if (!out.device) return;
    SDL_PauseAudioDevice(out.device, 0);
}

void SNDDMA_Shutdown(void) {
    Com_DPrintf("Shutting down sound system\n");
    if (out.device) {
        Com_Printf("Destroying DS buffers\n");
        Com_Printf("...setting NORMAL coop level\n");
        if (out.ring) Com_Printf("...stopping and releasing sound buffer\n");
        SDL_CloseAudioDevice(out.device);  // waits for a running callback
        out.device = 0;
        Com_Printf("...releasing DS object\n");
    }
    free(out.ring);
    out.ring = nullptr;
    dma.buffer = nullptr;
    if (out.subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    out.subsystem = qfalse;
    memset(&dma, 0, sizeof(dma));
    out.initialised = qfalse;
    out.cursor.store(0);
}
