/*
 * Runs a job as an rclone command in dry-run mode and turns the JSON log it prints into counts,
 * coloured text and table rows. A job is read into a setup, the setup becomes a command, and the
 * command's output is collected into a result; runOne does the last two steps and runAll repeats
 * the whole path for the job and its children, one at a time. A job that cannot be prepared shows
 * up as an exception, which runAll catches, while a command that fails shows up in its outcome,
 * which runOne turns into an error result with a reason.
 */
#include "core/jobs/job_dry_run.h"

#include "core/base/app_log.h"
#include "core/base/file_size_formatter.h"
#include "core/base/path_helpers.h"
#include "core/jobs/job_limits.h"
#include "core/jobs/job_options.h"
#include "core/jobs/job_runner.h"
#include "core/rc/app_context.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/telemetry/usage_data_collector.h"

#include <nlohmann/json.hpp>

#include <QPointer>

namespace {

using DryRunJson = nlohmann::json;

// A missing key or a value that is not a number counts as 0, so a partial stats object still gives
// a usable result.
qint64 dryRunCount(const DryRunJson &stats, const char *key) {
    const auto it = stats.find(key);
    return it != stats.end() && it->is_number() ? it->get<qint64>() : 0;
}

// Strings come back without their JSON quotes and other values as JSON text, so the number 5 gives
// "5". A missing key and a null look the same to the caller.
QString dryRunText(const DryRunJson &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    return it->is_string() ? QString::fromStdString(it->get<std::string>())
                           : QString::fromStdString(it->dump());
}

} // namespace

DryRunSetup DryRunSetup::prepare(const Job &job) {
    // The run's own plan: the dry run asks rclone what the run will ask, with --dry-run added.
    QString reason;
    const std::optional<JobRunPlan> plan = JobRunPlan::make(job, {}, &reason);
    // No plan means no setup: the reason travels as an exception, which runAll catches and shows.
    if (!plan)
        throw JobOptionsError(reason.toStdString());
    DryRunSetup setup;
    setup.type = plan->type;
    setup.srcFs = plan->srcFs;
    setup.dstFs = plan->dstFs;
    setup.isBisync = plan->isBisync;
    setup.createEmptyDir = plan->createEmptyDir;
    setup.resync = plan->resync;
    setup.forceSync = plan->force;
    setup.options = plan->options;
    // commandRun sends `options` as a whole. The values from here down are copies for readers of
    // the setup, so changing one of them alone does not change the command.
    setup.transfers = plan->options.transfers;
    setup.multiThreadStreams = plan->options.multiThreadStreams;
    setup.checkers = plan->options.checkers;
    setup.retries = plan->options.retries;
    setup.excludeRules = plan->options.excludeRule.value_or(QStringList());
    setup.checkSum = plan->options.checkSum;
    setup.maxAge = plan->options.maxAge;
    setup.maxDepth = plan->options.maxDepth;
    setup.maxSize = plan->options.maxSize;
    return setup;
}

// Builds the command from the setup alone, without asking the server, so the caller must supply
// the version that decides on the bisync flag.
JobCommandRun DryRunSetup::commandRun(const QString &configPath,
                                      const QString &rcloneVersion) const {
    JobCommandRun run;
    // Type 9 is tested first, then the bisync flag rather than the type number; whatever remains
    // runs as a one-way sync.
    run.command = type == 9  ? QStringLiteral("copy")
                  : isBisync ? QStringLiteral("bisync")
                             : QStringLiteral("sync");
    run.src = srcFs;
    run.dst = dstFs;
    run.options = options;
    run.configPath = configPath;
    run.dryRun = true;
    // Both switches are masked with isBisync, so a value set in the record of a sync or a copy
    // stays out of its command.
    run.resync = isBisync && resync;
    run.force = isBisync && forceSync;
    if (type == 9)
        // The run's copy always makes the empty source folders.
        run.createEmptySrcDirs = true;
    else if (isBisync)
        // An rclone without the flag would refuse the whole command.
        run.createEmptySrcDirs =
            createEmptyDir && JobCommand::bisyncTakesCreateEmptySrcDirs(rcloneVersion);
    else
        run.createEmptySrcDirs = createEmptyDir;
    return run;
}

// A line can serve twice: its message goes to the details and spans, its stats object to the
// counts. An unreadable line marks the result as an error, but reading goes on so that later
// messages and counts are kept.
DryRunResult DryRunResult::collect(const QString &output, bool isDark) {
    DryRunResult result;
    AnsiParser parser(isDark);
    for (const QString &line : JobCommand::jsonLogLines(output)) {
        // With exceptions switched off, a broken line gives a discarded value instead of throwing.
        // Valid JSON that is no object, such as a bare 42, is treated the same way below.
        const DryRunJson object = DryRunJson::parse(line.toStdString(), nullptr, false);
        if (object.is_discarded() || !object.is_object()) {
            result.error = true;
            // Shown as it came, so the user sees what rclone printed.
            parser.parse(line);
            parser.addText(QStringLiteral("\n"));
            continue;
        }
        const bool hasLevel = object.contains("level");
        if (hasLevel && object.contains("msg")) {
            const QString msg = dryRunText(object, "msg");
            // The object "a.txt" with the message "Skipped copy" gives "a.txt:Skipped copy";
            // without an object the text starts with the colon. dryRunDetails splits at that colon
            // again, so the two must stay in step.
            result.logDetails.append(dryRunText(object, "object") + QLatin1Char(':') + msg);
            parser.parse(msg);
            parser.addText(QStringLiteral("\n"));
        }
        // hasLevel must come first: `object` is const, and operator[] with a missing key is
        // undefined on a const value.
        if (hasLevel && object["level"].is_string() && object["level"] == "error")
            result.error = true;
        const auto stats = object.find("stats");
        // The counts are assigned, not added up, because rclone's statistics are running totals. A
        // later stats object that lacks a key sets that count back to 0.
        if (stats != object.end() && stats->is_object()) {
            result.bytes = dryRunCount(*stats, "bytes");
            result.transfers = dryRunCount(*stats, "transfers");
            result.totalFiles = dryRunCount(*stats, "totalTransfers");
            result.deletedDirs = dryRunCount(*stats, "deletedDirs");
            result.deletes = dryRunCount(*stats, "deletes");
            result.totalChecks = dryRunCount(*stats, "totalChecks");
            const auto elapsed = stats->find("elapsedTime");
            result.elapsedTime =
                elapsed != stats->end() && elapsed->is_number() ? elapsed->get<double>() : 0.0;
        }
    }
    result.spans = parser.spans();
    return result;
}

QStringList DryRunResult::summaryLines(const QString &dstFs) const {
    // With no files in total the share is 0 instead of a division by zero; 3 of 8 files give 37.5.
    const double share = totalFiles == 0 ? 0.0 : double(transfers) / double(totalFiles) * 100.0;
    // The last % in the files line has no digit after it, so arg() leaves it alone: 3, 8 and 37.5
    // give "3/8(37.5%) files will be transferred".
    return {
        QStringLiteral("On the '") + dstFs + QLatin1Char('\''),
        FileSizeFormatter::readableFileSize(bytes) + QStringLiteral(" will be transferred"),
        QStringLiteral("%1 files, %2 dirs will be deleted").arg(deletes).arg(deletedDirs),
        QStringLiteral("%1/%2(%3%) files will be transferred")
            .arg(transfers)
            .arg(totalFiles)
            .arg(share, 0, 'f', 1),
        QStringLiteral("Elapsed Time: ") + QString::number(elapsedTime, 'f', 2),
    };
}

QList<DryRunDetail> dryRunDetails(const QStringList &logDetails, bool isDark) {
    AnsiParser parser(isDark);
    for (const QString &text : logDetails)
        parser.parse(text);
    QList<DryRunDetail> details;
    // One row per line: a span can hold several lines of the log (a row holding a line
    // break showed as a lone "…"), and the breaks between them are no detail.
    for (const AnsiTextSpan &span : parser.spans()) {
        for (const QString &line : span.text.split(QLatin1Char('\n'))) {
            // Only the first colon splits: "a.txt:Skipped copy: size 5" gives the path "a.txt" and
            // the message "Skipped copy: size 5". A line without a colon becomes a path with no
            // message.
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            DryRunDetail detail = colon < 0 ? DryRunDetail{line, QString()}
                                            : DryRunDetail{line.left(colon), line.mid(colon + 1)};
            // A message without an object that starts on a new line (rclone's statistics do)
            // leaves a lone ":" before its first break: no detail, not a blank row.
            if (detail.path.trimmed().isEmpty() && detail.message.trimmed().isEmpty())
                continue;
            details.append(std::move(detail));
        }
    }
    return details;
}

// Stands alone when a job cannot be prepared and follows the run's own messages in runOne; the
// leading breaks set the reason apart from them.
QList<AnsiTextSpan> dryRunErrorSpans(const QString &reason, bool isDark) {
    AnsiParser parser(isDark);
    parser.parse(QString());
    parser.addText(QStringLiteral("\n\n"));
    parser.addText(QStringLiteral("Error: ") + reason, AnsiParser::kRed);
    return parser.spans();
}

namespace JobDryRun {

// The setup and the connection are taken by value because the coroutine still needs them after it
// suspends, when a caller's references could be gone.
QCoro::Task<DryRunResult> runOne(DryRunSetup setup, bool isDark, AppContext *ctx,
                                 std::optional<ConnectionInfo> connection) {
    // Wrapped before the first co_await: if the context is destroyed during the wait, data() gives
    // null instead of a dangling pointer.
    QPointer<AppContext> context(ctx);
    auto askPath = JobCommand::serverConfigPath(connection);
    const QString configPath = co_await std::move(askPath);
    // Serves only to find the rclone version. The command below still gets the caller's own
    // connection, empty if none was passed.
    const std::optional<ConnectionInfo> server =
        connection ? connection : API::selectedConnection();
    const JobCommandRun run =
        setup.commandRun(configPath, server ? server->rcloneVersion : QString());
    auto command = JobCommand::run(run, QStringLiteral("Dry run"), context.data(), connection);
    const JobCommandOutcome outcome = co_await std::move(command);

    // Collected before the outcome is judged, so a failed command keeps the messages it managed to
    // print.
    DryRunResult result = DryRunResult::collect(outcome.output.trimmed(), isDark);
    QString reason;
    // A reason is set for failures of the command as a whole. An error line in the log of a
    // command that otherwise succeeded needs none here: collect has already marked the result, and
    // its message is among the spans.
    if (!outcome.answered || (outcome.failed && outcome.output.trimmed().isEmpty()))
        reason =
            outcome.error.isEmpty() ? QStringLiteral("the server did not answer") : outcome.error;
    else if (outcome.failed)
        reason = outcome.error;
    else if (outcome.output.trimmed().isEmpty())
        reason = QStringLiteral("rclone printed nothing for this dry run");
    if (!reason.isEmpty()) {
        result.error = true;
        // The three texts go in with one arg() call, so a "%1" inside a folder name is not taken
        // for a placeholder.
        reason = QStringLiteral("the dry run from %1 to %2 failed: %3")
                     .arg(setup.srcFs, setup.dstFs, reason);
        // The run's own messages first, then why it counts as failed.
        AnsiParser parser(isDark);
        for (const AnsiTextSpan &span : result.spans)
            parser.addText(span.text, span.foreground);
        for (const AnsiTextSpan &span : dryRunErrorSpans(reason, isDark))
            parser.addText(span.text, span.foreground);
        result.spans = parser.spans();
    }
    co_return result;
}

// Cancelling does not interrupt a command that is running. If the user cancels during the second
// of three runs, that run still finishes, its result is dropped, and the report holds one setup
// and one result.
QCoro::Task<DryRunReport> runAll(Job job, QList<Job> children, bool isDark,
                                 std::shared_ptr<DryRunCancel> cancel, AppContext *ctx,
                                 std::optional<ConnectionInfo> connection) {
    FetchRemoteList *remotes = FetchRemoteList::instance();
    // Logged once per call and before any run, so dry runs that later fail or are cancelled count
    // too.
    UsageDataCollector::instance()->logEvent(
        QStringLiteral("on_dry_run_sync"),
        {{QStringLiteral("src"),
          remotes->getRemoteType(job.srcRemote.valueOr(QString())).value_or(QString())},
         {QStringLiteral("dst"),
          remotes->getRemoteType(job.dstRemote.valueOr(QString())).value_or(QString())},
         {QStringLiteral("1_to_n"), !children.isEmpty()}});

    DryRunReport report;
    QList<Job> jobs{job};
    jobs.append(children);
    // `each` stays valid across the co_await because the list lives in the coroutine's own frame.
    for (const Job &each : std::as_const(jobs)) {
        if (cancel->cancelled)
            break;
        DryRunSetup setup;
        try {
            setup = DryRunSetup::prepare(each);
        } catch (const std::exception &e) {
            const QString reason =
                QStringLiteral("the dry run to %1:%2 cannot start: %3")
                    .arg(each.dstRemote.valueOr(QString()), each.dstPath.valueOr(QString()),
                         QString::fromUtf8(e.what()));
            appLogError(QStringLiteral("Dry run: ") + reason);
            // Results of earlier destinations stay in the report; only the remaining jobs are
            // skipped.
            report.failed = true;
            report.errorSpans = dryRunErrorSpans(reason, isDark);
            break;
        }
        auto one = runOne(setup, isDark, ctx, connection);
        DryRunResult result = co_await std::move(one);
        // Tested before the error, so a run that failed after the user cancelled is reported as
        // cancelled and not as failed.
        if (cancel->cancelled)
            break;
        if (result.error) {
            report.failed = true;
            report.errorSpans = result.spans;
            break;
        }
        // Both lists grow together, so the same index gives a run's setup and its result.
        report.setups.append(setup);
        report.results.append(result);
    }
    report.cancelled = cancel->cancelled;
    co_return report;
}

} // namespace JobDryRun
