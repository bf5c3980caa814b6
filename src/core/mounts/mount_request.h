#pragma once

#include "core/db/mount.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One mount/mount request made from a saved mount.
struct MountRequest {
    QString fs;
    QString mountPoint;
    QString mountType;
    nlohmann::ordered_json mountOpt;
    nlohmann::ordered_json vfsOpt;

    // Without a unit a duration would be read by the server as nanoseconds: the defaults are
    // durations, sent as whole nanoseconds.
    static constexpr qint64 kDefaultCacheMaxAgeNs = 3600LL * 1000000000LL;
    static constexpr qint64 kDefaultDirCacheTimeNs = 60LL * 1000000000LL;

    // The request, or the reason it cannot be made: a missing remote name, mount point or mount
    // type, or a cache or permission text that does not read (the reason names the text).
    // An absent or empty setting takes its default: cache mode "off", no size limit, 1 h, 1 min.
    // The remote path is sent as stored: "remote:path", or "remote:" without one.
    static MountRequest fromMount(const Mount &mount, QString *failure);

    nlohmann::ordered_json body() const;
};
