#pragma once

#include "core/model/connection_info.h"
#include "core/rc/api.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class AppContext;

// A synchronous rclone sync, bisync or copy run through the server's core/command: the second
// pass of a short two-way sync and the dry runs. A failure goes to the call log; each caller tells
// the user with rclone's reason in its own report, so no network-error dialog opens beside it.
struct JobCommandRun {
    // "sync", "bisync" or "copy".
    QString command;
    QString src;
    QString dst;
    ApiSyncOptions options;
    // The server's configuration file; the command reads the default one when empty.
    QString configPath;
    bool dryRun = false;
    bool resync = false;
    bool force = false;
    bool createEmptySrcDirs = false;
};

// What came back. rclone streams the command's output (its JSON log lines) and, when the command
// failed, ends the answer with its own error object; that object is taken off the output.
struct JobCommandOutcome {
    // The server answered with status 200.
    bool answered = false;
    // The command itself failed (its exit status), or the request did.
    bool failed = false;
    QString error;
    QString output;
};

namespace JobCommand {

// The command's arguments: source, destination, the four counts (bounded to what rclone takes),
// JSON log at NOTICE, --config, --dry-run, --resync, --checksum, --force,
// --create-empty-src-dirs, the limits and one --exclude per pattern.
QStringList arguments(const JobCommandRun &run);

// Runs it and waits for the whole output (no time limit: the server stops the command when the
// client gives up). Outcomes go to the call log under `operation` (null ctx: nowhere).
QCoro::Task<JobCommandOutcome> run(JobCommandRun run, QString operation, AppContext *ctx,
                                   std::optional<ConnectionInfo> connection);

// Splits an answer into the command's output and rclone's closing result object.
JobCommandOutcome splitAnswer(const QByteArray &body);

// rclone's JSON log lines, one per line, trimmed; blank lines dropped. Braces inside messages
// never split or join lines.
QStringList jsonLogLines(const QString &output);

// Whether `rclone bisync` of this version (the server's "v1.60.1" form) knows
// --create-empty-src-dirs; it came with 1.64. An unknown version counts as one without it.
bool bisyncTakesCreateEmptySrcDirs(const QString &rcloneVersion);

// The configuration file the server reads: config/paths where the server has it, else for the
// embedded server the file this program started it with. Empty when neither is known.
QCoro::Task<QString> serverConfigPath(std::optional<ConnectionInfo> connection);

} // namespace JobCommand
