// The copy the audio device's callback makes from the looping ring the mixer
// paints into. Kept apart from the device code so it can be measured and
// tested without a device.
#pragma once

#include "core/types.h"

// Copies len bytes of the ring of ringBytes (a power of two) starting at
// cursor, wrapping at its end, into out; returns the cursor after them.
int SNDDMA_RingCopy(byte *out, int len, const byte *ring, int ringBytes, int cursor);
