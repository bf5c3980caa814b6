/*
 * Checks the texts of the mount dialog and converts between the form and the saved row. validate
 * and toMount trim the texts in the same way, so what was checked is what gets stored. toMount
 * does not validate by itself; a caller wanting readable values runs validate first.
 */
#include "core/mounts/mount_form.h"

#include "core/l10n/app_localizations.h"
#include "core/mounts/mount_status.h"
#include "core/mounts/mount_values.h"

QString MountForm::validate(bool windowsServer) const {
    const AppLocalizations texts = AppLocalizations::of();
    // Trimmed before the emptiness test, so a text of spaces counts as empty and is accepted.
    const QString size = cacheMaxSize.trimmed();
    if (!size.isEmpty() && !MountValues::parseSize(size))
        return texts.invalidCacheSize(size);
    // The order of the checks decides which message appears: size, maximum age, directory cache
    // time, then file and directory permissions.
    for (const QString &text : {cacheMaxAge.trimmed(), dirCacheTime.trimmed()})
        if (!text.isEmpty() && !MountValues::parseDuration(text))
            return texts.invalidCacheDuration(text);
    if (!windowsServer)
        for (const QString &text : {filePerms.trimmed(), dirPerms.trimmed()})
            if (!text.isEmpty() && !MountValues::parsePermissions(text))
                return texts.invalidPermissions(text);
    return QString();
}

Mount MountForm::toMount(const QString &connectionKey, const QString &mountPoint,
                         bool windowsServer) const {
    Mount mount;
    mount.rcloneInfo = connectionKey;
    // A form without a remote is saved with an empty name.
    mount.remoteName = remoteName.value_or(QString());
    mount.remotePath = remotePath;
    mount.mountPoint = mountPoint;
    mount.mountCmdType = mountType;
    mount.volumeName = volumeName;
    // The row keeps flags as the numbers 1 and 0; fromMount reads them back by comparing with 1.
    mount.networkMode = networkMode ? 1 : 0;
    mount.allowOther = allowOther ? 1 : 0;
    mount.allowNonEmpty = windowsServer ? 0 : 1;
    mount.vfsCacheMode = cacheMode;
    mount.vfsCacheMaxSize = cacheMaxSize.trimmed();
    mount.vfsCacheMaxAge = cacheMaxAge.trimmed();
    mount.vfsDirCacheTime = dirCacheTime.trimmed();
    mount.readOnly = readOnly ? 1 : 0;
    // On a Windows server typed permissions are dropped here, matching validate, which does not
    // look at them there.
    mount.vfsFilePerms = windowsServer ? QString() : filePerms.trimmed();
    mount.vfsDirPerms = windowsServer ? QString() : dirPerms.trimmed();
    mount.autoMount = autoMount ? 1 : 0;
    mount.status = MountStatus::configured;
    mount.lastError = QString();
    return mount;
}

// The row's connection key, mount point, status and last error have no place in the form. The
// first two must be handed to toMount again, and the status restarts as configured.
MountForm MountForm::fromMount(const Mount &mount) {
    MountForm form;
    form.remoteName = mount.remoteName.value();
    form.remotePath = mount.remotePath.valueOr(QString());
    form.mountType = mount.mountCmdType.valueOr(QString());
    form.volumeName = mount.volumeName.valueOr(QString());
    // Just a stored 1 switches a flag on; an absent value or another number reads as off.
    form.networkMode = mount.networkMode.valueOr(0) == 1;
    form.allowOther = mount.allowOther.valueOr(0) == 1;
    form.cacheMode = mount.vfsCacheMode.valueOr(QString());
    form.cacheMaxSize = mount.vfsCacheMaxSize.valueOr(QString());
    form.cacheMaxAge = mount.vfsCacheMaxAge.valueOr(QString());
    form.dirCacheTime = mount.vfsDirCacheTime.valueOr(QString());
    form.filePerms = mount.vfsFilePerms.valueOr(QString());
    form.dirPerms = mount.vfsDirPerms.valueOr(QString());
    form.readOnly = mount.readOnly.valueOr(0) == 1;
    form.autoMount = mount.autoMount.valueOr(0) == 1;
    return form;
}
