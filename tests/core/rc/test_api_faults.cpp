#include "core/base/app_log.h"
#include "core/base/file_size_formatter.h"
#include "core/base/json_fields.h"
#include "core/platform/freed_memory.h"
#include "core/rc/api.h"
#include "core/rc/api_call_log.h"
#include "core/rc/app_context.h"
#include "core/rc/server_responsiveness.h"
#include "core/rc/stoppable_answer_sink.h"

#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/process_memory.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>

using namespace nimbara::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The largest receive and send buffers the kernel gives a TCP connection, together.
qint64 largestSocketBuffers() {
    qint64 total = 0;
    for (const char *path : {"/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/ipv4/tcp_wmem"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly))
            total += QString::fromLatin1(file.readAll())
                         .simplified()
                         .section(QLatin1Char(' '), 2, 2)
                         .toLongLong();
    }
    return total;
}

// A sink that takes its pieces on any thread, as a big listing's does: what it got, whether a
// piece came on the thread that sent the request, and whether one came after the answer.
class AnyThreadSink : public API::AnswerSink {
public:
    bool takesPiecesOnAnyThread() const override { return true; }
    void write(QByteArray piece) override {
        const std::lock_guard lock(m_mutex);
        if (m_closed)
            ++m_late;
        if (QThread::currentThread() == m_sender)
            m_onSenderThread = true;
        m_bytes.append(piece);
    }
    void close() {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    QByteArray bytes() {
        const std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    bool onSenderThread() {
        const std::lock_guard lock(m_mutex);
        return m_onSenderThread;
    }
    int late() {
        const std::lock_guard lock(m_mutex);
        return m_late;
    }

private:
    std::mutex m_mutex;
    QThread *m_sender = QThread::currentThread();
    QByteArray m_bytes;
    bool m_onSenderThread = false;
    bool m_closed = false;
    int m_late = 0;
};

} // namespace

// Faults a real rclone cannot be made to show: wrong statuses, silence, refusal, bad bodies.
class TestApiFaults : public QObject {
    Q_OBJECT

    FakeHttpServer m_fake;
    ConnectionInfo m_connection;

    bool logHas(const QString &text) const {
        for (const AppLogEntry &e : AppLogger::instance()->entries())
            if (e.message.contains(text))
                return true;
        return false;
    }
    QString logText() const {
        QStringList lines;
        for (const AppLogEntry &e : AppLogger::instance()->entries())
            lines << e.message;
        return lines.join('\n');
    }
    static FakeHttpServer::Response hang(FakeHttpServer::Mode mode = FakeHttpServer::Mode::Hang) {
        FakeHttpServer::Response r;
        r.mode = mode;
        return r;
    }

    static QCoro::Task<QString> aboutTimeoutText() {
        QString text;
        // named task: GCC 12 destroys temporaries in a co_await expression twice
        auto task = API::fetchRemoteAbout(QStringLiteral("photos"));
        try {
            co_await std::move(task);
        } catch (const ApiTimeoutError &e) {
            text = QString::fromUtf8(e.what());
        }
        co_return text;
    }

    // Paths the tests script one by one; a path's own response wins over "*".
    void setAll(const FakeHttpServer::Response &response) {
        m_fake.setResponse("*", response);
        for (const char *path :
             {"operations/fsinfo", "operations/about", "operations/publiclink", "operations/size",
              "options/get", "mount/types", "operations/mkdir", "core/command", "job/status"})
            m_fake.setResponse(path, response);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_fake.listen());
        m_connection = ConnectionInfo(false, false, QStringLiteral("fake"), m_fake.url(),
                                      QStringLiteral("u"), QStringLiteral("p"), true);
        const ConnectionInfo connection = m_connection;
        API::setConnectionSource([connection] { return std::optional(connection); });
    }

    void cleanupTestCase() { API::setConnectionSource({}); }

    void init() {
        apiCallLogProvider()->clear();
        AppLogger::instance()->clear();
        m_fake.clearRequests();
        setAll(FakeHttpServer::json(200, "{}"));
        // The program's own head limit: the fake server answers on this test's thread, and on a
        // busy machine a large answer's head can take longer than a shortened limit.
        API::setHeadTimeout(API::kDefaultHeadTimeout);
    }

    void requestForm() {
        QCoro::waitFor(API::getJobStatus(5));
        QCoro::waitFor(API::fetchRemoteItems());
        QCOMPARE(m_fake.requests().size(), 2);
        const auto status = m_fake.requests().at(0);
        QCOMPARE(status.method, QByteArray("POST"));
        QCOMPARE(status.path, QByteArray("/job/status"));
        QCOMPARE(status.body, QByteArray("{\"jobid\":5}"));
        QCOMPARE(status.headers.value("authorization"), "Basic " + QByteArray("u:p").toBase64());
        QCOMPARE(status.headers.value("content-type"), QByteArray("application/json"));
        const auto list = m_fake.requests().at(1);
        QCOMPARE(list.path, QByteArray("/config/listremotes"));
        QVERIFY(list.body.isEmpty());
        QVERIFY(!list.headers.contains("content-type"));
        QVERIFY(list.headers.contains("authorization"));
    }

    void bodiesKeepTheirKeyOrder() {
        API::SyncOptions options;
        options.maxSize = QStringLiteral("100");
        options.maxAge = QStringLiteral("7d");
        options.maxDepth = 2;
        options.checkers = 100000;
        QCoro::waitFor(API::syncCopyJob("a:", "b:", JobGroupType::copy, nullptr, options));
        QCoro::waitFor(API::syncCopyJob("a:", "b:", JobGroupType::copy, nullptr));
        QCoro::waitFor(API::deleteMultipleFilesJob("a", "", {"x.txt"}, nullptr));
        QCOMPARE(
            m_fake.requests().at(0).body,
            QByteArray(
                "{\"srcFs\":\"a:\",\"dstFs\":\"b:\",\"createEmptySrcDirs\":true,\"_async\":true,"
                "\"_config\":{\"Transfers\":4,\"Checkers\":1024,\"MultiThreadStreams\":4,"
                "\"Retries\":3,\"CheckSum\":false,\"MaxDepth\":2},"
                "\"_filter\":{\"MaxAge\":\"7d\",\"MaxSize\":\"100M\"}}"));
        QVERIFY(m_fake.requests().at(1).body.endsWith("\"_filter\":{}}"));
        QCOMPARE(m_fake.requests().at(2).body,
                 QByteArray(
                     "{\"fs\":\"a:\",\"remote\":\"\",\"_config\":{\"MaxDepth\":1},\"_async\":true,"
                     "\"_filter\":{\"IncludeRule\":[\"/x.txt\"]}}"));
    }

    void coreCommandArguments() {
        m_fake.setResponse("core/command",
                           FakeHttpServer::json(200, "{\"level\":\"notice\",\"msg\":\"ok\"}"));
        API::CommandRun run;
        run.src = "a:x";
        run.dst = "b:y";
        run.dryRun = true;
        run.resync = true; // ignored without bisync
        run.options.maxSize = "100";
        run.options.excludeRule = QStringList{"*.tmp"};
        const QString out =
            QCoro::waitFor(API::runSyncJobWithCoreCommand(run, JobGroupType::sync, nullptr));
        QCOMPARE(out, QStringLiteral("{\"level\":\"notice\",\"msg\":\"ok\"}"));
        const Json body = Json::parse(m_fake.requests().first().body.toStdString());
        QVERIFY(body["command"] == "sync");
        QVERIFY(body["returnType"] == "STREAM");
        QVERIFY(body["_async"] == false);
        QStringList args;
        for (const auto &a : body["arg"])
            args << QString::fromStdString(a.get<std::string>());
        QCOMPARE(args, QStringList({"a:x", "b:y", "--transfers=4", "--multi-thread-streams=4",
                                    "--checkers=8", "--retries=3", "--use-json-log=true",
                                    "--log-level=NOTICE", "--dry-run", "--max-size=100M",
                                    "--exclude=*.tmp"}));
    }

    void wrongStatuses() {
        QSignalSpy dialog(AppContext::instance(), &AppContext::networkErrorDialogRequested);
        setAll(FakeHttpServer::json(500, "{\"error\":\"boom\"}", "Internal Server Error"));
        auto *ctx = AppContext::instance();

        QCOMPARE(QCoro::waitFor(API::syncCopyJob("a:", "b:", JobGroupType::copy, ctx)), -1);
        QVERIFY(logHas("Failed to sync/copy. Status Code: 500"));
        auto entry = apiCallLogProvider()->state().first();
        QCOMPARE(entry.operation, QStringLiteral("Copy"));
        QCOMPARE(entry.status, OperationStatus::failed);
        QCOMPARE(entry.message, QStringLiteral("Status Code: 500"));
        QCOMPARE(dialog.size(), 1);

        QVERIFY(QCoro::waitFor(API::fetchRemoteDetails("photos")).empty());
        QVERIFY(logHas("Failed to fetch details for photos. Status Code: 500, Response: Internal "
                       "Server Error"));
        const RemoteAbout about = QCoro::waitFor(API::fetchRemoteAbout("photos"));
        QCOMPARE(about.free, -1);
        QVERIFY(logHas(
            "Failed to fetch about for photos. Status Code: 500, Response: Internal Server Error"));
        QVERIFY(!QCoro::waitFor(API::getFsInfo("photos")));
        QVERIFY(logHas(
            "Failed to fetch fsinfo for photos. Status Code: 500, Response: {\"error\":\"boom\"}"));

        QVERIFY(!QCoro::waitFor(API::unmount("/mnt/x", ctx)));
        QCOMPARE(apiCallLogProvider()->state().first().message, QStringLiteral("500"));
        QVERIFY(!QCoro::waitFor(API::unmountAllActiveMounts(ctx)));
        QCOMPARE(apiCallLogProvider()->state().first().message, QStringLiteral("Status Code: 500"));
        // Mounts never ask for the dialog.
        QCOMPARE(dialog.size(), 1);

        const GetVersionResult version = QCoro::waitFor(API::getVersion(m_connection, ctx));
        QVERIFY(version.success);
        QCOMPARE(version.statusCode, 500);
        QCOMPARE(version.message,
                 std::optional<QString>("Failed to getVersion. Response: {\"error\":\"boom\"}"));

        QCOMPARE(QCoro::waitFor(API::getPublicLink("photos", "a")), std::optional(QString()));
        QVERIFY(QCoro::waitFor(API::fetchMountTypes())["mountTypes"] == Json::array());
        QCOMPARE(QCoro::waitFor(API::coreStatsJob(3)), StatsItem());
    }

    void redirectIsAFailure() {
        FakeHttpServer::Response moved = FakeHttpServer::json(301, "{}", "Moved Permanently");
        moved.headers = {{"Location", (m_fake.url() + "/core/version").toUtf8()}};
        m_fake.setResponse("operations/mkdir", moved);
        QCOMPARE(
            QCoro::waitFor(API::createDirectoryJob("a", "b", JobGroupType::newFolder, nullptr)),
            -1);
        QCOMPARE(m_fake.requests().size(), 1);
    }

    void partialAnswers() {
        m_fake.setResponse("operations/fsinfo", FakeHttpServer::json(200, "{\"error\":\"nope\"}"));
        QVERIFY(!QCoro::waitFor(API::getFsInfo("photos")));
        QVERIFY(logHas("Error fetching fsinfo for photos: \"nope\""));
        m_fake.setResponse("operations/about", FakeHttpServer::json(200, "{\"error\":\"nope\"}"));
        QCOMPARE(QCoro::waitFor(API::fetchRemoteAbout("photos")).used, -1);
        QVERIFY(logHas("photos doesn't support about"));
        m_fake.setResponse("operations/publiclink", FakeHttpServer::json(200, "{}"));
        QCOMPARE(QCoro::waitFor(API::getPublicLink("photos", "a")), std::nullopt);
        m_fake.setResponse("operations/size", FakeHttpServer::json(200, "{\"count\":3}"));
        QCOMPARE(QCoro::waitFor(API::getSize("C:/", "Users")),
                 std::optional(API::SizeResult{0, 3}));
        QVERIFY(m_fake.requests().last().body.contains("\"C://Users\""));
        m_fake.setResponse("options/get", FakeHttpServer::json(200, "{\"vfs\":{}}"));
        m_fake.setResponse("mount/types", FakeHttpServer::json(500, "{}"));
        const Json options = QCoro::waitFor(API::fetchMountOptions());
        QVERIFY(options["vfs"].is_object());
        QVERIFY(options["mountTypes"] == Json::array());
        m_fake.setResponse("operations/mkdir", FakeHttpServer::json(200, "{}"));
        QCOMPARE(QCoro::waitFor(API::createDirectoryJob("a", "b", JobGroupType::newFolder,
                                                        AppContext::instance())),
                 0);
        QCOMPARE(apiCallLogProvider()->state().first().status, OperationStatus::success);
    }

    void malformedBodies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not json") << QByteArray("{not json");
        QTest::newRow("a list") << QByteArray("[1,2]");
        QTest::newRow("wrong kinds")
            << QByteArray("{\"id\":\"x\",\"jobid\":1.0,\"remotes\":[1],\"transferred\":{},"
                          "\"bytes\":\"x\",\"list\":3}");
        QTest::newRow("empty") << QByteArray();
    }
    void malformedBodies() {
        QFETCH(QByteArray, body);
        setAll(FakeHttpServer::json(200, body));
        auto *ctx = AppContext::instance();
        const JobStatus status = QCoro::waitFor(API::getJobStatus(9));
        QCOMPARE(status.id, 9);
        QVERIFY(!status.finished.value_or(true));
        QVERIFY(!status.success.value_or(true));
        QVERIFY(logHas("getJobStatus - Error: "));
        QCOMPARE(QCoro::waitFor(API::coreStatsJob(9)), StatsItem());
        QVERIFY(QCoro::waitFor(API::fetchTransferredJob(9)).isEmpty());
        QCOMPARE(QCoro::waitFor(API::syncCopyJob("a:", "b:", JobGroupType::copy, ctx)), -1);
        QCOMPARE(apiCallLogProvider()->state().first().status, OperationStatus::exception);
        QVERIFY(QCoro::waitFor(API::fetchRemoteItems()).isEmpty());
        QVERIFY(!QCoro::waitFor(API::getSize("a", "b")));
        QVERIFY(QCoro::waitFor(API::fetchMountList()).isEmpty());
        // An object of any keys is a valid options answer.
        if (!body.startsWith('{') || !Json::accept(body.toStdString()))
            QVERIFY(QCoro::waitFor(API::fetchMountOptions()).empty());
        if (!body.startsWith('{') || !Json::accept(body.toStdString()))
            QVERIFY(!QCoro::waitFor(API::getVersion(m_connection)).isWorking());
    }

    void refusedPort() {
        ConnectionInfo closed = m_connection;
        closed.remoteAddress = QStringLiteral("http://127.0.0.1:%1").arg(RcloneServer::freePort());
        QSignalSpy dialog(AppContext::instance(), &AppContext::networkErrorDialogRequested);
        const GetVersionResult r = QCoro::waitFor(API::getVersion(closed, AppContext::instance()));
        QVERIFY(!r.success);
        QCOMPARE(r.statusCode, 0);
        QCOMPARE(r.os, QStringLiteral("N/A"));
        QCOMPARE(r.rcloneVersion, QStringLiteral("N/A"));
        QVERIFY(logHas("❌ getVersion - Error: SocketException: "));
        QCOMPARE(apiCallLogProvider()->state().first().status, OperationStatus::exception);
        QCOMPARE(dialog.size(), 0);

        QCOMPARE(QCoro::waitFor(API::copyFileJob("a", "x", "b", "y", true, JobGroupType::copy,
                                                 AppContext::instance(), closed)),
                 -1);
        QVERIFY(logHas("copyFileJob - Error: "));
        QCOMPARE(dialog.size(), 1);
    }

    // Answers are taken off the reply a piece at a time; every byte must arrive once, in order,
    // whatever the size's relation to the piece.
    void largeAnswersArriveWhole_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("empty") << qsizetype(0);
        QTest::newRow("one byte") << qsizetype(1);
        QTest::newRow("piece - 1") << qsizetype((1 << 20) - 1);
        QTest::newRow("piece") << qsizetype(1 << 20);
        QTest::newRow("piece + 1") << qsizetype((1 << 20) + 1);
        QTest::newRow("several pieces") << qsizetype(5 * (1 << 20) + 7);
    }
    void largeAnswersArriveWhole() {
        QFETCH(qsizetype, size);
        QByteArray body(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            body[i] = char('a' + (i * 7919 + i / 251) % 26);
        m_fake.setResponse("operations/list", FakeHttpServer::json(200, body));
        const API::Reply reply = QCoro::waitFor(API::post("operations/list", Json::object()));
        QVERIFY(reply.isOk());
        QCOMPARE(reply.body.size(), size);
        QVERIFY(reply.body == body);
    }

    // An answer read off the sender's thread keeps every bound of one read on it: the body
    // goes whole to the sink (and only a status-200 body), an oversized answer is refused, a
    // stalled one is given up on, and no piece reaches the sink once the answer is back.
    void answerReadOffThreadKeepsItsBounds_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("errorKind");
        QTest::addColumn<QString>("error");
        const int none = int(API::ErrorKind::none);
        const int tooLarge = int(API::ErrorKind::tooLarge);
        const QString larger = QStringLiteral(
            "The server's answer is larger than 16 MB, more than this request can need; it was "
            "refused");
        QTest::newRow("several pieces") << "whole" << 200 << none << QString();
        QTest::newRow("empty") << "empty" << 200 << none << QString();
        QTest::newRow("refusal keeps its body") << "refusal" << 500 << none << QString();
        QTest::newRow("too large, declared") << "declared" << 0 << tooLarge << larger;
        QTest::newRow("too large, without end") << "endless" << 0 << tooLarge << larger;
        QTest::newRow("stalled, server silent") << "stalled" << 0 << int(API::ErrorKind::timeout)
                                                << QStringLiteral("The server is not answering");
    }
    void answerReadOffThreadKeepsItsBounds() {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(int, errorKind);
        QFETCH(QString, error);
        const API::Limits kept = API::limits();
        // Only the stall and the question nobody answers are short: the server is on this
        // thread, late on a busy machine, so no answer it gives is raced against a short limit.
        const bool stalled = kind == QLatin1String("stalled");
        API::setLimits(stalled ? API::Limits{kept.head, 200ms, 300ms} : API::Limits{});
        auto restore = qScopeGuard([kept] { API::setLimits(kept); });
        FakeHttpServer server;
        QVERIFY(server.listen());
        QByteArray body;
        FakeHttpServer::Response response;
        if (kind == QLatin1String("whole")) {
            body.resize(3 * (1 << 20) + 11);
            for (qsizetype i = 0; i < body.size(); ++i)
                body[i] = char('a' + (i * 7919 + i / 251) % 26);
            response = FakeHttpServer::json(200, body);
        } else if (kind == QLatin1String("empty")) {
            response = FakeHttpServer::json(200, body);
        } else if (kind == QLatin1String("refusal")) {
            body = "{\"error\":\"boom\",\"status\":500}";
            response = FakeHttpServer::json(500, body, "Internal Server Error");
        } else if (kind == QLatin1String("stalled")) {
            response = hang(FakeHttpServer::Mode::HeadThenHang);
        } else {
            response = FakeHttpServer::json(200, "{\"list\":[\"a\",");
            response.mode = FakeHttpServer::Mode::Stream;
            response.declareLength = kind == QLatin1String("declared");
            response.streamBytes = response.declareLength ? qint64(500) << 20 : -1;
        }
        server.setResponse("operations/list", response);
        server.setResponse("core/version", stalled ? hang() : FakeHttpServer::json(200, "{}"));
        ConnectionInfo connection = m_connection;
        connection.remoteAddress = server.url();
        AnyThreadSink sink;
        API::RequestOptions options;
        options.connection = connection;
        options.sink = &sink;
        options.maxAnswerBytes = qint64(16) << 20;
        // Real work: only the stall and the liveness question end it.
        options.headTimeLimit = !stalled;

        const API::Reply reply =
            QCoro::waitFor(API::post(QStringLiteral("operations/list"), Json::object(), options));
        sink.close();

        QCOMPARE(reply.status, status);
        QCOMPARE(int(reply.errorKind), errorKind);
        QCOMPARE(reply.error, error);
        if (status == 200) {
            QVERIFY(reply.body.isEmpty());
            QVERIFY(sink.bytes() == body);
        } else {
            QCOMPARE(reply.body, status == 500 ? body : QByteArray());
        }
        // A refusal's body and a size declared over the bound never reach it.
        if (kind == QLatin1String("refusal") || kind == QLatin1String("declared"))
            QVERIFY(sink.bytes().isEmpty());
        QVERIFY(sink.bytes().size() <= (16 << 20));
        QVERIFY(!sink.onSenderThread());

        QCOMPARE(sink.late(), 0);
        // The server is asked again at once, on a connection of its own or the kept one.
        server.setResponse("core/version", FakeHttpServer::json(200, "{}"));
        server.setResponse("operations/list", FakeHttpServer::json(200, "{\"list\":[]}"));
        AnyThreadSink next;
        options.sink = &next;
        const API::Reply again =
            QCoro::waitFor(API::post(QStringLiteral("operations/list"), Json::object(), options));
        QVERIFY2(again.isOk(), qPrintable(again.error));
        QCOMPARE(next.bytes(), QByteArray("{\"list\":[]}"));
        QCOMPARE(sink.late(), 0);
    }

    // A sink learns when the answer's head arrived, before any piece of its body: a listing
    // logs that as its first byte, not when its first piece got through to it.
    void sinkLearnsWhenTheAnswerArrived() {
        const API::Limits kept = API::limits();
        API::setLimits(API::Limits{kept.head, 300ms, 300ms});
        auto restore = qScopeGuard([kept] { API::setLimits(kept); });
        FakeHttpServer server;
        QVERIFY(server.listen());
        FakeHttpServer::Response head = FakeHttpServer::json(200, "");
        head.mode = FakeHttpServer::Mode::HeadThenHang;
        server.setResponse("operations/list", head);
        server.setResponse("core/version", hang());
        ConnectionInfo connection = m_connection;
        connection.remoteAddress = server.url();
        struct Arrivals : AnyThreadSink {
            std::atomic<int> writes = 0;
            void write(QByteArray piece) override {
                ++writes;
                AnyThreadSink::write(std::move(piece));
            }
        } sink;
        API::RequestOptions options;
        options.connection = connection;
        options.sink = &sink;
        options.headTimeLimit = false;
        const API::Reply reply =
            QCoro::waitFor(API::post(QStringLiteral("operations/list"), Json::object(), options));
        sink.close();
        // The head came, the body never did, and the server fell silent.
        QCOMPARE(reply.errorKind, API::ErrorKind::timeout);
        QCOMPARE(sink.writes.load(), 1);
        QVERIFY(sink.bytes().isEmpty());
        QVERIFY(!sink.onSenderThread());
    }

    // A reader busier than a stall (the listing thread of a loaded machine) holds the answer
    // back itself: the server is not asked whether it still answers, and a silent question
    // does not end an answer that was only waiting for us.
    void busyReaderIsNotTheServersSilence() {
        const API::Limits kept = API::limits();
        API::setLimits(API::Limits{kept.head, 300ms, 300ms});
        auto restore = qScopeGuard([kept] { API::setLimits(kept); });
        FakeHttpServer server;
        QVERIFY(server.listen());
        QByteArray body(3 * (1 << 20), 'x');
        body.prepend("{\"list\":\"");
        body.append("\"}");
        server.setResponse("operations/list", FakeHttpServer::json(200, body));
        server.setResponse("core/version", hang());
        ConnectionInfo connection = m_connection;
        connection.remoteAddress = server.url();
        // Busy for several stalls from the answer's head on, then takes everything at once.
        struct BusyReader : AnyThreadSink {
            mutable std::mutex mutex;
            QElapsedTimer since;
            qint64 backlog() const override {
                const std::lock_guard lock(mutex);
                return !since.isValid() || since.elapsed() < 2000 ? qint64(1) << 40 : 0;
            }
            void write(QByteArray piece) override {
                {
                    const std::lock_guard lock(mutex);
                    if (!since.isValid())
                        since.start();
                }
                AnyThreadSink::write(std::move(piece));
            }
        } sink;
        API::RequestOptions options;
        options.connection = connection;
        options.sink = &sink;
        options.headTimeLimit = false;
        const API::Reply reply =
            QCoro::waitFor(API::post(QStringLiteral("operations/list"), Json::object(), options));
        sink.close();
        QVERIFY2(reply.isOk(), qPrintable(reply.error));
        QVERIFY(sink.bytes() == body);
    }

    // A streamed answer is asked and fails as any other: the same request on the wire (no
    // header the other path does not send, none changed), and the same kind and text of
    // failure when the server cannot be reached or drops the connection.
    void streamedAnswersAreAskedAndFailAsOthers_data() {
        QTest::addColumn<QString>("server");
        QTest::newRow("answered") << "answered";
        QTest::newRow("a refused connection") << "refused";
        QTest::newRow("closed without an answer") << "closed";
        QTest::newRow("a refusal with its body") << "refusal";
    }
    void streamedAnswersAreAskedAndFailAsOthers() {
        QFETCH(QString, server);
        FakeHttpServer fake;
        QVERIFY(fake.listen());
        if (server == QLatin1String("closed"))
            fake.setResponse("operations/list", hang(FakeHttpServer::Mode::Close));
        else if (server == QLatin1String("refusal"))
            fake.setResponse("operations/list",
                             FakeHttpServer::json(500, "{\"error\":\"boom\"}", "Internal Error"));
        else
            fake.setResponse("operations/list", FakeHttpServer::json(200, "{\"list\":[]}"));
        ConnectionInfo connection = m_connection;
        connection.remoteAddress =
            server == QLatin1String("refused")
                ? QStringLiteral("http://127.0.0.1:%1").arg(RcloneServer::freePort())
                : fake.url();
        Json body = Json::object();
        body["fs"] = "src:";
        body["remote"] = "a b/ü";
        API::RequestOptions options;
        options.connection = connection;
        options.headTimeLimit = false;
        const API::Reply read = QCoro::waitFor(API::post("operations/list", body, options));
        AnyThreadSink sink;
        options.sink = &sink;
        const API::Reply streamed = QCoro::waitFor(API::post("operations/list", body, options));
        sink.close();

        QCOMPARE(int(streamed.errorKind), int(read.errorKind));
        QCOMPARE(streamed.error, read.error);
        QCOMPARE(streamed.status, read.status);
        QCOMPARE(streamed.reason, read.reason);
        if (streamed.status == 200)
            QCOMPARE(sink.bytes(), read.body);
        else
            QCOMPARE(streamed.body, read.body);
        if (server == QLatin1String("refused"))
            QCOMPARE(streamed.errorKind, API::ErrorKind::socket);
        if (server == QLatin1String("refused"))
            return;
        // A connection closed before any answer may be tried once more, on either path.
        QVERIFY(fake.requests().size() >= 2);
        const FakeHttpServer::Request &fromReply = fake.requests().first();
        const FakeHttpServer::Request &fromStream = fake.requests().last();
        QCOMPARE(fromStream.method, fromReply.method);
        QCOMPARE(fromStream.path, fromReply.path);
        QCOMPARE(fromStream.body, fromReply.body);
        QVERIFY(fromStream.headers.contains("authorization"));
        for (auto it = fromStream.headers.begin(); it != fromStream.headers.end(); ++it)
            QVERIFY2(fromReply.headers.value(it.key()) == it.value(),
                     qPrintable(QString::fromLatin1(it.key() + ": " + it.value())));
    }

    // A reader that is behind holds the answer back at the connection: while it takes nothing,
    // the server gets to send no more than the socket buffers and a piece or two, however
    // large the answer, whether its size is declared or it comes in chunks (as rclone sends a
    // listing); once it reads again, the rest arrives.
    void readerBehindHoldsTheAnswerBack_data() {
        QTest::addColumn<bool>("declared");
        QTest::newRow("size declared") << true;
        QTest::newRow("in chunks") << false;
    }
    void readerBehindHoldsTheAnswerBack() {
        QFETCH(bool, declared);
        const API::Limits kept = API::limits();
        API::setLimits({});
        auto restore = qScopeGuard([kept] { API::setLimits(kept); });
        const qint64 size = qint64(96) << 20;
        FloodingHttpServer server(declared ? FloodingHttpServer::Body::Declared
                                           : FloodingHttpServer::Body::Endless,
                                  "{\"list\":\"", "x", size);
        QVERIFY(server.listen());
        ConnectionInfo connection = m_connection;
        connection.remoteAddress = server.url();
        // Behind for a second from the answer's head on; meanwhile no piece may come. An answer
        // in chunks has no end: the reader wants no more once it got as much as the other.
        struct Held : API::AnswerSink, StoppableAnswerSink {
            const FloodingHttpServer *server = nullptr;
            qint64 enough = 0;
            mutable std::mutex mutex;
            QElapsedTimer since;
            mutable qint64 sentWhileHeld = -1;
            std::atomic<qint64> bytes = 0;
            std::atomic<qint64> writtenWhileHeld = 0;
            bool takesPiecesOnAnyThread() const override { return true; }
            bool wantsNoMore() const override { return bytes >= enough; }
            bool held() const { return !since.isValid() || since.elapsed() < 1000; }
            qint64 backlog() const override {
                const std::lock_guard lock(mutex);
                if (held())
                    return qint64(1) << 40;
                if (sentWhileHeld < 0)
                    sentWhileHeld = server->bytesSent();
                return 0;
            }
            void write(QByteArray piece) override {
                const std::lock_guard lock(mutex);
                if (!since.isValid())
                    since.start();
                else if (held())
                    writtenWhileHeld += piece.size();
                bytes += piece.size();
            }
        } sink;
        sink.server = &server;
        sink.enough = declared ? size + 1 : size;
        API::RequestOptions options;
        options.connection = connection;
        options.sink = &sink;
        options.headTimeLimit = false;
        options.maxAnswerBytes = qint64(1) << 30;
        const API::Reply reply =
            QCoro::waitFor(API::post("operations/list", Json::object(), options));
        if (declared) {
            QVERIFY2(reply.isOk(), qPrintable(reply.error));
            QCOMPARE(sink.bytes.load(), size);
        } else {
            QVERIFY(sink.bytes.load() >= size);
        }
        // What the kernel may hold of a connection on this machine (its largest receive and send
        // buffers: a receive buffer grows while the reader keeps up), and a piece or two.
        const qint64 slack = std::max(qint64(24) << 20, largestSocketBuffers() + (qint64(8) << 20));
        qInfo("while the reader was behind, the server sent %lld MB, the reader got %lld bytes "
              "(allowed: %lld MB)",
              sink.sentWhileHeld >> 20, sink.writtenWhileHeld.load(), slack >> 20);
        QVERIFY2(sink.sentWhileHeld >= 0 && sink.sentWhileHeld <= slack,
                 qPrintable(QString::number(sink.sentWhileHeld)));
        QCOMPARE(sink.writtenWhileHeld.load(), 0);
    }

    // Streamed answers read at once do not wait on each other, and one whose reader wants no
    // more ends its connection at once, not at a limit of its own.
    void streamedAnswersRunSideBySide() {
        const API::Limits kept = API::limits();
        API::setLimits({30s, 600s, 10s});
        auto restore = qScopeGuard([kept] { API::setLimits(kept); });
        FloodingHttpServer trickle(FloodingHttpServer::Body::Trickle, "{\"list\":[", "{}");
        QVERIFY(trickle.listen());
        FakeHttpServer quick;
        QVERIFY(quick.listen());
        QByteArray body(3 * (1 << 20), 'x');
        body.prepend("{\"list\":\"");
        body.append("\"}");
        quick.setResponse("operations/list", FakeHttpServer::json(200, body));
        ConnectionInfo slow = m_connection;
        slow.remoteAddress = trickle.url();
        ConnectionInfo fast = m_connection;
        fast.remoteAddress = quick.url();

        struct Stoppable : AnyThreadSink, StoppableAnswerSink {
            std::atomic<bool> stop = false;
            bool wantsNoMore() const override { return stop; }
        } slowSink;
        API::RequestOptions options;
        options.connection = slow;
        options.sink = &slowSink;
        options.headTimeLimit = false;
        QCoro::Task<API::Reply> endless = API::post("operations/list", Json::object(), options);
        QTRY_VERIFY_WITH_TIMEOUT(trickle.bytesSent() > 0, 20000);

        // Answered whole while the endless answer still arrives.
        AnyThreadSink fastSink;
        options.connection = fast;
        options.sink = &fastSink;
        const API::Reply reply =
            QCoro::waitFor(API::post("operations/list", Json::object(), options));
        QVERIFY2(reply.isOk(), qPrintable(reply.error));
        QVERIFY(fastSink.bytes() == body);
        QCOMPARE(trickle.connectionsAccepted(), 1);

        slowSink.stop = true;
        const API::Reply given = QCoro::waitFor(std::move(endless));
        slowSink.close();
        QVERIFY(!given.answered());
        QTRY_COMPARE_WITH_TIMEOUT(trickle.connectionsOpen(), 0, 20000);
        QCOMPARE(slowSink.late(), 0);
    }

    // What an earlier program left running is settled on the server's jobs: a job is known to
    // run or to have ended only from an answer (a status, a refusal, an ended job's output too
    // large to read); a question the server left unanswered is asked again, and never taken
    // for an ended job.
    void runningJobsAreKnownOnlyFromAnswers_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("tries");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QList<qint64>>("running");
        QTest::newRow("running") << "running" << 1 << true << QList<qint64>{7};
        QTest::newRow("not found") << "not found" << 1 << true << QList<qint64>{};
        QTest::newRow("finished") << "finished" << 1 << true << QList<qint64>{};
        QTest::newRow("ended, its output too large") << "large" << 1 << true << QList<qint64>{};
        QTest::newRow("dropped once, then running")
            << "dropped once" << 2 << true << QList<qint64>{7};
        QTest::newRow("never answered") << "dropped" << 2 << false << QList<qint64>{};
        QTest::newRow("list never answered") << "list dropped" << 2 << false << QList<qint64>{};
    }
    void runningJobsAreKnownOnlyFromAnswers() {
        QFETCH(QString, status);
        QFETCH(int, tries);
        QFETCH(bool, known);
        QFETCH(QList<qint64>, running);
        FakeHttpServer::Response dropped;
        dropped.mode = FakeHttpServer::Mode::Close;
        const FakeHttpServer::Response runs = FakeHttpServer::json(
            200, R"({"id":7,"group":"job/7","startTime":"2026-12-18T05:00:00.000000000Z",)"
                 R"("finished":false,"success":false,"error":"","duration":1.5,"output":null})");
        m_fake.setResponse("job/list", status == QLatin1String("list dropped")
                                           ? dropped
                                           : FakeHttpServer::json(200, R"({"jobids":[7]})"));
        if (status == QLatin1String("running")) {
            m_fake.setResponse("job/status", runs);
        } else if (status == QLatin1String("not found")) {
            m_fake.setResponse(
                "job/status", FakeHttpServer::json(500, R"({"error":"job not found","status":500})",
                                                   "Internal Server Error"));
        } else if (status == QLatin1String("finished")) {
            m_fake.setResponse(
                "job/status",
                FakeHttpServer::json(200, R"({"id":7,"startTime":"2026-12-18T05:00:00Z",)"
                                          R"("endTime":"2026-12-18T05:01:00Z","finished":true,)"
                                          R"("success":true,"output":{}})"));
        } else if (status == QLatin1String("large")) {
            m_fake.setResponse("job/status",
                               FakeHttpServer::json(200, R"({"id":7,"finished":true,"output":")" +
                                                             QByteArray(1 << 20, 'x') + R"("})"));
        } else {
            m_fake.setResponse("job/status", dropped);
        }
        QMetaObject::Connection later;
        if (status == QLatin1String("dropped once"))
            later = connect(&m_fake, &FakeHttpServer::requestReceived, this, [this, runs] {
                if (m_fake.requestCount(QStringLiteral("job/status")) >= 2)
                    m_fake.setResponse("job/status", runs);
            });
        auto unhook = qScopeGuard([later] { QObject::disconnect(later); });
        const std::optional<API::RunningJobs> found =
            QCoro::waitFor(API::runningJobsOnceAnswered(tries));
        QCOMPARE(found.has_value(), known);
        if (!found)
            return;
        QList<qint64> ids;
        for (const API::RunningJob &job : found->jobs)
            ids.append(job.id);
        QCOMPARE(ids, running);
        if (!running.isEmpty()) {
            QCOMPARE(found->jobs.first().group, QStringLiteral("job/7"));
            QCOMPARE(found->jobs.first().startTime,
                     QStringLiteral("2026-12-18T05:00:00.000000000Z"));
        }
        QCOMPARE(found->connection->remoteAddress, m_connection.remoteAddress);
    }

    // A refused answer holds up no later request, on either read path: the refused answer's
    // connection may still be read for a while, and a request queued behind it waited until
    // its limit ran out (for an answer without end). A few rounds, as a server that sends one
    // oversized answer tends to send more, and as the hold-up came only now and then.
    void refusedAnswerHoldsUpNoLaterRequest_data() {
        QTest::addColumn<bool>("offThread");
        QTest::addColumn<bool>("declared");
        QTest::newRow("read on the sender's thread, without end") << false << false;
        QTest::newRow("read on the sender's thread, size declared") << false << true;
        QTest::newRow("read off the sender's thread, without end") << true << false;
        QTest::newRow("read off the sender's thread, size declared") << true << true;
    }
    void refusedAnswerHoldsUpNoLaterRequest() {
        QFETCH(bool, offThread);
        QFETCH(bool, declared);
        // Sizes, not time limits, are under test: a held-up request runs into the head limit.
        const API::Limits kept = API::limits();
        API::setLimits({});
        auto restore = qScopeGuard([kept] { API::setLimits(kept); });
        FakeHttpServer server;
        QVERIFY(server.listen());
        FakeHttpServer::Response oversized = FakeHttpServer::json(200, "{\"list\":[\"a\",");
        oversized.mode = FakeHttpServer::Mode::Stream;
        oversized.declareLength = declared;
        oversized.streamBytes = declared ? qint64(500) << 20 : -1;
        ConnectionInfo connection = m_connection;
        connection.remoteAddress = server.url();

        for (int round = 0; round < 5; ++round) {
            server.setResponse("operations/list", oversized);
            AnyThreadSink sink;
            API::RequestOptions options;
            options.connection = connection;
            options.sink = offThread ? &sink : nullptr;
            options.maxAnswerBytes = qint64(16) << 20;
            const API::Reply refused = QCoro::waitFor(
                API::post(QStringLiteral("operations/list"), Json::object(), options));
            sink.close();
            QCOMPARE(refused.errorKind, API::ErrorKind::tooLarge);

            // The next request to the same server is answered at once.
            server.setResponse("operations/list", FakeHttpServer::json(200, "{\"list\":[]}"));
            AnyThreadSink next;
            options.sink = offThread ? &next : nullptr;
            const API::Reply again = QCoro::waitFor(
                API::post(QStringLiteral("operations/list"), Json::object(), options));
            QVERIFY2(again.isOk(),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(again.error)));
            QCOMPARE(offThread ? next.bytes() : again.body, QByteArray("{\"list\":[]}"));
            QCOMPARE(sink.late(), 0);
        }
    }

    void silentServerHitsTheHeadLimit() {
        API::setHeadTimeout(300ms);
        setAll(hang());
        const GetVersionResult r =
            QCoro::waitFor(API::getVersion(m_connection, AppContext::instance()));
        QVERIFY(!r.success);
        QVERIFY(logHas("❌ getVersion - Error: Request timed out"));
        QCOMPARE(apiCallLogProvider()->state().first().operation,
                 QStringLiteral("getVersion timed out"));

        // The one error that reaches a caller.
        QCOMPARE(QCoro::waitFor(aboutTimeoutText()),
                 QStringLiteral("Failed to fetch data for photos within the given time"));
        QCOMPARE(QCoro::waitFor(API::moveFileJob("a", "x", "b", "y", JobGroupType::move, nullptr)),
                 -1);
        QVERIFY(!QCoro::waitFor(API::getJobStatus(1)).finished.value_or(true));
    }

    // A hostile server's answer to a small question: refused once it passes the command's
    // bound, whether its size is declared or not, and whether it ends or not. The window keeps
    // turning while it arrives, and neither the program's memory nor what it reads grows with
    // what the server sends.
    void oversizedAnswersAreRefused_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("declared");
        QTest::newRow("500 MB, size declared") << qint64(500) * (1 << 20) << true;
        QTest::newRow("500 MB, size not declared") << qint64(500) * (1 << 20) << false;
        QTest::newRow("without end") << qint64(-1) << false;
    }
    void oversizedAnswersAreRefused() {
        // Sizes, not time limits, are under test: the short head limit the silence tests use
        // would cut off a large answer that pauses on a loaded machine.
        const API::Limits kept = API::limits();
        API::setLimits({});
        auto restore = qScopeGuard([kept] { API::setLimits(kept); });
        QFETCH(qint64, bytes);
        QFETCH(bool, declared);
        FakeHttpServer hostile;
        QVERIFY(hostile.listen());
        FakeHttpServer::Response endless = FakeHttpServer::json(200, "{\"remotes\":[\"a\",");
        endless.mode = FakeHttpServer::Mode::Stream;
        endless.streamBytes = bytes;
        endless.declareLength = declared;
        hostile.setResponse("config/listremotes", endless);
        ConnectionInfo connection = m_connection;
        connection.remoteAddress = hostile.url();
        API::RequestOptions options;
        options.connection = connection;

        const qint64 limit = API::answerLimit(QStringLiteral("config/listremotes"));
        QCOMPARE(limit, qint64(16) << 20);
        const qint64 before = residentBytes();
        int turns = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
        ticker.start();
        const API::Reply reply =
            QCoro::waitFor(API::post(QStringLiteral("config/listremotes"), std::nullopt, options));
        ticker.stop();
        const qint64 grown = residentBytes() - before;

        QCOMPARE(reply.errorKind, API::ErrorKind::tooLarge);
        QCOMPARE(reply.error, QStringLiteral("The server's answer is larger than 16 MB, more than "
                                             "this request can need; it was refused"));
        QVERIFY(reply.body.isEmpty());
        // Read a piece per turn of the event loop, never in one go.
        if (!declared)
            QVERIFY2(turns >= 8, qPrintable(QString::number(turns)));
        // The refusal stops the reading: what the server got to send stays far below what it
        // offered. Not tight: Qt's network thread, the reply buffer and the loopback socket
        // buffers take some tens of MB off a fast sender before the bound is seen.
        QVERIFY2(hostile.bytesStreamed() < (128 << 20),
                 qPrintable(QString::number(hostile.bytesStreamed())));
        QVERIFY2(grown < (96 << 20), qPrintable(QString::number(grown)));
        // A refused answer is no silence: the server still counts as answering.
        QVERIFY(ServerResponsiveness::instance()->isAnswering(hostile.url()));

        // The same server through the remote list: nothing, and a short log line.
        AppLogger::instance()->clear();
        QVERIFY(QCoro::waitFor(API::fetchRemoteItems(connection)).isEmpty());
        QVERIFY(logHas(QStringLiteral("fetchRemoteItems - Error: The server's answer is larger")));
    }

    // Every request path holds its bound while a hostile server's answer arrives as fast as
    // a separate process sends it (or drips without end), ends the connection once it refuses,
    // and gives the memory back: a request with a body once let Qt read such an answer into
    // memory as fast as it came (gigabytes), however little the program took of it.
    void floodedAnswersAreRefusedAndCut_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("body");
        QTest::addColumn<bool>("toSink");
        // The listing may be large: a smaller bound keeps the case short, the mechanism is the
        // same.
        QTest::addColumn<qint64>("limit");
        const qint64 small = qint64(16) << 20;
        const qint64 polled = qint64(1) << 20;
        const struct {
            const char *path;
            bool toSink;
            qint64 limit;
        } paths[] = {
            {"operations/about", false, small},
            {"operations/list", true, qint64(32) << 20},
            {"operations/list", false, qint64(32) << 20},
            {"job/status", false, 256 << 10},
            {"config/providers", false, small},
            {"config/listremotes", false, small},
            {"core/stats", false, polled},
            {"core/transferred", false, polled},
        };
        const struct {
            const char *name;
            FloodingHttpServer::Body body;
        } bodies[] = {{"endless", FloodingHttpServer::Body::Endless},
                      {"declared too large", FloodingHttpServer::Body::Declared},
                      {"drip", FloodingHttpServer::Body::Drip}};
        for (const auto &path : paths)
            for (const auto &body : bodies)
                QTest::addRow("%s%s, %s", path.path, path.toSink ? " (read off-thread)" : "",
                              body.name)
                    << QString::fromLatin1(path.path) << int(body.body) << path.toSink
                    << path.limit;
        // The poll of a copy in progress asks for the whole status, with the command's bound.
        for (const auto &body : bodies)
            QTest::addRow("job/status of a copy in progress, %s", body.name)
                << QStringLiteral("job/status") << int(body.body) << false << polled;
    }
    void floodedAnswersAreRefusedAndCut() {
        QFETCH(QString, path);
        QFETCH(int, body);
        QFETCH(bool, toSink);
        QFETCH(qint64, limit);
        const auto kind = FloodingHttpServer::Body(body);
        // Sizes, not time limits, are under test.
        const API::Limits kept = API::limits();
        API::setLimits({});
        auto restore = qScopeGuard([kept] { API::setLimits(kept); });
        const bool drip = kind == FloodingHttpServer::Body::Drip;
        // A drip of about 8 MB/s: never a stall, and the bound is reached in a few seconds.
        FloodingHttpServer hostile(kind, "{\"list\":[", drip ? QByteArray(40 << 10, 'x') : "x",
                                   qint64(500) << 20);
        QVERIFY(hostile.listen());
        ConnectionInfo connection = m_connection;
        connection.remoteAddress = hostile.url();
        // What the program itself asks on the paths that have a caller of their own.
        if (path == QLatin1String("job/status"))
            QCOMPARE(API::answerLimit(path), qint64(1) << 20);
        else if (path != QLatin1String("operations/list"))
            QCOMPARE(API::answerLimit(path), limit);

        releaseFreedMemory();
        const qint64 before = memoryInUse();
        const bool peakReset = resetPeakMemory();
        MemoryPeakSampler sampler(before, 20);
        // Nothing read off-thread reaches this sink: it counts, and keeps nothing.
        struct Counting : API::AnswerSink {
            std::atomic<qint64> bytes = 0;
            bool takesPiecesOnAnyThread() const override { return true; }
            void write(QByteArray piece) override { bytes += piece.size(); }
        } counting;
        bool refused = false;
        if (path == QLatin1String("operations/about")) {
            const RemoteAbout about =
                QCoro::waitFor(API::fetchRemoteAbout(QStringLiteral("photos"), connection));
            refused = about.used < 0 && logHas(QStringLiteral("larger than 16 MB"));
        } else if (path == QLatin1String("job/status") && limit > (256 << 10)) {
            const JobStatus status = QCoro::waitFor(API::getJobStatus(7, connection));
            refused = !status.finished.value_or(true) && logHas(QStringLiteral("larger than 1 MB"));
        } else if (path == QLatin1String("job/status")) {
            // The monitor's question whether a job still runs: no usable answer, not running.
            // That it was refused shows below, in what the server got to send.
            refused = !QCoro::waitFor(API::isJobRunning(7, connection));
        } else if (path == QLatin1String("config/listremotes")) {
            QVERIFY(QCoro::waitFor(API::fetchRemoteItems(connection)).isEmpty());
            refused = logHas(QStringLiteral("larger than 16 MB"));
        } else {
            API::RequestOptions options;
            options.connection = connection;
            options.headTimeLimit = path != QLatin1String("operations/list");
            options.maxAnswerBytes = limit;
            options.sink = toSink ? &counting : nullptr;
            const API::Reply reply = QCoro::waitFor(API::post(path, Json::object(), options));
            refused = reply.errorKind == API::ErrorKind::tooLarge;
        }
        QVERIFY2(refused, qPrintable(logText()));
        QVERIFY(counting.bytes <= limit);

        // The connection is ended, and nothing more is read once it is.
        QTRY_COMPARE_WITH_TIMEOUT(hostile.connectionsOpen(), 0, 20000);
        const qint64 sent = hostile.bytesSent();
        // Not tight: what the socket buffers on both ends and Qt's read buffer hold.
        const qint64 slack = qint64(24) << 20;
        QVERIFY2(sent <= limit + slack, qPrintable(QString::number(sent)));
        // While it arrived, memory held to what the path keeps (a reply's body up to its bound,
        // and what extending it may take beside it) and the buffers; once refused it goes back.
        const qint64 peak = peakSince(peakReset, sampler.stop());
        const bool released = memoryBackWithin(before, (qint64(16) << 20));
        const qint64 after = memoryInUse();
        qInfo("bound %lld MB, server sent %lld MB; program %lld MB before, peak %lld MB, %lld MB "
              "after the request",
              limit >> 20, sent >> 20, before >> 20, peak >> 20, after >> 20);
        QVERIFY2(peak - before <= (toSink ? 0 : limit + limit / 8) + slack,
                 qPrintable(QStringLiteral("%1 MB more at most").arg((peak - before) >> 20)));
        QVERIFY2(released, qPrintable(QStringLiteral("%1 MB kept").arg((after - before) >> 20)));
    }

    // The short answers the job monitor reads whole (a job's status, the server's jobs, a job's
    // figures and finished transfers) hold a few kB. A hostile server's answer to one costs a
    // small fixed bound while it arrives and while it is read, also when it fits the bound and
    // is then found no JSON (a text that never closes, which reading holds a second time), is
    // refused or failed with its reason, and the memory goes back once the request ended.
    void shortAnswersCostLittle_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withinBound");
        for (const char *path : {"job/status", "job/list", "core/stats", "core/transferred"}) {
            QTest::addRow("%s, without end", path) << QString::fromLatin1(path) << false;
            QTest::addRow("%s, a text that fills the bound", path)
                << QString::fromLatin1(path) << true;
        }
    }
    void shortAnswersCostLittle() {
        QFETCH(QString, path);
        QFETCH(bool, withinBound);
        const API::Limits kept = API::limits();
        API::setLimits({});
        auto restore = qScopeGuard([kept] { API::setLimits(kept); });
        const qint64 limit = API::answerLimit(path);
        FloodingHttpServer hostile(withinBound ? FloodingHttpServer::Body::Declared
                                               : FloodingHttpServer::Body::Endless,
                                   "{\"error\":\"", "x", limit - 64);
        QVERIFY(hostile.listen());
        ConnectionInfo connection = m_connection;
        connection.remoteAddress = hostile.url();
        AppLogger::instance()->clear();

        releaseFreedMemory();
        const qint64 before = memoryInUse();
        const bool peakReset = resetPeakMemory();
        MemoryPeakSampler sampler(before);
        if (path == QLatin1String("job/status"))
            QVERIFY(!QCoro::waitFor(API::getJobStatus(7, connection)).finished.value_or(true));
        else if (path == QLatin1String("job/list"))
            QVERIFY(QCoro::waitFor(API::listJobIds(connection)).isEmpty());
        else if (path == QLatin1String("core/stats"))
            QVERIFY(!QCoro::waitFor(API::coreStatsJob(7, connection)).bytes.has_value());
        else
            QVERIFY(QCoro::waitFor(API::fetchTransferredJob(7, connection)).isEmpty());
        const qint64 peak = peakSince(peakReset, sampler.stop());
        // A refused answer's connection is ended (one that ended may stay for the next request).
        if (!withinBound)
            QTRY_COMPARE_WITH_TIMEOUT(hostile.connectionsOpen(), 0, 20000);
        const bool released = memoryBackWithin(before, (qint64(8) << 20));
        const qint64 after = memoryInUse();
        qInfo("bound %lld kB, server sent %lld kB; program %lld MB before, peak %lld MB, %lld MB "
              "after the request",
              limit >> 10, hostile.bytesSent() >> 10, before >> 20, peak >> 20, after >> 20);

        // The reason is in the log: too large, or no JSON.
        QVERIFY2(logHas(withinBound ? QStringLiteral("Invalid JSON")
                                    : QStringLiteral("larger than %1")
                                          .arg(FileSizeFormatter::readableFileSize(limit))),
                 qPrintable(logText()));
        QVERIFY2(limit <= (qint64(4) << 20), qPrintable(QString::number(limit)));
        QVERIFY2(peak - before < (qint64(16) << 20),
                 qPrintable(QStringLiteral("%1 MB more at most").arg((peak - before) >> 20)));
        QVERIFY2(released, qPrintable(QStringLiteral("%1 MB kept").arg((after - before) >> 20)));
    }

    // An answer whose head came and whose body then trickles (a byte every 200 ms) never ends in
    // any time a user waits: it is
    // given up on after a stall's time with its reason, for short questions and real work alike,
    // and its connection is ended.
    void tricklingAnswersAreTold_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("work");
        QTest::addColumn<bool>("toSink");
        QTest::newRow("short question") << QStringLiteral("config/listremotes") << false << false;
        QTest::newRow("listing") << QStringLiteral("operations/list") << true << false;
        QTest::newRow("listing read off-thread")
            << QStringLiteral("operations/list") << true << true;
        QTest::newRow("job status") << QStringLiteral("job/status") << true << false;
    }
    void tricklingAnswersAreTold() {
        QFETCH(QString, path);
        QFETCH(bool, work);
        QFETCH(bool, toSink);
        const API::Limits kept = API::limits();
        API::setLimits({30s, 1s, 1s});
        auto restore = qScopeGuard([kept] { API::setLimits(kept); });
        FloodingHttpServer hostile(FloodingHttpServer::Body::Trickle, "{\"list\":[", "{}");
        QVERIFY(hostile.listen());
        ConnectionInfo connection = m_connection;
        connection.remoteAddress = hostile.url();
        struct Counting : API::AnswerSink {
            std::atomic<qint64> bytes = 0;
            bool takesPiecesOnAnyThread() const override { return true; }
            void write(QByteArray piece) override { bytes += piece.size(); }
        } counting;
        API::RequestOptions options;
        options.connection = connection;
        options.headTimeLimit = !work;
        options.sink = toSink ? &counting : nullptr;
        QElapsedTimer waited;
        waited.start();
        const API::Reply reply = QCoro::waitFor(API::post(path, Json::object(), options));
        qInfo("a trickling answer to %s was given up on after %lld ms: %s", qPrintable(path),
              waited.elapsed(), qPrintable(reply.error));
        QCOMPARE(reply.errorKind, API::ErrorKind::timeout);
        QVERIFY2(reply.error.startsWith(
                     QStringLiteral("The server's answer arrives too slowly to ever finish: ")),
                 qPrintable(reply.error));
        QVERIFY2(reply.error.endsWith(QStringLiteral(" in the last 1 seconds")),
                 qPrintable(reply.error));
        QTRY_COMPARE_WITH_TIMEOUT(hostile.connectionsOpen(), 0, 10000);
    }

    // Error texts and log lines quote a short excerpt of a long answer, never all of it.
    void errorTextsQuoteAnExcerpt() {
        // Sizes, not time limits, are under test: the short head limit the silence tests use
        // would cut off a large answer that pauses on a loaded machine.
        const API::Limits kept = API::limits();
        API::setLimits({});
        auto restore = qScopeGuard([kept] { API::setLimits(kept); });
        const QByteArray huge = "{\"error\":\"" + QByteArray(4 << 20, 'x') + "\"}";
        setAll(FakeHttpServer::json(500, huge, "Internal Server Error"));
        m_fake.setResponse("config/listremotes", FakeHttpServer::json(200, "<html>" + huge));
        // An unterminated text: the parser's message quotes all of it as its last token.
        m_fake.setResponse("job/status",
                           FakeHttpServer::json(200, "{\"a\":\"" + QByteArray(4 << 20, 'y')));
        QVERIFY(!QCoro::waitFor(API::getJobStatus(1)).finished.value_or(true));
        QVERIFY(logHas(QStringLiteral("getJobStatus - Error: ")));
        QVERIFY(!QCoro::waitFor(API::getFsInfo("photos")));
        QVERIFY(QCoro::waitFor(API::fetchRemoteItems()).isEmpty());
        const GetVersionResult version = QCoro::waitFor(API::getVersion(m_connection));
        QCOMPARE(version.statusCode, 500);
        QVERIFY(version.message->size() < 1000);
        QVERIFY2(version.message->contains(QStringLiteral("(4194316 bytes)")),
                 qPrintable(version.message->left(300)));
        QVERIFY(logHas(QStringLiteral("Failed to fetch fsinfo for photos. Status Code: 500")));
        QVERIFY(logHas(QStringLiteral("fetchRemoteItems - Failed to parse JSON")));
        for (const AppLogEntry &e : AppLogger::instance()->entries())
            QVERIFY2(e.message.size() < 1000, qPrintable(e.message.left(300)));
        for (const auto &entry : apiCallLogProvider()->state())
            QVERIFY(entry.message.size() < 1000);
    }

    void excerptCutsAtACharacterBoundary() {
        // 199 ASCII bytes, then a three-byte character across the 200-byte cut.
        const QByteArray body = QByteArray(199, 'a') + "€" + QByteArray(50, 'b');
        const QString excerpt = API::bodyExcerpt(body);
        QCOMPARE(excerpt, QString(199, QLatin1Char('a')) + QStringLiteral("… (252 bytes)"));
        QCOMPARE(API::bodyExcerpt("short"), QStringLiteral("short"));
    }

    // One kept connection carries request after request, as rclone keeps them open.
    void connectionsAreKept() {
        FakeHttpServer kept;
        kept.setKeepAlive(true);
        QVERIFY(kept.listen());
        kept.setResponse("*", FakeHttpServer::json(200, "{\"remotes\":[\"a\"]}"));
        ConnectionInfo connection = m_connection;
        connection.remoteAddress = kept.url();
        for (int i = 0; i < 30; ++i)
            QCOMPARE(QCoro::waitFor(API::fetchRemoteItems(connection)), QStringList{"a"});
        QCOMPARE(kept.requestCount("config/listremotes"), 30);
        QCOMPARE(kept.connectionCount(), 1);
    }

    // A server that accepts and never answers is marked as not answering; its next answer
    // clears the mark.
    void silentServerIsMarked() {
        FakeHttpServer quiet;
        QVERIFY(quiet.listen());
        quiet.setResponse("*", hang());
        ConnectionInfo connection = m_connection;
        connection.remoteAddress = quiet.url();
        const API::Limits before = API::limits();
        API::setLimits({300ms, 200ms, 300ms});
        auto restore = qScopeGuard([before] { API::setLimits(before); });
        QSignalSpy changed(ServerResponsiveness::instance(), &ServerResponsiveness::changed);
        // A short question meets the head limit; the remote list waits while the server is
        // asked whether it still answers.
        QVERIFY(!QCoro::waitFor(API::getVersion(connection)).isWorking());
        QVERIFY(logHas(QStringLiteral("getVersion - Error: Request timed out")));
        QVERIFY(QCoro::waitFor(API::fetchRemoteItems(connection)).isEmpty());
        QVERIFY(logHas(QStringLiteral("fetchRemoteItems - Error: The server is not answering")));
        QVERIFY(!ServerResponsiveness::instance()->isAnswering(quiet.url()));
        QVERIFY(ServerResponsiveness::instance()->isAnswering(m_fake.url()));
        QCOMPARE(changed.size(), 1);
        // The answer that clears the mark must not race the shortened limits on a busy machine.
        API::setLimits(before);
        quiet.setResponse("*", FakeHttpServer::json(200, "{\"remotes\":[]}"));
        QCoro::waitFor(API::fetchRemoteItems(connection));
        QVERIFY(ServerResponsiveness::instance()->isAnswering(quiet.url()));
        QCOMPARE(changed.size(), 2);
    }

    // A request that waits in vain (rclone retrying one remote at a closed port) marks its
    // server as not answering only when a short question to the server itself goes unanswered
    // too.
    void slowRequestMarksOnlyASilentServer_data() {
        QTest::addColumn<bool>("serverAnswers");
        QTest::newRow("the server answers a short question") << true;
        QTest::newRow("the server is silent") << false;
    }

    void slowRequestMarksOnlyASilentServer() {
        QFETCH(bool, serverAnswers);
        // Never deleted: its requests stay open until the process ends.
        auto *server = new FakeHttpServer();
        QVERIFY(server->listen());
        server->setResponse("operations/about", hang());
        server->setResponse("core/version",
                            serverAnswers ? FakeHttpServer::json(200, "{}") : hang());
        ConnectionInfo connection = m_connection;
        connection.remoteAddress = server->url();
        const API::Limits before = API::limits();
        // The question's answer comes from this thread: it keeps the program's limit when the
        // server answers.
        API::setLimits({300ms, before.stall, serverAnswers ? before.ping : 300ms});
        auto restore = qScopeGuard([before] {
            API::setLimits(before);
            ServerResponsiveness::instance()->reset();
        });
        API::RequestOptions options;
        options.connection = connection;
        const API::Reply about = QCoro::waitFor(
            API::post(QStringLiteral("operations/about"), Json{{"fs", "slow:"}}, options));
        QCOMPARE(about.errorKind, API::ErrorKind::timeout);
        QTRY_VERIFY(server->requestCount(QStringLiteral("core/version")) >= 1);
        // Joins the question under way (or asks one like it) and returns once it is decided.
        QCoro::waitFor(ServerResponsiveness::instance()->stillAnswers(
            QUrl(server->url() + QStringLiteral("/core/version")), API::httpHeader(connection),
            false));
        QCOMPARE(ServerResponsiveness::instance()->isAnswering(server->url()), serverAnswers);
    }

    // An answer to a question asked before the server was marked (a flood refused late, a slow
    // answer) says nothing of the server since: the mark stays until a later question is
    // answered.
    void answerAskedBeforeTheMarkLeavesIt() {
        ServerResponsiveness *record = ServerResponsiveness::instance();
        const QUrl url(QStringLiteral("http://127.0.0.1:9/core/version"));
        const auto asked = ServerResponsiveness::Clock::now();
        record->recordSilence(url);
        record->recordAnswer(url, asked);
        QVERIFY(!record->isAnswering(url.toString()));
        record->recordAnswer(url);
        QVERIFY(record->isAnswering(url.toString()));
        record->reset();
    }

    // A short question whose body stops coming is given up on; real work waits as long as the
    // server still answers a short question, and ends once it does not.
    void workWaitsWhileTheServerAnswers() {
        const API::Limits before = API::limits();
        // The server is in this thread: on a busy machine its answers can come hundreds of
        // milliseconds late. Its head must beat the head limit and its answered questions the
        // question limit, or a silence is reported that did not happen; only the stall, which
        // nothing answers, is short.
        API::setLimits({1000ms, 200ms, before.ping});
        auto restore = qScopeGuard([before] { API::setLimits(before); });
        // Never deleted: its requests stay open until the process ends.
        auto *silent = new FakeHttpServer();
        QVERIFY(silent->listen());
        silent->setResponse("job/status", hang(FakeHttpServer::Mode::HeadThenHang));
        silent->setResponse("core/command", hang());
        silent->setResponse("core/version", FakeHttpServer::json(200, "{}"));
        ConnectionInfo connection = m_connection;
        connection.remoteAddress = silent->url();
        API::RequestOptions options;
        options.connection = connection;

        const API::Reply status =
            QCoro::waitFor(API::post("job/status", Json{{"jobid", 1}}, options));
        QCOMPARE(status.errorKind, API::ErrorKind::timeout);
        QCOMPARE(status.error,
                 QStringLiteral("The server stopped sending its answer: nothing arrived for 1 "
                                "seconds"));

        options.headTimeLimit = false;
        const int asked = silent->requestCount("core/version");
        auto run = std::make_shared<std::optional<API::Reply>>();
        QCoro::connect(API::post("core/command", Json::object(), options), this,
                       [run](const API::Reply &reply) { *run = reply; });
        // Each silent stall asks the server; while it answers, the run goes on.
        QTRY_VERIFY_WITH_TIMEOUT(silent->requestCount("core/version") >= asked + 3, 20000);

        QVERIFY(!run->has_value());
        QVERIFY(ServerResponsiveness::instance()->isAnswering(silent->url()));

        // Unanswered questions are given up on quickly now.
        API::setLimits({1000ms, 200ms, 300ms});
        silent->setResponse("core/version", hang());
        QTRY_VERIFY_WITH_TIMEOUT(run->has_value(), 20000);
        QCOMPARE((*run)->errorKind, API::ErrorKind::timeout);
        QCOMPARE((*run)->error, QStringLiteral("The server is not answering"));
        QVERIFY(!ServerResponsiveness::instance()->isAnswering(silent->url()));
        ServerResponsiveness::instance()->reset();
    }
};

NIMBARA_TEST_MAIN(TestApiFaults)
#include "test_api_faults.moc"
