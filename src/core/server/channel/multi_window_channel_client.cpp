/*
 * Runs a window's connection on the event loop: connect opens a socket, sends the key once it is
 * up, and onReadyRead cuts the received bytes into messages. A message goes to the outstanding
 * question if there is one, otherwise it is matched against the known commands. Socket errors,
 * closes and over-long input meet in onConnectionLost, which discards the socket, emits
 * disconnected() and arms the retry timer, whose timeout calls connect again. flushAndClose and
 * sendOnce block instead, for use when no event loop will do the work.
 */
#include "core/server/channel/multi_window_channel_client.h"

#include "core/base/app_exit.h"
#include "core/base/app_log.h"
#include "core/base/global.h"

#include <QDeadlineTimer>

CommClient::CommClient(QString host, quint16 port, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_port(port) {
    // Single-shot, so one loss arms one further attempt. The stored key is passed back in, so a
    // retry authenticates like the first connection.
    m_retryTimer.setSingleShot(true);
    QObject::connect(&m_retryTimer, &QTimer::timeout, this, [this] { connect(m_key); });
}

CommClient::~CommClient() {
    if (m_pending)
        m_pending->fail(QStringLiteral("Channel closed"));
    if (m_socket) {
        // Silenced before abort(), whose disconnected signal would otherwise reach
        // onConnectionLost and arm a retry on an object being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void CommClient::connect(std::optional<QString> key) {
    m_key = std::move(key);
    // A retry still waiting would later tear down the connection opened here.
    m_retryTimer.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    // A partial message from the old connection would otherwise be joined to the first message of
    // the new one.
    m_buffer.clear();
    auto *socket = new QTcpSocket(this);
    m_socket = socket;
    // The key is written before connected() is emitted, so anything a listener sends follows it;
    // the server drops a peer that sends ordinary messages first.
    QObject::connect(socket, &QTcpSocket::connected, this, [this, socket] {
        appLogInfo(QStringLiteral("Connected to main window at %1:%2").arg(m_host).arg(m_port));
        if (m_key)
            write(QStringLiteral("auth_key:%1:%2").arg(Global::windowId()).arg(*m_key));
        Q_EMIT connected();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, this, &CommClient::onReadyRead);
    QObject::connect(socket, &QTcpSocket::errorOccurred, this,
                     [this, socket](QAbstractSocket::SocketError) {
                         // The property is unset until the socket has connected and then reads as
                         // false, so a failed attempt is logged here while a later break is not
                         // called a failure to connect.
                         const bool wasConnected = socket->property("wasConnected").toBool();
                         if (!wasConnected)
                             appLogError(QStringLiteral("Failed to connect to server: ") +
                                         socket->errorString());
                         onConnectionLost(socket->errorString());
                     });
    QObject::connect(socket, &QTcpSocket::connected, socket,
                     [socket] { socket->setProperty("wasConnected", true); });
    QObject::connect(socket, &QTcpSocket::disconnected, this,
                     [this] { onConnectionLost(QStringLiteral("connection closed")); });
    socket->connectToHost(m_host, m_port);
}

bool CommClient::isConnected() const {
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void CommClient::onConnectionLost(const QString &reason) {
    // errorOccurred and disconnected can both fire for one loss.
    if (!m_socket)
        return;
    // This clears m_socket, which makes the second signal of the same loss return above instead of
    // using up another attempt.
    disconnect();
    Q_EMIT disconnected();
    retryConnection();
}

void CommClient::retryConnection() {
    // Ten losses raise m_attempts from 0 to 10 and each arms the timer; the eleventh finds 10 > 9
    // and gives up. A successful connection does not reset the count.
    if (m_attempts > kAttemptLimit - 1) {
        appLogError(QStringLiteral("Failed to connect to server after %1 attempts. Exiting...")
                        .arg(kAttemptLimit));
        m_attempts = 0;
        if (m_gaveUp)
            m_gaveUp();
        return;
    }
    ++m_attempts;
    appLogWarning(
        QStringLiteral("Retrying connection to main window in %1 seconds... (Attempt %2/%3)")
            .arg(m_retryInterval.count() / 1000.0)
            .arg(m_attempts)
            .arg(kAttemptLimit));
    m_retryTimer.start(m_retryInterval);
}

void CommClient::disconnect() {
    if (m_pending) {
        // Moved out before failing: finished() may run code that asks a new question, and
        // m_pending must be free by then.
        auto pending = std::move(m_pending);
        pending->fail(QStringLiteral("Disconnected from the main window"));
    }
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    // Deleted later because this can run inside one of the socket's own signals, as when
    // onReadyRead handles "terminate".
    socket->deleteLater();
}

void CommClient::flushAndClose(std::chrono::milliseconds timeout) {
    m_retryTimer.stop();
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    socket->disconnect(this);
    // One deadline covers writing and closing: of 500 ms, 400 spent writing leave 100 for the
    // close.
    QDeadlineTimer deadline(timeout);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        // A failed wait ends the loop, so a broken connection does not use up the deadline. The
        // wait is kept at 1 ms or more.
        while (socket->bytesToWrite() > 0 && !deadline.hasExpired() &&
               socket->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            ;
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
            socket->waitForDisconnected(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    m_socket = nullptr;
    socket->abort();
    socket->deleteLater();
}

bool CommClient::write(const QString &text) {
    if (!isConnected())
        return false;
    const QByteArray bytes = ChannelMessageBuffer::encode(text);
    // True means the socket took the whole message into its buffer, not that the main window has
    // received it.
    return m_socket->write(bytes) == bytes.size();
}

void CommClient::sendMessage(const QString &text) {
    write(text);
}

QCoro::Task<CommReply>
CommClient::sendMessageAndReceiveResponse(const QString &text, std::chrono::milliseconds timeout) {
    if (m_pending)
        co_return CommReply{std::nullopt, QStringLiteral("A pending response already exists")};
    auto pending = std::make_shared<ChannelPendingReply>(timeout);
    m_pending = pending;
    // `text` is a reference and is used before the co_await; afterwards the caller's string may be
    // gone.
    if (!write(text)) {
        m_pending.reset();
        // The question is then already done, so the wait below returns this error at once.
        pending->fail(QStringLiteral("Not connected to the main window"));
    }
    QPointer<CommClient> self(this);
    CommReply reply = co_await ChannelPendingReply::wait(pending);
    // After a time limit the entry is still this one and must go, or the next message would be
    // taken as its answer. A newer question is left alone.
    if (self && self->m_pending == pending)
        self->m_pending.reset();
    co_return reply;
}

void CommClient::onReadyRead() {
    if (!m_socket)
        return;
    const QStringList messages = m_buffer.feed(m_socket->readAll());
    if (m_buffer.overflowed()) {
        onConnectionLost(QStringLiteral("over-long message"));
        return;
    }
    // A hook run by a message may destroy this client, so it is checked before each further
    // message.
    QPointer<CommClient> self(this);
    for (const QString &message : messages) {
        if (!self)
            return;
        handleServerMessage(message);
    }
}

void CommClient::handleServerMessage(const QString &text) {
    appLogInfo(QStringLiteral("Received from main window: ") + text);
    // Whatever the text says, it answers the question; a command word arriving now is returned as
    // the reply.
    if (m_pending) {
        auto pending = std::move(m_pending);
        pending->complete(text);
        return;
    }
    auto exitWith = [this](int code) {
        if (m_exit)
            m_exit(code);
        else
            exitApp(code);
    };
    if (text == QLatin1String("has_jobs_running")) {
        const std::optional<bool> running = m_jobsRunning ? m_jobsRunning() : std::nullopt;
        write(!running ? QStringLiteral("unknown")
                       : (*running ? QStringLiteral("yes") : QStringLiteral("no")));
    } else if (text == QLatin1String("terminate")) {
        // Closed with its signals cut, so no retry is armed even if the exit handler returns.
        disconnect();
        exitWith(0);
    } else if (text == QLatin1String("show_window")) {
        if (m_showWindow)
            m_showWindow();
    } else if (text == QLatin1String("hide_window")) {
        if (m_hideWindow)
            m_hideWindow();
    } else if (text == QLatin1String("auth_failed")) {
        appLogError(QStringLiteral("Authentication failed"));
        disconnect();
        exitWith(1);
    } else if (text == QLatin1String("show_main_window")) {
        // Meant for the main window only.
    } else {
        appLogInfo(QStringLiteral("Unexpected message from main window: ") + text);
    }
}

bool CommClient::sendOnce(const QString &host, quint16 port, const QString &message,
                          std::chrono::milliseconds timeout) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(int(timeout.count()))) {
        appLogError(QStringLiteral("Failed to connect to server: ") + socket.errorString());
        return false;
    }
    socket.write(ChannelMessageBuffer::encode(message));
    const bool written = socket.waitForBytesWritten(int(timeout.count()));
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(int(timeout.count()));
    return written;
}
