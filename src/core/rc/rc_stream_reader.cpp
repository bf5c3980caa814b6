#include "core/rc/rc_stream_reader.h"

#include "core/rc/rc_exchange.h"
#include "core/rc/stoppable_answer_sink.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>

#include <algorithm>

namespace {

// A piece at a time, so that a shut gate stops the reading within a piece.
constexpr qint64 kStreamPieceBytes = 1 << 20;
// What Qt may hold for us before it stops reading the socket.
constexpr qint64 kStreamBufferBytes = 4 << 20;

QThread *&answersThread() {
    static QThread *thread = nullptr;
    return thread;
}

// Ends with the application: a reply still open is dropped with its client.
void stopAnswersThread() {
    QThread *thread = std::exchange(answersThread(), nullptr);
    if (!thread)
        return;
    thread->quit();
    thread->wait();
    delete thread;
}

QThread *streamedAnswersThread() {
    if (!answersThread()) {
        auto *thread = new QThread();
        thread->setObjectName(QStringLiteral("rc answers"));
        thread->start();
        answersThread() = thread;
        qAddPostRoutine(stopAnswersThread);
    }
    return answersThread();
}

} // namespace

void RcStreamReader::Shared::shut() {
    const std::lock_guard lock(mutex);
    sink = nullptr;
}

RcStreamReader::RcStreamReader(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
    , m_catchUp(new QTimer(this)) {
    m_catchUp->setSingleShot(true);
    m_catchUp->setInterval(2);
    connect(m_catchUp, &QTimer::timeout, this, &RcStreamReader::readAvailable);
}

RcStreamReader::~RcStreamReader() {
    drop();
}

RcStreamReader *RcStreamReader::make(std::shared_ptr<Shared> shared) {
    auto *reader = new RcStreamReader(std::move(shared));
    reader->moveToThread(streamedAnswersThread());
    return reader;
}

void RcStreamReader::sendLater(QNetworkRequest request, QByteArray method,
                               std::optional<QByteArray> body, bool checkCertificates) {
    QMetaObject::invokeMethod(
        this,
        [this, request = std::move(request), method = std::move(method), body = std::move(body),
         checkCertificates] { send(request, method, body, checkCertificates); },
        Qt::QueuedConnection);
}

void RcStreamReader::send(const QNetworkRequest &request, const QByteArray &method,
                          const std::optional<QByteArray> &body, bool checkCertificates) {
    m_lease = RcClientPool::forThisThread().acquire(request.url(), checkCertificates);
    QNetworkAccessManager *client = m_lease.client();
    QNetworkReply *reply = body ? client->sendCustomRequest(request, method, *body)
                                : client->sendCustomRequest(request, method);
    m_reply = reply;
    reply->setReadBufferSize(kStreamBufferBytes);
    // Only a size set once the request has started reaches the thread that reads the socket
    // (see RcExchange::start).
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kStreamBufferBytes); }, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::metaDataChanged, this, &RcStreamReader::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &RcStreamReader::readAvailable);
    connect(reply, &QNetworkReply::finished, this, &RcStreamReader::onFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, &RcStreamReader::noteProgress);
    if (!checkCertificates)
        connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    if (reply->isFinished())
        onFinished();
}

void RcStreamReader::noteProgress(qint64 received) {
    m_shared->arrived.store(received);
    if (!m_shared->progressPending.exchange(true))
        Q_EMIT progressed();
}

void RcStreamReader::onMetaData() {
    if (m_stopped || !m_reply || m_headSeen)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    m_headSeen = true;
    m_toSink = status.toInt() == 200;
    // A declared size over the bound is refused before a byte of it is read.
    bool known = false;
    const qint64 declared =
        m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && declared > m_shared->maxAnswerBytes) {
        refuse();
        return;
    }
    // An empty first piece: the sink learns when the answer arrived, not when its first piece
    // got through (a listing logs it as the first byte).
    if (m_toSink) {
        const std::lock_guard lock(m_shared->mutex);
        if (m_shared->sink)
            m_shared->sink->write(QByteArray());
    }
    Q_EMIT headSeen();
}

void RcStreamReader::readAvailable() {
    while (!m_stopped && m_reply) {
        const qint64 ready = m_reply->bytesAvailable();
        if (ready <= 0)
            break;
        if (m_received + ready > m_shared->maxAnswerBytes) {
            refuse();
            return;
        }
        if (m_toSink && sinkIsBehind()) {
            m_catchUp->start();
            return;
        }
        const qint64 wanted = std::min(ready, kStreamPieceBytes);
        if (m_toSink) {
            QByteArray piece = m_reply->read(wanted);
            m_received += piece.size();
            const std::lock_guard lock(m_shared->mutex);
            if (!m_shared->sink) {
                // The exchange has given up on the answer.
                drop();
                return;
            }
            m_shared->sink->write(std::move(piece));
            const auto *stoppable = dynamic_cast<const StoppableAnswerSink *>(m_shared->sink);
            if (stoppable && stoppable->wantsNoMore()) {
                giveUp();
                return;
            }
        } else {
            const qsizetype at = m_body.size();
            m_body.resize(at + qsizetype(wanted));
            const qint64 got = m_reply->read(m_body.data() + at, wanted);
            m_body.resize(at + qsizetype(std::max<qint64>(got, 0)));
            m_received += std::max<qint64>(got, 0);
        }
    }
    if (!m_stopped && m_reply && m_replyFinished)
        end();
}

bool RcStreamReader::sinkIsBehind() {
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->sink && m_shared->sink->backlog() > kAnswerBacklogBytes;
}

void RcStreamReader::onFinished() {
    if (m_stopped || !m_reply)
        return;
    if (!m_headSeen)
        onMetaData();
    if (m_stopped)
        return;
    // What is left may wait for the sink to catch up: the end comes after the last piece.
    m_replyFinished = true;
    readAvailable();
}

void RcStreamReader::end() {
    QNetworkReply *reply = m_reply;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->error = reply->error();
        m_shared->errorString = reply->errorString();
        m_shared->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        m_shared->reason =
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        m_shared->body = std::exchange(m_body, QByteArray());
    }
    drop();
    Q_EMIT ended();
}

// The sink wants no more: the answer ends here, as one given up on, and so does its connection.
void RcStreamReader::giveUp() {
    m_shared->error = QNetworkReply::OperationCanceledError;
    m_shared->errorString = QStringLiteral("The answer was given up on while it arrived");
    drop();
    Q_EMIT ended();
}

void RcStreamReader::refuse() {
    drop();
    Q_EMIT tooLarge();
}

void RcStreamReader::drop() {
    m_stopped = true;
    m_catchUp->stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply.clear();
        reply->disconnect(this);
        const bool unfinished = !reply->isFinished();
        if (unfinished) {
            RcExchange::releaseMemoryOnceGone(reply);
            reply->abort();
        }
        reply->deleteLater();
        // Its connection may go on reading the rest of the answer: no request may queue
        // behind it.
        if (unfinished)
            m_lease.retire();
    }
    // The connection is free for the next request once its reply is gone.
    m_lease = RcClientPool::Lease();
}
