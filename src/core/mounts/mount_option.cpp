/*
 * Reads the server's mount defaults and copies them for editing, keeping the volume name apart
 * from the text the user edits.
 */
#include "core/mounts/mount_option.h"

#include "core/base/json_fields.h"

MountOption MountOption::fromJson(const nlohmann::ordered_json &json) {
    jsonfields::requireObject(json, "the mount options");
    MountOption option;
    option.allowOther = jsonfields::reqBool(json, "AllowOther");
    option.volumeName = jsonfields::reqString(json, "VolumeName");
    option.networkMode = jsonfields::optBool(json, "NetworkMode").value_or(false);
    option.volumeNameText = option.volumeName;
    return option;
}

MountOption MountOption::copy() const {
    MountOption other;
    other.allowOther = allowOther;
    other.volumeName = volumeName;
    other.networkMode = networkMode;
    // Taken from volumeName, not volumeNameText, so edits made in the source do not carry over.
    other.volumeNameText = volumeName;
    return other;
}
