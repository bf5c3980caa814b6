/*
 * Decodes a remote's feature flags and hash names, and checks the kinds of some other keys without
 * keeping them. A missing or null key leaves its field empty, whereas an empty object or list
 * gives a field that is set but has no entries.
 */
#include "core/model/remote_fs_info.h"

#include "core/base/json_fields.h"

using namespace jsonfields;

namespace {
// Gives no result: the values read are dropped, and only the exception for a wrong kind matters.
void checkMetadataInfo(const Json &info) {
    requireObject(info, "MetadataInfo");
    optString(info, "Help");
    if (const auto system = info.find("System"); system != info.end() && !system->is_null()) {
        requireObject(*system, "MetadataInfo.System");
        // Looping over a JSON object visits its values, so the name of each metadata item is not
        // looked at.
        for (const Json &item : *system) {
            requireObject(item, "a metadata item");
            optString(item, "Help");
            optString(item, "Type");
            optString(item, "Example");
        }
    }
}
} // namespace

RemoteFsInfo RemoteFsInfo::fromJson(const Json &json) {
    requireObject(json, "operations/fsinfo");
    RemoteFsInfo info;
    if (const auto it = json.find("Features"); it != json.end() && !it->is_null()) {
        requireObject(*it, "Features");
        QMap<QString, bool> features;
        for (auto f = it->begin(); f != it->end(); ++f) {
            // A single flag that is not true or false, null included, fails the whole answer.
            if (!f.value().is_boolean())
                throw RecordDecodeError("Invalid value for \"Features\": expected truth values");
            features.insert(toQString(f.key()), f.value().get<bool>());
        }
        info.features = features;
    }
    if (const auto it = json.find("Hashes"); it != json.end() && !it->is_null()) {
        if (!it->is_array())
            throw RecordDecodeError("Invalid value for \"Hashes\": expected a list");
        QStringList hashes;
        for (const Json &h : *it) {
            if (!h.is_string())
                throw RecordDecodeError("Invalid value for \"Hashes\": expected texts");
            hashes << toQString(h.get<std::string>());
        }
        info.hashes = hashes;
    }
    optString(json, "Name");
    optString(json, "Root");
    optString(json, "String");
    optInt(json, "Precision", true);
    if (const auto it = json.find("MetadataInfo"); it != json.end() && !it->is_null())
        checkMetadataInfo(*it);
    return info;
}
