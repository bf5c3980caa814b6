#pragma once

#include <QDateTime>

// The time source of everything that measures or schedules: production code takes a Clock
// (default Clock::system()), tests hand in a FakeClock and move it by hand.
class Clock {
public:
    virtual ~Clock() = default;

    // The current local date and time.
    virtual QDateTime now() const = 0;
    qint64 msecsSinceEpoch() const { return now().toMSecsSinceEpoch(); }

    // The real clock; lives for the whole process.
    static const Clock *system();

    // Milliseconds on the system's monotonic clock, the one other processes read too: log lines
    // stamped with it line up with a benchmark's own.
    static qint64 monotonicMs();
};
