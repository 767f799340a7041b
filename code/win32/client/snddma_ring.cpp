// The audio callback's copy out of the looping ring: at most two memcpy
// calls per pass, so the device thread spends no time per sample.
#include "win32/client/snddma_ring.h"

#include <cstring>

int SNDDMA_RingCopy(byte *out, int len, const byte *ring, int ringBytes, int cursor) {
    while (len > 0) {
        int run = ringBytes - cursor;
        if (run > len) run = len;
        memcpy(out, ring + cursor, (size_t)run);
        out += run;
        len -= run;
        cursor = (cursor + run) & (ringBytes - 1);
    }
    return cursor;
}
