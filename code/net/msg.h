// Message buffers: the record every network message, demo message and
// packed stream is written and read through.
//
// A message runs in raw byte mode (little-endian 1-, 2- and 4-byte values,
// for packet headers and connectionless packets) or in bit-stream mode,
// where a value of N bits goes out as its low N mod 8 bits raw and then its
// whole bytes, each coded with the fixed Huffman tree. The message never
// owns its buffer. Writes that do not fit set `overflowed` and are dropped;
// reads past the data give -1 from the typed readers and never touch bytes
// outside the buffer.
#pragma once

#include <cstddef>

#include "core/types.h"

#define MAX_MSGLEN 0xC000          // largest message
#define MSG_MAX_STRING 2048        // string reader and writer limit, terminator included
#define MSG_MAX_BIG_STRING 8192

typedef struct msg_t {
    qboolean allowoverflow;  // set by the snapshot writer; the primitives ignore it
    qboolean overflowed;     // a write did not fit
    qboolean oob;            // 1 raw byte mode, 0 bit-stream mode
    byte *data;
    size_t maxsize;
    size_t cursize;
    int32_t readcount;
    int32_t bit;  // bit-stream: next bit's position; raw: bits moved so far
} msg_t;

/* ------------------------------------------------------ set-up and mode */
void MSG_Init(msg_t *msg, byte *data, size_t length);
void MSG_InitOOB(msg_t *msg, byte *data, size_t length);
void MSG_Clear(msg_t *msg);
void MSG_Bitstream(msg_t *msg);
void MSG_BeginReading(msg_t *msg);
void MSG_BeginReadingOOB(msg_t *msg);
// Copies src into a new buffer of `length` bytes, which the copy then owns
// as its whole room.
void MSG_Copy(msg_t *buf, byte *data, size_t length, const msg_t *src);

/* -------------------------------------------------------------- writers */
void MSG_WriteBits(msg_t *msg, int value, int bits);
void MSG_WriteByte(msg_t *msg, int c);
void MSG_WriteSVC(msg_t *msg, int c);
void MSG_WriteShort(msg_t *msg, int c);
void MSG_WriteLong(msg_t *msg, int c);
void MSG_WriteFloat(msg_t *msg, float f);
void MSG_WriteData(msg_t *msg, const void *data, size_t length);
void MSG_WriteString(msg_t *msg, const char *s);
void MSG_WriteBigString(msg_t *msg, const char *s);
void MSG_WriteAngle8(msg_t *msg, float f);
void MSG_WriteAngle16(msg_t *msg, float f);
void MSG_WriteDelta(msg_t *msg, int oldV, int newV, int bits);
void MSG_WriteDeltaFloat(msg_t *msg, float oldV, float newV);
void MSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits);
// Bit-stream runs already coded: MSG_CopyCodedBits copies the bits from
// `start` up to the message's current bit into `out` (room for the run's
// bytes plus 8), MSG_WriteCodedBits appends such a run. It returns false,
// writing nothing, when the run comes too near the buffer's end (or the
// message is in raw byte mode); the values must then be written again.
void MSG_CopyCodedBits(const msg_t *msg, int start, byte *out);
qboolean MSG_WriteCodedBits(msg_t *msg, const byte *bits, int count);

/* -------------------------------------------------------------- readers */
int MSG_ReadBits(msg_t *msg, int bits);
int MSG_ReadChar(msg_t *msg);
int MSG_ReadByte(msg_t *msg);
int MSG_ReadSVC(msg_t *msg);
int MSG_ReadShort(msg_t *msg);
int MSG_ReadLong(msg_t *msg);
float MSG_ReadFloat(msg_t *msg);
void MSG_ReadData(msg_t *msg, void *buffer, int size);
char *MSG_ReadString(msg_t *msg);
char *MSG_ReadBigString(msg_t *msg);
char *MSG_ReadStringLine(msg_t *msg);
float MSG_ReadCoord(msg_t *msg);
void MSG_ReadDir(msg_t *msg, vec3_t dir);
float MSG_ReadAngle8(msg_t *msg);
float MSG_ReadAngle16(msg_t *msg);
int MSG_ReadDelta(msg_t *msg, int oldV, int bits);
float MSG_ReadDeltaFloat(msg_t *msg, float oldV);
int MSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits);
