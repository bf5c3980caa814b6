#pragma once

#include "core/server/channel/multi_window_channel_buffer.h"
#include "core/server/channel/multi_window_channel_reply.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// The main window's end of the channel: a TCP server on 127.0.0.1 that secondary windows connect
// to. Connection numbers are the server's own and are not window ids.
class CommServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kBindAttempts = 10;
    static constexpr std::chrono::milliseconds kDefaultReplyTimeout{5000};
    // Connections that have not proved the key: at most this many at a time (the oldest goes
    // when another comes), each for at most kAuthTimeout. A window authenticates as it
    // connects; anything slower is not one of ours.
    static constexpr int kMaxUnauthenticated = 8;
    static constexpr std::chrono::milliseconds kAuthTimeout{3000};
    // Bringing the windows forward happens at most once in this time; asks in between are
    // answered once at its end. A local process that keeps asking cannot hold the window.
    static constexpr std::chrono::milliseconds kActivationInterval{500};
    // Connections without the key taken in one second; more wait in the system's queue.
    static constexpr int kStrangersPerSecond = 32;

    CommServer(quint16 basePort, QString authKey, QObject *parent = nullptr);
    ~CommServer() override;

    // Binds the base port or one of the kBindAttempts ports above it. False (and an error line)
    // when none could be bound.
    bool start();
    bool isListening() const;
    quint16 port() const;

    QList<int> getClients() const;
    int clientCount() const;
    // Connections that proved the key, oldest first; only these are asked questions.
    QList<int> authenticatedClients() const;
    std::optional<int> windowIdOf(int connection) const;

    void sendMessageToClient(int connection, const QString &text);
    // Writes to every authenticated window.
    void broadcastMessage(const QString &text);
    // Asks one authenticated window and waits for its next message, at most `timeout`.
    QCoro::Task<CommReply>
    sendMessageAndReceiveResponse(int connection, const QString &text,
                                  std::chrono::milliseconds timeout = kDefaultReplyTimeout);

    // Writes what is still queued to every window and closes the connections, waiting at most
    // `timeout` in all (the program is about to end). Stops listening.
    void flushAndClose(std::chrono::milliseconds timeout);
    void setAuthTimeout(std::chrono::milliseconds timeout) { m_authTimeout = timeout; }

    // How the channel reaches the main window's widget; unset hooks do nothing / report hidden.
    void setShowMainWindow(std::function<void()> show) { m_showMainWindow = std::move(show); }
    void setIsMainWindowVisible(std::function<bool()> visible) {
        m_isMainWindowVisible = std::move(visible);
    }

Q_SIGNALS:
    // The server is listening on this port (the base port or one above it).
    void listening(quint16 port);
    void clientConnected(int connection);
    void clientAuthenticated(int connection, int windowId);
    void clientDisconnected(int connection);
    void activateRequested();

private:
    struct ChildWindow {
        QPointer<QTcpSocket> socket;
        std::optional<int> windowId;
        ChannelMessageBuffer buffer;
    };

    void onNewConnection();
    void onAcceptError(QAbstractSocket::SocketError error);
    int unauthenticatedCount() const;
    void onReadyRead(int connection);
    void handleClientData(int connection, const QString &text);
    // drop: cut off at once (a stranger) instead of a graceful close.
    void disconnectClient(int connection, bool drop = false);
    bool writeTo(int connection, const QString &text, QString *error = nullptr);
    bool keyMatches(const QString &given) const;
    // activate_app (every window forward) or show_main_window (the main one), kept to one per
    // kActivationInterval.
    void requestActivation(bool everyWindow);
    void activateNow(bool everyWindow);

    quint16 m_basePort;
    QString m_authKey;
    int m_nextConnection = 1;
    std::map<int, ChildWindow> m_clients;
    QTcpServer m_server;
    std::map<int, std::shared_ptr<ChannelPendingReply>> m_pending;
    std::function<void()> m_showMainWindow;
    std::function<bool()> m_isMainWindowVisible;
    std::chrono::milliseconds m_authTimeout = kAuthTimeout;
    QTimer *m_activationTimer = nullptr;
    // What was asked while the interval ran: nothing, the main window, every window.
    enum class Pending { none, mainWindow, everyWindow } m_pendingActivation = Pending::none;
    // Strangers taken in the current second, which began at m_strangerSecond.
    int m_strangers = 0;
    QElapsedTimer m_strangerSecond;
};
