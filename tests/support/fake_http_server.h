#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QTcpSocket;

namespace nimbara::test {

// A tiny HTTP/1.1 server on 127.0.0.1 for faults a real rclone cannot be made to show: any
// status with its reason phrase, a reply that never comes, a connection dropped, a malformed
// body. Replies are scripted per path; every request is recorded.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    // Stream: the head, then `streamBytes` bytes made of `body` repeated, written as fast as
    // the client takes them (-1: without end). Hold: no answer until releaseHeld().
    enum class Mode { Reply, Hang, Close, HeadThenHang, Stream, Hold };

    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body = "{}";
        QByteArray contentType = "application/json";
        Mode mode = Mode::Reply;
        QList<QPair<QByteArray, QByteArray>> headers;
        qint64 streamBytes = 0;    // Stream only
        bool declareLength = true; // Stream only: a Content-Length head, or none
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    QString url() const;

    // Path is the request path without the leading "/", e.g. "core/version"; "*" is the default.
    void setResponse(const QString &path, const Response &response);
    static Response json(int status, const QByteArray &body, const QByteArray &reason = {});

    const QList<Request> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Requests of this path received so far.
    int requestCount(const QString &path) const;

    // Keeps connections open after an answer, as rclone does (off: every answer closes).
    void setKeepAlive(bool keepAlive) { m_keepAlive = keepAlive; }
    // Connections accepted so far.
    int connectionCount() const { return m_connections; }
    // Bytes of Stream answers written to clients so far.
    qint64 bytesStreamed() const { return m_streamed; }
    // Answers the held requests with their paths' responses as they are now; with a path, only
    // those of that path.
    void releaseHeld(const QString &path = {});
    // Closes every connection and stops listening (a server that went away).
    void close();

Q_SIGNALS:
    void requestReceived();

private:
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Request &request);
    void answer(QTcpSocket *socket, const Response &response);
    void stream(QTcpSocket *socket);

    struct Streaming {
        QByteArray unit;
        qint64 left = 0; // -1: without end
    };

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
    QHash<QTcpSocket *, Streaming> m_streams;
    QList<QPair<QTcpSocket *, QString>> m_held;
    bool m_keepAlive = false;
    int m_connections = 0;
    qint64 m_streamed = 0;
};

// A hostile server on 127.0.0.1 that answers every request (status 200) on threads of its own,
// as a separate process would: the body comes as fast as the client's socket takes it, however
// busy the client's thread is. It counts what it sent and sees when the client closes a
// connection.
// A blocking socket listening on 127.0.0.1 at a free port, which it sets; -1 when none could be
// made.
int loopbackListener(quint16 &port);

class FloodingHttpServer {
public:
    enum class Body {
        Endless,  // chunked, without end
        Declared, // a Content-Length of `declaredBytes`, then that many bytes as fast as taken
        Drip,     // chunked, a small piece every few milliseconds, without end
        Trickle,  // chunked, one byte of the body every 200 ms, without end
    };

    // `unit` is what the body repeats after `opening` (a JSON start that stays valid long).
    FloodingHttpServer(Body body, QByteArray opening, QByteArray unit, qint64 declaredBytes = 0);
    ~FloodingHttpServer();
    FloodingHttpServer(const FloodingHttpServer &) = delete;
    FloodingHttpServer &operator=(const FloodingHttpServer &) = delete;

    bool listen();
    QString url() const;
    // Body bytes written to clients so far.
    qint64 bytesSent() const { return m_sent.load(); }
    int connectionsAccepted() const { return m_accepted.load(); }
    // Connections the client has not closed yet.
    int connectionsOpen() const { return m_open.load(); }

private:
    void acceptLoop();
    void serve(int socket);

    Body m_body;
    QByteArray m_opening;
    QByteArray m_unit;
    qint64 m_declared = 0;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_sent = 0;
    std::atomic<int> m_accepted = 0;
    std::atomic<int> m_open = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
};

} // namespace nimbara::test
