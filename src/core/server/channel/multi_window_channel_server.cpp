/*
 * Accepts local connections, gives each a number and keeps it in m_clients, where a windowId marks
 * one that has proved the key. Received bytes pass through the connection's own buffer to
 * handleClientData, which gives a message to the question outstanding on that connection or else
 * treats it as a command. Requests to come forward go through a timer that limits their rate.
 * Handlers and signal listeners can remove connections, so code that runs after them looks a
 * connection up again by number instead of keeping an iterator.
 */
#include "core/server/channel/multi_window_channel_server.h"

#include "core/base/app_log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <utility>

CommServer::CommServer(quint16 basePort, QString authKey, QObject *parent)
    : QObject(parent)
    , m_basePort(basePort)
    , m_authKey(std::move(authKey)) {
    connect(&m_server, &QTcpServer::newConnection, this, &CommServer::onNewConnection);
    connect(&m_server, &QTcpServer::acceptError, this, &CommServer::onAcceptError);
    m_activationTimer = new QTimer(this);
    m_activationTimer->setSingleShot(true);
    m_activationTimer->setInterval(kActivationInterval);
    connect(m_activationTimer, &QTimer::timeout, this, [this] {
        // Emptied before activateNow, which starts the timer again. If nothing was asked, the
        // timer stays idle and the next request is served at once.
        const Pending pending = std::exchange(m_pendingActivation, Pending::none);
        if (pending != Pending::none)
            activateNow(pending == Pending::everyWindow);
    });
}

CommServer::~CommServer() {
    for (auto &[number, pending] : m_pending)
        pending->fail(QStringLiteral("Channel closed"));
    for (auto &[number, child] : m_clients) {
        if (child.socket) {
            // Silenced first: the disconnected signal from abort() would lead to disconnectClient,
            // which erases from the map this loop is walking.
            child.socket->disconnect(this);
            child.socket->abort();
            delete child.socket;
        }
    }
}

bool CommServer::start() {
    if (m_server.isListening())
        return true;
    // The base port is tried in addition to these: from 5000 the search runs through 5010, where
    // attemptsLeft has reached 0, and then fails.
    int attemptsLeft = kBindAttempts;
    // Wider than a port number, so counting past 65535 gives 65536, handled as a port in use,
    // instead of wrapping round to 0.
    quint32 port = m_basePort;
    while (true) {
        if (port <= 65535 && m_server.listen(QHostAddress::LocalHost, quint16(port)))
            break;
        const bool inUse =
            port > 65535 || m_server.serverError() == QAbstractSocket::AddressInUseError;
        // Errors other than a port in use end the search at once.
        if (!inUse) {
            appLogError(QStringLiteral("Failed to start the window channel: ") +
                        m_server.errorString());
            return false;
        }
        if (attemptsLeft <= 0) {
            appLogError(QStringLiteral("Failed to find a free port after multiple attempts."));
            return false;
        }
        appLogDebug(
            QStringLiteral("Port %1 is in use. Retrying with port %2...").arg(port).arg(port + 1));
        --attemptsLeft;
        ++port;
    }
    appLogDebug(QStringLiteral("Main window started on port %1").arg(m_server.serverPort()));
    Q_EMIT listening(m_server.serverPort());
    return true;
}

bool CommServer::isListening() const {
    return m_server.isListening();
}

quint16 CommServer::port() const {
    return m_server.serverPort();
}

// Includes connections without the key. Numbers only count up and the map is sorted by them, so
// the list runs from oldest to newest.
QList<int> CommServer::getClients() const {
    QList<int> numbers;
    for (const auto &[number, child] : m_clients)
        numbers.append(number);
    return numbers;
}

int CommServer::clientCount() const {
    return int(m_clients.size());
}

QList<int> CommServer::authenticatedClients() const {
    QList<int> numbers;
    for (const auto &[number, child] : m_clients)
        if (child.windowId)
            numbers.append(number);
    return numbers;
}

std::optional<int> CommServer::windowIdOf(int connection) const {
    auto it = m_clients.find(connection);
    // An empty result means either an unknown connection or one that has not proved the key.
    return it == m_clients.end() ? std::nullopt : it->second.windowId;
}

int CommServer::unauthenticatedCount() const {
    int count = 0;
    for (const auto &[number, child] : m_clients)
        if (!child.windowId)
            ++count;
    return count;
}

void CommServer::onNewConnection() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The second begins with the first connection taken after the previous one has run out,
        // not on a fixed clock.
        if (!m_strangerSecond.isValid() || m_strangerSecond.elapsed() >= 1000) {
            m_strangerSecond.start();
            m_strangers = 0;
        }
        // A process that keeps connecting waits in the system's queue for the next second;
        // the window goes on meanwhile.
        if (++m_strangers == kStrangersPerSecond && m_server.isListening()) {
            appLogWarning(QStringLiteral("The window channel takes no more connections in this "
                                         "second"));
            m_server.pauseAccepting();
            // Waits out the rest of the second plus 1 ms: with 300 ms gone that is 701 ms, so the
            // check above then sees at least 1000 and starts the count afresh.
            QTimer::singleShot(std::chrono::milliseconds(1000 - m_strangerSecond.elapsed()) +
                                   std::chrono::milliseconds(1),
                               this, [this] {
                                   m_server.resumeAccepting();
                                   onNewConnection();
                               });
        }
        // Room for the newcomer: the oldest connection still without the key goes.
        while (unauthenticatedCount() >= kMaxUnauthenticated) {
            // The map is in order of arrival, so the first entry without an id is the oldest. With
            // eight strangers present one goes, and the newcomer makes eight again.
            for (const auto &[number, child] : m_clients) {
                if (!child.windowId) {
                    appLogWarning(QStringLiteral("Child %1 dropped: too many connections without "
                                                 "the key")
                                      .arg(number));
                    disconnectClient(number, true);
                    // disconnectClient has erased the entry this loop stands on, so the walk must
                    // not go on; the outer loop counts again.
                    break;
                }
            }
        }
        // Numbers are not handed out twice, so a late signal or timer carrying an old number finds
        // no entry instead of a different connection.
        const int number = m_nextConnection++;
        // The socket is a child of m_server until this call.
        socket->setParent(this);
        m_clients[number].socket = socket;
        appLogInfo(QStringLiteral("Child connected: %1").arg(number));
        connect(socket, &QTcpSocket::readyRead, this, [this, number] { onReadyRead(number); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, number] { disconnectClient(number); });
        connect(socket, &QTcpSocket::errorOccurred, this,
                [this, number](QAbstractSocket::SocketError) { disconnectClient(number); });
        // The timer is not cancelled when the key arrives; it then finds windowId set, or the
        // entry gone, and does nothing. The limit is read here, so changing it affects later
        // connections.
        QTimer::singleShot(m_authTimeout, this, [this, number] {
            auto it = m_clients.find(number);
            if (it != m_clients.end() && !it->second.windowId) {
                appLogInfo(QStringLiteral("Child %1 dropped: no key in time").arg(number));
                disconnectClient(number, true);
            }
        });
        // Emitted once the entry and its handlers are in place, so a listener can already use the
        // number.
        Q_EMIT clientConnected(number);
    }
}

void CommServer::onAcceptError(QAbstractSocket::SocketError error) {
    // Out of descriptors (or a like shortage): stop taking connections for a moment instead of
    // spinning on an accept that keeps failing.
    appLogError(QStringLiteral("The window channel could not accept a connection: ") +
                m_server.errorString());
    Q_UNUSED(error);
    m_server.pauseAccepting();
    QTimer::singleShot(std::chrono::milliseconds(500), this,
                       [this] { m_server.resumeAccepting(); });
}

void CommServer::onReadyRead(int connection) {
    auto it = m_clients.find(connection);
    if (it == m_clients.end() || !it->second.socket)
        return;
    // The messages are held in a list of their own, so the loop below stays valid when a handler
    // removes the entry and its buffer.
    const QStringList messages = it->second.buffer.feed(it->second.socket->readAll());
    if (it->second.buffer.overflowed()) {
        // Complete messages from the same read are discarded along with the connection.
        appLogError(QStringLiteral("Child window %1 sent an over-long message").arg(connection));
        disconnectClient(connection);
        return;
    }
    for (const QString &message : messages) {
        // Handling a message may drop the connection (refused key).
        if (!m_clients.contains(connection))
            return;
        handleClientData(connection, message);
    }
}

void CommServer::handleClientData(int connection, const QString &text) {
    // An answer is taken before any command check. The entry is erased before complete(), because
    // the code that wakes may ask this connection the next question, which is refused while an
    // entry exists.
    if (auto pending = m_pending.find(connection); pending != m_pending.end()) {
        auto reply = pending->second;
        m_pending.erase(pending);
        reply->complete(text);
        return;
    }
    // Without the key a peer may prove itself or ask for the program to come forward (a second
    // start does), nothing else.
    const bool authenticated = m_clients[connection].windowId.has_value();
    if (!authenticated && !text.startsWith(QLatin1String("auth_key:")) &&
        text != QLatin1String("activate_app")) {
        // Cut to 40 characters so that a stranger cannot fill the log with one long message.
        appLogWarning(QStringLiteral("Child %1 sent \"%2\" without the key; dropped")
                          .arg(connection)
                          .arg(text.left(40)));
        disconnectClient(connection, true);
        return;
    }

    if (text.startsWith(QLatin1String("auth_key:"))) {
        // "auth_key:7:abc" splits into three parts, giving window 7 and key "abc". A key
        // containing a colon makes more parts and is refused, so keys must not contain one.
        const QStringList parts = text.split(QLatin1Char(':'));
        bool idOk = false;
        const int windowId = parts.size() == 3 ? parts[1].toInt(&idOk) : 0;
        if (parts.size() == 3 && idOk && keyMatches(parts[2])) {
            // The id is what the window reports about itself; the table stays keyed by the
            // server's own connection number.
            m_clients[connection].windowId = windowId;
            Q_EMIT clientAuthenticated(connection, windowId);
            return;
        }
        appLogError(QStringLiteral("Child window %1 failed authentication").arg(connection));
        writeTo(connection, QStringLiteral("auth_failed"));
        disconnectClient(connection);
        return;
    }
    if (text.startsWith(QLatin1String("child_closing:"))) {
        // This is only logged. The entry stays until the socket closes, so the window still counts
        // until then.
        bool ok = false;
        const int id = text.mid(int(qstrlen("child_closing:"))).trimmed().toInt(&ok);
        if (ok)
            appLogInfo(QStringLiteral("Child window %1 is closing").arg(id));
        return;
    }
    if (text == QLatin1String("visible_window_count")) {
        // Only windows that proved the key count: a second start's short-lived connection is
        // not a window.
        const bool mainVisible = m_isMainWindowVisible && m_isMainWindowVisible();
        // Two windows with the key and a visible main window give 3.
        const int count = int(authenticatedClients().size()) + (mainVisible ? 1 : 0);
        writeTo(connection, QString::number(count));
        return;
    }
    if (text == QLatin1String("activate_app")) {
        requestActivation(true);
        // A second start asks once and goes; one without the key has had its one question.
        if (!authenticated)
            disconnectClient(connection, true);
        return;
    }
    if (text == QLatin1String("show_main_window")) {
        requestActivation(false);
        return;
    }
    appLogInfo(
        QStringLiteral("Unexpected message from child window %1: %2").arg(connection).arg(text));
}

void CommServer::requestActivation(bool everyWindow) {
    // A running timer means the windows came forward less than one interval ago, so the request is
    // noted for its end.
    if (!m_activationTimer->isActive()) {
        activateNow(everyWindow);
        return;
    }
    // The wider request wins and is not narrowed again: "show_main_window" 100 ms after an
    // activation and "activate_app" at 200 ms lead to one activation of every window at 500 ms.
    if (everyWindow)
        m_pendingActivation = Pending::everyWindow;
    else if (m_pendingActivation == Pending::none)
        m_pendingActivation = Pending::mainWindow;
}

void CommServer::activateNow(bool everyWindow) {
    // Started before the hook and the signal, so a request made while they run is held back
    // instead of nesting another activation.
    m_activationTimer->start();
    appLogDebug(everyWindow ? QStringLiteral("Activate app") : QStringLiteral("Show main window"));
    if (m_showMainWindow)
        m_showMainWindow();
    if (!everyWindow)
        return;
    Q_EMIT activateRequested();
    // Windows that cannot be written to are dropped in here, possibly the very connection whose
    // request is being handled.
    broadcastMessage(QStringLiteral("show_window"));
}

bool CommServer::keyMatches(const QString &given) const {
    // With no key set, nobody can authenticate, not even a peer that sends an empty key.
    if (m_authKey.isEmpty())
        return false;
    // Compare digests so the time taken says nothing about how much of the key was right.
    const QByteArray a = QCryptographicHash::hash(given.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(m_authKey.toUtf8(), QCryptographicHash::Sha256);
    // Collects the differing bits of all bytes and stays 0 only if the digests are equal. Both are
    // 32 bytes long whatever the length of the keys, so b[i] is in range.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool CommServer::writeTo(int connection, const QString &text, QString *error) {
    auto it = m_clients.find(connection);
    if (it == m_clients.end() || !it->second.socket) {
        if (error)
            *error = QStringLiteral("not connected");
        return false;
    }
    QTcpSocket *socket = it->second.socket;
    const QByteArray bytes = ChannelMessageBuffer::encode(text);
    if (socket->state() != QAbstractSocket::ConnectedState ||
        socket->write(bytes) != bytes.size()) {
        if (error)
            *error = socket->errorString();
        return false;
    }
    // The whole message is queued in the socket, which does not yet mean the window has received
    // it. `error` is left untouched in this case.
    return true;
}

void CommServer::sendMessageToClient(int connection, const QString &text) {
    writeTo(connection, text);
}

void CommServer::broadcastMessage(const QString &text) {
    // Dropping waits until every window has been written to, since disconnectClient emits a signal
    // whose listeners could act in the middle of the broadcast.
    QList<int> failed;
    for (int number : authenticatedClients()) {
        QString error;
        if (!writeTo(number, text, &error)) {
            appLogError(
                QStringLiteral("Error sending to child window %1: %2").arg(number).arg(error));
            failed.append(number);
        }
    }
    for (int number : failed)
        disconnectClient(number);
}

QCoro::Task<CommReply>
CommServer::sendMessageAndReceiveResponse(int connection, const QString &text,
                                          std::chrono::milliseconds timeout) {
    auto it = m_clients.find(connection);
    if (it == m_clients.end())
        co_return CommReply{std::nullopt, QStringLiteral("Client %1 not found").arg(connection)};
    if (!it->second.windowId)
        co_return CommReply{std::nullopt,
                            QStringLiteral("Client %1 is not authenticated").arg(connection)};
    // Messages carry no number to match an answer to its question, so a connection can have one
    // question open at a time. Different connections can be asked side by side.
    if (m_pending.contains(connection))
        co_return CommReply{
            std::nullopt,
            QStringLiteral("A pending response already exists for client %1").arg(connection)};

    auto pending = std::make_shared<ChannelPendingReply>(timeout);
    m_pending[connection] = pending;
    QString error;
    // `text` is a reference and is used before the co_await; afterwards the caller's string may be
    // gone.
    if (!writeTo(connection, text, &error)) {
        m_pending.erase(connection);
        // Failing it now makes the wait below return this error at once.
        pending->fail(error);
    }
    QPointer<CommServer> self(this);
    CommReply reply = co_await ChannelPendingReply::wait(pending);
    // A time-out leaves the entry behind; the next message must not be taken as its answer.
    if (self) {
        auto stale = self->m_pending.find(connection);
        // An answer or a disconnect has already erased the entry, and a newer question may have
        // taken its place; comparing the pointers leaves that one alone.
        if (stale != self->m_pending.end() && stale->second == pending)
            self->m_pending.erase(stale);
    }
    co_return reply;
}

void CommServer::flushAndClose(std::chrono::milliseconds timeout) {
    // Shared by all windows: of 1000 ms, a first window that takes 700 leaves 300 for the rest.
    QDeadlineTimer deadline(timeout);
    m_server.close();
    // Waiting below runs socket signals; taken out of the table first, no handler can change
    // it under the loop.
    std::vector<QPointer<QTcpSocket>> sockets;
    for (auto &[number, child] : m_clients) {
        if (child.socket) {
            // Without its handlers a closing socket no longer reaches disconnectClient, so
            // clientDisconnected is not emitted and the entries stay in m_clients.
            child.socket->disconnect(this);
            sockets.emplace_back(child.socket);
        }
    }
    for (const QPointer<QTcpSocket> &socket : sockets) {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        // The socket is checked again on each pass because waiting can run code that deletes it.
        while (socket && socket->bytesToWrite() > 0 && !deadline.hasExpired() &&
               socket->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            ;
        if (socket)
            socket->disconnectFromHost();
    }
    // Every close has been started by now, so the windows close side by side while this loop waits
    // for them in turn.
    for (const QPointer<QTcpSocket> &socket : sockets) {
        if (socket && socket->state() != QAbstractSocket::UnconnectedState &&
            !deadline.hasExpired())
            socket->waitForDisconnected(int(qMax<qint64>(1, deadline.remainingTime())));
    }
}

void CommServer::disconnectClient(int connection, bool drop) {
    // One loss can raise both errorOccurred and disconnected; the second call finds no entry and
    // returns, so clientDisconnected goes out once per connection.
    auto it = m_clients.find(connection);
    if (it == m_clients.end())
        return;
    // Taken out of the table before anything else happens, because failing the question or
    // emitting the signal may lead back here with the same number.
    ChildWindow child = std::move(it->second);
    m_clients.erase(it);
    if (auto pending = m_pending.find(connection); pending != m_pending.end()) {
        auto reply = pending->second;
        m_pending.erase(pending);
        reply->fail(QStringLiteral("Client %1 disconnected").arg(connection));
    }
    if (QTcpSocket *socket = child.socket) {
        socket->disconnect(this);
        // A graceful close lets a last "auth_failed" reach the window before the socket goes; a
        // dropped stranger is cut off at once, its descriptor freed.
        if (drop) {
            socket->abort();
            socket->deleteLater();
        } else if (socket->state() == QAbstractSocket::UnconnectedState) {
            // An unconnected socket will not emit disconnected again, so a deletion tied to that
            // signal would not run.
            socket->deleteLater();
        } else {
            // Connected before the close begins, since with nothing left to send the signal can
            // come during disconnectFromHost() itself.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
        }
    }
    // Logs the window's own id, not the connection number; "?" stands for one that never proved
    // the key.
    appLogInfo(QStringLiteral("Child window %1 has been disconnected and removed.")
                   .arg(child.windowId ? QString::number(*child.windowId) : QStringLiteral("?")));
    // The entry is already gone when listeners run, so windowIdOf() returns nothing for this
    // number.
    Q_EMIT clientDisconnected(connection);
}
