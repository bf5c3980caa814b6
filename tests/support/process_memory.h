#pragma once

#include "core/platform/freed_memory.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <algorithm>

#ifdef __SANITIZE_ADDRESS__
// The sanitizer's runtime has it; GCC ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace nimbara::test {

// A figure of this process from /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 without it.
inline qint64 statusBytes(const QByteArray &field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

inline qint64 residentBytes() {
    return statusBytes("VmRSS");
}

// The memory the process holds: resident where it runs as built, the heap in use where
// AddressSanitizer runs (its padding, shadow and held-back freed memory are resident too).
inline qint64 memoryInUse() {
#ifdef __SANITIZE_ADDRESS__
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    return residentBytes();
#endif
}

// Starts the peak resident size over from the present one; false where the kernel does not let.
inline bool resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The most the process held since `resetPeakMemory`, or since `sampled` was last raised: the
// kernel's peak where it was reset and no sanitizer runs, else the sampled one.
inline qint64 peakSince(bool peakReset, qint64 sampled) {
#ifdef __SANITIZE_ADDRESS__
    Q_UNUSED(peakReset);
    return std::max(sampled, memoryInUse());
#else
    return peakReset ? std::max(sampled, statusBytes("VmHWM")) : std::max(sampled, memoryInUse());
#endif
}

// Waits until the memory in use is back within `slack` bytes of `before`: deleted objects go
// and freed memory is handed back while it waits. False when it stays above.
inline bool memoryBackWithin(qint64 before, qint64 slack, int timeoutMs = 10000) {
    return QTest::qWaitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            releaseFreedMemory();
            return memoryInUse() - before < slack;
        },
        timeoutMs);
}

// The most memoryInUse() read while it runs, sampled on a timer of the calling thread (whose
// event loop the awaited work turns).
class MemoryPeakSampler {
public:
    explicit MemoryPeakSampler(qint64 start, int intervalMs = 10)
        : m_peak(start) {
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_peak = std::max(m_peak, memoryInUse()); });
        m_timer.start(intervalMs);
    }
    // Stops sampling; the peak read.
    qint64 stop() {
        m_timer.stop();
        return m_peak;
    }

private:
    QTimer m_timer;
    qint64 m_peak;
};

} // namespace nimbara::test
