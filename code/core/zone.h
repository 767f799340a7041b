// Zone memory: tagged, guarded blocks over the process heap.
#pragma once

#include <cstddef>

#include "types.h"

void Z_InitMemory(void);
void *Z_TagMalloc(size_t size, int tag);
void *Z_Malloc(size_t size);        // TAG_GENERAL, zero-filled
void *Z_StaticMalloc(size_t size);  // TAG_STATIC, zero-filled
void *Z_TempMalloc(size_t size);    // TAG_TEMP, not filled
void Z_Free(void *ptr);
void Z_TempFree(void *ptr);
void Z_FreeTags(int tag);
void Z_ClearStatic(void);
void Z_ClearTemp(void);
void Z_CheckHeap(void);
void Z_TouchMemory(void);
void Z_MarkStatic(void);
void Z_FreeAll(void);
char *CopyString(const char *in);
// Bytes and blocks currently held under a tag, as "meminfo" counts them.
size_t Z_TagBytes(int tag);
size_t Z_TagBlocks(int tag);
