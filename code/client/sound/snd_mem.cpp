// WAV loading and sound memory. A sound is read whole when first needed,
// resampled to the output rate and stored in a chain of 1024-sample buffers
// from one fixed pool; when the pool runs dry the sound used longest ago is
// paged out, to be reloaded the next time it plays. Nothing here allocates
// once the pool exists, so playing never touches the general heap.
//
// WAV files are outside input: every length and offset is checked against
// the file before it is used, and what cannot be played is refused with a
// message (the caller then uses the default sound).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "client/sound/snd_local.h"
#include "core/common.h"
#include "core/files.h"

#define SCRATCH_BYTES (SND_DECODE_SAMPLES * 2)
#define MAX_SOUND_MEGS 600  // keeps the pool's byte counters within 32 bits

static struct {
    sndBuffer *block;
    int count;
    sndBuffer *freelist;  // linked through each free buffer's first bytes
    int freeBytes;
    int64_t totalUsed;  // handed out since set-up, never decreased: a long game passes 2 GiB

    // Decoded chunk of a compressed sound and whose it is.
    int16_t *scratch;
    const sfx_t *scratchSfx;
    int scratchChunk;

    const sfx_t *loading;  // never paged out while its own buffers are taken
} mem;

/* --------------------------------------------------------------- pool */

void SND_setup(void) {
    cvar_t *cv = Cvar_Get("com_soundMegs", "8", CVAR_ARCHIVE | CVAR_LATCH);
    int megs = std::clamp(cv->integer, 0, MAX_SOUND_MEGS);

    free(mem.block);
    free(mem.scratch);
    mem.count = megs * 1536;
    mem.block = (sndBuffer *)calloc((size_t)std::max(1, mem.count), sizeof(sndBuffer));
    mem.scratch = (int16_t *)calloc(1, SCRATCH_BYTES);
    if (!mem.block || !mem.scratch) Com_Error(ERR_FATAL, "SND_setup: no memory for %i sound buffers", mem.count);
    mem.scratchSfx = nullptr;
    mem.scratchChunk = -1;
    mem.loading = nullptr;

    // Head is the last buffer; each free buffer names the one before it.
    mem.freelist = nullptr;
    for (int i = 0; i < mem.count; i++) {
        *(sndBuffer **)&mem.block[i] = mem.freelist;
        mem.freelist = &mem.block[i];
    }
    mem.freeBytes = mem.count * (int)sizeof(sndBuffer);
    mem.totalUsed = 0;
    Com_Printf("Sound memory manager started\n");
}

void SND_free(sndBuffer *v) {
    *(sndBuffer **)v = mem.freelist;
    mem.freelist = v;
    mem.freeBytes += (int)sizeof(sndBuffer);
}

// Null when the pool is empty and nothing more can be paged out.
sndBuffer *SND_malloc(void) {
    while (!mem.freelist)
        if (!S_FreeOldestSound()) return nullptr;
    sndBuffer *v = mem.freelist;
    mem.freelist = *(sndBuffer **)mem.freelist;
    mem.freeBytes -= (int)sizeof(sndBuffer);
    mem.totalUsed += (int64_t)sizeof(sndBuffer);
    v->next = nullptr;
    return v;
}

static void SND_FreeChain(sfx_t *sfx) {
    sndBuffer *b = sfx->soundData;
    while (b) {
        sndBuffer *next = b->next;
        SND_free(b);
        b = next;
    }
    sfx->soundData = nullptr;
    if (mem.scratchSfx == sfx) mem.scratchSfx = nullptr;
}

int16_t *SND_Scratch(void) { return mem.scratch; }
qboolean SND_ScratchHolds(const sfx_t *sfx, int chunk) {
    return mem.scratchSfx == sfx && mem.scratchChunk == chunk ? qtrue : qfalse;
}
void SND_ScratchSet(const sfx_t *sfx, int chunk) {
    mem.scratchSfx = sfx;
    mem.scratchChunk = chunk;
}

int SND_FreeBytes(void) { return mem.freeBytes; }
int64_t SND_TotalUsedBytes(void) { return mem.totalUsed; }

void S_DisplayFreeMemory(void) {
    Com_Printf("%d bytes free sound buffer memory, %lld total used\n", mem.freeBytes, (long long)mem.totalUsed);
}

// A sound a channel plays, or the one being loaded, keeps its buffers.
static qboolean S_CanPageOut(const sfx_t *sfx) {
    return sfx->soundData && sfx != mem.loading && !S_SoundInUse(sfx);
}

// Pages out the sound used longest ago (sound 0 only when no other one
// qualifies); false when nothing can go.
qboolean S_FreeOldestSound(void) {
    int oldest = S_Milliseconds();
    int used = -1;
    for (int i = 1; i < S_NumSfx(); i++) {
        const sfx_t *sfx = S_SfxAt(i);
        if (S_CanPageOut(sfx) && sfx->lastTimeUsed < oldest) {
            used = i;
            oldest = sfx->lastTimeUsed;
        }
    }
    if (used < 0) {
        if (S_NumSfx() == 0 || !S_CanPageOut(S_SfxAt(0))) return qfalse;
        used = 0;
    }
    sfx_t *sfx = S_SfxAt(used);
    Com_DPrintf("S_FreeOldestSound: freeing sound %s\n", sfx->soundName);
    SND_FreeChain(sfx);
    sfx->inMemory = qfalse;
    return qtrue;
}

/* ---------------------------------------------------------- WAV parsing */

static int32_t LittleLongAt(const byte *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}
static int16_t LittleShortAt(const byte *p) { return (int16_t)(p[0] | p[1] << 8); }

// Chunks are walked in order: a 4-character name, a 32-bit length, the
// body padded to even. Offsets are 64-bit so a hostile length cannot wrap.
typedef struct {
    const byte *wav;
    int64_t end;
    int64_t next;
} chunkWalk_t;

// Offset of the next chunk with that name (its header), or -1.
static int64_t FindNextChunk(chunkWalk_t *w, const char *name, int32_t *length) {
    for (;;) {
        int64_t pos = w->next;
        if (pos + 8 > w->end) return -1;
        int32_t len = LittleLongAt(w->wav + pos + 4);
        if (len < 0) return -1;
        w->next = pos + 8 + (((int64_t)len + 1) & ~(int64_t)1);
        if (!memcmp(w->wav + pos, name, 4)) {
            *length = len;
            return pos;
        }
    }
}

wavinfo_t GetWavinfo(const char *name, const byte *wav, int wavlength) {
    wavinfo_t info = {};
    chunkWalk_t w = {wav, wavlength, 0};
    int32_t len;

    int64_t riff = FindNextChunk(&w, "RIFF", &len);
    if (riff < 0 || riff + 12 > w.end || memcmp(wav + riff + 8, "WAVE", 4)) {
        Com_Printf("Missing RIFF/WAVE chunks\n");
        return info;
    }
    int64_t body = riff + 12;

    w.next = body;
    int64_t fmt = FindNextChunk(&w, "fmt ", &len);
    if (fmt < 0) {
        Com_Printf("Missing fmt chunk\n");
        return info;
    }
    if (len < 16 || fmt + 8 + 16 > w.end) {
        Com_Printf("%s: fmt chunk is too short\n", name);
        return info;
    }
    const byte *f = wav + fmt + 8;
    int format = LittleShortAt(f);
    if (format != 1) {
        Com_Printf("Microsoft PCM format only\n");
        return info;
    }
    int channels = LittleShortAt(f + 2);
    int32_t rate = LittleLongAt(f + 4);
    int bits = LittleShortAt(f + 14);
    if (bits != 8 && bits != 16) {
        Com_Printf("%s: %i bits per sample, only 8 and 16 can be played\n", name, bits);
        return info;
    }
    if (rate <= 0) {
        Com_Printf("%s: bad sample rate %i\n", name, rate);
        return info;
    }

    w.next = body;
    int64_t data = FindNextChunk(&w, "data", &len);
    if (data < 0) {
        Com_Printf("Missing data chunk\n");
        return info;
    }
    if (data + 8 + len > w.end) {
        Com_Printf("%s: data chunk runs past the end of the file\n", name);
        return info;
    }

    info.format = format;
    info.channels = channels;
    info.rate = rate;
    info.width = bits / 8;
    info.samples = len / info.width;
    info.dataofs = (int32_t)(data + 8);
    return info;
}

/* ---------------------------------------------------------- resampling */

// Resamples to the output rate into a fresh chain: the input sample at the
// 8.8 fixed-point position is taken as it is. The position is 64-bit: at a
// step of 2 a 32-bit one overflows after about 4.2 million output samples.
static qboolean ResampleSfx(sfx_t *sfx, int inrate, int inwidth, const byte *data, int samples) {
    float stepscale = (float)inrate / (float)dma.speed;
    double out = (double)samples / (double)stepscale;
    int outcount = out >= (double)INT32_MAX ? INT32_MAX : (int)out;
    int64_t fracstep = (int64_t)(stepscale * 256.0f);
    int64_t samplefrac = 0;

    sfx->soundLength = 0;
    sndBuffer *chunk = nullptr;
    for (int i = 0; i < outcount; i++) {
        int64_t src = std::min<int64_t>(samplefrac >> 8, samples - 1);
        samplefrac += fracstep;
        int16_t sample = inwidth == 2 ? LittleShortAt(data + 2 * src) : (int16_t)(data[src] * 256 - 32768);
        int part = i & (SND_CHUNK_SIZE - 1);
        if (part == 0) {
            sndBuffer *fresh = SND_malloc();
            if (!fresh) {
                Com_Printf("^3WARNING: %s does not fit in sound memory\n", sfx->soundName);
                SND_FreeChain(sfx);
                return qfalse;
            }
            if (!chunk)
                sfx->soundData = fresh;
            else
                chunk->next = fresh;
            chunk = fresh;
        }
        chunk->sndChunk[part] = sample;
    }
    sfx->soundLength = std::max(0, outcount);
    return qtrue;
}

/* ------------------------------------------------------------- loading */

static qboolean S_LoadSound(sfx_t *sfx) {
    sfx->soundLength = 0;
    if (sfx->soundName[0] == '*') return qfalse;

    void *file = nullptr;
    int size = FS_ReadFile(sfx->soundName, &file);
    if (!file) return qfalse;

    wavinfo_t info = GetWavinfo(sfx->soundName, (const byte *)file, size);
    if (info.channels > 1) {
        Com_Printf("%s is a stereo wav file\n", sfx->soundName);
        FS_FreeFile(file);
        return qfalse;
    }
    if (info.samples <= 0) {
        FS_FreeFile(file);
        return qfalse;
    }
    if (info.width == 1) Com_DPrintf("^3WARNING: %s is a 8 bit wav file\n", sfx->soundName);
    if (info.rate != 22050) Com_DPrintf("^3WARNING: %s is not a 22kHz wav file\n", sfx->soundName);

    sfx->lastTimeUsed = S_Milliseconds() + 1;
    SND_FreeChain(sfx);
    sfx->soundCompressionMethod = SND_METHOD_PCM16;
    mem.loading = sfx;
    qboolean ok = ResampleSfx(sfx, info.rate, info.width, (const byte *)file + info.dataofs, info.samples);
    mem.loading = nullptr;
    FS_FreeFile(file);
    return ok;
}

void S_memoryLoad(sfx_t *sfx) {
    sfx->defaultSound = S_LoadSound(sfx) ? qfalse : qtrue;
    sfx->inMemory = qtrue;
}
