#pragma once

#include "core/db/job.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The job export file: every saved job as one compact JSON array of their fifteen columns, and
// the import that adds such a file's jobs as new ones.
namespace JobTransfer {

// The name a typed export name is written under: trimmed, ".json" appended unless it ends so.
// Empty when nothing was typed; nullopt when it is not a bare file name (a folder part, "..").
std::optional<QString> exportFileName(const QString &typed);

// "rclone_jobs_" and the local time, ":" and "." as "-", "T" as "_", then ".json".
QString stampedFileName(const QDateTime &now);

// The export file's text.
QByteArray exportText(const QList<Job> &jobs);

// Why an import stored nothing.
struct ImportProblem {
    enum class Kind { notJson, notArray, badRecord };
    Kind kind;
    // The 1-based position of the record at fault.
    int record = 0;
    QString detail;
};

struct ImportResult {
    // The stored jobs: parents first, then extra destinations, each in file order.
    QList<Job> stored;
    std::optional<ImportProblem> problem;
};

// Checks every record first (types of the values, job type 7, 8 or 9, a readable options record,
// a parent's title) and stores nothing when one fails. Otherwise, in one transaction: parents
// with titles made unique ("T (1)", "T (2)"...), extra destinations linked to the new ids of
// their parents, and each parent's link list rewritten to the new ids of its imported children
// ("[]" when none was imported). A record without "created" or "lastUpdated" gets `now`.
QCoro::Task<ImportResult> importJobs(QByteArray text, QDateTime now);

} // namespace JobTransfer
