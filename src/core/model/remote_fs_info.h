#pragma once

#include <nlohmann/json.hpp>

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The operations/fsinfo answer as far as the program uses it: optional features and hash names.
struct RemoteFsInfo {
    std::optional<QMap<QString, bool>> features; // "Features"
    std::optional<QStringList> hashes;           // "Hashes"

    // Also checks the kinds of "Name", "Root", "String", "Precision" and "MetadataInfo" when
    // present; throws RecordDecodeError on a wrong kind.
    static RemoteFsInfo fromJson(const nlohmann::ordered_json &json);

    bool operator==(const RemoteFsInfo &other) const = default;
};
