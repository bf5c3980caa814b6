#include "support/fake_http_server.h"

#include <QTcpSocket>

namespace nimbara::test {

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FakeHttpServer::~FakeHttpServer() {
    // Sockets die with m_server after our other members; their handlers must not run by then.
    m_server.close();
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>()) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
    }
}

bool FakeHttpServer::listen(quint16 port) {
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 FakeHttpServer::port() const {
    return m_server.serverPort();
}

QString FakeHttpServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FakeHttpServer::setResponse(const QString &path, const Response &response) {
    m_responses.insert(path, response);
}

FakeHttpServer::Response FakeHttpServer::json(int status, const QByteArray &body,
                                              const QByteArray &reason) {
    Response r;
    r.status = status;
    r.body = body;
    r.reason = reason.isEmpty() ? (status == 200 ? QByteArray("OK") : QByteArray("Error")) : reason;
    return r;
}

void FakeHttpServer::onReadyRead(QTcpSocket *socket) {
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.insert(name, value);
        if (name == "content-length")
            contentLength = value.toLongLong();
    }
    if (buffer.size() < headerEnd + 4 + contentLength)
        return;
    request.body = buffer.mid(headerEnd + 4, contentLength);
    buffer.remove(0, headerEnd + 4 + contentLength);
    m_requests.append(request);
    Q_EMIT requestReceived();
    respond(socket, request);
}

void FakeHttpServer::respond(QTcpSocket *socket, const Request &request) {
    QString path = QString::fromUtf8(request.path);
    if (path.startsWith('/'))
        path.remove(0, 1);
    const Response response = m_responses.value(path, m_responses.value("*", Response{}));
    switch (response.mode) {
    case Mode::Hang:
        return;
    case Mode::Close:
        socket->disconnectFromHost();
        return;
    case Mode::Reply:
    case Mode::HeadThenHang:
        break;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason +
                     "\r\nContent-Type: " + response.contentType + "\r\n";
    for (const auto &h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (response.mode == Mode::HeadThenHang) {
        out += "Content-Length: " + QByteArray::number(response.body.size() + 1000) + "\r\n\r\n";
        out += response.body;
        socket->write(out);
        return;
    }
    out += "Content-Length: " + QByteArray::number(response.body.size()) +
           "\r\nConnection: close\r\n\r\n" + response.body;
    socket->write(out);
    socket->flush();
    socket->disconnectFromHost();
}

} // namespace nimbara::test
