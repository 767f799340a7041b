// The bit stream as it was before the table coder: every bit through the
// tree walks of the Huffman module. Kept as the reference the table coder's
// bits and read results are compared with.
#include "net/msg_reference.h"

#include <climits>
#include <cstring>

#include "core/common.h"
#include "core/mathlib.h"
#include "net/huffman.h"

// Moves values in and out of a msg_t in one of two ways; every typed reader and writer ends in
// OldMSG_ReadBits or OldMSG_WriteBits, which choose between them. With oob set, values are whole
// bytes, low byte first, placed by cursize and fetched by readcount. Otherwise msg->bit is the
// cursor: the odd low bits go raw and the rest goes byte by byte through the msgHuff trees. A
// write without room sets overflowed, and a read past the data leaves readcount above cursize,
// which PastEnd reports. String readers share the static buffers declared here.
static struct {
    char string[MSG_MAX_STRING];
    char bigString[MSG_MAX_BIG_STRING];
    char line[MSG_MAX_STRING];
} msgs;

/* ----------------------------------------------------------- helpers */

static int BitLimit(size_t bytes) {
    // Clamped so that the bit count still fits an int: 16384 bytes give 131072 bits, while sizes
    // from INT_MAX / 8 up give INT_MAX.
    return bytes >= (size_t)(INT_MAX / 8) ? INT_MAX : (int)(bytes * 8);
}

// Reading exactly to the end is not past it, since readcount may equal cursize. The test for a
// positive readcount comes first because a negative one would turn huge in the cast to size_t.
static bool PastEnd(const msg_t *msg) {
    return msg->readcount > 0 && (size_t)msg->readcount > msg->cursize;
}

/* ------------------------------------------------------ bit primitives */

void OldMSG_WriteBits(msg_t *msg, int value, int bits) {
    // Written so it cannot wrap: cursize never passes maxsize.
    if (msg->cursize + 4 > msg->maxsize) {
        // Even a one-bit write needs four free bytes: with maxsize 16, a cursize of 13 is refused.
        // The content stays as it was and only the flag tells.
        msg->overflowed = qtrue;
        return;
    }
    // A negative count marks a signed field. It writes the same bits as the positive one; the sign
    // matters only to the reader.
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
        // Bytes are placed by cursize in this mode; bit is merely kept in step with them.
        msg->bit += bits;
        return;
    }

    uint32_t v = (uint32_t)value;
    // Full width skips the mask, since shifting a 32-bit value by 32 is undefined. In 12 bits, -1
    // becomes 0xFFF.
    if (bits < 32) v &= (1u << bits) - 1;
    int limit = BitLimit(msg->maxsize);
    int pos = msg->bit;
    // The bits beyond whole bytes go first, so the rest divides into coded bytes: 19 bits are 3
    // raw ones and two bytes, 13 bits are 5 raw ones and one byte.
    int raw = bits & 7;
    for (int i = 0; i < raw; i++) {
        Huff_PutBitAt((int)(v & 1), msg->data, pos++, limit);
        v >>= 1;
    }
    for (int i = raw; i < bits; i += 8) {
        Huff_OffsetTransmit(&msgHuff.compressor, (int)(v & 0xFF), msg->data, &pos, limit);
        v >>= 8;
    }
    // The bytes in use, (pos >> 3) + 1, must stay inside the buffer.
    if (pos >= limit) {
        // Returning before bit and cursize move leaves the half-written value uncounted.
        msg->overflowed = qtrue;
        return;
    }
    msg->bit = pos;
    // Ending at bit 10 counts 2 bytes; ending at bit 16 counts 3, the last of them still empty.
    msg->cursize = (size_t)(pos >> 3) + 1;
    // The counted byte no bit reached is sent too: it reads as nothing.
    if (!(pos & 7)) msg->data[pos >> 3] = 0;
}

// A negative count asks for sign extension: the byte 0xFF read with -8 gives -1, with 8 it gives
// 255.
int OldMSG_ReadBits(msg_t *msg, int bits) {
    bool sgn = bits < 0;
    int n = sgn ? -bits : bits;
    uint32_t v = 0;

    if (msg->oob) {
        if (msg->readcount < 0 || (size_t)msg->readcount + (size_t)(n / 8) > msg->cursize ||
            msg->cursize > msg->maxsize) {
            // One more than cursize is what PastEnd looks for, so the typed readers can tell this
            // 0 from a sent one.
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
            // Two-byte values are sign-extended here even for a positive count: 0xFFFF comes back
            // as -1.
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
        // The limit is the buffer's capacity, not the data received. Running beyond cursize shows
        // only afterwards, through readcount.
        int limit = BitLimit(msg->maxsize);
        int pos = msg->bit;
        int raw = n & 7;
        for (int i = 0; i < raw; i++) v |= (uint32_t)Huff_GetBitAt(msg->data, pos++, limit) << i;
        for (int i = raw; i < n; i += 8) {
            int sym;
            Huff_OffsetReceive(msgHuff.decompressor.root, &sym, msg->data, &pos, limit);
            if (sym > 0xFF) {
                // No sender codes this leaf: the rest of the message is garbage.
                int end = BitLimit(msg->cursize);
                // With cursize 10, pos becomes at least 80 and readcount 11, so PastEnd holds from
                // here on.
                if (pos < end) pos = end;
                v = 0;
                break;
            }
            v |= (uint32_t)sym << i;
        }
        msg->bit = pos;
        msg->readcount = (pos >> 3) + 1;
    }

    // For -8 and 0x80 this sets the upper 24 bits, giving -128. A 32-bit value already carries its
    // sign.
    if (sgn && n < 32 && (v & (1u << (n - 1)))) v |= ~((1u << n) - 1);
    return (int)v;
}

/* ------------------------------------------------------------- writers */

void OldMSG_WriteByte(msg_t *msg, int c) { OldMSG_WriteBits(msg, c, 8); }
void OldMSG_WriteSVC(msg_t *msg, int c) { OldMSG_WriteBits(msg, c, 8); }
void OldMSG_WriteShort(msg_t *msg, int c) { OldMSG_WriteBits(msg, c, 16); }
void OldMSG_WriteLong(msg_t *msg, int c) { OldMSG_WriteBits(msg, c, 32); }

// The bit pattern is sent, not a converted number, so NaN and -0.0 pass unchanged.
void OldMSG_WriteFloat(msg_t *msg, float f) {
    int32_t i;
    memcpy(&i, &f, sizeof(i));
    OldMSG_WriteBits(msg, i, 32);
}

// No length is sent, so the reader must know it.
void OldMSG_WriteData(msg_t *msg, const void *data, size_t length) {
    const byte *p = (const byte *)data;
    for (size_t i = 0; i < length; i++) OldMSG_WriteByte(msg, p[i]);
}

// A null or too long string goes out as one zero byte, which reads as an empty string; nothing is
// cut short. The longest accepted length is limit - 1, leaving room for the terminator.
static void WriteStringLimited(msg_t *msg, const char *s, size_t limit, const char *warning) {
    if (!s) {
        OldMSG_WriteByte(msg, 0);
        return;
    }
    size_t l = strlen(s);
    if (l >= limit) {
        Com_Printf("%s", warning);
        OldMSG_WriteByte(msg, 0);
        return;
    }
    OldMSG_WriteData(msg, s, l + 1);
}

void OldMSG_WriteString(msg_t *msg, const char *s) {
    WriteStringLimited(msg, s, MSG_MAX_STRING, "MSG_WriteString: MAX_STRING_CHARS");
}

void OldMSG_WriteBigString(msg_t *msg, const char *s) {
    WriteStringLimited(msg, s, MSG_MAX_BIG_STRING, "MSG_WriteString: BIG_INFO_STRING");
}

// The mask wraps whole turns: 90 degrees give 64, -90 give 192 and 360 give 0.
void OldMSG_WriteAngle8(msg_t *msg, float f) { OldMSG_WriteByte(msg, (int)(f * 256 / 360) & 0xFF); }
void OldMSG_WriteAngle16(msg_t *msg, float f) { OldMSG_WriteShort(msg, (int)(f * 65536 / 360) & 0xFFFF); }

// Both ends must hold the same oldV, because an unchanged value costs one bit and carries nothing
// else.
void OldMSG_WriteDelta(msg_t *msg, int oldV, int newV, int bits) {
    if (oldV == newV) {
        OldMSG_WriteBits(msg, 0, 1);
        return;
    }
    OldMSG_WriteBits(msg, 1, 1);
    OldMSG_WriteBits(msg, newV, bits);
}

// Compared as floats, so going from 0.0 to -0.0 sends nothing, while a NaN is sent as changed even
// against itself.
void OldMSG_WriteDeltaFloat(msg_t *msg, float oldV, float newV) {
    if (oldV == newV) {
        OldMSG_WriteBits(msg, 0, 1);
        return;
    }
    OldMSG_WriteBits(msg, 1, 1);
    OldMSG_WriteFloat(msg, newV);
}

void OldMSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits) {
    if (oldV == newV) {
        OldMSG_WriteBits(msg, 0, 1);
        return;
    }
    OldMSG_WriteBits(msg, 1, 1);
    OldMSG_WriteBits(msg, newV ^ key, bits);
}

/* ------------------------------------------------------------- readers */

int OldMSG_ReadChar(msg_t *msg) {
    int c = (signed char)OldMSG_ReadBits(msg, 8);
    return PastEnd(msg) ? -1 : c;
}

int OldMSG_ReadByte(msg_t *msg) {
    int c = (unsigned char)OldMSG_ReadBits(msg, 8);
    // The end mark cannot be mistaken for data here, since real bytes are 0 to 255.
    return PastEnd(msg) ? -1 : c;
}

int OldMSG_ReadSVC(msg_t *msg) { return OldMSG_ReadByte(msg); }

int OldMSG_ReadShort(msg_t *msg) {
    int c = (int16_t)OldMSG_ReadBits(msg, 16);
    // Here -1 is also a legal value; comparing readcount with cursize settles which it was.
    return PastEnd(msg) ? -1 : c;
}

int OldMSG_ReadLong(msg_t *msg) {
    int c = OldMSG_ReadBits(msg, 32);
    return PastEnd(msg) ? -1 : c;
}

float OldMSG_ReadFloat(msg_t *msg) {
    int32_t i = OldMSG_ReadBits(msg, 32);
    if (PastEnd(msg)) return -1.0f;
    float f;
    memcpy(&f, &i, sizeof(f));
    return f;
}

// Bytes past the end of the data are stored as 0xFF, the low byte of -1.
void OldMSG_ReadData(msg_t *msg, void *buffer, int size) {
    byte *p = (byte *)buffer;
    for (int i = 0; i < size; i++) p[i] = (byte)OldMSG_ReadByte(msg);
}

// Reads up to size - 1 characters into out; a stop byte (or the end of the
// data) ends the string. '%' and bytes of 128 or more read as '.', so a
// received text can never act as a format or carry high characters.
static char *ReadStringInto(msg_t *msg, char *out, size_t size, bool stopAtNewline) {
    size_t l = 0;
    do {
        // Read unsigned, so that a byte of 0xFF is not taken for the -1 that ends the data.
        int c = OldMSG_ReadByte(msg);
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
        int c = OldMSG_ReadByte(msg);
        if (c != 0 && !(stopAtNewline && c == '\n')) {
            // Both positions go back together: the next read starts from one and PastEnd judges by
            // the other.
            msg->bit = bit;
            msg->readcount = readcount;
        }
    }
    return out;
}

char *OldMSG_ReadString(msg_t *msg) { return ReadStringInto(msg, msgs.string, sizeof(msgs.string), false); }
char *OldMSG_ReadBigString(msg_t *msg) { return ReadStringInto(msg, msgs.bigString, sizeof(msgs.bigString), false); }
char *OldMSG_ReadStringLine(msg_t *msg) { return ReadStringInto(msg, msgs.line, sizeof(msgs.line), true); }

// Bit 18 is the sign and the lower 18 bits count sixteenths: 0x40000 | 1600 reads as -100.
float OldMSG_ReadCoord(msg_t *msg) {
    int read = OldMSG_ReadBits(msg, 19);
    if (PastEnd(msg)) return -1.0f;
    float f = (float)(read & 0x3FFFF) / 16.0f;
    return (read & 0x40000) ? -f : f;
}

void OldMSG_ReadDir(msg_t *msg, vec3_t dir) { ByteToDir(OldMSG_ReadByte(msg), dir); }

float OldMSG_ReadAngle8(msg_t *msg) {
    int c = OldMSG_ReadByte(msg);
    if (c == -1) return -1.0f;
    return (float)(c * 360.0 / 255);
}

// The signed cast puts angles in -180 up to just under 180: 270 degrees, written as 49152, come
// back as -90.
float OldMSG_ReadAngle16(msg_t *msg) {
    int c = (int16_t)OldMSG_ReadBits(msg, 16);
    if (PastEnd(msg)) return -1.0f;
    return (float)(c * 360.0 / 65536);
}

int OldMSG_ReadDelta(msg_t *msg, int oldV, int bits) {
    if (OldMSG_ReadBits(msg, 1)) return OldMSG_ReadBits(msg, bits);
    return oldV;
}

float OldMSG_ReadDeltaFloat(msg_t *msg, float oldV) {
    if (OldMSG_ReadBits(msg, 1)) {
        int32_t i = OldMSG_ReadBits(msg, 32);
        float f;
        memcpy(&f, &i, sizeof(f));
        return f;
    }
    return oldV;
}

int OldMSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits) {
    if (OldMSG_ReadBits(msg, 1)) {
        // The key mask is one bit wider than the field: peers code it so.
        uint32_t value = (uint32_t)OldMSG_ReadBits(msg, bits);  // rejects a bad count first
        int n = bits < 0 ? -bits : bits;
        // Shifting in 64 bits keeps widths of 31 and 32 defined; both give a mask of all ones.
        uint32_t mask = (uint32_t)(((uint64_t)1 << (n + 1)) - 1);
        return (int)(value ^ ((uint32_t)key & mask));
    }
    return oldV;
}

