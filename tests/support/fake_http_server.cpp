/*
 * Two HTTP servers on the loopback address that give a client prepared answers. The first lives in
 * Qt's event loop: it buffers what each socket sends, cuts out complete requests, records them and
 * answers by path, at once, later on release, or as a stream refilled whenever the socket has
 * written something. The second runs on plain sockets with one accepting thread and one thread per
 * connection, and gives each connection the same kind of body whatever it asked for. Its loops
 * wait in short polls so that a shared stop flag ends them, and its destructor joins them all.
 */
#include "support/fake_http_server.h"

#include <QTcpSocket>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nimbara::test {

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { stream(socket); });
            // Everything keyed by the socket goes before deleteLater, so no table keeps a pointer
            // to a deleted socket. The held list is walked from the back because removeAt shifts
            // the later entries.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                m_streams.remove(socket);
                for (qsizetype i = m_held.size() - 1; i >= 0; --i)
                    if (m_held[i].first == socket)
                        m_held.removeAt(i);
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

// The argument has no leading slash and is compared with the raw request target, so a query string
// counts as part of the path.
int FakeHttpServer::requestCount(const QString &path) const {
    const QByteArray wanted = "/" + path.toUtf8();
    return int(std::count_if(m_requests.begin(), m_requests.end(),
                             [&](const Request &r) { return r.path == wanted; }));
}

// Answers held requests, all of them when the argument is empty. Matches are moved out of m_held
// first, because answering can close a socket and its disconnected handler edits that same list.
void FakeHttpServer::releaseHeld(const QString &only) {
    QList<QPair<QTcpSocket *, QString>> held;
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (only.isEmpty() || it->second == only) {
            held.append(*it);
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &[socket, path] : held) {
        // The response is looked up again here, so one set while the request was held is the one
        // used. If it still says Hold it is sent as a plain reply, else the request would never be
        // answered.
        Response response = m_responses.value(path, m_responses.value("*", Response{}));
        if (response.mode == Mode::Hold)
            response.mode = Mode::Reply;
        answer(socket, response);
    }
}

void FakeHttpServer::close() {
    m_server.close();
    // Held requests and streams are dropped before the sockets are aborted, so nothing is left to
    // answer or refill. The recorded requests stay readable.
    m_held.clear();
    m_streams.clear();
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->abort();
}

// Port 0 lets the system pick a free port, which port() and url() then report.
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
    // Without a reason given, only 200 becomes "OK"; any other status, 201 included, gets "Error".
    r.reason = reason.isEmpty() ? (status == 200 ? QByteArray("OK") : QByteArray("Error")) : reason;
    return r;
}

void FakeHttpServer::onReadyRead(QTcpSocket *socket) {
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A kept connection may carry several requests.
    for (;;) {
        // An incomplete head stays in the buffer and is searched again when more bytes arrive.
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
            // Names are stored in lower case, as header names ignore case; lookups in a recorded
            // request must use lower case too.
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.insert(name, value);
            if (name == "content-length")
                contentLength = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 40 and a Content-Length of
        // 10, the request is complete at 54 bytes.
        if (buffer.size() < headerEnd + 4 + contentLength)
            return;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        // Cut off before answering, so a following request already in the buffer starts at
        // position 0 on the next round.
        buffer.remove(0, headerEnd + 4 + contentLength);
        m_requests.append(request);
        Q_EMIT requestReceived();
        respond(socket, request);
        // `buffer` refers into m_buffers, so once the entry is gone the reference must not be
        // touched again; this check has to come before the next round.
        if (!m_buffers.contains(socket))
            return; // the answer closed the connection
    }
}

void FakeHttpServer::respond(QTcpSocket *socket, const Request &request) {
    QString path = QString::fromUtf8(request.path);
    if (path.startsWith('/'))
        path.remove(0, 1);
    // An exact path wins, then the "*" entry, then a default-made Response.
    const Response response = m_responses.value(path, m_responses.value("*", Response{}));
    if (response.mode == Mode::Hold) {
        m_held.append({socket, path});
        return;
    }
    answer(socket, response);
}

void FakeHttpServer::answer(QTcpSocket *socket, const Response &response) {
    switch (response.mode) {
    case Mode::Hang:
    case Mode::Hold:
        return;
    case Mode::Close:
        socket->disconnectFromHost();
        return;
    case Mode::Reply:
    case Mode::HeadThenHang:
    case Mode::Stream:
        break;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason +
                     "\r\nContent-Type: " + response.contentType + "\r\n";
    for (const auto &h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (response.mode == Mode::HeadThenHang) {
        // Promises 1000 bytes more than are sent: a body of 20 bytes is announced as 1020, so the
        // client goes on waiting for the rest.
        out += "Content-Length: " + QByteArray::number(response.body.size() + 1000) + "\r\n\r\n";
        out += response.body;
        socket->write(out);
        return;
    }
    // A negative streamBytes means an endless stream, for which no length can be declared. Without
    // a length, closing the connection marks the end of the body.
    if (response.mode == Mode::Stream) {
        if (response.declareLength && response.streamBytes >= 0)
            out += "Content-Length: " + QByteArray::number(response.streamBytes) + "\r\n";
        out += "Connection: close\r\n\r\n";
        socket->write(out);
        QByteArray unit = response.body.isEmpty() ? QByteArray("x") : response.body;
        // Doubling keeps the pattern whole while making writes large: "x" grows to 65536 bytes,
        // "abc" to 98304.
        while (unit.size() < (64 << 10))
            unit += unit;
        m_streams.insert(socket, Streaming{unit, response.streamBytes});
        stream(socket);
        return;
    }
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += m_keepAlive ? QByteArray("\r\n") : QByteArray("Connection: close\r\n\r\n");
    out += response.body;
    socket->write(out);
    socket->flush();
    if (!m_keepAlive) {
        // Removing the buffer tells the loop in onReadyRead to stop, even while the socket is
        // still sending its last bytes before it disconnects.
        m_buffers.remove(socket);
        socket->disconnectFromHost();
    }
}

// Called once by answer() and then on each bytesWritten, it tops the socket's queue up to about 1
// MiB. The last piece is cut to fit: 100000 bytes with a 65536-byte unit go out as 65536 and
// 34464. A negative `left` is never reduced, so that stream ends only with its connection.
void FakeHttpServer::stream(QTcpSocket *socket) {
    auto it = m_streams.find(socket);
    if (it == m_streams.end())
        return;
    // A few pieces ahead of the client, never the whole answer at once.
    while (socket->bytesToWrite() < (1 << 20) && it->left != 0) {
        const qint64 size =
            it->left < 0 ? it->unit.size() : std::min<qint64>(it->left, it->unit.size());
        if (socket->state() != QAbstractSocket::ConnectedState ||
            socket->write(it->unit.constData(), size) != size) {
            m_streams.erase(it);
            return;
        }
        m_streamed += size;
        if (it->left > 0)
            it->left -= size;
    }
    if (it->left == 0) {
        // Erased before disconnecting, since the disconnected handler removes from the same table.
        m_streams.erase(it);
        socket->disconnectFromHost();
    }
}

FloodingHttpServer::FloodingHttpServer(Body body, QByteArray opening, QByteArray unit,
                                       qint64 declaredBytes)
    : m_body(body)
    , m_opening(std::move(opening))
    , m_unit(std::move(unit))
    , m_declared(declaredBytes) {
    // Large units keep the number of writes low; Drip keeps its unit as given, since there the
    // small size matters. For the other bodies the unit must not be empty, as doubling nothing
    // never reaches 64 KiB.
    while (m_body != Body::Drip && m_unit.size() < (64 << 10))
        m_unit += m_unit;
}

// The order matters: once the acceptor is joined no connection can be added, the threads are then
// joined without holding the mutex, and the listener is closed last because the acceptor polls it.
FloodingHttpServer::~FloodingHttpServer() {
    m_stop = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::vector<std::thread> connections;
    {
        const std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    for (std::thread &connection : connections)
        connection.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

// Binds to port 0 and asks the kernel which port it chose. On success the caller owns the
// descriptor; on failure the result is -1 and `port` is unchanged.
int loopbackListener(quint16 &port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

bool FloodingHttpServer::listen() {
    m_listener = loopbackListener(m_port);
    if (m_listener < 0)
        return false;
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

QString FloodingHttpServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void FloodingHttpServer::acceptLoop() {
    while (!m_stop) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        // Both counts rise before the thread starts, so serve() cannot lower m_open before it was
        // raised.
        ++m_accepted;
        ++m_open;
        const std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, socket] { serve(socket); });
    }
}

void FloodingHttpServer::serve(int socket) {
    // Writes all of it unless the client closed the connection or the server stops.
    const auto send = [&](const char *data, qint64 size) {
        while (size > 0 && !m_stop) {
            pollfd writable{socket, POLLOUT, 0};
            if (::poll(&writable, 1, 50) <= 0)
                continue;
            if (writable.revents & (POLLERR | POLLHUP))
                return false;
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE could end the whole process. A partial write just moves the start forward.
            const ssize_t written = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            data += written;
            size -= written;
        }
        return size == 0;
    };
    const auto sendBody = [&](const QByteArray &bytes) {
        if (!send(bytes.constData(), bytes.size()))
            return false;
        m_sent += bytes.size();
        return true;
    };
    // A chunk's size is written in hexadecimal: 65536 bytes are preceded by "10000".
    const auto chunk = [](const QByteArray &bytes) {
        return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
    };

    QByteArray request;
    char buffer[4096];
    // The request is read up to its blank line but not interpreted.
    while (!m_stop && !request.contains("\r\n\r\n")) {
        pollfd readable{socket, POLLIN, 0};
        if (::poll(&readable, 1, 50) <= 0)
            continue;
        const ssize_t got = ::recv(socket, buffer, sizeof(buffer), 0);
        if (got <= 0)
            break;
        request.append(buffer, got);
    }
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    head += m_body == Body::Declared ? "Content-Length: " + QByteArray::number(m_declared) + "\r\n"
                                     : QByteArray("Transfer-Encoding: chunked\r\n");
    head += "\r\n";
    bool open = send(head.constData(), head.size());
    if (open && m_body == Body::Declared) {
        // The opening counts towards the declared length. With 100000 declared, an opening of 10
        // and a unit of 65536, the pieces are 65536 and 34454 bytes.
        qint64 left = m_declared;
        open = sendBody(m_opening);
        left -= m_opening.size();
        while (open && left > 0) {
            const QByteArray piece = m_unit.left(qsizetype(std::min<qint64>(left, m_unit.size())));
            open = sendBody(piece);
            left -= piece.size();
        }
    } else if (open && m_body == Body::Trickle) {
        open = send(chunk(m_opening).constData(), chunk(m_opening).size());
        // Sends one byte per chunk, going round the unit, with up to four waits of 50 ms between
        // bytes.
        for (qsizetype at = 0; open && !m_stop; at = (at + 1) % m_unit.size()) {
            const QByteArray piece = chunk(m_unit.mid(at, 1));
            open = send(piece.constData(), piece.size());
            if (open)
                ++m_sent;
            // Until the client closes: a closed connection shows at the next write.
            for (int wait = 0; open && !m_stop && wait < 4; ++wait) {
                pollfd readable{socket, POLLIN, 0};
                if (::poll(&readable, 1, 50) > 0 &&
                    ::recv(socket, buffer, sizeof(buffer), MSG_DONTWAIT) == 0)
                    open = false;
            }
        }
    } else if (open) {
        open = send(chunk(m_opening).constData(), chunk(m_opening).size());
        // Framed once, as the same chunk is repeated. No closing zero-size chunk is sent, so the
        // body lasts until the client closes or the server stops.
        const QByteArray piece = chunk(m_unit);
        while (open && !m_stop) {
            open = send(piece.constData(), piece.size());
            if (open)
                m_sent += m_unit.size();
            if (m_body == Body::Drip)
                ::usleep(5000);
        }
    }
    // The client's close shows as the end of what it sends.
    while (open && !m_stop) {
        // Reached with an open connection only after a complete declared body; whatever the client
        // still sends is read and dropped.
        pollfd readable{socket, POLLIN, 0};
        if (::poll(&readable, 1, 50) <= 0)
            continue;
        if (::recv(socket, buffer, sizeof(buffer), 0) <= 0)
            break;
    }
    ::close(socket);
    // Lowered after the socket is closed, so a count back at zero means the accepted sockets are
    // closed.
    --m_open;
}

} // namespace nimbara::test
