#include "core/files/file_operations.h"

#include "core/base/app_log.h"
#include "core/base/path_helpers.h"
#include "core/files/file_operation_failures.h"
#include "core/files/folder_listing.h"
#include "core/files/listing_answer.h"
#include "core/files/unfinished_transfers.h"
#include "core/files/unicode_twins.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/run_leftovers.h"
#include "core/l10n/app_localizations.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/settings/settings_controller.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <memory>
#include <vector>

// Requests are made into a named task first and awaited after: GCC 12 may destroy temporaries of
// a co_await expression twice, which corrupted the heap here.

namespace {

using Connection = std::optional<ConnectionInfo>;

JobStatusNotifier *&installedMonitor() {
    static JobStatusNotifier *monitor = nullptr;
    return monitor;
}

QString trimSlashes(QString path) {
    while (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

QString remoteOf(const FileItemPtr &item) {
    return item->Remote.value_or(QString());
}

QString folderToRefresh(const QString &remote, const QString &path) {
    return remote + QLatin1Char(':') + path;
}

QString fsText(const QString &remote, const QString &path) {
    const QString text = makeFsString(remote, path).first;
    // The local disk's places read from its top ("/data", not "data"), as the user knows them
    // and as the explorer opens them again from a transfer's row.
    if (remote == QLatin1String("/") && !text.isEmpty() && !text.startsWith(QLatin1Char('/'))) {
        return QLatin1Char('/') + text;
    }
    return text;
}

// The last components of paths: what the user knows the entries by.
QStringList namesOf(const QStringList &paths) {
    QStringList names;
    for (const QString &path : paths) {
        names.append(path.section(QLatin1Char('/'), -1));
    }
    return names;
}

bool isObjectStore(const FileItemPtr &item) {
    std::optional<RemoteItem> remote = FetchRemoteList::instance()->getRemoteItem(remoteOf(item));
    if (!remote && item->remoteItem) {
        remote = *item->remoteItem;
    }
    return remote && (remote->remoteType == QLatin1String("s3") ||
                      remote->remoteType == QLatin1String("swift"));
}

// What the target held of the names a transfer sends, looked at just before it started (name,
// and size or -1 for a folder; nullopt when that is not known), and when it started.
struct TargetBefore {
    std::optional<QHash<QString, qint64>> held;
    RunLeftovers::Start start;
};

// One transferred entry: its own path in the target, and its source's size (files only).
struct LeftoverEntry {
    QString dstRemote;
    QString dstPath;
    bool isDir = false;
    qint64 srcSize = -1;
    // A folder's source as rclone takes it.
    QString srcFs;
};

// A transfer whose program ended before it: nobody saw which files it wrote, so what a folder's
// destination changed between these times stands for them.
struct UnseenRun {
    QDateTime since;
    QDateTime until;
    // A job the server runs now may be writing there too: its open files are not this run's.
    bool othersRun = false;
};

// What a job works on, for the user's report when it fails.
struct JobSubject {
    QStringList names;
    QString target;
    // For a transfer: looks for what the failed job left in its target and tidies it up; its
    // note joins the report. `settled` names the kept-aside files already put back or left.
    std::function<QCoro::Task<QString>(JobGroupInfoPtr group, QStringList settled)> leftovers;
    // Where the transfer keeps what it replaces until it has ended.
    std::optional<RunLeftovers::KeptAside> kept;
    // What a folder's transfer leaves out, told once it ended: a copy's look runs beside the
    // transfer (its source stays), a move's before it (its source goes).
    std::shared_ptr<QCoro::Task<QString>> leftOut;
    // A move's source: a server that moved the folder in one rename left nothing out.
    std::optional<FsPath> movedFrom;
    Connection connection;
    // A transfer's entry and what its target held before: written down while it runs, so that a
    // start after the program was killed can settle or follow it.
    std::optional<LeftoverEntry> entry;
    std::shared_ptr<const TargetBefore> before;
    // When the program first took the job from the server (milliseconds since the epoch; 0: now).
    qint64 registeredAt = 0;
    // The transfer's record, written before the server was asked: registering completes it.
    QString record;
};

QCoro::Task<std::optional<nlohmann::ordered_json>> statItem(FsPath place, Connection connection);

// The files below a folder's destination that a run nobody followed left short, as paths below
// its fs; nullopt when that is not known.
QCoro::Task<std::optional<QList<RunLeftovers::Written>>>
leftShortUnseen(LeftoverEntry entry, UnseenRun unseen, Connection connection) {
    if (unseen.othersRun) {
        appLogInfo(QStringLiteral("What a folder's transfer left short is not looked for: the "
                                  "server runs other jobs: ") +
                   entry.dstPath);
        co_return std::nullopt;
    }
    if (entry.srcFs.isEmpty())
        co_return std::nullopt;
    RunLeftovers::ChangedSince changed;
    changed.dstFs = FileOperation::fsStringOf(entry.dstRemote, entry.dstPath);
    changed.srcFs = entry.srcFs;
    changed.since = unseen.since;
    changed.until = unseen.until;
    changed.connection = connection;
    QPointer<JobStatusNotifier> monitor = FileOperation::jobMonitor();
    changed.keepTrying = [monitor] { return monitor && !monitor->isStoppingAll(); };
    auto asking = RunLeftovers::notWholeSince(changed);
    std::optional<QList<RunLeftovers::Written>> files = co_await std::move(asking);
    if (!files)
        appLogError(QStringLiteral("What a folder's transfer left short is not known: ") +
                    entry.dstPath);
    co_return files;
}

// The leftovers step of one transferred entry: a file is looked at by its own name, a folder by
// the files the job was seen writing in it, or when nobody saw it, by what changed there.
std::function<QCoro::Task<QString>(JobGroupInfoPtr, QStringList)>
leftoversOf(LeftoverEntry entry, std::shared_ptr<const TargetBefore> before, Connection connection,
            std::optional<UnseenRun> unseen = std::nullopt) {
    return [entry, before, connection, unseen](JobGroupInfoPtr group,
                                               QStringList settled) -> QCoro::Task<QString> {
        const QString name = entry.dstPath.section(QLatin1Char('/'), -1);
        const FsPath place = getFsPath(entry.dstRemote, entry.dstPath);
        RunLeftovers::Clearing clearing;
        clearing.dstFs = API::prepareFs(place.first);
        clearing.connection = connection;
        if (before)
            clearing.start = before->start;
        // Without a look at the target beforehand, anything there may have been there before.
        clearing.madeByRun = before && before->held && !before->held->contains(name);
        if (entry.isDir) {
            clearing.madeFolder = place.second;
            const QString prefix = place.second;
            clearing.shownAs = [name, prefix](const QString &path) {
                return name + path.mid(prefix.size());
            };
            if (unseen) {
                auto looking = leftShortUnseen(entry, *unseen, connection);
                const std::optional<QList<RunLeftovers::Written>> found =
                    co_await std::move(looking);
                // What the kept-aside folder gave back is the earlier version, not the run's.
                for (const RunLeftovers::Written &file :
                     found.value_or(QList<RunLeftovers::Written>())) {
                    const RunLeftovers::Written written{prefix + QLatin1Char('/') + file.path,
                                                        file.size};
                    if (!settled.contains(clearing.shownAs(written.path)))
                        clearing.files.append(written);
                }
                // Found by their times alone: on a server whose file clock is not this machine's
                // they are only named.
                clearing.madeByRun = clearing.madeByRun && clearing.start.at.has_value();
            } else if (group) {
                clearing.files = RunLeftovers::writtenBy(*group, place.second);
            }
        } else {
            clearing.files = {{place.second, entry.srcSize}};
            clearing.shownAs = [name](const QString &) { return name; };
        }
        auto clearingTask = RunLeftovers::clear(clearing);
        const RunLeftovers::Outcome outcome = co_await std::move(clearingTask);
        co_return outcome.note();
    };
}

// Runs when the monitor has seen a job end: a failure is reported with the server's reason,
// then the operation's own completion step runs.
// Gives what became of the files it left (empty when nothing).
QCoro::Task<QString> finishJob(JobGroupInfoPtr group, qint64 jobId, JobGroupType kind,
                               JobSubject subject, JobFinishedCallback then) {
    FileOperationFailures *failures = FileOperationFailures::instance();
    // Also a job the user stopped may have left half-written files.
    QString leftovers;
    QStringList settledKept;
    if (subject.kept) {
        const bool succeeded = group && !FileOperation::jobFailed(group) && !group->isCancelJob;
        auto settling = RunLeftovers::settleKept(*subject.kept, succeeded);
        const RunLeftovers::KeptOutcome kept = co_await std::move(settling);
        if (group)
            kept.discountFrom(*group);
        leftovers = kept.note();
        settledKept = kept.restored + kept.left;
        if (!leftovers.isEmpty())
            appLogInfo(QStringLiteral("A transfer's earlier versions: ") + leftovers);
    }
    if (FileOperation::jobFailed(group) && subject.leftovers) {
        auto clearing = subject.leftovers(group, settledKept);
        const QString note = co_await std::move(clearing);
        if (!note.isEmpty())
            leftovers += (leftovers.isEmpty() ? QString() : QStringLiteral("\n")) + note;
    }
    // rclone ends such a transfer without an error: it is failed here, after the look for
    // cut-off files, which has nothing to tidy in what arrived whole.
    QString leftOut;
    if (subject.leftOut) {
        auto looking = std::move(*subject.leftOut);
        leftOut = co_await std::move(looking);
    }
    bool leftSomething = group && !group->isCancelJob && !leftOut.isEmpty();
    if (leftSomething && subject.movedFrom) {
        auto stat = statItem(*subject.movedFrom, subject.connection);
        const std::optional<nlohmann::ordered_json> item = co_await std::move(stat);
        leftSomething = !item || item->is_object();
    }
    if (leftSomething) {
        group->errors = std::max<qint64>(group->errors, 1);
        group->lastError = group->lastError.isEmpty()
                               ? leftOut
                               : group->lastError + QStringLiteral("\n") + leftOut;
    }
    // A job the user stopped is told as canceled elsewhere, not as a failure.
    if (FileOperation::jobFailed(group) && !group->isCancelJob) {
        FileOperationFailure failure;
        failure.jobId = jobId;
        failure.kind = kind;
        failure.names = subject.names;
        failure.target = subject.target;
        failure.error = group->lastError.isEmpty() ? QStringLiteral("Error") : group->lastError;
        failure.leftovers = leftovers;
        failures->report(failure);
    }
    failures->forget(jobId);
    if (then) {
        auto step = then(group);
        co_await std::move(step);
    }
    co_return leftovers;
}

// A transfer's end, once its record is no longer needed: a start after a crash finds no record
// of what ended here.
QCoro::Task<> finishRecorded(JobGroupInfoPtr group, qint64 jobId, JobGroupType kind,
                             JobSubject subject, JobFinishedCallback then, QString record) {
    auto finishing = finishJob(std::move(group), jobId, kind, std::move(subject), std::move(then));
    co_await std::move(finishing);
    UnfinishedTransfers::remove(record);
}

UnfinishedTransfer recordOf(qint64 jobId, const QStringList &paths, const QString &dst,
                            JobGroupType kind, const QString &src, const QString &srcPath,
                            const JobSubject &subject) {
    UnfinishedTransfer record;
    record.pid = QCoreApplication::applicationPid();
    record.jobId = jobId;
    record.registeredAt =
        subject.registeredAt > 0 ? subject.registeredAt : QDateTime::currentMSecsSinceEpoch();
    record.kind = kind;
    record.names = subject.names;
    record.target = subject.target;
    record.paths = paths;
    record.dst = dst;
    record.src = src;
    record.srcPath = srcPath;
    const LeftoverEntry &entry = *subject.entry;
    record.dstRemote = entry.dstRemote;
    record.dstPath = entry.dstPath;
    record.isDir = entry.isDir;
    record.srcSize = entry.srcSize;
    record.srcFs = entry.srcFs;
    if (subject.before) {
        record.startAt = subject.before->start.at;
        record.ownTick = subject.before->start.ownTick;
        if (subject.before->held)
            record.heldBefore =
                subject.before->held->contains(entry.dstPath.section(QLatin1Char('/'), -1));
    }
    if (subject.kept) {
        record.keptDstFs = subject.kept->dstFs;
        record.keptFolderFs = subject.kept->folderFs;
        record.keptSrcFs = subject.kept->srcFs;
        record.keptSrcFile = subject.kept->srcFile;
        record.movesSource = subject.kept->movesSource;
    }
    if (subject.movedFrom)
        record.movedFrom = QStringList{subject.movedFrom->first, subject.movedFrom->second};
    return record;
}

// The monitor may be gone by the time a job id arrives (the process is shutting down).
bool heldBefore(const std::shared_ptr<const TargetBefore> &before, const QString &name);

QCoro::Task<> registerJob(qint64 jobId, QStringList paths, QString dst, JobGroupType kind,
                          QString src, JobStatusFetchOptions options, Connection connection,
                          JobSubject subject) {
    QPointer<JobStatusNotifier> monitor = FileOperation::jobMonitor();
    if (!monitor) {
        co_return;
    }
    options.connection = connection;
    // Where nothing could be kept aside (a destination that cannot move or copy a file on the
    // server), a name the target held is written over in place: a stop question names it.
    if (subject.entry && !subject.kept) {
        for (const QString &name : std::as_const(subject.names))
            options.replacesInPlace = options.replacesInPlace || heldBefore(subject.before, name);
    }
    const QString record =
        subject.entry
            ? UnfinishedTransfers::write(
                  recordOf(jobId, paths, dst, kind, src, options.srcPath, subject), subject.record)
            : QString();
    JobFinishedCallback then = std::move(options.onJobFinished);
    options.onJobFinished = [jobId, kind, subject, then, record](JobGroupInfoPtr group) {
        return finishRecorded(std::move(group), jobId, kind, subject, then, record);
    };
    FileOperationFailures::instance()->follow(jobId);
    auto registration = monitor->addJobStatusFetch(jobId, std::move(paths), std::move(dst), kind,
                                                   std::move(src), std::move(options));
    co_await std::move(registration);
}

// A transfer from before the server is asked to start it until it is followed or refused. The
// monitor counts it, so that a quit asks about it and stops it once it is registered; and it is
// written down before the request, so that a program ending before the server's answer still
// leaves a record for the next start to settle.
class TransferStart {
public:
    TransferStart(QStringList paths, QString dst, JobGroupType kind, QString src, QString srcPath,
                  Connection connection, JobSubject subject)
        : m_pending(FileOperation::jobMonitor())
        , m_paths(std::move(paths))
        , m_dst(std::move(dst))
        , m_kind(kind)
        , m_src(std::move(src))
        , m_srcPath(std::move(srcPath))
        , m_connection(connection)
        , m_subject(std::move(subject)) {
        if (m_subject.entry)
            m_subject.record = UnfinishedTransfers::write(
                recordOf(0, m_paths, m_dst, m_kind, m_src, m_srcPath, m_subject));
    }
    TransferStart(const TransferStart &) = delete;
    TransferStart &operator=(const TransferStart &) = delete;

    // The server's answer: its job is followed (its row also reloads `alsoRefresh`); a start it
    // refused leaves no record.
    QCoro::Task<> answered(qint64 jobId, JobStatusFetchOptions options,
                           QStringList alsoRefresh = QStringList()) {
        if (jobId < 0) {
            UnfinishedTransfers::remove(m_subject.record);
            co_return;
        }
        m_paths.append(alsoRefresh);
        options.srcPath = m_srcPath;
        auto registration = registerJob(jobId, m_paths, m_dst, m_kind, m_src, std::move(options),
                                        m_connection, m_subject);
        co_await std::move(registration);
    }

private:
    PendingJobStart m_pending;
    QStringList m_paths;
    QString m_dst;
    JobGroupType m_kind;
    QString m_src;
    QString m_srcPath;
    Connection m_connection;
    JobSubject m_subject;
};

// The "item" of rclone's operations/stat answer for one place: null when nothing is there;
// nullopt when the server gave no readable answer (each caller decides what that means).
QCoro::Task<std::optional<nlohmann::ordered_json>> statItem(FsPath place, Connection connection) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = API::prepareFs(place.first).toStdString();
    body["remote"] = place.second.toStdString();
    API::RequestOptions options;
    options.connection = connection;
    auto stat = API::post(QStringLiteral("operations/stat"), body, options);
    const API::Reply reply = co_await std::move(stat);
    std::optional<nlohmann::ordered_json> item;
    if (reply.isOk()) {
        try {
            const auto answer =
                nlohmann::ordered_json::parse(reply.body.constBegin(), reply.body.constEnd());
            const auto found = answer.find("item");
            item = found != answer.end() ? *found : nlohmann::ordered_json();
        } catch (const std::exception &) {
            item.reset();
        }
    }
    co_return item;
}

// What the target holds under one name: its entry (a folder's with its name only), null when
// nothing, nullopt when the server did not say (the reason in `why`). rclone answers a stat that
// may find a folder by listing the whole parent when the name is no file, so the name is asked
// for as a file, then as a folder by a listing of its own place: a missing name costs two quick
// looks whatever its folder holds.
QCoro::Task<std::optional<nlohmann::ordered_json>> entryNamed(FsPath place, Connection connection,
                                                              std::shared_ptr<QString> why) {
    using Json = nlohmann::ordered_json;
    Json body = Json::object();
    body["fs"] = API::prepareFs(place.first).toStdString();
    body["remote"] = place.second.toStdString();
    Json statBody = body;
    Json filesOnly = Json::object();
    filesOnly["filesOnly"] = true;
    statBody["opt"] = filesOnly;
    API::RequestOptions options;
    options.connection = connection;
    auto stat = API::post(QStringLiteral("operations/stat"), statBody, options);
    const API::Reply statReply = co_await std::move(stat);
    if (!statReply.isOk()) {
        *why = API::failureText(statReply);
        co_return std::nullopt;
    }
    const Json statAnswer =
        Json::parse(statReply.body.constBegin(), statReply.body.constEnd(), nullptr, false);
    const auto item = statAnswer.is_object() ? statAnswer.find("item") : statAnswer.end();
    if (!statAnswer.is_object() || item == statAnswer.end()) {
        *why = QStringLiteral("unreadable answer");
        co_return std::nullopt;
    }
    if (item->is_object()) {
        co_return *item;
    }
    auto listing = API::post(QStringLiteral("operations/list"), body, options);
    const API::Reply listReply = co_await std::move(listing);
    if (!listReply.isOk()) {
        if (listReply.answered() && listReply.body.contains("directory not found")) {
            co_return Json();
        }
        *why = API::failureText(listReply);
        co_return std::nullopt;
    }
    const Json listAnswer =
        Json::parse(listReply.body.constBegin(), listReply.body.constEnd(), nullptr, false);
    const auto list = listAnswer.is_object() ? listAnswer.find("list") : listAnswer.end();
    // Where folders are only names of paths, an empty one is none; an empty folder holds
    // nothing a transfer could land on either.
    if (!listAnswer.is_object() || list == listAnswer.end() || !list->is_array() || list->empty()) {
        co_return Json();
    }
    Json folder = Json::object();
    folder["Path"] = place.second.toStdString();
    folder["Name"] = place.second.section(QLatin1Char('/'), -1).toStdString();
    folder["Size"] = -1;
    folder["MimeType"] = "inode/directory";
    folder["ModTime"] = "";
    folder["IsDir"] = true;
    co_return folder;
}

// Removes a folder that a move emptied; runs once the monitor saw the move end. A move the
// server did as one rename left nothing behind, and a failed move keeps its source.
QCoro::Task<> removeEmptiedFolder(JobGroupInfoPtr group, QString remote, QString path,
                                  AppContext *ref, Connection connection, qint64 jobId,
                                  QString logPrefix) {
    if (!logPrefix.isEmpty()) {
        appLogDebug(logPrefix + QString::number(jobId));
    }
    if (FileOperation::jobFailed(group)) {
        co_return;
    }
    const FsPath fsPath = getFsPath(remote, path);
    auto stat = statItem(fsPath, connection);
    const std::optional<nlohmann::ordered_json> item = co_await std::move(stat);
    // Not known: taken as there, so an empty folder is never left behind unasked.
    const bool present = !item || item->is_object();
    if (!present) {
        co_return;
    }
    auto request = API::deleteEmptyDirectoryJob(fsPath.first, fsPath.second, ref, connection);
    co_await std::move(request);
}

JobFinishedCallback emptiedFolderRemoval(const QString &remote, const QString &path,
                                         AppContext *ref, const Connection &connection,
                                         qint64 jobId, const QString &logPrefix) {
    return [=](JobGroupInfoPtr group) {
        return removeEmptiedFolder(std::move(group), remote, path, ref, connection, jobId,
                                   logPrefix);
    };
}

// rclone copies and moves a folder's contents, but for a source folder that holds nothing it
// makes no folder on the destination. Once the job succeeded the folder is made (a no-op where
// the contents made it), and a folder the target lacked counts as what the job brought over
// when it moved nothing else, so that its row does not read as "no changes". A folder that
// cannot be made fails the job, and a move then keeps its source.
QCoro::Task<bool> makeCopiedFolder(JobGroupInfoPtr group, QString dstRemote, QString dstPath,
                                   bool existedBefore, Connection connection) {
    if (FileOperation::jobFailed(group)) {
        co_return false;
    }
    // A file that arrived made its folder.
    if (group && group->transfers > 0) {
        co_return true;
    }
    const FsPath fsPath = getFsPath(dstRemote, dstPath);
    // A folder whose files were all there already is there too: only a missing one is made.
    auto stat = statItem(fsPath, connection);
    const std::optional<nlohmann::ordered_json> item = co_await std::move(stat);
    const bool present = item && item->is_object() && item->value("IsDir", false);
    if (!present) {
        auto making = API::makeDirectory(fsPath.first, fsPath.second, connection);
        const ApiOutcome made = co_await std::move(making);
        if (!made.ok) {
            if (group) {
                group->errors = std::max<qint64>(group->errors, 1);
                group->lastError = made.error;
            }
            co_return false;
        }
    }
    if (!group) {
        co_return true;
    }
    // rclone counts nothing for a folder it moved in one step (a rename on the server): what
    // the new folder holds is what the job brought over. An empty one counts as the folder.
    if (!existedBefore && group->transfers == 0) {
        auto measuring = API::getSize(fsPath.first, fsPath.second, connection);
        const std::optional<API::SizeResult> size = co_await std::move(measuring);
        const qint64 files = size && size->count > 0 ? size->count : 1;
        group->transfers = files;
        group->totalTransfers = std::max(group->totalTransfers, files);
        if (size) {
            group->bytes = std::max(group->bytes, size->bytes);
            group->totalBytes = std::max(group->totalBytes, size->bytes);
        }
        group->settledTransfers = group->transfers;
    }
    co_return true;
}

QCoro::Task<> makeCopiedFolderStep(JobGroupInfoPtr group, QString dstRemote, QString dstPath,
                                   bool existedBefore, Connection connection) {
    auto making = makeCopiedFolder(std::move(group), dstRemote, dstPath, existedBefore, connection);
    co_await std::move(making);
}

// A moved folder's source is removed only once its destination is there.
QCoro::Task<> makeMovedFolder(JobGroupInfoPtr group, QString dstRemote, QString dstPath,
                              bool existedBefore, Connection connection,
                              JobFinishedCallback removeSource) {
    auto making = makeCopiedFolder(group, dstRemote, dstPath, existedBefore, connection);
    const bool made = co_await std::move(making);
    if (made && removeSource) {
        auto removing = removeSource(std::move(group));
        co_await std::move(removing);
    }
}

bool heldBefore(const std::shared_ptr<const TargetBefore> &before, const QString &name) {
    return before && before->held && before->held->contains(name);
}

LeftoverEntry leftoverEntry(const FileItemPtr &item, const QString &dstRemote,
                            const QString &dstPath) {
    LeftoverEntry entry;
    entry.isDir = item->IsDir;
    entry.srcSize = item->Size;
    entry.dstRemote = dstRemote;
    entry.dstPath = dstPath;
    if (item->IsDir)
        entry.srcFs = FileOperation::fsStringOf(remoteOf(item), item->Path);
    return entry;
}

// A transfer's subject: what its end settles, and what a start after a crash needs to settle it.
JobSubject transferSubject(QStringList names, QString target, LeftoverEntry entry,
                           std::shared_ptr<const TargetBefore> before,
                           std::optional<RunLeftovers::KeptAside> kept,
                           std::shared_ptr<QCoro::Task<QString>> leftOut, Connection connection,
                           std::optional<FsPath> movedFrom = std::nullopt) {
    JobSubject subject;
    subject.names = std::move(names);
    subject.target = std::move(target);
    subject.leftovers = leftoversOf(entry, before, connection);
    subject.kept = std::move(kept);
    subject.leftOut = std::move(leftOut);
    subject.movedFrom = std::move(movedFrom);
    subject.connection = connection;
    subject.entry = entry;
    subject.before = std::move(before);
    return subject;
}

// Every folder transfer looks at its source first for entries rclone would pass over; a move
// must, since what it moves is gone from its source once it ran. A source that cannot be walked
// is left to the transfer, which meets the same fault and says so.
QCoro::Task<QString> leftOutOf(QString remote, QString path, QString shownAs,
                               Connection connection) {
    const FsPath place = getFsPath(remote, path);
    return UnicodeTwins::leftOut(place.first, place.second, shownAs, connection);
}

QCoro::Task<QString> alreadyKnown(QString text) {
    co_return text;
}

QCoro::Task<qint64> copyOne(AppContext *ref, FileItemPtr item, FileItemPtr target, bool single,
                            Connection connection, std::shared_ptr<const TargetBefore> before) {
    const QString itemRemote = remoteOf(item);
    const QString targetRemote = remoteOf(target);
    const QString dstPath = FileOperation::destinationPath(target, item->Name);
    auto keeping = FileOperation::keepAsideFor(itemRemote, item->Path, item->IsDir, targetRemote,
                                               dstPath, item->Name, connection);
    const std::optional<RunLeftovers::KeptAside> kept = co_await std::move(keeping);
    const std::optional<QString> keptFolder = kept ? std::optional(kept->folderFs) : std::nullopt;
    qint64 jobId = -1;
    std::shared_ptr<QCoro::Task<QString>> leftOut;
    if (item->IsDir) {
        // Started now and awaited at the end: the copy need not wait for a walk of its source.
        leftOut = std::make_shared<QCoro::Task<QString>>(
            leftOutOf(itemRemote, item->Path, item->Name, connection));
    }
    const QString sourceFolder = item->IsDir ? item->Path : getParentPath(item->Path);
    // A single file's row names it after its folder; a folder's source is the folder itself.
    TransferStart start(QStringList(folderToRefresh(targetRemote, target->Path)),
                        fsText(targetRemote, target->Path), JobGroupType::copy,
                        fsText(itemRemote, sourceFolder),
                        single && !item->IsDir ? item->Name : QString(), connection,
                        transferSubject({item->Name}, fsText(targetRemote, target->Path),
                                        leftoverEntry(item, targetRemote, dstPath), before, kept,
                                        leftOut, connection));
    if (item->IsDir) {
        API::SyncOptions options;
        options.keepAsideIn = keptFolder;
        auto request = API::syncCopyJob(FileOperation::fsStringOf(itemRemote, item->Path),
                                        FileOperation::fsStringOf(targetRemote, dstPath),
                                        JobGroupType::copy, ref, options, connection);
        jobId = co_await std::move(request);
    } else {
        auto request = API::copyFileJob(itemRemote, item->Path, targetRemote, dstPath, true,
                                        JobGroupType::copy, ref, connection, keptFolder);
        jobId = co_await std::move(request);
    }
    JobStatusFetchOptions options;
    if (item->IsDir) {
        const bool existed = heldBefore(before, item->Name);
        options.onJobFinished = [targetRemote, dstPath, existed,
                                 connection](JobGroupInfoPtr group) {
            return makeCopiedFolderStep(std::move(group), targetRemote, dstPath, existed,
                                        connection);
        };
    }
    auto registration = start.answered(jobId, std::move(options));
    co_await std::move(registration);
    co_return jobId;
}

struct MoveProgress {
    int pending = 0;
};

QCoro::Task<qint64> moveOne(AppContext *ref, FileItemPtr item, FileItemPtr target,
                            std::shared_ptr<MoveProgress> progress, Connection connection,
                            std::shared_ptr<const TargetBefore> before) {
    const QString itemRemote = remoteOf(item);
    const QString targetRemote = remoteOf(target);
    const QString dstPath = FileOperation::destinationPath(target, item->Name);
    // What the move replaces is kept aside as a copy's is: rclone writes a replaced file in place
    // also when it moves one, and a stopped or cut-off move would lose the earlier version. Only
    // where the name is there (or not known): a kept-aside folder is a filter, and rclone moves a
    // folder in one step on the server only without one.
    std::optional<RunLeftovers::KeptAside> kept;
    if (!before || !before->held || before->held->contains(item->Name)) {
        auto keeping = FileOperation::keepAsideFor(itemRemote, item->Path, item->IsDir,
                                                   targetRemote, dstPath, item->Name, connection);
        kept = co_await std::move(keeping);
    }
    if (kept)
        kept->movesSource = true;
    const std::optional<QString> keptFolder = kept ? std::optional(kept->folderFs) : std::nullopt;
    qint64 jobId = -1;
    std::shared_ptr<QCoro::Task<QString>> leftOut;
    if (item->IsDir) {
        auto checking = leftOutOf(itemRemote, item->Path, item->Name, connection);
        const QString found = co_await std::move(checking);
        leftOut = std::make_shared<QCoro::Task<QString>>(alreadyKnown(found));
    }
    // The source listing is reloaded once, with the job whose id arrives last: which one that is,
    // is known only then.
    const QString sourceFolder = item->IsDir ? item->Path : getParentPath(item->Path);
    TransferStart start(QStringList{folderToRefresh(targetRemote, target->Path)},
                        fsText(targetRemote, target->Path), JobGroupType::move,
                        fsText(itemRemote, sourceFolder), QString(), connection,
                        transferSubject({item->Name}, fsText(targetRemote, target->Path),
                                        leftoverEntry(item, targetRemote, dstPath), before, kept,
                                        leftOut, connection, getFsPath(itemRemote, item->Path)));
    if (item->IsDir) {
        auto request = API::syncMoveJob(FileOperation::fsStringOf(itemRemote, item->Path),
                                        FileOperation::fsStringOf(targetRemote, dstPath),
                                        JobGroupType::move, ref, connection, keptFolder);
        jobId = co_await std::move(request);
    } else {
        auto request = API::moveFileJob(itemRemote, item->Path, targetRemote, dstPath,
                                        JobGroupType::move, ref, connection, keptFolder);
        jobId = co_await std::move(request);
    }
    appLogDebug(QStringLiteral("moveFileItem: jobId: ") + QString::number(jobId));
    const bool arrivedLast = --progress->pending == 0;
    if (jobId < 0) {
        auto refused = start.answered(jobId, JobStatusFetchOptions());
        co_await std::move(refused);
        co_return jobId;
    }

    QStringList sourceToo;
    if (arrivedLast) {
        sourceToo.append(folderToRefresh(itemRemote, getParentPath(item->Path)));
    }
    JobStatusFetchOptions options;
    if (item->IsDir) {
        JobFinishedCallback removal =
            emptiedFolderRemoval(itemRemote, item->Path, ref, connection, jobId,
                                 QStringLiteral("moveFileItem: onJobFinished: "));
        const bool existed = heldBefore(before, item->Name);
        options.onJobFinished = [targetRemote, dstPath, existed, connection,
                                 removal](JobGroupInfoPtr group) {
            return makeMovedFolder(std::move(group), targetRemote, dstPath, existed, connection,
                                   removal);
        };
    }
    auto registration = start.answered(jobId, std::move(options), sourceToo);
    co_await std::move(registration);
    co_return jobId;
}

QCoro::Task<qint64> purgeFolder(AppContext *ref, FileItemPtr folder, Connection connection) {
    const FsPath fsPath = getFsPath(remoteOf(folder), folder->Path);
    auto request = API::deleteDirectoryJob(fsPath.first, fsPath.second, ref, connection);
    const qint64 jobId = co_await std::move(request);
    if (jobId > 0) {
        const QString parent = getParentPath(fsPath.second);
        // A delete's source path names the folder it removed: its row says so, also once
        // stored, whatever rclone happened to count.
        JobStatusFetchOptions options;
        options.srcPath = folder->Name;
        auto registration = registerJob(
            jobId, QStringList(folderToRefresh(remoteOf(folder), parent)),
            fsPath.first + fsPath.second, JobGroupType::delete_, fsPath.first + fsPath.second,
            options, connection, JobSubject{{folder->Name}, fsText(remoteOf(folder), parent)});
        co_await std::move(registration);
    }
    co_return jobId;
}

// rclone's statistics under-count a delete of several files by filter rules (one of three):
// once the job ended, the row counts each asked file that is gone.
QCoro::Task<> countDeletedFiles(JobGroupInfoPtr group, QString fs, QStringList files,
                                Connection connection) {
    if (!group) {
        co_return;
    }
    qint64 gone = 0;
    for (const QString &file : files) {
        auto stat = statItem(FsPath(fs, file), connection);
        const std::optional<nlohmann::ordered_json> item = co_await std::move(stat);
        if (item && !item->is_object()) {
            ++gone;
        }
    }
    group->settledTransfers = std::max(group->settledTransfers, gone);
    group->transfers = std::max(group->transfers, gone);
    group->totalTransfers = std::max(group->totalTransfers, group->transfers);
}

QCoro::Task<qint64> deleteFilesOfFolder(AppContext *ref, QString remote, QString fs,
                                        QString folderPath, QStringList files,
                                        Connection connection) {
    auto request = API::deleteMultipleFilesJob(fs, folderPath, files, ref, connection);
    const qint64 jobId = co_await std::move(request);
    if (jobId > 0) {
        const QString source = files.size() == 1 ? fs + files.constFirst() : fs + folderPath;
        JobStatusFetchOptions options;
        options.onJobFinished = [fs, files, connection](JobGroupInfoPtr group) {
            return countDeletedFiles(std::move(group), fs, files, connection);
        };
        auto registration =
            registerJob(jobId, QStringList(folderToRefresh(remote, folderPath)), fs + folderPath,
                        JobGroupType::delete_, source, options, connection,
                        JobSubject{namesOf(files), fsText(remote, folderPath)});
        co_await std::move(registration);
    }
    co_return jobId;
}

QCoro::Task<qint64> deleteFileExactly(AppContext *ref, FileItemPtr file, Connection connection) {
    const FsPath fsPath = getFsPath(remoteOf(file), file->Path);
    auto request = API::deleteFileJob(fsPath.first, fsPath.second, ref, connection);
    const qint64 jobId = co_await std::move(request);
    if (jobId > 0) {
        const QString folderPath = getParentPath(fsPath.second);
        auto registration =
            registerJob(jobId, QStringList(folderToRefresh(remoteOf(file), folderPath)),
                        fsPath.first + folderPath, JobGroupType::delete_,
                        fsPath.first + fsPath.second, JobStatusFetchOptions(), connection,
                        JobSubject{{file->Name}, fsText(remoteOf(file), folderPath)});
        co_await std::move(registration);
    }
    co_return jobId;
}

QCoro::Task<qint64> uploadOne(AppContext *ref, QString localFile, FileItemPtr folder,
                              bool registerIt, Connection connection,
                              std::shared_ptr<const TargetBefore> before) {
    const QString source = QString(localFile).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString name = source.section(QLatin1Char('/'), -1);
    const QString remote = remoteOf(folder);
    // Only a followed job puts back or removes what it kept aside.
    std::optional<RunLeftovers::KeptAside> kept;
    if (registerIt) {
        auto keeping = FileOperation::keepAsideFor(QStringLiteral("/"), source, false, remote,
                                                   FileOperation::destinationPath(folder, name),
                                                   name, connection);
        kept = co_await std::move(keeping);
    }
    const std::optional<QString> keptFolder = kept ? std::optional(kept->folderFs) : std::nullopt;
    std::optional<TransferStart> start;
    if (registerIt) {
        QString localFolder = QFileInfo(source).path();
        if (localFolder == QLatin1String("/") || localFolder == QLatin1String(".")) {
            localFolder.clear();
        }
        LeftoverEntry entry;
        entry.srcSize = QFileInfo(source).size();
        entry.dstRemote = remote;
        entry.dstPath = FileOperation::destinationPath(folder, name);
        start.emplace(QStringList(folderToRefresh(remote, folder->Path)),
                      fsText(remote, folder->Path), JobGroupType::upload, localFolder, name,
                      connection,
                      transferSubject({name}, fsText(remote, folder->Path), entry, before, kept,
                                      nullptr, connection));
    }
    auto request = API::copyFileJob(QStringLiteral("/"), source, remote,
                                    FileOperation::destinationPath(folder, name), true,
                                    JobGroupType::upload, ref, connection, keptFolder);
    const qint64 jobId = co_await std::move(request);
    if (start) {
        auto registration = start->answered(jobId, JobStatusFetchOptions());
        co_await std::move(registration);
    }
    co_return jobId;
}

QCoro::Task<qint64> downloadOne(AppContext *ref, FileItemPtr item, QString target, bool registerIt,
                                Connection connection, std::shared_ptr<const TargetBefore> before) {
    const QString remote = remoteOf(item);
    const QString localPath = target + QLatin1Char('/') + item->Name;
    // Only a followed job puts back or removes what it kept aside.
    std::optional<RunLeftovers::KeptAside> kept;
    if (registerIt) {
        auto keeping =
            FileOperation::keepAsideFor(remote, item->Path, item->IsDir, QStringLiteral("/"),
                                        localPath, item->Name, connection);
        kept = co_await std::move(keeping);
    }
    const std::optional<QString> keptFolder = kept ? std::optional(kept->folderFs) : std::nullopt;
    qint64 jobId = -1;
    std::shared_ptr<QCoro::Task<QString>> leftOut;
    std::optional<TransferStart> start;
    if (registerIt) {
        if (item->IsDir) {
            // Started now and awaited at the end, as a copy's.
            leftOut = std::make_shared<QCoro::Task<QString>>(
                leftOutOf(remote, item->Path, item->Name, connection));
        }
        start.emplace(
            QStringList(QStringLiteral("/:") + target), localPath, JobGroupType::download,
            fsText(remote, getParentPath(item->Path)), QString(), connection,
            transferSubject({item->Name}, target,
                            leftoverEntry(item, QStringLiteral("/"), removeLeadingSlash(localPath)),
                            before, kept, leftOut, connection));
    }
    if (item->IsDir) {
        API::SyncOptions options;
        options.keepAsideIn = keptFolder;
        auto request = API::syncCopyJob(FileOperation::fsStringOf(remote, item->Path), localPath,
                                        JobGroupType::download, ref, options, connection);
        jobId = co_await std::move(request);
    } else {
        auto request = API::copyFileJob(remote, item->Path, QStringLiteral("/"), localPath, true,
                                        JobGroupType::download, ref, connection, keptFolder);
        jobId = co_await std::move(request);
    }
    if (start) {
        JobStatusFetchOptions options;
        if (item->IsDir) {
            const bool existed = heldBefore(before, item->Name);
            const QString dstPath = removeLeadingSlash(localPath);
            options.onJobFinished = [dstPath, existed, connection](JobGroupInfoPtr group) {
                return makeCopiedFolderStep(std::move(group), QStringLiteral("/"), dstPath, existed,
                                            connection);
            };
        }
        auto registration = start->answered(jobId, std::move(options));
        co_await std::move(registration);
    }
    co_return jobId;
}

// Waits for the tasks in request order; they were all sent before the first answer came.
QCoro::Task<QList<qint64>> collect(std::vector<QCoro::Task<qint64>> tasks) {
    QList<qint64> ids;
    for (auto &task : tasks) {
        ids.append(co_await task);
    }
    co_return ids;
}

QString existingFolderOrEmpty(const QString &folder) {
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

// The drive root ("C:/") and the rest of a local path; on a POSIX path the root is "/".
FsPath splitLocalPath(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.size() >= 3 && path.at(1) == QLatin1Char(':') && path.at(2) == QLatin1Char('/')) {
        return {path.left(3), path.mid(3)};
    }
    return {QStringLiteral("/"), removeLeadingSlash(path)};
}

} // namespace

void FileOperation::setJobMonitor(JobStatusNotifier *monitor) {
    installedMonitor() = monitor;
}

JobStatusNotifier *FileOperation::jobMonitor() {
    return installedMonitor() ? installedMonitor() : JobStatusNotifier::instance();
}

bool FileOperation::isRootEntry(const FileItemPtr &item) {
    if (!item || item->Name == QLatin1String(".") || item->Name == QLatin1String("..")) {
        return true;
    }
    if (trimSlashes(item->Path).isEmpty()) {
        return true;
    }
    // Listed and looked-up entries always carry an ID; the roots a tab makes itself carry none.
    return !item->parent && !item->ID;
}

bool FileOperation::isSameOrInside(const FileItemPtr &item, const FileItemPtr &target) {
    if (!item || !target || remoteOf(item) != remoteOf(target)) {
        return false;
    }
    const QString itemPath = trimSlashes(item->Path);
    const QString targetPath = trimSlashes(target->Path);
    return itemPath.isEmpty() || targetPath == itemPath ||
           targetPath.startsWith(itemPath + QLatin1Char('/'));
}

bool FileOperation::isPlainName(const QString &name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

FileItemPtr FileOperation::folderAsEntry(const FileItemPtr &folder) {
    if (!folder) {
        return nullptr;
    }
    const QString name = folderDisplayName(folder);
    if (!isPlainName(name)) {
        return nullptr;
    }
    auto entry = std::make_shared<FileItem>(*folder);
    entry->Name = name;
    return entry;
}

QString FileOperation::fsStringOf(const QString &remote, const QString &path) {
    if (isLocalFs(remote)) {
        if (remote.endsWith(QLatin1Char('/')) && path.startsWith(QLatin1Char('/'))) {
            return remote + path.mid(1);
        }
        return remote + path;
    }
    return remote + QLatin1Char(':') + path;
}

QString FileOperation::destinationPath(const FileItemPtr &target, const QString &name) {
    return target->Path.isEmpty() ? name : target->Path + QLatin1Char('/') + name;
}

QString FileOperation::folderDisplayName(const FileItemPtr &folder) {
    if (!folder) {
        return {};
    }
    if (folder->DisplayName && !folder->DisplayName->isEmpty()) {
        return *folder->DisplayName;
    }
    const QString path = trimSlashes(folder->Path);
    if (path.isEmpty()) {
        // A root's Name is "/" (a remote) or the drive: the remote's name says which.
        return deleteColonInString(remoteOf(folder));
    }
    const bool namedRow = folder->Name == QLatin1String(".") ||
                          folder->Name == QLatin1String("..") || folder->Name == QLatin1String("/");
    return folder->Name.isEmpty() || namedRow ? path.section(QLatin1Char('/'), -1) : folder->Name;
}

bool FileOperation::copiesOnDrop(const QList<FileItemPtr> &items, const FileItemPtr &target,
                                 bool ctrlDown, bool isKeyPaste, bool isCut) {
    if (isKeyPaste) {
        return !isCut;
    }
    if (items.isEmpty() || !target) {
        return true;
    }
    const FileItemPtr folder = target->IsDir || !target->parent ? target : target->parent;
    const bool sameRemote = remoteOf(items.constFirst()) == remoteOf(folder);
    return sameRemote == ctrlDown;
}

namespace {

// What the target held of one name: its size, -1 for a folder; nullopt when not there, and
// `known` false when the server did not say.
QCoro::Task<std::optional<qint64>> heldAt(QString remote, QString path, Connection connection,
                                          std::shared_ptr<bool> known) {
    auto stat = entryNamed(getFsPath(remote, path), connection, std::make_shared<QString>());
    const std::optional<nlohmann::ordered_json> item = co_await std::move(stat);
    if (!item) {
        *known = false;
        co_return std::nullopt;
    }
    if (!item->is_object()) {
        co_return std::nullopt;
    }
    if (item->value("IsDir", false)) {
        co_return qint64(-1);
    }
    co_return item->value("Size", qint64(-1));
}

// What the target holds of the names a transfer sends, asked name by name (all at once) just
// before it starts, so that a failure can tell what the transfer made: the cost follows what is
// sent, not what the target holds. Nothing is asked when nothing will be sent.
QCoro::Task<std::shared_ptr<const TargetBefore>> targetBefore(QStringList names, QString remote,
                                                              QString path, Connection connection) {
    auto before = std::make_shared<TargetBefore>();
    if (names.isEmpty()) {
        co_return before;
    }
    auto known = std::make_shared<bool>(true);
    std::vector<QCoro::Task<std::optional<qint64>>> looks;
    for (const QString &name : std::as_const(names)) {
        looks.push_back(heldAt(remote, path.isEmpty() ? name : path + QLatin1Char('/') + name,
                               connection, known));
    }
    QHash<QString, qint64> held;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::optional<qint64> size = co_await looks[size_t(i)];
        if (size) {
            held.insert(names.at(i), *size);
        }
    }
    if (*known) {
        before->held = std::move(held);
    }
    before->start = RunLeftovers::startNow(connection);
    co_return before;
}

QStringList namesOfItems(const QList<FileItemPtr> &items) {
    QStringList names;
    for (const FileItemPtr &item : items) {
        if (item) {
            names.append(item->Name);
        }
    }
    return names;
}

// Sorts out the entries a copy or move must leave alone.
QList<FileItemPtr> acceptedForTransfer(const QList<FileItemPtr> &items, const FileItemPtr &target,
                                       bool isMove, QList<RefusedEntry> &refused) {
    QList<FileItemPtr> accepted;
    for (const FileItemPtr &item : items) {
        if (!item) {
            continue;
        }
        if (item->Name == QLatin1String(".") || item->Name == QLatin1String("..") ||
            (isMove && FileOperation::isRootEntry(item))) {
            refused.append({item, FileOperationRefusal::rootEntry});
        } else if (FileOperation::isRootEntry(item) && !FileOperation::isPlainName(item->Name)) {
            // Named "/" it would spill its content into the target: only folderAsEntry() gives
            // a root a name to land under.
            refused.append({item, FileOperationRefusal::unnamedRoot});
        } else if (item->nameNotUtf8) {
            refused.append({item, FileOperationRefusal::nameNotUtf8});
        } else if (item->nameTwin == FileItem::NameTwin::listedTwice) {
            refused.append({item, FileOperationRefusal::nameListedTwice});
        } else if (item->IsDir && FileOperation::isSameOrInside(item, target)) {
            refused.append({item, FileOperationRefusal::intoItself});
        } else if (remoteOf(item) == remoteOf(target) &&
                   trimSlashes(getParentPath(item->Path)) == trimSlashes(target->Path)) {
            refused.append({item, FileOperationRefusal::alreadyThere});
        } else {
            accepted.append(item);
        }
    }
    return accepted;
}

} // namespace

QCoro::Task<FileOperationResult>
FileOperation::copyFileItems(AppContext *ref, QList<FileItemPtr> items, FileItemPtr target) {
    FileOperationResult result;
    if (!target) {
        co_return result;
    }
    const QList<FileItemPtr> accepted = acceptedForTransfer(items, target, false, result.refused);
    const Connection connection = API::selectedConnection();
    auto snapshotting =
        targetBefore(namesOfItems(accepted), remoteOf(target), target->Path, connection);
    const auto before = co_await std::move(snapshotting);
    std::vector<QCoro::Task<qint64>> tasks;
    for (const FileItemPtr &item : accepted) {
        tasks.push_back(copyOne(ref, item, target, items.size() == 1, connection, before));
    }
    auto ids = co_await collect(std::move(tasks));
    result.setJobIds(std::move(ids));
    co_return result;
}

QCoro::Task<FileOperationResult>
FileOperation::moveFileItems(AppContext *ref, QList<FileItemPtr> items, FileItemPtr target) {
    FileOperationResult result;
    if (!target) {
        co_return result;
    }
    const QList<FileItemPtr> accepted = acceptedForTransfer(items, target, true, result.refused);
    const Connection connection = API::selectedConnection();
    auto snapshotting =
        targetBefore(namesOfItems(accepted), remoteOf(target), target->Path, connection);
    const auto before = co_await std::move(snapshotting);
    auto progress = std::make_shared<MoveProgress>();
    progress->pending = int(accepted.size());
    std::vector<QCoro::Task<qint64>> tasks;
    for (const FileItemPtr &item : accepted) {
        tasks.push_back(moveOne(ref, item, target, progress, connection, before));
    }
    auto ids = co_await collect(std::move(tasks));
    result.setJobIds(std::move(ids));
    co_return result;
}

QCoro::Task<FileOperationResult> FileOperation::deleteFileItems(AppContext *ref,
                                                                QList<FileItemPtr> items) {
    FileOperationResult result;
    items.removeAll(FileItemPtr());
    if (items.isEmpty()) {
        co_return result;
    }
    for (const FileItemPtr &item : items) {
        if (isRootEntry(item)) {
            result.refused.append({item, FileOperationRefusal::rootEntry});
        } else if (item->nameNotUtf8) {
            // rclone lists a name that is not UTF-8 with its bad bytes replaced: by that name it
            // would reach an entry that really holds U+FFFD, or none, never exactly this one.
            result.refused.append({item, FileOperationRefusal::nameNotUtf8});
        } else if (item->nameTwin == FileItem::NameTwin::listedTwice) {
            // Whichever request names it, rclone may take the other entry.
            result.refused.append({item, FileOperationRefusal::nameListedTwice});
        }
    }
    if (result.anyRefused()) {
        for (const FileItemPtr &item : items)
            if (std::none_of(result.refused.cbegin(), result.refused.cend(),
                             [&](const RefusedEntry &refused) { return refused.item == item; }))
                result.keptToo.append(item);
        co_return result;
    }

    const Connection connection = API::selectedConnection();
    std::vector<QCoro::Task<qint64>> folderTasks;
    // Files grouped by their folder, in the order the folders first appear.
    struct FileGroup {
        QString remote;
        QString fs;
        QString folderPath;
        QStringList files;
    };
    QList<FileGroup> groups;
    std::vector<QCoro::Task<qint64>> exactTasks;
    for (const FileItemPtr &item : items) {
        if (item->IsDir) {
            folderTasks.push_back(purgeFolder(ref, item, connection));
            continue;
        }
        if (item->nameTwin == FileItem::NameTwin::notUtf8) {
            // A filter rule would also match its twins whose names are not UTF-8.
            exactTasks.push_back(deleteFileExactly(ref, item, connection));
            continue;
        }
        const FsPath fsPath = getFsPath(remoteOf(item), item->Path);
        const QString folderPath = getParentPath(fsPath.second);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const FileGroup &g) {
            return g.remote == remoteOf(item) && g.fs == fsPath.first && g.folderPath == folderPath;
        });
        if (group == groups.end()) {
            groups.append(FileGroup{remoteOf(item), fsPath.first, folderPath, {}});
            group = groups.end() - 1;
        }
        group->files.append(fsPath.second);
    }
    std::vector<QCoro::Task<qint64>> fileTasks;
    for (const FileGroup &group : groups) {
        fileTasks.push_back(deleteFilesOfFolder(ref, group.remote, group.fs, group.folderPath,
                                                group.files, connection));
    }

    auto folderDeletes = collect(std::move(folderTasks));
    const QList<qint64> folderIds = co_await std::move(folderDeletes);
    auto exactDeletes = collect(std::move(exactTasks));
    const QList<qint64> exactIds = co_await std::move(exactDeletes);
    auto fileDeletes = collect(std::move(fileTasks));
    const QList<qint64> ruleIds = co_await std::move(fileDeletes);
    const QList<qint64> fileIds = exactIds + ruleIds;
    result.jobIds = folderIds + fileIds;
    if (!fileIds.isEmpty()) {
        result.jobId = fileIds.constLast();
    } else if (!folderIds.isEmpty()) {
        result.jobId = folderIds.constLast();
    }
    co_return result;
}

QCoro::Task<FileOperationResult> FileOperation::renameFileItem(AppContext *ref, FileItemPtr item,
                                                               QString newName) {
    FileOperationResult result;
    if (!item) {
        co_return result;
    }
    if (isRootEntry(item)) {
        result.refused.append({item, FileOperationRefusal::rootEntry});
        co_return result;
    }
    if (item->nameNotUtf8) {
        result.refused.append({item, FileOperationRefusal::nameNotUtf8});
        co_return result;
    }
    if (item->nameTwin == FileItem::NameTwin::listedTwice) {
        result.refused.append({item, FileOperationRefusal::nameListedTwice});
        co_return result;
    }
    if (!isPlainName(newName)) {
        result.refused.append({item, FileOperationRefusal::invalidName});
        co_return result;
    }
    if (newName == item->Name) {
        result.refused.append({item, FileOperationRefusal::unchangedName});
        co_return result;
    }

    const Connection connection = API::selectedConnection();
    const QString remote = remoteOf(item);
    const QString parentPath = getParentPath(item->Path);
    const QString newPath =
        parentPath.isEmpty() ? newName : parentPath + QLatin1Char('/') + newName;

    // A move onto an existing name would overwrite or merge into it.
    const FsPath target = getFsPath(remote, newPath);
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = API::prepareFs(target.first).toStdString();
    body["remote"] = target.second.toStdString();
    API::RequestOptions options;
    options.connection = connection;
    auto request = API::post(QStringLiteral("operations/stat"), body, options);
    const API::Reply reply = co_await std::move(request);
    bool taken = true;
    if (reply.isOk()) {
        try {
            const auto answer =
                nlohmann::ordered_json::parse(reply.body.constBegin(), reply.body.constEnd());
            const auto found = answer.find("item");
            // A case-only rename on a case-insensitive backend finds the entry itself.
            taken = found != answer.end() && !found->is_null() &&
                    !(found->is_object() &&
                      found->value("Path", std::string()) == trimSlashes(item->Path).toStdString());
        } catch (const std::exception &) {
            result.refused.append({item, FileOperationRefusal::nameCheckFailed});
            co_return result;
        }
    } else {
        result.refused.append({item, FileOperationRefusal::nameCheckFailed});
        co_return result;
    }
    if (taken) {
        auto renamed = std::make_shared<FileItem>(*item);
        renamed->Name = newName;
        result.refused.append({renamed, FileOperationRefusal::nameExists});
        co_return result;
    }

    const bool objectStore = isObjectStore(item);
    qint64 jobId = -1;
    if (item->IsDir) {
        if (objectStore) {
            auto request = API::createDirectoryJob(remote + QLatin1Char(':'), newPath,
                                                   JobGroupType::rename, ref, false, connection);
            co_await std::move(request);
        }
        auto request = API::syncMoveJob(fsStringOf(remote, item->Path), fsStringOf(remote, newPath),
                                        JobGroupType::rename, ref, connection);
        jobId = co_await std::move(request);
    } else {
        auto request = API::moveFileJob(remote, item->Path, remote, newPath, JobGroupType::rename,
                                        ref, connection);
        jobId = co_await std::move(request);
    }
    result.jobId = jobId;
    result.jobIds = {jobId};
    if (jobId >= 0) {
        JobStatusFetchOptions fetchOptions;
        if (objectStore && item->IsDir) {
            fetchOptions.onJobFinished =
                emptiedFolderRemoval(remote, item->Path, ref, connection, jobId, QString());
        }
        const QString parentFs = fsText(remote, parentPath);
        auto registration =
            registerJob(jobId, QStringList(folderToRefresh(remote, parentPath)),
                        parentFs + QLatin1Char('/') + newName, JobGroupType::rename,
                        parentFs + QLatin1Char('/') + item->Name, fetchOptions, connection,
                        JobSubject{{item->Name + QStringLiteral(" \u2192 ") + newName}, parentFs});
        co_await std::move(registration);
    }
    co_return result;
}

QCoro::Task<FileOperationResult> FileOperation::createDirectory(AppContext *ref, FileItemPtr parent,
                                                                QString name) {
    FileOperationResult result;
    if (!parent) {
        co_return result;
    }
    if (!isPlainName(name)) {
        auto named = FileItem::make(true, QString(), QString(), name, QString(), -1);
        result.refused.append({named, FileOperationRefusal::invalidName});
        co_return result;
    }
    const Connection connection = API::selectedConnection();
    const QString remote = remoteOf(parent);
    const FsPath fsPath = getFsPath(remote, parent->Path);
    const QString newPath =
        fsPath.second.isEmpty() ? name : fsPath.second + QLatin1Char('/') + name;
    appLogDebug(QStringLiteral("createDirectory: ") + fsPath.first);
    appLogDebug(QStringLiteral("createDirectory: ") + newPath);

    auto request = API::createDirectoryJob(fsPath.first, newPath, JobGroupType::newFolder, ref,
                                           true, connection);
    const qint64 jobId = co_await std::move(request);
    result.jobId = jobId;
    result.jobIds = {jobId};
    if (jobId >= 0) {
        const QString parentPath = getParentPath(newPath);
        const QString text = fsText(remote, parentPath) + QLatin1Char('/') + name;
        auto registration =
            registerJob(jobId, QStringList(folderToRefresh(remote, parentPath)), text,
                        JobGroupType::newFolder, text, JobStatusFetchOptions(), connection,
                        JobSubject{{name}, fsText(remote, parentPath)});
        co_await std::move(registration);
    }
    co_return result;
}

QCoro::Task<FileOperationResult> FileOperation::uploadFilesLocalRclone(AppContext *ref,
                                                                       FileItemPtr currentFolder,
                                                                       QStringList localFiles) {
    FileOperationResult result;
    if (!currentFolder || localFiles.isEmpty()) {
        co_return result;
    }
    const bool registerJobs = SettingsController::instance()->state().showUploadJobs;
    const Connection connection = API::selectedConnection();
    // Only a job that is followed to its end can have its leftovers tidied.
    QStringList names;
    if (registerJobs) {
        for (const QString &file : std::as_const(localFiles)) {
            names.append(QString(file)
                             .replace(QLatin1Char('\\'), QLatin1Char('/'))
                             .section(QLatin1Char('/'), -1));
        }
    }
    auto snapshotting =
        targetBefore(names, remoteOf(currentFolder), currentFolder->Path, connection);
    const auto before = co_await std::move(snapshotting);
    std::vector<QCoro::Task<qint64>> tasks;
    for (const QString &file : localFiles) {
        tasks.push_back(uploadOne(ref, file, currentFolder, registerJobs, connection, before));
    }
    auto ids = co_await collect(std::move(tasks));
    result.setJobIds(std::move(ids));
    co_return result;
}

QCoro::Task<FileOperationResult> FileOperation::downloadFilesLocalRclone(AppContext *ref,
                                                                         QList<FileItemPtr> items,
                                                                         QString targetFolder) {
    FileOperationResult result;
    QString target = targetFolder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (target.size() > 1 && target.endsWith(QLatin1Char('/'))) {
        target.chop(1);
    }
    if (target.isEmpty() || items.isEmpty()) {
        co_return result;
    }
    appLogDebug(QStringLiteral("Selected directory: ") + target);
    const bool registerJobs = SettingsController::instance()->state().showDownloadJobs;
    const Connection connection = API::selectedConnection();
    auto snapshotting = targetBefore(registerJobs ? namesOfItems(items) : QStringList(),
                                     QStringLiteral("/"), removeLeadingSlash(target), connection);
    const auto before = co_await std::move(snapshotting);
    std::vector<QCoro::Task<qint64>> tasks;
    for (const FileItemPtr &item : items) {
        if (!item) {
            continue;
        }
        // A server may list names such as "../x"; they must not place files outside the target.
        if (!isPlainName(item->Name)) {
            result.refused.append({item, FileOperationRefusal::unsafeDownloadName});
            continue;
        }
        if (item->nameNotUtf8) {
            result.refused.append({item, FileOperationRefusal::nameNotUtf8});
            continue;
        }
        if (item->nameTwin == FileItem::NameTwin::listedTwice) {
            result.refused.append({item, FileOperationRefusal::nameListedTwice});
            continue;
        }
        tasks.push_back(downloadOne(ref, item, target, registerJobs, connection, before));
    }
    auto ids = co_await collect(std::move(tasks));
    result.setJobIds(std::move(ids));
    co_return result;
}

QCoro::Task<qint64> FileOperation::copyRemoteFileToLocal(AppContext *ref, FileItemPtr file,
                                                         QString localFilePath) {
    if (!file) {
        co_return -1;
    }
    const FsPath local = splitLocalPath(localFilePath);
    auto request = API::copyFileJob(remoteOf(file), file->Path, local.first, local.second, false,
                                    JobGroupType::copy, ref);
    auto result = co_await std::move(request);
    co_return result;
}

QCoro::Task<bool> FileOperation::copyLocalFileToRemote(AppContext *ref, QString localFilePath,
                                                       FileItemPtr folder) {
    if (!folder) {
        co_return false;
    }
    const FsPath local = splitLocalPath(localFilePath);
    const QString name = local.second.section(QLatin1Char('/'), -1);
    auto request = API::copyFileJob(local.first, local.second, remoteOf(folder),
                                    destinationPath(folder, name), false, JobGroupType::copy, ref);
    const qint64 result = co_await std::move(request);
    co_return result == 0;
}

QCoro::Task<std::optional<API::SizeResult>> FileOperation::getSize(FileItemPtr entry) {
    if (!entry) {
        co_return std::nullopt;
    }
    auto request = API::getSize(entry->Remote.value_or(QStringLiteral("/")), entry->Path);
    auto result = co_await std::move(request);
    co_return result;
}

QCoro::Task<std::optional<QString>> FileOperation::getPublicLink(FileItemPtr entry) {
    if (!entry) {
        co_return QString();
    }
    auto request = API::getPublicLink(remoteOf(entry), entry->Path);
    auto result = co_await std::move(request);
    co_return result;
}

QString FileOperation::uploadStartFolder() {
    return existingFolderOrEmpty(SettingsController::instance()->state().defaultUploadFolder);
}

QString FileOperation::defaultDownloadFolder() {
    return existingFolderOrEmpty(SettingsController::instance()->state().defaultDownloadFolder);
}

bool FileOperation::jobFailed(const JobGroupInfoPtr &group) {
    return group && (group->failedByStatus || group->errors > 0);
}

QCoro::Task<FileOperation::TargetEntries>
FileOperation::entriesNamedIn(AppContext *ref, FileItemPtr folder, QStringList names) {
    Q_UNUSED(ref);
    TargetEntries result;
    if (!folder || !folder->Remote) {
        result.error = QStringLiteral("no folder");
        co_return result;
    }
    // Asked name by name, all at once: the cost follows what is sent, not what the folder holds.
    const Connection connection = API::selectedConnection();
    std::vector<QCoro::Task<std::optional<nlohmann::ordered_json>>> looks;
    const auto why = std::make_shared<QString>();
    for (const QString &name : std::as_const(names)) {
        const QString path = folder->Path.isEmpty() ? name : folder->Path + QLatin1Char('/') + name;
        looks.push_back(entryNamed(getFsPath(*folder->Remote, path), connection, why));
    }
    const ListingEntryLinks links{folder, folder->Remote, folder->remoteItem};
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::optional<nlohmann::ordered_json> item = co_await looks[size_t(i)];
        if (!item) {
            result.error = why->isEmpty() ? QStringLiteral("unknown error") : *why;
            continue;
        }
        if (!item->is_object()) {
            continue;
        }
        nlohmann::ordered_json answer = nlohmann::ordered_json::object();
        answer["list"] = nlohmann::ordered_json::array({*item});
        const std::string text = answer.dump();
        QList<FileItemPtr> entries;
        try {
            entries = parseListingAnswer(QByteArray::fromStdString(text), links);
        } catch (const std::exception &error) {
            result.error = QString::fromUtf8(error.what());
            continue;
        }
        // A place that ignores case answers for another spelling: only the name itself lands
        // on what is there.
        for (const FileItemPtr &entry : std::as_const(entries)) {
            if (entry && entry->Name == names.at(i)) {
                result.entries.append(entry);
            }
        }
    }
    result.listed = result.error.isEmpty();
    co_return result;
}

QCoro::Task<std::optional<RunLeftovers::KeptAside>>
FileOperation::keepAsideFor(QString srcRemote, QString srcPath, bool isDir, QString dstRemote,
                            QString dstPath, QString name,
                            std::optional<ConnectionInfo> connection) {
    RunLeftovers::KeptAside kept;
    kept.connection = connection;
    QPointer<JobStatusNotifier> monitor = FileOperation::jobMonitor();
    kept.keepTrying = [monitor] { return monitor && !monitor->isStoppingAll(); };
    const QString keptIn =
        FileOperation::fsStringOf(dstRemote, isDir ? dstPath : getParentPath(dstPath));
    if (isDir) {
        kept.dstFs = FileOperation::fsStringOf(dstRemote, dstPath);
        kept.srcFs = FileOperation::fsStringOf(srcRemote, srcPath);
        kept.shownAs = [name](const QString &path) { return name + QLatin1Char('/') + path; };
    } else {
        const FsPath from = getFsPath(srcRemote, srcPath);
        kept.dstFs = API::prepareFs(getFsPath(dstRemote, dstPath).first);
        kept.srcFs = API::prepareFs(from.first);
        kept.srcFile = from.second;
        kept.shownAs = [name](const QString &) { return name; };
    }
    auto keeping = RunLeftovers::keptFolderFor(keptIn, RunLeftovers::newToken(), connection);
    const std::optional<QString> folder = co_await std::move(keeping);
    if (!folder)
        co_return std::nullopt;
    kept.folderFs = *folder;
    co_return kept;
}

namespace {

// The subject of a transfer an earlier program recorded, as its registration had made it; for one
// that ended unseen, its folder's leftovers are found by what changed while it ran.
JobSubject subjectFrom(const UnfinishedTransfer &record, Connection connection,
                       std::optional<UnseenRun> unseen = std::nullopt) {
    LeftoverEntry entry;
    entry.dstRemote = record.dstRemote;
    entry.dstPath = record.dstPath;
    entry.isDir = record.isDir;
    entry.srcSize = record.srcSize;
    // A record written before folders named their source has it only where something was kept.
    entry.srcFs = record.srcFs.isEmpty() && record.isDir ? record.keptSrcFs : record.srcFs;
    const QString name = record.dstPath.section(QLatin1Char('/'), -1);
    auto before = std::make_shared<TargetBefore>();
    before->start.at = record.startAt;
    before->start.ownTick = record.ownTick;
    if (record.heldBefore) {
        QHash<QString, qint64> held;
        if (*record.heldBefore)
            held.insert(name, -1);
        before->held = held;
    }
    std::optional<RunLeftovers::KeptAside> kept;
    if (!record.keptFolderFs.isEmpty()) {
        kept.emplace();
        kept->dstFs = record.keptDstFs;
        kept->folderFs = record.keptFolderFs;
        kept->srcFs = record.keptSrcFs;
        kept->srcFile = record.keptSrcFile;
        kept->movesSource = record.movesSource;
        kept->connection = connection;
        QPointer<JobStatusNotifier> monitor = FileOperation::jobMonitor();
        kept->keepTrying = [monitor] { return monitor && !monitor->isStoppingAll(); };
        if (record.isDir)
            kept->shownAs = [name](const QString &path) { return name + QLatin1Char('/') + path; };
        else
            kept->shownAs = [name](const QString &) { return name; };
    }
    std::optional<FsPath> movedFrom;
    if (record.movedFrom && record.movedFrom->size() == 2)
        movedFrom = FsPath(record.movedFrom->at(0), record.movedFrom->at(1));
    JobSubject subject = transferSubject(record.names, record.target, entry, before, kept, nullptr,
                                         connection, movedFrom);
    if (unseen)
        subject.leftovers = leftoversOf(entry, before, connection, unseen);
    subject.registeredAt = record.registeredAt;
    return subject;
}

// Whether the server's running job is the recorded transfer: rclone numbers its jobs anew at every
// start, so the job's start must fit when the program took it.
bool stillRuns(const UnfinishedTransfer &record, const QList<API::RunningJob> &running) {
    QPointer<JobStatusNotifier> monitor = FileOperation::jobMonitor();
    if (!monitor || monitor->isRegistered(record.jobId))
        return false;
    const auto job =
        std::find_if(running.cbegin(), running.cend(),
                     [&](const API::RunningJob &one) { return one.id == record.jobId; });
    if (job == running.cend()) {
        appLogInfo(QStringLiteral("Server job %1 does not run").arg(record.jobId));
        return false;
    }
    const std::optional<qint64> began = RunLeftovers::nanosOf(job->startTime);
    if (!began)
        return false;
    const qint64 before = record.registeredAt - *began / 1'000'000;
    appLogInfo(QStringLiteral("Server job %1 runs; it started %2 ms before it was recorded")
                   .arg(record.jobId)
                   .arg(before));
    return before >= -2000 && before <= 120000;
}

// The server's jobs a record asked for without an answer may be: those this program does not
// follow and no other record names, begun from just before the request on (or at an unknown time).
QList<API::RunningJob> unaccountedSince(const UnfinishedTransfer &record,
                                        const QList<UnfinishedTransfer> &records,
                                        const QList<API::RunningJob> &running) {
    QPointer<JobStatusNotifier> monitor = FileOperation::jobMonitor();
    QList<API::RunningJob> found;
    for (const API::RunningJob &job : running) {
        const bool named = std::any_of(records.cbegin(), records.cend(), [&](const auto &other) {
            return other.jobId > 0 && other.jobId == job.id;
        });
        if (named || (monitor && monitor->isRegistered(job.id)))
            continue;
        const std::optional<qint64> began = RunLeftovers::nanosOf(job.startTime);
        if (!began || *began / 1'000'000 >= record.registeredAt - 2000)
            found.append(job);
    }
    return found;
}

// Whether the server's job is writing a file of this name now: rclone names a transfer by the
// file's path.
QCoro::Task<bool> writesFileNamed(qint64 jobId, QString name, Connection connection) {
    auto asking = API::coreStatsJob(jobId, connection);
    const StatsItem stats = co_await std::move(asking);
    const QList<TransferringItem> files = stats.transferring.value_or(QList<TransferringItem>());
    co_return std::any_of(files.cbegin(), files.cend(), [&](const TransferringItem &file) {
        return file.name == name || file.name.endsWith(QLatin1Char('/') + name);
    });
}

// The one record of a single file an earlier program left without the server's answer, where the
// server runs just one job that may be it, begun within two minutes of the request and writing a
// file of that name: that job is the transfer's, and it is followed as a recorded one is. Anything
// less certain is left for a later start.
QCoro::Task<> claimJobOfUnansweredStart(QList<UnfinishedTransfer> *records,
                                        QList<API::RunningJob> running, Connection connection) {
    const auto unanswered = std::count_if(records->cbegin(), records->cend(),
                                          [](const auto &r) { return r.jobId == 0; });
    if (unanswered != 1)
        co_return;
    UnfinishedTransfer &record =
        *std::find_if(records->begin(), records->end(), [](const auto &r) { return r.jobId == 0; });
    const QList<API::RunningJob> candidates = unaccountedSince(record, *records, running);
    if (record.isDir || record.names.size() != 1 || candidates.size() != 1)
        co_return;
    const API::RunningJob job = candidates.constFirst();
    const std::optional<qint64> began = RunLeftovers::nanosOf(job.startTime);
    if (!began || *began / 1'000'000 > record.registeredAt + 120000)
        co_return;
    auto asking = writesFileNamed(job.id, record.names.constFirst(), connection);
    if (!co_await std::move(asking))
        co_return;
    appLogInfo(QStringLiteral("A transfer an earlier run asked for, with no answer, is server "
                              "job %1: the one job begun since, writing its file")
                   .arg(job.id));
    record.jobId = job.id;
    record.registeredAt = *began / 1'000'000;
}

// A transfer the earlier program asked for and ended before the answer, not matched to a job: a
// job the server began from then on, which nothing here accounts for, may be it. A transfer still
// running is never undone on a guess.
bool mayHaveTaken(const UnfinishedTransfer &record, const QList<UnfinishedTransfer> &records,
                  const QList<API::RunningJob> &running) {
    return record.jobId == 0 && !unaccountedSince(record, records, running).isEmpty();
}

// A recorded transfer whose server no longer runs it: it ended with the program. Settled as a
// transfer cut off while the program ran, then stored and shown as failed.
QCoro::Task<> settleCutOff(UnfinishedTransfer record, Connection connection, UnseenRun unseen) {
    const AppLocalizations texts = AppLocalizations::of();
    auto group = std::make_shared<JobGroupInfo>(
        JobGroupInfo::groupIdString(record.jobId), record.src, record.srcPath, record.dst,
        QString(), record.kind, QDateTime::fromMSecsSinceEpoch(record.registeredAt), true);
    group->isFinished = true;
    group->failedByStatus = true;
    group->errors = 1;
    group->lastError = texts.transferEndedWithProgram();
    // Not this run's job id: the server now gives that number to jobs of its own.
    auto finishing =
        finishJob(group, -1, record.kind, subjectFrom(record, connection, unseen), nullptr);
    const QString leftovers = co_await std::move(finishing);
    appLogInfo(QStringLiteral("A transfer that ended with the program is settled: %1 into %2%3")
                   .arg(record.names.join(QStringLiteral(", ")), record.target,
                        leftovers.isEmpty() ? QString() : QStringLiteral(": ") + leftovers));
    if (!leftovers.isEmpty())
        group->lastError += QLatin1Char('\n') + leftovers;
    auto storing = CoreTransferredNotifier::instance()->storeFailedGroup(group);
    co_await std::move(storing);
    UnfinishedTransfers::remove(record.file);
}

} // namespace

QCoro::Task<> FileOperation::settleUnfinishedTransfers() {
    const QList<UnfinishedTransfer> found = UnfinishedTransfers::leftByEndedPrograms();
    if (found.isEmpty())
        co_return;
    appLogInfo(QStringLiteral("%1 transfer(s) an earlier run left unfinished are looked at")
                   .arg(found.size()));
    // Transfers that ended with an earlier program had ended by now: what changes later is not
    // theirs.
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    auto asking = API::runningJobsOnceAnswered();
    const std::optional<API::RunningJobs> running = co_await std::move(asking);
    if (!running) {
        // Kept for the next start: a transfer still running is never undone on a guess.
        appLogError(QStringLiteral("Transfers an earlier run left are not settled: the server "
                                   "does not answer"));
        co_return;
    }
    const Connection connection = running->connection;
    QList<UnfinishedTransfer> records = found;
    auto claiming = claimJobOfUnansweredStart(&records, running->jobs, connection);
    co_await std::move(claiming);
    for (const UnfinishedTransfer &record : std::as_const(records)) {
        if (mayHaveTaken(record, records, running->jobs)) {
            appLogInfo(QStringLiteral("A transfer an earlier run asked for, with no answer, is "
                                      "left for a later start: the server runs a job it may "
                                      "have taken for it: %1")
                           .arg(record.names.join(QStringLiteral(", "))));
            continue;
        }
        if (stillRuns(record, running->jobs)) {
            appLogInfo(QStringLiteral("A transfer an earlier run left running is followed: "
                                      "server job %1")
                           .arg(record.jobId));
            JobStatusFetchOptions options;
            options.srcPath = record.srcPath;
            auto registration =
                registerJob(record.jobId, record.paths, record.dst, record.kind, record.src,
                            options, connection, subjectFrom(record, connection));
            co_await std::move(registration);
            UnfinishedTransfers::remove(record.file);
            continue;
        }
        UnseenRun unseen;
        // The start on the destination's file clock where it is known; else when the program
        // took the job, just after the server began it.
        unseen.since = record.startAt
                           ? QDateTime::fromMSecsSinceEpoch(*record.startAt / 1'000'000, Qt::UTC)
                           : QDateTime::fromMSecsSinceEpoch(record.registeredAt, Qt::UTC);
        unseen.until = asked;
        unseen.othersRun = !running->jobs.isEmpty();
        auto settling = settleCutOff(record, connection, unseen);
        co_await std::move(settling);
    }
}
