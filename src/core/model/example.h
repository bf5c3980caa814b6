#pragma once

#include <nlohmann/json.hpp>

#include <QString>

// One suggested value of a backend option (an entry of "Examples" in config/providers).
struct Example {
    QString value;
    QString help;

    // "Value" and "Help" must be texts; throws RecordDecodeError otherwise.
    static Example fromJson(const nlohmann::ordered_json &json);

    bool operator==(const Example &other) const = default;
};
