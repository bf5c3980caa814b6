#pragma once

#include "core/model/connection_info.h"
#include "core/model/disk_usage.h"
#include "core/model/get_version_result.h"
#include "core/model/job_group_type.h"
#include "core/model/job_status.h"
#include "core/model/mount_point.h"
#include "core/model/remote_about.h"
#include "core/model/remote_fs_info.h"
#include "core/model/stats_item.h"
#include "core/model/transferred_item.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

class AppContext;

// Raised only by fetchRemoteAbout, when the server's answer did not start in time.
class ApiTimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// tooLarge: the answer was larger than its command can need and was refused.
enum class ApiErrorKind { none, timeout, socket, ssl, tooLarge, other };

struct ApiReply {
    int status = 0; // 0 when no answer came
    QByteArray reason;
    QByteArray body;
    ApiErrorKind errorKind = ApiErrorKind::none;
    QString error; // set when no usable answer came

    bool answered() const { return errorKind == ApiErrorKind::none; }
    bool isOk() const { return answered() && status == 200; }
};

// How long requests may wait. Nothing waits without end: a short question must answer within
// `head`; real work (a listing, a command run, a remote's size) may take as long as it needs,
// but whenever an answer makes no progress for `stall`, the server is asked a short question,
// and a server that does not answer it within `ping` ends the request.
struct ApiLimits {
    std::chrono::milliseconds head{30000};
    std::chrono::milliseconds stall{10000};
    std::chrono::milliseconds ping{10000};
};

// Receives the body of a status-200 answer piece by piece as it arrives, instead of the reply.
class ApiAnswerSink {
public:
    virtual ~ApiAnswerSink() = default;
    virtual void write(QByteArray piece) = 0;
    // Whether write() may be called on another thread than the one that sent the request (one
    // call at a time, never after the request's answer or its end is given back): the answer
    // is then read off the sender's thread.
    virtual bool takesPiecesOnAnyThread() const { return false; }
    // Bytes written and not read yet; asked on any thread. While more than kAnswerBacklogBytes
    // wait, nothing more is taken off the connection and the server waits: a reader slower than
    // the network (a listing read into entries) does not fill the memory with its answer.
    virtual qint64 backlog() const { return 0; }
};

inline constexpr qint64 kAnswerBacklogBytes = 8 << 20;

struct ApiRequestOptions {
    std::optional<ConnectionInfo> connection; // the selected connection when absent
    // false: real work, which may take as long as it needs while the server keeps answering.
    bool headTimeLimit = true;
    // Overrides the connection's certificate setting for this request.
    std::optional<bool> disableSSLVerification;
    // The largest answer taken; the command's own bound (API::answerLimit) when absent.
    std::optional<qint64> maxAnswerBytes;
    // Takes a status-200 body as it arrives (it is then not in the reply); null: the reply.
    ApiAnswerSink *sink = nullptr;
};

// The transport of one request (API::send).
struct ApiSendOptions {
    bool disableSSLVerification = false;
    // false: real work, no limit on the head while the liveness address answers.
    bool headTimeLimit = true;
    // The limit of a short question; ApiLimits::head when absent.
    std::optional<std::chrono::milliseconds> headLimit;
    // Asked (POST) whenever the answer stalls; without it a stall ends the request.
    QUrl liveness;
    qint64 maxAnswerBytes = 16 << 20;
    ApiAnswerSink *sink = nullptr;
};

// The outcome of a command whose failure the user is told about: the server's own error text
// (its answer's "error"), the transport's, or the status when the answer says nothing.
struct ApiOutcome {
    bool ok = false;
    QString error;
};

struct ApiSizeResult {
    qint64 bytes = 0;
    qint64 count = 0;
    bool operator==(const ApiSizeResult &) const = default;
};

// Per-call overrides of copy and sync jobs. Counts are brought into the range rclone
// accepts; maxSize is a number of megabytes, left out unless it is a number >= 0.
struct ApiSyncOptions {
    int transfers = 4;
    int checkers = 8;
    int multiThreadStreams = 4;
    int retries = 3;
    bool checkSum = false;
    std::optional<QString> maxAge;
    std::optional<int> maxDepth;
    std::optional<QString> maxSize;
    std::optional<QStringList> excludeRule;
    // A folder (an fs on the destination's remote) rclone moves each file it would replace or
    // delete into before it writes; folders of this kind are left out of every listing.
    std::optional<QString> keepAsideIn;
};

// The start of the names of the folders a run keeps replaced files in.
inline constexpr char kKeptAsidePrefix[] = ".nimbara-kept-";

// A synchronous sync, bisync or copy run through core/command.
struct ApiCommandRun {
    QString src;
    QString dst;
    ApiSyncOptions options;
    QString configPath;
    bool isBisync = false;
    bool dryRun = false;
    bool resync = false;
    bool force = false;
    bool createEmptySrcDirs = false;
};

// The client of rclone's remote-control protocol. Every operation is one POST to a server,
// normally the selected connection's; each also takes an explicit connection, used instead
// (a job is followed on the server it was started on). Failures never escape: each operation
// returns its failure value (-1, empty, nullopt, false) and logs why. `ctx` (nullable) is where
// call-log outcomes of user-started operations go; null records nothing.
class API {
public:
    using Json = nlohmann::ordered_json;
    using Connection = std::optional<ConnectionInfo>;
    using ErrorKind = ApiErrorKind;
    using Reply = ApiReply;
    using RequestOptions = ApiRequestOptions;
    using SizeResult = ApiSizeResult;
    using Outcome = ApiOutcome;
    using SyncOptions = ApiSyncOptions;
    using CommandRun = ApiCommandRun;
    using Limits = ApiLimits;
    using SendOptions = ApiSendOptions;
    using AnswerSink = ApiAnswerSink;

    // ---- Wiring ----------------------------------------------------------------------------

    // Where the selected connection comes from (installed by the connection controller).
    using ConnectionSource = std::function<std::optional<ConnectionInfo>()>;
    static void setConnectionSource(ConnectionSource source);
    static std::optional<ConnectionInfo> selectedConnection();

    // Whether a remote name is a Dropbox Business remote (installed by the remote list).
    using DropboxBusinessCheck = std::function<bool(const QString &remoteName)>;
    static void setDropboxBusinessCheck(DropboxBusinessCheck check);

    // Receives the file count of each getTotalSize answer (installed by folder compare).
    using FileCountSink = std::function<void(qint64 count)>;
    static void setFileCountSink(FileCountSink sink);

    // The limit of a short question (ApiLimits::head, 30 s); tests shorten it.
    static constexpr std::chrono::milliseconds kDefaultHeadTimeout{30000};
    static void setHeadTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds headTimeout();
    static void setLimits(Limits limits);
    static Limits limits();

    // The largest answer a command can need: a listing may hold millions of entries, a command
    // run its whole log; anything else is small. Larger answers are refused.
    static qint64 answerLimit(const QString &command);
    // At most the first 200 characters of an answer's body, for error texts and log lines.
    static QString bodyExcerpt(const QByteArray &body);

    // ---- Request frame ---------------------------------------------------------------------

    // The connection's address (the selected one when none is given); empty without one.
    static QString serverURL(const Connection &connection = std::nullopt);
    // Base64 of "user:password" when the selected connection uses an account, else empty.
    QString getCredential() const;
    static QString credentialFor(const ConnectionInfo &connection);
    // "Authorization" ("Basic " + credential, also when empty) and "Content-Type".
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    static Headers httpHeader(const Connection &connection = std::nullopt);
    // The fs value of a request for a remote name or local root ("photos" -> "photos:").
    static QString prepareFs(const QString &name);

    // The job group every listing (operations/list) runs in: rclone counts each call as a job,
    // and a quit tells a listing, which it abandons, from a transfer, which it stops.
    static constexpr const char *kListingGroup = "listing";

    // One POST of the frame: address + "/" + command, the JSON body (none when absent), the
    // headers, within the command's bounds. Never throws. Other areas build their own commands
    // on it.
    static QCoro::Task<Reply> post(QString command, std::optional<Json> body,
                                   RequestOptions options = {});
    // The lowest level: any method to any address over the shared clients, within `options`.
    static QCoro::Task<Reply> send(QByteArray method, QUrl url, Headers headers,
                                   std::optional<QByteArray> body, SendOptions options = {});

    // ---- Queries ---------------------------------------------------------------------------

    static QCoro::Task<QStringList> fetchRemoteItems(Connection connection = std::nullopt);
    // config/get with "remoteName" added; an empty object on failure.
    static QCoro::Task<Json> fetchRemoteDetails(QString name, Connection connection = std::nullopt);
    // Not served by rclone 1.60; empty on failure.
    static QCoro::Task<QString> getConfigPath(Connection connection = std::nullopt);
    // Tests `connection` itself (not the selection). Apply result.os / result.rcloneVersion.
    static QCoro::Task<GetVersionResult> getVersion(ConnectionInfo connection,
                                                    AppContext *ctx = nullptr);
    // A core/version answer (status 200) read as a test's result; nullopt when it is no
    // record of rclone's.
    static std::optional<GetVersionResult> versionResultOf(const QByteArray &body);
    static QCoro::Task<std::optional<RemoteFsInfo>> getFsInfo(QString fs,
                                                              Connection connection = std::nullopt);
    // All -1 on failure; throws ApiTimeoutError when the answer did not start in time.
    static QCoro::Task<RemoteAbout> fetchRemoteAbout(QString fs,
                                                     Connection connection = std::nullopt);
    static QCoro::Task<std::optional<SizeResult>> getSize(QString fs, QString path,
                                                          Connection connection = std::nullopt);
    // Hands the count to the file-count sink; also returns it (nullopt on failure).
    static QCoro::Task<std::optional<qint64>> getTotalSize(QString fs, AppContext *ctx = nullptr,
                                                           Connection connection = std::nullopt);
    // nullopt when the answer has no "url"; the empty text when the request failed.
    static QCoro::Task<std::optional<QString>> getPublicLink(QString fs, QString path,
                                                             Connection connection = std::nullopt);
    // Not served by rclone 1.60; nullopt on failure.
    static QCoro::Task<std::optional<DiskUsage>> getDiskUsage(QString dir,
                                                              Connection connection = std::nullopt);

    // ---- Mounts ----------------------------------------------------------------------------

    // options/get with the mount types merged in; an empty object on failure.
    static QCoro::Task<Json> fetchMountOptions(Connection connection = std::nullopt);
    // {"mountTypes": []} on failure.
    static QCoro::Task<Json> fetchMountTypes(Connection connection = std::nullopt);
    static QCoro::Task<QList<MountPoint>> fetchMountList(Connection connection = std::nullopt);
    // As fetchMountList, but nullopt when the list could not be read (an empty list is an
    // answer: nothing is mounted).
    static QCoro::Task<std::optional<QList<MountPoint>>>
    fetchActiveMounts(Connection connection = std::nullopt);
    static QCoro::Task<bool> mount(QString fs, QString mountPoint, QString mountType, Json mountOpt,
                                   Json vfsOpt, AppContext *ctx = nullptr, bool isInternal = false,
                                   Connection connection = std::nullopt);
    // mount and unmount with the reason of a failure.
    static QCoro::Task<Outcome> mountWithOutcome(QString fs, QString mountPoint, QString mountType,
                                                 Json mountOpt, Json vfsOpt,
                                                 AppContext *ctx = nullptr,
                                                 Connection connection = std::nullopt);
    static QCoro::Task<bool> unmount(QString mountPoint, AppContext *ctx = nullptr,
                                     Connection connection = std::nullopt);
    static QCoro::Task<Outcome> unmountWithOutcome(QString mountPoint, AppContext *ctx = nullptr,
                                                   Connection connection = std::nullopt);
    // Creates a folder and waits for it (operations/mkdir, not a job), with the reason of a
    // failure. Nothing goes to the call log.
    static QCoro::Task<Outcome> makeDirectory(QString fs, QString path,
                                              Connection connection = std::nullopt);
    // The command's error text for the user: the answer's "error", the transport's failure, or
    // "Status Code: " and the status.
    static QString failureText(const Reply &reply);
    static QCoro::Task<bool> unmountAllActiveMounts(AppContext *ctx = nullptr,
                                                    Connection connection = std::nullopt);
    // Wakes rclone's browser-authorization helper; any answer is accepted and dropped. The helper
    // listens on 127.0.0.1 only, and "localhost" may resolve to ::1 or not at all.
    static QCoro::Task<void>
    getRequestOnAuthWebServer(QString address = QStringLiteral("http://127.0.0.1:53682"));

    // ---- Jobs ------------------------------------------------------------------------------
    // A job starter returns the server's job id, 0 when the command finished at once, -1 when
    // nothing started.

    static QCoro::Task<qint64> createDirectoryJob(QString fs, QString path, JobGroupType group,
                                                  AppContext *ctx, bool async = false,
                                                  Connection connection = std::nullopt);
    // Deletes exactly the given files (paths relative to the fs root, all inside folderPath).
    // An empty list sends nothing and gives 0.
    static QCoro::Task<qint64> deleteMultipleFilesJob(QString fs, QString folderPath,
                                                      QStringList files, AppContext *ctx,
                                                      Connection connection = std::nullopt);
    // Deletes the one file of exactly this path (operations/deletefile): no filter rule, which
    // would also reach a name that differs only in bytes that are not UTF-8.
    static QCoro::Task<qint64> deleteFileJob(QString fs, QString path, AppContext *ctx,
                                             Connection connection = std::nullopt);
    static QCoro::Task<qint64> deleteDirectoryJob(QString fs, QString path, AppContext *ctx,
                                                  Connection connection = std::nullopt);
    static QCoro::Task<qint64> deleteEmptyDirectoryJob(QString fs, QString path, AppContext *ctx,
                                                       Connection connection = std::nullopt);
    static QCoro::Task<qint64> copyFileJob(QString srcRemote, QString srcPath, QString dstRemote,
                                           QString dstPath, bool async, JobGroupType group,
                                           AppContext *ctx, Connection connection = std::nullopt,
                                           std::optional<QString> keepAsideIn = std::nullopt);
    static QCoro::Task<qint64> moveFileJob(QString srcRemote, QString srcPath, QString dstRemote,
                                           QString dstPath, JobGroupType group, AppContext *ctx,
                                           Connection connection = std::nullopt,
                                           std::optional<QString> keepAsideIn = std::nullopt);
    static QCoro::Task<qint64> syncMoveJob(QString srcFs, QString dstFs, JobGroupType group,
                                           AppContext *ctx, Connection connection = std::nullopt,
                                           std::optional<QString> keepAsideIn = std::nullopt);
    static QCoro::Task<qint64> syncCopyJob(QString srcFs, QString dstFs, JobGroupType group,
                                           AppContext *ctx, SyncOptions options = {},
                                           Connection connection = std::nullopt);
    static QCoro::Task<qint64> syncSyncJob(QString srcFs, QString dstFs, JobGroupType group,
                                           AppContext *ctx, SyncOptions options,
                                           bool createEmptySrcDirs,
                                           Connection connection = std::nullopt);
    // What a copy or sync run with these options sees of its source: the `_filter` it is sent
    // with and the depth limit of its `_config`. A listing of the run's source sent with both
    // sees the entries the run sees.
    struct RunScope {
        Json filter;
        Json config;
    };
    static RunScope runScope(const SyncOptions &options);
    // Served by rclone from 1.63 on.
    static QCoro::Task<qint64> syncBisyncJob(QString path1, QString path2, JobGroupType group,
                                             AppContext *ctx, SyncOptions options, bool resync,
                                             bool createEmptySrcDirs, bool force,
                                             Connection connection = std::nullopt);

    // Synchronous runs through core/command: rclone's JSON log lines, or the empty text when
    // the run failed (also when the output carries rclone's error object).
    static QCoro::Task<QString> runSyncJobWithCoreCommand(CommandRun run, JobGroupType group,
                                                          AppContext *ctx,
                                                          Connection connection = std::nullopt);
    static QCoro::Task<QString> runCopyJobWithCoreCommand(QString src, QString dst, AppContext *ctx,
                                                          SyncOptions options,
                                                          QString configPath = {},
                                                          Connection connection = std::nullopt);
    // path: remote name, ":" and folder path.
    static QCoro::Task<QString> dedupeWithCoreCommand(QString path,
                                                      Connection connection = std::nullopt);

    // ---- Following a job -------------------------------------------------------------------

    // Wrong status: finished and failed. No answer: unfinished and failed.
    static QCoro::Task<JobStatus> getJobStatus(qint64 jobId, Connection connection = std::nullopt);
    // Whether a job still runs, asked without reading its output: only a job that has ended
    // carries one, and a listing's can be tens of megabytes, so an answer too large for a
    // running job's status is taken as ended. False when the server gives no usable answer.
    static QCoro::Task<bool> isJobRunning(qint64 jobId, Connection connection = std::nullopt);
    // The group of a job that still runs (as isJobRunning asks); nothing when it has ended or
    // the server gives no usable answer.
    static QCoro::Task<std::optional<QString>>
    runningJobGroup(qint64 jobId, Connection connection = std::nullopt);
    static QCoro::Task<bool> cancelJob(qint64 jobId, Connection connection = std::nullopt);
    // Every job the server still knows (running, or finished within the last minute); empty on
    // failure.
    static QCoro::Task<QList<qint64>> listJobIds(Connection connection = std::nullopt);
    struct RunningJob {
        qint64 id = 0;
        QString group;
        // As rclone writes it.
        QString startTime;
    };
    struct RunningJobs {
        Connection connection;
        QList<RunningJob> jobs;
    };
    // The jobs the server runs now, asked of the selected server once it answers (it may still
    // be starting: at most `tries` questions, two seconds apart). Nothing when a question stayed
    // unanswered: a job is then neither known to run nor known to have ended, and what an
    // earlier program left running is not to be settled as cut off on such a guess.
    static QCoro::Task<std::optional<RunningJobs>> runningJobsOnceAnswered(int tries = 60);
    // An empty StatsItem on failure.
    static QCoro::Task<StatsItem> coreStatsJob(qint64 jobId, Connection connection = std::nullopt);
    // jobId -1 asks for every group.
    static QCoro::Task<QList<TransferredItem>>
    fetchTransferredJob(qint64 jobId, Connection connection = std::nullopt);

    // ---- Helpers other areas share ---------------------------------------------------------

    // The job id of a status-200 answer: 0 without "jobid", -1 unless it is an exact integer.
    static qint64 jobIdFromAnswer(const Json &answer);
    // An rclone filter rule matching exactly this path (glob characters escaped, anchored).
    static QString exactFilterRule(const QString &path);
    // The address without any user name or password in it, for log lines.
    static QString redactedAddress(const QString &address);
    static bool isTooManyOpenFiles(const QString &errorText);
};
