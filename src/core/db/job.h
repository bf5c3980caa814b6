#pragma once

#include "core/db/db_field.h"
#include "core/db/db_row.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// A saved copy or synchronisation job: one row of table `job`.
struct Job {
    DbField<qint64> id;
    DbField<QString> title;
    // 7 sync, 8 two-way sync, 9 copy.
    DbField<qint64> type;
    DbField<QString> lastUpdated;
    DbField<QString> lastExecution;
    DbField<QString> created;
    DbField<QString> srcRemote;
    DbField<QString> srcPath;
    DbField<QString> dstRemote;
    DbField<QString> dstPath;
    DbField<QString> configJson;
    // JSON array of the child jobs' ids, one per further destination.
    DbField<QString> anotherAddTargetList;
    // "true" or "false".
    DbField<QString> isChildJob;
    // The parent's id in decimal.
    DbField<QString> parentId;
    DbField<QString> connectionName;

    static constexpr const char *kTable = "job";

    template <typename Self, typename F> static void visitFields(Self &self, F &&f) {
        f("id", self.id);
        f("title", self.title);
        f("type", self.type);
        f("lastUpdated", self.lastUpdated);
        f("lastExecution", self.lastExecution);
        f("created", self.created);
        f("srcRemote", self.srcRemote);
        f("srcPath", self.srcPath);
        f("dstRemote", self.dstRemote);
        f("dstPath", self.dstPath);
        f("configJson", self.configJson);
        f("anotherAddTargetList", self.anotherAddTargetList);
        f("isChildJob", self.isChildJob);
        f("parentId", self.parentId);
        f("connectionName", self.connectionName);
    }

    // What an insert or update sends.
    ColumnValues toMap() const { return DbRow::toColumnValues(*this); }
    // All 15 columns in order, null where there is no value (the job export's form).
    nlohmann::ordered_json toJson() const { return DbRow::toJson(*this); }

    bool operator==(const Job &other) const = default;

    // Failures reach the caller.
    static QCoro::Task<QList<Job>> getAll();
    // A job with no field set when there is no such row.
    static QCoro::Task<Job> get(qint64 id);
    // Replaces a row that conflicts; the new row id.
    static QCoro::Task<qint64> insert(Job job);
    static QCoro::Task<> update(Job job);
    // `Job.delete`.
    static QCoro::Task<> remove(qint64 id);
    // The jobs listed in `anotherAddTargetList`, in its order; an id without a row gives an empty
    // job. An element that is not an integer, or a failed read, prints the error to standard
    // output and gives an empty list; text that is not a JSON array throws DatabaseError.
    static QCoro::Task<QList<Job>> getChildJobs(std::optional<Job> job);
    static QCoro::Task<> deleteChildJobs(qint64 parentId);
    static QCoro::Task<> updateParentId(qint64 jobId, qint64 parentId);
    // Without an id: whether no job has the title; with one: whether no other job has it.
    static QCoro::Task<bool> isJobNameUnique(QString title, std::optional<qint64> id);
    static QCoro::Task<> deleteJobByConnectionName(QString name);
    static QCoro::Task<> updateConnectionName(QString oldName, QString newName);
};
