/*
 * Finds drives and their free space, from this machine's own file systems or by asking the
 * selected server about one folder at a time. getDrives() chooses between the local root, a remote
 * "/" and the remote drive letters, and both remote cases go through freeSpaceOf(). Two
 * process-wide hooks, empty until set, can stand in for the server's answers. parse() and
 * mountedFilesystems() are separate ways to obtain drives, which getDrives() does not use.
 */
#include "core/server/windows_drive.h"

#include "core/rc/api.h"
#include "core/server/connection_controller.h"

#include <QFile>
#include <QStorageInfo>

#include <sys/statvfs.h>

namespace {

// Returned by reference so that the setter can assign to it; while nothing is set, the function
// tests as false.
WindowsDrive::DiskUsageQuery &diskUsageQuery() {
    static WindowsDrive::DiskUsageQuery query;
    return query;
}

std::function<bool()> &serverIsWindows() {
    static std::function<bool()> check;
    return check;
}

QCoro::Task<std::optional<qint64>> freeSpaceOf(QString dir) {
    if (diskUsageQuery()) {
        auto query = diskUsageQuery()(dir);
        const std::optional<qint64> free = co_await std::move(query);
        co_return free;
    }
    // rclone before 1.61 has no core/du: every answer is a failure and the free space unknown.
    auto task = API::getDiskUsage(dir);
    const std::optional<DiskUsage> usage = co_await std::move(task);
    // Looked for first, because value() returns a default for a missing key, which would read as a
    // full disk.
    if (!usage || !usage->info.contains(QStringLiteral("Free")))
        co_return std::nullopt;
    co_return usage->info.value(QStringLiteral("Free"));
}

} // namespace

void WindowsDrive::setDiskUsageQuery(DiskUsageQuery query) {
    diskUsageQuery() = std::move(query);
}

void WindowsDrive::setServerIsWindows(std::function<bool()> check) {
    serverIsWindows() = std::move(check);
}

QString WindowsDrive::toString() const {
    return QStringLiteral("DriveLetter: ") + driveLetter + QStringLiteral(", FreeSpace: ") +
           (availableBytes ? QString::number(*availableBytes) : QStringLiteral("null"));
}

// From "C:","1234","5678" come the letter C: and 1234 bytes. The third field must be there but is
// not used. A second field that is no number leaves the space unknown and keeps the letter.
WindowsDrive WindowsDrive::parse(const QString &line) {
    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() < 3)
        return {};
    WindowsDrive drive;
    drive.driveLetter = QString(fields[0]).remove(QLatin1Char('"')).trimmed();
    const QString free = QString(fields[1]).remove(QLatin1Char('"')).trimmed();
    bool ok = false;
    const qint64 bytes = free.toLongLong(&ok);
    if (ok)
        drive.availableBytes = bytes;
    return drive;
}

std::optional<qint64> WindowsDrive::availableBytesAt(const QString &folder) {
    // Asked of the file system itself: inside a container or a chroot "/" appears in no mount
    // table, which is where QStorageInfo looks first.
    struct statvfs info;
    // Free blocks times the fragment size: 1000 blocks of 4096 bytes are 4096000. Both are widened
    // first, so the product is computed in 64 bits.
    if (::statvfs(QFile::encodeName(folder).constData(), &info) == 0)
        return qint64(info.f_bavail) * qint64(info.f_frsize);
    const QStorageInfo volume(folder);
    if (volume.isValid() && volume.isReady())
        return volume.bytesAvailable();
    return std::nullopt;
}

WindowsDrive WindowsDrive::localRoot() {
    return WindowsDrive{QStringLiteral("/"), availableBytesAt(QStringLiteral("/"))};
}

QList<WindowsDrive> WindowsDrive::mountedFilesystems() {
    QList<WindowsDrive> drives{localRoot()};
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // The root is already first in the list, so it is skipped here to avoid a second entry.
        if (!volume.isValid() || !volume.isReady() || volume.isRoot())
            continue;
        // Pseudo filesystems (proc, sysfs, tmpfs under /run...) are no place for files.
        const QByteArray type = volume.fileSystemType();
        if (type == "tmpfs" || type == "devtmpfs" || type == "proc" || type == "sysfs" ||
            type == "cgroup2" || type == "overlay" || type == "squashfs" || type == "devpts" ||
            type == "mqueue" || type == "autofs")
            continue;
        drives.append({volume.rootPath(), volume.bytesAvailable()});
    }
    return drives;
}

QCoro::Task<QList<WindowsDrive>> WindowsDrive::getDrives(bool embeddedSelected) {
    if (embeddedSelected)
        co_return QList<WindowsDrive>{localRoot()};

    const bool windows =
        serverIsWindows() ? serverIsWindows()() : ConnectionController::instance()->isWindows();
    if (!windows) {
        // The root is listed even when its free space stays unknown, unlike the letters below.
        auto task = freeSpaceOf(QStringLiteral("/"));
        const std::optional<qint64> free = co_await std::move(task);
        co_return QList<WindowsDrive>{{QStringLiteral("/"), free}};
    }
    QList<WindowsDrive> drives;
    // Each letter is awaited before the next is asked, so the list comes out in alphabetical order
    // and takes as long as all 26 answers together.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString name = QString(QLatin1Char(letter)) + QLatin1Char(':');
        auto task = freeSpaceOf(name);
        const std::optional<qint64> free = co_await std::move(task);
        // An answer is the sign that the drive exists. A full drive gives 0, which is still a
        // value, and is kept.
        if (free)
            drives.append({name, free});
    }
    co_return drives;
}
