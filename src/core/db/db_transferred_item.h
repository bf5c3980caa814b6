#pragma once

#include "core/db/db_field.h"
#include "core/db/db_row.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One file of a stored transfer group: one row of table `TransferredItem`. Failures reach the
// caller.
struct DbTransferredItem {
    DbField<qint64> id;
    // The group's `JobGroupInfo` row id.
    DbField<qint64> jobGroupInfoId;
    // Empty when the transfer succeeded.
    DbField<QString> error;
    DbField<QString> name;
    DbField<qint64> size;
    DbField<qint64> bytes;
    // A check rather than a transfer.
    DbField<bool> checked;
    DbField<QString> started_at;
    DbField<QString> completed_at;
    // The entry's group as the server gave it.
    DbField<QString> original_group_field;

    static constexpr const char *kTable = "TransferredItem";

    template <typename Self, typename F> static void visitFields(Self &self, F &&f) {
        f("id", self.id);
        f("jobGroupInfoId", self.jobGroupInfoId);
        f("error", self.error);
        f("name", self.name);
        f("size", self.size);
        f("bytes", self.bytes);
        f("checked", self.checked);
        f("started_at", self.started_at);
        f("completed_at", self.completed_at);
        f("original_group_field", self.original_group_field);
    }

    ColumnValues toMap() const { return DbRow::toColumnValues(*this); }
    bool operator==(const DbTransferredItem &other) const = default;

    // None when unset, null or not ISO-8601.
    std::optional<QDateTime> startedAtAsDateTime() const;
    std::optional<QDateTime> completedAtAsDateTime() const;

    // Replaces a row that conflicts; the new row id.
    static QCoro::Task<qint64> insert(DbTransferredItem item);
    // Earliest `started_at` first.
    static QCoro::Task<QList<DbTransferredItem>> getAllByJobGroupInfoDbId(qint64 jobGroupInfoId);
    // The number of rows deleted.
    static QCoro::Task<int> deleteAllByJobGroupInfoDbId(qint64 jobGroupInfoId);
    static QCoro::Task<int> deleteAll();
};
