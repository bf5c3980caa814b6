/*
 * Supplies the real time: one shared, stateless object for local wall time and a separate
 * monotonic reading.
 */
#include "core/base/clock.h"

#include <QElapsedTimer>

namespace {
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
} // namespace

const Clock *Clock::system() {
    static const SystemClock clock;
    return &clock;
}

qint64 Clock::monotonicMs() {
    QElapsedTimer timer;
    timer.start();
    // The timer has just started, so its start point is the current reading.
    return timer.msecsSinceReference();
}
