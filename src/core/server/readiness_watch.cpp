/*
 * Polls a launched process from a worker thread until one request brings status 200. The object
 * and the thread each hold the shared state, so either may end first. The thread puts a good
 * answer or a refusal there under the mutex, and the owner's side collects them with answer() and
 * takeRefusals(). The signal is sent at most once, after the answer is stored, and the thread then
 * ends.
 */
#include "core/server/readiness_watch.h"

#include "core/platform/process_control.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <utility>

// `stop` is atomic because the loop reads it without the mutex; the mutex guards the other three.
// `owner` is null once the watch is being destroyed.
struct ReadinessWatch::Shared {
    std::atomic<bool> stop = false;
    mutable QMutex mutex;
    ReadinessWatch *owner = nullptr;
    std::optional<Answer> answer;
    QList<int> refusals;
};

namespace {

constexpr std::chrono::milliseconds kAskTimeout{2000};

} // namespace

ReadinessWatch::ReadinessWatch(qint64 pid, quint16 port, QByteArray authorization,
                               std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>()) {
    m_shared->owner = this;
    // The thread captures this copy and not `this`, so the state outlives the watch for as long as
    // the thread needs it.
    std::shared_ptr<Shared> shared = m_shared;
    QThread *thread = QThread::create([shared, pid, port, authorization, interval] {
        while (!shared->stop) {
            if (ProcessControl::listensOn(pid, port)) {
                // Asked before the lock is taken, so answer() and the destructor do not have to
                // wait out a slow request.
                Answer got = ask(port, "core/version", authorization, kAskTimeout);
                QMutexLocker lock(&shared->mutex);
                if (got.status == 200) {
                    // Stored before the signal. A slot connected directly runs here with the mutex
                    // held and must not call answer(), since the mutex is not recursive; a queued
                    // one may.
                    shared->answer = std::move(got);
                    // Under the lock: the owner is not deleted while the signal is sent.
                    if (shared->owner)
                        Q_EMIT shared->owner->answered();
                    return;
                }
                // The lock ends with this block, before the sleep.
                shared->refusals.append(got.status);
            }
            QThread::msleep(quint64(interval.count()));
        }
    });
    thread->setObjectName(QStringLiteral("rclone readiness"));
    // Nobody waits for the thread; it has no parent and is deleted after it finishes.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

ReadinessWatch::~ReadinessWatch() {
    // Set first, so the loop ends at its next test. The lock then waits for a signal being sent,
    // and with `owner` null no further one follows.
    m_shared->stop = true;
    QMutexLocker lock(&m_shared->mutex);
    m_shared->owner = nullptr;
}

std::optional<ReadinessWatch::Answer> ReadinessWatch::answer() const {
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->answer;
}

QList<int> ReadinessWatch::takeRefusals() {
    QMutexLocker lock(&m_shared->mutex);
    // Emptied in the same locked step, so each refusal is handed out once.
    return std::exchange(m_shared->refusals, {});
}

ReadinessWatch::Answer ReadinessWatch::ask(quint16 port, const QByteArray &command,
                                           const QByteArray &authorization,
                                           std::chrono::milliseconds timeout) {
    // One deadline for connecting and reading together: if connecting takes 300 of 2000 ms, 1700
    // are left.
    QDeadlineTimer deadline(timeout);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return {};
    // HTTP/1.0: the answer comes whole, unchunked, and the server closes the connection after it.
    const QByteArray body("{}");
    QByteArray request = "POST /" + command +
                         " HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                         "\r\nContent-Type: application/json\r\n";
    if (!authorization.isEmpty())
        request += "Authorization: " + authorization + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket.write(request);
    QByteArray received;
    // Whole once the length the head gives is in; without one, once the server closes.
    const auto whole = [&received] {
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        // Two bytes more than the head keep the line end of its last field, which the search for
        // the end of the length relies on. Lower case, because field names may come in any case.
        const QByteArray head = received.left(headEnd + 2).toLower();
        const QByteArray field("\r\ncontent-length:");
        const qsizetype at = head.indexOf(field);
        if (at < 0)
            return false;
        const qsizetype from = at + field.size();
        const qint64 length =
            head.mid(from, head.indexOf("\r\n", from) - from).trimmed().toLongLong();
        // With the head ending at 100 and a length of 50, the answer is whole at 154 bytes: the
        // blank line takes four.
        return received.size() - (headEnd + 4) >= length;
    };
    while (!whole()) {
        if (socket.state() != QAbstractSocket::ConnectedState) {
            // Bytes that came just before the close are still in the buffer.
            received += socket.readAll();
            break;
        }
        // An answer above 1 MiB is given up, which bounds the memory used.
        if (deadline.hasExpired() || received.size() > (1 << 20))
            return {};
        if (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            received += socket.readAll();
    }
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    // "HTTP/1.0 200 OK"
    const QList<QByteArray> statusLine = received.left(received.indexOf("\r\n")).split(' ');
    if (headEnd < 0 || statusLine.size() < 2 || !statusLine.first().startsWith("HTTP/"))
        return {};
    Answer answer;
    // A status that is no number becomes 0, the same as no answer.
    answer.status = statusLine.at(1).toInt();
    answer.body = received.mid(headEnd + 4);
    return answer;
}
