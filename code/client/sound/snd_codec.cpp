// The sample codecs a sound's buffers may hold besides 16-bit PCM: IMA
// ADPCM (4096 samples per buffer, the state at its start stored beside the
// codes), mu-law bytes, and a Daubechies-4 wavelet pyramid whose
// coefficients are stored as mu-law bytes (2048 per buffer). Loading never
// makes them; the painters accept them, so both directions live here.
#include <algorithm>
#include <cmath>

#include "client/sound/snd_local.h"

/* -------------------------------------------------------------- mu-law */

static struct {
    int16_t mulaw[256];
    bool built;
} codec;

int16_t S_MuLawDecode(byte u) {
    int m = ~u & 15;
    int e = ((u >> 4) & 7) ^ 7;
    int t = (m | 16) << (e + 3);
    return (int16_t)((u & 0x80) ? 132 - t : t - 132);
}

const int16_t *S_MuLawTable(void) {
    if (!codec.built) {
        for (int i = 0; i < 256; i++) codec.mulaw[i] = S_MuLawDecode((byte)i);
        codec.built = true;
    }
    return codec.mulaw;
}

byte S_MuLawEncode(int16_t x) {
    int v = x < 0 ? -(int)x : x;
    v = std::min(v + 132, 32767);
    int b = 0;
    for (int top = v >> 7; top; top >>= 1) b++;
    int code = (x >= 0 ? 0x80 : 0) | ((v >> (b + 2)) & 15) | ((b - 1) << 4);
    return (byte)(code ^ 0xFF);
}

void S_MuLawEncodeSound(const int16_t *in, int n, byte *out) {
    int a = 0;
    for (int i = 0; i < n; i++) {
        a = std::clamp(a + in[i], -32768, 32767);
        out[i] = S_MuLawEncode((int16_t)a);
        a -= S_MuLawDecode(out[i]);
    }
}

/* --------------------------------------------------------------- ADPCM */

static const int adpcmSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
static const int adpcmIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// One code applied to the state; the new prediction.
static int S_AdpcmStep(adpcm_state_t *st, int code) {
    int index = std::clamp((int)st->index, 0, 88);
    int step = adpcmSteps[index];
    int diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    int pred = std::clamp(st->sample + ((code & 8) ? -diff : diff), -32768, 32767);
    st->sample = (int16_t)pred;
    st->index = (int8_t)std::clamp(index + adpcmIndexAdjust[code & 7], 0, 88);
    return pred;
}

void S_AdpcmEncode(const int16_t *in, int n, byte *out, adpcm_state_t *state) {
    for (int i = 0; i < n; i++) {
        int step = adpcmSteps[std::clamp((int)state->index, 0, 88)];
        int diff = in[i] - state->sample;
        int code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        if (diff >= step) {
            code |= 4;
            diff -= step;
        }
        if (diff >= step >> 1) {
            code |= 2;
            diff -= step >> 1;
        }
        if (diff >= step >> 2) code |= 1;
        S_AdpcmStep(state, code);
        if (i & 1)
            out[i >> 1] |= (byte)code;
        else
            out[i >> 1] = (byte)(code << 4);
    }
}

void S_AdpcmDecode(const byte *in, int n, int16_t *out, adpcm_state_t *state) {
    for (int i = 0; i < n; i++) {
        int code = (i & 1) ? in[i >> 1] & 15 : in[i >> 1] >> 4;
        out[i] = (int16_t)S_AdpcmStep(state, code);
    }
}

/* ------------------------------------------------------------- wavelet */

static const float D4_C0 = 0.4829629131445341f, D4_C1 = 0.8365163037378079f, D4_C2 = 0.2241438680420134f,
                   D4_C3 = -0.1294095225512604f;

// One level over the first n values (n even, at least 4), wrapping at the
// end; smooth half first, detail half after.
static void S_Daub4Step(float *a, int n, bool forward) {
    float w[SND_DECODE_SAMPLES];
    int nh = n / 2;
    if (forward) {
        for (int i = 0, j = 0; i < nh; i++, j += 2) {
            float x0 = a[j], x1 = a[j + 1], x2 = a[(j + 2) % n], x3 = a[(j + 3) % n];
            w[i] = D4_C0 * x0 + D4_C1 * x1 + D4_C2 * x2 + D4_C3 * x3;
            w[i + nh] = D4_C3 * x0 - D4_C2 * x1 + D4_C1 * x2 - D4_C0 * x3;
        }
    } else {
        for (int i = 0; i < nh; i++) {
            int p = (i + nh - 1) % nh;  // the pair before, wrapping
            float s0 = a[p], d0 = a[p + nh], s1 = a[i], d1 = a[i + nh];
            w[2 * i] = D4_C2 * s0 + D4_C1 * d0 + D4_C0 * s1 + D4_C3 * d1;
            w[2 * i + 1] = D4_C3 * s0 - D4_C0 * d0 + D4_C1 * s1 - D4_C2 * d1;
        }
    }
    std::copy(w, w + n, a);
}

// Three levels from n down to n/4 (fewer when the lengths fall below 4);
// an odd length leaves its last value where it is.
static int S_Daub4Levels(int n, int lengths[3]) {
    int levels = 0;
    for (int len = n; levels < 3; len /= 2) {
        int even = len & ~1;
        if (even < 4) break;
        lengths[levels++] = even;
        len = even;
    }
    return levels;
}

void S_Daub4Forward(float *data, int n) {
    int lengths[3];
    int levels = S_Daub4Levels(std::min(n, SND_DECODE_SAMPLES), lengths);
    for (int i = 0; i < levels; i++) S_Daub4Step(data, lengths[i], true);
}

void S_Daub4Inverse(float *data, int n) {
    int lengths[3];
    int levels = S_Daub4Levels(std::min(n, SND_DECODE_SAMPLES), lengths);
    for (int i = levels - 1; i >= 0; i--) S_Daub4Step(data, lengths[i], false);
}

void S_WaveletEncode(const int16_t *in, int n, byte *out) {
    float f[SND_DECODE_SAMPLES];
    n = std::min(n, SND_DECODE_SAMPLES);
    for (int i = 0; i < n; i++) f[i] = in[i];
    S_Daub4Forward(f, n);
    for (int i = 0; i < n; i++) out[i] = S_MuLawEncode((int16_t)std::clamp(f[i], -32768.0f, 32767.0f));
}

void S_WaveletDecode(const byte *in, int n, int16_t *out) {
    float f[SND_DECODE_SAMPLES];
    n = std::min(n, SND_DECODE_SAMPLES);
    const int16_t *table = S_MuLawTable();
    for (int i = 0; i < n; i++) f[i] = table[in[i]];
    S_Daub4Inverse(f, n);
    for (int i = 0; i < n; i++) out[i] = (int16_t)std::clamp(f[i], -32768.0f, 32767.0f);
}
