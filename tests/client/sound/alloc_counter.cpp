#include "client/sound/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

static std::atomic<int> g_counting{0};
static std::atomic<int> g_allocations{0};

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t size);

void *__wrap_malloc(size_t size) {
    if (g_counting) g_allocations++;
    return __real_malloc(size);
}
void *__wrap_calloc(size_t n, size_t size) {
    if (g_counting) g_allocations++;
    return __real_calloc(n, size);
}
void *__wrap_realloc(void *p, size_t size) {
    if (g_counting) g_allocations++;
    return __real_realloc(p, size);
}
}

// operator new lives in the C++ library, whose own malloc calls the wrap
// does not reach; routing it through malloc here makes it count.
void *operator new(size_t size) {
    void *p = malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void *operator new[](size_t size) { return operator new(size); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }

namespace sndtest {

AllocationCounter::AllocationCounter() {
    g_allocations = 0;
    g_counting = 1;
}
AllocationCounter::~AllocationCounter() { g_counting = 0; }
int AllocationCounter::count() const { return g_allocations; }

}  // namespace sndtest
