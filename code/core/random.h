// The engine's one random generator: 15-bit results (0 to 32767), seedable
// so that tests are repeatable. Nothing in the engine calls rand().
#pragma once

#include <cstdint>

#define RAND_MAX_15 0x7fff

void Rand_Seed(uint32_t seed);
int Rand_Next(void);       // 0 .. 32767
float Rand_Float(void);    // 0 .. 1
float Rand_Crandom(void);  // -1 .. 1

// A private instance of the same generator, for tables that must come out
// the same whatever else has drawn from the shared one.
typedef struct {
    uint32_t state;
} randState_t;
int Rand_NextFrom(randState_t *state);  // 0 .. 32767
