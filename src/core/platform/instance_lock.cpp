#include "core/platform/instance_lock.h"

#include "core/base/app_log.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <memory>

namespace {

std::unique_ptr<QLockFile> &heldLock() {
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

bool processAlive(qint64 pid) {
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

qint64 ageMs(const QString &path) {
    const QDateTime modified = QFileInfo(path).lastModified();
    return modified.isValid() ? qAbs(modified.msecsTo(QDateTime::currentDateTime())) : 0;
}

enum class Holder {
    none,   // no file
    live,   // names a process that runs
    dead,   // names a process that is gone
    young,  // names none yet: its writer may still be at it
    nobody, // names none, and is older than any writer takes: a run killed while writing it
};

Holder holderOf(const QString &path, std::chrono::milliseconds settle) {
    if (!QFileInfo::exists(path))
        return Holder::none;
    QLockFile reader(path);
    qint64 pid = 0;
    QString host;
    QString app;
    if (reader.getLockInfo(&pid, &host, &app))
        return processAlive(pid) ? Holder::live : Holder::dead;
    return ageMs(path) > settle.count() ? Holder::nobody : Holder::young;
}

} // namespace

namespace InstanceLockFile {

Attempt take(const QString &path, std::chrono::milliseconds settle) {
    Attempt attempt;
    auto lock = std::make_unique<QLockFile>(path);
    // A lock of a process that is gone is taken over at once, however young it is.
    lock->setStaleLockTime(0);
    const QString removal = path + QStringLiteral(".rmlock");
    // A removal lock is held only for the moment a dead holder's lock is taken away: one found
    // for longer is a dead run's. Give a live one that moment, then clear what is left.
    const QDeadlineTimer deadline(settle * 2);
    for (;;) {
        if (lock->tryLock(0)) {
            heldLock() = std::move(lock);
            attempt.result = Result::taken;
            return attempt;
        }
        if (lock->error() != QLockFile::LockFailedError) {
            attempt.result = Result::unavailable;
            attempt.error = lock->error() == QLockFile::PermissionError
                                ? QStringLiteral("no permission")
                                : QStringLiteral("it cannot be written");
            return attempt;
        }
        const Holder holder = holderOf(path, settle);
        if (holder == Holder::live) {
            attempt.result = Result::heldByAnother;
            return attempt;
        }
        const Holder remover = holderOf(removal, settle);
        if (remover == Holder::dead || remover == Holder::nobody) {
            appLogWarning(QStringLiteral("Removing %1, left by a run that was killed")
                              .arg(QDir::toNativeSeparators(removal)));
            QFile::remove(removal);
            continue;
        }
        // Qt takes over a lock that names a dead holder, never one that names none.
        if (holder == Holder::nobody && remover == Holder::none) {
            appLogWarning(QStringLiteral("Removing %1, left half-written by a run that was killed")
                              .arg(QDir::toNativeSeparators(path)));
            QFile::remove(path);
            continue;
        }
        if (deadline.hasExpired()) {
            attempt.result = Result::heldByAnother;
            return attempt;
        }
        QThread::msleep(50);
    }
}

void release() {
    if (heldLock())
        heldLock()->unlock();
}

} // namespace InstanceLockFile
