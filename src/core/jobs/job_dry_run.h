#pragma once

#include "core/base/ansi_parser.h"
#include "core/db/job.h"
#include "core/jobs/job_command.h"
#include "core/model/connection_info.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class AppContext;

// What one dry run sends: exactly what the job's run sends (its folders, its options record read
// as the run reads it, the run's defaults for keys the record lacks), with --dry-run added.
struct DryRunSetup {
    // 7 one-way sync, 8 two-way sync, 9 copy.
    qint64 type = 0;
    QString srcFs;
    QString dstFs;
    bool createEmptyDir = false;
    bool isBisync = false;
    qint64 transfers = 4;
    qint64 multiThreadStreams = 4;
    qint64 checkers = 8;
    qint64 retries = 1;
    QStringList excludeRules;
    bool resync = false;
    bool checkSum = false;
    bool forceSync = false;
    std::optional<QString> maxAge;
    std::optional<int> maxDepth;
    std::optional<QString> maxSize;
    // The options as the run sends them.
    ApiSyncOptions options;

    // Throws JobOptionsError for a record that cannot be read or a limit rclone would not take.
    static DryRunSetup prepare(const Job &job);

    // The core/command run: "copy" always makes empty source folders, as the run's copy does; a
    // two-way sync sends --create-empty-src-dirs only to an rclone whose bisync knows it.
    JobCommandRun commandRun(const QString &configPath, const QString &rcloneVersion) const;
};

// One row of a dry run's details: the entry the log line is about and what it says.
struct DryRunDetail {
    QString path;
    QString message;

    bool operator==(const DryRunDetail &other) const = default;
};

// What one dry run would do, read from rclone's JSON log; the last "stats" line wins.
struct DryRunResult {
    bool error = false;
    qint64 bytes = 0;
    qint64 transfers = 0;
    qint64 totalFiles = 0;
    qint64 deletedDirs = 0;
    qint64 deletes = 0;
    qint64 totalChecks = 0;
    double speed = 0.0;
    double elapsedTime = 0.0;
    // "object:msg" of every message, in order.
    QStringList logDetails;
    // Every message in its colours, each followed by a line break.
    QList<AnsiTextSpan> spans;

    // Reads the output line by line: a line that is not JSON or a line at level "error" makes
    // it an error.
    static DryRunResult collect(const QString &output, bool isDark);

    // The summary's lines for the destination (fixed English texts).
    QStringList summaryLines(const QString &dstFs) const;
};

// The details table of one dry run: every coloured span of its messages, split at the first ":".
QList<DryRunDetail> dryRunDetails(const QStringList &logDetails, bool isDark);

// Spans for a failure that has no log of its own: an empty line, then "Error: " and the reason in
// red.
QList<AnsiTextSpan> dryRunErrorSpans(const QString &reason, bool isDark);

// Set by the dialog when the user cancels; read when a command's output arrives and before each
// further destination.
struct DryRunCancel {
    bool cancelled = false;
};

// The whole dry run of a job and its extra destinations, one after another.
struct DryRunReport {
    bool cancelled = false;
    // A run failed: the remaining ones were skipped and `errorSpans` tells why.
    bool failed = false;
    QList<AnsiTextSpan> errorSpans;
    // One per finished run, in run order: the main destination first.
    QList<DryRunSetup> setups;
    QList<DryRunResult> results;
};

namespace JobDryRun {

// One run. A request that fails, a command that ends with rclone's error object, an output with
// nothing in it or a log line at level "error" gives an error result, never "nothing to do".
QCoro::Task<DryRunResult> runOne(DryRunSetup setup, bool isDark, AppContext *ctx,
                                 std::optional<ConnectionInfo> connection);

// The job, then each child in list order; stops at the first error or at a cancel.
QCoro::Task<DryRunReport> runAll(Job job, QList<Job> children, bool isDark,
                                 std::shared_ptr<DryRunCancel> cancel, AppContext *ctx,
                                 std::optional<ConnectionInfo> connection);

} // namespace JobDryRun
