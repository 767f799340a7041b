// The reference bit stream: the tree-walking coder the message module had
// before its table coder, its entry points named OldMSG_*.
#pragma once

#include "net/msg.h"


// Offers typed writers and readers over a caller's msg_t, each moving the message's own position,
// so values must be read in the order and with the widths they were written. Delta calls also need
// the same old value on both sides, and the key calls the same key.
void OldMSG_WriteBits(msg_t *msg, int value, int bits);
void OldMSG_WriteByte(msg_t *msg, int c);
void OldMSG_WriteSVC(msg_t *msg, int c);
void OldMSG_WriteShort(msg_t *msg, int c);
void OldMSG_WriteLong(msg_t *msg, int c);
void OldMSG_WriteFloat(msg_t *msg, float f);
void OldMSG_WriteData(msg_t *msg, const void *data, size_t length);
void OldMSG_WriteString(msg_t *msg, const char *s);
void OldMSG_WriteBigString(msg_t *msg, const char *s);
void OldMSG_WriteAngle8(msg_t *msg, float f);
void OldMSG_WriteAngle16(msg_t *msg, float f);
void OldMSG_WriteDelta(msg_t *msg, int oldV, int newV, int bits);
void OldMSG_WriteDeltaFloat(msg_t *msg, float oldV, float newV);
void OldMSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits);
// A negative count sign-extends the result; zero is an error.
int OldMSG_ReadBits(msg_t *msg, int bits);
int OldMSG_ReadChar(msg_t *msg);
int OldMSG_ReadByte(msg_t *msg);
int OldMSG_ReadSVC(msg_t *msg);
int OldMSG_ReadShort(msg_t *msg);
int OldMSG_ReadLong(msg_t *msg);
float OldMSG_ReadFloat(msg_t *msg);
void OldMSG_ReadData(msg_t *msg, void *buffer, int size);
// The pointer leads to static storage that the next call of this same reader overwrites, so copy a
// string that must last longer.
char *OldMSG_ReadString(msg_t *msg);
char *OldMSG_ReadBigString(msg_t *msg);
char *OldMSG_ReadStringLine(msg_t *msg);
float OldMSG_ReadCoord(msg_t *msg);
void OldMSG_ReadDir(msg_t *msg, vec3_t dir);
float OldMSG_ReadAngle8(msg_t *msg);
float OldMSG_ReadAngle16(msg_t *msg);
int OldMSG_ReadDelta(msg_t *msg, int oldV, int bits);
float OldMSG_ReadDeltaFloat(msg_t *msg, float oldV);
int OldMSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits);

