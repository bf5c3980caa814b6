#pragma once

// Sets the allocator up so that what a large folder used goes back to the system once the
// folder is left and a trim runs: blocks of 8 MB and more (a large folder's tables) are mappings
// of their own, and every thread allocates from one arena. Called once at start.
void configureAllocator();

// Hands memory the allocator keeps after frees back to the system. Worth its few milliseconds
// only after something large (a folder of many thousands of entries) is freed.
void releaseFreedMemory();
