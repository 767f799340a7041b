// Message buffers: set-up, the two bit primitives and the typed readers
// and writers built on them.
//
// Everything funnels through MSG_WriteBits and MSG_ReadBits, so the bounds
// live in two places. A bit-stream write that would cross the end of the
// buffer is dropped whole and marks the message overflowed; a bit-stream
// read never looks past maxsize, and a code that is not a byte (the fixed
// tree's not-yet-transmitted leaf) counts as the end of the data.
#include "net/msg.h"

#include <climits>
#include <cstring>

#include "core/common.h"
#include "core/mathlib.h"
#include "net/huffman.h"

static struct {
    char string[MSG_MAX_STRING];
    char bigString[MSG_MAX_BIG_STRING];
    char line[MSG_MAX_STRING];
} msgs;

/* ----------------------------------------------------------- helpers */

static int BitLimit(size_t bytes) {
    return bytes >= (size_t)(INT_MAX / 8) ? INT_MAX : (int)(bytes * 8);
}

static bool PastEnd(const msg_t *msg) {
    return msg->readcount > 0 && (size_t)msg->readcount > msg->cursize;
}

/* ------------------------------------------------------- set-up, mode */

// The fixed trees are set up by the first bit-stream write or read, not
// here: most buffers made at start-up (the packet poll's) never code a bit.
void MSG_Init(msg_t *msg, byte *data, size_t length) {
    memset(msg, 0, sizeof(*msg));
    msg->data = data;
    msg->maxsize = length;
}

void MSG_InitOOB(msg_t *msg, byte *data, size_t length) {
    MSG_Init(msg, data, length);
    msg->oob = qtrue;
}

void MSG_Clear(msg_t *msg) {
    msg->cursize = 0;
    msg->overflowed = qfalse;
    msg->bit = 0;
}

void MSG_Bitstream(msg_t *msg) { msg->oob = qfalse; }

void MSG_BeginReading(msg_t *msg) {
    msg->readcount = 0;
    msg->bit = 0;
    msg->oob = qfalse;
}

void MSG_BeginReadingOOB(msg_t *msg) {
    msg->readcount = 0;
    msg->bit = 0;
    msg->oob = qtrue;
}

void MSG_Copy(msg_t *buf, byte *data, size_t length, const msg_t *src) {
    if (length < src->cursize) Com_Error(ERR_DROP, "MSG_Copy: can't copy into a smaller msg_t buffer");
    *buf = *src;
    buf->data = data;
    buf->maxsize = length;  // the copy's room is its own buffer, not the source's
    memcpy(buf->data, src->data, src->cursize);
}

/* ------------------------------------------------------ bit primitives */

// The fixed code in table form: a whole value's bits are gathered into one
// word and stored with one masked write, and read back through a look-ahead
// of the next bits. Bits, bounds and the state left behind are those of
// coding bit by bit through the trees (the slow forms below, which serve
// the few writes and reads near a buffer's end): a byte's first bit starts
// it afresh, bits above the last one written keep what they held.

static inline uint64_t Load64(const byte *p) {
    uint64_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

static inline void Store64(byte *p, uint64_t v) { memcpy(p, &v, sizeof(v)); }

// Writes n bits (1 to 57) at bit pos; bytes pos >> 3 to its +7 are in the buffer.
static inline void PutBits(byte *data, int pos, uint64_t bits, int n) {
    byte *p = data + (pos >> 3);
    int s = pos & 7, end = s + n;
    int lastByte = (end - 1) >> 3;
    uint64_t keep = lastByte < 7 ? ~0ull << ((lastByte + 1) * 8) : 0;
    if (s) {
        keep |= (1ull << s) - 1;                                  // bits before pos
        if (lastByte == 0) keep |= 0xFFull & ~((1ull << end) - 1);  // the byte was started earlier
    }
    Store64(p, (Load64(p) & keep) | (bits << s));
}

// The coded bits end at pos; the message's size counts the byte pos is in.
// Ending on a byte boundary, that byte holds no written bit: it goes out
// too, so it must not carry what the buffer held before.
static inline void EndAt(msg_t *msg, int pos) {
    msg->bit = pos;
    msg->cursize = (size_t)(pos >> 3) + 1;
    if (!(pos & 7)) msg->data[pos >> 3] = 0;
}

static void WriteBitsSlow(msg_t *msg, uint32_t v, int bits, int limit, int *pos) {
    int raw = bits & 7;
    for (int i = 0; i < raw; i++) {
        Huff_PutBitAt((int)(v & 1), msg->data, (*pos)++, limit);
        v >>= 1;
    }
    for (int i = raw; i < bits; i += 8) {
        Huff_OffsetTransmit(&msgHuff.compressor, (int)(v & 0xFF), msg->data, pos, limit);
        v >>= 8;
    }
}

static inline void WriteBits(msg_t *msg, int value, int bits) {
    // Written so it cannot wrap: cursize never passes maxsize.
    if (msg->cursize + 4 > msg->maxsize) {
        msg->overflowed = qtrue;
        return;
    }
    if (bits == 0 || bits < -31 || bits > 32) Com_Error(ERR_DROP, "MSG_WriteBits: bad bits %i", bits);
    if (bits < 0) bits = -bits;

    if (msg->oob) {
        if (msg->cursize + (size_t)(bits / 8) > msg->maxsize) {
            msg->overflowed = qtrue;
            return;
        }
        byte *p = msg->data + msg->cursize;
        uint32_t v = (uint32_t)value;
        switch (bits) {
        case 8:
            p[0] = (byte)v;
            msg->cursize += 1;
            break;
        case 16:
            p[0] = (byte)v;
            p[1] = (byte)(v >> 8);
            msg->cursize += 2;
            break;
        case 32:
            p[0] = (byte)v;
            p[1] = (byte)(v >> 8);
            p[2] = (byte)(v >> 16);
            p[3] = (byte)(v >> 24);
            msg->cursize += 4;
            break;
        default:
            Com_Error(ERR_DROP, "can't write %d bits", bits);
        }
        msg->bit += bits;
        return;
    }

    if (!msgHuff.initialized) MSG_InitHuffman();
    uint32_t v = (uint32_t)value;
    if (bits < 32) v &= (1u << bits) - 1;
    int limit = BitLimit(msg->maxsize);
    int pos = msg->bit;
    const HuffTables *t = &msgHuff.tables;
    if (t->usable && pos >= 0 && (size_t)(pos >> 3) + 8 <= msg->maxsize) {
        int raw = bits & 7;
        uint64_t acc = v & ((1u << raw) - 1);
        int n = raw;
        uint32_t rest = v >> raw;
        for (int i = raw; i < bits; i += 8) {
            acc |= (uint64_t)t->code[rest & 0xFF] << n;
            n += t->length[rest & 0xFF];
            rest >>= 8;
        }
        if ((int64_t)pos + n <= limit) {
            PutBits(msg->data, pos, acc, n);
            pos += n;
        } else {
            WriteBitsSlow(msg, v, bits, limit, &pos);
        }
    } else {
        WriteBitsSlow(msg, v, bits, limit, &pos);
    }
    // The bytes in use, (pos >> 3) + 1, must stay inside the buffer.
    if (pos >= limit) {
        msg->overflowed = qtrue;
        return;
    }
    EndAt(msg, pos);
}

void MSG_WriteBits(msg_t *msg, int value, int bits) { WriteBits(msg, value, bits); }

// A run of coded bits is a plain bit string: the fixed code gives a value
// the same bits wherever it lands, so a run taken from one message can be
// appended to another. The run goes in only where every write that made it
// would have gone in whole (the 4 bytes each write needs left free at its
// end) and the 8-byte stores stay inside the buffer; elsewhere the caller
// writes the values again, and the primitives deal with the end.
qboolean MSG_WriteCodedBits(msg_t *msg, const byte *bits, int count) {
    if (count == 0) return qtrue;
    if (msg->oob || count < 0 || msg->bit < 0 || msg->cursize + 4 > msg->maxsize) return qfalse;
    const int pos = msg->bit;
    const size_t lastByte = (size_t)((int64_t)pos + count) >> 3;
    if (lastByte + 8 > msg->maxsize) return qfalse;
    for (int i = 0; i < count; i += 56) {
        const int n = count - i < 56 ? count - i : 56;
        const uint64_t v = (Load64(bits + (i >> 3)) >> (i & 7)) & ((1ull << n) - 1);
        PutBits(msg->data, pos + i, v, n);
    }
    EndAt(msg, pos + count);
    return qtrue;
}

void MSG_CopyCodedBits(const msg_t *msg, int start, byte *out) {
    const int count = msg->bit - start;
    for (int i = 0; i < count; i += 56) {
        const int n = count - i < 56 ? count - i : 56;
        const int at = start + i;
        const size_t first = (size_t)(at >> 3);
        uint64_t w = 0;
        if (first + 8 <= msg->maxsize) {
            w = Load64(msg->data + first);
        } else {
            for (size_t b = first; b < msg->maxsize && b < first + 8; b++) w |= (uint64_t)msg->data[b] << ((b - first) * 8);
        }
        Store64(out + (i >> 3), (w >> (at & 7)) & ((1ull << n) - 1));
    }
}

// Returns false when a code that is not a byte ended the value.
static bool ReadBitsSlow(msg_t *msg, int n, int limit, int *pos, uint32_t *value) {
    uint32_t v = 0;
    int raw = n & 7;
    for (int i = 0; i < raw; i++) v |= (uint32_t)Huff_GetBitAt(msg->data, (*pos)++, limit) << i;
    for (int i = raw; i < n; i += 8) {
        int sym;
        Huff_OffsetReceive(msgHuff.decompressor.root, &sym, msg->data, pos, limit);
        if (sym > 0xFF) {
            *value = 0;
            return false;
        }
        v |= (uint32_t)sym << i;
    }
    *value = v;
    return true;
}

static inline int ReadBits(msg_t *msg, int bits) {
    bool sgn = bits < 0;
    int n = sgn ? -bits : bits;
    uint32_t v = 0;

    if (msg->oob) {
        if (msg->readcount < 0 || (size_t)msg->readcount + (size_t)(n / 8) > msg->cursize ||
            msg->cursize > msg->maxsize) {
            msg->readcount = (int32_t)msg->cursize + 1;
            return 0;
        }
        const byte *p = msg->data + msg->readcount;
        switch (n) {
        case 8:
            v = p[0];
            msg->readcount += 1;
            break;
        case 16:
            v = (uint32_t)(int32_t)(int16_t)(p[0] | (p[1] << 8));
            msg->readcount += 2;
            break;
        case 32:
            v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
            msg->readcount += 4;
            break;
        default:
            Com_Error(ERR_DROP, "can't read %d bits", n);
        }
        msg->bit += n;
    } else {
        if (n < 1 || n > 32) Com_Error(ERR_DROP, "MSG_ReadBits: bad bits %i", bits);
        if (!msgHuff.initialized) MSG_InitHuffman();
        int limit = BitLimit(msg->maxsize);
        int pos = msg->bit;
        const HuffTables *t = &msgHuff.tables;
        bool bytes = true;
        // Seven raw bits and four codes of the longest length fit the 57
        // bits a shifted 8-byte load holds.
        if (t->usable && pos >= 0 && (size_t)(pos >> 3) + 8 <= msg->maxsize) {
            uint64_t w = Load64(msg->data + (pos >> 3)) >> (pos & 7);
            int raw = n & 7;
            v = (uint32_t)w & ((1u << raw) - 1);
            w >>= raw;
            int used = raw;
            for (int i = raw; i < n; i += 8) {
                uint32_t e = t->decode[w & ((1u << HUFF_DECODE_BITS) - 1)];
                int len = (int)(e >> 9);
                w >>= len;
                used += len;
                if ((e & 0x1FF) > 0xFF) {
                    v = 0;
                    bytes = false;
                    break;
                }
                v |= (e & 0xFF) << i;
            }
            pos += used;
        } else {
            bytes = ReadBitsSlow(msg, n, limit, &pos, &v);
        }
        if (!bytes) {
            // No sender codes this leaf: the rest of the message is garbage.
            int end = BitLimit(msg->cursize);
            if (pos < end) pos = end;
        }
        msg->bit = pos;
        msg->readcount = (pos >> 3) + 1;
    }

    if (sgn && n < 32 && (v & (1u << (n - 1)))) v |= ~((1u << n) - 1);
    return (int)v;
}

int MSG_ReadBits(msg_t *msg, int bits) { return ReadBits(msg, bits); }

/* ------------------------------------------------------------- writers */

void MSG_WriteByte(msg_t *msg, int c) { MSG_WriteBits(msg, c, 8); }
void MSG_WriteSVC(msg_t *msg, int c) { MSG_WriteBits(msg, c, 8); }
void MSG_WriteShort(msg_t *msg, int c) { MSG_WriteBits(msg, c, 16); }
void MSG_WriteLong(msg_t *msg, int c) { MSG_WriteBits(msg, c, 32); }

void MSG_WriteFloat(msg_t *msg, float f) {
    int32_t i;
    memcpy(&i, &f, sizeof(i));
    MSG_WriteBits(msg, i, 32);
}

// Bytes far enough from the buffer's end that none can overflow it go out
// through one running bit buffer: their bits one after another, as the byte
// writes would leave them. The first byte keeps the bits before the start;
// every later byte is started afresh. The rest go one by one.
static size_t WriteBytesInBulk(msg_t *msg, const byte *p, size_t length) {
    const HuffTables *t = &msgHuff.tables;
    int pos = msg->bit;
    if (msg->oob) return 0;
    if (!msgHuff.initialized) MSG_InitHuffman();
    if (!t->usable || pos < 0 || length < 4 || msg->cursize + 4 > msg->maxsize) return 0;
    // Each byte takes at most HUFF_FAST_MAX_CODE bits; keep 16 bytes spare.
    size_t start = (size_t)(pos >> 3);
    if (start + 16 >= msg->maxsize) return 0;
    size_t fit = (msg->maxsize - start - 16) * 8 / HUFF_FAST_MAX_CODE;
    size_t n = length < fit ? length : fit;
    if (n < 4) return 0;  // four codes always leave the first byte

    byte *op = msg->data + start;
    int bits = pos & 7;
    uint64_t acc = *op & ((1u << bits) - 1);
    for (size_t i = 0; i < n; i++) {
        acc |= (uint64_t)t->code[p[i]] << bits;
        bits += t->length[p[i]];
        if (bits >= 32) {
            uint32_t low = (uint32_t)acc;
            memcpy(op, &low, 4);
            op += 4;
            acc >>= 32;
            bits -= 32;
        }
    }
    pos = (int)((op - msg->data) * 8) + bits;
    for (int b = 0; b < bits; b += 8) *op++ = (byte)(acc >> b);
    EndAt(msg, pos);
    return n;
}

void MSG_WriteData(msg_t *msg, const void *data, size_t length) {
    const byte *p = (const byte *)data;
    size_t done = WriteBytesInBulk(msg, p, length);
    for (size_t i = done; i < length; i++) WriteBits(msg, p[i], 8);
}

static void WriteStringLimited(msg_t *msg, const char *s, size_t limit, const char *warning) {
    if (!s) {
        MSG_WriteByte(msg, 0);
        return;
    }
    size_t l = strlen(s);
    if (l >= limit) {
        Com_Printf("%s", warning);
        MSG_WriteByte(msg, 0);
        return;
    }
    MSG_WriteData(msg, s, l + 1);
}

void MSG_WriteString(msg_t *msg, const char *s) {
    WriteStringLimited(msg, s, MSG_MAX_STRING, "MSG_WriteString: MAX_STRING_CHARS");
}

void MSG_WriteBigString(msg_t *msg, const char *s) {
    WriteStringLimited(msg, s, MSG_MAX_BIG_STRING, "MSG_WriteString: BIG_INFO_STRING");
}

void MSG_WriteAngle8(msg_t *msg, float f) { MSG_WriteByte(msg, (int)(f * 256 / 360) & 0xFF); }
void MSG_WriteAngle16(msg_t *msg, float f) { MSG_WriteShort(msg, (int)(f * 65536 / 360) & 0xFFFF); }

void MSG_WriteDelta(msg_t *msg, int oldV, int newV, int bits) {
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, newV, bits);
}

void MSG_WriteDeltaFloat(msg_t *msg, float oldV, float newV) {
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteFloat(msg, newV);
}

void MSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits) {
    if (oldV == newV) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, newV ^ key, bits);
}

/* ------------------------------------------------------------- readers */

int MSG_ReadChar(msg_t *msg) {
    int c = (signed char)MSG_ReadBits(msg, 8);
    return PastEnd(msg) ? -1 : c;
}

int MSG_ReadByte(msg_t *msg) {
    int c = (unsigned char)MSG_ReadBits(msg, 8);
    return PastEnd(msg) ? -1 : c;
}

int MSG_ReadSVC(msg_t *msg) { return MSG_ReadByte(msg); }

int MSG_ReadShort(msg_t *msg) {
    int c = (int16_t)MSG_ReadBits(msg, 16);
    return PastEnd(msg) ? -1 : c;
}

int MSG_ReadLong(msg_t *msg) {
    int c = MSG_ReadBits(msg, 32);
    return PastEnd(msg) ? -1 : c;
}

float MSG_ReadFloat(msg_t *msg) {
    int32_t i = MSG_ReadBits(msg, 32);
    if (PastEnd(msg)) return -1.0f;
    float f;
    memcpy(&f, &i, sizeof(f));
    return f;
}

// Bytes whose bits all lie at least 8 bytes before the buffer's end are
// decoded from a running bit buffer; a read past the data gives 0xFF as
// the byte reader's -1 does. The code that ends the data, and the bytes
// near the buffer's end, go one by one.
static int ReadBytesInBulk(msg_t *msg, byte *p, int size) {
    const HuffTables *t = &msgHuff.tables;
    int pos = msg->bit;
    if (msg->oob || size <= 0) return 0;
    if (!msgHuff.initialized) MSG_InitHuffman();
    if (!t->usable || pos < 0 || msg->maxsize < 16) return 0;
    const byte *data = msg->data;
    size_t safeEnd = msg->maxsize - 16;  // last byte a refill may start at
    size_t cursize = msg->cursize;
    size_t at = (size_t)(pos >> 3);
    if (at > safeEnd) return 0;
    uint64_t w = Load64(data + at) >> (pos & 7);
    int avail = 64 - (pos & 7);
    int i = 0;
    while (i < size) {
        if (avail < HUFF_FAST_MAX_CODE) {
            at = (size_t)(pos >> 3);
            if (at > safeEnd) break;
            w = Load64(data + at) >> (pos & 7);
            avail = 64 - (pos & 7);
        }
        uint32_t e = t->decode[w & ((1u << HUFF_DECODE_BITS) - 1)];
        if ((e & 0x1FF) > 0xFF) break;
        int len = (int)(e >> 9);
        w >>= len;
        avail -= len;
        pos += len;
        // The byte reader's -1 once the read has passed the data.
        p[i++] = (size_t)((pos >> 3) + 1) > cursize ? (byte)0xFF : (byte)e;
    }
    if (i) {
        msg->bit = pos;
        msg->readcount = (pos >> 3) + 1;
    }
    return i;
}

void MSG_ReadData(msg_t *msg, void *buffer, int size) {
    byte *p = (byte *)buffer;
    for (int i = ReadBytesInBulk(msg, p, size); i < size; i++) {
        int c = (unsigned char)ReadBits(msg, 8);
        p[i] = (byte)(PastEnd(msg) ? -1 : c);
    }
}

// Reads up to size - 1 characters into out; a stop byte (or the end of the
// data) ends the string. '%' and bytes of 128 or more read as '.', so a
// received text can never act as a format or carry high characters.
static char *ReadStringInto(msg_t *msg, char *out, size_t size, bool stopAtNewline) {
    size_t l = 0;
    do {
        int c = MSG_ReadByte(msg);
        if (c == -1 || c == 0) break;
        if (stopAtNewline && c == '\n') break;
        if (c == '%' || c > 127) c = '.';
        out[l++] = (char)c;
    } while (l < size - 1);
    out[l] = 0;

    // A string of exactly the longest length is read whole, terminator
    // included; only a longer one leaves its rest in the message.
    if (l == size - 1) {
        int32_t bit = msg->bit, readcount = msg->readcount;
        int c = MSG_ReadByte(msg);
        if (c != 0 && !(stopAtNewline && c == '\n')) {
            msg->bit = bit;
            msg->readcount = readcount;
        }
    }
    return out;
}

char *MSG_ReadString(msg_t *msg) { return ReadStringInto(msg, msgs.string, sizeof(msgs.string), false); }
char *MSG_ReadBigString(msg_t *msg) { return ReadStringInto(msg, msgs.bigString, sizeof(msgs.bigString), false); }
char *MSG_ReadStringLine(msg_t *msg) { return ReadStringInto(msg, msgs.line, sizeof(msgs.line), true); }

float MSG_ReadCoord(msg_t *msg) {
    int read = MSG_ReadBits(msg, 19);
    if (PastEnd(msg)) return -1.0f;
    float f = (float)(read & 0x3FFFF) / 16.0f;
    return (read & 0x40000) ? -f : f;
}

void MSG_ReadDir(msg_t *msg, vec3_t dir) { ByteToDir(MSG_ReadByte(msg), dir); }

float MSG_ReadAngle8(msg_t *msg) {
    int c = MSG_ReadByte(msg);
    if (c == -1) return -1.0f;
    return (float)(c * 360.0 / 255);
}

float MSG_ReadAngle16(msg_t *msg) {
    int c = (int16_t)MSG_ReadBits(msg, 16);
    if (PastEnd(msg)) return -1.0f;
    return (float)(c * 360.0 / 65536);
}

int MSG_ReadDelta(msg_t *msg, int oldV, int bits) {
    if (MSG_ReadBits(msg, 1)) return MSG_ReadBits(msg, bits);
    return oldV;
}

float MSG_ReadDeltaFloat(msg_t *msg, float oldV) {
    if (MSG_ReadBits(msg, 1)) {
        int32_t i = MSG_ReadBits(msg, 32);
        float f;
        memcpy(&f, &i, sizeof(f));
        return f;
    }
    return oldV;
}

int MSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits) {
    if (MSG_ReadBits(msg, 1)) {
        // The key mask is one bit wider than the field: peers code it so.
        uint32_t value = (uint32_t)MSG_ReadBits(msg, bits);  // rejects a bad count first
        int n = bits < 0 ? -bits : bits;
        uint32_t mask = (uint32_t)(((uint64_t)1 << (n + 1)) - 1);
        return (int)(value ^ ((uint32_t)key & mask));
    }
    return oldV;
}
