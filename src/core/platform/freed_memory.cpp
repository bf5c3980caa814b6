#include "core/platform/freed_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void configureAllocator() {
#if defined(__GLIBC__)
    // The pieces of a listing's answer (the network's buffers and ours, up to a few MB each) stay
    // in the heap, where a freed piece is reused by the next one. As mappings of their own each
    // was mapped, faulted in page by page and unmapped, and every unmap stops all cores: a third
    // of the window's time while a large folder arrived. Only a large folder's tables are
    // mappings of their own. A fixed limit also stops the allocator from raising it by itself.
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    // Freed room at the heap's top is kept for the next piece instead of being handed back on
    // every free; the trim after a large folder (releaseFreedMemory) hands it back.
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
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
