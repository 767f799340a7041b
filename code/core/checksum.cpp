// Checksums: CRC-16/CCITT, the MD4 block checksum of pk3 archives and the
// MD5 file digest.
//
// MD4 (RFC 1320) and MD5 (RFC 1321) are written out here because the engine
// needs their exact framing: the MD4 length field is formed from a 32-bit
// byte count (so inputs of 512 MB or more differ from the RFC), and the MD5
// digest reads a file through the engine's own handles.
#include "core/checksum.h"

#include <cstring>

#include "core/files.h"
#include "core/strutil.h"

/* ------------------------------------------------------------- CRC-16 */

static constexpr unsigned short CRC_INIT_VALUE = 0xffff;

struct CrcTable {
    unsigned short v[256];
};

// Precomputes the effect of shifting one byte through the CRC, highest bit first, at compile time.
// For entry 1, the value 0x0100 reaches 0x8000 after seven shifts, and the eighth pushes the bit
// out and leaves 0x1021.
static constexpr CrcTable CRC_MakeTable() {
    CrcTable t{};
    for (int i = 0; i < 256; i++) {
        unsigned short c = (unsigned short)(i << 8);
        for (int b = 0; b < 8; b++) c = (unsigned short)((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
        t.v[i] = c;
    }
    return t;
}

static constexpr CrcTable crctable = CRC_MakeTable();

void CRC_Start(unsigned short *crcvalue) { *crcvalue = CRC_INIT_VALUE; }

// The table index is the top CRC byte xor the data byte, which stays within 0 to 255. After the
// start value, a byte of 0xFF gives index 0, whose entry is 0, so the CRC becomes 0xFF00.
void CRC_Step(unsigned short *crcvalue, byte data) {
    *crcvalue = (unsigned short)((*crcvalue << 8) ^ crctable.v[(*crcvalue >> 8) ^ data]);
}

unsigned short CRC_Result(unsigned short crcvalue) { return crcvalue; }

// A count of zero or less skips the loop and returns the start value, 0xFFFF.
unsigned short CRC_Block(const byte *start, int count) {
    unsigned short crc;
    CRC_Start(&crc);
    for (int i = 0; i < count; i++) CRC_Step(&crc, start[i]);
    return CRC_Result(crc);
}

/* ---------------------------------------------------------------- MD4 */

namespace {

struct Md4 {
    uint32_t a, b, c, d;
    uint32_t totalBytes;  // a 32-bit count, as the archive checksums expect
};

// The shift s must be 1 to 31, since 0 or 32 would shift a 32-bit value by its full width, which
// is undefined. The callers' constants all lie in that range.
inline uint32_t Rol(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Assembles the word byte by byte, so the result does not depend on the machine's byte order or on
// p being aligned.
inline uint32_t GetLe32(const byte *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void PutLe32(byte *p, uint32_t v) {
    p[0] = (byte)v;
    p[1] = (byte)(v >> 8);
    p[2] = (byte)(v >> 16);
    p[3] = (byte)(v >> 24);
}

// Mixes one 64-byte block into the running state. The rounds work on copies, and the old state is
// added back at the end.
void Md4Block(Md4 *m, const byte *block) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) x[i] = GetLe32(block + 4 * i);
    uint32_t a = m->a, b = m->b, c = m->c, d = m->d;

#define MD4_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define MD4_G(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
#define MD4_H(x, y, z) ((x) ^ (y) ^ (z))
// Each step macro changes only its first argument. The calls below rotate the order of the four
// variables instead of moving their values, so the argument order is part of the algorithm.
#define MD4_R1(a, b, c, d, k, s) a = Rol(a + MD4_F(b, c, d) + x[k], s)
#define MD4_R2(a, b, c, d, k, s) a = Rol(a + MD4_G(b, c, d) + x[k] + 0x5A827999u, s)
#define MD4_R3(a, b, c, d, k, s) a = Rol(a + MD4_H(b, c, d) + x[k] + 0x6ED9EBA1u, s)
    for (int i = 0; i < 16; i += 4) {
        MD4_R1(a, b, c, d, i, 3);
        MD4_R1(d, a, b, c, i + 1, 7);
        MD4_R1(c, d, a, b, i + 2, 11);
        MD4_R1(b, c, d, a, i + 3, 19);
    }
    for (int i = 0; i < 4; i++) {
        MD4_R2(a, b, c, d, i, 3);
        MD4_R2(d, a, b, c, i + 4, 5);
        MD4_R2(c, d, a, b, i + 8, 9);
        MD4_R2(b, c, d, a, i + 12, 13);
    }
    // Starting points for the third round's word order: 0, 8, 4, 12, then 2, 10, 6, 14, then 1, 9,
    // 5, 13, and last 3, 11, 7, 15.
    static const int order3[4] = {0, 2, 1, 3};
    for (int j = 0; j < 4; j++) {
        int i = order3[j];
        MD4_R3(a, b, c, d, i, 3);
        MD4_R3(d, a, b, c, i + 8, 9);
        MD4_R3(c, d, a, b, i + 4, 11);
        MD4_R3(b, c, d, a, i + 12, 15);
    }
#undef MD4_F
#undef MD4_G
#undef MD4_H
#undef MD4_R1
#undef MD4_R2
#undef MD4_R3
    m->a += a;
    m->b += b;
    m->c += c;
    m->d += d;
}

void Md4Digest(const byte *data, size_t len, byte out[16]) {
    Md4 m = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0};
    m.totalBytes = (uint32_t)len;
    size_t done = 0;
    for (; len - done >= 64; done += 64) Md4Block(&m, data + done);

    byte tail[128] = {};
    size_t rest = len - done;
    memcpy(tail, data + done, rest);
    tail[rest] = 0x80;
    // The marker byte and the 8-byte length must fit after the remainder. With 55 bytes left, the
    // marker lands at 55 and the length at 56, filling one block; with 56 left, a second block is
    // needed.
    size_t tailLen = rest < 56 ? 64 : 128;
    PutLe32(tail + tailLen - 8, m.totalBytes << 3);  // high word stays 0
    for (size_t i = 0; i < tailLen; i += 64) Md4Block(&m, tail + i);

    PutLe32(out, m.a);
    PutLe32(out + 4, m.b);
    PutLe32(out + 8, m.c);
    PutLe32(out + 12, m.d);
}

}  // namespace

// Folds the 16-byte digest into 32 bits by xor of its four words. A negative length is hashed as
// empty input.
int32_t Com_BlockChecksum(const void *buffer, int length) {
    byte digest[16];
    Md4Digest((const byte *)buffer, length > 0 ? (size_t)length : 0, digest);
    uint32_t v = GetLe32(digest) ^ GetLe32(digest + 4) ^ GetLe32(digest + 8) ^ GetLe32(digest + 12);
    return (int32_t)v;
}

/* ---------------------------------------------------------------- MD5 */

namespace {

// bits counts the whole input so far, and its byte count modulo 64 is also how much of buffer is
// filled; there is no separate fill counter to keep in step.
struct Md5 {
    uint32_t state[4];
    uint64_t bits;
    byte buffer[64];
};

void Md5Block(uint32_t st[4], const byte *block) {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t x[16];
    for (int i = 0; i < 16; i++) x[i] = GetLe32(block + 4 * i);
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round visits the sixteen words in its own order. Here i = 16 and 17 give words
            // 1 and 6; the next round starts with 5 and 8, the last with 0 and 7.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The order of these moves matters: c must take b before b changes, and the new b needs
        // the old a, which is overwritten last with the saved d.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + Rol(a + f + K[i] + x[g], S[i]);
        a = t;
    }
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

void Md5Init(Md5 *m) {
    m->state[0] = 0x67452301u;
    m->state[1] = 0xefcdab89u;
    m->state[2] = 0x98badcfeu;
    m->state[3] = 0x10325476u;
    m->bits = 0;
}

void Md5Update(Md5 *m, const byte *data, size_t len) {
    // The fill level has to be taken before bits is advanced. With 60 bytes waiting and 10
    // arriving, 4 complete the block and the other 6 start the next one.
    size_t have = (size_t)((m->bits >> 3) & 63);
    m->bits += (uint64_t)len << 3;
    if (have) {
        size_t take = 64 - have < len ? 64 - have : len;
        memcpy(m->buffer + have, data, take);
        data += take;
        len -= take;
        have += take;
        if (have < 64) return;
        Md5Block(m->state, m->buffer);
    }
    for (; len >= 64; data += 64, len -= 64) Md5Block(m->state, data);
    // Reached only when nothing is waiting in the buffer, so the remainder, under 64 bytes, goes
    // to its start.
    memcpy(m->buffer, data, len);
}

void Md5Final(Md5 *m, byte out[16]) {
    // Saved first because the padding goes through Md5Update, which advances the count, while the
    // length field must cover the message alone.
    uint64_t bits = m->bits;
    static const byte pad[64] = {0x80};
    size_t have = (size_t)((bits >> 3) & 63);
    // Pads to 56 bytes modulo 64, at least one byte and at most 64: 55 waiting bytes take 1, 56
    // take 64. The 8 length bytes then complete a block, so the state is final.
    Md5Update(m, pad, have < 56 ? 56 - have : 120 - have);
    byte len[8];
    for (int i = 0; i < 8; i++) len[i] = (byte)(bits >> (8 * i));
    Md5Update(m, len, 8);
    for (int i = 0; i < 4; i++) PutLe32(out + 4 * i, m->state[i]);
}

}  // namespace

// Hashes the optional prefix and then the file, returning upper-case hex. The text sits in a
// static buffer, so it lasts only until the next call; a missing or empty file gives an empty
// string.
const char *Com_MD5File(const char *filename, int length, const char *prefix, int prefixLength) {
    static char result[33];
    result[0] = 0;

    fileHandle_t f;
    int filelen = FS_SV_FOpenFileRead(filename, &f);
    if (!f) return result;
    if (filelen < 1) {
        FS_FCloseFile(f);
        return result;
    }
    // A length of 0 means the whole file, and a larger one is cut to the file's size.
    if (length == 0 || length > filelen) length = filelen;

    Md5 md5;
    Md5Init(&md5);
    if (prefixLength && prefix && *prefix) Md5Update(&md5, (const byte *)prefix, (size_t)prefixLength);

    byte buffer[2048];
    int total = 0;
    for (;;) {
        int want = length - total < (int)sizeof(buffer) ? length - total : (int)sizeof(buffer);
        if (want <= 0) break;
        int r = FS_Read(buffer, want, f);
        if (r < 1) break;
        Md5Update(&md5, buffer, (size_t)r);
        total += r;
        if (r < want) break;
    }
    FS_FCloseFile(f);

    byte digest[16];
    Md5Final(&md5, digest);
    // Size 3 allows two digits and a terminator. The next pair overwrites that terminator, and the
    // last one lands on index 32, the end of result.
    for (int i = 0; i < 16; i++) Com_sprintf(result + 2 * i, 3, "%02X", digest[i]);
    return result;
}
