// The engine's random generator. A linear congruential generator with a
// 15-bit output: the range every "random" rule in the engine assumes.
#include "random.h"

static struct {
    uint32_t state = 1;
} rnd;

void Rand_Seed(uint32_t seed) { rnd.state = seed; }

int Rand_Next(void) {
    rnd.state = rnd.state * 214013u + 2531011u;
    return (int)((rnd.state >> 16) & RAND_MAX_15);
}

float Rand_Float(void) { return (float)Rand_Next() / (float)RAND_MAX_15; }

float Rand_Crandom(void) { return 2.0f * (Rand_Float() - 0.5f); }
