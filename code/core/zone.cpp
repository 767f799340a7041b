// Zone memory: a thin layer over the process heap that tags each block with
// its owner, keeps one circular list per tag so an owner can drop all it
// holds at once, and guards both ends of every block.
//
// A block is one heap allocation: a memblock_t header, the caller's bytes
// and a 4-byte trailer in the last bytes of the allocation, the total
// rounded up to 8. The header's id and the trailer are checked on free, so
// a stray pointer or an overrun is caught at the owner's next free rather
// than corrupting the heap silently.
#include "core/zone.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/sys.h"

/* ---------------------------------------------------------------- types */

#define ZONEID 0x7331
#define STATICID 0xC057
#define ZONE_TRAILER 0x7331

typedef struct memblock_s {
    int64_t size;  // the whole allocation: header, request, trailer, rounding
    struct memblock_s *next, *prev;
    int32_t id;
} memblock_t;

// The shared blocks CopyString hands out for "" and lone digits. Z_Free
// recognises them by their id and leaves them alone.
typedef struct {
    memblock_t b;
    char mem[8];
} memstatic_t;

static struct {
    memblock_t heads[TAG_NUM_TOTAL_TAGS];
    bool ready;
    memstatic_t emptyString;
    memstatic_t numberStrings[10];
    bool staticReady;
} zone;

static_assert(TAG_NUM_TOTAL_TAGS == 16, "the zone keeps sixteen lists");
static_assert(offsetof(memstatic_t, mem) == sizeof(memblock_t), "text follows the header");

static const char *const poolNames[TAG_NUM_TOTAL_TAGS] = {
    nullptr,
    nullptr,
    "general memory pool.\n",
    "botlib memory pool.\n",
    "renderer memory pool.\n",
    "game memory pool.\n",
    "cgame memory pool.\n",
    "client memory pool.\n",
    "tiki memory pool.\n",
    "strings and commands memory pool.\n",
    "sound memory pool.\n",
    "static memory pool.\n",
    "static renderer memory pool.\n",
    "skeletor memory pool.\n",
    "temporary memory pool.\n",
    "exe memory pool.\n",
};

/* -------------------------------------------------------------- helpers */

// Heads become valid on first use, so blocks allocated before start-up
// (static initialisers) stay tracked; a later Z_InitMemory keeps them.
static void Z_SetupHeads(void) {
    if (zone.ready) return;
    for (int i = 0; i < TAG_NUM_TOTAL_TAGS; i++) {
        memblock_t *h = &zone.heads[i];
        h->size = 0;
        h->next = h->prev = h;
        h->id = ZONEID;
    }
    zone.ready = true;
}

static void Z_SetupStatic(void) {
    if (zone.staticReady) return;
    zone.emptyString.b.id = STATICID;
    zone.emptyString.b.size = sizeof(memstatic_t);
    zone.emptyString.mem[0] = '\0';
    for (int i = 0; i < 10; i++) {
        memstatic_t *s = &zone.numberStrings[i];
        s->b.id = STATICID;
        s->b.size = sizeof(memstatic_t);
        s->mem[0] = (char)('0' + i);
        s->mem[1] = '\0';
    }
    zone.staticReady = true;
}

static inline int32_t *Z_Trailer(memblock_t *block) {
    return (int32_t *)((byte *)block + block->size - sizeof(int32_t));
}

static inline bool Z_TrailerIntact(memblock_t *block) {
    int32_t t;
    memcpy(&t, Z_Trailer(block), sizeof(t));
    return t == ZONE_TRAILER;
}

static inline bool Z_ValidTag(int tag) {
    return tag > 0 && tag < TAG_NUM_TOTAL_TAGS;
}

/* ----------------------------------------------------------- allocation */

// One block of the tag; zero-filled when asked, by the heap itself, which
// hands large blocks out as fresh pages never touched here. Given a large
// page size, the block starts on a large page instead and is not filled.
static void *Z_Allocate(size_t size, int tag, bool zeroed, size_t largePage = 0) {
    if (size == 0) {
        Com_DPrintf("Z_TagMalloc, Negative or zero size %zu tag %i\n", size, tag);
        return nullptr;
    }
    if (tag == 0) Com_Error(ERR_FATAL, "Z_TagMalloc: tried to use a 0 tag");
    // An out-of-range tag would index past the list heads.
    if (!Z_ValidTag(tag)) Com_Error(ERR_FATAL, "Z_TagMalloc: bad tag %i", tag);

    const size_t overhead = sizeof(memblock_t) + sizeof(int32_t) + 7;
    if (size > (size_t)INT64_MAX - overhead)
        Com_Error(ERR_FATAL, "Z_TagMalloc: failed on allocation of %zu bytes", size);
    size_t total = (size + sizeof(memblock_t) + sizeof(int32_t) + 7) & ~(size_t)7;

    memblock_t *block = nullptr;
    if (!largePage)
        block = (memblock_t *)(zeroed ? calloc(1, total) : malloc(total));
    else if (posix_memalign((void **)&block, largePage, total) == 0)
        // Advised before the header is written: a page touched first
        // stays a small one.
        Sys_PreferLargePages(block, total);
    if (!block) Com_Error(ERR_FATAL, "Z_TagMalloc: failed on allocation of %zu bytes", size);

    Z_SetupHeads();
    memblock_t *head = &zone.heads[tag];
    block->size = (int64_t)total;
    block->id = ZONEID;
    block->next = head;
    block->prev = head->prev;
    head->prev->next = block;
    head->prev = block;

    const int32_t trailer = ZONE_TRAILER;
    memcpy(Z_Trailer(block), &trailer, sizeof(trailer));
    return block + 1;
}

void *Z_TagMalloc(size_t size, int tag) { return Z_Allocate(size, tag, false); }

void *Z_TagMallocOnLargePages(size_t size, int tag) {
    const size_t large = Sys_LargePageSize();
    if (!large) return Z_TagMalloc(size, tag);
    return Z_Allocate(size, tag, false, large);
}

void *Z_Malloc(size_t size) { return Z_Allocate(size, TAG_GENERAL, true); }

void *Z_StaticMalloc(size_t size) { return Z_Allocate(size, TAG_STATIC, true); }

void *Z_TempMalloc(size_t size) {
    return Z_TagMalloc(size, TAG_TEMP);
}

// Like free(), a null pointer is nothing to release.
void Z_Free(void *ptr) {
    if (!ptr) return;
    memblock_t *block = (memblock_t *)ptr - 1;
    if (block->id == STATICID) return;
    if (block->id != ZONEID) Com_Error(ERR_FATAL, "Z_Free: freed a pointer without ZONEID");
    // The neighbours' links are fetched while the trailer is checked: with
    // many blocks live they are rarely in the cache.
    __builtin_prefetch(block->prev, 1);
    __builtin_prefetch(block->next, 1);
    if (!Z_TrailerIntact(block)) Com_Error(ERR_FATAL, "Z_Free: memory block wrote past end");

    block->prev->next = block->next;
    block->next->prev = block->prev;
    block->id = 0;  // a second free of the same pointer then fails the id test
    free(block);
}

void Z_TempFree(void *ptr) {
    Z_Free(ptr);
}

void Z_FreeTags(int tag) {
    // Tag 0 only refuses allocations; its list exists and stays empty.
    if (tag != TAG_FREE && !Z_ValidTag(tag)) Com_Error(ERR_FATAL, "Z_FreeTags: bad tag %i", tag);
    Z_SetupHeads();
    memblock_t *head = &zone.heads[tag];
    memblock_t *block = head->next;
    while (block != head) {
        memblock_t *next = block->next;
        block->id = 0;
        free(block);
        block = next;
    }
    head->next = head->prev = head;
}

void Z_ClearStatic(void) {
    Z_FreeTags(TAG_STATIC);
}

void Z_ClearTemp(void) {
    Z_FreeTags(TAG_TEMP);
}

void Z_FreeAll(void) {
    Z_CheckHeap();
    for (int tag = 1; tag < TAG_NUM_TOTAL_TAGS; tag++) Z_FreeTags(tag);
}

void Z_MarkStatic(void) {}

/* --------------------------------------------------------------- checks */

void Z_CheckHeap(void) {
    Z_SetupHeads();
    for (int tag = 0; tag < TAG_NUM_TOTAL_TAGS; tag++) {
        memblock_t *head = &zone.heads[tag];
        for (memblock_t *b = head->next; b != head; b = b->next) {
            if (!Z_TrailerIntact(b)) Com_Error(ERR_FATAL, "Z_CheckHeap: memory block wrote past end");
        }
    }
}

void Z_TouchMemory(void) {
    int start = Sys_Milliseconds();
    Z_CheckHeap();
    Com_Printf("Z_TouchMemory: %i msec\n", Sys_Milliseconds() - start);
}

size_t Z_TagBytes(int tag) {
    if (!Z_ValidTag(tag)) return 0;
    Z_SetupHeads();
    size_t bytes = 0;
    memblock_t *head = &zone.heads[tag];
    for (memblock_t *b = head->next; b != head; b = b->next) bytes += (size_t)b->size;
    return bytes;
}

size_t Z_TagBlocks(int tag) {
    if (!Z_ValidTag(tag)) return 0;
    Z_SetupHeads();
    size_t count = 0;
    memblock_t *head = &zone.heads[tag];
    for (memblock_t *b = head->next; b != head; b = b->next) count++;
    return count;
}

static void Z_Meminfo_f(void) {
    size_t totalBytes = 0, totalBlocks = 0;
    Com_Printf("-------------------------------------------\n");
    for (int tag = TAG_GENERAL; tag < TAG_NUM_TOTAL_TAGS; tag++) {
        size_t bytes = Z_TagBytes(tag), blocks = Z_TagBlocks(tag);
        Com_Printf("%zu bytes in %zu blocks in %s", bytes, blocks, poolNames[tag]);
        totalBytes += bytes;
        totalBlocks += blocks;
    }
    Com_Printf("\n%.2f Kbytes in %zu blocks in all memory pools\n", totalBytes / 1024.0, totalBlocks);
}

/* ------------------------------------------------------------- start-up */

void Z_InitMemory(void) {
    Z_SetupHeads();
    Z_SetupStatic();
    Cmd_AddCommand("meminfo", Z_Meminfo_f);
}

/* --------------------------------------------------------------- clearing */

static bool Z_AllZero(const byte *p, size_t size) {
    size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        uint64_t w[8];
        memcpy(w, p + i, sizeof(w));
        if (w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) return false;
    }
    for (; i < size; i++) {
        if (p[i]) return false;
    }
    return true;
}

// The pages holding [*p, end) from *p's page on, a batch at a time: sets
// *base and the touched bits, and returns how many pages they cover.
enum { BATCH_WORDS = 64, BATCH_PAGES = BATCH_WORDS * 64 };
static size_t Z_TouchedBatch(const byte *p, const byte *end, byte **base, uint64_t touched[BATCH_WORDS]) {
    const uintptr_t page = SYS_PAGE_SIZE;
    *base = (byte *)((uintptr_t)p & ~(page - 1));
    const size_t left = (size_t)(((uintptr_t)end - (uintptr_t)*base + page - 1) / page);
    const size_t pages = left < (size_t)BATCH_PAGES ? left : (size_t)BATCH_PAGES;
    Sys_PagesTouched(*base, pages, touched);
    return pages;
}

static bool Z_PageTouched(const uint64_t *touched, size_t i) { return (touched[i / 64] >> (i % 64)) & 1; }

void Z_ClearMemory(void *start, size_t size) {
    byte *p = (byte *)start, *end = p + size;
    while (p < end) {
        byte *base;
        uint64_t touched[BATCH_WORDS];
        const size_t pages = Z_TouchedBatch(p, end, &base, touched);
        for (size_t i = 0; i < pages && p < end; i++) {
            // Runs end at page boundaries, so a zero page is only ever read;
            // a page never touched is not even read, which would map it in.
            byte *next = base + (i + 1) * SYS_PAGE_SIZE;
            if (next > end) next = end;
            if (Z_PageTouched(touched, i) && !Z_AllZero(p, (size_t)(next - p))) memset(p, 0, (size_t)(next - p));
            p = next;
        }
    }
}

/* -------------------------------------------------------------- strings */

char *CopyString(const char *in) {
    if (!in[0]) {
        Z_SetupStatic();
        return zone.emptyString.mem;
    }
    if (!in[1] && in[0] >= '0' && in[0] <= '9') {
        Z_SetupStatic();
        return zone.numberStrings[in[0] - '0'].mem;
    }
    size_t len = strlen(in) + 1;
    char *out = (char *)Z_TagMalloc(len, TAG_GENERAL);
    memcpy(out, in, len);
    return out;
}
