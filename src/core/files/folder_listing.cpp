#include "core/files/folder_listing.h"

#include "core/base/app_log.h"
#include "core/base/clock.h"
#include "core/base/file_size_formatter.h"
#include "core/base/listing_worker.h"
#include "core/files/listing_answer.h"
#include "core/files/remote_usage.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/freed_memory.h"
#include "core/rc/api.h"
#include "core/rc/api_call_log.h"
#include "core/rc/stoppable_answer_sink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <QCoro/QCoroFuture>
#include <qcoro/qcorotimer.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 kCacheLifetimeMs = 3000;
constexpr int kFirstRetryWaitMs = 1000;
constexpr int kLongestRetryWaitMs = 5000;

struct CacheEntry {
    QList<FileItemPtr> items;
    qint64 storedAtMs = 0;
    quint64 serial = 0;
};

QHash<QString, CacheEntry> &cache() {
    static QHash<QString, CacheEntry> entries;
    return entries;
}

// Counts clearCache() calls: a listing sent before one is not kept.
quint64 &cacheGeneration() {
    static quint64 generation = 0;
    return generation;
}

quint64 nextSerial() {
    static quint64 serial = 0;
    return ++serial;
}

const Clock *&cacheClock() {
    static const Clock *clock = nullptr;
    return clock;
}

qint64 nowMs() {
    const Clock *clock = cacheClock() ? cacheClock() : Clock::system();
    return clock->msecsSinceEpoch();
}

void storeInCache(const QString &key, const QList<FileItemPtr> &items) {
    const quint64 serial = nextSerial();
    cache().insert(key, CacheEntry{items, nowMs(), serial});
    // A newer listing of the same folder replaces the entry; its own timer then removes it.
    QTimer::singleShot(kCacheLifetimeMs, QCoreApplication::instance(), [key, serial] {
        const auto it = cache().constFind(key);
        if (it != cache().constEnd() && it->serial == serial) {
            cache().remove(key);
        }
    });
}

std::optional<QList<FileItemPtr>> lookUpCache(const QString &key) {
    const auto it = cache().constFind(key);
    if (it == cache().constEnd() || nowMs() - it->storedAtMs > kCacheLifetimeMs) {
        return std::nullopt;
    }
    return it->items; // a list of its own; the entries themselves are shared
}

QString utf8(const std::string &text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The entries, or the error text when the answer was of the wrong shape.
struct ParsedAnswer {
    std::optional<QList<FileItemPtr>> items;
    QString error;
    // Set when the listing was stopped at the bound of the listings read at once: the entries
    // read before it.
    std::optional<std::size_t> stoppedAfter;
};

ParsedAnswer parseAnswer(const QByteArray &body, const ListingEntryLinks &links) {
    ParsedAnswer parsed;
    try {
        parsed.items = parseListingAnswer(body, links);
    } catch (const ListingTooLarge &e) {
        parsed.items.reset();
        parsed.stoppedAfter = e.entries();
        parsed.error = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        parsed.items.reset();
        parsed.error = API::bodyExcerpt(QByteArray(e.what()));
    }
    return parsed;
}

// Takes an answer's bytes as they arrive, on the thread that receives them (never the window's).
// A large one is read into entries on the listing thread meanwhile, so a folder of 100,000
// entries is read by the time its last byte is in and the window keeps painting; a small one is
// kept whole and read where it is awaited, once the request has given its answer back.
class ListingFeed : public API::AnswerSink, public StoppableAnswerSink {
public:
    explicit ListingFeed(ListingEntryLinks links)
        : m_links(std::move(links)) {}
    ListingFeed(const ListingFeed &) = delete;
    ListingFeed &operator=(const ListingFeed &) = delete;

    ~ListingFeed() override {
        if (m_stream && !m_finished)
            m_stream->abandon();
    }

    bool takesPiecesOnAnyThread() const override { return true; }

    // The reader met what it cannot read: the rest of the answer is not wanted.
    bool wantsNoMore() const override { return m_stream && m_stream->isAbandoned(); }

    // Asked on any thread: the stream is made on the receiving one.
    qint64 backlog() const override {
        const ListingStream *stream = m_streamSeen.load(std::memory_order_acquire);
        return stream ? stream->queuedBytes() : 0;
    }

    // The first piece (empty) comes when the answer's head arrives.
    void write(QByteArray piece) override {
        if (m_firstByteMs.load(std::memory_order_relaxed) < 0)
            m_firstByteMs.store(Clock::monotonicMs(), std::memory_order_relaxed);
        if (!piece.isEmpty() && m_firstPieceMs.load(std::memory_order_relaxed) < 0)
            m_firstPieceMs.store(Clock::monotonicMs(), std::memory_order_relaxed);
        if (m_stream) {
            m_stream->append(std::move(piece));
            return;
        }
        m_small.append(piece);
        if (m_small.size() > folder_listing::kOffThreadAnswerBytes)
            startReading();
    }

    // The entries of the whole answer, once its last byte is in.
    QCoro::Task<ParsedAnswer> finish() {
        if (!m_stream)
            co_return parseAnswer(m_small, m_links);
        m_finished = true;
        m_stream->finish();
        QFuture<ParsedAnswer> future = m_future;
        auto parsed = co_await future;
        co_return parsed;
    }

    qint64 firstByteMs() const { return m_firstByteMs.load(std::memory_order_relaxed); }
    qint64 firstPieceMs() const { return m_firstPieceMs.load(std::memory_order_relaxed); }

private:
    void startReading() {
        m_stream = std::make_shared<ListingStream>();
        m_stream->markNotUtf8Escapes();
        m_streamSeen.store(m_stream.get(), std::memory_order_release);
        m_stream->append(std::exchange(m_small, QByteArray()));
        auto promise = std::make_shared<QPromise<ParsedAnswer>>();
        m_future = promise->future();
        promise->start();
        listingWorker().start([promise, stream = m_stream, links = m_links]() mutable {
            ParsedAnswer parsed;
            try {
                parsed.items = parseListingStream(*stream, links);
            } catch (const ListingAbandoned &) {
                parsed.error = QStringLiteral("cancelled");
            } catch (const ListingTooLarge &e) {
                parsed.stoppedAfter = e.entries();
                parsed.error = QString::fromUtf8(e.what());
            } catch (const std::exception &e) {
                parsed.error = API::bodyExcerpt(QByteArray(e.what()));
            }
            // Bytes still coming after a failure are dropped as they arrive.
            stream->abandon();
            // The worker's copies go with this thread, not the window's.
            stream.reset();
            links = ListingEntryLinks();
            // What a large answer that failed took (its entries so far) goes back to the system.
            if (!parsed.items)
                releaseFreedMemory();
            promise->addResult(std::move(parsed));
            promise->finish();
        });
    }

    ListingEntryLinks m_links;
    QByteArray m_small;
    std::shared_ptr<ListingStream> m_stream;
    std::atomic<const ListingStream *> m_streamSeen = nullptr;
    QFuture<ParsedAnswer> m_future;
    bool m_finished = false;
    std::atomic<qint64> m_firstByteMs{-1};
    std::atomic<qint64> m_firstPieceMs{-1};
};

// An answer every listing of the folder would get again, whatever it asks for: a refusal (the
// folder is not there) or a remote that cannot be reached (rclone has already tried the
// connection as often as its settings allow: asking again only repeats the wait).
bool isFinalFailure(const API::Reply &reply) {
    if (!reply.answered() || reply.status == 200)
        return false;
    return (reply.status >= 400 && reply.status < 500) || RemoteUsage::isConnectionFailure(reply);
}

// What one operations/list request came back with.
struct ListAnswer {
    API::Reply reply; // its body is dropped once read into entries
    std::optional<QList<FileItemPtr>> items;
    QString parseError;
    std::optional<std::size_t> stoppedAfter; // see ParsedAnswer
    // The failure is the remote's usage request's, not this listing's own.
    bool fromUsage = false;
};

// A usage request's failure to reach the remote, as the listing's own answer: rclone's reason
// without the name of the call it came from.
ListAnswer usageFailureAnswer(const API::Reply &usage) {
    QString reason = API::failureText(usage);
    static const QString kAboutPrefix = QStringLiteral("about call failed: ");
    if (reason.startsWith(kAboutPrefix))
        reason.remove(0, kAboutPrefix.size());
    ListAnswer answer;
    answer.reply.status = usage.status;
    nlohmann::json body = nlohmann::json::object();
    body["error"] = reason.toStdString();
    body["status"] = usage.status;
    answer.reply.body = QByteArray::fromStdString(body.dump());
    answer.fromUsage = true;
    return answer;
}

struct PendingList;
QMultiHash<QString, std::shared_ptr<PendingList>> &pendingLists();

// One operations/list request in flight. Every listing of the same folder that its answer
// serves waits for it instead of asking again: two requests for one remote at once share
// rclone's back-off, so a remote that does not answer keeps each of them waiting far longer.
struct PendingList {
    QString folderKey;
    bool dirsOnly = false;
    bool filesOnly = false;
    std::optional<QString> hashType;
    // The folder the entries are linked to.
    FileItemPtr folder;
    std::shared_ptr<QPromise<ListAnswer>> promise;
    QFuture<ListAnswer> future;
    bool settled = false;

    // The first answer is the one every listing waiting for the request gets.
    void settle(ListAnswer answer) {
        if (settled)
            return;
        settled = true;
        pendingLists().remove(folderKey, self());
        promise->addResult(std::move(answer));
        promise->finish();
    }
    std::shared_ptr<PendingList> self();
    std::weak_ptr<PendingList> weakSelf;

    // A listing of everything carries the folders and the files a narrower listing asks for.
    bool serves(bool wantDirsOnly, bool wantFilesOnly, const std::optional<QString> &hash) const {
        if (hash != hashType)
            return false;
        if (wantDirsOnly == dirsOnly && wantFilesOnly == filesOnly)
            return true;
        return !dirsOnly && !filesOnly;
    }
};

QMultiHash<QString, std::shared_ptr<PendingList>> &pendingLists() {
    static QMultiHash<QString, std::shared_ptr<PendingList>> pending;
    return pending;
}

std::shared_ptr<PendingList> PendingList::self() {
    return weakSelf.lock();
}

// A usage request of the same remote in flight when the listing was sent: a failure to reach
// the remote ends the listing at once (its own request, sent after, meets rclone's back-off from
// it). Any other end leaves the listing to its own answer, so a reachable remote waits for
// nothing more.
QCoro::Task<> watchUsage(std::weak_ptr<PendingList> listing, QFuture<RemoteUsageOutcome> usage) {
    const RemoteUsageOutcome outcome = co_await usage;
    const std::shared_ptr<PendingList> pending = listing.lock();
    if (pending && !pending->settled && RemoteUsage::isConnectionFailure(outcome.reply))
        pending->settle(usageFailureAnswer(outcome.reply));
}

QCoro::Task<> runPendingList(std::shared_ptr<PendingList> pending, Json body,
                             API::RequestOptions requestOptions) {
    const ListingEntryLinks links{pending->folder, pending->folder->Remote,
                                  pending->folder->remoteItem};
    ListingFeed feed(links);
    requestOptions.sink = &feed;
    const qint64 sentMs = Clock::monotonicMs();
    auto request = API::post(QStringLiteral("operations/list"), std::move(body), requestOptions);
    ListAnswer answer;
    answer.reply = co_await std::move(request);
    const qint64 answeredMs = Clock::monotonicMs();
    // A reader that met what it cannot read ended the request early: its reason is the answer.
    if (!answer.reply.answered() && feed.wantsNoMore()) {
        answer.reply = API::Reply();
        answer.reply.status = 200;
    }
    if (answer.reply.isOk()) {
        auto parsing = feed.finish();
        ParsedAnswer parsed = co_await std::move(parsing);
        answer.reply.body = QByteArray();
        answer.items = std::move(parsed.items);
        answer.parseError = parsed.error;
        answer.stoppedAfter = parsed.stoppedAfter;
    }
    // Where a slow listing's time went: rclone's answer, or reading it (monotonic clock).
    appLogDebug(QStringLiteral("Listing: %1 (folders only: %2) sent at %3, first byte at %4, "
                               "first piece at %5, last byte at %6, read at %7, %8 entries")
                    .arg(pending->folderKey)
                    .arg(pending->dirsOnly)
                    .arg(sentMs)
                    .arg(feed.firstByteMs())
                    .arg(feed.firstPieceMs())
                    .arg(answeredMs)
                    .arg(Clock::monotonicMs())
                    .arg(answer.items ? answer.items->size() : -1));
    pending->settle(std::move(answer));
}

std::shared_ptr<PendingList> startPendingList(const QString &folderKey, const FileItemPtr &folder,
                                              bool dirsOnly, const FetchChildOptions &options,
                                              Json body, API::RequestOptions requestOptions,
                                              QFuture<RemoteUsageOutcome> usage) {
    auto pending = std::make_shared<PendingList>();
    pending->weakSelf = pending;
    pending->folderKey = folderKey;
    pending->dirsOnly = dirsOnly;
    pending->filesOnly = options.filesOnly;
    pending->hashType = options.hashType;
    pending->folder = folder;
    pending->promise = std::make_shared<QPromise<ListAnswer>>();
    pending->future = pending->promise->future();
    pending->promise->start();
    pendingLists().insert(folderKey, pending);
    runPendingList(pending, std::move(body), std::move(requestOptions));
    if (usage.isValid() && !pending->settled)
        watchUsage(pending, usage);
    return pending;
}

// The entries of an answer another listing asked for, as this listing would have got them:
// only the kinds it asks for, linked to its own folder.
QList<FileItemPtr> adoptEntries(const QList<FileItemPtr> &items, const FileItemPtr &folder,
                                bool dirsOnly, bool filesOnly) {
    QList<FileItemPtr> adopted;
    adopted.reserve(items.size());
    for (const FileItemPtr &item : items) {
        if ((dirsOnly && !item->IsDir) || (filesOnly && item->IsDir))
            continue;
        auto copy = std::make_shared<FileItem>(*item);
        copy->parent = folder;
        copy->Remote = folder->Remote;
        copy->remoteItem = folder->remoteItem;
        adopted.append(std::move(copy));
    }
    return adopted;
}

// One try of a listing: the answer of a request in flight that serves it, else its own request,
// sent once no other request for the folder is in flight. A request it waited for that ended in
// a failure every listing of the folder would meet is taken as its own answer, and so is a
// usage request of the same remote that could not reach it (see RemoteUsage).
QCoro::Task<ListAnswer> listOnceShared(QString folderKey, QString usageKey, FileItemPtr folder,
                                       bool dirsOnly, FetchChildOptions options, Json body,
                                       API::RequestOptions requestOptions) {
    for (;;) {
        std::shared_ptr<PendingList> serving;
        std::shared_ptr<PendingList> other;
        for (const auto &pending : pendingLists().values(folderKey)) {
            if (pending->serves(dirsOnly, options.filesOnly, options.hashType))
                serving = pending;
            else
                other = pending;
        }
        if (serving) {
            const FileItemPtr sender = serving->folder;
            const bool same = serving->dirsOnly == dirsOnly &&
                              serving->filesOnly == options.filesOnly && sender == folder;
            auto waiting = serving->future;
            ListAnswer answer = co_await std::move(waiting);
            if (answer.items && !same)
                answer.items = adoptEntries(*answer.items, folder, dirsOnly, options.filesOnly);
            co_return answer;
        }
        if (!other)
            break;
        appLogDebug(QStringLiteral("Listing: %1 (folders only: %2) waits at %3 for another "
                                   "listing of the folder (folders only: %4)")
                        .arg(folderKey)
                        .arg(dirsOnly)
                        .arg(Clock::monotonicMs())
                        .arg(other->dirsOnly));
        auto waiting = other->future;
        ListAnswer answer = co_await std::move(waiting);
        if (options.cancel.isCancelled() || isFinalFailure(answer.reply)) {
            answer.items.reset();
            co_return answer;
        }
    }
    const RemoteUsage::Shared usage = RemoteUsage::instance()->takeShared(
        API::serverURL(options.connection), QString::fromStdString(body["fs"].get<std::string>()),
        usageKey);
    if (usage.failed)
        co_return usageFailureAnswer(*usage.failed);
    auto pending = startPendingList(folderKey, folder, dirsOnly, options, std::move(body),
                                    requestOptions, usage.pending);
    auto waiting = pending->future;
    ListAnswer answer = co_await std::move(waiting);
    co_return answer;
}

QCoro::Task<ListAnswer> listOnce(QString folderKey, FileItemPtr folder, bool dirsOnly,
                                 FetchChildOptions options, Json body,
                                 API::RequestOptions requestOptions) {
    // Each kind of listing of a folder takes a usage request's failure once: its Retry asks.
    const QString usageKey = folderKey + QLatin1Char('|') +
                             folder_listing::cacheKey(*folder, dirsOnly, options.filesOnly) +
                             QLatin1Char('|') + options.hashType.value_or(QString());
    const QString fs = QString::fromStdString(body["fs"].get<std::string>());
    auto trying = listOnceShared(folderKey, usageKey, folder, dirsOnly, options, std::move(body),
                                 std::move(requestOptions));
    ListAnswer answer = co_await std::move(trying);
    if (answer.fromUsage)
        RemoteUsage::instance()->markTaken(API::serverURL(options.connection), fs, usageKey);
    co_return answer;
}

// The user reads why a folder could not be listed: in the view that asked (failure) and in the
// call log.
void reportFinalFailure(const FetchChildOptions &options, const FileItem &folder, int tries,
                        const QString &reason) {
    if (options.failure) {
        *options.failure = reason;
    }
    addAPICallLog(options.context, QStringLiteral("ERROR"), QStringLiteral("File List"),
                  OperationStatus::failed,
                  QStringLiteral("Failed to fetch file items after %1 attempts: %2:%3: %4")
                      .arg(tries)
                      .arg(folder.Remote.value_or(QString()), folder.Path, reason));
}

} // namespace

namespace folder_listing {

QString cacheKey(const FileItem &folder, bool dirsOnly, bool filesOnly) {
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return folder.Remote.value_or(QString()) + QLatin1Char(':') + folder.Path + QLatin1Char(':') +
           flag(dirsOnly) + QLatin1Char(':') + flag(filesOnly);
}

void clearCache() {
    cache().clear();
    ++cacheGeneration();
    // Requests in flight still answer the listings that wait for them; later ones ask again.
    pendingLists().clear();
}

int requestsInFlight() {
    return int(pendingLists().size());
}

void setClock(const Clock *clock) {
    cacheClock() = clock;
}

QCoro::Task<std::optional<ApiReply>> waitForListingsOf(QString server, QString fs) {
    const QString prefix = server + QLatin1Char('|') + fs + QLatin1Char('|');
    QList<QFuture<ListAnswer>> listings;
    for (auto it = pendingLists().cbegin(); it != pendingLists().cend(); ++it)
        if (it.key().startsWith(prefix))
            listings.append(it.value()->future);
    for (QFuture<ListAnswer> &listing : listings) {
        const ListAnswer answer = co_await listing;
        if (RemoteUsage::isConnectionFailure(answer.reply))
            co_return answer.reply;
    }
    co_return std::nullopt;
}

Json listOptions(bool dirsOnly, bool filesOnly, const std::optional<QString> &hashType) {
    Json opt = Json::object();
    opt["showOrigIDs"] = true;
    opt["showHash"] = hashType.has_value();
    opt["dirsOnly"] = dirsOnly;
    opt["filesOnly"] = filesOnly;
    if (hashType) {
        opt["hashTypes"] = Json::array({hashType->toStdString()});
    }
    return opt;
}

} // namespace folder_listing

QCoro::Task<QList<FileItemPtr>> fetchChildFileItems(FileItemPtr folder, bool dirsOnly,
                                                    FetchChildOptions options) {
    if (!folder) {
        co_return {};
    }
    QString key;
    const quint64 generation = cacheGeneration();
    if (options.useCache) {
        // A different server may hold a remote of the same name.
        key = API::serverURL(options.connection) + QLatin1Char('|') +
              folder_listing::cacheKey(*folder, dirsOnly, options.filesOnly);
        if (auto cached = lookUpCache(key)) {
            co_return *cached;
        }
    }
    if (!folder->Remote || options.maxRetries < 1 || options.cancel.isCancelled()) {
        co_return {};
    }
    if (folder->nameNotUtf8) {
        // No request can name this folder: rclone reads every name it is sent as UTF-8.
        const QString reason = AppLocalizations::of().folderNameNotUtf8();
        appLogError(QStringLiteral("fetchChildFileItems - An error occurred: ") + reason);
        reportFinalFailure(options, *folder, 0, reason);
        co_return {};
    }

    Json body = Json::object();
    body["fs"] = API::prepareFs(*folder->Remote).toStdString();
    body["remote"] = folder->Path.toStdString();
    body["opt"] = folder_listing::listOptions(dirsOnly, options.filesOnly, options.hashType);

    API::RequestOptions requestOptions;
    requestOptions.connection = options.connection;
    requestOptions.headTimeLimit = false;
    const QString folderKey = API::serverURL(options.connection) + QLatin1Char('|') +
                              API::prepareFs(*folder->Remote) + QLatin1Char('|') + folder->Path;

    int failures = 0;
    int waitMs = kFirstRetryWaitMs;
    while (failures < options.maxRetries) {
        QString error;
        QString reason;
        // The server understood and refused (a folder that does not exist): asking again gives
        // the same answer.
        bool final = false;
        auto trying = listOnce(folderKey, folder, dirsOnly, options, body, requestOptions);
        ListAnswer answer = co_await std::move(trying);
        if (options.cancel.isCancelled()) {
            co_return {};
        }
        const API::Reply &reply = answer.reply;
        if (!reply.answered()) {
            error = reply.error;
        } else if (reply.status != 200) {
            appLogDebug(QStringLiteral("responseString: ") + API::bodyExcerpt(reply.body));
            reason = API::failureText(reply);
            error = QStringLiteral("Failed to load file items: %1, %2: %3")
                        .arg(reply.status)
                        .arg(folder->Path, reason);
            final = isFinalFailure(reply);
        } else if (answer.items) {
            if (options.useCache && generation == cacheGeneration()) {
                storeInCache(key, *answer.items);
            }
            co_return *answer.items;
        } else if (answer.stoppedAfter) {
            // Asking again would only fill the memory again.
            error = answer.parseError;
            reason = AppLocalizations::of().listingTooLarge(
                qint64(*answer.stoppedAfter),
                FileSizeFormatter::readableFileSize(kListingsReadAtOnceBytes));
            final = true;
        } else {
            error = answer.parseError;
        }

        appLogError(QStringLiteral("fetchChildFileItems - An error occurred: ") + error);
        ++failures;
        if (failures >= options.maxRetries || final) {
            if (reason.isEmpty()) {
                reason = error.isEmpty() ? QStringLiteral("unknown error") : error;
            }
            reportFinalFailure(options, *folder, failures, reason);
            co_return {};
        }
        // A coarse timer may fire up to 5 % early; the server is owed the whole wait.
        QElapsedTimer waited;
        waited.start();
        for (qint64 left = waitMs; left > 0; left = waitMs - waited.elapsed()) {
            auto sleep = QCoro::sleepFor(std::chrono::milliseconds(left));
            co_await std::move(sleep);
        }
        if (options.cancel.isCancelled()) {
            co_return {};
        }
        waitMs = qMin(waitMs * 2, kLongestRetryWaitMs);
    }
    co_return {};
}

QCoro::Task<FileItemPtr> checkFolderExists(QString fs, QString path,
                                           std::optional<ConnectionInfo> connection) {
    Json opt = Json::object();
    opt["showOrigIDs"] = true;
    opt["showHash"] = false;
    opt["dirsOnly"] = true;
    Json body = Json::object();
    body["fs"] = API::prepareFs(fs).toStdString();
    body["remote"] = path.toStdString();
    body["opt"] = opt;

    API::RequestOptions requestOptions;
    requestOptions.connection = connection;
    requestOptions.headTimeLimit = false;
    auto request = API::post(QStringLiteral("operations/stat"), body, requestOptions);
    const API::Reply reply = co_await std::move(request);
    if (!reply.isOk()) {
        co_return FileItemPtr{};
    }
    FileItemPtr result;
    try {
        const Json answer = Json::parse(reply.body.constBegin(), reply.body.constEnd());
        const auto item = answer.find("item");
        if (item != answer.end() && item->is_object()) {
            result = FileItem::fromJson(*item);
        }
    } catch (const std::exception &) {
        result.reset();
    }
    // dirsOnly does not stop rclone from answering with a file.
    if (!result || !result->IsDir) {
        co_return FileItemPtr{};
    }
    if (!result->ID) {
        result->ID = result->Path;
    }
    result->Remote = fs;
    co_return result;
}
