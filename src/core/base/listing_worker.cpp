#include "core/base/listing_worker.h"

#include <QThreadPool>

QThreadPool &listingWorker() {
    static QThreadPool pool;
    // A thread that expired would take its arena with it and the next one would start another.
    [[maybe_unused]] static const bool setUp = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    return pool;
}
