#pragma once

#include <nlohmann/json.hpp>

#include <QString>

// One entry of mount/listmounts: a remote path and where it is mounted. A plain mutable object.
class MountPoint {
public:
    QString fs;         // "Fs"
    QString mountPoint; // "MountPoint"

    // Throws RecordDecodeError when "Fs" or "MountPoint" is missing or not text.
    static MountPoint fromJson(const nlohmann::ordered_json &json);

    bool operator==(const MountPoint &) const = delete;
};
