#pragma once

#include "core/base/json_fields.h"

#include <QString>

#include <optional>

// The job/status answer. A value; `output` compares by keys and values, not key order.
struct JobStatus {
    qint64 id = 0;
    std::optional<QString> startTime;
    std::optional<QString> endTime;
    std::optional<bool> finished;
    std::optional<bool> success;
    std::optional<QString> error;
    std::optional<QString> group;
    std::optional<nlohmann::json> output;

    // Throws RecordDecodeError when "id" is missing or a value has the wrong kind.
    static JobStatus fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const JobStatus &other) const = default;
};

size_t qHash(const JobStatus &status, size_t seed = 0);
