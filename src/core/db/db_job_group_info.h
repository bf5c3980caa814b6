#pragma once

#include "core/db/db_field.h"
#include "core/db/db_row.h"
#include "core/db/db_transferred_item.h"
#include "core/model/job_group_type.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct StoredTransferGroup;

// A finished transfer group: one row of table `JobGroupInfo`. A row is one run of a server job:
// the server numbers its jobs from 1 again after every start, so the same group name ("job/5")
// recurs across process runs and even within one; a row is identified by the name together with
// the process run (`sessionId`) and the group's `startTime`. Failures reach the caller.
struct DbJobGroupInfo {
    DbField<qint64> id;
    // The process run that saved the group.
    DbField<QString> sessionId;
    // "job/" and the server's job id.
    DbField<QString> jobGroupIdString;
    DbField<QString> srcRemote;
    DbField<QString> srcPath;
    DbField<QString> dstRemote;
    DbField<QString> dstPath;
    // The display text of the group's JobGroupType.
    DbField<QString> jobGroupType;
    // ISO-8601.
    DbField<QString> startTime;
    DbField<qint64> bytes;
    DbField<qint64> totalBytes;
    // Bytes per second.
    DbField<double> speed;
    DbField<qint64> transfers;
    DbField<qint64> totalTransfers;
    // Seconds.
    DbField<double> transferTime;
    DbField<qint64> errors;
    DbField<bool> isCancelJob;
    DbField<bool> visible;
    // Why the group failed (rclone's reason); unset for a group that did not fail.
    DbField<QString> lastError;
    // What a sync deleted in its destination; unset when it deleted nothing.
    DbField<qint64> deletes;
    DbField<qint64> deletedDirs;

    static constexpr const char *kTable = "JobGroupInfo";

    template <typename Self, typename F> static void visitFields(Self &self, F &&f) {
        f("id", self.id);
        f("sessionId", self.sessionId);
        f("jobGroupIdString", self.jobGroupIdString);
        f("srcRemote", self.srcRemote);
        f("srcPath", self.srcPath);
        f("dstRemote", self.dstRemote);
        f("dstPath", self.dstPath);
        f("jobGroupType", self.jobGroupType);
        f("startTime", self.startTime);
        f("bytes", self.bytes);
        f("totalBytes", self.totalBytes);
        f("speed", self.speed);
        f("transfers", self.transfers);
        f("totalTransfers", self.totalTransfers);
        f("transferTime", self.transferTime);
        f("errors", self.errors);
        f("isCancelJob", self.isCancelJob);
        f("visible", self.visible);
        f("lastError", self.lastError);
        f("deletes", self.deletes);
        f("deletedDirs", self.deletedDirs);
    }

    ColumnValues toMap() const { return DbRow::toColumnValues(*this); }
    bool operator==(const DbJobGroupInfo &other) const = default;

    // None when unset, null or not ISO-8601.
    std::optional<QDateTime> startTimeAsDateTime() const;
    void setStartTimeAsDateTime(const QDateTime &time);
    // None when `jobGroupType` holds no value; JobGroupType::none for a text no kind has.
    std::optional<JobGroupType> jobGroupTypeEnum() const;
    void setJobGroupTypeEnum(JobGroupType type);

    // Replaces a row of the same run; the new row id.
    static QCoro::Task<qint64> insert(DbJobGroupInfo group);
    // Updates the row of the record's id; the number of rows changed.
    static QCoro::Task<int> update(DbJobGroupInfo group);
    // The latest row with this name saved by the process run `sessionId`; with `startTime`, only
    // the row of that run of the job.
    static QCoro::Task<std::optional<DbJobGroupInfo>>
    getByJobGroupIdString(QString jobGroupIdString, QString sessionId,
                          std::optional<QString> startTime = std::nullopt);
    // Newest first.
    static QCoro::Task<QList<DbJobGroupInfo>> getAll();
    // This group's files, earliest start first; empty without touching the database when the
    // record has no id.
    QCoro::Task<QList<DbTransferredItem>> getTransferredItems() const;
    // Empties both tables.
    static QCoro::Task<> deleteAll();

    // Stores a finished group and its files in one transaction and gives the group's row id.
    // Saving the same run again (same sessionId, name and startTime) updates its row and
    // replaces its files; any other run gets a row of its own, so earlier history is kept. The
    // items' `jobGroupInfoId` is set here. While another process holds the file past the busy
    // timeout the group is kept and stored once it lets go: no row id yet.
    static QCoro::Task<std::optional<qint64>> saveFinishedGroup(DbJobGroupInfo group,
                                                                QList<DbTransferredItem> items);
    // Every stored group (only those with `visible` 1 when asked) with its files, newest group
    // first, read in one pass.
    static QCoro::Task<QList<StoredTransferGroup>>
    getAllWithTransferredItems(bool visibleOnly = false);
    // Every stored group (only those with `visible` 1 when asked), newest first, without its
    // files but with whether it has any and how many failed: a look-up per group, never a read
    // of all stored files.
    static QCoro::Task<QList<StoredTransferGroup>> getAllWithFileCounts(bool visibleOnly = false);
};

// Callers of getAllWithTransferredItems() need the complete type.
#include "core/db/stored_transfer_group.h"
