// Counts heap allocations (malloc, calloc, realloc and operator new) made
// while a counter is alive; the test program wraps the C allocator for it.
#pragma once

namespace sndtest {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    int count() const;
};

}  // namespace sndtest
