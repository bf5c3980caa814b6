/*
 * Decides which saved mounts a server has mounted by comparing two lists, and returns the result
 * as data; it stores and sends nothing itself. reconcile() keeps the rows of the connection, then
 * works out their new status in two passes, an exact one on the text of the fs and a looser one
 * for the entries left over. isSameMount() applies both comparisons to a single pair, without the
 * count of candidates that reconcile() adds.
 */
#include "core/mounts/mount_reconciler.h"

#include "core/mounts/mount_status.h"

#include <QRegularExpression>

namespace {

// Chops one separator at a time, so "/mnt/a//" becomes "/mnt/a". A root keeps its separator: "/"
// because a single character is left alone, "C:/" and "C:\" because a drive letter without it
// would mean something else.
QString trimmedMountPoint(QString point) {
    while (point.size() > 1 && (point.endsWith(QLatin1Char('/')) || point.endsWith('\\')) &&
           !point.endsWith(QLatin1String(":/")) && !point.endsWith(QLatin1String(":\\")))
        point.chop(1);
    return point;
}

bool fsMatches(const Mount &mount, const QString &fs) {
    const QString remote = mount.remoteName.valueOr(QString());
    QString path = mount.remotePath.valueOr(QString());
    if (path.isEmpty())
        path = QStringLiteral("/");
    // An empty path and "/" both end as an empty bare path, giving "gdrive:" and "gdrive:/". A
    // stored "/docs" or "docs" gives "gdrive:docs" and "gdrive:/docs", so its leading slash makes
    // no difference.
    QString bare = path;
    while (bare.startsWith(QLatin1Char('/')))
        bare.remove(0, 1);
    const QString formA = remote + QLatin1Char(':') + bare;
    const QString formB = remote + QStringLiteral(":/") + bare;
    return fs == formA || fs == formB;
}

// rclone names an alias by its target ("/home/ann/tree") and a local remote by its absolute
// path ("loc:/home/ann/data" for "loc:data"), so those entries cannot be matched by text.
bool mayBeSameRemote(const Mount &mount, const QString &fs) {
    static const QRegularExpression drivePath(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    // A bare path holds no remote name to compare, so it could belong to whichever mount sits at
    // that mount point; the caller has to narrow it down.
    if (fs.startsWith(QLatin1Char('/')) || fs.startsWith(QLatin1Char('\\')) ||
        drivePath.match(fs).hasMatch())
        return true;
    const qsizetype colon = fs.indexOf(QLatin1Char(':'));
    if (colon <= 0 || fs.left(colon) != mount.remoteName.valueOr(QString()))
        return false;
    const QString activePath = fs.mid(colon + 1);
    const QString savedPath = mount.remotePath.valueOr(QString());
    // The slash put before the saved path makes whole folder names match: "data" fits
    // "/home/ann/data" but not "/home/ann/mydata".
    return activePath.startsWith(QLatin1Char('/')) && !savedPath.startsWith(QLatin1Char('/')) &&
           (savedPath.isEmpty() || activePath.endsWith(QLatin1Char('/') + savedPath));
}

} // namespace

QString MountReconciler::withoutTags(const QString &fs) {
    static const QRegularExpression tag(QStringLiteral("\\{[^}]*\\}"));
    QString result = fs;
    return result.remove(tag);
}

bool MountReconciler::sameMountPoint(const QString &a, const QString &b) {
    return trimmedMountPoint(a) == trimmedMountPoint(b);
}

bool MountReconciler::isSameMount(const Mount &mount, const MountPoint &entry) {
    const QString fs = withoutTags(entry.fs);
    return sameMountPoint(mount.mountPoint.valueOr(QString()), entry.mountPoint) &&
           (fsMatches(mount, fs) || mayBeSameRemote(mount, fs));
}

MountReconciler::Result MountReconciler::reconcile(const QList<Mount> &saved,
                                                   const std::optional<QList<MountPoint>> &active,
                                                   const BelongsToConnection &belongs) {
    Result result;
    for (const Mount &mount : saved)
        if (belongs(mount.rcloneInfo.valueOr(QString())))
            result.mounts.append(mount);
    if (!active)
        return result;

    // Kept apart from the rows, so the last loop can still compare with the stored status. A
    // "mounted" row has to be confirmed below; "error" and other statuses stay unless the server
    // lists the mount.
    QList<QString> newStatus;
    for (const Mount &mount : result.mounts) {
        const QString status = mount.status.valueOr(QString());
        newStatus.append(status == MountStatus::mounted ? MountStatus::unmounted : status);
    }
    QList<QString> activeFs;
    for (const MountPoint &entry : *active)
        activeFs.append(withoutTags(entry.fs));
    QList<bool> entryMatched(active->size(), false);
    for (int i = 0; i < result.mounts.size(); ++i) {
        const Mount &mount = result.mounts.at(i);
        for (int e = 0; e < active->size(); ++e) {
            if (sameMountPoint(mount.mountPoint.valueOr(QString()), active->at(e).mountPoint) &&
                fsMatches(mount, activeFs.at(e))) {
                newStatus[i] = MountStatus::mounted;
                // Marked, not used up: two saved rows with the same remote and mount point can
                // both match this entry, and the second pass skips it.
                entryMatched[e] = true;
                break;
            }
        }
    }
    for (int e = 0; e < active->size(); ++e) {
        if (entryMatched.at(e))
            continue;
        // Saved mounts at this mount point that may be this entry under another name.
        int candidate = -1;
        int candidates = 0;
        for (int i = 0; i < result.mounts.size(); ++i) {
            const Mount &mount = result.mounts.at(i);
            if (sameMountPoint(mount.mountPoint.valueOr(QString()), active->at(e).mountPoint) &&
                mayBeSameRemote(mount, activeFs.at(e))) {
                candidate = i;
                ++candidates;
            }
        }
        // With two or more candidates nothing tells which one the entry is, so their statuses stay
        // as they are.
        if (candidates == 1)
            newStatus[candidate] = MountStatus::mounted;
    }
    for (int i = 0; i < result.mounts.size(); ++i) {
        Mount &mount = result.mounts[i];
        if (mount.status.valueOr(QString()) == newStatus.at(i))
            continue;
        mount.status = newStatus.at(i);
        // What Mount::updateStatus writes: a status without details clears the last error.
        if (newStatus.at(i) != MountStatus::error)
            mount.lastError.setNull();
        if (mount.id.hasValue())
            result.statusWrites.append({*mount.id.value(), newStatus.at(i)});
    }
    return result;
}
