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
    enum class Mode { Reply, Hang, Close, HeadThenHang };

    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body = "{}";
        QByteArray contentType = "application/json";
        Mode mode = Mode::Reply;
        QList<QPair<QByteArray, QByteArray>> headers;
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

Q_SIGNALS:
    void requestReceived();

private:
    void onReadyRead(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Request &request);

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Request> m_requests;
};

} // namespace nimbara::test
