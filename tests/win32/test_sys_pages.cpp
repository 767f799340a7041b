// The page query: which pages of a range were ever mapped in.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <set>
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
