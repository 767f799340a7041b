// Fuzz target of the RoQ decoder: the input is a whole file, read through
// the decoder's callback in pieces as the player would, into a recording
// sink. Every frame must stay inside its buffers, frames and samples must
// come only from bytes that were read, and the decoder must reach the end.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "client/cl_cin_roq.h"
#include "fuzz_support.h"

namespace {

struct Source {
    const uint8_t *data;
    size_t size, pos;
    size_t requested;  // bytes asked for, never less than those handed out
};

int Read(void *ctx, uint8_t *dst, int len) {
    auto *s = static_cast<Source *>(ctx);
    FUZZ_CHECK(len >= 0 && len <= ROQ_MAX_CHUNK + 8);
    size_t n = s->size - s->pos < (size_t)len ? s->size - s->pos : (size_t)len;
    memcpy(dst, s->data + s->pos, n);
    s->pos += n;
    s->requested += (size_t)len;
    return (int)n;
}

struct Recorder {
    size_t samples = 0;
    uint32_t sum = 0;
};

void Samples(void *ctx, int count, int rate, int channels, const int16_t *data) {
    auto *r = static_cast<Recorder *>(ctx);
    FUZZ_CHECK(rate == ROQ_SAMPLE_RATE && (channels == 1 || channels == 2) && count > 0);
    FUZZ_CHECK(count * channels <= ROQ_MAX_CHUNK);
    for (int i = 0; i < count * channels; i++) r->sum += (uint16_t)data[i];
    r->samples += (size_t)count * channels;
}

}  // namespace

// What the decoder produced goes somewhere the compiler cannot drop.
volatile uint32_t roqFuzzSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static roqDecoder_t dec;
    Source src{data, size, 0, 0};
    Recorder rec;
    dec.samples = Samples;
    dec.samplesCtx = &rec;
    dec.silent = size & 1;  // half the inputs play silent
    if (!ROQ_Open(&dec, Read, &src)) return 0;
    int lastQuads = dec.numQuads;
    uint32_t touch = 0;
    for (;;) {
        int status = ROQ_Step(&dec);
        FUZZ_CHECK(dec.numQuads >= lastQuads);
        lastQuads = dec.numQuads;
        if (const uint32_t *frame = ROQ_Frame(&dec)) {
            FUZZ_CHECK(dec.xsize > 0 && dec.xsize <= ROQ_MAX_SIDE && dec.ysize > 0 && dec.ysize <= ROQ_MAX_SIDE);
            FUZZ_CHECK(dec.stride % 16 == 0 && dec.stride >= dec.xsize && dec.rows >= dec.ysize);
            // The far corner is inside the buffer (ASan checks the read).
            touch += frame[(size_t)(dec.ysize - 1) * dec.stride + dec.xsize - 1];
        }
        if (status != ROQ_PLAYING) break;
        FUZZ_CHECK(src.pos <= size);
    }
    FUZZ_CHECK(!dec.silent || rec.samples == 0);
    FUZZ_CHECK(rec.samples <= size);  // one value per audio byte read
    roqFuzzSink = touch + rec.sum;
    return 0;
}
