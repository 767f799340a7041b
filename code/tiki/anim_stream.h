// The rest of an animation's bit stream decoded in one pass.
//
// Every field of an animation body is whole bytes, so from any point on the
// body is just a run of fixed-code bytes. Decoding that run at once, on
// several independent chains, is far faster than the message's reads, which
// wait on each code's length before the next can start. The result is
// exactly what the message's byte reads would give: the same bytes, the same
// point where the data ends, and the same bit positions in between.
// A long run is decoded on worker threads in pieces, which can be copied
// into their final records by the threads that decoded them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/types.h"

typedef struct msg_t msg_t;

typedef struct AnimStream {
    // Bytes [at, at + count) of the run, held from `from` in the buffer;
    // decoded as share `share` of the work.
    struct Piece {
        size_t at, from, count;
        int share;
    };
    // Decoded bytes, `length` of them, the first `used` of a buffer of
    // `room` that grows without clearing; from `valid` on, 0xFF as a read
    // past the data gives. In order from the start unless decoded in pieces.
    std::unique_ptr<byte[]> bytes;
    size_t length = 0, used = 0, room = 0;
    std::vector<Piece> pieces;  // ascending, covering the run
    int workers = 1, shares = 1;  // threads the run was decoded on; shares of it
    size_t valid = 0;  // bytes read before the first read past the data
    int64_t startBit = 0;     // the message's position before the first byte
    int32_t startReadcount = 0;
    size_t cursize = 0;
    std::vector<std::pair<size_t, int64_t>> marks;  // (byte, bit position before it), ascending
    const byte *data = nullptr;
    std::shared_ptr<struct AnimChains> chains;  // the decoders' state, kept for the next run
} AnimStream;

// Decodes everything from the message's position to the end of its data.
void AnimStream_Decode(const msg_t *msg, AnimStream *out);
// The same, leaving the bytes in the pieces they were decoded in, for
// AnimStream_Read and AnimStream_Spread (the other readers put them in order).
void AnimStream_DecodeInPieces(const msg_t *msg, AnimStream *out);

// Runs of at least `bytes` (256 KiB unless set) are decoded on worker
// threads, each taking at least half that much.
void AnimStream_SetThreadedBytes(size_t bytes);

// Whether the decoding may use the processor's single-instruction shifts
// (by default where it has them); returns whether it now does.
bool AnimStream_UseShiftInstructions(bool use);

// The bytes [at, at + n) into `to`, 0xFF past the data.
void AnimStream_Read(const AnimStream *s, size_t at, size_t n, byte *to);

// `count` records of `stride` bytes from byte `at`, copied into records of
// `size` bytes at `to`, the rest of each record 0.
typedef struct AnimSpread {
    size_t at, count, stride, size;
    byte *to;
} AnimSpread;
// Called with (spread, first record, records) once every record is copied,
// from any of the worker threads.
typedef std::function<void(size_t, size_t, size_t)> AnimSpreadCheck;

// Copies the spreads (ascending, apart, inside the data) on the workers that
// decoded their bytes, and returns when all are copied and checked.
void AnimStream_Spread(AnimStream *s, const AnimSpread *spreads, size_t n, const AnimSpreadCheck &check);

// The bit position before byte `index` (at most `valid`).
int64_t AnimStream_BitBefore(const AnimStream *s, size_t index);
// A bit position no earlier than that one, mostly found without decoding.
int64_t AnimStream_BitBound(const AnimStream *s, size_t index);

// The bytes [at, at + n), padded with 0xFF past the data.
const byte *AnimStream_Bytes(AnimStream *s, size_t at, size_t n);

// A signed 16-bit field at `at`, -1 when any of it lies past the data.
int AnimStream_Short(const AnimStream *s, size_t at);

// Leaves the message as if `count` bytes had been read from it.
void AnimStream_Seek(const AnimStream *s, size_t count, msg_t *msg);
