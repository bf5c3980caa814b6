/*
 * Queues usage events in memory and uploads them as one gzip-compressed JSON array. The logging
 * methods end in enqueue(), which stamps and numbers the event. sendData(), run by the timer or by
 * sendDataOnClose(), copies the queue while holding m_uploadLock, passes the bytes to
 * sendWithRetries() and, on success, removes just the events it sent. Both coroutines keep a
 * QPointer to the collector, because it may be gone when they resume. The free functions for the
 * id, the service address and the POST also serve the start-up report.
 */
#include "core/telemetry/usage_data_collector.h"
#include "core/settings/settings_state.h"

#include "core/base/app_log.h"
#include "core/base/clock.h"
#include "core/base/extension_codec.h"
#include "core/base/global.h"
#include "core/settings/settings_store.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTimer>
#include <qcoro/qcoronetworkreply.h>

#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace {

const QString kInstallationIdKey = QString::fromLatin1(PreferenceKeys::installationId);

// Deletion waits for the event loop: postUsageRequest() can resume inside the reply's finished
// signal, when the reply must still exist.
struct DeleteLater {
    void operator()(QObject *object) const {
        if (object)
            object->deleteLater();
    }
};

// Keeps booleans and numbers as such, with unsigned integers on their own path so that a large
// quint64 does not turn negative. An invalid value becomes null, and the remaining types are sent
// as their toString() text.
nlohmann::ordered_json toJson(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        if (!value.isValid())
            return nullptr;
        return value.toString().toStdString();
    }
}

// "2024-01-01T12:00:00.123Z". Qt's clock has no microseconds, so they never show.
QString utcTimestamp(const QDateTime &moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// The errors after which another try may get through at once.
bool isNetworkError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // our time limit aborts the reply
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns the stored installation id, or makes and stores one on first use so that later calls
// give the same id. A null store means the global one.
QString getUniqueId(SettingsStore *store) {
    if (!store)
        store = SettingsStore::instance();
    const QString stored = store->getString(kInstallationIdKey, QString());
    if (!stored.isEmpty())
        return stored;
    // The first group of a UUID is eight hexadecimal digits, so left(8) stops just before the
    // first hyphen.
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().left(8);
    store->setString(kInstallationIdKey, made);
    return made;
}

QString generateSecurityHashUsingBytes(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Compresses in one pass and returns an empty array on failure. Empty input still yields a gzip
// header and trailer, so an empty result means failure and sendData() can test for it.
QByteArray gzipCompress(const QByteArray &data) {
    z_stream stream = {};
    // 15 + 16: the largest window with a gzip header and trailer.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return QByteArray();
    QByteArray out;
    // deflateBound() must follow deflateInit2(), whose settings it uses. It gives the largest
    // possible output, which lets a single deflate() call with Z_FINISH complete.
    out.resize(int(deflateBound(&stream, uLong(data.size()))));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Read before deflateEnd() releases the stream; the buffer is then cut from the bound to this
    // length.
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return QByteArray();
    out.truncate(written);
    return out;
}

QString usageServiceUrl(const QString &host, const QString &path) {
    QString text = host.trimmed();
    if (text.isEmpty())
        return QString();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text + path, QUrl::StrictMode);
    // A host setting of "/" ends up here as "https:/analytics", which has no host and is refused.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return QString();
    return url.toString();
}

// Posts once and reports either the HTTP status or whether the failure was a network error;
// retrying is up to the caller. The arguments are values because the coroutine outlives the call
// that started it.
QCoro::Task<UsagePostResult> postUsageRequest(QString url, QByteArray body,
                                              QList<QPair<QByteArray, QByteArray>> headers,
                                              std::chrono::milliseconds timeout) {
    std::unique_ptr<QNetworkAccessManager, DeleteLater> nam(new QNetworkAccessManager());
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(int(timeout.count()));
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(nam->post(request, body));
    QNetworkReply *raw = reply.get();
    if (!raw->isFinished()) {
        // named wrapper and task: GCC 12 destroys temporaries in a co_await expression twice
        auto wrapper = qCoro(raw);
        auto finished = wrapper.waitForFinished();
        co_await std::move(finished);
    }
    // The lambda runs to its end before the reply is released, so the result is complete by then.
    co_return [&] {
        UsagePostResult result;
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A received status takes precedence over the reply's error code, since Qt also sets an
        // error for answers such as 404 or 503.
        if (status.isValid() && status.toInt() > 0)
            result.status = status.toInt();
        else
            result.networkError = isNetworkError(raw->error());
        return result;
    }();
}

UsageDataCollector *UsageDataCollector::instance() {
    static UsageDataCollector *collector = new UsageDataCollector(SettingsStore::instance());
    return collector;
}

// A null clock means the system clock. The wait between tries is held as a function in m_sleep,
// and the upload timer runs from construction on.
UsageDataCollector::UsageDataCollector(SettingsStore *store, const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_clock(clock ? clock : Clock::system())
    , m_sleep(
          [](std::chrono::milliseconds wait) -> QCoro::Task<> { co_await QCoro::sleepFor(wait); }) {
    m_timer.setInterval(kUploadPeriod);
    connect(&m_timer, &QTimer::timeout, this, [this] { sendData(); });
    m_timer.start();
}

UsageDataCollector::~UsageDataCollector() = default;

void UsageDataCollector::logEvent(const QString &name) {
    enqueue(name, nullptr);
}

// An empty parameter set still sends "parameters" as {}, whereas the overload without parameters
// leaves the key out.
void UsageDataCollector::logEvent(const QString &name, const UsageParameters &parameters) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto &[key, value] : parameters)
        object[key.toStdString()] = toJson(value);
    enqueue(name, &object);
}

// Records counts under the codec's id for an extension instead of the extension itself. Keys with
// anything but lower-case letters and digits, such as "tar.gz" or "JPG", are skipped.
void UsageDataCollector::logFileExtensionStats(const QString &name,
                                               const QMap<QString, int> &countByExtension) {
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9]+$"));
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (auto it = countByExtension.cbegin(); it != countByExtension.cend(); ++it) {
        if (!plain.match(it.key()).hasMatch())
            continue;
        try {
            object[ExtensionCodec::extToIdString(it.key()).toStdString()] = it.value();
        } catch (const std::exception &) {
            // An extension the codec refuses is left out.
        }
    }
    // Queued even when no extension was accepted; the parameters are then an empty object.
    enqueue(name, &object);
}

// Builds the event at logging time, so its timestamp tells when it happened and not when it was
// uploaded. A null parameters pointer omits that key.
void UsageDataCollector::enqueue(const QString &name, const nlohmann::ordered_json *parameters) {
    nlohmann::ordered_json event = nlohmann::ordered_json::object();
    event["uniqueId"] = getUniqueId(m_store).toStdString();
    event["sessionId"] = Global::sessionId().toStdString();
    event["timestamp"] = utcTimestamp(m_clock->now()).toStdString();
    event["event"] = name.toStdString();
    if (parameters)
        event["parameters"] = *parameters;
    // Sequence numbers keep rising and are not reused when events leave the queue; sendData()
    // relies on that to recognise what it sent.
    m_queue.push_back({m_nextSequence++, std::move(event)});
    // Beyond the limit the oldest events are dropped, even while an upload is under way.
    while (int(m_queue.size()) > kMaxQueuedEvents)
        m_queue.pop_front();
}

QList<nlohmann::ordered_json> UsageDataCollector::queuedEvents() const {
    QList<nlohmann::ordered_json> events;
    for (const QueuedEvent &queued : m_queue)
        events.append(queued.event);
    return events;
}

QString UsageDataCollector::analyticsUrl() const {
    return usageServiceUrl(m_store->getString(QString::fromLatin1(kHostKey), QString()),
                           QStringLiteral("/analytics"));
}

// Uploads all events queued at this moment. uploadFinished is emitted after an attempt has been
// made; the early returns, such as an empty queue or no host, end without it.
QCoro::Task<> UsageDataCollector::sendData() {
    if (m_queue.empty())
        co_return;
    QPointer<UsageDataCollector> self(this);
    // Lets one upload run at a time, so two callers cannot send the same events twice. The queue
    // is tested again afterwards because the upload before may have emptied it.
    auto locker = co_await m_uploadLock.lock();
    if (!self || m_queue.empty())
        co_return;
    const QString url = analyticsUrl();
    if (url.isEmpty()) {
        // No host, no upload: the events go nowhere.
        m_queue.clear();
        co_return;
    }

    QByteArray body;
    quint64 lastSent = 0;
    try {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const QueuedEvent &queued : m_queue)
            array.push_back(queued.event);
        // Marks the end of this batch; a plain count would not do, as enqueue() may drop events
        // from the front during the upload.
        lastSent = m_queue.back().sequence;
        body = gzipCompress(QByteArray::fromStdString(array.dump()));
    } catch (const std::exception &error) {
        appLogDebug(QStringLiteral("Usage data upload - Error: ") +
                    QString::fromUtf8(error.what()));
        co_return;
    }
    if (body.isEmpty())
        co_return;

    auto task = sendWithRetries(url, body);
    const bool sent = co_await std::move(task);
    if (!self)
        co_return;
    // Events logged while the upload was under way wait for the next one.
    if (sent) {
        // With 5, 6 and 7 sent and 8 logged meanwhile, lastSent is 7 and 8 stays. If the limit has
        // already dropped 5, the loop still stops after 7. A failed upload skips this, so its
        // events go out again next time.
        while (!m_queue.empty() && m_queue.front().sequence <= lastSent)
            m_queue.pop_front();
    }
    Q_EMIT uploadFinished(sent);
}

// Posts the same bytes up to kMaxTries times and returns true on the first 200. Refusals by the
// service and network errors draw on the same number of tries.
QCoro::Task<bool> UsageDataCollector::sendWithRetries(QString url, QByteArray body) {
    // Hashes the compressed bytes, exactly as they are sent, not the JSON inside them. The body is
    // the same for each try, so one digest serves them all.
    const QByteArray digest = generateSecurityHashUsingBytes(body).toLatin1();
    const QList<QPair<QByteArray, QByteArray>> headers = {
        {"Content-Type", "application/json"},
        {"Content-Encoding", "gzip"},
        {"X-Security-Hash", digest},
    };
    QPointer<UsageDataCollector> self(this);
    for (int tries = 1; tries <= kMaxTries; ++tries) {
        auto post = postUsageRequest(url, body, headers, kRequestTimeout);
        const UsagePostResult result = co_await std::move(post);
        if (!self)
            co_return false;
        if (result.status == 200)
            co_return true;
        if (result.status > 0) {
            // An answer other than 200 waits longer each time: one kRetryStep after the first try,
            // two after the second.
            auto wait = m_sleep(std::chrono::milliseconds(kRetryStep) * tries);
            co_await std::move(wait);
            if (!self)
                co_return false;
            continue;
        }
        // A network error goes straight to the next try without a wait; another failure without a
        // status ends the upload.
        if (!result.networkError)
            co_return false;
    }
    co_return false;
}

// Stops the timer first so that no periodic upload starts during closing. If one is already
// running, its events are still queued, so sendData() waits for the lock and then sends what is
// left.
QCoro::Task<> UsageDataCollector::sendDataOnClose() {
    m_timer.stop();
    auto task = sendData();
    co_await std::move(task);
}
