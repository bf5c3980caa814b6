#pragma once

#include "core/base/json_fields.h"
#include "core/model/transferring_item.h"

#include <QList>
#include <QString>

#include <optional>

// The core/stats answer for one group. Every field may be absent; a StatsItem with none set is
// the value the client returns when the request failed.
struct StatsItem {
    std::optional<qint64> bytes;
    std::optional<qint64> checks;
    std::optional<qint64> deletedDirs;
    std::optional<qint64> deletes;
    std::optional<double> elapsedTime;
    std::optional<qint64> errors;
    std::optional<qint64> eta;
    std::optional<bool> fatalError;
    std::optional<qint64> renames;
    std::optional<bool> retryError;
    std::optional<qint64> serverSideCopies;
    std::optional<qint64> serverSideCopyBytes;
    std::optional<qint64> serverSideMoveBytes;
    std::optional<qint64> serverSideMoves;
    std::optional<double> speed;
    std::optional<qint64> totalBytes;
    std::optional<qint64> totalChecks;
    std::optional<qint64> totalTransfers;
    std::optional<double> transferTime;
    std::optional<QList<TransferringItem>> transferring;
    std::optional<qint64> transfers;
    std::optional<QString> lastError;

    // Throws RecordDecodeError on a value of the wrong kind or an undecodable transfer entry.
    static StatsItem fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;
    // True when no field is set (the failure value).
    bool isEmpty() const { return *this == StatsItem{}; }

    bool operator==(const StatsItem &other) const = default;
};

size_t qHash(const StatsItem &item, size_t seed = 0);
