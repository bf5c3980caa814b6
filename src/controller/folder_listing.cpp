/*
 * Lists a folder through rclone's operations/list call and turns the JSON answer into FileItem
 * entries, with retries, cancellation and a short-lived cache. fetchChildFileItems() looks in the
 * cache first, then posts the request, waits between failed attempts, and stores a good answer
 * under a key made of server, remote, path and filters. The cache is one process-wide table
 * without a lock, so its users have to stay on one thread. checkFolderExists() stands apart: one
 * operations/stat request, neither cached nor retried.
 */
#include "controller/folder_listing.h"

#include "controller/api.h"
#include "util/api_call_log.h"
#include "util/app_log.h"
#include "util/clock.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

// Limits an entry twice: as the delay of the timer that removes it and as the greatest age
// lookUpCache() accepts.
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
        // Stored at 0 ms with serial 4 and again at 2000 ms with serial 5, the key survives the
        // first timer at 3000 ms, which finds 5, and goes with the second at 5000 ms.
        if (it != cache().constEnd() && it->serial == serial) {
            cache().remove(key);
        }
    });
}

std::optional<QList<FileItemPtr>> lookUpCache(const QString &key) {
    const auto it = cache().constFind(key);
    // The age is checked as well as the timer, because a timer fires only when the event loop runs
    // and setClock() may supply a clock that moves apart from it. An age of exactly 3000 ms still
    // counts as fresh.
    if (it == cache().constEnd() || nowMs() - it->storedAtMs > kCacheLifetimeMs) {
        return std::nullopt;
    }
    return it->items; // a list of its own; the entries themselves are shared
}

QString utf8(const std::string &text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The entries of one status-200 answer; throws on a body of the wrong shape.
QList<FileItemPtr> entriesOfAnswer(const QByteArray &body, const FileItemPtr &folder) {
    const Json answer = Json::parse(body.constBegin(), body.constEnd());
    if (!answer.is_object()) {
        throw std::runtime_error("the answer is not a JSON object");
    }
    const auto list = answer.find("list");
    if (list == answer.end() || !list->is_array()) {
        throw std::runtime_error("the answer holds no list");
    }
    QList<FileItemPtr> items;
    items.reserve(qsizetype(list->size()));
    for (const Json &entry : *list) {
        FileItemPtr item = FileItem::fromJson(entry);
        // An entry that comes without an ID is identified by its path instead.
        if (!item->ID) {
            item->ID = item->Path;
        }
        item->Remote = folder->Remote;
        item->parent = folder;
        item->remoteItem = folder->remoteItem;
        items.append(std::move(item));
    }
    return items;
}

} // namespace

namespace folder_listing {

// For remote work, path docs and dirsOnly alone this gives work:docs:true:false. The two filters
// belong in the key because they change which entries the server returns.
QString cacheKey(const FileItem &folder, bool dirsOnly, bool filesOnly) {
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return folder.Remote.value_or(QString()) + QLatin1Char(':') + folder.Path + QLatin1Char(':') +
           flag(dirsOnly) + QLatin1Char(':') + flag(filesOnly);
}

void clearCache() {
    cache().clear();
}

// The pointer is kept, not owned: the clock must live until another is set, and null brings back
// the system clock.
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

// An empty list stands for an empty folder, a null folder, cancellation and exhausted retries
// alike; of these, only exhausted retries are written to the API call log here. The arguments are
// taken by value because the coroutine uses them after it has suspended.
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

    Json body = Json::object();
    body["fs"] = API::prepareFs(*folder->Remote).toStdString();
    body["remote"] = folder->Path.toStdString();
    body["opt"] = folder_listing::listOptions(dirsOnly, options.filesOnly, options.hashType);

    API::RequestOptions requestOptions;
    requestOptions.connection = options.connection;
    requestOptions.headTimeLimit = false;

    int failures = 0;
    int waitMs = kFirstRetryWaitMs;
    // With maxRetries 5 the waits between attempts are 1000, 2000, 4000 and 5000 ms, the last one
    // capped from 8000.
    while (failures < options.maxRetries) {
        QString error;
        auto request = API::post(QStringLiteral("operations/list"), body, requestOptions);
        const API::Reply reply = co_await std::move(request);
        // Checked after each suspension, since cancelling can happen during the wait; a late
        // answer is then neither parsed nor cached.
        if (options.cancel.isCancelled()) {
            co_return {};
        }
        if (!reply.answered()) {
            error = reply.error;
        } else if (reply.status != 200) {
            appLogDebug(QStringLiteral("responseString: ") + QString::fromUtf8(reply.body));
            error = QStringLiteral("Failed to load file items: %1, %2")
                        .arg(reply.status)
                        .arg(folder->Path);
        } else {
            // Parsed inside the try, returned after it: GCC 12 mis-compiles co_return in a try.
            std::optional<QList<FileItemPtr>> items;
            try {
                items = entriesOfAnswer(reply.body, folder);
                if (options.useCache) {
                    storeInCache(key, *items);
                }
            } catch (const std::exception &e) {
                // Storing can throw after the list was filled; clearing it makes the attempt count
                // as failed instead of returning below.
                items.reset();
                error = utf8(e.what());
            }
            if (items) {
                co_return *items;
            }
        }

        appLogError(QStringLiteral("fetchChildFileItems - An error occurred: ") + error);
        ++failures;
        if (failures >= options.maxRetries) {
            addAPICallLog(options.context, QStringLiteral("ERROR"), QStringLiteral("File List"),
                          OperationStatus::failed,
                          QStringLiteral("Failed to fetch file items after %1 attempts: %2:%3")
                              .arg(options.maxRetries)
                              .arg(folder->Remote.value_or(QString()), folder->Path));
            co_return {};
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(waitMs));
        if (options.cancel.isCancelled()) {
            co_return {};
        }
        waitMs = qMin(waitMs * 2, kLongestRetryWaitMs);
    }
    co_return {};
}

// Gives the folder's item, or null when the request fails, the answer can't be parsed, nothing is
// there or the path is a file; the caller can't tell these apart.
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
        // rclone answers a missing path with a null item, which is_object() rejects.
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
    // Keeps the name as the caller gave it, not the prepareFs() result that was sent.
    result->Remote = fs;
    co_return result;
}
