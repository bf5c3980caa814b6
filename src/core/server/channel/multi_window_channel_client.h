#pragma once

#include "core/server/channel/multi_window_channel_buffer.h"
#include "core/server/channel/multi_window_channel_reply.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A secondary window's end of the channel. Connects to the main window, proves itself with the
// channel key and answers the main window's messages. A lost connection is retried every 10 s,
// ten times over the whole run.
class CommClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kAttemptLimit = 10;
    static constexpr std::chrono::milliseconds kDefaultRetryInterval{10000};
    static constexpr std::chrono::milliseconds kDefaultReplyTimeout{5000};

    CommClient(QString host, quint16 port, QObject *parent = nullptr);
    ~CommClient() override;

    // Opens the connection; with a key, authenticates right after connecting. Failures retry.
    void connect(std::optional<QString> key = std::nullopt);
    bool isConnected() const;
    void sendMessage(const QString &text);
    QCoro::Task<CommReply>
    sendMessageAndReceiveResponse(const QString &text,
                                  std::chrono::milliseconds timeout = kDefaultReplyTimeout);
    void disconnect();
    // Writes what is still queued and closes the connection, waiting at most `timeout` (the
    // process is about to end). No retry follows.
    void flushAndClose(std::chrono::milliseconds timeout);

    int attemptCount() const { return m_attempts; }
    void setRetryInterval(std::chrono::milliseconds interval) { m_retryInterval = interval; }

    // Window hooks. jobsRunning answers nullopt until the window can tell.
    void setJobsRunning(std::function<std::optional<bool>()> fn) { m_jobsRunning = std::move(fn); }
    void setShowWindow(std::function<void()> fn) { m_showWindow = std::move(fn); }
    void setHideWindow(std::function<void()> fn) { m_hideWindow = std::move(fn); }
    // Default: end the process with exit code 0 ("terminate") or 1 (refused key).
    void setExitHandler(std::function<void(int)> fn) { m_exit = std::move(fn); }
    // Called once the attempts are used up (the window shows its alert).
    void setGaveUpHandler(std::function<void()> fn) { m_gaveUp = std::move(fn); }

    // Connects, writes one message and closes, blocking for at most `timeout`; for a second start
    // of the program, which has no event loop yet. False when the main window was not reached.
    static bool sendOnce(const QString &host, quint16 port, const QString &message,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

Q_SIGNALS:
    void connected();
    void disconnected();

private:
    void onReadyRead();
    void onConnectionLost(const QString &reason);
    void handleServerMessage(const QString &text);
    void retryConnection();
    bool write(const QString &text);

    QString m_host;
    quint16 m_port;
    QPointer<QTcpSocket> m_socket;
    ChannelMessageBuffer m_buffer;
    int m_attempts = 0;
    std::optional<QString> m_key;
    std::shared_ptr<ChannelPendingReply> m_pending;
    std::chrono::milliseconds m_retryInterval = kDefaultRetryInterval;
    QTimer m_retryTimer;
    std::function<std::optional<bool>()> m_jobsRunning;
    std::function<void()> m_showWindow;
    std::function<void()> m_hideWindow;
    std::function<void(int)> m_exit;
    std::function<void()> m_gaveUp;
};
