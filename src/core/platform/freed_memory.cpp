#include "core/platform/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void configureAllocator() {
#if defined(__GLIBC__)
    // A fixed limit also stops the allocator from raising it after a large block is freed, which
    // would put the next listing's answer and tables in the heap, where they stay resident.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // One arena: the entries the listing thread makes land where a trim reaches them. In an
    // arena of its own a left folder's 30 MB stayed resident after every trim.
    mallopt(M_ARENA_MAX, 1);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
