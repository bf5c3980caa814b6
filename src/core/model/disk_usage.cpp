/*
 * Reads a core/du answer into a DiskUsage, writes it back as JSON and hashes it.
 */
#include "core/model/disk_usage.h"

using namespace jsonfields;

DiskUsage DiskUsage::fromJson(const Json &json) {
    requireObject(json, "core/du");
    DiskUsage d;
    d.dir = reqString(json, "dir");
    // The type is checked before the loop because entry.key() is valid only when iterating an
    // object.
    const auto it = json.find("info");
    if (it == json.end() || !it->is_object())
        throw RecordDecodeError("Invalid value for \"info\": expected an object");
    for (auto entry = it->begin(); entry != it->end(); ++entry)
        d.info.insert(toQString(entry.key()), numberToInt(entry.value(), "info", false));
    return d;
}

Json DiskUsage::toJson() const {
    Json info = Json::object();
    // QMap iterates in key order, so the figures are written sorted by name, not in the order they
    // were received.
    for (auto it = this->info.cbegin(); it != this->info.cend(); ++it)
        info[toStd(it.key())] = it.value();
    Json out = Json::object();
    out["dir"] = toStd(dir);
    out["info"] = info;
    return out;
}

size_t qHash(const DiskUsage &d, size_t seed) {
    return hashFields("DiskUsage", seed, d.dir, d.info);
}
