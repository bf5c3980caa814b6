/*
 * Spaces out rebuilds with a clock and a single-shot timer: request() either rebuilds at once or
 * starts the timer, and both ways end in rebuildNow(), which restarts the interval.
 */
#include "gui/shell/info_panel/rebuild_limiter.h"

#include "core/base/clock.h"

#include <QTimer>

RebuildLimiter::RebuildLimiter(std::chrono::milliseconds interval, std::function<void()> rebuild,
                               const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_interval(interval)
    , m_rebuild(std::move(rebuild))
    , m_clock(clock ? clock : Clock::system())
    , m_trailing(new QTimer(this)) {
    m_trailing->setSingleShot(true);
    // A coarse timer may fire a little early; the trailing rebuild is due at the interval's end.
    m_trailing->setTimerType(Qt::PreciseTimer);
    connect(m_trailing, &QTimer::timeout, this, &RebuildLimiter::rebuildNow);
}

void RebuildLimiter::request() {
    const qint64 now = m_clock->msecsSinceEpoch();
    // With a 500 ms interval and a last rebuild at 1000, a request at 1200 has due 1500 and starts
    // a 300 ms timer; -1 in m_last means no rebuild yet.
    const qint64 due = m_last < 0 ? now : m_last + m_interval.count();
    if (now >= due && !m_trailing->isActive()) {
        rebuildNow();
        return;
    }
    if (!m_trailing->isActive())
        m_trailing->start(int(qMax<qint64>(0, due - now)));
}

bool RebuildLimiter::hasPendingRebuild() const {
    return m_trailing->isActive();
}

void RebuildLimiter::rebuildNow() {
    m_trailing->stop();
    // Set before the callback, so a request made from inside the rebuild is measured from this
    // run.
    m_last = m_clock->msecsSinceEpoch();
    ++m_count;
    if (m_rebuild)
        m_rebuild();
}
