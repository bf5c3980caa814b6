/*
 * Builds requests for rclone's remote control API, sends them and turns the answers into job ids,
 * command output or status records. The job methods fill a JSON body and pass it to startJob,
 * which yields a job id, 0 when the answer names no job, or -1 on failure. The core/command
 * methods build a command line instead, wait for the output and return it as text. SyncOptions go
 * through bounded() on both paths, so a preview and a run get the same limits. The methods at the
 * end follow, stop or list jobs by id; ids are counted per server, so they need the connection the
 * job was started on.
 */
#include "core/rc/api.h"

#include "core/base/app_log.h"
#include "core/base/json_fields.h"
#include "core/rc/api_call_log.h"
#include "core/rc/api_support.h"
#include "core/rc/app_context.h"

#include <QCoro/QCoroTimer>

#include <limits>

using namespace jsonfields;
using namespace apisupport;

namespace {

// rclone takes any positive count, but a huge one spawns that many workers; a sane ceiling.
constexpr int kMaxWorkers = 1024;

// The numeric options once they are in range, shared by the JSON blocks and the command line. An
// empty optional means the setting is not sent, and rclone's own value applies.
struct Bounded {
    int transfers;
    int checkers;
    int multiThreadStreams;
    int retries;
    std::optional<int> maxDepth;
    // The number as text, without a unit. Both users append "M", so "10" goes out as "10M".
    std::optional<QString> maxSize;
};

// Moves an out-of-range count to the nearest bound and does not refuse it: transfers 0 becomes 1,
// 5000 becomes 1024. Read the result and not the SyncOptions wherever one of these values is sent.
Bounded bounded(const API::SyncOptions &o) {
    Bounded b;
    b.transfers = std::clamp(o.transfers, 1, kMaxWorkers);
    b.checkers = std::clamp(o.checkers, 1, kMaxWorkers);
    // The floor is 0 here and not 1, because 0 is a real setting to rclone: it turns multi-thread
    // copies off.
    b.multiThreadStreams = std::clamp(o.multiThreadStreams, 0, kMaxWorkers);
    b.retries = std::clamp(o.retries, 1, 1000);
    // -1 means unlimited to rclone; anything lower is meaningless.
    if (o.maxDepth)
        b.maxDepth = std::max(*o.maxDepth, -1);
    // The text is parsed only to check it; what is kept is the trimmed text itself, so " 2.5 "
    // gives "2.5". A value that fails the check leaves maxSize empty, and the run goes ahead with
    // no size limit from here.
    if (o.maxSize) {
        bool ok = false;
        const QString text = o.maxSize->trimmed();
        const double value = text.toDouble(&ok);
        if (ok && value >= 0 && std::isfinite(value))
            b.maxSize = text;
        else
            appLogWarning(QStringLiteral("Ignoring a maximum size that is not a number: ") +
                          *o.maxSize);
    }
    return b;
}

// Builds the "_config" object, which overrides rclone's global settings for this one call. The
// keys are the field names of rclone's own config, so their spelling and case matter. The counts
// are sent on each call, the depth and backup folder just when set.
API::Json configBlock(const API::SyncOptions &o) {
    const Bounded b = bounded(o);
    API::Json config = API::Json::object();
    config["Transfers"] = b.transfers;
    config["Checkers"] = b.checkers;
    config["MultiThreadStreams"] = b.multiThreadStreams;
    config["Retries"] = b.retries;
    // Sent even when false, so that a server started with checksum comparison on does not apply it
    // to this run.
    config["CheckSum"] = o.checkSum;
    if (b.maxDepth)
        config["MaxDepth"] = *b.maxDepth;
    // rclone wants the backup folder on the same remote as the destination; nothing here checks
    // that, so the caller has to choose it accordingly.
    if (o.keepAsideIn)
        config["BackupDir"] = toStd(*o.keepAsideIn);
    return config;
}

// Any run's kept-aside folder, at any depth: a sync would otherwise take another run's kept files
// for its own to delete, and rclone refuses a backup folder inside a destination it lists.
std::string keptFolderRule() {
    return kKeptAsidePrefix + std::string("*/**");
}

// Builds the "_filter" object. With alwaysExclude the "ExcludeRule" key is present even when there
// is no rule, as an empty list; without it, a run with no rules and no kept-aside folder leaves
// the key out and the server's own rules stand.
API::Json filterBlock(const API::SyncOptions &o, bool alwaysExclude) {
    const Bounded b = bounded(o);
    API::Json filter = API::Json::object();
    if (o.maxAge)
        filter["MaxAge"] = toStd(*o.maxAge);
    if (b.maxSize)
        filter["MaxSize"] = toStd(*b.maxSize + QLatin1Char('M'));
    if (o.excludeRule || alwaysExclude || o.keepAsideIn) {
        API::Json rules = API::Json::array();
        // An unset option becomes an empty list here, so the loop adds nothing.
        for (const QString &rule : o.excludeRule.value_or(QStringList()))
            rules.push_back(toStd(rule));
        // The place of this rule in the list does not matter: the entries are all excludes, so
        // whichever matches first gives the same result.
        if (o.keepAsideIn)
            rules.push_back(keptFolderRule());
        filter["ExcludeRule"] = rules;
    }
    return filter;
}

// A transfer's settings that only keep what it replaces aside (rclone's backup folder).
API::Json keptAsideConfig(const QString &folder) {
    API::Json config = API::Json::object();
    config["BackupDir"] = toStd(folder);
    return config;
}

// The fs and remote of one file for the single-file commands.
std::pair<QString, QString> fsPath(QString root, QString path, const API::Connection &connection) {
    // Splits a location into the fs and the path relative to it. On a Windows server a local
    // "C:/dir/a.txt" becomes {"C:/", "dir/a.txt"}; a remote "drive" with "/a.txt" becomes
    // {"drive:", "a.txt"}. A null connection counts as not Windows, so a drive letter would then
    // stay in the path.
    const bool windows = connection && connection->os() == QLatin1String("windows");
    // The size test admits "C:/" itself, which leaves an empty path. Only a forward slash after
    // the colon counts, so "C:\dir" is not split.
    if (isLocalRoot(root) && windows && path.size() > 2 && path.mid(1, 2) == QLatin1String(":/")) {
        root = path.left(3);
        path = path.mid(3);
    }
    if (!isLocalRoot(root) && !root.endsWith(QLatin1Char(':')))
        root += QLatin1Char(':');
    // One leading slash goes, since the path is relative to the fs: "/home/a.txt" becomes
    // "home/a.txt". A second slash would stay.
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return {root, path};
}

// The folder commands' body: one path on one fs.
API::Json fsRemoteBody(const QString &fs, const QString &path, bool async) {
    API::Json body = API::Json::object();
    body["fs"] = toStd(API::prepareFs(fs));
    body["remote"] = toStd(path);
    // With true, rclone answers at once with a job id and works on in the background. With false,
    // it answers when the work is done and names no job, which startJob reports as 0.
    body["_async"] = async;
    return body;
}

// The single-file copy and move body, logged as it is sent.
API::Json fileTransferBody(const QString &command, const QString &srcRemote, const QString &srcPath,
                           const QString &dstRemote, const QString &dstPath, bool async,
                           const API::Connection &connection) {
    // A null connection stands for the selected one. It is resolved before the split because the
    // drive-letter rule depends on the server's system, not on the machine this program runs on;
    // one server handles both ends of the transfer.
    const API::Connection server = connection ? connection : API::selectedConnection();
    const auto [srcFs, srcFile] = fsPath(srcRemote, srcPath, server);
    const auto [dstFs, dstFile] = fsPath(dstRemote, dstPath, server);
    API::Json body = API::Json::object();
    body["srcFs"] = toStd(srcFs);
    body["srcRemote"] = toStd(srcFile);
    body["dstFs"] = toStd(dstFs);
    body["dstRemote"] = toStd(dstFile);
    body["_async"] = async;
    appLogDebug(QStringLiteral(">>> API: ") + command +
                QStringLiteral(": srcRemote=%1, srcPath=%2, dstRemote=%3, dstPath=%4")
                    .arg(srcRemote, srcPath, dstRemote, dstPath));
    // The callers add "_config" to the body after this point, so a kept-aside folder does not
    // appear in this line.
    appLogDebug(QString::fromUtf8(encode(body)));
    return body;
}

// What startJob needs for the request and for its log lines. The callers fill it by position, so a
// new field belongs at the end, with a default, or the strings shift into the wrong places.
struct JobStart {
    QString command;
    API::Json body;
    QString name;            // the operation's own name, for error lines
    QString operation;       // call-log operation
    QString wrongStatusLine; // followed by the status
    // When set, an error that names the open-file limit raises tooManyOpenFilesRequested and gets
    // no call-log entry. copyFileJob sets it.
    bool watchFileLimit = false;
};

// Sends the request and returns the job id, 0 or -1; callers should test for a negative value, as
// 0 is a success. The job and connection are taken by value so that they live in the coroutine
// across the wait. ctx is a plain pointer used after the wait, so its object has to outlive the
// request.
QCoro::Task<qint64> startJob(JobStart job, AppContext *ctx, API::Connection connection) {
    auto task = API::post(job.command, job.body, requestOptions(connection));
    const API::Reply reply = co_await std::move(task);
    // The lambda runs on the spot and does not suspend, so capturing the coroutine's locals by
    // reference holds. Its return value becomes the coroutine's result.
    co_return [&]() -> qint64 {
        // Just an answer with another status ends here. A request that got no answer has no
        // meaningful status and goes on to the decoding below.
        if (reply.answered() && reply.status != 200) {
            appLogError(job.wrongStatusLine + QString::number(reply.status));
            addAPICallLog(ctx, QStringLiteral("ERROR"), job.operation, OperationStatus::failed,
                          QStringLiteral("Status Code: %1").arg(reply.status), true);
            return -1;
        }
        QString error;
        try {
            // A negative id is thrown to the catch below, so it gets the same log lines as an
            // answer that can't be decoded. An id of 0 passes, because an operation run without
            // "_async" answers with no job id.
            const API::Json answer = decodeObject(reply);
            const qint64 id = API::jobIdFromAnswer(answer);
            if (id < 0)
                throw RecordDecodeError("The job id is not an integer");
            // The job runs on: its entry says how it ended once the job monitor knows.
            const API::Connection server = connection ? connection : API::selectedConnection();
            // The server's address is handed over with the id because another server may use the
            // same number for a different job.
            addAPICallLogJobStarted(ctx, job.operation, id,
                                    server ? server->remoteAddress : QString(),
                                    QString::fromUtf8(encode(answer)));
            return id;
        } catch (const std::exception &e) {
            error = errorText(reply, e);
        }
        // Checked before the general error line, so that the limit is reported once and through
        // its own signal.
        if (job.watchFileLimit && API::isTooManyOpenFiles(error)) {
            appLogError(job.name + QStringLiteral(" - Error: Too many open files"));
            Q_EMIT AppContext::instance()->tooManyOpenFilesRequested();
            return -1;
        }
        appLogError(job.name + QStringLiteral(" - Error: ") + error);
        addAPICallLog(ctx, QStringLiteral("ERROR"), job.operation, OperationStatus::exception,
                      error, true);
        return -1;
    }();
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Keeps three cases apart: {"jobid": 7} gives 7, an object without the key gives 0 (no background
// job), and an answer that is not an object, or an id isExactInt refuses, gives -1. startJob
// depends on 0 and -1 staying distinct.
qint64 API::jobIdFromAnswer(const Json &answer) {
    if (!answer.is_object())
        return -1;
    const auto it = answer.find("jobid");
    if (it == answer.end())
        return 0;
    return isExactInt(*it) ? it->get<qint64>() : -1;
}

// Turns a path into an rclone filter rule that matches that path alone. The leading "/" anchors it
// at the root of the fs, and a backslash takes the special meaning from each glob character:
// "a/b*[1].txt" becomes "/a/b\*\[1\].txt".
QString API::exactFilterRule(const QString &path) {
    static const QString special = QStringLiteral("*?[]{}\\");
    QString rule = QStringLiteral("/");
    // "a/b" and "/a/b" give the same rule; without this step the second would begin with two
    // slashes.
    const QString relative = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    for (const QChar c : relative) {
        if (special.contains(c))
            rule += QLatin1Char('\\');
        rule += c;
    }
    return rule;
}

// With async false the folder's creation is finished when this returns, and success is 0. With
// async true a positive id only says that the job was accepted.
QCoro::Task<qint64> API::createDirectoryJob(QString fs, QString path, JobGroupType group,
                                            AppContext *ctx, bool async, Connection connection) {
    appLogDebug(QStringLiteral(">>> API: createDirectoryJob: fs=%1, remote=%2, async=%3")
                    .arg(fs, path, boolText(async)));
    const Json body = fsRemoteBody(fs, path, async);
    auto task = startJob({QStringLiteral("operations/mkdir"), body,
                          QStringLiteral("createDirectoryJob"), JobGroupTypes::displayText(group),
                          QStringLiteral("Failed to create directory. Status Code: ")},
                         ctx, connection);
    auto result = co_await std::move(task);
    co_return result;
}

// Deletes a group of files with one operations/delete on the whole fs, narrowed by include rules.
// The rules are anchored at the root of the fs, so each entry of files has to be a path from
// there, folderPath included, and not a bare file name.
QCoro::Task<qint64> API::deleteMultipleFilesJob(QString fs, QString folderPath, QStringList files,
                                                AppContext *ctx, Connection connection) {
    appLogDebug(QStringLiteral(">>> API: deleteMultipleFilesJob: fs=%1, path=%2, files=%3")
                    .arg(fs, folderPath)
                    .arg(files.size()));
    // This early return is essential: with an empty rule list rclone's filter would let every file
    // down to MaxDepth through, and they would be deleted.
    if (files.isEmpty())
        co_return 0;
    // The depth at which the folder's own files lie: "" gives 1, "a" gives 2, "a/b" splits into
    // two parts and gives 3. It keeps rclone from walking the whole remote, and it also means that
    // files in deeper subfolders are not reached. Backslashes are counted only in a path with no
    // forward slash.
    int depth = 2;
    if (folderPath.isEmpty())
        depth = 1;
    else if (folderPath.contains(QLatin1Char('/')))
        depth = int(folderPath.split(QLatin1Char('/')).size()) + 1;
    else if (folderPath.contains(QLatin1Char('\\')))
        depth = int(folderPath.split(QLatin1Char('\\')).size()) + 1;
    // Plain paths would be read as globs: "*" would match every file of the folder.
    Json rules = Json::array();
    for (const QString &file : files)
        rules.push_back(toStd(exactFilterRule(file)));
    Json config = Json::object();
    config["MaxDepth"] = depth;
    Json filter = Json::object();
    // Once there are include rules, rclone passes over files that match none of them, which
    // confines the deletion to the list.
    filter["IncludeRule"] = rules;
    Json body = Json::object();
    body["fs"] = toStd(prepareFs(fs));
    // The listing starts at the root of the fs; a folder here would move the anchor of the rules
    // and they would no longer match.
    body["remote"] = "";
    body["_config"] = config;
    body["_async"] = true;
    body["_filter"] = filter;
    auto task = startJob({QStringLiteral("operations/delete"), body,
                          QStringLiteral("deleteMultipleFilesJob"), QStringLiteral("Delete"),
                          QStringLiteral("Failed to delete files. Status Code: ")},
                         ctx, connection);
    auto result = co_await std::move(task);
    co_return result;
}

// Removes one file named directly in the body. No filter is involved, so unlike in
// deleteMultipleFilesJob the path must not be escaped.
QCoro::Task<qint64> API::deleteFileJob(QString fs, QString path, AppContext *ctx,
                                       Connection connection) {
    appLogDebug(QStringLiteral(">>> API: deleteFileJob: fs=%1, remote=%2").arg(fs, path));
    const Json body = fsRemoteBody(fs, path, true);
    auto task =
        startJob({QStringLiteral("operations/deletefile"), body, QStringLiteral("deleteFileJob"),
                  QStringLiteral("Delete"), QStringLiteral("Failed to delete file. Status Code: ")},
                 ctx, connection);
    auto result = co_await std::move(task);
    co_return result;
}

// Uses purge, which removes the folder with all it contains and pays no heed to filters. For a
// folder that is expected to be empty, use deleteEmptyDirectoryJob.
QCoro::Task<qint64> API::deleteDirectoryJob(QString fs, QString path, AppContext *ctx,
                                            Connection connection) {
    appLogDebug(QStringLiteral(">>> API: deleteDirectoryJob: fs=%1, remote=%2").arg(fs, path));
    const Json body = fsRemoteBody(fs, path, true);
    auto task = startJob({QStringLiteral("operations/purge"), body,
                          QStringLiteral("deleteDirectoryJob"), QStringLiteral("Delete"),
                          QStringLiteral("Failed to delete directory. Status Code: ")},
                         ctx, connection);
    auto result = co_await std::move(task);
    co_return result;
}

// rmdir refuses a folder that still holds something, so that case ends as -1 and the contents
// stay. The request is not async: the folder is gone when 0 comes back, and there is no job to
// follow.
QCoro::Task<qint64> API::deleteEmptyDirectoryJob(QString fs, QString path, AppContext *ctx,
                                                 Connection connection) {
    appLogDebug(QStringLiteral(">>> API: deleteEmptyDirectoryJob: fs=%1, remote=%2").arg(fs, path));
    const Json body = fsRemoteBody(fs, path, false);
    auto task = startJob({QStringLiteral("operations/rmdir"), body,
                          QStringLiteral("deleteEmptyDirectoryJob"), QStringLiteral("Delete"),
                          QStringLiteral("Failed to delete directory. Status Code: ")},
                         ctx, connection);
    auto result = co_await std::move(task);
    co_return result;
}

QCoro::Task<qint64> API::copyFileJob(QString srcRemote, QString srcPath, QString dstRemote,
                                     QString dstPath, bool async, JobGroupType group,
                                     AppContext *ctx, Connection connection,
                                     std::optional<QString> keepAsideIn) {
    Json body = fileTransferBody(QStringLiteral("operations/copyfile"), srcRemote, srcPath,
                                 dstRemote, dstPath, async, connection);
    // "_config" is added only for a kept-aside folder; otherwise the copy runs with the server's
    // own settings.
    if (keepAsideIn)
        body["_config"] = keptAsideConfig(*keepAsideIn);
    JobStart job{QStringLiteral("operations/copyfile"), body, QStringLiteral("copyFileJob"),
                 JobGroupTypes::displayText(group),
                 QStringLiteral("Failed to copy file. Status Code: ")};
    job.watchFileLimit = true;
    auto task = startJob(job, ctx, connection);
    auto result = co_await std::move(task);
    co_return result;
}

// Runs as a background job in each case, so the result says only whether the move was accepted.
// How it ended has to be asked with getJobStatus.
QCoro::Task<qint64> API::moveFileJob(QString srcRemote, QString srcPath, QString dstRemote,
                                     QString dstPath, JobGroupType group, AppContext *ctx,
                                     Connection connection, std::optional<QString> keepAsideIn) {
    Json body = fileTransferBody(QStringLiteral("operations/movefile"), srcRemote, srcPath,
                                 dstRemote, dstPath, true, connection);
    if (keepAsideIn)
        body["_config"] = keptAsideConfig(*keepAsideIn);
    auto task = startJob({QStringLiteral("operations/movefile"), body,
                          QStringLiteral("moveFileJob"), JobGroupTypes::displayText(group),
                          QStringLiteral("Failed to move file. Status Code: ")},
                         ctx, connection);
    auto result = co_await std::move(task);
    co_return result;
}

// Moves a folder's contents. srcFs and dstFs are sent just as given, with neither prepareFs nor
// fsPath applied, so the caller supplies complete values such as "drive:folder".
QCoro::Task<qint64> API::syncMoveJob(QString srcFs, QString dstFs, JobGroupType group,
                                     AppContext *ctx, Connection connection,
                                     std::optional<QString> keepAsideIn) {
    Json body = Json::object();
    body["srcFs"] = toStd(srcFs);
    body["dstFs"] = toStd(dstFs);
    // These two belong together: empty folders are created at the destination, then removed from
    // the source. With the second alone, an empty folder would vanish from both sides.
    body["createEmptySrcDirs"] = true;
    body["deleteEmptySrcDirs"] = true;
    if (keepAsideIn) {
        // Only the kept-aside folder: the move otherwise goes with rclone's own settings.
        body["_config"] = keptAsideConfig(*keepAsideIn);
        Json filter = Json::object();
        // The filter goes with the backup folder: without the exclusion rclone would list that
        // folder as part of the destination and refuse the move.
        filter["ExcludeRule"] = Json::array({keptFolderRule()});
        body["_filter"] = filter;
    }
    body["_async"] = true;
    appLogDebug(QStringLiteral(">>> API: sync/move: src=%1, dst=%2").arg(srcFs, dstFs));
    appLogDebug(QString::fromUtf8(encode(body)));
    auto task = startJob({QStringLiteral("sync/move"), body, QStringLiteral("syncMoveJob"),
                          JobGroupTypes::displayText(group),
                          QStringLiteral("Failed to sync/move. Status Code: ")},
                         ctx, connection);
    auto result = co_await std::move(task);
    co_return result;
}

// Copies without deleting extra files at the destination. The kept-aside folder comes inside
// options here, so configBlock and filterBlock add its two settings, where syncMoveJob takes it as
// a parameter.
QCoro::Task<qint64> API::syncCopyJob(QString srcFs, QString dstFs, JobGroupType group,
                                     AppContext *ctx, SyncOptions options, Connection connection) {
    appLogDebug(QStringLiteral(">>> API: copyJob: src=%1, dst=%2").arg(srcFs, dstFs));
    Json body = Json::object();
    body["srcFs"] = toStd(srcFs);
    body["dstFs"] = toStd(dstFs);
    body["createEmptySrcDirs"] = true;
    body["_async"] = true;
    body["_config"] = configBlock(options);
    body["_filter"] = filterBlock(options, false);
    auto task = startJob({QStringLiteral("sync/copy"), body, QStringLiteral("syncCopyJob"),
                          JobGroupTypes::displayText(group),
                          QStringLiteral("Failed to sync/copy. Status Code: ")},
                         ctx, connection);
    auto result = co_await std::move(task);
    co_return result;
}

// Makes the destination match the source, which includes deleting what the source lacks. Files hit
// by an exclude rule are left alone on both sides, so the rules also decide what may be deleted.
QCoro::Task<qint64> API::syncSyncJob(QString srcFs, QString dstFs, JobGroupType group,
                                     AppContext *ctx, SyncOptions options, bool createEmptySrcDirs,
                                     Connection connection) {
    appLogDebug(QStringLiteral(">>> API: sync/sync: src=%1, dst=%2").arg(srcFs, dstFs));
    Json body = Json::object();
    body["srcFs"] = toStd(srcFs);
    body["dstFs"] = toStd(dstFs);
    body["createEmptySrcDirs"] = createEmptySrcDirs;
    body["_async"] = true;
    body["_config"] = configBlock(options);
    // Passing true sends the exclude list even when it is empty, so this run's rules replace any
    // the server was started with.
    body["_filter"] = filterBlock(options, true);
    auto task = startJob({QStringLiteral("sync/sync"), body, QStringLiteral("syncSyncJob"),
                          JobGroupTypes::displayText(group),
                          QStringLiteral("Failed to sync/sync. Status Code: ")},
                         ctx, connection);
    auto result = co_await std::move(task);
    co_return result;
}

// Gives the filter and depth of a run in a form that a listing can use, so that it covers the
// files the run would consider. Both come from the blocks the job methods send; a change to those
// blocks carries over here.
API::RunScope API::runScope(const SyncOptions &options) {
    RunScope scope;
    scope.filter = filterBlock(options, false);
    scope.config = Json::object();
    // The rest of the run's settings (workers, its kept-aside folder) mean nothing to a listing.
    const Json config = configBlock(options);
    // The key is there only when a depth was set, and -1 for unlimited is copied like any other
    // value.
    if (const auto depth = config.find("MaxDepth"); depth != config.end())
        scope.config["MaxDepth"] = *depth;
    return scope;
}

QCoro::Task<qint64> API::syncBisyncJob(QString path1, QString path2, JobGroupType group,
                                       AppContext *ctx, SyncOptions options, bool resync,
                                       bool createEmptySrcDirs, bool force, Connection connection) {
    Json body = Json::object();
    body["path1"] = toStd(path1);
    body["path2"] = toStd(path2);
    // The first bisync of a pair needs resync, which creates the listings that later runs compare
    // against. The force flag lets a run continue past bisync's check for too many deletions.
    body["resync"] = resync;
    body["createEmptySrcDirs"] = createEmptySrcDirs;
    body["force"] = force;
    // rclone 1.60 refuses a bisync without it ("unknown check-sync mode"); later versions take
    // the same value as their default.
    body["checkSync"] = "true";
    body["_async"] = true;
    body["_config"] = configBlock(options);
    body["_filter"] = filterBlock(options, true);
    appLogDebug(QStringLiteral(">>> API: syncBisyncJob: src=%1, dst=%2").arg(path1, path2));
    appLogDebug(QStringLiteral("syncBiSyncJob: ") + QString::fromUtf8(encode(body)));
    auto task = startJob({QStringLiteral("sync/bisync"), body, QStringLiteral("syncBisyncJob"),
                          JobGroupTypes::displayText(group),
                          QStringLiteral("Failed to sync/bisync. Status Code: ")},
                         ctx, connection);
    auto result = co_await std::move(task);
    co_return result;
}

// ---- core/command ------------------------------------------------------------------------

namespace {

// One rclone command line with the texts for its log entries. It is filled by position, so the
// order of the fields matters to the callers below.
struct CommandCall {
    QString name; // rclone command
    QStringList args;
    QString errorName;                // "runSyncJobWithCoreCommand" ...
    QString wrongStatusLine;          // followed by the status
    // Without it runCommand does not touch ctx, which is why dedupeWithCoreCommand can pass a null
    // one.
    std::optional<QString> operation; // call-log operation; none: no call log
};

// Adds the clamped counts and the log format. errorInOutput relies on JSON logging: each log line
// is then an object with a "level" key, which tells it from the closing error object.
void appendCountFlags(QStringList &args, const Bounded &b) {
    args << QStringLiteral("--transfers=%1").arg(b.transfers)
         << QStringLiteral("--multi-thread-streams=%1").arg(b.multiThreadStreams)
         << QStringLiteral("--checkers=%1").arg(b.checkers)
         << QStringLiteral("--retries=%1").arg(b.retries) << QStringLiteral("--use-json-log=true")
         << QStringLiteral("--log-level=NOTICE");
}

// The command-line counterpart of filterBlock and of MaxDepth in configBlock; a limit added to one
// path has to be added to the other.
void appendLimits(QStringList &args, const API::SyncOptions &o, const Bounded &b) {
    if (o.maxAge)
        args << QStringLiteral("--max-age=") + *o.maxAge;
    if (b.maxDepth)
        args << QStringLiteral("--max-depth=%1").arg(*b.maxDepth);
    if (b.maxSize)
        args << QStringLiteral("--max-size=") + *b.maxSize + QLatin1Char('M');
    // One flag for each rule, joined by "=", so a rule that begins with "-" stays a value and is
    // not read as a flag.
    for (const QString &rule : o.excludeRule.value_or(QStringList()))
        args << QStringLiteral("--exclude=") + rule;
}

// rclone's streamed answer ends with its error object when the command failed.
std::optional<QString> errorInOutput(const QByteArray &output) {
    // Cuts the output into top-level {...} pieces by counting braces and looks at each one. For
    // {"level":"notice","msg":"x"} followed by {"error":"boom"}, the first has "level" and is
    // passed over, and the second gives "boom". When several match, the last one wins.
    int depth = 0;
    qsizetype start = 0;
    std::optional<QString> found;
    for (qsizetype i = 0; i < output.size(); ++i) {
        const char c = output[i];
        if (c == '{') {
            if (depth++ == 0)
                start = i;
        } else if (c == '}' && depth > 0 && --depth == 0) {
            // Depth has come back to 0, so start to i is one complete object. The depth > 0 test
            // before the decrement makes a stray "}" count for nothing. A piece that is not valid
            // JSON is ordinary output: its exception is dropped and the scan goes on.
            try {
                const auto object = jsonfields::parse(output.mid(start, i - start + 1));
                if (object.is_object() && object.contains("error") && !object.contains("level")) {
                    // An error that is not a string is kept as its JSON text, so that it still
                    // counts as a failure.
                    const auto &error = object["error"];
                    found = error.is_string() ? toQString(error.get<std::string>())
                                              : toQString(error.dump());
                }
            } catch (const RecordDecodeError &) {
            }
        }
    }
    return found;
}

// Runs one rclone command on the server and returns its output, or an empty string on failure. An
// empty result alone does not prove a failure, as a command may print nothing; the log entries
// tell the two apart.
QCoro::Task<QString> runCommand(CommandCall call, AppContext *ctx, API::Connection connection) {
    API::Json args = API::Json::array();
    for (const QString &arg : call.args)
        args.push_back(toStd(arg));
    API::Json body = API::Json::object();
    body["command"] = toStd(call.name);
    body["arg"] = args;
    body["_async"] = false;
    // Asks for the command's output and its log as one stream in the answer's body, which is the
    // text errorInOutput scans.
    body["returnType"] = "STREAM";
    // The server answers only when the command prints, and kills it if we give up: no limit.
    auto task = API::post(QStringLiteral("core/command"), body, requestOptions(connection, false));
    const API::Reply reply = co_await std::move(task);
    co_return [&]() -> QString {
        const auto log = [&](const QString &level, OperationStatus status, const QString &message) {
            if (call.operation)
                addAPICallLog(ctx, level, *call.operation, status, message, true);
        };
        if (!reply.answered()) {
            appLogError(call.errorName + QStringLiteral(" - Error: ") + reply.error);
            log(QStringLiteral("ERROR"), OperationStatus::exception, reply.error);
            return QString();
        }
        if (reply.status != 200) {
            appLogError(call.wrongStatusLine + QString::number(reply.status));
            log(QStringLiteral("ERROR"), OperationStatus::failed,
                QStringLiteral("Status Code: %1").arg(reply.status));
            return QString();
        }
        // The status 200 goes out with the first output, before the command has ended, so a
        // command that fails later can be recognised only by what is in the body.
        if (const auto error = errorInOutput(reply.body)) {
            appLogError(call.errorName + QStringLiteral(" - Error: ") + *error);
            log(QStringLiteral("ERROR"), OperationStatus::failed, *error);
            return QString();
        }
        log(QStringLiteral("INFO"), OperationStatus::success, QString());
        return QString::fromUtf8(reply.body);
    }();
}

// A path that begins with "-" would be read by rclone as a flag.
bool isSafePositional(const QString &arg) {
    // Needed for the bare path arguments only; the other values are joined to their flag by "=".
    return !arg.startsWith(QLatin1Char('-'));
}

} // namespace

// Runs sync or bisync as a command line and returns what it printed. The paths come first, then
// the flags. It changes files unless run.dryRun is set.
QCoro::Task<QString> API::runSyncJobWithCoreCommand(CommandRun run, JobGroupType group,
                                                    AppContext *ctx, Connection connection) {
    appLogDebug(QStringLiteral(">>> API: core/command: src=%1, dst=%2").arg(run.src, run.dst));
    const Bounded b = bounded(run.options);
    QStringList args{run.src, run.dst};
    appendCountFlags(args, b);
    // core/command starts a separate rclone process, which does not take over a config file given
    // to the server on its own command line. The path is read on the server's machine.
    if (!run.configPath.isEmpty())
        args << QStringLiteral("--config=") + run.configPath;
    if (run.dryRun)
        args << QStringLiteral("--dry-run");
    // resync and force exist for bisync only; a plain sync given --resync would stop with an
    // unknown flag, so both are dropped when isBisync is false.
    if (run.isBisync && run.resync)
        args << QStringLiteral("--resync");
    if (run.options.checkSum)
        args << QStringLiteral("--checksum");
    if (run.isBisync && run.force)
        args << QStringLiteral("--force");
    if (run.createEmptySrcDirs)
        args << QStringLiteral("--create-empty-src-dirs");
    appendLimits(args, run.options, b);
    CommandCall call{run.isBisync ? QStringLiteral("bisync") : QStringLiteral("sync"), args,
                     QStringLiteral("runSyncJobWithCoreCommand"),
                     QStringLiteral("Failed to dry run. Status Code: "),
                     JobGroupTypes::displayText(group)};
    // Nothing has been sent yet at this point. The log entry takes its operation from call, so
    // call has to be built before this check.
    if (!isSafePositional(run.src) || !isSafePositional(run.dst)) {
        appLogError(QStringLiteral("runSyncJobWithCoreCommand - Error: Invalid path"));
        addAPICallLog(ctx, QStringLiteral("ERROR"), *call.operation, OperationStatus::exception,
                      QStringLiteral("Invalid path"), true);
        co_return QString();
    }
    auto task = runCommand(call, ctx, connection);
    auto result = co_await std::move(task);
    co_return result;
}

QCoro::Task<QString> API::runCopyJobWithCoreCommand(QString src, QString dst, AppContext *ctx,
                                                    SyncOptions options, QString configPath,
                                                    Connection connection) {
    appLogDebug(QStringLiteral(">>> API: core/command: src=%1, dst=%2").arg(src, dst));
    const Bounded b = bounded(options);
    QStringList args{src, dst};
    appendCountFlags(args, b);
    if (!configPath.isEmpty())
        args << QStringLiteral("--config=") + configPath;
    // The dry run is fixed, so this only reports what a copy would do. Empty folders are included
    // because syncCopyJob creates them too, and the preview should agree with it.
    args << QStringLiteral("--dry-run") << QStringLiteral("--create-empty-src-dirs");
    appendLimits(args, options, b);
    CommandCall call{QStringLiteral("copy"), args, QStringLiteral("runCopyJobWithCoreCommand"),
                     QStringLiteral("Failed to dry run. Status Code: "), QStringLiteral("Copy")};
    if (!isSafePositional(src) || !isSafePositional(dst)) {
        appLogError(QStringLiteral("runCopyJobWithCoreCommand - Error: Invalid path"));
        addAPICallLog(ctx, QStringLiteral("ERROR"), *call.operation, OperationStatus::exception,
                      QStringLiteral("Invalid path"), true);
        co_return QString();
    }
    auto task = runCommand(call, ctx, connection);
    auto result = co_await std::move(task);
    co_return result;
}

// Resolves files that share one name on a remote that allows this. There is no dry run, so it acts
// on the files at once; failures go to the application log alone, as there is no call-log
// operation.
QCoro::Task<QString> API::dedupeWithCoreCommand(QString path, Connection connection) {
    appLogDebug(QStringLiteral(">>> API: core/command: path=") + path);
    if (!isSafePositional(path)) {
        appLogError(QStringLiteral("dedupeWithCoreCommand - Error: Invalid path"));
        co_return QString();
    }
    // The mode has to be given: rclone's default asks interactively, and nobody could answer. With
    // "rename" it removes identical copies first and then gives the remaining ones different
    // names.
    CommandCall call{QStringLiteral("dedupe"),
                     {path, QStringLiteral("--dedupe-mode=rename"),
                      QStringLiteral("--use-json-log=true"), QStringLiteral("--log-level=DEBUG")},
                     QStringLiteral("dedupeWithCoreCommand"),
                     QStringLiteral("Failed to dedupe. Status Code: "),
                     std::nullopt};
    auto task = runCommand(call, nullptr, connection);
    auto result = co_await std::move(task);
    co_return result;
}

// ---- Following a job ---------------------------------------------------------------------

namespace {
// The file-handle limit gets its own line and dialog in place of the usual error line.
void logFollowError(const QString &name, const QString &error) {
    // The signal goes through the shared instance because the polling methods receive no context.
    // It is raised at each failing poll, so a receiver has to cope with repeats.
    if (API::isTooManyOpenFiles(error)) {
        appLogError(name + QStringLiteral(" - Error: Too many open files"));
        Q_EMIT AppContext::instance()->tooManyOpenFilesRequested();
        return;
    }
    appLogError(name + QStringLiteral(" - Error: ") + error);
}
} // namespace

// Asks once how a job stands. It reports failure through the returned status and does not throw
// for an undecodable answer; finished tells a polling caller whether asking again makes sense.
QCoro::Task<JobStatus> API::getJobStatus(qint64 jobId, Connection connection) {
    Json body = Json::object();
    body["jobid"] = jobId;
    auto task = post(QStringLiteral("job/status"), body, requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> JobStatus {
        JobStatus failed;
        failed.id = jobId;
        failed.success = false;
        if (reply.answered() && reply.status != 200) {
            appLogError(QStringLiteral("Failed to get job %1 status. Status Code: %2")
                            .arg(jobId)
                            .arg(reply.status));
            // The server answered but would not give a status, for example because it no longer
            // knows the id. Marking the job finished ends the polling, which would otherwise go on
            // for good.
            failed.finished = true;
            failed.error =
                QStringLiteral("Failed to get job status. Status Code: %1").arg(reply.status);
            return failed;
        }
        QString error;
        try {
            return JobStatus::fromJson(decodeObject(reply));
        } catch (const std::exception &e) {
            error = errorText(reply, e);
        }
        logFollowError(QStringLiteral("getJobStatus"), error);
        // No usable answer says nothing about the job itself, so it stays unfinished and the
        // caller can ask again.
        failed.finished = false;
        failed.error = error;
        return failed;
    }();
}

// False means "not known to be running": it also covers a request that failed or an answer that
// could not be read.
QCoro::Task<bool> API::isJobRunning(qint64 jobId, Connection connection) {
    auto task = runningJobGroup(jobId, std::move(connection));
    const std::optional<QString> group = co_await std::move(task);
    co_return group.has_value();
}

// Gives the group of a job that is still running. An empty optional means ended or unknown, while
// an empty string means running without a group, so callers must test has_value() and not the
// text.
QCoro::Task<std::optional<QString>> API::runningJobGroup(qint64 jobId, Connection connection) {
    Json body = Json::object();
    body["jobid"] = jobId;
    RequestOptions options = requestOptions(connection);
    // A running job's status (its times, group and error) fits in far less.
    options.maxAnswerBytes = 256 << 10;
    // The limit set above is 262,144 bytes. A finished job with a large output can exceed it; the
    // reply is then of no use and the job counts as not running, which is the right result.
    auto task = post(QStringLiteral("job/status"), body, options);
    const Reply reply = co_await std::move(task);
    std::optional<QString> group;
    if (!reply.isOk())
        co_return group;
    try {
        const JobStatus status = JobStatus::fromJson(decodeObject(reply));
        // A missing finished flag counts as still running, but only along with a start time; an
        // object with neither field is not taken for a running job.
        if (!status.finished.value_or(false) && status.startTime.has_value())
            group = status.group.value_or(QString());
    } catch (const std::exception &e) {
        logFollowError(QStringLiteral("isJobRunning"), errorText(reply, e));
    }
    co_return group;
}

// True means that the server accepted the stop request. The job may need a moment to wind down, so
// its end has to be read from its status. An id the server does not know gives false.
QCoro::Task<bool> API::cancelJob(qint64 jobId, Connection connection) {
    Json body = Json::object();
    body["jobid"] = jobId;
    auto task = post(QStringLiteral("job/stop"), body, requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> bool {
        if (reply.isOk()) {
            appLogDebug(QStringLiteral("Job %1 cancelled").arg(jobId));
            return true;
        }
        if (reply.answered())
            appLogError(QStringLiteral("Failed to cancel job. Status Code: %1").arg(reply.status));
        else
            appLogError(QStringLiteral("cancelJob - Error: ") + reply.error);
        return false;
    }();
}

// Returns the ids the server still remembers, ended jobs among them. A failure also gives an empty
// list; where that has to differ from "no jobs", runningJobsNow keeps them apart.
QCoro::Task<QList<qint64>> API::listJobIds(Connection connection) {
    auto task = post(QStringLiteral("job/list"), Json::object(), requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> QList<qint64> {
        QList<qint64> ids;
        if (!reply.isOk()) {
            appLogError(QStringLiteral("listJobIds - Error: ") + failureText(reply));
            return ids;
        }
        try {
            const Json answer = decodeObject(reply);
            const auto list = answer.find("jobids");
            if (list != answer.end() && list->is_array()) {
                for (const Json &id : *list) {
                    if (id.is_number_integer())
                        ids.append(id.get<qint64>());
                }
            }
        } catch (const std::exception &e) {
            logFollowError(QStringLiteral("listJobIds"), errorText(reply, e));
        }
        return ids;
    }();
}

namespace {

// One look at the server's jobs; nothing when a question went unanswered.
QCoro::Task<std::optional<QList<API::RunningJob>>> runningJobsNow(API::Connection connection) {
    // job/list does not say which jobs still run, so each id is then asked for its status, one
    // after another. The result is therefore no exact snapshot: a job started after the listing is
    // missing from it.
    auto listing =
        API::post(QStringLiteral("job/list"), Json::object(), requestOptions(connection));
    const API::Reply list = co_await std::move(listing);
    // Nothing, and not an empty list: the caller tries again on the first and would take the
    // second for "no jobs".
    if (!list.isOk())
        co_return std::nullopt;
    QList<qint64> ids;
    try {
        const Json answer = decodeObject(list);
        const auto found = answer.find("jobids");
        if (found != answer.end() && found->is_array())
            for (const Json &id : *found)
                if (id.is_number_integer())
                    ids.append(id.get<qint64>());
    } catch (const std::exception &e) {
        appLogError(QStringLiteral("runningJobs - ") + errorText(list, e));
        co_return std::nullopt;
    }
    QList<API::RunningJob> running;
    for (qint64 id : std::as_const(ids)) {
        Json body = Json::object();
        body["jobid"] = id;
        API::RequestOptions options = requestOptions(connection);
        // A running job's status fits in far less; only an ended job carries its output.
        options.maxAnswerBytes = 256 << 10;
        auto asking = API::post(QStringLiteral("job/status"), body, options);
        const API::Reply reply = co_await std::move(asking);
        // An answer over the limit belongs to an ended job, and an error status to one the server
        // has dropped since the listing; both are skipped. A question with no answer at all makes
        // the whole look fail, as a running job might be left out.
        if (reply.errorKind == API::ErrorKind::tooLarge || (reply.answered() && !reply.isOk()))
            continue;
        if (!reply.isOk())
            co_return std::nullopt;
        try {
            const JobStatus status = JobStatus::fromJson(decodeObject(reply));
            if (!status.finished.value_or(false) && status.startTime.has_value())
                running.append({id, status.group.value_or(QString()), *status.startTime});
        } catch (const std::exception &e) {
            appLogError(QStringLiteral("runningJobs - ") + errorText(reply, e));
            co_return std::nullopt;
        }
    }
    co_return running;
}

} // namespace

// Repeats the look until one succeeds. It waits 2 seconds between tries, but not before the first
// or after the last: 3 tries pause at most twice, 4 seconds plus the requests. With tries at 0 or
// below it returns nothing without asking.
QCoro::Task<std::optional<API::RunningJobs>> API::runningJobsOnceAnswered(int tries) {
    for (int tried = 0; tried < tries; ++tried) {
        if (tried > 0) {
            auto pause = QCoro::sleepFor(std::chrono::seconds(2));
            co_await std::move(pause);
        }
        RunningJobs found;
        // Read anew on each try, so a change of server during the pause is followed. It is
        // returned with the jobs because their ids are valid on that server alone.
        found.connection = selectedConnection();
        auto asking = runningJobsNow(found.connection);
        std::optional<QList<RunningJob>> jobs = co_await std::move(asking);
        if (jobs) {
            found.jobs = std::move(*jobs);
            co_return found;
        }
    }
    co_return std::nullopt;
}

// Fetches the transfer figures of one job. A failure gives a default StatsItem, so the caller sees
// no exception, only the log line.
QCoro::Task<StatsItem> API::coreStatsJob(qint64 jobId, Connection connection) {
    Json body = Json::object();
    // rclone files a job's statistics under "job/" and its id unless the request names a group,
    // and the job methods here name none. Job 7 is found under "job/7".
    body["group"] = toStd(QStringLiteral("job/%1").arg(jobId));
    auto task = post(QStringLiteral("core/stats"), body, requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> StatsItem {
        if (reply.answered() && reply.status != 200) {
            appLogError(QStringLiteral("Failed to fetch stats. Status Code: %1").arg(reply.status));
            return StatsItem();
        }
        QString error;
        try {
            return StatsItem::fromJson(decodeObject(reply));
        } catch (const std::exception &e) {
            error = errorText(reply, e);
        }
        logFollowError(QStringLiteral("coreStatsJob"), error);
        return StatsItem();
    }();
}

QCoro::Task<QList<TransferredItem>> API::fetchTransferredJob(qint64 jobId, Connection connection) {
    Json body = Json::object();
    // An id of -1 leaves the group out, and the server then answers for all its transfers.
    if (jobId != -1)
        body["group"] = toStd(QStringLiteral("job/%1").arg(jobId));
    auto task = post(QStringLiteral("core/transferred"), body, requestOptions(connection));
    const Reply reply = co_await std::move(task);
    co_return [&]() -> QList<TransferredItem> {
        if (reply.answered() && reply.status != 200) {
            appLogError(
                QStringLiteral("Failed to fetch transferred. Status Code: %1").arg(reply.status));
            return QList<TransferredItem>();
        }
        QString error;
        try {
            const Json json = decodeObject(reply);
            QList<TransferredItem> items;
            const auto it = json.find("transferred");
            // A missing key or null is an empty list, since a server with nothing to report may
            // send null. Any other type is an error and ends in the catch below.
            if (it != json.end() && !it->is_null()) {
                if (!it->is_array())
                    throw RecordDecodeError("Invalid value for \"transferred\": expected a list");
                // Each entry is copied because it may be changed before decoding. With error "",
                // bytes 0 and size 12, bytes becomes 12; with an error text, or with no "error"
                // key at all, the entry stays as it is. An exception on one entry discards the
                // whole list.
                for (Json entry : *it) {
                    // A copied empty file reports 0 bytes; it is not a failed transfer.
                    if (entry.is_object() && entry.value("error", Json()) == "" &&
                        entry.contains("bytes") && entry["bytes"] == 0 && entry.contains("size"))
                        entry["bytes"] = entry["size"];
                    items << TransferredItem::fromJson(entry);
                }
            }
            return items;
        } catch (const std::exception &e) {
            error = errorText(reply, e);
        }
        logFollowError(QStringLiteral("fetchTransferredJob"), error);
        return QList<TransferredItem>();
    }();
}
