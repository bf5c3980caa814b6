#pragma once

#include "core/model/remote_fs_info.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

// One remote of the selected server (or a local root). Equality looks at the name, type, path,
// local flag and provider only.
class RemoteItem {
public:
    RemoteItem() = default;
    RemoteItem(QString remoteName, QString remoteType, bool isLocal = false, QString path = {},
               std::optional<QString> provider = std::nullopt,
               std::optional<nlohmann::ordered_json> options = std::nullopt,
               std::optional<QString> displayName = std::nullopt);

    QString remoteName;
    QString remoteType;
    bool isLocal = false;
    QString path;
    std::optional<QString> provider;
    // The remote's configuration as config/get answered it (with "remoteName" added).
    std::optional<nlohmann::ordered_json> options;
    std::optional<QString> displayName;
    std::optional<RemoteFsInfo> fsInfo;

    // The option of that key; nullopt when there are no options or no such key.
    std::optional<nlohmann::ordered_json> getOption(const QString &key) const;

    // For logs. Option values are masked: a configuration holds secrets.
    QString toString() const;

    bool operator==(const RemoteItem &other) const;
};

size_t qHash(const RemoteItem &item, size_t seed = 0);
