#pragma once

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// One drive of the machine that runs the selected server: a drive letter ("C:") on a Windows
// server, the root "/" (or another mounted filesystem) elsewhere.
struct WindowsDrive {
    QString driveLetter;
    std::optional<qint64> availableBytes;

    QString toString() const;
    bool operator==(const WindowsDrive &other) const = default;

    // The drives of the selected server's machine. With the embedded server selected that is this
    // machine: its root. A remote Windows server is asked for each letter A..Z in turn (core/du);
    // any other remote server gives its root, with free space when it can tell.
    static QCoro::Task<QList<WindowsDrive>> getDrives(bool embeddedSelected);

    // One CSV line of a drive report ("C:","1234","5678"); an empty letter when it does not read.
    static WindowsDrive parse(const QString &line);

    // This machine's root with its free space.
    static WindowsDrive localRoot();
    // The free space of the file system holding the folder, for an unprivileged user; nullopt
    // when the system cannot tell.
    static std::optional<qint64> availableBytesAt(const QString &folder);
    // Mounted local filesystems (the root first), for choices that need more than the root.
    static QList<WindowsDrive> mountedFilesystems();

    // Tests: the free space of one folder on the selected server; unset: core/du.
    using DiskUsageQuery = std::function<QCoro::Task<std::optional<qint64>>(QString dir)>;
    static void setDiskUsageQuery(DiskUsageQuery query);
    // Tests: whether the selected server runs Windows; unset: the connection controller.
    static void setServerIsWindows(std::function<bool()> check);
};
