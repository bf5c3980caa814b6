/*
 * Tells folders in use from abandoned ones by a file lock that the kernel drops when its process
 * ends, even after a crash. claim takes the lock on a marker inside the folder and holds it by
 * leaving the descriptor open; removeStale tries the same lock on each folder with a matching name
 * and deletes those where it succeeds. Folders whose marker cannot be opened are judged by age.
 */
#include "core/base/private_temp_folders.h"

#include "core/base/app_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool PrivateTempFolders::isOurName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^nimbara[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

void PrivateTempFolders::claim(const QString &folder) {
    const QByteArray marker =
        QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(kMarkerName)));
    // Kept open (and locked) until the process ends, however it ends; never inherited by the
    // programs we start.
    const int fd = ::open(marker.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The failure is not reported; a folder left without a marker falls under the age rule in
    // removeStale.
    if (fd < 0)
        return;
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking. On success the
    // descriptor must stay open, as closing it would free the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        ::close(fd);
}

int PrivateTempFolders::removeStale(const QString &keep) {
    const QDir temp(QDir::tempPath());
    // Canonical on both sides, so a temporary folder reached through a link still compares equal.
    // It is empty when `keep` does not exist, and then no folder is skipped on its account.
    const QString kept = keep.isEmpty() ? QString() : QDir(keep).canonicalPath();
    int removed = 0;
    const QStringList names = temp.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!isOurName(name))
            continue;
        const QString path = temp.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        struct stat info;
        // Only real folders of this user: never a link planted by someone else.
        if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        if (!kept.isEmpty() && QDir(path).canonicalPath() == kept)
            continue;
        const QByteArray marker = native + '/' + kMarkerName;
        const int fd = ::open(marker.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        bool stale = false;
        // flock belongs to the open, not to the process, so a folder this very process has claimed
        // also reads as held.
        if (fd >= 0) {
            // The lock is free only when its owner is gone.
            stale = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
        } else {
            const qint64 age = QDateTime::fromSecsSinceEpoch(info.st_mtime)
                                   .secsTo(QDateTime::currentDateTimeUtc());
            stale = age > 24 * 3600;
        }
        // Counted only when the whole folder went; a partial removal returns false.
        if (stale && QDir(path).removeRecursively())
            ++removed;
    }
    if (removed > 0)
        appLogInfo(
            QStringLiteral("Removed %1 temporary folder(s) left by earlier runs").arg(removed));
    return removed;
}
