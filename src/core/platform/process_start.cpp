/*
 * Starts a QProcess and suspends until it runs, fails, is deleted or the limit passes. One timer
 * is both the limit and the wake-up.
 */
#include "core/platform/process_start.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QProcess>
#include <QTimer>

QCoro::Task<bool> ProcessStart::start(QProcess *process, std::chrono::milliseconds limit) {
    QPointer<QProcess> guard(process);
    // Runs for the limit; either outcome cuts it short.
    QTimer settled;
    settled.setSingleShot(true);
    const auto wake = [&settled] {
        // Firing through the event loop lets a signal that comes inside start() still wake the
        // wait; a finished timer is not rearmed.
        if (settled.isActive())
            settled.start(0);
    };
    QObject::connect(process, &QProcess::started, &settled, wake);
    QObject::connect(process, &QProcess::errorOccurred, &settled,
                     [wake](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             wake();
                     });
    QObject::connect(process, &QObject::destroyed, &settled, wake);
    // Armed before start(), as wake ignores an idle timer.
    settled.start(limit);
    process->start();
    while (guard && guard->state() == QProcess::Starting && settled.isActive()) {
        auto wait = qCoro(&settled).waitForTimeout();
        co_await std::move(wait);
    }
    co_return guard && guard->state() == QProcess::Running;
}
