/*
 * Builds a VFSOption from JSON and derives its editable texts from its numbers. fromJson must call
 * makeTexts last, once the numbers are set. copy calls it again, so texts edited in the source do
 * not carry over.
 */
#include "core/mounts/vfs_option.h"

#include "core/base/json_fields.h"
#include "core/mounts/mount_values.h"

namespace {

QString cacheModeOf(const nlohmann::ordered_json &json) {
    const auto it = json.find("CacheMode");
    if (it == json.end())
        return QStringLiteral("writes");
    if (it->is_string())
        return jsonfields::toQString(it->get<std::string>());
    // A number outside 0 to 3 leaves the switch for the fallback below; 2.0 is not an integer in
    // JSON terms and ends there too.
    if (it->is_number_integer()) {
        switch (it->get<qint64>()) {
        case 0:
            return QStringLiteral("off");
        case 1:
            return QStringLiteral("minimal");
        case 2:
            return QStringLiteral("writes");
        case 3:
            return QStringLiteral("full");
        default:
            break;
        }
    }
    return QStringLiteral("writes");
}

} // namespace

VFSOption VFSOption::fromJson(const nlohmann::ordered_json &json) {
    jsonfields::requireObject(json, "the file-cache options");
    VFSOption option;
    option.readOnly = jsonfields::reqBool(json, "ReadOnly");
    option.dirCacheTime = jsonfields::reqInt(json, "DirCacheTime", true);
    option.cacheMode = cacheModeOf(json);
    option.cacheMaxAge = jsonfields::reqInt(json, "CacheMaxAge", true);
    option.cacheMaxSize = jsonfields::reqInt(json, "CacheMaxSize", true);
    option.dirPerms = jsonfields::reqInt(json, "DirPerms", true);
    option.filePerms = jsonfields::reqInt(json, "FilePerms", true);
    option.makeTexts();
    return option;
}

VFSOption VFSOption::copy() const {
    VFSOption other = *this;
    other.makeTexts();
    return other;
}

// Must run again whenever a number changes, or the texts go stale. 3600000000000 gives "1h" and
// 511 gives "777"; the size stays a plain count of bytes, so -1 becomes "-1", which parseSize
// reads back.
void VFSOption::makeTexts() {
    cacheMaxAgeText = MountValues::formatDuration(cacheMaxAge);
    cacheMaxSizeText = QString::number(cacheMaxSize);
    dirCacheTimeText = MountValues::formatDuration(dirCacheTime);
    dirPermsText = MountValues::formatPermissions(int(dirPerms));
    filePermsText = MountValues::formatPermissions(int(filePerms));
}
