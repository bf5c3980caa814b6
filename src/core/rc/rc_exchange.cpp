#include "core/rc/rc_exchange.h"

#include "core/base/file_size_formatter.h"
#include "core/base/listing_worker.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/freed_memory.h"
#include "core/rc/api_support.h"
#include "core/rc/rc_server_gate.h"
#include "core/rc/server_responsiveness.h"
#include "core/rc/stoppable_answer_sink.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThreadPool>

#include <algorithm>

namespace {

// At most this much is taken off a reply per turn of the event loop: a listing of 100,000
// entries is a 20 MB answer that arrives in one burst, and copying it in one go held the window.
constexpr qint64 kPieceBytes = 1 << 20;
// What Qt may hold for us before it stops reading the socket: a fast server cannot fill the
// program's memory faster than the answer is taken.
constexpr qint64 kReplyBufferBytes = 4 << 20;
// Once an answer's body has begun, the server sends the rest as fast as the network takes it
// (rclone builds an answer whole before its first byte): a body that brings less than this in a
// stall's time will not end in any time the user waits, whatever the server says to a short
// question meanwhile.
constexpr qint64 kLeastBytesPerStall = 16 << 10;

API::ErrorKind classify(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        return API::ErrorKind::ssl;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return API::ErrorKind::socket;
    default:
        if (error >= QNetworkReply::ProxyConnectionRefusedError &&
            error <= QNetworkReply::UnknownProxyError)
            return API::ErrorKind::socket;
        return API::ErrorKind::other;
    }
}

// Network-level failures (before or while reading the answer), as opposed to HTTP statuses.
bool isTransportError(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// A server that cannot be reached is as silent as one that does not answer.
bool isUnreachable(QNetworkReply::NetworkError error) {
    return error == QNetworkReply::ConnectionRefusedError ||
           error == QNetworkReply::HostNotFoundError;
}

int seconds(std::chrono::milliseconds limit) {
    return int(std::max<qint64>(1, (limit.count() + 999) / 1000));
}

} // namespace

RcExchange::RcExchange(QByteArray method, QUrl url, API::Headers headers,
                       std::optional<QByteArray> body, API::SendOptions options)
    : m_method(std::move(method))
    , m_url(std::move(url))
    , m_headers(std::move(headers))
    , m_body(std::move(body))
    , m_options(std::move(options)) {
    m_readTimer.setSingleShot(true);
    m_readTimer.setInterval(0);
    connect(&m_readTimer, &QTimer::timeout, this, &RcExchange::readPiece);
    m_quietTimer.setSingleShot(true);
    connect(&m_quietTimer, &QTimer::timeout, this, &RcExchange::onQuietTooLong);
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &RcExchange::onStalled);
    m_rateTimer.setSingleShot(true);
    connect(&m_rateTimer, &QTimer::timeout, this, &RcExchange::checkRate);
}

RcExchange::~RcExchange() {
    // A request given up by its caller (its task destroyed) ends with it.
    dropReader();
    abortPending();
}

void RcExchange::start() {
    m_askedAt = ServerResponsiveness::Clock::now();
    // Every request passes here: our credentials go only to the server of ours that listens
    // at the address now, never to whoever took a dead server's port, nor to its successor.
    QByteArray authorization;
    for (const auto &header : m_headers)
        if (header.first.compare("Authorization", Qt::CaseInsensitive) == 0)
            authorization = header.second;
    if (!RcServerGate::allows(m_url, authorization)) {
        m_reply.errorKind = API::ErrorKind::socket;
        m_reply.error = AppLocalizations::of().rcloneServerStopped();
        finish();
        return;
    }
    // Credentials travel only in the header, never in the address (nor in Qt's error texts).
    m_url.setUserInfo(QString());
    const bool secure = m_url.scheme() == QLatin1String("https");
    const bool checkCertificates = !(m_options.disableSSLVerification && secure);
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Clients are shared between connections: nothing one server sets travels to another.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(0);
    for (const auto &header : m_headers)
        request.setRawHeader(header.first, header.second);
    if (!checkCertificates) {
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        request.setSslConfiguration(ssl);
    }

    if (m_options.sink && m_options.sink->takesPiecesOnAnyThread()) {
        startOffThread(std::move(request), checkCertificates);
        return;
    }

    m_lease = RcClientPool::forThisThread().acquire(m_url, checkCertificates);
    QNetworkAccessManager *client = m_lease.client();
    QNetworkReply *reply = m_body ? client->sendCustomRequest(request, m_method, *m_body)
                                  : client->sendCustomRequest(request, m_method);
    m_pending = reply;
    reply->setReadBufferSize(kReplyBufferBytes);
    // Qt tells the thread that reads the socket this size only once the request has started,
    // which for a request with a body is on the next turn of the event loop: set only before
    // that, it was lost, and such an answer was read as fast as the server sent it, whatever
    // the program took.
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kReplyBufferBytes); }, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::metaDataChanged, this, &RcExchange::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &RcExchange::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &RcExchange::onFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        m_arrived = received;
        progressed();
    });
    if (!checkCertificates)
        connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });

    if (m_options.headTimeLimit)
        m_quietTimer.start(m_options.headLimit.value_or(API::limits().head));
    m_stallTimer.start(API::limits().stall);
    m_sinceProgress.start();
    if (reply->isFinished())
        onFinished();
}

void RcExchange::startOffThread(QNetworkRequest request, bool checkCertificates) {
    m_shared = std::make_shared<RcStreamReader::Shared>();
    m_shared->sink = m_options.sink;
    m_shared->maxAnswerBytes = m_options.maxAnswerBytes;
    m_reader = RcStreamReader::make(m_shared);
    connect(m_reader, &RcStreamReader::headSeen, this, &RcExchange::onReaderHead);
    connect(m_reader, &RcStreamReader::progressed, this, &RcExchange::onReaderProgress);
    connect(m_reader, &RcStreamReader::ended, this, &RcExchange::onReaderEnded);
    connect(m_reader, &RcStreamReader::tooLarge, this, [this] {
        fail(API::ErrorKind::tooLarge,
             AppLocalizations::of().answerTooLarge(
                 FileSizeFormatter::readableFileSize(m_options.maxAnswerBytes)));
    });
    m_reader->sendLater(std::move(request), m_method, m_body, checkCertificates);

    if (m_options.headTimeLimit)
        m_quietTimer.start(m_options.headLimit.value_or(API::limits().head));
    m_stallTimer.start(API::limits().stall);
    m_sinceProgress.start();
}

void RcExchange::onReaderHead() {
    if (m_done || m_headSeen)
        return;
    m_headSeen = true;
    progressed();
    m_windowStart = arrivedBytes();
    m_rateTimer.start(API::limits().stall);
}

qint64 RcExchange::arrivedBytes() const {
    return m_shared ? m_shared->arrived.load() : m_arrived;
}

bool RcExchange::sinkIsBehind() const {
    return m_options.sink && m_options.sink->backlog() > 0;
}

void RcExchange::checkRate() {
    if (m_done || m_replyFinished)
        return;
    const qint64 arrived = arrivedBytes();
    const qint64 gained = arrived - std::exchange(m_windowStart, arrived);
    // A reader still behind holds the answer back itself: the server is not to blame.
    if (gained >= kLeastBytesPerStall || sinkIsBehind()) {
        m_quietWindows = 0;
        m_rateTimer.start(API::limits().stall);
        return;
    }
    // Nothing at all came: the stall's question first says whether the server itself is silent
    // (and marks it so); one that still answers is given a second window.
    if (gained <= 0 && (m_asking || ++m_quietWindows < 2)) {
        m_rateTimer.start(API::limits().stall);
        return;
    }
    const int limit = seconds(API::limits().stall);
    const AppLocalizations texts = AppLocalizations::of();
    fail(API::ErrorKind::timeout,
         gained <= 0 ? texts.answerStalled(limit)
                     : texts.answerTooSlow(FileSizeFormatter::readableFileSize(gained), limit));
}

void RcExchange::onReaderProgress() {
    m_shared->progressPending.store(false);
    if (!m_done)
        progressed();
}

void RcExchange::onReaderEnded() {
    if (m_done || !m_reader)
        return;
    m_replyFinished = true;
    m_quietTimer.stop();
    m_stallTimer.stop();
    m_rateTimer.stop();
    // Every piece is in the sink: the reader wrote them before it said so.
    m_shared->shut();
    const QNetworkReply::NetworkError error = m_shared->error;
    const QVariant status = m_shared->status;
    if (isTransportError(error) || !status.isValid() || status.toInt() <= 0) {
        m_reply.body = QByteArray();
        m_reply.errorKind =
            error == QNetworkReply::NoError ? API::ErrorKind::other : classify(error);
        m_reply.error = m_shared->errorString;
        if (m_reply.error.isEmpty())
            m_reply.error = QStringLiteral("No answer from the server");
        if (isUnreachable(error))
            ServerResponsiveness::instance()->recordSilence(m_url);
    } else {
        m_reply.body = std::move(m_shared->body);
        m_reply.status = status.toInt();
        m_reply.reason = m_shared->reason;
        ServerResponsiveness::instance()->recordAnswer(m_url, m_askedAt);
    }
    finish();
}

// Shuts the sink to the reader before anything else: once this returns, no piece reaches it.
void RcExchange::dropReader() {
    if (!m_reader)
        return;
    m_shared->shut();
    m_reader->disconnect(this);
    m_reader->deleteLater();
    m_reader = nullptr;
}

void RcExchange::progressed() {
    m_sinceProgress.restart();
    if (m_quietTimer.isActive())
        m_quietTimer.start();
    // While the server is being asked, its answer sets the next wait.
    if (!m_asking)
        m_stallTimer.start(API::limits().stall);
}

void RcExchange::onMetaData() {
    if (m_done || !m_pending || m_headSeen)
        return;
    const QVariant status = m_pending->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    m_headSeen = true;
    progressed();
    m_windowStart = m_arrived;
    m_rateTimer.start(API::limits().stall);
    m_toSink = m_options.sink && status.toInt() == 200;
    // A declared size over the bound is refused before a byte of it is read.
    bool known = false;
    const qint64 declared =
        m_pending->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && declared > m_options.maxAnswerBytes) {
        fail(API::ErrorKind::tooLarge,
             AppLocalizations::of().answerTooLarge(
                 FileSizeFormatter::readableFileSize(m_options.maxAnswerBytes)));
        return;
    }
    // An empty first piece marks when the answer arrived (see RcStreamReader::onMetaData).
    if (m_toSink)
        m_options.sink->write(QByteArray());
}

void RcExchange::onReadyRead() {
    if (!m_readTimer.isActive())
        m_readTimer.start(0);
}

void RcExchange::readPiece() {
    if (m_done || !m_pending)
        return;
    const qint64 ready = m_pending->bytesAvailable();
    if (ready > 0) {
        if (m_received + ready > m_options.maxAnswerBytes) {
            fail(API::ErrorKind::tooLarge,
                 AppLocalizations::of().answerTooLarge(
                     FileSizeFormatter::readableFileSize(m_options.maxAnswerBytes)));
            return;
        }
        const qint64 wanted = std::min(ready, kPieceBytes);
        if (m_toSink && m_options.sink->backlog() > kAnswerBacklogBytes) {
            // Its reader is behind: the answer waits in the network's buffers, not in ours.
            m_readTimer.start(2);
            return;
        }
        if (m_toSink) {
            QByteArray piece = m_pending->read(wanted);
            m_received += piece.size();
            m_options.sink->write(std::move(piece));
            const auto *stoppable = dynamic_cast<const StoppableAnswerSink *>(m_options.sink);
            if (stoppable && stoppable->wantsNoMore()) {
                // What came could not be read: the rest is not wanted, nor its connection.
                fail(API::ErrorKind::other,
                     QStringLiteral("The answer was given up on while it arrived"));
                return;
            }
        } else {
            QByteArray &body = m_reply.body;
            const qsizetype at = body.size();
            apisupport::roomForMore(body, qsizetype(wanted), m_options.maxAnswerBytes);
            body.resize(at + qsizetype(wanted));
            const qint64 got = m_pending->read(body.data() + at, wanted);
            body.resize(at + qsizetype(std::max<qint64>(got, 0)));
            m_received += std::max<qint64>(got, 0);
        }
    }
    if (m_pending->bytesAvailable() > 0)
        m_readTimer.start(0);
    else if (m_replyFinished)
        complete();
}

void RcExchange::onFinished() {
    if (m_done)
        return;
    m_replyFinished = true;
    m_quietTimer.stop();
    m_stallTimer.stop();
    m_rateTimer.stop();
    if (!m_headSeen)
        onMetaData();
    if (m_done)
        return;
    // What is left is taken a piece per turn too.
    readPiece();
}

void RcExchange::onQuietTooLong() {
    if (m_done)
        return;
    const int limit = seconds(m_options.headLimit.value_or(API::limits().head));
    const AppLocalizations texts = AppLocalizations::of();
    fail(API::ErrorKind::timeout,
         m_headSeen ? texts.answerStalled(limit) : texts.answerTimedOut(limit));
}

void RcExchange::onStalled() {
    if (m_done || m_asking)
        return;
    // The answer waits for our own reader (a listing thread busy on a loaded machine): the
    // server is not to blame and is not asked; the wait starts again.
    if (sinkIsBehind()) {
        m_stallTimer.start(API::limits().stall);
        return;
    }
    if (!m_options.liveness.isValid()) {
        fail(API::ErrorKind::timeout,
             AppLocalizations::of().answerStalled(seconds(API::limits().stall)));
        return;
    }
    m_asking = true;
    auto asking = ServerResponsiveness::instance()->stillAnswers(m_options.liveness, m_headers,
                                                                 m_options.disableSSLVerification);
    QCoro::connect(std::move(asking), this, [this](bool alive) {
        if (m_done) {
            m_asking = false;
            return;
        }
        if (!alive) {
            // Still asking while it fails: the question itself marked the server as silent.
            fail(API::ErrorKind::timeout, AppLocalizations::of().serverNotAnswering());
            m_asking = false;
            return;
        }
        m_asking = false;
        // Working, not silent: wait a whole stall again, from the last progress if it came
        // while the server was asked, else from its answer (never a tight loop of questions).
        const auto stall = API::limits().stall;
        const auto since = std::chrono::milliseconds(m_sinceProgress.elapsed());
        m_stallTimer.start(since < stall ? stall - since : stall);
    });
}

void RcExchange::fail(API::ErrorKind kind, const QString &error) {
    if (m_done)
        return;
    m_reply = API::Reply();
    m_reply.errorKind = kind;
    m_reply.error = error;
    if (kind == API::ErrorKind::timeout && !m_asking) {
        auto *servers = ServerResponsiveness::instance();
        if (!m_options.liveness.isValid() || m_options.liveness == m_url) {
            // A short question to the server itself went unanswered: the server is silent.
            servers->recordSilence(m_url);
        } else {
            // Other work may wait on one remote (rclone retrying a closed port): the server is
            // silent only when a short question to it goes unanswered too, which marks it.
            auto asking = servers->stillAnswers(m_options.liveness, m_headers,
                                                m_options.disableSSLVerification);
            QCoro::connect(std::move(asking), servers, [](bool) {});
        }
    } else if (kind == API::ErrorKind::tooLarge)
        ServerResponsiveness::instance()->recordAnswer(m_url, m_askedAt);
    dropReader();
    abortPending();
    finish();
}

void RcExchange::releaseMemoryOnceGone(QObject *reply) {
    // What an answer given up on filled (up to its bound) is handed back to the system, not kept
    // for the life of the program; off the caller's thread, which may be the window's.
    QObject::connect(reply, &QObject::destroyed,
                     [] { listingWorker().start([] { releaseFreedMemory(); }); });
}

void RcExchange::abortPending() {
    if (!m_pending)
        return;
    QNetworkReply *reply = m_pending;
    m_pending.clear();
    reply->disconnect(this);
    const bool unfinished = !reply->isFinished();
    if (unfinished)
        releaseMemoryOnceGone(reply);
    reply->abort();
    reply->deleteLater();
    // Its connection may go on reading the rest of the answer: no request may queue behind it.
    if (unfinished)
        m_lease.retire();
}

void RcExchange::complete() {
    if (m_done || !m_pending)
        return;
    QNetworkReply *reply = m_pending;
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(error) || !status.isValid() || status.toInt() <= 0) {
        m_reply.body = QByteArray();
        m_reply.errorKind =
            error == QNetworkReply::NoError ? API::ErrorKind::other : classify(error);
        m_reply.error = reply->errorString();
        if (m_reply.error.isEmpty())
            m_reply.error = QStringLiteral("No answer from the server");
        if (isUnreachable(error))
            ServerResponsiveness::instance()->recordSilence(m_url);
    } else {
        m_reply.status = status.toInt();
        m_reply.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        ServerResponsiveness::instance()->recordAnswer(m_url, m_askedAt);
    }
    reply->disconnect(this);
    reply->deleteLater();
    m_pending.clear();
    finish();
}

void RcExchange::finish() {
    m_done = true;
    dropReader();
    m_readTimer.stop();
    m_quietTimer.stop();
    m_stallTimer.stop();
    m_rateTimer.stop();
    // The connection is free for the next request once its reply is gone.
    m_lease = RcClientPool::Lease();
    Q_EMIT done();
}
