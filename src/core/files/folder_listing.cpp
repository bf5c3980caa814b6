#include "core/files/folder_listing.h"

#include "core/base/app_log.h"
#include "core/base/clock.h"
#include "core/base/listing_worker.h"
#include "core/files/listing_answer.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/rc/api_call_log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <QCoro/QCoroFuture>
#include <qcoro/qcorotimer.h>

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
};

ParsedAnswer parseAnswer(const QByteArray &body, const ListingEntryLinks &links) {
    ParsedAnswer parsed;
    try {
        parsed.items = parseListingAnswer(body, links);
    } catch (const std::exception &e) {
        parsed.items.reset();
        parsed.error = API::bodyExcerpt(QByteArray(e.what()));
    }
    return parsed;
}

// Takes an answer's bytes as they arrive. A large one is read into entries on the listing
// thread meanwhile, so a folder of 100,000 entries is read by the time its last byte is in and
// the window keeps painting; a small one is kept whole and read where it is awaited.
class ListingFeed : public API::AnswerSink {
public:
    explicit ListingFeed(ListingEntryLinks links)
        : m_links(std::move(links)) {}
    ListingFeed(const ListingFeed &) = delete;
    ListingFeed &operator=(const ListingFeed &) = delete;

    ~ListingFeed() override {
        if (m_stream && !m_finished)
            m_stream->abandon();
    }

    void write(QByteArray piece) override {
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

private:
    void startReading() {
        // The listing thread is awaited when the program ends: it must not wait for bytes then.
        [[maybe_unused]] static const bool hooked = [] {
            if (QCoreApplication *app = QCoreApplication::instance())
                QObject::connect(app, &QCoreApplication::aboutToQuit, &ListingStream::abandonAll);
            return true;
        }();
        m_stream = std::make_shared<ListingStream>();
        m_stream->markNotUtf8Escapes();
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
            } catch (const std::exception &e) {
                parsed.error = API::bodyExcerpt(QByteArray(e.what()));
            }
            // Bytes still coming after a failure are dropped as they arrive.
            stream->abandon();
            // The worker's copies go with this thread, not the window's.
            stream.reset();
            links = ListingEntryLinks();
            promise->addResult(std::move(parsed));
            promise->finish();
        });
    }

    ListingEntryLinks m_links;
    QByteArray m_small;
    std::shared_ptr<ListingStream> m_stream;
    QFuture<ParsedAnswer> m_future;
    bool m_finished = false;
};

// rclone has already tried a connection that failed at the network level as often as its
// settings allow: asking it again only repeats the wait.
bool isUnreachable(const QString &reason) {
    static const char *const kSigns[] = {"connection refused", "no such host",
                                         "network is unreachable", "no route to host"};
    for (const char *sign : kSigns)
        if (reason.contains(QLatin1String(sign), Qt::CaseInsensitive))
            return true;
    return false;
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
}

void setClock(const Clock *clock) {
    cacheClock() = clock;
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

    int failures = 0;
    int waitMs = kFirstRetryWaitMs;
    while (failures < options.maxRetries) {
        QString error;
        QString reason;
        // The server understood and refused (a folder that does not exist): asking again gives
        // the same answer.
        bool final = false;
        const ListingEntryLinks links{folder, folder->Remote, folder->remoteItem};
        ListingFeed feed(links);
        requestOptions.sink = &feed;
        auto request = API::post(QStringLiteral("operations/list"), body, requestOptions);
        const API::Reply reply = co_await std::move(request);
        if (options.cancel.isCancelled()) {
            co_return {};
        }
        if (!reply.answered()) {
            error = reply.error;
        } else if (reply.status != 200) {
            appLogDebug(QStringLiteral("responseString: ") + API::bodyExcerpt(reply.body));
            reason = API::failureText(reply);
            error = QStringLiteral("Failed to load file items: %1, %2: %3")
                        .arg(reply.status)
                        .arg(folder->Path, reason);
            final = (reply.status >= 400 && reply.status < 500) || isUnreachable(reason);
        } else {
            auto parsing = feed.finish();
            ParsedAnswer parsed = co_await std::move(parsing);
            if (options.cancel.isCancelled()) {
                co_return {};
            }
            if (parsed.items) {
                if (options.useCache) {
                    storeInCache(key, *parsed.items);
                }
                co_return *parsed.items;
            }
            error = parsed.error;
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
