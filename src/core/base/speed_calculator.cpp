/*
 * Turns running byte totals into a smoothed speed. Each update stores the total, then may add a
 * sample, drop those older than the window and blend the window's average into the speed. An
 * update that stops early leaves the speed as it was.
 */
#include "core/base/speed_calculator.h"

SpeedCalculator::SpeedCalculator(int initialPeriodSeconds, const Clock *clock)
    : initialPeriodSeconds(initialPeriodSeconds)
    , m_clock(clock ? clock : Clock::system()) {
    start(m_clock->now());
}

SpeedCalculator::SpeedCalculator(int initialPeriodSeconds, const QDateTime &startTime,
                                 const Clock *clock)
    : initialPeriodSeconds(initialPeriodSeconds)
    , m_clock(clock ? clock : Clock::system()) {
    start(startTime);
}

void SpeedCalculator::start(const QDateTime &time) {
    startTime = time;
    bytes = 0;
    sampleBytes.clear();
    sampleTimesMs.clear();
    speed = 0;
}

void SpeedCalculator::update(qint64 totalBytes) {
    if (!startTime.isValid()) {
        return;
    }
    // Stored before the checks below, so the total stays current even when no sample is taken.
    bytes = totalBytes;
    const qint64 elapsedMs = startTime.msecsTo(m_clock->now());
    if (elapsedMs < qint64(initialPeriodSeconds) * 1000) {
        return;
    }
    if (!sampleTimesMs.isEmpty() && elapsedMs - sampleTimesMs.last() < kMinSampleGapMs) {
        return;
    }
    sampleBytes.append(totalBytes);
    sampleTimesMs.append(elapsedMs);
    while (!sampleTimesMs.isEmpty() && sampleTimesMs.last() - sampleTimesMs.first() > kWindowMs) {
        sampleBytes.removeFirst();
        sampleTimesMs.removeFirst();
    }
    // Also the case after a pause of over 10 s, when only the new sample is left: the old speed
    // stays.
    if (sampleTimesMs.size() < 2) {
        return;
    }
    const qint64 spanMs = sampleTimesMs.last() - sampleTimesMs.first();
    const double windowSpeed =
        spanMs > 0 ? double(sampleBytes.last() - sampleBytes.first()) / (double(spanMs) / 1000.0)
                   : 0.0;
    // From speed 0, samples 5,000,000 bytes and 2 s apart give a window speed of 2,500,000 and a
    // new speed of 500,000.
    speed = kSmoothing * windowSpeed + (1.0 - kSmoothing) * speed;
}
