#pragma once

#include "core/db/db_field.h"
#include "core/db/db_row.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One run of a saved job: one row of table `history`.
struct History {
    DbField<qint64> id;
    DbField<qint64> jobId;
    // ISO-8601 local time without offset.
    DbField<QString> startTime;
    // Seconds.
    DbField<qint64> elapsedTime;
    // "running", "completed", "error", "stopped" (by the user or by the program's quit), or
    // "skipped" (a scheduled run that came while the last run still ran).
    DbField<QString> status;
    DbField<qint64> numFiles;
    DbField<qint64> numBytes;
    // 1 for a run the scheduler started, 0 for one the user started.
    DbField<qint64> executionType;
    DbField<QString> failureDetails;
    // What a run of a sync deleted in its destination: files and folders.
    DbField<qint64> numDeletes;
    DbField<qint64> numDeletedDirs;

    static constexpr const char *kTable = "history";

    template <typename Self, typename F> static void visitFields(Self &self, F &&f) {
        f("id", self.id);
        f("jobId", self.jobId);
        f("startTime", self.startTime);
        f("elapsedTime", self.elapsedTime);
        f("status", self.status);
        f("numFiles", self.numFiles);
        f("numBytes", self.numBytes);
        f("executionType", self.executionType);
        f("failureDetails", self.failureDetails);
        f("numDeletes", self.numDeletes);
        f("numDeletedDirs", self.numDeletedDirs);
    }

    ColumnValues toMap() const { return DbRow::toColumnValues(*this); }
    bool operator==(const History &other) const = default;

    // The new row id, or -1 when the insert failed (nothing is logged).
    static QCoro::Task<qint64> insert(History history);
    // The rest let failures reach the caller.
    static QCoro::Task<> update(History history);
    // Marks a run failed and adds the lines to its failure details, after those it has: a later
    // pass of the same run keeps what the earlier one found.
    static QCoro::Task<> addFailure(qint64 id, QString details);
    static QCoro::Task<std::optional<History>> getHistory(qint64 id);
    static QCoro::Task<> updateJobId(qint64 oldJobId, qint64 newJobId);
    static QCoro::Task<> deleteAll(qint64 jobId);
    // The latest run: the row with the highest id, a skipped scheduled run left out; a record
    // with no field set when the job has none.
    static QCoro::Task<History> getLatestHistoryOfJob(qint64 jobId);
    static QCoro::Task<QList<History>> getHistoryOfJob(qint64 jobId);
    // Rows whose startTime text lies between the bounds, both included; a missing bound is
    // 1 January 2000 (from) or 1 January 2100 (to), local time.
    static QCoro::Task<QList<History>> getHistoryOfJobWithDateRange(qint64 jobId,
                                                                    std::optional<QDateTime> from,
                                                                    std::optional<QDateTime> to);
    // `History.delete`.
    static QCoro::Task<> remove(qint64 id);
};
