#pragma once

#include "core/db/job.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The writes that change a saved job together with its child jobs (one per extra destination).
// Each is one database transaction: a failure leaves the table as it was.
namespace JobStore {

// One extra destination of a job being saved.
struct ChildRow {
    // The row to insert (its id, parentId and anotherAddTargetList are set by the save).
    Job job;
    // The child it replaces, whose run history moves to the new row.
    std::optional<qint64> previousId;
};

struct SaveRequest {
    // The parent row without id, anotherAddTargetList and isChildJob (the save sets them).
    Job parent;
    // The job being edited; none for a new job.
    std::optional<qint64> editedId;
    QList<ChildRow> children;
    // Child rows of the edited job that could not be read: kept as they are and still listed.
    QList<qint64> keptChildIds;
};

// Stores the parent and a new child row per extra destination: an edited job's other child rows
// are replaced, the history of a kept destination follows it to its new row, the parent lists
// its children's ids and each child names its parent. The parent's id.
QCoro::Task<qint64> saveJob(SaveRequest request);

// Whether no job bears the title; an edited job's own row and its own child rows do not count.
QCoro::Task<bool> isNameFree(QString title, std::optional<qint64> editedId);

// The extra destinations of a parent, in the order its list names them.
struct ChildJobs {
    // Children that can be shown: each has a destination remote, a path and an id.
    QList<Job> children;
    // Listed rows that are this parent's children but cannot be shown; kept on save.
    QList<qint64> unreadable;
    // Listed ids that name no child of this parent (deleted, or another job): dropped on save.
    QList<qint64> missing;
    // The list itself could not be read.
    bool listUnreadable = false;
};
QCoro::Task<ChildJobs> loadChildJobs(Job parent);

// The ids a job's anotherAddTargetList names; nullopt when it is not a JSON array of integers.
std::optional<QList<qint64>> childIdsOf(const Job &job);

// The title of a copy: "T (n+1)", "T (n+2)"... when T ends in "(n)", else "T (1)", "T (2)"...; the
// first that none of `taken` bears exactly.
QString duplicateTitle(const QString &title, const QStringList &taken);

// Stores a copy of a parent and of its listed extra destinations (those given), all under the
// new title, linked both ways; the new parent's id. One transaction.
QCoro::Task<qint64> duplicateJob(Job parent, QList<Job> children, QString title, QString time,
                                 std::optional<QString> connectionName);

// Deletes a parent, the extra destinations it lists that are its children, and the run history
// of all of them. One transaction.
QCoro::Task<> deleteJob(Job parent);

} // namespace JobStore
