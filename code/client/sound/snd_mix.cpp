// The mixer: between the painted time and the end time the update chose,
// sums the raw ring, every one-shot channel and every loop channel into a
// paint buffer of 32-bit stereo samples, one pass of at most 4096 samples at
// a time, and converts each pass into the locked DMA buffer.
//
// Products of sample, mix volume and channel volume are taken in 64 bits
// and each sum is held within 32 bits: with `s_volume` above 1 (or a doppler
// average of two loud samples) a 32-bit product overflows. The transfer
// clamps to the output's range anyway. Nothing here allocates.
//
// Saturating every add costs more than the mixing itself, so each pass
// keeps the headroom its sums have left: a channel whose loudest possible
// contribution still fits is added plainly (no sum can saturate, so the
// plain add gives exactly the saturating one), and only once the headroom
// is spent do the remaining channels of the pass saturate each add.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/sound/snd_local.h"

static struct {
    portable_samplepair_t paintbuffer[PAINTBUFFER_SIZE];
    int64_t snd_vol;  // s_volume x 255, taken at the start of each paint
    int64_t headroom;  // how far this pass's sums may still move from zero
} mix;

/* ------------------------------------------------------------- helpers */

static inline void Accumulate(int32_t &acc, int64_t add) {
    acc = (int32_t)std::clamp<int64_t>((int64_t)acc + add, INT32_MIN, INT32_MAX);
}

// Takes a channel's largest contribution, 128 x its volume for any 16-bit
// sample (or a doppler average of them), out of the pass's headroom; true
// while the sums cannot saturate with it added.
static bool FitsUnclamped(int64_t leftvol, int64_t rightvol) {
    int64_t v = std::max(leftvol < 0 ? -leftvol : leftvol, rightvol < 0 ? -rightvol : rightvol);
    if (mix.headroom < 0 || v > (INT64_MAX >> 8)) {
        mix.headroom = -1;
        return false;
    }
    mix.headroom -= 128 * v;
    return mix.headroom >= 0;
}

// The plain add of count samples at two volumes, in 32-bit products while
// they fit (volumes below 65536), which the compiler vectorises; built
// twice, the processor's 32-bit vector multiply chosen when it has one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
static void AddPlain(const int16_t *samples, int count, int64_t leftvol, int64_t rightvol,
                     portable_samplepair_t *out) {
    int32_t *o = &out[0].left;
    if (leftvol >= 0 && leftvol < 65536 && rightvol >= 0 && rightvol < 65536) {
        const int32_t lv = (int32_t)leftvol, rv = (int32_t)rightvol;
        for (int k = 0; k < count; k++) {
            const int32_t data = samples[k];
            o[2 * k] += (data * lv) >> 8;
            o[2 * k + 1] += (data * rv) >> 8;
        }
        return;
    }
    for (int k = 0; k < count; k++) {
        const int64_t data = samples[k];
        o[2 * k] += (int32_t)((data * leftvol) >> 8);
        o[2 * k + 1] += (int32_t)((data * rightvol) >> 8);
    }
}

static void AddSaturating(const int16_t *samples, int count, int64_t leftvol, int64_t rightvol,
                          portable_samplepair_t *out) {
    for (int k = 0; k < count; k++) {
        int64_t data = samples[k];
        Accumulate(out[k].left, (data * leftvol) >> 8);
        Accumulate(out[k].right, (data * rightvol) >> 8);
    }
}

static inline const sndBuffer *NextChunk(const sndBuffer *chunk, const sfx_t *sc) {
    return chunk->next ? chunk->next : sc->soundData;
}

/* ------------------------------------------------------------ painters */

static void S_PaintChannelFrom16(const channel_t *ch, const sfx_t *sc, int count, int sampleOffset,
                                 int bufferOffset) {
    int64_t leftvol = ch->leftvol * mix.snd_vol;
    int64_t rightvol = ch->rightvol * mix.snd_vol;
    portable_samplepair_t *samp = &mix.paintbuffer[bufferOffset];

    if (ch->doppler) sampleOffset = (int)((float)sampleOffset * ch->oldDopplerScale);
    const sndBuffer *chunk = sc->soundData;
    while (sampleOffset >= SND_CHUNK_SIZE) {
        chunk = NextChunk(chunk, sc);
        sampleOffset -= SND_CHUNK_SIZE;
    }

    const bool plain = FitsUnclamped(leftvol, rightvol);
    if (!ch->doppler || ch->dopplerScale == 1.0f) {
        // In runs that end with a buffer, so the inner loop has no tests.
        for (int i = 0; i < count;) {
            int run = std::min(count - i, SND_CHUNK_SIZE - sampleOffset);
            const int16_t *samples = chunk->sndChunk + sampleOffset;
            if (plain) AddPlain(samples, run, leftvol, rightvol, samp + i);
            else AddSaturating(samples, run, leftvol, rightvol, samp + i);
            i += run;
            sampleOffset += run;
            if (sampleOffset == SND_CHUNK_SIZE) {
                chunk = NextChunk(chunk, sc);
                sampleOffset = 0;
            }
        }
        return;
    }

    // Doppler: each output sample averages the input samples its
    // fractional position passes over.
    float pos = (float)sampleOffset;
    int idx = sampleOffset;
    for (int i = 0; i < count; i++) {
        float oldpos = pos;
        pos += ch->dopplerScale;
        int from = (int)oldpos, to = (int)pos;
        int64_t sum = 0;
        int n = 0;
        for (int j = from; j < to; j++, n++) {
            sum += chunk->sndChunk[idx++];
            if (idx == SND_CHUNK_SIZE) {
                chunk = NextChunk(chunk, sc);
                idx = 0;
            }
        }
        if (!n) continue;
        Accumulate(samp[i].left, leftvol * sum / ((int64_t)n * 256));
        Accumulate(samp[i].right, rightvol * sum / ((int64_t)n * 256));
    }
}

// A chunk's byte count as stored; anything outside 1..2048 holds nothing.
static int S_ChunkBytes(const sndBuffer *chunk) {
    return chunk->size >= 1 && chunk->size <= MULAW_CHUNK_BYTES ? chunk->size : 0;
}

// ADPCM and wavelet: chunks decoded whole into the shared scratch buffer,
// at most once per chunk change. ADPCM chunks hold 4096 samples each;
// wavelet chunks as many as their count says.
static void S_PaintChannelDecoded(const channel_t *ch, const sfx_t *sc, int count, int sampleOffset,
                                  int bufferOffset, bool adpcm) {
    int64_t leftvol = ch->leftvol * mix.snd_vol;
    int64_t rightvol = ch->rightvol * mix.snd_vol;
    portable_samplepair_t *samp = &mix.paintbuffer[bufferOffset];
    if (adpcm && ch->doppler) sampleOffset = (int)((float)sampleOffset * ch->oldDopplerScale);

    const sndBuffer *chunk = sc->soundData;
    int number = 0;
    auto length = [&](const sndBuffer *c) { return adpcm ? ADPCM_CHUNK_SAMPLES : S_ChunkBytes(c); };
    // An empty chunk, or a chain walked round far too often, paints nothing.
    for (int guard = 0; sampleOffset >= length(chunk); guard++) {
        if (length(chunk) == 0 || guard > 1 << 20) return;
        sampleOffset -= length(chunk);
        if (chunk->next) {
            chunk = chunk->next;
            number++;
        } else {
            chunk = sc->soundData;
            number = 0;
        }
    }
    int16_t *scratch = SND_Scratch();
    const bool plain = FitsUnclamped(leftvol, rightvol);
    for (int i = 0; i < count;) {
        int len = length(chunk);
        if (len <= 0) return;
        if (!SND_ScratchHolds(sc, number)) {
            if (adpcm) {
                adpcm_state_t state = chunk->adpcm;
                S_AdpcmDecode((const byte *)chunk->sndChunk, ADPCM_CHUNK_SAMPLES, scratch, &state);
            } else {
                S_WaveletDecode((const byte *)chunk->sndChunk, len, scratch);
            }
            SND_ScratchSet(sc, number);
        }
        int run = std::min(count - i, len - sampleOffset);
        if (plain) AddPlain(scratch + sampleOffset, run, leftvol, rightvol, samp + i);
        else AddSaturating(scratch + sampleOffset, run, leftvol, rightvol, samp + i);
        i += run;
        sampleOffset += run;
        if (sampleOffset >= len) {
            sampleOffset = 0;
            if (chunk->next) {
                chunk = chunk->next;
                number++;
            } else {
                chunk = sc->soundData;
                number = 0;
            }
        }
    }
}

// Mu-law: each byte through the table; the last chunk holds only its count.
static void S_PaintChannelMuLaw(const channel_t *ch, const sfx_t *sc, int count, int sampleOffset,
                                int bufferOffset) {
    int64_t leftvol = ch->leftvol * mix.snd_vol;
    int64_t rightvol = ch->rightvol * mix.snd_vol;
    portable_samplepair_t *samp = &mix.paintbuffer[bufferOffset];
    const int16_t *table = S_MuLawTable();
    FitsUnclamped(leftvol, rightvol);  // saturates every add, but takes its share of the headroom
    auto next = [sc](const sndBuffer *c) { return c->next ? c->next : sc->soundData; };

    const sndBuffer *chunk = sc->soundData;
    for (int guard = 0; sampleOffset >= S_ChunkBytes(chunk); guard++) {
        if (S_ChunkBytes(chunk) == 0 || guard > 1 << 20) return;
        sampleOffset -= S_ChunkBytes(chunk);
        chunk = next(chunk);
    }
    if (!ch->doppler || ch->dopplerScale == 1.0f) {
        for (int i = 0; i < count; i++) {
            int len = S_ChunkBytes(chunk);
            if (!len) return;
            int64_t data = table[((const byte *)chunk->sndChunk)[sampleOffset]];
            Accumulate(samp[i].left, (data * leftvol) >> 8);
            Accumulate(samp[i].right, (data * rightvol) >> 8);
            if (++sampleOffset >= len) {
                sampleOffset = 0;
                chunk = next(chunk);
            }
        }
        return;
    }
    float pos = (float)sampleOffset;
    for (int i = 0; i < count; i++) {
        int len = S_ChunkBytes(chunk);
        if (!len) return;
        int at = std::min((int)pos, len - 1);
        int64_t data = table[((const byte *)chunk->sndChunk)[at]];
        Accumulate(samp[i].left, (data * leftvol) >> 8);
        Accumulate(samp[i].right, (data * rightvol) >> 8);
        pos += ch->dopplerScale;
        if (pos >= (float)len) {
            chunk = next(chunk);
            pos = 0;
        }
    }
}

static void S_PaintChannel(const channel_t *ch, const sfx_t *sc, int count, int sampleOffset, int bufferOffset) {
    switch (sc->soundCompressionMethod) {
    case SND_METHOD_ADPCM:
        S_PaintChannelDecoded(ch, sc, count, sampleOffset, bufferOffset, true);
        return;
    case SND_METHOD_DAUB4:
        S_PaintChannelDecoded(ch, sc, count, sampleOffset, bufferOffset, false);
        return;
    case SND_METHOD_MULAW:
        S_PaintChannelMuLaw(ch, sc, count, sampleOffset, bufferOffset);
        return;
    default:
        S_PaintChannelFrom16(ch, sc, count, sampleOffset, bufferOffset);
    }
}

/* ------------------------------------------------------------ transfer */

static inline int16_t Clamp16(int32_t v) { return (int16_t)std::clamp(v >> 8, -32768, 32767); }

static void S_TransferStereo16(int endtime) {
    int16_t *out = (int16_t *)dma.buffer;
    int pairs = dma.samples >> 1;
    const int32_t *src = &mix.paintbuffer[0].left;
    int ls = s_paintedtime;
    while (ls < endtime) {
        int lpos = ls & (pairs - 1);
        int run = std::min(pairs - lpos, endtime - ls);
        int16_t *dst = out + 2 * lpos;
        for (int k = 0; k < 2 * run; k++) dst[k] = Clamp16(src[k]);
        src += 2 * run;
        ls += run;
    }
}

static void S_TransferOther(int endtime) {
    int64_t count = (int64_t)(endtime - s_paintedtime) * dma.channels;
    int64_t mask = dma.samples - 1;
    int64_t idx = ((int64_t)s_paintedtime * dma.channels) & mask;
    int step = 3 - dma.channels;  // mono takes the left values only
    const int32_t *p = &mix.paintbuffer[0].left;
    if (dma.samplebits == 16) {
        int16_t *out = (int16_t *)dma.buffer;
        for (; count > 0; count--, p += step, idx = (idx + 1) & mask) out[idx] = Clamp16(*p);
    } else {
        byte *out = dma.buffer;
        for (; count > 0; count--, p += step, idx = (idx + 1) & mask) {
            int32_t v = *p;
            out[idx] = v >= 0x800000 ? 255 : v < -0x800000 ? 0 : (byte)((v >> 16) + 128);
        }
    }
}

static void S_TransferPaintBuffer(int endtime) {
    if (!dma.buffer) return;  // the lock failed: this pass paints nothing
    if (s_testsound->integer) {
        for (int i = 0; i < endtime - s_paintedtime; i++) {
            int32_t v = (int32_t)(sin((double)(s_paintedtime + i) * 0.1) * 20000 * 256);
            mix.paintbuffer[i].left = mix.paintbuffer[i].right = v;
        }
    }
    if (dma.samplebits == 16 && dma.channels == 2)
        S_TransferStereo16(endtime);
    else
        S_TransferOther(endtime);
}

/* -------------------------------------------------------------- passes */

// Starts the pass with the raw ring's samples, and its headroom with
// what their largest leaves.
static void S_PaintRaw(int end) {
    int n = end - s_paintedtime;
    mix.headroom = INT32_MAX;
    if (s_rawend < s_paintedtime) {
        memset(mix.paintbuffer, 0, (size_t)n * sizeof(portable_samplepair_t));
        return;
    }
    int stop = std::min(end, s_rawend);
    int i = s_paintedtime;
    int64_t loudest = 0;
    for (; i < stop; i++) {
        const portable_samplepair_t &raw = s_rawsamples[i & (MAX_RAW_SAMPLES - 1)];
        loudest = std::max({loudest, std::abs((int64_t)raw.left), std::abs((int64_t)raw.right)});
        mix.paintbuffer[i - s_paintedtime] = raw;
    }
    for (; i < end; i++) mix.paintbuffer[i - s_paintedtime] = {0, 0};
    mix.headroom -= loudest;
}

static void S_PaintOneShots(int end) {
    for (const channel_t &ch : s_channels) {
        const sfx_t *sc = ch.thesfx;
        if (!sc || (ch.leftvol < 1 && ch.rightvol < 1)) continue;
        // A paged-out or default sound has no samples to give.
        if (!sc->soundData) continue;
        int64_t offset = (int64_t)s_paintedtime - ch.startSample;
        int64_t count = end - s_paintedtime;
        int bufferOffset = 0;
        // A start beyond the paint position (the lead was shortened) waits for it.
        if (offset < 0) {
            if (-offset >= count) continue;
            bufferOffset = (int)-offset;
            count += offset;
            offset = 0;
        }
        if (offset + count > sc->soundLength) count = sc->soundLength - offset;
        if (count > 0) S_PaintChannel(&ch, sc, (int)count, (int)offset, bufferOffset);
    }
}

static void S_PaintLoops(int end) {
    for (int i = 0; i < numLoopChannels; i++) {
        const channel_t *ch = &loop_channels[i];
        const sfx_t *sc = ch->thesfx;
        if (!sc || !sc->soundData || sc->soundLength <= 0 || (!ch->leftvol && !ch->rightvol)) continue;
        // The loop wraps seamlessly: paint to the sound's end, then from its start.
        for (int t = s_paintedtime; t < end;) {
            int offset = t % sc->soundLength;
            int count = std::min(sc->soundLength - offset, end - t);
            S_PaintChannel(ch, sc, count, offset, t - s_paintedtime);
            t += count;
        }
    }
}

void S_PaintChannels(int endtime) {
    double vol = std::clamp((double)s_volume->value * 255.0, (double)INT32_MIN, (double)INT32_MAX);
    mix.snd_vol = (int64_t)vol;
    while (s_paintedtime < endtime) {
        int end = std::min(endtime, s_paintedtime + PAINTBUFFER_SIZE);
        S_PaintRaw(end);
        S_PaintOneShots(end);
        S_PaintLoops(end);
        S_TransferPaintBuffer(end);
        s_paintedtime = end;
    }
}
