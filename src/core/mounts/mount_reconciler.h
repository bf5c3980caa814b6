#pragma once

#include "core/db/mount.h"
#include "core/model/mount_point.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

// Brings the stored status of the saved mounts in line with the server's active mounts.
class MountReconciler {
public:
    struct Result {
        // The saved mounts of the connection, in stored order, with their new status.
        QList<Mount> mounts;
        // (id, status) for every row whose status changed.
        QList<QPair<qint64, QString>> statusWrites;
    };

    using BelongsToConnection = std::function<bool(const QString &storedKey)>;

    // Keeps the saved mounts whose connection key belongs to the connection. When the active list
    // is known, each "mounted" one becomes "unmounted" unless the server still lists it, and any
    // one the server lists becomes "mounted". A saved mount matches an active entry at the same
    // mount point whose fs is "remote:path" or "remote:/path" (a "{...}" tag that rclone adds
    // to a remote's name is ignored); when no saved mount matches an entry that way (rclone
    // names an alias or a local remote by its target), the one saved mount at that mount point
    // does. Without the active list (the server did not answer) nothing changes.
    static Result reconcile(const QList<Mount> &saved,
                            const std::optional<QList<MountPoint>> &active,
                            const BelongsToConnection &belongs);
    // Whether the active entry is this saved mount (same rules as above, alone).
    static bool isSameMount(const Mount &mount, const MountPoint &entry);

    // The fs without the "{...}" tags: "gdrive{a1b2}:docs" is "gdrive:docs".
    static QString withoutTags(const QString &fs);
    // Two mount points name the same place (a trailing separator is ignored).
    static bool sameMountPoint(const QString &a, const QString &b);
};
