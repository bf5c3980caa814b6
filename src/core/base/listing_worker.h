#pragma once

class QThreadPool;

// The one thread that parses and sorts large folder listings. Keeping that work on a single
// thread keeps its memory in a single allocator arena, so what a left folder freed is reused by
// the next listing (and can be handed back) instead of piling up in one arena per pool thread.
QThreadPool &listingWorker();
