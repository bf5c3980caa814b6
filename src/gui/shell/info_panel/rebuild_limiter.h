#pragma once

#include <QObject>

#include <chrono>
#include <functional>

class Clock;
class QTimer;

// Runs a rebuild at most once per interval however often it is asked for, and never drops the
// last request: a request inside the interval is served by one trailing rebuild when the
// interval is over, so the latest state is always shown.
class RebuildLimiter : public QObject {
    Q_OBJECT
public:
    RebuildLimiter(std::chrono::milliseconds interval, std::function<void()> rebuild,
                   const Clock *clock = nullptr, QObject *parent = nullptr);

    // Rebuilds now when the interval since the last rebuild is over (or there was none), else
    // makes sure one trailing rebuild follows.
    void request();
    bool hasPendingRebuild() const;
    int rebuildCount() const { return m_count; }
    qint64 lastRebuildMs() const { return m_last; }

private:
    void rebuildNow();

    std::chrono::milliseconds m_interval;
    std::function<void()> m_rebuild;
    const Clock *m_clock;
    QTimer *m_trailing;
    qint64 m_last = -1;
    int m_count = 0;
};
