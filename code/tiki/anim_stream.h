// The rest of an animation's bit stream decoded in one pass.
//
// Every field of an animation body is whole bytes, so from any point on the
// body is just a run of fixed-code bytes. Decoding that run at once, on
// several independent chains, is far faster than the message's reads, which
// wait on each code's length before the next can start. The result is
// exactly what the message's byte reads would give: the same bytes, the same
// point where the data ends, and the same bit positions in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/types.h"

typedef struct msg_t msg_t;

typedef struct AnimStream {
    // Decoded bytes, `length` of them in a buffer of `room` that grows
    // without clearing; from `valid` on, 0xFF as a read past the data gives.
    std::unique_ptr<byte[]> bytes;
    size_t length = 0, room = 0;
    size_t valid = 0;  // bytes read before the first read past the data
    int64_t startBit = 0;     // the message's position before the first byte
    int32_t startReadcount = 0;
    size_t cursize = 0;
    std::vector<std::pair<size_t, int64_t>> marks;  // (byte, bit position before it), ascending
    const byte *data = nullptr;
} AnimStream;

// Decodes everything from the message's position to the end of its data.
void AnimStream_Decode(const msg_t *msg, AnimStream *out);

// The bit position before byte `index` (at most `valid`).
int64_t AnimStream_BitBefore(const AnimStream *s, size_t index);

// The bytes [at, at + n), padded with 0xFF past the data.
const byte *AnimStream_Bytes(AnimStream *s, size_t at, size_t n);

// A signed 16-bit field at `at`, -1 when any of it lies past the data.
int AnimStream_Short(const AnimStream *s, size_t at);

// Leaves the message as if `count` bytes had been read from it.
void AnimStream_Seek(const AnimStream *s, size_t count, msg_t *msg);
