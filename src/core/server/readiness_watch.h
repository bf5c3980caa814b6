#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

// Watches an rclone we just launched, on a thread of its own, until it answers core/version on
// its port. The window is built on the main thread meanwhile; the answer does not wait for it.
// Only our own process listening on the port is asked: nothing else gets our credentials.
class ReadinessWatch : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 0;
        QByteArray body;
    };

    ReadinessWatch(qint64 pid, quint16 port, QByteArray authorization,
                   std::chrono::milliseconds interval, QObject *parent = nullptr);
    // Tells the thread to stop; it ends on its own after its current step.
    ~ReadinessWatch() override;

    // The first answer with status 200, once it came.
    std::optional<Answer> answer() const;
    // Statuses other than 200 seen since the last call (0: asked, no answer).
    QList<int> takeRefusals();

    // One POST to 127.0.0.1:port, blocking, at most `timeout`; status 0 when nothing answered.
    static Answer ask(quint16 port, const QByteArray &command, const QByteArray &authorization,
                      std::chrono::milliseconds timeout);

Q_SIGNALS:
    // Emitted on the watch's own thread once the answer is in.
    void answered();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
