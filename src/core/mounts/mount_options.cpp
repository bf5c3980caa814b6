/*
 * Assembles the mount defaults from the "mount", "vfs" and "mountTypes" parts of one answer and
 * copies them for editing. The record is built in a local value, so an exception leaves the caller
 * with no half-read result.
 */
#include "core/mounts/mount_options.h"

#include "core/base/json_fields.h"

QStringList MountOptions::defaultCacheModes() {
    return {QStringLiteral("off"), QStringLiteral("minimal"), QStringLiteral("writes"),
            QStringLiteral("full")};
}

MountOptions MountOptions::fromJson(const nlohmann::ordered_json &json) {
    jsonfields::requireObject(json, "the mount defaults");
    MountOptions options;
    const auto mount = json.find("mount");
    if (mount == json.end())
        throw RecordDecodeError("Missing key \"mount\"");
    options.mount = MountOption::fromJson(*mount);
    const auto vfs = json.find("vfs");
    if (vfs == json.end())
        throw RecordDecodeError("Missing key \"vfs\"");
    options.vfs = VFSOption::fromJson(*vfs);
    const auto types = json.find("mountTypes");
    // A missing or null list is accepted and leaves mountTypes empty, unlike the two blocks above,
    // which must be present.
    if (types != json.end() && !types->is_null()) {
        if (!types->is_array())
            throw RecordDecodeError("Invalid value for \"mountTypes\": expected a list");
        for (const auto &type : *types) {
            // One entry of another type rejects the whole answer. Accepted names keep their order
            // and duplicates.
            if (!type.is_string())
                throw RecordDecodeError("Invalid value in \"mountTypes\": expected a text");
            options.mountTypes.append(jsonfields::toQString(type.get<std::string>()));
        }
    }
    return options;
}

MountOptions MountOptions::copy() const {
    MountOptions other;
    // Uses the block's own copy instead of plain assignment, so the editable volume name starts
    // afresh.
    other.mount = mount.copy();
    other.vfs = vfs.copy();
    other.mountTypes = mountTypes;
    return other;
}
