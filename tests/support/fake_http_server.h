#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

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

} // namespace nimbara::test
