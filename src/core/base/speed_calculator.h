#pragma once

#include "core/base/clock.h"

#include <QDateTime>
#include <QList>

// A smoothed transfer speed from a series of growing byte totals: at most one sample a second,
// kept over a 10 s window, each accepted sample moving the speed a fifth of the way towards the
// window's speed. Updates during the first initialPeriodSeconds after the start are ignored.
// Job groups use an initial period of 1 s, the folder compare 3 s.
class SpeedCalculator {
public:
    static constexpr qint64 kWindowMs = 10000;
    static constexpr qint64 kMinSampleGapMs = 1000;
    static constexpr double kSmoothing = 0.2;

    // Starts at the clock's current time.
    explicit SpeedCalculator(int initialPeriodSeconds, const Clock *clock = Clock::system());
    // Starts at the given time without asking the clock (reading the local time is not free when
    // thousands of stored groups are made at once).
    SpeedCalculator(int initialPeriodSeconds, const QDateTime &startTime,
                    const Clock *clock = Clock::system());

    // A new measurement from the given time: no bytes, no samples, speed 0.
    void start(const QDateTime &time);
    // Feeds the running total of transferred bytes; may change speed.
    void update(qint64 totalBytes);

    int initialPeriodSeconds;
    QDateTime startTime;
    qint64 bytes = 0;
    QList<qint64> sampleBytes;   // oldest first
    QList<qint64> sampleTimesMs; // ms since startTime, parallel to sampleBytes
    double speed = 0;            // bytes per second, read by the owner

private:
    const Clock *m_clock;
};
