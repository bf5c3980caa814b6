#pragma once

#include "core/rc/api.h"
#include "core/rc/rc_client_pool.h"
#include "core/rc/rc_stream_reader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkReply;
class QNetworkRequest;

// One request and its answer, within bounds: the answer is taken off the reply a bounded piece
// per turn of the event loop, refused once it is larger than allowed, and given up on when the
// server stops answering (ApiLimits). Made and awaited by API::send.
class RcExchange : public QObject {
    Q_OBJECT
public:
    RcExchange(QByteArray method, QUrl url, API::Headers headers, std::optional<QByteArray> body,
               API::SendOptions options);
    ~RcExchange() override;

    void start();
    bool isDone() const { return m_done; }
    // Once the reply of an answer given up on is destroyed, the freed memory goes back to the
    // system.
    static void releaseMemoryOnceGone(QObject *reply);
    API::Reply takeReply() { return std::move(m_reply); }

Q_SIGNALS:
    void done();

private:
    void startOffThread(QNetworkRequest request, bool checkCertificates);
    void onReaderHead();
    void onReaderProgress();
    void onReaderEnded();
    void dropReader();
    void onMetaData();
    void onReadyRead();
    void readPiece();
    void onFinished();
    void progressed();
    void onQuietTooLong();
    void onStalled();
    void checkRate();
    qint64 arrivedBytes() const;
    bool sinkIsBehind() const;
    void fail(API::ErrorKind kind, const QString &error);
    void abortPending();
    void complete();
    void finish();

    QByteArray m_method;
    QUrl m_url;
    // When the question went out: an answer to it speaks for the server from then on.
    std::chrono::steady_clock::time_point m_askedAt = std::chrono::steady_clock::now();
    API::Headers m_headers;
    std::optional<QByteArray> m_body;
    API::SendOptions m_options;

    RcClientPool::Lease m_lease;
    QPointer<QNetworkReply> m_pending;
    // A sink that takes pieces on any thread is fed by a reader on the thread of streamed
    // answers instead of m_pending.
    std::shared_ptr<RcStreamReader::Shared> m_shared;
    RcStreamReader *m_reader = nullptr;
    QTimer m_readTimer;  // the next piece, on the next turn of the event loop
    QTimer m_quietTimer; // a short question's head and the pauses of its body
    QTimer m_stallTimer; // when to ask whether the server still answers
    QTimer m_rateTimer;  // whether the body, once begun, arrives fast enough to ever end
    QElapsedTimer m_sinceProgress;
    bool m_headSeen = false;
    bool m_toSink = false;
    bool m_replyFinished = false;
    bool m_asking = false;
    bool m_done = false;
    qint64 m_received = 0;
    qint64 m_arrived = 0;     // body bytes the connection brought in (not the sink's)
    qint64 m_windowStart = 0; // m_arrived when the rate's window began
    int m_quietWindows = 0;   // windows in a row in which nothing arrived
    API::Reply m_reply;
};
