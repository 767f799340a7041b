// A block compressor that writes and reads the LZO1X format with the
// LZO1X-1 algorithm, so that any LZO1X decoder reads its output; and the
// two zone-backed allocation wrappers and the temporary arena.
#pragma once

#include <cstddef>
#include <cstdint>

// Results of LZ77Compressor::Decompress.
enum {
    LZ77_OK = 0,
    LZ77_INPUT_NOT_CONSUMED = -1,  // input remains after the end marker
    LZ77_INPUT_OVERRUN = -2,       // the stream ended before its end marker
    LZ77_OUTPUT_OVERRUN = -3,      // the output would not fit the buffer
    LZ77_LOOKBEHIND_OVERRUN = -4   // a match reaches before the output's start
};

class LZ77Compressor {
public:
    // Compresses inLen bytes into out, which must hold inLen + inLen / 16 + 67
    // bytes; always returns 0.
    int Compress(const unsigned char *in, size_t inLen, unsigned char *out, size_t *outLen);
    // Decompresses into out. *outLen holds the buffer's size on entry and the
    // bytes written on return.
    int Decompress(const unsigned char *in, size_t inLen, unsigned char *out, size_t *outLen);

private:
    size_t CompressorCore(const unsigned char *in, size_t inLen, unsigned char *out, size_t *outLen);
};

// The process-wide compressor.
extern LZ77Compressor g_lz77;

// Self-test: compresses and decompresses 256 KB of zeros, reporting on the
// standard output.
void LZ77_CompressionTest(void);

void *Mem_Alloc(int32_t size);
void Mem_Free(void *block);

// Pieces of zone blocks handed out one after another and freed all at once.
class TempArena {
public:
    TempArena();
    void *Alloc(size_t size);
    void *AllocAligned(size_t size, size_t alignment);
    void FreeAll();
    void SetBlockSize(size_t size) { m_blockSize = size; }

private:
    void *NewBlock(size_t size);
    char *m_currentBlock;  // link to the previous block, then the data
    size_t m_currentBlockSize;  // bytes used in the current block
    size_t m_blockSize;
    size_t m_lastAlloc;
};
