#include "core/rc/rc_stream_reader.h"

#include "core/base/listing_worker.h"
#include "core/platform/freed_memory.h"
#include "core/rc/api_support.h"
#include "core/rc/stoppable_answer_sink.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace {

// What the sink gets at a time: libcurl hands over 16 kB a call, and a 200 MB answer in pieces
// that small cost its reader a step each.
constexpr qsizetype kStreamPieceBytes = 1 << 20;
// What one read off the socket may take.
constexpr long kReceiveBufferBytes = 512 << 10;

QThread *&answersThread() {
    static QThread *thread = nullptr;
    return thread;
}

// Ends with the application: a transfer still open is dropped with its reader.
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

// The failure a transfer ended with, as the exchange reads it from a reply: the same kinds and
// texts whichever way the answer was read.
std::pair<QNetworkReply::NetworkError, QString> failureOf(CURLcode result, const char *detail,
                                                          const QByteArray &url) {
    switch (result) {
    case CURLE_COULDNT_CONNECT:
        return {QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused")};
    case CURLE_COULDNT_RESOLVE_HOST:
        return {QNetworkReply::HostNotFoundError,
                QStringLiteral("Host %1 not found").arg(QUrl(QString::fromUtf8(url)).host())};
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return {QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed")};
    case CURLE_OPERATION_TIMEDOUT:
        return {QNetworkReply::TimeoutError, QStringLiteral("Socket operation timed out")};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return {QNetworkReply::SslHandshakeFailedError,
                QStringLiteral("SSL handshake failed: %1")
                    .arg(QString::fromUtf8(*detail ? detail : curl_easy_strerror(result)))};
    case CURLE_UNSUPPORTED_PROTOCOL:
        return {QNetworkReply::ProtocolUnknownError,
                QStringLiteral("Protocol \"%1\" is unknown")
                    .arg(QUrl(QString::fromUtf8(url)).scheme())};
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return {QNetworkReply::ProtocolFailure, QStringLiteral("Error parsing reply")};
    default:
        return {QNetworkReply::UnknownNetworkError,
                QString::fromUtf8(*detail ? detail : curl_easy_strerror(result))};
    }
}

} // namespace

// One libcurl multi handle per thread of streamed answers, driven by the thread's event loop
// (socket notifiers and a timer), rather than a blocking transfer per request: answers read at
// once take turns on the one thread without waiting on each other (handing a piece to a sink is
// an append), and a stop removes its transfer at once, where a blocking transfer would notice
// only at its next progress call. Connections of ended transfers are kept for the next request.
class RcCurlMulti {
public:
    // Lives as long as the thread, with the connections it keeps.
    static std::shared_ptr<RcCurlMulti> forThisThread() {
        thread_local std::shared_ptr<RcCurlMulti> current(new RcCurlMulti());
        return current;
    }

    ~RcCurlMulti() {
        for (auto it = m_watches.begin(); it != m_watches.end(); ++it)
            forget(it.value());
        curl_multi_cleanup(m_multi);
    }

    void add(RcStreamReader *reader) {
        m_readers.append(reader);
        curl_multi_add_handle(m_multi, reader->m_easy);
    }

    void remove(RcStreamReader *reader) {
        m_readers.removeAll(reader);
        curl_multi_remove_handle(m_multi, reader->m_easy);
    }

    // After a paused transfer was resumed outside a turn: what it brought goes on now.
    void turn() { afterAction(); }

private:
    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    RcCurlMulti()
        : m_multi(curl_multi_init()) {
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &RcCurlMulti::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &RcCurlMulti::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    }

    static int onSocket(CURL *, curl_socket_t socket, int what, void *self, void *) {
        static_cast<RcCurlMulti *>(self)->watch(socket, what);
        return 0;
    }

    static int onTimer(CURLM *, long timeoutMs, void *self) {
        auto *multi = static_cast<RcCurlMulti *>(self);
        if (timeoutMs < 0)
            multi->m_timer.stop();
        else
            multi->m_timer.start(int(std::min<long>(timeoutMs, 24 * 3600 * 1000)));
        return 0;
    }

    // A notifier may be the one whose signal is being delivered: disabled now, deleted later.
    static void forget(Watch &watch) {
        for (QSocketNotifier *notifier : {watch.read, watch.write}) {
            if (!notifier)
                continue;
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        watch = Watch();
    }

    void watch(curl_socket_t socket, int what) {
        if (what == CURL_POLL_REMOVE) {
            auto it = m_watches.find(socket);
            if (it != m_watches.end()) {
                forget(it.value());
                m_watches.erase(it);
            }
            return;
        }
        Watch &watch = m_watches[socket];
        const auto want = [&](QSocketNotifier *&notifier, QSocketNotifier::Type type, bool on,
                              int event) {
            if (!on) {
                if (notifier)
                    notifier->setEnabled(false);
                return;
            }
            if (!notifier) {
                notifier = new QSocketNotifier(qintptr(socket), type);
                QObject::connect(notifier, &QSocketNotifier::activated,
                                 [this, socket, event] { act(socket, event); });
            }
            notifier->setEnabled(true);
        };
        want(watch.read, QSocketNotifier::Read, what & CURL_POLL_IN, CURL_CSELECT_IN);
        want(watch.write, QSocketNotifier::Write, what & CURL_POLL_OUT, CURL_CSELECT_OUT);
    }

    void act(curl_socket_t socket, int events) {
        int running = 0;
        curl_multi_socket_action(m_multi, socket, events, &running);
        afterAction();
    }

    void afterAction() {
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            // Copied first: the message goes with the handle once it is removed.
            CURL *easy = message->easy_handle;
            const CURLcode result = message->data.result;
            RcStreamReader *reader = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char **>(&reader));
            if (reader && m_readers.contains(reader))
                reader->onDone(int(result));
        }
        // A reader is removed from the list before it goes; one ended here may be removed.
        const QList<RcStreamReader *> readers = m_readers;
        for (RcStreamReader *reader : readers)
            if (m_readers.contains(reader))
                reader->afterTurn();
    }

    CURLM *m_multi;
    QTimer m_timer;
    QHash<curl_socket_t, Watch> m_watches;
    QList<RcStreamReader *> m_readers;
};

void RcStreamReader::Shared::shut() {
    const std::lock_guard lock(mutex);
    sink = nullptr;
}

RcStreamReader::RcStreamReader(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
    , m_catchUp(new QTimer(this)) {
    m_catchUp->setSingleShot(true);
    m_catchUp->setInterval(2);
    connect(m_catchUp, &QTimer::timeout, this, &RcStreamReader::catchUp);
}

RcStreamReader::~RcStreamReader() {
    drop();
}

RcStreamReader *RcStreamReader::make(std::shared_ptr<Shared> shared) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
    if (m_cut != Cut::none || m_easy)
        return;
    CURL *easy = curl_easy_init();
    m_easy = easy;
    // The exchange took the credentials out of the address: they travel only in the header,
    // and nothing here turns on libcurl's verbose log.
    m_url = request.url().toEncoded();
    m_method = method;
    curl_easy_setopt(easy, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Only our own server on this machine: no proxy from the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, checkCertificates ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, checkCertificates ? 2L : 0L);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    m_errorDetail = QByteArray(CURL_ERROR_SIZE, '\0');
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorDetail.data());
    curl_easy_setopt(
        easy, CURLOPT_HEADERFUNCTION, +[](char *data, size_t, size_t size, void *self) {
            return static_cast<RcStreamReader *>(self)->takeHeader(data, size);
        });
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char *data, size_t, size_t size, void *self) {
            return static_cast<RcStreamReader *>(self)->takeBody(data, size);
        });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

    // The request's own headers and no others of libcurl's choosing.
    curl_slist *headers = nullptr;
    bool typed = false;
    for (const QByteArray &name : request.rawHeaderList()) {
        typed = typed || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        headers = curl_slist_append(headers, (name + ": " + request.rawHeader(name)).constData());
    }
    headers = curl_slist_append(headers, "Accept:");
    headers = curl_slist_append(headers, "Expect:");
    if (!typed)
        headers = curl_slist_append(headers, "Content-Type:");
    m_headers = headers;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    if (body) {
        m_requestBody = *body;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_requestBody.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_requestBody.constData());
    } else if (method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    if (method != "POST" && method != "GET")
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_method.constData());

    m_piece.reserve(kStreamPieceBytes);
    m_multi = RcCurlMulti::forThisThread();
    m_multi->add(this);
}

size_t RcStreamReader::takeHeader(const char *data, size_t size) {
    if (m_cut != Cut::none)
        return 0;
    const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new head (after an interim one such as 100 Continue) starts over.
        const QList<QByteArray> parts = line.split(' ');
        m_status = parts.size() > 1 ? parts[1].toInt() : 0;
        const qsizetype space = line.indexOf(' ', line.indexOf(' ') + 1);
        m_reason = space > 0 ? line.mid(space + 1) : QByteArray();
        m_declared.reset();
        return size;
    }
    if (!line.isEmpty()) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 &&
            line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool known = false;
            const qint64 declared = line.mid(colon + 1).trimmed().toLongLong(&known);
            if (known)
                m_declared = declared;
        }
        return size;
    }
    if (m_status >= 200 && !m_headSeen)
        onHead();
    return m_cut == Cut::none ? size : 0;
}

void RcStreamReader::onHead() {
    m_headSeen = true;
    m_toSink = m_status == 200;
    // A declared size over the bound is refused before a byte of it is read.
    if (m_declared && *m_declared > m_shared->maxAnswerBytes) {
        m_cut = Cut::tooLarge;
        return;
    }
    // An empty first piece: the sink learns when the answer arrived, not when its first piece
    // got through (a listing logs it as the first byte).
    if (m_toSink) {
        const std::lock_guard lock(m_shared->mutex);
        if (m_shared->sink)
            m_shared->sink->write(QByteArray());
    }
    // Told once the bytes that came with the head are counted: the rate of the body is judged
    // from the head on, as from what had arrived by then.
    m_announceHead = true;
}

void RcStreamReader::noteProgress() {
    if (m_shared->arrived.exchange(m_received) != m_received &&
        !m_shared->progressPending.exchange(true))
        Q_EMIT progressed();
    if (std::exchange(m_announceHead, false))
        Q_EMIT headSeen();
}

size_t RcStreamReader::takeBody(const char *data, size_t size) {
    if (m_cut != Cut::none)
        return 0;
    if (m_received + qint64(size) > m_shared->maxAnswerBytes) {
        m_cut = Cut::tooLarge;
        return 0;
    }
    if (!m_toSink) {
        apisupport::roomForMore(m_body, qsizetype(size), m_shared->maxAnswerBytes);
        m_body.append(data, qsizetype(size));
        m_received += qint64(size);
        return size;
    }
    if (m_piece.size() + qsizetype(size) > kStreamPieceBytes) {
        if (!deliver()) {
            // The sink is behind: libcurl keeps this part and stops reading the socket until
            // the transfer is resumed.
            m_paused = true;
            m_catchUp->start();
            return CURL_WRITEFUNC_PAUSE;
        }
        if (m_cut != Cut::none)
            return 0;
    }
    m_piece.append(data, qsizetype(size));
    m_received += qint64(size);
    return size;
}

// Hands what waits to the sink unless the sink is behind; false while it is.
bool RcStreamReader::deliver() {
    if (m_piece.isEmpty())
        return true;
    const std::lock_guard lock(m_shared->mutex);
    if (!m_shared->sink) {
        // The exchange has given up on the answer.
        m_cut = Cut::gone;
        return true;
    }
    if (m_shared->sink->backlog() > kAnswerBacklogBytes)
        return false;
    QByteArray piece = std::exchange(m_piece, QByteArray());
    m_piece.reserve(kStreamPieceBytes);
    m_shared->sink->write(std::move(piece));
    const auto *stoppable = dynamic_cast<const StoppableAnswerSink *>(m_shared->sink);
    if (stoppable && stoppable->wantsNoMore())
        m_cut = Cut::givenUp;
    return true;
}

void RcStreamReader::afterTurn() {
    if (!m_easy)
        return;
    noteProgress();
    if (m_paused)
        return;
    if (m_toSink && !deliver())
        m_catchUp->start();
    if (m_cut == Cut::givenUp)
        giveUp();
    else if (m_cut == Cut::gone)
        drop();
}

void RcStreamReader::catchUp() {
    if (!m_easy)
        return;
    if (!deliver()) {
        m_catchUp->start();
        return;
    }
    if (m_cut == Cut::givenUp) {
        giveUp();
        return;
    }
    if (m_cut == Cut::gone) {
        drop();
        return;
    }
    if (m_transferDone) {
        end();
        return;
    }
    if (m_paused) {
        m_paused = false;
        // Hands libcurl's kept part to takeBody at once, which may pause again.
        curl_easy_pause(static_cast<CURL *>(m_easy), CURLPAUSE_CONT);
        m_multi->turn();
    }
}

void RcStreamReader::onDone(int result) {
    noteProgress();
    switch (m_cut) {
    case Cut::tooLarge:
        refuse();
        return;
    case Cut::givenUp:
        giveUp();
        return;
    case Cut::gone:
        drop();
        return;
    case Cut::none:
        break;
    }
    if (result != CURLE_OK) {
        endWithError(result);
        return;
    }
    if (!m_headSeen && m_status >= 200) {
        onHead();
        noteProgress();
    }
    // What is left may wait for the sink to catch up: the end comes after the last piece.
    m_transferDone = true;
    m_multi->remove(this);
    if (m_toSink && !deliver()) {
        m_catchUp->start();
        return;
    }
    catchUp();
}

void RcStreamReader::end() {
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->error = QNetworkReply::NoError;
        m_shared->errorString.clear();
        m_shared->status = m_status > 0 ? QVariant(m_status) : QVariant();
        m_shared->reason = m_reason;
        m_shared->body = std::exchange(m_body, QByteArray());
    }
    drop();
    Q_EMIT ended();
}

void RcStreamReader::endWithError(int result) {
    const auto [error, text] = failureOf(CURLcode(result), m_errorDetail.constData(), m_url);
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->error = error;
        m_shared->errorString = text;
        m_shared->status = QVariant();
        m_shared->body = QByteArray();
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
    if (m_cut == Cut::none && !m_transferDone)
        m_cut = Cut::gone;
    m_catchUp->stop();
    if (m_easy) {
        // Removed before it ends, a transfer closes its connection: the server gets to send
        // nothing more, and no later request waits behind it.
        const bool unfinished = !m_transferDone;
        if (m_multi)
            m_multi->remove(this);
        curl_easy_cleanup(static_cast<CURL *>(std::exchange(m_easy, nullptr)));
        // What an answer given up on filled goes back to the system, off this thread.
        if (unfinished)
            listingWorker().start([] { releaseFreedMemory(); });
    }
    if (m_headers)
        curl_slist_free_all(static_cast<curl_slist *>(std::exchange(m_headers, nullptr)));
    m_piece = QByteArray();
    m_body = QByteArray();
    m_multi.reset();
}
