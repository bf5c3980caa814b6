/*
 * Builds, sends and later verifies the server-side copy of one file between the two sides of a
 * comparison. Starting a copy first arranges for the destination's earlier version to be kept
 * aside, then posts an asynchronous request and registers the returned job id with the job
 * monitor. When that job ends, the monitor's callback drops the failure mark and settles what was
 * kept aside. The arrival check is a separate call that asks the server for the destination file,
 * compares it with the source and, only when all matches, stores the new entry in the item.
 */
#include "core/compare/compare_copy_job.h"

#include "core/base/app_log.h"
#include "core/base/path_helpers.h"
#include "core/compare/compare_actions.h"
#include "core/files/file_operation_failures.h"
#include "core/files/file_operations.h"
#include "core/jobs/job_status_notifier.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/rc/api_call_log.h"

#include <QPointer>

namespace {

using Json = nlohmann::ordered_json;

// No connection counts as not Windows, so paths are then split by the rules for other systems.
bool onWindows(const std::optional<ConnectionInfo> &connection) {
    return connection && connection->os() == QLatin1String("windows");
}

// The place the copy writes: the destination folder and the name the file gets there.
QString destinationPath(const TransferItem &item) {
    // The destination item is a mix: its Path is the receiving folder, while its Name is the
    // file's name there. Path "backup/docs/a" with Name "x.txt" gives "backup/docs/a/x.txt".
    const FileItemPtr &folder = item.item.destinationFolder();
    return CompareActions::joinedPath(folder->Path, folder->Name);
}

// Puts back or removes what the copy kept aside.
QCoro::Task<> copyEnded(qint64 jobId, std::optional<RunLeftovers::KeptAside> kept,
                        JobGroupInfoPtr group) {
    // Comes before the early return, so the mark is dropped even when nothing was kept aside.
    FileOperationFailures::instance()->forget(jobId);
    if (!kept)
        co_return;
    // A missing group counts as a failure, and so does a cancelled job even when it reports no
    // error; the settling is told the copy did not succeed in either case.
    const bool succeeded = group && !FileOperation::jobFailed(group) && !group->isCancelJob;
    auto settling = RunLeftovers::settleKept(*kept, succeeded);
    const RunLeftovers::KeptOutcome outcome = co_await std::move(settling);
    if (group)
        outcome.discountFrom(*group);
    if (!outcome.isEmpty())
        appLogInfo(QStringLiteral("A compare copy's earlier versions: ") + outcome.note());
}

} // namespace

// Each side is split into a file system and a path within it, because operations/copyfile takes
// the two separately. The destination names the file itself and not its folder, so the copy gets
// exactly the name the item carries.
Json CompareCopyJob::requestBody(const TransferItem &item, bool serverIsWindows) {
    const FileItemPtr &source = item.item.source();
    const FileItemPtr &folder = item.item.destinationFolder();
    const FsPath from =
        getFsPath(source->Remote.value_or(QString()), source->Path, serverIsWindows);
    const FsPath to =
        getFsPath(folder->Remote.value_or(QString()), destinationPath(item), serverIsWindows);
    Json config = Json::object();
    // rclone skips a file whose size and time match; a row shown as different must be copied.
    config["IgnoreTimes"] = true;
    Json body = Json::object();
    body["srcFs"] = from.first.toStdString();
    body["srcRemote"] = from.second.toStdString();
    body["dstFs"] = to.first.toStdString();
    body["dstRemote"] = to.second.toStdString();
    // Makes rclone answer at once with a job id instead of holding the reply until the file is
    // transferred; start() depends on finding that id.
    body["_async"] = true;
    // These options apply to this call alone and leave the server's global settings as they are.
    body["_config"] = std::move(config);
    return body;
}

// The item is taken by value, so the coroutine's own pointer keeps it alive across the waits. On
// failure the result carries an error text and id -1; success means only that the job was started
// and, with a monitor present, registered, not that the file has arrived.
QCoro::Task<CompareCopyJob::Start> CompareCopyJob::start(TransferItemPtr item,
                                                         AppContext *context) {
    // What the copy replaces is kept aside until it has ended, as the explorer's copies do; only
    // a followed copy can settle it.
    std::optional<RunLeftovers::KeptAside> kept;
    if (FileOperation::jobMonitor()) {
        const FileItemPtr from = item->item.source();
        auto keeping =
            FileOperation::keepAsideFor(from->Remote.value_or(QString()), from->Path, false,
                                        item->item.destinationFolder()->Remote.value_or(QString()),
                                        destinationPath(*item), from->Name, item->connection);
        kept = co_await std::move(keeping);
    }
    Json body = requestBody(*item, onWindows(item->connection));
    // Added here because requestBody() has just created "_config". With BackupDir set, rclone
    // moves the file it would overwrite into that folder instead of discarding it.
    if (kept)
        body["_config"]["BackupDir"] = kept->folderFs.toStdString();
    API::RequestOptions options;
    options.connection = item->connection;
    auto request = API::post(QStringLiteral("operations/copyfile"), body, options);
    const API::Reply reply = co_await std::move(request);
    const QString operation = QStringLiteral("Copy");
    Start started;
    if (!reply.isOk()) {
        started.error = API::failureText(reply);
    } else {
        // Parsing throws on a malformed answer; the exception becomes the error text, so every
        // failure to start leaves through the same branch below.
        try {
            started.jobId =
                API::jobIdFromAnswer(Json::parse(reply.body.constBegin(), reply.body.constEnd()));
            if (started.jobId < 1)
                started.error = QStringLiteral("No job id in the answer");
        } catch (const std::exception &error) {
            started.error = QString::fromUtf8(error.what());
        }
    }
    if (!started.error.isEmpty()) {
        // Brings every failure to one value: an answer that held id 0 also ends as -1.
        started.jobId = -1;
        appLogError(QStringLiteral("Compare copy of %1 failed to start: %2")
                        .arg(item->item.source()->Path, started.error));
        addAPICallLog(context, QStringLiteral("ERROR"), operation, OperationStatus::failed,
                      started.error);
        co_return started;
    }
    addAPICallLog(context, QStringLiteral("INFO"), operation, OperationStatus::success,
                  QString::fromUtf8(reply.body));

    // Followed like the explorer's copies: the transfers list shows it, views of the destination
    // reload when it ends.
    if (QPointer<JobStatusNotifier> monitor = FileOperation::jobMonitor()) {
        const FileItemPtr source = item->item.source();
        const FileItemPtr folder = item->item.destinationFolder();
        const QString sourceRemote = source->Remote.value_or(QString());
        const QString targetRemote = folder->Remote.value_or(QString());
        JobStatusFetchOptions follow;
        follow.srcPath = source->Name;
        follow.connection = item->connection;
        // Its failure is the compare window's to show, on the row; the mark ends with the job.
        const qint64 jobId = started.jobId;
        // Set before the job is registered, so the mark is already there when the monitor first
        // sees the job end.
        FileOperationFailures::instance()->follow(jobId);
        // The captures are copies because the callback runs after this coroutine has returned. The
        // callback itself is a plain function that passes them by value to copyEnded(), which then
        // owns what it needs across its own wait.
        follow.onJobFinished = [jobId, kept](JobGroupInfoPtr group) {
            return copyEnded(jobId, kept, std::move(group));
        };
        // The monitor gets the destination folder as "remote:path", such as "remote:docs/a", then
        // the file systems of the destination folder and of the source's parent folder.
        auto registration = monitor->addJobStatusFetch(
            started.jobId, {targetRemote + QLatin1Char(':') + folder->Path},
            makeFsString(targetRemote, folder->Path).first, JobGroupType::copy,
            makeFsString(sourceRemote, getParentPath(source->Path)).first, std::move(follow));
        // Waited for, so the caller receives the id only after the registration has finished.
        co_await std::move(registration);
    }
    co_return started;
}

// Each mismatch returns early, before item->written is touched, so that entry is set only when
// every check has passed. Failures of the request or of its parsing add their cause in brackets to
// the general message.
QCoro::Task<std::optional<QString>> CompareCopyJob::checkArrived(TransferItemPtr item) {
    const FileItemPtr folder = item->item.destinationFolder();
    const FsPath where = getFsPath(folder->Remote.value_or(QString()), destinationPath(*item),
                                   onWindows(item->connection));
    Json opt = Json::object();
    // Hashing can be costly, so one is asked for only when the comparison used a hash type, and
    // then only of that type.
    opt["showHash"] = item->hashType.has_value();
    if (item->hashType)
        opt["hashTypes"] = Json::array({item->hashType->toStdString()});
    Json body = Json::object();
    body["fs"] = API::prepareFs(where.first).toStdString();
    body["remote"] = where.second.toStdString();
    body["opt"] = std::move(opt);
    API::RequestOptions options;
    options.connection = item->connection;
    options.headTimeLimit = false;
    auto request = API::post(QStringLiteral("operations/stat"), body, options);
    const API::Reply reply = co_await std::move(request);
    const QString missing = AppLocalizations::of().compareCopyNotArrived();
    if (!reply.isOk())
        co_return missing + QStringLiteral(" (") + API::failureText(reply) + QLatin1Char(')');
    // Stays null when the answer has no "item" object, which is how rclone reports a file that is
    // not there; the is_object() test below turns that into the missing message.
    Json found;
    QString unreadable;
    try {
        const Json answer = Json::parse(reply.body.constBegin(), reply.body.constEnd());
        const auto entry = answer.find("item");
        if (entry != answer.end() && entry->is_object())
            found = *entry;
    } catch (const std::exception &error) {
        unreadable = QString::fromUtf8(error.what());
    }
    if (!unreadable.isEmpty())
        co_return missing + QStringLiteral(" (") + unreadable + QLatin1Char(')');
    if (!found.is_object())
        co_return missing;
    const FileItemPtr source = item->item.source();
    // An absent size reads as -1, so it does not match a source whose size is known.
    const qint64 size = found.value("Size", qint64(-1));
    if (found.value("IsDir", false) || size != source->Size)
        co_return missing;
    std::optional<QString> hash;
    if (const auto hashes = found.find("Hashes"); hashes != found.end() && hashes->is_object()) {
        // Only one hash type was requested, so the first non-empty value is the one to compare.
        for (const auto &[name, value] : hashes->items())
            if (value.is_string() && !value.get<std::string>().empty()) {
                hash = QString::fromStdString(value.get<std::string>());
                break;
            }
    }
    // The reference hash comes from the side the file was copied from: left for a copy to the
    // right, otherwise right.
    const SideEntry &from = item->operationType == FileOperationType::copyToRight
                                ? item->row->leftItem
                                : item->row->rightItem;
    // Without a source hash the size alone decides. With one, a destination that returned no hash
    // counts as different, since an empty optional never equals a filled one.
    if (item->hashType && from && from->Hash && hash != from->Hash)
        co_return missing;

    CompactFileItem written;
    written.Name = folder->Name;
    written.IsDir = false;
    written.Size = size;
    written.ModTime = QString::fromStdString(found.value("ModTime", std::string()));
    written.Path = destinationPath(*item);
    // Not every storage has ids of its own; the path then stands in as the id.
    written.ID = found.contains("ID") && found["ID"].is_string()
                     ? QString::fromStdString(found["ID"].get<std::string>())
                     : written.Path;
    written.ParentPath = folder->Path;
    written.Hash = hash;
    item->written = written;
    co_return std::nullopt;
}
