// The engine's random generator. A linear congruential generator with a
// 15-bit output: the range every "random" rule in the engine assumes.
#include "random.h"

static randState_t rnd = {1};

void Rand_Seed(uint32_t seed) { rnd.state = seed; }

int Rand_NextFrom(randState_t *state) {
    state->state = state->state * 214013u + 2531011u;
    return (int)((state->state >> 16) & RAND_MAX_15);
}

int Rand_Next(void) { return Rand_NextFrom(&rnd); }

float Rand_Float(void) { return (float)Rand_Next() / (float)RAND_MAX_15; }

float Rand_Crandom(void) { return 2.0f * (Rand_Float() - 0.5f); }
