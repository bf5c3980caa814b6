#pragma once

#include "core/db/job.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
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
    enum class Kind { notJson, notArray, badRecord, cancelled, unreadable };
    Kind kind;
    // The 1-based position of the record at fault.
    int record = 0;
    QString detail;
};

struct ImportResult {
    // The new ids: parents first, then extra destinations, each in file order.
    QList<qint64> storedIds;
    std::optional<ImportProblem> problem;
};

// How far an import has come, for whoever shows it; `cancelled` stops it. Shared with the
// threads that read and store.
struct ImportProgress {
    std::atomic<qint64> bytesRead{0};
    std::atomic<qint64> bytesTotal{0};
    // Known once the file has been read and checked.
    std::atomic<int> recordsTotal{0};
    std::atomic<int> recordsStored{0};
    std::atomic<bool> cancelled{false};
};

// Reads and checks the file off the window's thread (in pieces: it is never held whole), then
// stores its jobs on the database thread: nothing when a record fails, else in one
// transaction, parents with titles made unique ("T (1)", "T (2)"... found in one pass over the
// titles already stored), extra destinations linked to the new ids of their parents, and each
// parent's link list rewritten to the new ids of its imported children ("[]" when none). A
// record without "created" or "lastUpdated" gets `now`. A cancel, also the one a quit sends,
// rolls the transaction back at the next record: nothing of the import is stored.
QCoro::Task<ImportResult> importFile(QString path, QDateTime now,
                                     std::shared_ptr<ImportProgress> progress);
// The same for a file's text.
QCoro::Task<ImportResult> importJobs(QByteArray text, QDateTime now,
                                     std::shared_ptr<ImportProgress> progress = {});

// Cancels every import under way: the program's quit, so that it is not held by one.
void cancelAllImports();

} // namespace JobTransfer
