// The sound output the platform offers the mixer: one cyclic buffer that
// plays on its own while the mixer writes ahead of its play position. The
// sound system reaches the card only through these six calls and the `dma`
// description they fill, so any output layer (or a test's memory buffer)
// can stand behind them.
#pragma once

#include "core/types.h"

typedef struct {
    int32_t channels;          // 1 or 2
    int32_t samples;           // whole buffer, all channels counted; a power of two
    int32_t submission_chunk;  // mixing end times are rounded up to a multiple of it
    int32_t samplebits;        // 8 or 16
    int32_t speed;             // samples per second per channel
    byte *buffer;              // the locked buffer while painting
} dma_t;

// Owned by the sound system, filled by SNDDMA_Init.
extern dma_t dma;

qboolean SNDDMA_Init(void);
// Play position in samples, all channels counted; 0 before SNDDMA_Init.
int SNDDMA_GetDMAPos(void);
void SNDDMA_BeginPainting(void);
void SNDDMA_Submit(void);
void SNDDMA_Activate(void);
void SNDDMA_Shutdown(void);
