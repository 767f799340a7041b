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

// Large pages: the advice covers exactly the whole large pages inside the
// range it is given, and none when the range holds no whole one; where the
// platform has no large pages it is refused.
TEST(SysPages, LargePageAdviceCoversTheWholeLargePagesInside) {
    const size_t large = Sys_LargePageSize();
    if (!large) {
        std::vector<unsigned char> some(1 << 16);
        EXPECT_FALSE(Sys_PreferLargePages(some.data(), some.size()));
        GTEST_SKIP() << "no large pages here";
    }
    EXPECT_EQ(large & (large - 1), 0u);
    EXPECT_GT(large, (size_t)SYS_PAGE_SIZE);
    const size_t length = 4 * large;
    unsigned char *map = (unsigned char *)mmap(nullptr, length, PROT_READ | PROT_WRITE,
                                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    unsigned char *first = map + (large - (uintptr_t)map % large) % large;  // the first whole large page
    ASSERT_LE(first + 2 * large, map + length);

    // Less than a whole large page, though it spans a boundary: refused.
    EXPECT_FALSE(Sys_PreferLargePages(first - 5000, large - 1));
    EXPECT_FALSE(Sys_PreferLargePages(first, 0));
    EXPECT_EQ(MappingFlags(first).find(" hg"), std::string::npos);

    // From 5,000 bytes before the boundary to 100 bytes past the second
    // large page: the two whole pages between are advised, nothing around.
    EXPECT_TRUE(Sys_PreferLargePages(first - 5000, 5000 + 2 * large + 100));
    for (size_t at : {(size_t)0, large, 2 * large - 1})
        EXPECT_NE(MappingFlags(first + at).find(" hg"), std::string::npos) << "byte " << at;
    if (first > map) {
        EXPECT_EQ(MappingFlags(first - 1).find(" hg"), std::string::npos);
    }
    EXPECT_EQ(MappingFlags(first + 2 * large).find(" hg"), std::string::npos);

    // Still ordinary memory.
    memset(first, 0xA5, 2 * large);
    EXPECT_EQ(first[2 * large - 1], 0xA5);
    munmap(map, length);
}
