// Zone memory: block sizes and guards, tag lists, the shared string blocks
// and the "meminfo" report.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "core/zone.h"
#include "support/test_support.h"

namespace {

// The block header as laid out in front of the caller's bytes: size,
// next, prev and id, padded to pointer alignment.
struct HeaderShape {
    int64_t size;
    void *next, *prev;
    int32_t id;
};
constexpr size_t kHeader = sizeof(HeaderShape);

// The total a block of this request takes, as the allocator itself records
// it (measured through the tag totals).
size_t BlockTotal(size_t request, void **out) {
    size_t before = Z_TagBytes(TAG_GAME);
    *out = Z_TagMalloc(request, TAG_GAME);
    return Z_TagBytes(TAG_GAME) - before;
}

// A request with no rounding slack: the trailer sits right after it.
size_t UnroundedRequest(size_t atLeast) {
    size_t r = atLeast;
    while ((r + kHeader + 4) % 8 != 0) r++;
    return r;
}

// The core services hold blocks of their own, so tests count what they
// add on top of what the tags held when the test began.
class ZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        tw::InitCoreServices();
        for (int tag = 0; tag < TAG_NUM_TOTAL_TAGS; tag++) {
            baseBlocks_[tag] = Z_TagBlocks(tag);
            baseBytes_[tag] = Z_TagBytes(tag);
        }
    }
    size_t Held(int tag) const { return Z_TagBlocks(tag) - baseBlocks_[tag]; }
    size_t HeldBytes(int tag) const { return Z_TagBytes(tag) - baseBytes_[tag]; }
private:
    size_t baseBlocks_[TAG_NUM_TOTAL_TAGS] = {};
    size_t baseBytes_[TAG_NUM_TOTAL_TAGS] = {};
};

TEST_F(ZoneTest, BlockTotalsAreRoundedAndCoverHeaderRequestAndTrailer) {
    const size_t requests[] = {1, 3, 4, 5, 7, 8, 12, 13, 31, 100, 1000, 4096, 65535, 1 << 20};
    for (size_t req : requests) {
        void *p;
        size_t total = BlockTotal(req, &p);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(total % 8, 0u) << "request " << req;
        EXPECT_GE(total, req + kHeader + 4) << "request " << req;
        EXPECT_LT(total, req + kHeader + 4 + 8) << "request " << req;
        EXPECT_EQ((uintptr_t)p % 8, 0u);
        memset(p, 0xAB, req);  // the whole request is usable
        Z_Free(p);
    }
    EXPECT_EQ(Held(TAG_GAME), 0u);
    EXPECT_EQ(HeldBytes(TAG_GAME), 0u);
}

TEST_F(ZoneTest, ZeroSizeGivesNullWithDeveloperMessage) {
    com_developer = Cvar_Get("developer", "1", 0);
    size_t before = Held(TAG_GENERAL);
    tw::PrintCapture cap;
    EXPECT_EQ(Z_TagMalloc(0, TAG_GENERAL), nullptr);
    EXPECT_EQ(Z_Malloc(0), nullptr);
    EXPECT_EQ(Z_TagMalloc(0, TAG_TIKI), nullptr);
    std::string out = cap.text();
    EXPECT_NE(out.find("Z_TagMalloc, Negative or zero size 0 tag 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Z_TagMalloc, Negative or zero size 0 tag 8\n"), std::string::npos) << out;
    EXPECT_EQ(Held(TAG_GENERAL), before);
}

TEST_F(ZoneTest, ZeroFilledAllocatorsClearReusedMemory) {
    // Dirty a block, free it, and ask again: the heap usually hands the
    // same memory back, which the filling allocators must clear.
    // Large blocks too, which the heap may hand out as fresh pages.
    for (size_t size : {(size_t)256, (size_t)300000, (size_t)5000000}) {
        for (int round = 0; round < 2; round++) {
            void *(*alloc)(size_t) = round == 0 ? Z_Malloc : Z_StaticMalloc;
            void *dirty = Z_TagMalloc(size, round == 0 ? TAG_GENERAL : TAG_STATIC);
            memset(dirty, 0xCD, size);
            Z_Free(dirty);
            unsigned char *p = (unsigned char *)alloc(size);
            for (size_t i = 0; i < size; i++) ASSERT_EQ(p[i], 0) << "byte " << i << " of " << size;
            Z_Free(p);
        }
    }
    EXPECT_EQ(Held(TAG_GENERAL) + Held(TAG_STATIC), 0u);
}

TEST_F(ZoneTest, AllocatorsUseTheirTags) {
    void *g = Z_Malloc(10), *s = Z_StaticMalloc(10), *t = Z_TempMalloc(10);
    EXPECT_EQ(Held(TAG_GENERAL), 1u);
    EXPECT_EQ(Held(TAG_STATIC), 1u);
    EXPECT_EQ(Held(TAG_TEMP), 1u);
    Z_Free(g);
    Z_Free(s);
    Z_TempFree(t);
    EXPECT_EQ(Held(TAG_GENERAL) + Held(TAG_STATIC) + Held(TAG_TEMP), 0u);
}

TEST_F(ZoneTest, FreeingOneTagLeavesTheOthersIntact) {
    char *general[5], *renderer[3];
    for (int i = 0; i < 5; i++) {
        general[i] = (char *)Z_Malloc(32);
        snprintf(general[i], 32, "general %d", i);
    }
    for (int i = 0; i < 3; i++) renderer[i] = (char *)Z_TagMalloc(64, TAG_RENDERER);
    for (int i = 0; i < 7; i++) Z_TempMalloc(100 + i);
    size_t generalBytes = HeldBytes(TAG_GENERAL);

    Z_FreeTags(TAG_TEMP);
    EXPECT_EQ(Held(TAG_TEMP), 0u);
    EXPECT_EQ(HeldBytes(TAG_TEMP), 0u);
    EXPECT_EQ(Held(TAG_GENERAL), 5u);
    EXPECT_EQ(HeldBytes(TAG_GENERAL), generalBytes);
    EXPECT_EQ(Held(TAG_RENDERER), 3u);
    Z_CheckHeap();
    for (int i = 0; i < 5; i++) EXPECT_EQ(std::string(general[i]), "general " + std::to_string(i));

    // The emptied list takes new blocks again; the others still free one by one.
    void *again = Z_TempMalloc(8);
    EXPECT_EQ(Held(TAG_TEMP), 1u);
    Z_ClearTemp();
    for (char *p : general) Z_Free(p);
    for (char *p : renderer) Z_Free(p);
    (void)again;
    EXPECT_EQ(Held(TAG_GENERAL) + Held(TAG_RENDERER) + Held(TAG_TEMP), 0u);
}

TEST_F(ZoneTest, ClearStaticAndFreeAllEmptyTheirLists) {
    for (int i = 0; i < 4; i++) Z_StaticMalloc(20);
    Z_Malloc(20);
    Z_ClearStatic();
    EXPECT_EQ(Held(TAG_STATIC), 0u);
    EXPECT_EQ(Held(TAG_GENERAL), 1u);
    // Freeing everything also takes the core services' blocks, so it runs
    // in a child process that reports through its exit status.
    EXPECT_EXIT({
        for (int tag = TAG_CONST; tag < TAG_NUM_TOTAL_TAGS; tag++) Z_TagMalloc(16, tag);
        Z_FreeAll();
        size_t left = 0;
        for (int tag = 0; tag < TAG_NUM_TOTAL_TAGS; tag++) left += Z_TagBlocks(tag) + Z_TagBytes(tag);
        _exit(left == 0 ? 0 : 2);
    }, ::testing::ExitedWithCode(0), "");
}

TEST_F(ZoneTest, FreeingInAnyOrderKeepsListsLinked) {
    void *blocks[8];
    for (auto &b : blocks) b = Z_TagMalloc(24, TAG_SOUND);
    const int order[8] = {3, 0, 7, 4, 1, 6, 2, 5};
    for (int i = 0; i < 8; i++) {
        Z_Free(blocks[order[i]]);
        EXPECT_EQ(Held(TAG_SOUND), 7u - i);
        Z_CheckHeap();
    }
    Z_Free(nullptr);  // nothing to release
}

TEST_F(ZoneTest, CopyStringSharesEmptyAndDigitBlocks) {
    size_t blocks = Held(TAG_GENERAL), bytes = HeldBytes(TAG_GENERAL);
    char *empty = CopyString("");
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(CopyString(""), empty);
    for (char d = '0'; d <= '9'; d++) {
        const char text[2] = {d, 0};
        char *a = CopyString(text);
        EXPECT_STREQ(a, text);
        EXPECT_EQ(CopyString(text), a) << text;
        EXPECT_NE(a, empty);
        Z_Free(a);
        Z_Free(a);  // shared blocks ignore any number of frees
        EXPECT_STREQ(CopyString(text), text);
    }
    Z_Free(empty);
    EXPECT_STREQ(CopyString(""), "");
    EXPECT_EQ(Held(TAG_GENERAL), blocks);
    EXPECT_EQ(HeldBytes(TAG_GENERAL), bytes);
}

TEST_F(ZoneTest, CopyStringCopiesEverythingElseIntoGeneral) {
    const char *texts[] = {"12", "a", "-1", "7x", " 5", "a longer text with spaces"};
    for (const char *t : texts) {
        size_t before = Held(TAG_GENERAL);
        char *c = CopyString(t);
        EXPECT_STREQ(c, t);
        EXPECT_NE(c, t);
        EXPECT_EQ(Held(TAG_GENERAL), before + 1) << t;
        Z_Free(c);
        EXPECT_EQ(Held(TAG_GENERAL), before) << t;
    }
}

TEST_F(ZoneTest, WritingIntoRoundingSlackIsHarmless) {
    // A 1-byte request leaves slack before the trailer; bytes in it are not
    // the caller's but must not be mistaken for an overrun of the trailer.
    size_t req = 1;
    ASSERT_NE((req + kHeader + 4) % 8, 0u);
    char *p = (char *)Z_Malloc(req);
    size_t slack = (8 - (req + kHeader + 4) % 8) % 8;
    memset(p, 0x55, req + slack);
    Z_CheckHeap();
    Z_Free(p);
}

TEST_F(ZoneTest, MeminfoReportsEveryPoolAndTheTotal) {
    void *a, *b;
    size_t total = BlockTotal(100, &a);
    total += BlockTotal(200, &b);
    void *t = Z_TempMalloc(40);
    // The report counts everything held, the core services' blocks included.
    size_t gameBytes = Z_TagBytes(TAG_GAME), gameBlocks = Z_TagBlocks(TAG_GAME);
    size_t tempBytes = Z_TagBytes(TAG_TEMP), tempBlocks = Z_TagBlocks(TAG_TEMP);
    ASSERT_EQ(HeldBytes(TAG_GAME), total);
    ASSERT_EQ(Held(TAG_GAME), 2u);

    size_t allBytes = 0, allBlocks = 0;
    for (int tag = TAG_GENERAL; tag < TAG_NUM_TOTAL_TAGS; tag++) {
        allBytes += Z_TagBytes(tag);
        allBlocks += Z_TagBlocks(tag);
    }

    tw::PrintCapture cap;
    Cmd_ExecuteString("meminfo");
    std::string out = cap.text();

    const char *pools[] = {"general", "botlib", "renderer", "game", "cgame", "client", "tiki",
                           "strings and commands", "sound", "static", "static renderer",
                           "skeletor", "temporary", "exe"};
    size_t pos = out.find("-------------------------------------------\n");
    ASSERT_EQ(pos, 0u) << out;
    for (const char *pool : pools) {
        size_t at = out.find(std::string(" blocks in ") + pool + " memory pool.\n", pos);
        ASSERT_NE(at, std::string::npos) << pool << "\n" << out;
        pos = at + 1;  // pools come in order
    }
    auto line = [](size_t bytes, size_t blocks, const char *pool) {
        return "\n" + std::to_string(bytes) + " bytes in " + std::to_string(blocks) + " blocks in " + pool +
               " memory pool.\n";
    };
    EXPECT_NE(out.find(line(gameBytes, gameBlocks, "game")), std::string::npos) << out;
    EXPECT_NE(out.find(line(tempBytes, tempBlocks, "temporary")), std::string::npos) << out;
    char last[128];
    snprintf(last, sizeof(last), "\n%.2f Kbytes in %zu blocks in all memory pools\n", allBytes / 1024.0, allBlocks);
    EXPECT_NE(out.find(last), std::string::npos) << out;
    Z_Free(a);
    Z_Free(b);
    Z_Free(t);
}

TEST_F(ZoneTest, TouchMemoryReportsItsTime) {
    Z_Malloc(64);
    tw::PrintCapture cap;
    Z_TouchMemory();
    std::string out = cap.text();
    EXPECT_EQ(out.rfind("Z_TouchMemory: ", 0), 0u) << out;
    EXPECT_NE(out.find(" msec\n"), std::string::npos);
    Z_MarkStatic();  // a no-op hook; the block stays
    EXPECT_EQ(Held(TAG_GENERAL), 1u);
}

/* ---------------------------------------------------------- fatal paths */

using ZoneDeathTest = ZoneTest;

// A block asked to lie on large pages is a zone block like any other: in
// its tag's list and totals, guarded by its trailer, freed by Z_Free, with
// its header starting a large page where the platform has them.
TEST_F(ZoneTest, LargePageBlocksAreZoneBlocksOfTheirTag) {
    const size_t large = Sys_LargePageSize();
    const size_t request = large ? large : 3 * 1024 * 1024;
    void *p = nullptr;
    {
        const size_t before = Z_TagBytes(TAG_SKELETOR);
        p = Z_TagMallocOnLargePages(request, TAG_SKELETOR);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Held(TAG_SKELETOR), 1u);
        EXPECT_EQ(Z_TagBytes(TAG_SKELETOR) - before, (request + kHeader + 4 + 7) & ~(size_t)7);
    }
    if (large) {
        EXPECT_EQ(((uintptr_t)p - kHeader) % large, 0u);
    }
    memset(p, 0x5a, request);  // every requested byte is the caller's
    Z_CheckHeap();
    Z_Free(p);
    EXPECT_EQ(Held(TAG_SKELETOR), 0u);
}

TEST_F(ZoneDeathTest, OverrunOfALargePageBlockIsCaughtByFree) {
    EXPECT_EXIT({
        const size_t request = UnroundedRequest(4096);
        char *p = (char *)Z_TagMallocOnLargePages(request, TAG_SKELETOR);
        p[request] = 0;
        Z_Free(p);
    }, ::testing::ExitedWithCode(1), "Z_Free: memory block wrote past end");
}

TEST_F(ZoneDeathTest, RefusedTags) {
    EXPECT_EXIT(Z_TagMalloc(16, 0), ::testing::ExitedWithCode(1), "Z_TagMalloc: tried to use a 0 tag");
    const int badTags[] = {-1, -100, TAG_NUM_TOTAL_TAGS, TAG_NUM_TOTAL_TAGS + 1, 1 << 30};
    for (int tag : badTags) {
        EXPECT_EXIT(Z_TagMalloc(16, tag), ::testing::ExitedWithCode(1),
                    "Z_TagMalloc: bad tag " + std::to_string(tag)) << tag;
        EXPECT_EXIT(Z_FreeTags(tag), ::testing::ExitedWithCode(1), "Z_FreeTags: bad tag") << tag;
    }
    // Every defined tag from 1 up is accepted.
    for (int tag = TAG_CONST; tag < TAG_NUM_TOTAL_TAGS; tag++) Z_Free(Z_TagMalloc(8, tag));
    // Freeing the empty list of tag 0 is no error and touches no other list.
    void *kept = Z_Malloc(8);
    Z_FreeTags(TAG_FREE);
    EXPECT_EQ(Held(TAG_GENERAL), 1u);
    Z_Free(kept);
}

TEST_F(ZoneDeathTest, OverrunReachingTheTrailerIsCaughtByFree) {
    const size_t requests[] = {UnroundedRequest(1), UnroundedRequest(100), 1, 13, 100};
    for (size_t req : requests) {
        // Write up to and including the first trailer byte.
        size_t trailerOffset = ((req + kHeader + 4 + 7) & ~(size_t)7) - kHeader - 4;
        EXPECT_EXIT({
            char *p = (char *)Z_Malloc(req);
            p[trailerOffset] ^= 0x01;
            Z_Free(p);
        }, ::testing::ExitedWithCode(1), "Z_Free: memory block wrote past end") << req;
    }
}

TEST_F(ZoneDeathTest, UnroundedRequestHasTrailerRightAfterIt) {
    size_t req = UnroundedRequest(20);
    EXPECT_EXIT({
        char *p = (char *)Z_Malloc(req);
        p[req] = 0;  // one byte past the request
        Z_Free(p);
    }, ::testing::ExitedWithCode(1), "Z_Free: memory block wrote past end");
}

TEST_F(ZoneDeathTest, OverrunIsCaughtByCheckHeap) {
    EXPECT_EXIT({
        Z_Malloc(50);
        char *p = (char *)Z_TagMalloc(UnroundedRequest(8), TAG_TIKI);
        Z_TempMalloc(50);
        memset(p, 0, UnroundedRequest(8) + 2);
        Z_CheckHeap();
    }, ::testing::ExitedWithCode(1), "Z_CheckHeap: memory block wrote past end");
    EXPECT_EXIT({
        char *p = (char *)Z_Malloc(UnroundedRequest(8));
        p[UnroundedRequest(8)] = 0;
        Z_FreeAll();
    }, ::testing::ExitedWithCode(1), "Z_CheckHeap: memory block wrote past end");
}

TEST_F(ZoneDeathTest, FreeingForeignMemoryIsFatal) {
    // A pointer whose header does not carry the zone id.
    EXPECT_EXIT({
        alignas(16) static unsigned char fake[128] = {};
        Z_Free(fake + kHeader);
    }, ::testing::ExitedWithCode(1), "Z_Free: freed a pointer without ZONEID");
    EXPECT_EXIT({
        char *p = (char *)Z_Malloc(64);
        Z_Free(p + 8);  // inside a block, not its start
    }, ::testing::ExitedWithCode(1), "Z_Free: freed a pointer without ZONEID");
}

}  // namespace

// The scoped owner frees its block on every way out of its holder.
TEST_F(ZoneTest, ZoneBlockFreesOnScopeEndResetAndErrorUnwinding) {
    const size_t before = Z_TagBlocks(TAG_TEMP);
    {
        ZoneBlock block(Z_TempMalloc(64));
        EXPECT_EQ(Z_TagBlocks(TAG_TEMP), before + 1);
        block.reset(Z_TempMalloc(32));  // the old block goes, the new one is held
        EXPECT_EQ(Z_TagBlocks(TAG_TEMP), before + 1);
        block.as<int>()[7] = 7;
        block.reset();
        EXPECT_EQ(Z_TagBlocks(TAG_TEMP), before);
        EXPECT_EQ(block.get(), nullptr);
        block.reset(Z_TempMalloc(16));
    }
    EXPECT_EQ(Z_TagBlocks(TAG_TEMP), before);

    void *kept = nullptr;
    {
        ZoneBlock block(Z_TempMalloc(16));
        kept = block.release();  // handed over: the owner frees nothing
    }
    EXPECT_EQ(Z_TagBlocks(TAG_TEMP), before + 1);
    Z_Free(kept);

    tw::ExpectDrop(
        [] {
            ZoneBlock block(Z_TempMalloc(128));
            Com_Error(ERR_DROP, "unwinding");
        },
        "unwinding");
    EXPECT_EQ(Z_TagBlocks(TAG_TEMP), before);
}

/* ------------------------------------------------------------ clearing */

namespace {

// Resident anonymous kilobytes of the mapping that starts at base, from
// /proc/self/smaps; the shared zero page counts for nothing there.
long AnonymousKilobytes(const void *base) {
    FILE *f = fopen("/proc/self/smaps", "r");
    if (!f) return -1;
    char line[512];
    bool inside = false;
    long kb = -1;
    while (fgets(line, sizeof(line), f)) {
        unsigned long start, end;
        if (sscanf(line, "%lx-%lx ", &start, &end) == 2) {
            inside = start == (unsigned long)(uintptr_t)base;
            continue;
        }
        if (inside && sscanf(line, "Anonymous: %ld kB", &kb) == 1) break;
    }
    fclose(f);
    return kb;
}

TEST(ZoneClear, ClearsExactlyTheRangeAcrossPageBoundaries) {
    const size_t page = 4096;
    struct Case {
        size_t start, size;
    } cases[] = {
        {0, 0}, {0, 1}, {5, 59}, {0, page}, {1, page}, {page - 3, 7}, {100, 3 * page + 17}, {page, 2 * page},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> buf(5 * page + 64);
        for (size_t i = 0; i < buf.size(); i++) buf[i] = (unsigned char)(1 + i % 251);
        // Some pages of the range already zero, as a cleared table's are.
        if (c.size > page) memset(&buf[c.start + c.size / 2], 0, c.size / 2);
        std::vector<unsigned char> want = buf;
        memset(&want[c.start], 0, c.size);
        Z_ClearMemory(&buf[c.start], c.size);
        EXPECT_EQ(buf, want) << "start " << c.start << " size " << c.size;
    }
}

TEST(ZoneClear, PagesThatHoldNothingAreNeverWritten) {
    const size_t page = 4096, pages = 64;
    // Inaccessible pages on both sides keep the kernel from merging the
    // mapping with a neighbour, so its smaps entry is its own.
    void *whole = mmap(nullptr, (pages + 2) * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(whole, MAP_FAILED);
    void *map = (unsigned char *)whole + page;
    ASSERT_EQ(mprotect(map, pages * page, PROT_READ | PROT_WRITE), 0);
    unsigned char *p = (unsigned char *)map;
    p[3 * page + 10] = 7;
    p[40 * page + page - 1] = 9;
    ASSERT_EQ(AnonymousKilobytes(map), 8) << "two pages written";

    Z_ClearMemory(p, pages * page);
    for (size_t i = 0; i < pages * page; i++) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(AnonymousKilobytes(map), 8) << "the 62 untouched pages were only read";
    munmap(whole, (pages + 2) * page);
}

// Pages never touched are left alone entirely: not even read, which would
// map them in. A range with written, read and untouched pages and ends off
// the page boundaries; mincore checks afterwards which pages are mapped.
TEST(ZoneClear, UntouchedPagesAreNotEvenRead) {
    const size_t page = 4096, pages = 80;
    unsigned char *p = (unsigned char *)mmap(nullptr, pages * page, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    madvise(p, pages * page, MADV_NOHUGEPAGE);  // one page mapped per page written
    const size_t start = 100, end = 75 * page + 37;  // clear [start, end)
    for (size_t i : {size_t(0), size_t(2), size_t(66), size_t(75), size_t(79)})
        memset(p + i * page, 0x5a, page);
    volatile unsigned char sink = p[10 * page];  // read only: the shared zero page
    (void)sink;
    std::vector<unsigned char> before(pages);
    ASSERT_EQ(mincore(p, pages * page, before.data()), 0);

    Z_ClearMemory(p + start, end - start);
    // Which pages are mapped is asked before the bytes are read back, which
    // maps them all.
    std::vector<unsigned char> after(pages);
    ASSERT_EQ(mincore(p, pages * page, after.data()), 0);
    for (size_t i = 0; i < pages * page; i++) {
        const bool inside = i >= start && i < end;
        const bool filled = (i / page == 0 || i / page == 2 || i / page == 66 || i / page == 75 || i / page == 79);
        ASSERT_EQ(p[i], inside || !filled ? 0 : 0x5a) << "byte " << i;
    }
    for (size_t i = 0; i < pages; i++) EXPECT_EQ(after[i] & 1, before[i] & 1) << "page " << i;
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](unsigned char r) { return r & 1; }), 6);
    munmap(p, pages * page);
}

// The server's records are static storage: the same over a table of the
// program's own zero-filled data, past the 4096 pages one query covers.
alignas(4096) static unsigned char bigTable[4200 * 4096];

TEST(ZoneClear, ClearsAStaticTableLongerThanOneQuery) {
    const size_t page = 4096;
    ASSERT_EQ(madvise(bigTable, sizeof(bigTable), MADV_NOHUGEPAGE), 0);
    const size_t marks[] = {3 * page + 1, 4095 * page + 4095, 4096 * page, 4150 * page + 9};
    for (size_t at : marks) bigTable[at] = 0xee;
    bigTable[5] = 0x11;                    // before the range
    bigTable[sizeof(bigTable) - 1] = 0x22;  // after it
    Z_ClearMemory(bigTable + 7, sizeof(bigTable) - 8);
    for (size_t at : marks) EXPECT_EQ(bigTable[at], 0) << at;
    EXPECT_EQ(bigTable[5], 0x11);
    EXPECT_EQ(bigTable[sizeof(bigTable) - 1], 0x22);
    std::vector<unsigned char> resident(sizeof(bigTable) / page);
    ASSERT_EQ(mincore(bigTable, sizeof(bigTable), resident.data()), 0);
    const size_t mapped = (size_t)std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
    EXPECT_LE(mapped, 8u) << "only the pages written were mapped in";
}

}  // namespace
