// Zone memory: tagged, guarded blocks over the process heap.
#pragma once

#include <cstddef>

#include "types.h"

void Z_InitMemory(void);
void *Z_TagMalloc(size_t size, int tag);
// A block of the tag whose header starts on a large page, with the large
// pages it covers whole advised to be backed as such: for big data read in
// scattered places, where looking up a small page for each place costs
// more than the reads. An ordinary block where the platform has none.
void *Z_TagMallocOnLargePages(size_t size, int tag);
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
// Zero-fills a range like memset, but writes only the pages that hold
// something: pages of a large static table never written since start-up
// stay unmapped zero pages instead of being faulted in to store zeros, and
// pages the platform says were never touched are not even read. For
// private memory that starts zero only (zero-initialised static storage, the
// heap, anonymous maps): an untouched page of a file, or of initialised
// data, is not zero.
void Z_ClearMemory(void *start, size_t size);
// Bytes and blocks currently held under a tag, as "meminfo" counts them.
size_t Z_TagBytes(int tag);
size_t Z_TagBlocks(int tag);

// Owns one zone block of any tag and frees it when it goes, an error
// unwinding through its holder included.
class ZoneBlock {
public:
    ZoneBlock() = default;
    explicit ZoneBlock(void *block) : block_(block) {}
    ~ZoneBlock() { Z_Free(block_); }
    ZoneBlock(const ZoneBlock &) = delete;
    ZoneBlock &operator=(const ZoneBlock &) = delete;

    // Frees the block held and takes the one given (or none).
    void reset(void *block = nullptr) {
        Z_Free(block_);
        block_ = block;
    }
    // Hands the block over to the caller, who frees it.
    void *release() {
        void *block = block_;
        block_ = nullptr;
        return block;
    }
    void *get() const { return block_; }
    template <typename T>
    T *as() const {
        return static_cast<T *>(block_);
    }

private:
    void *block_ = nullptr;
};
