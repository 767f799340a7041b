// Fuzz target of the three decoders through their painters: the input
// gives the method, the sound's length, each chunk's stored count and
// ADPCM state, and the code bytes; the sound is built by hand in the pool,
// played and painted over several frames. Nothing may read outside the
// chunks, whatever their counts and states say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_sound.h"

static sfxHandle_t handle;

static bool Setup() {
    twsound::Start("fuzz_sound_codecs");
    static const uint8_t wav[] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                  1,   0,   1,   0,   0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0,
                                  'd', 'a', 't', 'a', 4,   0,   0,   0,   1,   0,   2,   0};
    twsound::WriteGameFile("c.wav", wav, sizeof(wav));
    handle = S_RegisterSound("c.wav", 0, 0);
    if (!handle) abort();
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    if (size < 4) return 0;
    twsound::KeepClockInRange();
    S_StopAllSounds(qtrue);
    sfx_t *sfx = S_SfxAt(handle);
    for (sndBuffer *b = sfx->soundData; b;) {
        sndBuffer *next = b->next;
        SND_free(b);
        b = next;
    }
    sfx->soundData = nullptr;
    sfx->soundCompressionMethod = 1 + data[0] % 3;
    sfx->soundCompressed = qtrue;
    uint16_t length;
    memcpy(&length, data + 1, 2);
    sfx->soundLength = 1 + length;
    int chunks = 1 + data[3] % 4;
    size_t at = 4;
    sndBuffer *last = nullptr;
    for (int i = 0; i < chunks; i++) {
        sndBuffer *b = SND_malloc();
        if (!b) abort();
        memset(b, 0, sizeof(*b));
        // Header of each chunk: count (16 bits), ADPCM sample and index.
        if (at + 5 <= size) {
            int16_t count, sample;
            memcpy(&count, data + at, 2);
            memcpy(&sample, data + at + 2, 2);
            b->size = count;
            b->adpcm.sample = sample;
            b->adpcm.index = (int8_t)data[at + 4];
            at += 5;
        }
        size_t take = std::min(size - at, sizeof(b->sndChunk));
        memcpy(b->sndChunk, data + at, take);
        at += take;
        if (last)
            last->next = b;
        else
            sfx->soundData = b;
        last = b;
    }
    sfx->inMemory = qtrue;

    vec3_t here = {0, 0, 0};
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    S_Respatialize(0, here, axis);
    S_StartLocalSound(handle, 0);
    vec3_t origin = {0, 0, 0}, velocity = {(float)(data[0] * 40), 0, 0};
    S_AddLoopingSound(origin, velocity, handle);
    for (int f : {0, 1024, 3000, 500}) {
        S_Respatialize(0, here, axis);
        twsound::Frame(f);
    }
    S_ClearLoopingSounds(qtrue);
    return 0;
}
