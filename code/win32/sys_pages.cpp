// Memory pages: the query of the zone's clearing (which pages of a range the
// process ever had mapped in, from the kernel's page map), and the advice
// that puts large, often-read data on the kernel's large pages.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/sys.h"

// The kernel's page map holds one 64-bit entry per page of the address
// space; the top two bits say "present" and "swapped", both readable
// without privilege. Opened for each query: a descriptor kept open would
// go on reading the parent's map in a forked child.
qboolean Sys_PagesTouched(const void *start, size_t pages, uint64_t *touched) {
    const size_t words = (pages + 63) / 64;
    for (size_t w = 0; w < words; w++) touched[w] = ~uint64_t(0);
    if (!pages) return qtrue;
    if (sysconf(_SC_PAGESIZE) != SYS_PAGE_SIZE || (uintptr_t)start % SYS_PAGE_SIZE) return qfalse;
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return qfalse;
    const uint64_t presentOrSwapped = uint64_t(3) << 62;
    const uintptr_t first = (uintptr_t)start / SYS_PAGE_SIZE;
    bool ok = true;
    for (size_t w = 0; w < words && ok; w++) {
        uint64_t entries[64];
        const size_t n = pages - w * 64 < 64 ? pages - w * 64 : 64;
        const ssize_t want = (ssize_t)(n * sizeof(entries[0]));
        if (pread(fd, entries, (size_t)want, (off_t)((first + w * 64) * sizeof(entries[0]))) != want) {
            ok = false;
            break;
        }
        uint64_t bits = 0;
        for (size_t i = 0; i < n; i++) {
            if (entries[i] & presentOrSwapped) bits |= uint64_t(1) << i;
        }
        touched[w] = bits;
    }
    close(fd);
    if (!ok) {
        for (size_t w = 0; w < words; w++) touched[w] = ~uint64_t(0);
        return qfalse;
    }
    return qtrue;
}

/* ---------------------------------------------------------- large pages */

// Transparent huge pages: none when the kernel has them switched off
// ("[never]") or says nothing of them.
static size_t LargePageSize() {
    char mode[128] = "";
    FILE *f = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f) return 0;
    const bool read = fgets(mode, sizeof(mode), f) != nullptr;
    fclose(f);
    if (!read || strstr(mode, "[never]")) return 0;
    unsigned long long size = 0;
    f = fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r");
    if (!f) return 0;
    if (fscanf(f, "%llu", &size) != 1) size = 0;
    fclose(f);
    // Only a power of two above the small page can be aligned to.
    if (size <= SYS_PAGE_SIZE || (size & (size - 1))) return 0;
    return (size_t)size;
}

size_t Sys_LargePageSize(void) {
    static const size_t size = LargePageSize();
    return size;
}

qboolean Sys_PreferLargePages(void *start, size_t size) {
    const size_t large = Sys_LargePageSize();
    const uintptr_t from = (uintptr_t)start, end = from + size;
    if (!large || !start || end < from) return qfalse;
    const uintptr_t first = (from + large - 1) & ~(uintptr_t)(large - 1), last = end & ~(uintptr_t)(large - 1);
    if (last <= first) return qfalse;
    return madvise((void *)first, last - first, MADV_HUGEPAGE) == 0 ? qtrue : qfalse;
}
