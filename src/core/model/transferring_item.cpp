/*
 * Reads one running transfer from JSON, writes it back and hashes it. Name and size are required,
 * so one entry without them makes the whole read throw; the other fields may be absent.
 */
#include "core/model/transferring_item.h"

using namespace jsonfields;

TransferringItem TransferringItem::fromJson(const Json &json) {
    requireObject(json, "a transfer");
    TransferringItem item;
    item.bytes = optInt(json, "bytes");
    item.eta = optInt(json, "eta");
    item.group = optString(json, "group");
    item.name = reqString(json, "name");
    item.percentage = optInt(json, "percentage");
    item.size = reqInt(json, "size");
    item.speed = optReal(json, "speed");
    item.speedAvg = optReal(json, "speedAvg");
    // Absent reads as false, so toJson writes an explicit false where the input had no such key.
    item.isWaiting = optBool(json, "isWaiting").value_or(false);
    return item;
}

Json TransferringItem::toJson() const {
    Json out = Json::object();
    out["bytes"] = optToJson(bytes);
    out["eta"] = optToJson(eta);
    out["group"] = optToJson(group);
    out["name"] = toStd(name);
    out["percentage"] = optToJson(percentage);
    out["size"] = size;
    out["speed"] = optToJson(speed);
    out["speedAvg"] = optToJson(speedAvg);
    out["isWaiting"] = isWaiting;
    return out;
}

size_t qHash(const TransferringItem &i, size_t seed) {
    // Covers the same nine fields as the defaulted comparison; a field added to the struct belongs
    // here and in both JSON methods.
    return hashFields("TransferringItem", seed, i.bytes, i.eta, i.group, i.name, i.percentage,
                      i.size, i.speed, i.speedAvg, i.isWaiting);
}
