#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

// Outcome of a question over the channel: the other side's next message, or why none came.
struct CommReply {
    std::optional<QString> text;
    QString error;

    bool ok() const { return text.has_value(); }
};

// One outstanding question. Completed by the next message from the other side, by a time limit,
// or by the connection going away; whichever comes first wins.
class ChannelPendingReply : public QObject {
    Q_OBJECT
public:
    explicit ChannelPendingReply(std::chrono::milliseconds timeout);

    void complete(const QString &text);
    void fail(const QString &error);
    bool isDone() const { return m_done; }
    const CommReply &reply() const { return m_reply; }

    // Waits for completion (at once when already done).
    static QCoro::Task<CommReply> wait(std::shared_ptr<ChannelPendingReply> pending);

Q_SIGNALS:
    void finished();

private:
    QTimer m_timer;
    CommReply m_reply;
    bool m_done = false;
};
