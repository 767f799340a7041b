// Fuzz target of S_RawSamples: count, rate, width, channels and volume come
// from the input's first 16 bytes, the samples from the rest (the count cut
// to what the rest holds, as callers guarantee). Unreadable layouts must be
// refused; readable ones add no more samples than the rate gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twsound::Start("fuzz_sound_raw");
    (void)ready;
    if (size < 16) return 0;
    twsound::KeepClockInRange();
    int32_t count, rate;
    float volume;
    memcpy(&count, data, 4);
    memcpy(&rate, data + 4, 4);
    int width = (int8_t)data[8], channels = (int8_t)data[9];
    memcpy(&volume, data + 12, 4);
    const uint8_t *samples = data + 16;
    size_t bytes = size - 16;
    bool readable = (width == 1 || width == 2) && (channels == 1 || channels == 2);
    if (readable) {
        int64_t most = (int64_t)(bytes / (size_t)(width * channels));
        if (count > most) count = (int32_t)most;
    } else {
        count = count % 64;  // must be refused whatever it is
    }
    if (count > 40000) count = 40000;

    S_StopBackgroundTrack();  // the raw end back to 0, so it never runs out of range
    twsound::Frame(data[10]);
    int before = std::max(s_rawend, s_paintedtime);  // a stream that ran dry restarts at the paint position
    S_RawSamples(count, rate, width, channels, samples, volume);
    int added = s_rawend - before;
    if (!readable || rate <= 0 || count < 0) {
        FUZZ_CHECK(added <= 0);
    } else {
        int64_t most = (int64_t)count * dma.speed / rate + 2;
        FUZZ_CHECK(added >= 0 && added <= most);
    }
    twsound::Frame(data[11] * 16);
    return 0;
}
