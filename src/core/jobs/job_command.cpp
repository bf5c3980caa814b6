/*
 * Runs one rclone command on the server through core/command and turns the streamed answer into a
 * success or a failure plus the output text. run refuses paths that look like flags, builds the
 * argument list with arguments, posts it as a blocking call and passes a status 200 body to
 * splitAnswer; jsonLogLines can then cut the output into records. The two remaining functions
 * settle questions that come before a run: whether a bisync version accepts a flag, and which
 * configuration file to name.
 */
#include "core/jobs/job_command.h"

#include "core/base/app_log.h"
#include "core/base/json_fields.h"
#include "core/rc/api_call_log.h"
#include "core/rc/api_support.h"
#include "core/server/connection_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The ceilings the asynchronous starts use too: rclone takes any positive count, but a huge one
// spawns that many workers.
constexpr qint64 kMaxCommandWorkers = 1024;
constexpr qint64 kMaxCommandRetries = 1000;

// A path that begins with "-" would be read by rclone as a flag.
bool isPositional(const QString &arg) {
    return !arg.startsWith(QLatin1Char('-'));
}

} // namespace

namespace JobCommand {

// Both paths come first and bare, which is why run tests them for a leading dash. Later values are
// joined to their flag with "=", so an exclude pattern such as "-old" cannot be taken for a flag.
QStringList arguments(const JobCommandRun &run) {
    const ApiSyncOptions &o = run.options;
    QStringList args{run.src, run.dst};
    // Out-of-range counts move to the nearest bound: 0 transfers become 1 and 5000 become 1024,
    // while 0 multi-thread streams stay 0.
    args << QStringLiteral("--transfers=%1")
                .arg(std::clamp<qint64>(o.transfers, 1, kMaxCommandWorkers))
         << QStringLiteral("--multi-thread-streams=%1")
                .arg(std::clamp<qint64>(o.multiThreadStreams, 0, kMaxCommandWorkers))
         << QStringLiteral("--checkers=%1")
                .arg(std::clamp<qint64>(o.checkers, 1, kMaxCommandWorkers))
         << QStringLiteral("--retries=%1").arg(std::clamp<qint64>(o.retries, 1, kMaxCommandRetries))
         << QStringLiteral("--use-json-log=true") << QStringLiteral("--log-level=NOTICE");
    if (!run.configPath.isEmpty())
        args << QStringLiteral("--config=") + run.configPath;
    // --resync and --force are left out of a sync or copy even when set, because rclone would
    // refuse the unknown flag.
    const bool bisync = run.command == QLatin1String("bisync");
    if (run.dryRun)
        args << QStringLiteral("--dry-run");
    if (bisync && run.resync)
        args << QStringLiteral("--resync");
    if (o.checkSum)
        args << QStringLiteral("--checksum");
    if (bisync && run.force)
        args << QStringLiteral("--force");
    // Added for any command without a version test, so for bisync the caller must ask
    // bisyncTakesCreateEmptySrcDirs before setting it.
    if (run.createEmptySrcDirs)
        args << QStringLiteral("--create-empty-src-dirs");
    if (o.maxAge)
        args << QStringLiteral("--max-age=") + *o.maxAge;
    if (o.maxDepth)
        args << QStringLiteral("--max-depth=%1").arg(*o.maxDepth);
    if (o.maxSize)
        args << QStringLiteral("--max-size=") + *o.maxSize + QLatin1Char('M');
    for (const QString &rule : o.excludeRule.value_or(QStringList()))
        args << QStringLiteral("--exclude=") + rule;
    return args;
}

// Searches backwards for the last line that opens a result object. When a log line is followed by
// "{", "error": "exit status 1" and "}" on lines of their own, the log line becomes the output and
// the message becomes the error.
JobCommandOutcome splitAnswer(const QByteArray &body) {
    JobCommandOutcome outcome;
    outcome.answered = true;
    const QString text = QString::fromUtf8(body);
    // The closing object starts on a line of its own with a bare "{" ("{}" on success); the
    // command's own log lines are one-line objects that never do.
    qsizetype start = -1;
    // An answer made of the result object alone has no newline before it, so the loop below would
    // not find it.
    if (text.startsWith(QLatin1String("{\n")) || text.startsWith(QLatin1String("{}")))
        start = 0;
    // The test for at > 0 keeps the loop finite: after a newline at index 0 the next search would
    // start from -1, which Qt reads as the last character.
    for (qsizetype at = text.lastIndexOf(QLatin1Char('\n')); start < 0 && at >= 0;
         at = at > 0 ? text.lastIndexOf(QLatin1Char('\n'), at - 1) : -1) {
        const QStringView rest = QStringView(text).mid(at + 1);
        if (rest.startsWith(QLatin1String("{\n")) || rest.startsWith(QLatin1String("{}")) ||
            rest.startsWith(QLatin1String("{\r\n")))
            start = at + 1;
    }
    if (start >= 0) {
        const auto result =
            nlohmann::ordered_json::parse(text.mid(start).toStdString(), nullptr, false);
        if (result.is_object()) {
            outcome.output = text.left(start);
            const auto error = result.find("error");
            if (error != result.end() && !error->is_null()) {
                outcome.failed = true;
                outcome.error = error->is_string()
                                    ? QString::fromStdString(error->get<std::string>())
                                    : QString::fromStdString(error->dump());
            }
            return outcome;
        }
    }
    outcome.output = text;
    return outcome;
}

// Parameters are taken by value because the coroutine uses them after it suspends; ctx, unless
// null, must still be alive then.
QCoro::Task<JobCommandOutcome> run(JobCommandRun run, QString operation, AppContext *ctx,
                                   std::optional<ConnectionInfo> connection) {
    appLogDebug(
        QStringLiteral(">>> core/command: %1 src=%2, dst=%3").arg(run.command, run.src, run.dst));
    if (!isPositional(run.src) || !isPositional(run.dst)) {
        appLogError(QStringLiteral("core/command - Error: Invalid path"));
        addAPICallLog(ctx, QStringLiteral("ERROR"), operation, OperationStatus::exception,
                      QStringLiteral("Invalid path"), false);
        JobCommandOutcome refused;
        refused.failed = true;
        refused.error = QStringLiteral("Invalid path");
        co_return refused;
    }
    nlohmann::ordered_json args = nlohmann::ordered_json::array();
    for (const QString &arg : arguments(run))
        args.push_back(arg.toStdString());
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["command"] = run.command.toStdString();
    body["arg"] = args;
    // A blocking call makes the reply carry the output itself. With STREAM the status may be 200
    // although the command failed, so the closing object has to be examined too.
    body["_async"] = false;
    body["returnType"] = "STREAM";
    // The server answers only when the command prints, and stops it if we give up: no limit.
    auto post = API::post(QStringLiteral("core/command"), body,
                          apisupport::requestOptions(connection, false));
    const API::Reply reply = co_await std::move(post);
    JobCommandOutcome outcome;
    // answered stays false here and for a wrong status, which lets a caller tell a broken request
    // from a command that ran and failed.
    if (!reply.answered()) {
        appLogError(QStringLiteral("core/command %1 - Error: %2").arg(run.command, reply.error));
        addAPICallLog(ctx, QStringLiteral("ERROR"), operation, OperationStatus::exception,
                      reply.error, false);
        outcome.failed = true;
        outcome.error = reply.error;
        co_return outcome;
    }
    if (reply.status != 200) {
        appLogError(
            QStringLiteral("Failed to run %1. Status Code: %2").arg(run.command).arg(reply.status));
        addAPICallLog(ctx, QStringLiteral("ERROR"), operation, OperationStatus::failed,
                      QStringLiteral("Status Code: %1").arg(reply.status), false);
        outcome.failed = true;
        outcome.error = QStringLiteral("Status Code: %1").arg(reply.status);
        co_return outcome;
    }
    outcome = splitAnswer(reply.body);
    if (outcome.failed) {
        appLogError(QStringLiteral("core/command %1 - Error: %2").arg(run.command, outcome.error));
        addAPICallLog(ctx, QStringLiteral("ERROR"), operation, OperationStatus::failed,
                      outcome.error, false);
    } else {
        addAPICallLog(ctx, QStringLiteral("INFO"), operation, OperationStatus::success, QString());
    }
    co_return outcome;
}

QStringList jsonLogLines(const QString &output) {
    QStringList lines;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

// Compares numbers, not text: "v1.60.1" gives 1 and 60 and is turned down, "1.64.0" passes, and so
// does 2.0. Whatever follows the minor number is ignored.
bool bisyncTakesCreateEmptySrcDirs(const QString &rcloneVersion) {
    static const QRegularExpression version(QStringLiteral(R"(^v?(\d+)\.(\d+))"));
    const QRegularExpressionMatch match = version.match(rcloneVersion.trimmed());
    // Unknown: leave the flag out rather than have an older rclone refuse the whole command.
    if (!match.hasMatch())
        return false;
    const int major = match.captured(1).toInt();
    const int minor = match.captured(2).toInt();
    return major > 1 || (major == 1 && minor >= 64);
}

QCoro::Task<QString> serverConfigPath(std::optional<ConnectionInfo> connection) {
    auto ask = API::getConfigPath(connection);
    QString path = co_await std::move(ask);
    if (!path.isEmpty())
        co_return path;
    const std::optional<ConnectionInfo> server =
        connection ? connection : API::selectedConnection();
    // The setting describes the embedded server, so it counts only when the server asked about is
    // internal and has the running one's address. If the configured file does not exist the path
    // stays empty, and arguments then omits --config.
    const auto &internal = ConnectionController::instance()->internalConnection();
    if (server && server->isInternal && internal &&
        internal->remoteAddress == server->remoteAddress) {
        SettingsStore *store = SettingsStore::instance();
        const QString configured = store->getString(
            QString::fromLatin1(SettingsKeys::localRcloneConfigLocation), QString());
        if (!configured.isEmpty() && QFileInfo(configured).isFile())
            path = configured;
    }
    co_return path;
}

} // namespace JobCommand
