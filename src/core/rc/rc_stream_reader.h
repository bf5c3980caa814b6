#pragma once

#include "core/rc/api.h"
#include "core/rc/rc_client_pool.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// Sends one request and takes its answer on the thread of streamed answers, handing the body
// of a status-200 answer straight to a sink that takes pieces on any thread: a folder of a
// million entries is a 200 MB answer, and copying it out of the reply held the window's thread.
// Only the transport lives here; the exchange that made it keeps the timers, the liveness
// question and every decision, and learns what happened through the signals below.
class RcStreamReader : public QObject {
    Q_OBJECT
public:
    // What the exchange and its reader share. The sink is written only while the gate is open;
    // the exchange shuts it before it gives the answer back or is destroyed.
    struct Shared {
        std::mutex mutex;
        ApiAnswerSink *sink = nullptr;
        qint64 maxAnswerBytes = 0;
        // A progress signal is on its way: one at a time, not one per piece.
        std::atomic<bool> progressPending = false;
        // Body bytes the connection has brought in so far.
        std::atomic<qint64> arrived = 0;

        // Set before `ended` is emitted.
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        QVariant status;
        QByteArray reason;
        QByteArray body; // an answer that did not go to the sink

        void shut();
    };

    // Made on the exchange's thread and moved to the thread of streamed answers, where it is
    // destroyed (deleteLater); the exchange connects to it, then sends.
    static RcStreamReader *make(std::shared_ptr<Shared> shared);
    ~RcStreamReader() override;

    void sendLater(QNetworkRequest request, QByteArray method, std::optional<QByteArray> body,
                   bool checkCertificates);

Q_SIGNALS:
    void headSeen();
    void progressed();
    void tooLarge();
    void ended();

private:
    explicit RcStreamReader(std::shared_ptr<Shared> shared);
    void send(const QNetworkRequest &request, const QByteArray &method,
              const std::optional<QByteArray> &body, bool checkCertificates);
    void onMetaData();
    void readAvailable();
    void onFinished();
    void noteProgress(qint64 received);
    bool sinkIsBehind();
    void end();
    void refuse();
    void giveUp();
    void drop();

    std::shared_ptr<Shared> m_shared;
    RcClientPool::Lease m_lease;
    QPointer<QNetworkReply> m_reply;
    bool m_headSeen = false;
    bool m_toSink = false;
    bool m_stopped = false;
    bool m_replyFinished = false;
    qint64 m_received = 0;
    // Reads again once a sink that was behind has caught up.
    QTimer *m_catchUp = nullptr;
    QByteArray m_body;
};
