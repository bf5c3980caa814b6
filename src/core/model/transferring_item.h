#pragma once

#include "core/base/json_fields.h"

#include <QString>

#include <optional>

// One file in progress within a core/stats answer. A value: copies compare by their fields.
struct TransferringItem {
    std::optional<qint64> bytes;
    std::optional<qint64> eta;
    std::optional<QString> group;
    QString name;
    std::optional<qint64> percentage;
    qint64 size = 0;
    std::optional<double> speed;
    std::optional<double> speedAvg;
    bool isWaiting = false;

    // Throws RecordDecodeError when "name" or "size" is missing or a value has the wrong kind.
    static TransferringItem fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const TransferringItem &other) const = default;
};

size_t qHash(const TransferringItem &item, size_t seed = 0);
