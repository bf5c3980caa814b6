#pragma once

// Hands memory the allocator keeps after frees back to the system, from every arena. Worth its
// few milliseconds only after something large (a folder of many thousands of entries) is freed.
void releaseFreedMemory();
