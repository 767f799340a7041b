// Four-dimensional lattice noise for vertex deforms, colour waves and the
// client-game's R_Noise. The tables come from a private instance of the
// engine's generator with a fixed seed, so they are the same in every run
// whatever else has drawn random numbers before.
#include <cstdio>
#include <cmath>

#include "core/random.h"
#include "renderer/render_local.h"

#define NOISE_SIZE 256
#define NOISE_MASK (NOISE_SIZE - 1)

static struct {
    float table[NOISE_SIZE];
    int perm[NOISE_SIZE];
} noise;

void R_NoiseInit(void) {
    randState_t state = {1001};
    for (int i = 0; i < NOISE_SIZE; i++) {
        noise.table[i] = (float)(Rand_NextFrom(&state) / 32767.0) * 2.0f - 1.0f;
        noise.perm[i] = (int)(Rand_NextFrom(&state) / 32767.0 * 255) & NOISE_MASK;
    }
}

static int Perm(int x) { return noise.perm[x & NOISE_MASK]; }

float R_NoiseLattice(int x, int y, int z, int t) {
    return noise.table[Perm(x + Perm(y + Perm(z + Perm(t))))];
}

static float Lerp(float a, float b, float w) { return a * (1 - w) + b * w; }

float R_Noise(float x, float y, float z, float t) {
    int ix = (int)floorf(x), iy = (int)floorf(y), iz = (int)floorf(z), it = (int)floorf(t);
    float fx = x - floorf(x), fy = y - floorf(y), fz = z - floorf(z), ft = t - floorf(t);
    float value[2];
    for (int i = 0; i < 2; i++) {
        float front[4];
        for (int j = 0; j < 4; j++) {
            int dy = j & 1, dz = j >> 1;
            front[j] = Lerp(R_NoiseLattice(ix, iy + dy, iz + dz, it + i),
                            R_NoiseLattice(ix + 1, iy + dy, iz + dz, it + i), fx);
        }
        float nearZ = Lerp(front[0], front[1], fy), farZ = Lerp(front[2], front[3], fy);
        value[i] = Lerp(nearZ, farZ, fz);
    }
    return Lerp(value[0], value[1], ft);
}
