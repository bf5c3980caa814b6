/*
 * Converts a core/stats answer from JSON to a record and back. A figure the server left out stays
 * empty instead of becoming zero, so a reader can tell the two apart. The files in progress are
 * handed one by one to TransferringItem in both directions. Decoding, encoding and hashing each
 * name the fields themselves, so a new field has to be added in all three places.
 */
#include "core/model/stats_item.h"

using namespace jsonfields;

// No key is required: an empty object decodes to a record with no field set.
StatsItem StatsItem::fromJson(const Json &json) {
    requireObject(json, "core/stats");
    StatsItem s;
    s.bytes = optInt(json, "bytes");
    s.checks = optInt(json, "checks");
    s.deletedDirs = optInt(json, "deletedDirs");
    s.deletes = optInt(json, "deletes");
    s.elapsedTime = optReal(json, "elapsedTime");
    s.errors = optInt(json, "errors");
    // Read as an integer, unlike elapsedTime, speed and transferTime, which are read as real
    // numbers.
    s.eta = optInt(json, "eta");
    s.fatalError = optBool(json, "fatalError");
    s.renames = optInt(json, "renames");
    s.retryError = optBool(json, "retryError");
    s.serverSideCopies = optInt(json, "serverSideCopies");
    s.serverSideCopyBytes = optInt(json, "serverSideCopyBytes");
    s.serverSideMoveBytes = optInt(json, "serverSideMoveBytes");
    s.serverSideMoves = optInt(json, "serverSideMoves");
    s.speed = optReal(json, "speed");
    s.totalBytes = optInt(json, "totalBytes");
    s.totalChecks = optInt(json, "totalChecks");
    s.totalTransfers = optInt(json, "totalTransfers");
    s.transferTime = optReal(json, "transferTime");
    // A missing or null list leaves the field empty, while "[]" gives a list without entries.
    if (const auto it = json.find("transferring"); it != json.end() && !it->is_null()) {
        if (!it->is_array())
            throw RecordDecodeError("Invalid value for \"transferring\": expected a list");
        QList<TransferringItem> list;
        for (const Json &entry : *it)
            list.append(TransferringItem::fromJson(entry));
        s.transferring = list;
    }
    s.transfers = optInt(json, "transfers");
    s.lastError = optString(json, "lastError");
    return s;
}

Json StatsItem::toJson() const {
    // Each key is written whether or not its field is set, and ordered JSON keeps them in the
    // order of these lines.
    Json out = Json::object();
    out["bytes"] = optToJson(bytes);
    out["checks"] = optToJson(checks);
    out["deletedDirs"] = optToJson(deletedDirs);
    out["deletes"] = optToJson(deletes);
    out["elapsedTime"] = optToJson(elapsedTime);
    out["errors"] = optToJson(errors);
    out["eta"] = optToJson(eta);
    out["fatalError"] = optToJson(fatalError);
    out["renames"] = optToJson(renames);
    out["retryError"] = optToJson(retryError);
    out["serverSideCopies"] = optToJson(serverSideCopies);
    out["serverSideCopyBytes"] = optToJson(serverSideCopyBytes);
    out["serverSideMoveBytes"] = optToJson(serverSideMoveBytes);
    out["serverSideMoves"] = optToJson(serverSideMoves);
    out["speed"] = optToJson(speed);
    out["totalBytes"] = optToJson(totalBytes);
    out["totalChecks"] = optToJson(totalChecks);
    out["totalTransfers"] = optToJson(totalTransfers);
    out["transferTime"] = optToJson(transferTime);
    if (transferring) {
        Json list = Json::array();
        for (const TransferringItem &t : *transferring)
            list.push_back(t.toJson());
        out["transferring"] = list;
    } else {
        // Null keeps "no list given" apart from an empty list, and fromJson reads it back as an
        // empty field.
        out["transferring"] = nullptr;
    }
    out["transfers"] = optToJson(transfers);
    out["lastError"] = optToJson(lastError);
    return out;
}

// Takes in each field that toJson writes, the files in progress included. A record must not change
// while it is a key in a hash container, or lookups would miss it.
size_t qHash(const StatsItem &s, size_t seed) {
    return hashFields("StatsItem", seed, s.bytes, s.checks, s.deletedDirs, s.deletes, s.elapsedTime,
                      s.errors, s.eta, s.fatalError, s.renames, s.retryError, s.serverSideCopies,
                      s.serverSideCopyBytes, s.serverSideMoveBytes, s.serverSideMoves, s.speed,
                      s.totalBytes, s.totalChecks, s.totalTransfers, s.transferTime, s.transferring,
                      s.transfers, s.lastError);
}
