/*
 * Turns a dialog's drive, target path and folder name into one mount point and splits a saved
 * mount point back into them. windowsFields reverses windowsFolderMountPoint and posixFields
 * reverses posixMountPoint, so a change to how one side joins must be matched in the other. The
 * functions keep no state: the drives and saved mounts they need come in as arguments.
 */
#include "core/mounts/mount_target.h"

#include <QDir>

QStringList MountTarget::letterChoices() {
    QStringList choices{autoLetter()};
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        choices.append(QString(QChar::fromLatin1(letter)) + QLatin1Char(':'));
    return choices;
}

MountTarget::FreeLetters MountTarget::freeDriveLetters(const QList<Mount> &savedMounts,
                                                       const QStringList &drives,
                                                       const QString &localDriveLabel) {
    FreeLetters result;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        result.letters.append(QString(QChar::fromLatin1(letter)) + QLatin1Char(':'));
    // Saved mounts go before the drives, because the second loop looks up their labels to tell a
    // mounted remote from a local disk.
    for (const Mount &mount : savedMounts) {
        const QString point = mount.mountPoint.valueOr(QString());
        // A folder mount point takes up no letter. "Auto:" passes this test too, but removes
        // nothing from the letters.
        if (!point.endsWith(QLatin1Char(':')))
            continue;
        result.letters.removeOne(point);
        result.labels[point] = mount.remoteName.valueOr(QString());
    }
    for (const QString &drive : drives) {
        result.letters.removeOne(drive);
        const QString label = result.labels.value(drive);
        result.labels[drive] =
            label.isEmpty() ? localDriveLabel : label + QStringLiteral(" (mounted)");
    }
    return result;
}

QString MountTarget::windowsFolderMountPoint(const QString &drive, const QString &targetPath,
                                             const QString &folderName) {
    QString path = targetPath;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Only the first character counts, so "D" and "D:" give the same result. "D:", "/data/" and
    // "films" give "D:/data/films"; with an empty path they give "D:/films".
    const QString letter = drive.left(1);
    return letter + QStringLiteral(":/") + path +
           (path.isEmpty() ? QString() : QStringLiteral("/")) + folderName;
}

QString MountTarget::posixMountPoint(const QString &targetPath, const QString &folderName) {
    const QString name = folderName.trimmed();
    QString joined;
    if (name.startsWith(QLatin1Char('/')))
        joined = name;
    else if (name.isEmpty())
        joined = targetPath;
    else
        joined = targetPath + QLatin1Char('/') + name;
    // The "/" in front makes a relative path absolute; cleanPath folds it with one that is already
    // there and drops one at the end.
    return QDir::cleanPath(QLatin1Char('/') + joined);
}

MountTarget::Fields MountTarget::windowsFields(const QString &mountPoint,
                                               const QStringList &letterChoices,
                                               const QStringList &localDrives) {
    Fields fields;
    if (mountPoint == autoLetter() || (mountPoint.size() == 2 && mountPoint.at(1) == ':')) {
        // A letter that is not among the choices falls back to automatic, so the field holds a
        // value the list can show.
        fields.drive = letterChoices.contains(mountPoint) ? mountPoint : autoLetter();
        return fields;
    }
    if (mountPoint.size() < 3) {
        fields.drive = autoLetter();
        return fields;
    }
    fields.folderTarget = true;
    const QString letter = mountPoint.left(1).toUpper();
    // The first local drive stands in when none has the saved letter; value(0) gives an empty text
    // when the list is empty.
    fields.drive = localDrives.value(0);
    for (const QString &drive : localDrives) {
        if (drive.left(1).toUpper() == letter) {
            fields.drive = drive;
            break;
        }
    }
    // Skips the letter, the colon and the separator. "D:\data\films" leaves "data/films", which
    // splits into the path "data" and the name "films"; "D:/films" leaves no slash and so an empty
    // path.
    QString rest = mountPoint.mid(3);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
    fields.folderName = slash < 0 ? rest : rest.mid(slash + 1);
    const QString parent = slash < 0 ? QString() : rest.left(slash);
    fields.targetPath =
        parent == QLatin1String(".") || parent == QLatin1String("/") ? QString() : parent;
    return fields;
}

MountTarget::Fields MountTarget::posixFields(const QString &mountPoint) {
    Fields fields;
    QString point = mountPoint;
    // Stops at one character so that "/" itself survives; it then gives the target path "/" and an
    // empty folder name.
    while (point.size() > 1 && point.endsWith(QLatin1Char('/')))
        point.chop(1);
    const qsizetype slash = point.lastIndexOf(QLatin1Char('/'));
    fields.folderName = slash < 0 ? point : point.mid(slash + 1);
    // A slash at 0 means the parent is the root: "/films" gives an empty parent here, which
    // becomes "/" below.
    const QString parent = slash <= 0 ? QString() : point.left(slash);
    fields.targetPath =
        parent.isEmpty() || parent == QLatin1String(".") ? QStringLiteral("/") : parent;
    return fields;
}
