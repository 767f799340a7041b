// Checksums: a 16-bit CRC for small blocks (offered to the game module), the
// 32-bit block checksum folded from MD4 that identifies pk3 archives, and an
// MD5 digest of the start of a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types.h"

/* ------- CRC-16/CCITT (polynomial 0x1021, initial 0xFFFF, no final XOR) */
void CRC_Start(unsigned short *crcvalue);
void CRC_Step(unsigned short *crcvalue, byte data);
unsigned short CRC_Result(unsigned short crcvalue);
unsigned short CRC_Block(const byte *start, int count);

/* ------------------------------------------------ MD4 folded to 32 bits */
// The four digest words (little-endian) XORed together.
int32_t Com_BlockChecksum(const void *buffer, int length);

/* ------------------------------------------ MD5 of a file's first bytes */
// Opens the file through the server-path read (home path, then base path).
// length 0 digests the whole file; the prefix, when its length is given and
// its first byte is not zero, is digested first. Returns 32 upper-case hex
// digits in a static buffer, or "" when the file is missing or empty.
const char *Com_MD5File(const char *filename, int length, const char *prefix, int prefixLength);
