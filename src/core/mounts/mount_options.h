#pragma once

#include "core/mounts/mount_option.h"
#include "core/mounts/vfs_option.h"

#include <QStringList>

#include <nlohmann/json.hpp>

// The selected server's mount defaults and the mount dialog's working copy of them.
struct MountOptions {
    MountOption mount;
    VFSOption vfs;
    // As the server lists them (mount/types), in its order.
    QStringList mountTypes;
    QStringList cacheModes = defaultCacheModes();
    // The dialog's choices; empty when made.
    QString selectedMountType;
    QString selectedCacheMode;

    static QStringList defaultCacheModes();

    // The merged answer of options/get and mount/types: "mount", "vfs" and "mountTypes".
    // Throws RecordDecodeError when a block is missing or does not read.
    static MountOptions fromJson(const nlohmann::ordered_json &json);
    // New records and lists; the selections are not copied.
    MountOptions copy() const;
};
