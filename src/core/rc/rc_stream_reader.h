#pragma once

#include "core/rc/api.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class RcCurlMulti;

// Sends one request and takes its answer on the thread of streamed answers, handing the body
// of a status-200 answer straight to a sink that takes pieces on any thread: a folder of a
// million entries is a 200 MB answer, and copying it out of the reply held the window's thread.
// The transfer is libcurl's, driven by this thread's event loop: its bytes reach the sink as
// they come off the socket (Qt's network thread took in a whole 200 MB answer before the first
// of them got here), and a sink that is behind pauses the transfer, so the server waits.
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
    friend class RcCurlMulti;
    // Why the transfer was cut short by this side.
    enum class Cut { none, tooLarge, givenUp, gone };

    explicit RcStreamReader(std::shared_ptr<Shared> shared);
    void send(const QNetworkRequest &request, const QByteArray &method,
              const std::optional<QByteArray> &body, bool checkCertificates);
    // libcurl's callbacks, on this thread, within the multi handle's turn.
    size_t takeHeader(const char *data, size_t size);
    size_t takeBody(const char *data, size_t size);
    // After each turn of the multi handle: what came goes on to the sink.
    void afterTurn();
    void onDone(int result);
    bool deliver();
    void onHead();
    void catchUp();
    void noteProgress();
    void end();
    void endWithError(int result);
    void refuse();
    void giveUp();
    void drop();

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<RcCurlMulti> m_multi;
    void *m_easy = nullptr;    // CURL *
    void *m_headers = nullptr; // curl_slist *
    QByteArray m_url;
    QByteArray m_requestBody;
    QByteArray m_method;
    QByteArray m_errorDetail; // libcurl's words on a failure
    int m_status = 0;
    QByteArray m_reason;
    std::optional<qint64> m_declared;
    bool m_headSeen = false;
    bool m_announceHead = false;
    bool m_toSink = false;
    bool m_paused = false;
    bool m_transferDone = false;
    Cut m_cut = Cut::none;
    qint64 m_received = 0;
    // Taken off the connection and not yet handed to the sink: libcurl hands over at most 16 kB
    // a call, the sink gets pieces of up to a megabyte.
    QByteArray m_piece;
    // Hands on what waits, and resumes a paused transfer, once a sink that was behind has caught
    // up.
    QTimer *m_catchUp = nullptr;
    QByteArray m_body;
};
