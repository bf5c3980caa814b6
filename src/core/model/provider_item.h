#pragma once

#include <nlohmann/json.hpp>

#include <QString>

// One storage backend of config/providers, as the catalogue keeps it.
struct ProviderItem {
    QString Name;
    QString Description;
    QString Prefix;
    // The backend's option objects, as the server wrote them (a JSON list).
    nlohmann::ordered_json Options = nlohmann::ordered_json::array();

    // "Name" and "Description" must be text; throws RecordDecodeError otherwise.
    static ProviderItem fromJson(const nlohmann::ordered_json &json);

    bool operator==(const ProviderItem &other) const = default;
};
