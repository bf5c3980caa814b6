#pragma once

#include "core/db/mount.h"

#include <QString>

#include <optional>

// What the mount dialog holds for one saved mount, and the row it saves.
struct MountForm {
    std::optional<QString> remoteName;
    QString remotePath;
    QString mountType;
    QString volumeName;
    bool networkMode = false;
    bool allowOther = false;
    bool readOnly = false;
    bool autoMount = false;
    QString cacheMode;
    QString cacheMaxSize;
    QString cacheMaxAge;
    QString dirCacheTime;
    QString filePerms;
    QString dirPerms;

    // The first advanced text that does not read, as a message for the user; empty when all
    // do. Empty texts are allowed (the mount then takes its default); permissions count only on
    // a server other than Windows.
    QString validate(bool windowsServer) const;

    // A new row with status "configured" and no last error. On a Windows server the
    // permissions are left empty and non-empty folders are not allowed; elsewhere the folder's
    // emptiness is checked before mounting, so the server may mount over it.
    Mount toMount(const QString &connectionKey, const QString &mountPoint,
                  bool windowsServer) const;
    // The form of a saved row; absent texts read empty.
    static MountForm fromMount(const Mount &mount);
};
