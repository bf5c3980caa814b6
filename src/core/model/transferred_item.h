#pragma once

#include "core/base/json_fields.h"

#include <QString>

#include <optional>

// One entry of core/transferred: a finished transfer or check. A value.
struct TransferredItem {
    std::optional<QString> error;
    std::optional<QString> name;
    std::optional<qint64> size;
    std::optional<qint64> bytes;
    std::optional<bool> checked;
    std::optional<QString> started_at;
    std::optional<QString> completed_at;
    std::optional<QString> group;

    // Throws RecordDecodeError on a value of the wrong kind.
    static TransferredItem fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;

    // A copy changed by `change`; fields it leaves alone keep their values.
    template <typename Change> TransferredItem copyWith(Change &&change) const {
        TransferredItem copy = *this;
        change(copy);
        return copy;
    }

    // Average bytes per second from started_at to completed_at; 0 when unknown.
    double getSpeed() const;

    bool operator==(const TransferredItem &other) const = default;
};

size_t qHash(const TransferredItem &item, size_t seed = 0);
