#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// The server's mount defaults as the mount dialog uses them (the "mount" block of options/get).
struct MountOption {
    bool allowOther = false;
    QString volumeName;
    bool networkMode = false;
    // What the dialog's volume-name field edits; starts as volumeName.
    QString volumeNameText;

    // "AllowOther" (bool) and "VolumeName" (text) are required, "NetworkMode" may be absent or
    // null. Throws RecordDecodeError on a missing key or a value of another type.
    static MountOption fromJson(const nlohmann::ordered_json &json);
    // The same values; the editable text starts again from volumeName.
    MountOption copy() const;
};
