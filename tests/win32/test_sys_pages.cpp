// The page query (which pages of a range were ever mapped in) and blocks
// on large pages.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/sys.h"

// Written and read pages show, untouched ones do not; the answer spans more
// than one 64-page word. mincore, asked independently, agrees page by page.
TEST(SysPages, TouchedPagesAreThoseMappedIn) {
    const size_t page = SYS_PAGE_SIZE, pages = 130;
    ASSERT_EQ((size_t)sysconf(_SC_PAGESIZE), page);
    unsigned char *p = (unsigned char *)mmap(nullptr, pages * page, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    madvise(p, pages * page, MADV_NOHUGEPAGE);
    const std::set<size_t> written = {0, 63, 64, 129}, read = {70};
    for (size_t i : written) p[i * page + 17] = 1;
    volatile unsigned char sink = 0;
    for (size_t i : read) sink = sink + p[i * page];
    (void)sink;

    uint64_t touched[3] = {0, 0, 0};
    ASSERT_TRUE(Sys_PagesTouched(p, pages, touched));
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(mincore(p, pages * page, resident.data()), 0);
    for (size_t i = 0; i < pages; i++) {
        const bool bit = (touched[i / 64] >> (i % 64)) & 1;
        EXPECT_EQ(bit, written.count(i) + read.count(i) > 0) << "page " << i;
        EXPECT_EQ(bit, (resident[i] & 1) != 0) << "page " << i;
    }
    EXPECT_EQ(touched[2] >> 2, 0u) << "no bits past the last page";

    // A start off a page boundary cannot be answered: every page counts.
    uint64_t all = 0;
    EXPECT_FALSE(Sys_PagesTouched(p + 1, 10, &all));
    EXPECT_EQ(all, ~uint64_t(0));
    EXPECT_TRUE(Sys_PagesTouched(p, 0, &all));
    munmap(p, pages * page);
}

// The kernel's flags of the mapping holding `p`, from /proc/self/smaps;
// empty when no mapping holds it.
static std::string MappingFlags(const void *p) {
    FILE *f = fopen("/proc/self/smaps", "r");
    if (!f) return "";
    char line[512];
    bool inside = false;
    std::string flags;
    while (fgets(line, sizeof(line), f)) {
        unsigned long from, to;
        char dash;
        if (sscanf(line, "%lx%c%lx", &from, &dash, &to) == 3 && dash == '-') {
            inside = (uintptr_t)p >= from && (uintptr_t)p < to;
        } else if (inside && strncmp(line, "VmFlags:", 8) == 0) {
            flags = line + 8;
            break;
        }
    }
    fclose(f);
    return flags;
}

// Large pages: a block of any size starts on a large page's boundary, reads
// zeros, takes writes to its last byte, and carries the large-page advice
// over its whole length; freed, its pages are no longer mapped. Where the
// platform has no large pages nothing is given.
TEST(SysPages, LargePageBlocksAreAlignedAdvisedAndFreed) {
    const size_t large = Sys_LargePageSize();
    EXPECT_EQ(Sys_AllocLargePages(0), nullptr);
    if (!large) {
        EXPECT_EQ(Sys_AllocLargePages(1 << 20), nullptr);
        GTEST_SKIP() << "no large pages here";
    }
    EXPECT_EQ(large & (large - 1), 0u);
    EXPECT_GT(large, (size_t)SYS_PAGE_SIZE);
    for (size_t size : {large, 2 * large + 5000, large / 4 * 3}) {
        SCOPED_TRACE(size);
        unsigned char *p = (unsigned char *)Sys_AllocLargePages(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % large, 0u);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[size - 1], 0);
        memset(p, 0xA5, size);
        EXPECT_EQ(p[size - 1], 0xA5);
        for (size_t at : {(size_t)0, size / 2, size - 1})
            EXPECT_NE(MappingFlags(p + at).find(" hg"), std::string::npos) << "byte " << at;
        const size_t pages = (size + SYS_PAGE_SIZE - 1) / SYS_PAGE_SIZE;
        Sys_FreeLargePages(p, size);
        std::vector<unsigned char> resident(pages);
        errno = 0;
        EXPECT_EQ(mincore(p, pages * SYS_PAGE_SIZE, resident.data()), -1);
        EXPECT_EQ(errno, ENOMEM) << "the pages are still mapped";
    }
}
