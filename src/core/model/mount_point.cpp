/*
 * Reads one mount entry from JSON, stopping with an exception at the first bad field.
 */
#include "core/model/mount_point.h"

#include "core/base/json_fields.h"

using namespace jsonfields;

MountPoint MountPoint::fromJson(const Json &json) {
    requireObject(json, "a mount point");
    MountPoint m;
    m.fs = reqString(json, "Fs");
    m.mountPoint = reqString(json, "MountPoint");
    return m;
}
