#include "core/server/windows_drive.h"

#include "core/rc/api.h"
#include "core/server/connection_controller.h"

#include <QStorageInfo>

namespace {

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

WindowsDrive WindowsDrive::localRoot() {
    QStorageInfo root = QStorageInfo::root();
    WindowsDrive drive{QStringLiteral("/"), std::nullopt};
    if (root.isValid() && root.isReady())
        drive.availableBytes = root.bytesAvailable();
    return drive;
}

QList<WindowsDrive> WindowsDrive::mountedFilesystems() {
    QList<WindowsDrive> drives{localRoot()};
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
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
        auto task = freeSpaceOf(QStringLiteral("/"));
        const std::optional<qint64> free = co_await std::move(task);
        co_return QList<WindowsDrive>{{QStringLiteral("/"), free}};
    }
    QList<WindowsDrive> drives;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString name = QString(QLatin1Char(letter)) + QLatin1Char(':');
        auto task = freeSpaceOf(name);
        const std::optional<qint64> free = co_await std::move(task);
        if (free)
            drives.append({name, free});
    }
    co_return drives;
}
