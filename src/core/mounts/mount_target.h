#pragma once

#include "core/db/mount.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Where a mount goes on the server's machine: the rules for drive letters (a Windows server)
// and for folders (any server), and the way back from a saved mount point to the dialog's
// target fields.
class MountTarget {
public:
    // "Auto:" followed by "A:" to "Z:".
    static QStringList letterChoices();
    static QString autoLetter() { return QStringLiteral("Auto:"); }

    struct FreeLetters {
        // The letters neither a saved mount nor a drive of the machine uses, A: to Z:.
        QStringList letters;
        // Labels of the letters in use: a saved mount's remote name (with " (mounted)" when
        // the letter is also a drive of the machine), or "local drive" for a disk.
        QMap<QString, QString> labels;
    };
    // savedMounts: the saved mounts of the selected connection; drives: the machine's drive
    // letters ("C:").
    static FreeLetters freeDriveLetters(const QList<Mount> &savedMounts, const QStringList &drives,
                                        const QString &localDriveLabel);

    // A Windows server's folder target: the drive's letter, ":/", the target path without its
    // outer "/", a "/" when that path is not empty, then the folder name ("D:/data/films").
    static QString windowsFolderMountPoint(const QString &drive, const QString &targetPath,
                                           const QString &folderName);
    // Any other server: the target path joined with the folder name (an absolute folder name
    // stands alone, an empty one leaves the target path), made absolute and clean
    // ("mnt" and "gdrive" give "/mnt/gdrive").
    static QString posixMountPoint(const QString &targetPath, const QString &folderName);

    // The dialog's target fields for a saved mount point.
    struct Fields {
        bool folderTarget = false; // Windows: a folder on a local drive, not a drive letter
        QString drive;             // Windows: the letter choice or the local drive
        QString targetPath;
        QString folderName;
    };
    static Fields windowsFields(const QString &mountPoint, const QStringList &letterChoices,
                                const QStringList &localDrives);
    static Fields posixFields(const QString &mountPoint);
};
