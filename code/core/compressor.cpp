// LZO1X-1 block compression, its decoder and self-test, and the memory
// helpers of the event pool and the TIKI loader.
//
// The compressor is LZO1X-1 in its fast form: a multiplicative hash of the
// next four bytes picks one of 16384 dictionary slots of input offsets, the
// one candidate there is taken when its four bytes agree, and the match is
// coded as M2, M3 or M4, so any LZO1X decoder reads its output. Runs
// without a match step further and further, so incompressible input passes
// quickly.
// The decoder checks every read and write against its buffers, since a
// stream that is not our own output may say anything.
#include "core/compressor.h"

#include <cstdio>
#include <cstring>

#include "core/zone.h"

#define M2_MAX_LEN 8
#define M4_MAX_LEN 9
#define M2_MAX_OFFSET 0x0800
#define M3_MAX_OFFSET 0x4000
#define M4_MAX_OFFSET 0xbfff
#define M3_MARKER 32
#define M4_MARKER 16
#define DICT_SIZE 16384
#define DICT_MASK (DICT_SIZE - 1)

static struct {
    // The low 16 bits of input offsets; shared, so the compressor is not
    // reentrant. A slot names the candidate at the distance its bits give
    // below 64 KB back; an older entry names some other earlier byte, which
    // the four-byte check accepts only when it matches as well.
    uint16_t dict[DICT_SIZE];
} lz;

LZ77Compressor g_lz77;

/* ------------------------------------------------------------ helpers */

static inline uint32_t Load32(const unsigned char *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// The top 14 bits of the four bytes times an odd constant.
static inline size_t Hash(uint32_t fourBytes) { return (size_t)((fourBytes * 0x1824429du) >> (32 - 14)) & DICT_MASK; }

// Copies n literal bytes; short runs in two 8-byte moves when both sides
// have room (the output always does: a match and the final literals and
// end marker follow).
static inline unsigned char *CopyLiterals(unsigned char *op, const unsigned char *ii, size_t n,
                                          const unsigned char *inEnd) {
    if (n <= 16 && inEnd - ii >= 16) {
        memcpy(op, ii, 8);
        memcpy(op + 8, ii + 8, 8);
    } else {
        memcpy(op, ii, n);
    }
    return op + n;
}

// How many bytes from a and b agree, b running up to end (a lies before b).
static inline size_t CommonLength(const unsigned char *a, const unsigned char *b, const unsigned char *end) {
    const unsigned char *start = b;
    while (end - b >= 8) {
        uint64_t x, y;
        memcpy(&x, a, 8);
        memcpy(&y, b, 8);
        if (x != y) return (size_t)(b - start) + (size_t)(__builtin_ctzll(x ^ y) >> 3);
        a += 8;
        b += 8;
    }
    while (b < end && *a == *b) a++, b++;
    return (size_t)(b - start);
}

// Writes a literal-run length in the LZO1X form that follows a match: the
// count itself (1 to 3) goes into the low bits of the byte two back.
static unsigned char *StoreRunLength(unsigned char *op, size_t t) {
    if (t <= 3) {
        op[-2] |= (unsigned char)t;
    } else if (t <= 18) {
        *op++ = (unsigned char)(t - 3);
    } else {
        size_t tt = t - 18;
        *op++ = 0;
        // A remainder of exactly 255 is one byte 255: a zero remainder would
        // be read back as another 255.
        while (tt > 255) {
            tt -= 255;
            *op++ = 0;
        }
        *op++ = (unsigned char)tt;
    }
    return op;
}

/* --------------------------------------------------------- compression */

size_t LZ77Compressor::CompressorCore(const unsigned char *in, size_t inLen, unsigned char *out, size_t *outLen) {
    const unsigned char *const inEnd = in + inLen;
    const unsigned char *const ipEnd = in + inLen - M2_MAX_LEN - 5;
    const unsigned char *ip = in + 4;
    const unsigned char *ii = in;
    unsigned char *op = out;

    memset(lz.dict, 0, sizeof(lz.dict));

    for (;;) {
        uint32_t here = Load32(ip);
        size_t index = Hash(here);
        uint16_t at = (uint16_t)(ip - in);
        size_t mOff = (uint16_t)(at - lz.dict[index]);
        const unsigned char *mPos = ip - mOff;
        lz.dict[index] = at;
        // One test for a distance of 1 to M4_MAX_OFFSET and four equal bytes
        // (mPos is always inside the input, so the load is safe).
        if (((Load32(mPos) ^ here) | (uint32_t)(mOff - 1 >= M4_MAX_OFFSET)) != 0) {
            // The longer the run without a match, the further the next probe
            // skips: incompressible input passes quickly.
            ip += 1 + ((size_t)(ip - ii) >> 5);
            if (ip >= ipEnd) break;
            continue;
        }

        // Literals since the last match.
        if (ip > ii) {
            size_t t = (size_t)(ip - ii);
            op = StoreRunLength(op, t);
            op = CopyLiterals(op, ii, t, inEnd);
            ii = ip;
        }

        // Code the match: up to 8 bytes it is short (M2 near, else M3/M4),
        // longer ones carry an extended length.
        ip = ip + 4 + CommonLength(mPos + 4, ip + 4, inEnd);
        size_t mLen = (size_t)(ip - ii);
        if (mLen <= M2_MAX_LEN) {
            if (mOff <= M2_MAX_OFFSET) {
                mOff -= 1;
                *op++ = (unsigned char)(((mLen - 1) << 5) | ((mOff & 7) << 2));
                *op++ = (unsigned char)(mOff >> 3);
            } else if (mOff <= M3_MAX_OFFSET) {
                mOff -= 1;
                *op++ = (unsigned char)(M3_MARKER | (mLen - 2));
                *op++ = (unsigned char)((mOff & 63) << 2);
                *op++ = (unsigned char)(mOff >> 6);
            } else {
                mOff -= 0x4000;
                *op++ = (unsigned char)(M4_MARKER | ((mOff & 0x4000) >> 11) | (mLen - 2));
                *op++ = (unsigned char)((mOff & 63) << 2);
                *op++ = (unsigned char)(mOff >> 6);
            }
        } else {
            bool longLen = false;
            if (mOff <= M3_MAX_OFFSET) {
                mOff -= 1;
                if (mLen <= 33) {
                    *op++ = (unsigned char)(M3_MARKER | (mLen - 2));
                } else {
                    mLen -= 33;
                    *op++ = M3_MARKER;
                    longLen = true;
                }
            } else {
                mOff -= 0x4000;
                if (mLen <= M4_MAX_LEN) {
                    *op++ = (unsigned char)(M4_MARKER | ((mOff & 0x4000) >> 11) | (mLen - 2));
                } else {
                    mLen -= M4_MAX_LEN;
                    *op++ = (unsigned char)(M4_MARKER | ((mOff & 0x4000) >> 11));
                    longLen = true;
                }
            }
            if (longLen) {
                while (mLen > 255) {
                    mLen -= 255;
                    *op++ = 0;
                }
                *op++ = (unsigned char)mLen;
            }
            *op++ = (unsigned char)((mOff & 63) << 2);
            *op++ = (unsigned char)(mOff >> 6);
        }
        ii = ip;
        if (ip >= ipEnd) break;
    }
    *outLen = (size_t)(op - out);
    return (size_t)(inEnd - ii);
}

int LZ77Compressor::Compress(const unsigned char *in, size_t inLen, unsigned char *out, size_t *outLen) {
    unsigned char *op = out;
    size_t t;
    if (inLen <= M2_MAX_LEN + 5) {
        t = inLen;
    } else {
        size_t written;
        t = CompressorCore(in, inLen, out, &written);
        op += written;
    }
    if (t > 0) {
        const unsigned char *ii = in + inLen - t;
        if (op == out && t <= 238) {
            *op++ = (unsigned char)(17 + t);
        } else {
            op = StoreRunLength(op, t);
        }
        memcpy(op, ii, t);
        op += t;
    }
    *op++ = M4_MARKER | 1;
    *op++ = 0;
    *op++ = 0;
    *outLen = (size_t)(op - out);
    return 0;
}

/* ------------------------------------------------------- decompression */

int LZ77Compressor::Decompress(const unsigned char *in, size_t inLen, unsigned char *out, size_t *outLen) {
    const size_t cap = *outLen;
    size_t ip = 0, op = 0, t = 0, dist = 0;
    int result = LZ77_OK;
    *outLen = 0;

// Every read and copy is checked; a failure records its result and stops.
#define NEED_IP(n) if (inLen - ip < (size_t)(n)) { result = LZ77_INPUT_OVERRUN; goto done; }
#define NEED_OP(n) if (cap - op < (size_t)(n)) { result = LZ77_OUTPUT_OVERRUN; goto done; }
#define NEED_LB(d) if ((d) > op || (d) == 0) { result = LZ77_LOOKBEHIND_OVERRUN; goto done; }
// A run of zero bytes extends a length by 255 each; bounded by the input.
#define READ_LONG_LENGTH(base) \
    do { \
        NEED_IP(1); \
        while (in[ip] == 0) { t += 255; ip++; NEED_IP(1); } \
        t += (base) + in[ip++]; \
    } while (0)

    NEED_IP(1);
    if (in[ip] > 17) {
        t = (size_t)in[ip++] - 17;
        if (t < 4) goto match_next;
        NEED_OP(t);
        NEED_IP(t);
        memcpy(out + op, in + ip, t);
        op += t;
        ip += t;
        goto first_literal_run;
    }

    for (;;) {
        NEED_IP(1);
        t = in[ip++];
        if (t >= 16) goto match;
        if (t == 0) READ_LONG_LENGTH(15);
        NEED_OP(t + 3);
        NEED_IP(t + 3);
        memcpy(out + op, in + ip, t + 3);
        op += t + 3;
        ip += t + 3;

    first_literal_run:
        NEED_IP(1);
        t = in[ip++];
        if (t >= 16) goto match;
        NEED_IP(1);
        dist = 1 + M2_MAX_OFFSET + (t >> 2) + ((size_t)in[ip++] << 2);
        NEED_LB(dist);
        NEED_OP(3);
        for (int i = 0; i < 3; i++, op++) out[op] = out[op - dist];
        goto match_done;

        for (;;) {
        match:
            if (t >= 64) {
                NEED_IP(1);
                dist = 1 + ((t >> 2) & 7) + ((size_t)in[ip++] << 3);
                t = (t >> 5) - 1;
            } else if (t >= 32) {
                t &= 31;
                if (t == 0) READ_LONG_LENGTH(31);
                NEED_IP(2);
                dist = 1 + ((size_t)in[ip] >> 2) + ((size_t)in[ip + 1] << 6);
                ip += 2;
            } else if (t >= 16) {
                size_t high = (t & 8) << 11;
                t &= 7;
                if (t == 0) READ_LONG_LENGTH(7);
                NEED_IP(2);
                dist = high + ((size_t)in[ip] >> 2) + ((size_t)in[ip + 1] << 6);
                ip += 2;
                if (dist == 0) goto eof_found;
                dist += 0x4000;
            } else {
                NEED_IP(1);
                dist = 1 + (t >> 2) + ((size_t)in[ip++] << 2);
                NEED_LB(dist);
                NEED_OP(2);
                for (int i = 0; i < 2; i++, op++) out[op] = out[op - dist];
                goto match_done;
            }
            NEED_LB(dist);
            NEED_OP(t + 2);
            // A match may overlap the bytes it produces: eight at a time only
            // when it reaches back at least eight, with room for the last
            // eight to run over; else byte by byte.
            if (dist >= 8 && cap - op >= t + 2 + 8) {
                unsigned char *d = out + op;
                const unsigned char *from = d - dist;
                for (size_t i = 0; i < t + 2; i += 8) memcpy(d + i, from + i, 8);
                op += t + 2;
            } else {
                for (size_t i = 0; i < t + 2; i++, op++) out[op] = out[op - dist];
            }

        match_done:
            t = in[ip - 2] & 3;
            if (t == 0) break;
        match_next:
            NEED_OP(t);
            NEED_IP(t + 1);
            memcpy(out + op, in + ip, t);
            op += t;
            ip += t;
            t = in[ip++];
        }
    }

eof_found:
    result = ip == inLen ? LZ77_OK : LZ77_INPUT_NOT_CONSUMED;
done:
    *outLen = op;
    return result;
#undef NEED_IP
#undef NEED_OP
#undef NEED_LB
#undef READ_LONG_LENGTH
}

/* ----------------------------------------------------------- self-test */

void LZ77_CompressionTest(void) {
    static unsigned char plain[262144];
    static unsigned char packed[262144 + 262144 / 16 + 67];
    memset(plain, 0, sizeof(plain));
    size_t packedLen = 0;
    if (g_lz77.Compress(plain, sizeof(plain), packed, &packedLen) != 0) {
        fputs("Compression Failed!", stdout);
        return;
    }
    printf("Compressed %i bytes into %zi bytes\n", (int)sizeof(plain), packedLen);
    size_t plainLen = sizeof(plain);
    if (g_lz77.Decompress(packed, packedLen, plain, &plainLen) != 0 || plainLen != sizeof(plain)) {
        printf("Decompression got FuBar'd... %i != %zi\n", (int)sizeof(plain), plainLen);
        return;
    }
    printf("Decompressed %zi bytes into %i bytes\n", packedLen, (int)plainLen);
    fputs("Compression Test: Passed", stdout);
    fflush(stdout);
}

/* ----------------------------------------------------- memory helpers */

void *Mem_Alloc(int32_t size) { return Z_Malloc((size_t)size); }

void Mem_Free(void *block) { Z_Free(block); }

TempArena::TempArena() : m_currentBlock(nullptr), m_currentBlockSize(0), m_blockSize(0), m_lastAlloc(0) {}

void *TempArena::NewBlock(size_t size) {
    size_t data = size > m_blockSize ? size : m_blockSize;
    char *block = (char *)Z_Malloc(data + sizeof(char *));
    *(char **)block = m_currentBlock;
    m_currentBlock = block;
    m_currentBlockSize = size;
    m_lastAlloc = 0;
    return block + sizeof(char *);
}

void *TempArena::Alloc(size_t size) {
    if (m_currentBlock && m_currentBlockSize + size <= m_blockSize) {
        m_lastAlloc = m_currentBlockSize;
        m_currentBlockSize += size;
        return m_currentBlock + sizeof(char *) + m_lastAlloc;
    }
    return NewBlock(size);
}

void *TempArena::AllocAligned(size_t size, size_t alignment) {
    if (m_currentBlock && alignment > 1)
        m_currentBlockSize = (m_currentBlockSize + alignment - 1) / alignment * alignment;
    return Alloc(size);
}

void TempArena::FreeAll() {
    while (m_currentBlock) {
        char *prev = *(char **)m_currentBlock;
        Z_Free(m_currentBlock);
        m_currentBlock = prev;
    }
}
