#pragma once

#include "core/base/json_fields.h"

#include <QMap>
#include <QString>

// The core/du answer: the figures of one folder's disk ("Free", "Total", ...). A value.
struct DiskUsage {
    QString dir;
    QMap<QString, qint64> info;

    // Throws RecordDecodeError when "dir" or "info" is missing or an info value is not a number.
    static DiskUsage fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const DiskUsage &other) const = default;
};

size_t qHash(const DiskUsage &usage, size_t seed = 0);
