#pragma once

#include "core/base/async_mutex.h"
#include "core/settings/settings_state.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>

class Clock;
class SettingsStore;

// An event's parameters in the order the caller gives them:
//     collector->logEvent("connection_selected", {{"is_internal", true}});
using UsageParameters = QList<QPair<QString, QVariant>>;

// The installation id: 8 characters kept under "installation_id", made on first need.
QString getUniqueId(SettingsStore *store = nullptr);

// Lower-case hexadecimal MD5 of the bytes (the upload's "X-Security-Hash").
QString generateSecurityHashUsingBytes(const QByteArray &bytes);

// gzip (not raw deflate, not zlib framing) at the default level; empty on failure.
QByteArray gzipCompress(const QByteArray &data);

// The address of a service path on a host taken from the settings: "https://" is assumed when
// the host has no scheme; empty for an empty host or anything but http(s).
QString usageServiceUrl(const QString &host, const QString &path);

// Outcome of one POST to the maker's services.
struct UsagePostResult {
    int status = 0; // 0: no HTTP answer
    // The server could not be reached, the connection broke or the time ran out.
    bool networkError = false;
};

QCoro::Task<UsagePostResult> postUsageRequest(QString url, QByteArray body,
                                              QList<QPair<QByteArray, QByteArray>> headers,
                                              std::chrono::milliseconds timeout);

// The queue of usage events of this process, uploaded every hour and at the main window's quit.
// Nothing leaves the machine while the analytics host setting is empty (the default): the queue
// is then dropped at upload time instead of growing for the whole run.
class UsageDataCollector : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kUploadPeriod{3600};
    static constexpr int kMaxTries = 3;
    static constexpr std::chrono::seconds kRetryStep{2};
    // Keeps an unreachable service from holding up the quit for long.
    static constexpr std::chrono::seconds kRequestTimeout{15};
    // A service that never accepts must not grow the queue without bound; oldest go first.
    static constexpr int kMaxQueuedEvents = 10000;
    // Plain preference: the analytics service's host ("https://host[:port]"); "/analytics" is
    // appended.
    static constexpr const char *kHostKey = PreferenceKeys::analyticsHost;

    // The process's collector on the user's settings store; its hourly timer starts with it.
    static UsageDataCollector *instance();

    // A collector of its own (tests). A null clock is the system clock.
    explicit UsageDataCollector(SettingsStore *store, const Clock *clock = nullptr,
                                QObject *parent = nullptr);
    ~UsageDataCollector() override;

    void logEvent(const QString &name);
    void logEvent(const QString &name, const UsageParameters &parameters);
    // Keeps only extensions of a-z and 0-9, each under its short id, with its count.
    void logFileExtensionStats(const QString &name, const QMap<QString, int> &countByExtension);

    // Uploads what is queued; completes when the upload has ended, whatever its outcome.
    QCoro::Task<> sendData();
    // Stops the hourly upload for good, then uploads now.
    QCoro::Task<> sendDataOnClose();

    // The queued events, oldest first.
    QList<nlohmann::ordered_json> queuedEvents() const;
    int queueSize() const { return int(m_queue.size()); }
    bool isPeriodicUploadActive() const { return m_timer.isActive(); }
    std::chrono::milliseconds uploadPeriod() const { return m_timer.intervalAsDuration(); }
    // The upload address; empty while the host setting is empty or not an http(s) address.
    QString analyticsUrl() const;

    // How the waits between tries are spent; tests record them instead of waiting.
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }

Q_SIGNALS:
    // One upload attempt series ended (not emitted when there was nothing to send).
    void uploadFinished(bool success);

private:
    struct QueuedEvent {
        quint64 sequence;
        nlohmann::ordered_json event;
    };

    void enqueue(const QString &name, const nlohmann::ordered_json *parameters);
    QCoro::Task<bool> sendWithRetries(QString url, QByteArray body);

    SettingsStore *m_store;
    const Clock *m_clock;
    std::deque<QueuedEvent> m_queue;
    quint64 m_nextSequence = 1;
    // One upload at a time, so that no event is sent twice.
    AsyncMutex m_uploadLock;
    QTimer m_timer;
    Sleep m_sleep;
};
