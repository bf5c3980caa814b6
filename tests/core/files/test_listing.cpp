#include "core/base/app_log.h"
#include "core/files/folder_listing.h"
#include "core/files/folder_listing_session.h"
#include "core/files/listing_reader.h"
#include "core/files/remote_usage.h"
#include "core/model/file_item.h"
#include "core/platform/freed_memory.h"
#include "core/rc/api.h"
#include "core/rc/api_call_log.h"
#include "core/rc/app_context.h"
#include "support/fake_clock.h"

#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/process_memory.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace nimbara::test;

namespace {

// A folder with one file and one sub-folder, as operations/list gives it.
constexpr const char *kEntries =
    R"({"list":[{"IsDir":false,"MimeType":"text/plain","ModTime":"2024-01-01T00:00:00Z",)"
    R"("Name":"n.txt","Path":"d/n.txt","Size":3},{"IsDir":true,"MimeType":)"
    R"("inode/directory","ModTime":"2024-01-01T00:00:00Z","Name":"sub","Path":"d/sub",)"
    R"("Size":-1}]})";

} // namespace

// The folder listing against a real rclone (entries, links, hostile names, cache, stale
// answers) and against a scripted server (retries and their waits).
class TestListing : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    FakeHttpServer m_fake;
    ConnectionInfo m_rclone;
    ConnectionInfo m_fakeConnection;

    static FileItemPtr folder(const QString &remote, const QString &path) {
        FileItemPtr item = FileItem::make(true, QStringLiteral("inode/directory"), QString(),
                                          path.section(QLatin1Char('/'), -1), path, -1);
        item->Remote = remote;
        item->remoteItem = std::make_shared<RemoteItem>(remote, QStringLiteral("alias"));
        return item;
    }

    static QStringList names(const QList<FileItemPtr> &items) {
        QStringList result;
        for (const FileItemPtr &item : items) {
            result.append(item->Name);
        }
        result.sort();
        return result;
    }

    static QStringList logLines(const QString &level, const QString &prefix) {
        QStringList lines;
        for (const AppLogEntry &entry : AppLogger::instance()->entries()) {
            if (entry.level == level && entry.message.startsWith(prefix)) {
                lines.append(entry.message);
            }
        }
        return lines;
    }

    int listRequests() const {
        int count = 0;
        for (const auto &request : m_fake.requests()) {
            count += request.path.endsWith("operations/list") ? 1 : 0;
        }
        return count;
    }

    FetchChildOptions onFake(FetchChildOptions options = {}) const {
        options.connection = m_fakeConnection;
        return options;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        QVERIFY(m_fake.listen());
        m_rclone = ConnectionInfo(false, false, QStringLiteral("test"), m_server.url(),
                                  m_server.user(), m_server.password(), true);
        m_fakeConnection =
            ConnectionInfo(false, false, QStringLiteral("fake"), m_fake.url(), {}, {}, false);
        const ConnectionInfo connection = m_rclone;
        API::setConnectionSource([connection] { return std::optional(connection); });

        const QString src = m_server.srcDir();
        RcloneServer::writeFile(src + "/docs/a.txt", "aaa");
        RcloneServer::writeFile(src + "/docs/b.pdf", "%PDF");
        RcloneServer::writeFile(src + "/docs/sub/c.txt", "c");
        QDir().mkpath(src + "/docs/empty");
        for (const char *name : {"*", "[1].txt", "a:b c.txt", "..x", "{x}?.txt"}) {
            RcloneServer::writeFile(src + "/hostile/" + name, "h");
        }
        QDir().mkpath(src + "/hostile/dir with spaces");
    }

    void cleanupTestCase() { API::setConnectionSource({}); }

    void init() {
        AppLogger::instance()->clear();
        apiCallLogProvider()->clear();
        folder_listing::clearCache();
        folder_listing::setClock(nullptr);
        RemoteUsage::instance()->setClock(nullptr);
        RemoteUsage::instance()->forget();
        m_fake.clearRequests();
    }

    void listsAndLinksEntries_data() {
        QTest::addColumn<bool>("dirsOnly");
        QTest::addColumn<bool>("filesOnly");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("everything")
            << false << false << QStringList{"a.txt", "b.pdf", "empty", "sub"};
        QTest::newRow("folders only") << true << false << QStringList{"empty", "sub"};
        QTest::newRow("files only") << false << true << QStringList{"a.txt", "b.pdf"};
    }

    void listsAndLinksEntries() {
        QFETCH(bool, dirsOnly);
        QFETCH(bool, filesOnly);
        QFETCH(QStringList, expected);
        const FileItemPtr docs = folder(QStringLiteral("src"), QStringLiteral("docs"));
        FetchChildOptions options;
        options.filesOnly = filesOnly;
        const QList<FileItemPtr> items =
            QCoro::waitFor(fetchChildFileItems(docs, dirsOnly, options));
        QCOMPARE(names(items), expected);
        for (const FileItemPtr &item : items) {
            QCOMPARE(item->parent, docs);
            QCOMPARE(item->Remote, std::optional<QString>(QStringLiteral("src")));
            QCOMPARE(item->remoteItem, docs->remoteItem);
            QVERIFY(item->Path.startsWith(QStringLiteral("docs/")));
            // The local backend has no object ids: the path stands in for it.
            QCOMPARE(item->ID, std::optional<QString>(item->Path));
        }
        QVERIFY(logLines(QStringLiteral("error"), QString()).isEmpty());
    }

    void listsRootAndHostileNames() {
        const QList<FileItemPtr> root =
            QCoro::waitFor(fetchChildFileItems(folder(QStringLiteral("src"), QString()), false));
        QCOMPARE(names(root), (QStringList{"docs", "hostile"}));

        const QList<FileItemPtr> hostile = QCoro::waitFor(
            fetchChildFileItems(folder(QStringLiteral("src"), QStringLiteral("hostile")), false));
        QCOMPARE(names(hostile),
                 (QStringList{"*", "..x", "[1].txt", "a:b c.txt", "dir with spaces", "{x}?.txt"}));
    }

    // rclone replaces the bytes of a name that are not UTF-8: such entries are marked, entries
    // that really hold U+FFFD are not.
    void namesThatAreNotUtf8AreMarked() {
        const QByteArray folderPath = QFile::encodeName(m_server.srcDir()) + "/bytes";
        QDir().mkpath(QFile::decodeName(folderPath));
        for (const QByteArray &raw : {QByteArray("bad\xff"
                                                 "dir"),
                                      QByteArray("real\xef\xbf\xbd")})
            QVERIFY(::mkdir((folderPath + '/' + raw).constData(), 0700) == 0);
        const QList<FileItemPtr> items = QCoro::waitFor(
            fetchChildFileItems(folder(QStringLiteral("src"), QStringLiteral("bytes")), false));
        QCOMPARE(items.size(), 2);
        for (const FileItemPtr &item : items)
            QCOMPARE(item->nameNotUtf8, item->Name.startsWith(QLatin1String("bad")));
        for (const QByteArray &raw : {QByteArray("bad\xff"
                                                 "dir"),
                                      QByteArray("real\xef\xbf\xbd")})
            ::rmdir((folderPath + '/' + raw).constData());
        QDir(QFile::decodeName(folderPath)).removeRecursively();
    }

    void hashTypeAsksForHashes() {
        FetchChildOptions options;
        options.hashType = QStringLiteral("md5");
        options.filesOnly = true;
        const QList<FileItemPtr> items = QCoro::waitFor(fetchChildFileItems(
            folder(QStringLiteral("src"), QStringLiteral("docs")), false, options));
        QCOMPARE(items.size(), 2);
        for (const FileItemPtr &item : items) {
            QVERIFY(item->Hashes);
            QVERIFY(item->Hashes->contains(QStringLiteral("md5")));
        }
        QCOMPARE(items.first()->Hashes->value(QStringLiteral("md5")).size(), 32);
    }

    void listOptionsKeepTheirOrder() {
        QCOMPARE(QString::fromStdString(folder_listing::listOptions(true, false, {}).dump()),
                 QStringLiteral(R"({"showOrigIDs":true,"showHash":false,"dirsOnly":true,)"
                                R"("filesOnly":false})"));
        QCOMPARE(QString::fromStdString(
                     folder_listing::listOptions(false, true, QStringLiteral("md5")).dump()),
                 QStringLiteral(R"({"showOrigIDs":true,"showHash":true,"dirsOnly":false,)"
                                R"("filesOnly":true,"hashTypes":["md5"]})"));
    }

    void folderWithoutRemoteSendsNothing() {
        FileItemPtr noRemote = folder(QStringLiteral("x"), QStringLiteral("docs"));
        noRemote->Remote.reset();
        const auto items = QCoro::waitFor(fetchChildFileItems(noRemote, false, onFake()));
        QVERIFY(items.isEmpty());
        QCOMPARE(listRequests(), 0);
        QCOMPARE(AppLogger::instance()->size(), 0);

        FetchChildOptions none = onFake();
        none.maxRetries = 0;
        QVERIFY(QCoro::waitFor(fetchChildFileItems(folder("fake", "d"), false, none)).isEmpty());
        QCOMPARE(listRequests(), 0);
    }

    // Twice a failure, then the entries: two error lines, waits of about 1 s and 2 s.
    void retriesWithGrowingWaits() {
        m_fake.setResponse(QStringLiteral("operations/list"),
                           FakeHttpServer::json(500, R"({"error":"boom"})"));
        QList<qint64> arrivals;
        QElapsedTimer clock;
        clock.start();
        auto connection = connect(&m_fake, &FakeHttpServer::requestReceived, this, [&] {
            arrivals.append(clock.elapsed());
            if (arrivals.size() == 3) {
                m_fake.setResponse(
                    QStringLiteral("operations/list"),
                    FakeHttpServer::json(200, R"({"list":[{"IsDir":false,"MimeType":"text/plain",)"
                                              R"("ModTime":"2024-01-01T00:00:00Z","Name":"n.txt",)"
                                              R"("Path":"d/n.txt","Size":3}]})"));
            }
        });
        FetchChildOptions options = onFake();
        options.context = AppContext::instance();
        const auto items = QCoro::waitFor(fetchChildFileItems(folder("fake", "d"), false, options));
        disconnect(connection);

        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first()->ID, std::optional<QString>(QStringLiteral("d/n.txt")));
        QCOMPARE(arrivals.size(), 3);
        QVERIFY2(arrivals[1] - arrivals[0] >= 950 && arrivals[1] - arrivals[0] < 1600,
                 qPrintable(QString::number(arrivals[1] - arrivals[0])));
        QVERIFY2(arrivals[2] - arrivals[1] >= 1950 && arrivals[2] - arrivals[1] < 2700,
                 qPrintable(QString::number(arrivals[2] - arrivals[1])));
        const QStringList errors =
            logLines(QStringLiteral("error"), QStringLiteral("fetchChildFileItems - An error"));
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.first(), QStringLiteral("fetchChildFileItems - An error occurred: "
                                                "Failed to load file items: 500, d: boom"));
        QCOMPARE(logLines(QStringLiteral("debug"), QStringLiteral("responseString: ")).first(),
                 QStringLiteral(R"(responseString: {"error":"boom"})"));
        QVERIFY(apiCallLogProvider()->state().isEmpty());
    }

    void singleTryFailsAtOnce_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("maxRetries");
        QTest::addColumn<QString>("reason");
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"x"})") << 1 << "x";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << 1 << "";
        QTest::newRow("no list") << 200 << QByteArray(R"({"items":[]})") << 1
                                 << "the answer holds no list";
        QTest::newRow("entry of the wrong kind")
            << 200 << QByteArray(R"({"list":[{"IsDir":false,"Name":"x"}]})") << 1 << "";
        // A refusal is the same on every try: the first one is the last, whatever the budget.
        QTest::newRow("folder not there")
            << 404 << QByteArray(R"({"error":"directory not found","status":404})") << 3
            << "directory not found";
        QTest::newRow("answer without a reason")
            << 400 << QByteArray("{}") << 3 << "Status Code: 400";
        // rclone has tried the connection already.
        QTest::newRow("remote not reachable")
            << 500
            << QByteArray("{\"error\":\"couldn't list files: dial tcp 127.0.0.1:1: connect: "
                          "connection refused\",\"status\":500}")
            << 3 << "couldn't list files: dial tcp 127.0.0.1:1: connect: connection refused";
    }

    void singleTryFailsAtOnce() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, maxRetries);
        QFETCH(QString, reason);
        m_fake.setResponse(QStringLiteral("operations/list"), FakeHttpServer::json(status, body));
        FetchChildOptions options = onFake();
        options.maxRetries = maxRetries;
        options.context = AppContext::instance();
        options.failure = std::make_shared<QString>();
        QElapsedTimer timer;
        timer.start();
        const auto items =
            QCoro::waitFor(fetchChildFileItems(folder("fake", "a b/c"), false, options));
        QVERIFY(items.isEmpty());
        QVERIFY(timer.elapsed() < 900);
        QCOMPARE(listRequests(), 1);
        QCOMPARE(logLines(QStringLiteral("error"), QStringLiteral("fetchChildFileItems - An error"))
                     .size(),
                 1);
        const auto calls = apiCallLogProvider()->state();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().level, QStringLiteral("ERROR"));
        QCOMPARE(calls.first().operation, QStringLiteral("File List"));
        QCOMPARE(calls.first().status, OperationStatus::failed);
        // The call log and the view that asked both get the reason.
        QVERIFY2(!options.failure->isEmpty(), "no reason");
        if (!reason.isEmpty())
            QCOMPARE(*options.failure, reason);
        QCOMPARE(calls.first().message,
                 QStringLiteral("Failed to fetch file items after 1 attempts: fake:a b/c: ") +
                     *options.failure);
    }

    // A folder whose name on disk is not UTF-8 cannot be named in a request: it fails at once
    // with the reason, and nothing is sent.
    void folderNamedInvalidUtf8FailsWithoutARequest() {
        FileItemPtr unreadable = folder("fake", QStringLiteral("bad\uFFFDdir"));
        unreadable->nameNotUtf8 = true;
        FetchChildOptions options = onFake();
        options.context = AppContext::instance();
        options.failure = std::make_shared<QString>();
        const auto items = QCoro::waitFor(fetchChildFileItems(unreadable, false, options));
        QVERIFY(items.isEmpty());
        QCOMPARE(listRequests(), 0);
        QVERIFY2(options.failure->contains("UTF-8"), qPrintable(*options.failure));
        QCOMPARE(apiCallLogProvider()->state().size(), 1);
        QVERIFY(apiCallLogProvider()->state().first().message.endsWith(*options.failure));
    }

    void cacheAnswersForThreeSeconds() {
        FakeClock clock;
        folder_listing::setClock(&clock);
        m_fake.setResponse(
            QStringLiteral("operations/list"),
            FakeHttpServer::json(200, R"({"list":[{"IsDir":true,"MimeType":"inode/directory",)"
                                      R"("ModTime":"","Name":"s","Path":"p/s","Size":-1}]})"));
        FetchChildOptions popup = onFake();
        popup.maxRetries = 1;
        popup.useCache = true;
        const FileItemPtr p = folder("fake", "p");

        QList<FileItemPtr> first = QCoro::waitFor(fetchChildFileItems(p, true, popup));
        first.clear(); // the cache keeps a list of its own
        clock.advanceMs(2500);
        const QList<FileItemPtr> second = QCoro::waitFor(fetchChildFileItems(p, true, popup));
        QCOMPARE(listRequests(), 1);
        QCOMPARE(second.size(), 1);

        // Another flag combination is another key.
        QCoro::waitFor(fetchChildFileItems(p, false, popup));
        QCOMPARE(listRequests(), 2);

        clock.advanceMs(600);
        const QList<FileItemPtr> third = QCoro::waitFor(fetchChildFileItems(p, true, popup));
        QCOMPARE(listRequests(), 3);
        QVERIFY(third.first() != second.first());

        // Without useCache every call lists anew.
        QCoro::waitFor(fetchChildFileItems(p, true, onFake()));
        QCOMPARE(listRequests(), 4);
        QCOMPARE(folder_listing::cacheKey(*p, true, false), QStringLiteral("fake:p:true:false"));
    }

    // A remote's configuration changed while its folder was being listed: the answer of the
    // request sent before goes to the listing that asked, but is neither kept nor shared with a
    // listing asked after, which asks the server again.
    void clearedCacheKeepsNothingSentBefore() {
        const QByteArray before = R"({"list":[{"IsDir":false,"MimeType":"text/plain",)"
                                  R"("ModTime":"","Name":"old","Path":"p/old","Size":1}]})";
        const QByteArray after = R"({"list":[{"IsDir":false,"MimeType":"text/plain",)"
                                 R"("ModTime":"","Name":"new","Path":"p/new","Size":1}]})";
        FakeHttpServer::Response held = FakeHttpServer::json(200, before);
        held.mode = FakeHttpServer::Mode::Hold;
        m_fake.setResponse(QStringLiteral("operations/list"), held);
        FetchChildOptions options = onFake();
        options.maxRetries = 1;
        options.useCache = true;
        const FileItemPtr p = folder("fake", "p");
        auto sentBefore = fetchChildFileItems(p, false, options);
        QTRY_COMPARE(listRequests(), 1);

        folder_listing::clearCache();
        m_fake.setResponse(QStringLiteral("operations/list"), FakeHttpServer::json(200, after));
        auto askedAfter = fetchChildFileItems(p, false, options);
        QTRY_COMPARE(listRequests(), 2);
        // The held request gets the old target's answer (released with the response set now).
        m_fake.setResponse(QStringLiteral("operations/list"), FakeHttpServer::json(200, before));
        m_fake.releaseHeld();
        QCOMPARE(names(QCoro::waitFor(std::move(sentBefore))), QStringList{"old"});
        QCOMPARE(names(QCoro::waitFor(std::move(askedAfter))), QStringList{"new"});
        // What the cache holds now is the later answer, whichever came last.
        QCOMPARE(names(QCoro::waitFor(fetchChildFileItems(p, false, options))), QStringList{"new"});
        QCOMPARE(listRequests(), 2);
    }

    // An answer without end that cannot be read: the listing fails with the reader's reason as
    // soon as it is met, and the request ends with its connection, instead of reading on to the
    // listing's bound (a gigabyte) or, for an answer that drips, for ever.
    void unreadableEndlessAnswerEndsAtOnce_data() {
        QTest::addColumn<int>("body");
        QTest::newRow("endless") << int(FloodingHttpServer::Body::Endless);
        QTest::newRow("drip") << int(FloodingHttpServer::Body::Drip);
    }
    void unreadableEndlessAnswerEndsAtOnce() {
        QFETCH(int, body);
        FloodingHttpServer hostile(FloodingHttpServer::Body(body), "{\"list\":[",
                                   QByteArray(16 << 10, 'x'));
        QVERIFY(hostile.listen());
        FetchChildOptions options;
        options.connection =
            ConnectionInfo(false, false, QStringLiteral("hostile"), hostile.url(), {}, {}, false);
        options.maxRetries = 1;
        options.failure = std::make_shared<QString>();
        const QList<FileItemPtr> items =
            QCoro::waitFor(fetchChildFileItems(folder("any", "p"), false, options));
        QVERIFY(items.isEmpty());
        QVERIFY2(!options.failure->isEmpty() && !options.failure->contains("larger than"),
                 qPrintable(*options.failure));
        QTRY_COMPARE_WITH_TIMEOUT(hostile.connectionsOpen(), 0, 20000);
        QVERIFY2(hostile.bytesSent() < (64 << 20),
                 qPrintable(QString::number(hostile.bytesSent())));
    }

    // An answer that goes on without ending an entry (a name, or a value after the list, without
    // end) is refused a few MB past the longest entry a listing holds, not at the listing's bound
    // of a gigabyte: what the server gets to send, the program's memory while it arrives, and
    // what stays after it, are all a few MB.
    void entryWithoutEndIsRefusedEarly_data() {
        QTest::addColumn<QByteArray>("opening");
        QTest::newRow("a name without end") << QByteArray("{\"list\":[{\"Name\":\"");
        QTest::newRow("a value without end after the list")
            << QByteArray("{\"list\":[],\"other\":\"");
        QTest::newRow("an unknown value without end in an entry")
            << QByteArray("{\"list\":[{\"Path\":\"a\",\"Name\":\"a\",\"IsDir\":false,\"Size\":1,"
                          "\"MimeType\":\"text/plain\",\"ModTime\":\"2024-01-01T00:00:00Z\"},"
                          "{\"Extra\":[\"");
    }
    void entryWithoutEndIsRefusedEarly() {
        QFETCH(QByteArray, opening);
        FloodingHttpServer hostile(FloodingHttpServer::Body::Endless, opening,
                                   QByteArray(64 << 10, 'x'));
        QVERIFY(hostile.listen());
        FetchChildOptions options;
        options.connection =
            ConnectionInfo(false, false, QStringLiteral("hostile"), hostile.url(), {}, {}, false);
        options.maxRetries = 1;
        options.failure = std::make_shared<QString>();
        releaseFreedMemory();
        const qint64 before = memoryInUse();
        MemoryPeakSampler sampler(before);
        const QList<FileItemPtr> items =
            QCoro::waitFor(fetchChildFileItems(folder("any", "p"), false, options));
        const qint64 peak = sampler.stop();
        QVERIFY(items.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(hostile.connectionsOpen(), 0, 20000);
        const bool released = memoryBackWithin(before, (qint64(32) << 20));
        const qint64 after = memoryInUse();
        qInfo("sent %lld MB; program %lld MB before, peak %lld MB, %lld MB after; %s",
              hostile.bytesSent() >> 20, before >> 20, peak >> 20, after >> 20,
              qPrintable(*options.failure));
        QVERIFY(released);
        QVERIFY2(options.failure->contains(QStringLiteral("without ending an entry")),
                 qPrintable(*options.failure));
        QVERIFY2(hostile.bytesSent() < (64 << 20),
                 qPrintable(QString::number(hostile.bytesSent())));
        QVERIFY2(peak - before < (64 << 20), qPrintable(QString::number((peak - before) >> 20)));
    }

    // A hostile server answers every listing with well-formed entries without end. Each listing
    // is stopped once the entries of all listings read at once reach their shared bound, with
    // that reason and without a second try; listings side by side add up to no more than one
    // may take, and what they read goes back once they end.
    void endlessEntriesAreBoundedTogether_data() {
        QTest::addColumn<int>("listings");
        QTest::newRow("one listing") << 1;
        QTest::newRow("three listings at once") << 3;
    }
    void endlessEntriesAreBoundedTogether() {
        QFETCH(int, listings);
        // About 200 bytes an entry, as rclone writes a file of a real folder.
        const QByteArray entry =
            R"({"IsDir":false,"MimeType":"application/octet-stream",)"
            R"("ModTime":"2024-01-01T00:00:00.000000000Z","Name":"report-2024-01-01-0001.dat",)"
            R"("Path":"archive/2024/reports/report-2024-01-01-0001.dat","Size":123456},)";
        FloodingHttpServer hostile(FloodingHttpServer::Body::Endless, "{\"list\":[", entry);
        QVERIFY(hostile.listen());
        const ConnectionInfo connection(false, false, QStringLiteral("hostile"), hostile.url(), {},
                                        {}, false);
        releaseFreedMemory();
        const qint64 before = memoryInUse();
        const bool peakReset = resetPeakMemory();
        MemoryPeakSampler sampler(before);
        std::vector<QCoro::Task<QList<FileItemPtr>>> tasks;
        QList<FetchChildOptions> options;
        for (int i = 0; i < listings; ++i) {
            FetchChildOptions one;
            one.connection = connection;
            one.failure = std::make_shared<QString>();
            options.append(one);
            tasks.push_back(
                fetchChildFileItems(folder("any", QStringLiteral("f%1").arg(i)), false, one));
        }
        for (QCoro::Task<QList<FileItemPtr>> &task : tasks)
            QVERIFY(QCoro::waitFor(std::move(task)).isEmpty());
        const qint64 peak = peakSince(peakReset, sampler.stop());
        QTRY_COMPARE_WITH_TIMEOUT(hostile.connectionsOpen(), 0, 20000);
        const bool released = memoryBackWithin(before, (qint64(32) << 20));
        const qint64 after = memoryInUse();
        qInfo("%d listing(s): server sent %lld MB in %d requests; program %lld MB before, peak "
              "%lld MB%s, %lld MB after; %s",
              listings, hostile.bytesSent() >> 20, hostile.connectionsAccepted(), before >> 20,
              peak >> 20, peakReset ? "" : " (sampled)", after >> 20,
              qPrintable(*options.first().failure));
        for (const FetchChildOptions &one : options)
            QVERIFY2(one.failure->startsWith(QStringLiteral("This listing was stopped after ")),
                     qPrintable(*one.failure));
        // Stopped at once: no second try fills the memory again. A listing that waits long for
        // the listing thread on a loaded machine does not take the wait for a silent server.
        const QStringList tries = logLines(
            QStringLiteral("error"), QStringLiteral("fetchChildFileItems - An error occurred"));
        QVERIFY2(tries.filter(QStringLiteral("stopped after")).size() == listings,
                 qPrintable(tries.join(QLatin1Char('\n'))));
        QCOMPARE(listingsReadNowBytes(), 0);
        // What the bound counts, and the buffers beside it.
        QVERIFY2(peak - before < kListingsReadAtOnceBytes + (qint64(128) << 20),
                 qPrintable(QStringLiteral("%1 MB more").arg((peak - before) >> 20)));
        QVERIFY2(released, qPrintable(QStringLiteral("%1 MB kept").arg((after - before) >> 20)));
    }

    // A reader slower than the network holds the answer back rather than queueing it: what waits
    // for the listing thread stays near the backlog bound however fast the server sends.
    void slowReaderHoldsTheAnswerBack() {
        struct SlowSink : API::AnswerSink {
            std::atomic<qint64> queued = 0;
            std::atomic<qint64> largest = 0;
            std::atomic<qint64> total = 0;
            bool takesPiecesOnAnyThread() const override { return true; }
            qint64 backlog() const override { return queued.load(); }
            void write(QByteArray piece) override {
                const qint64 now = queued += piece.size();
                total += piece.size();
                qint64 seen = largest.load();
                while (now > seen && !largest.compare_exchange_weak(seen, now)) {
                }
            }
        } sink;
        // Drains 4 MB every 10 ms (about 400 MB/s at most): far below loopback's speed.
        std::atomic<bool> stop = false;
        std::thread reader([&] {
            while (!stop) {
                sink.queued = std::max<qint64>(0, sink.queued - (4 << 20));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        auto joined = qScopeGuard([&] {
            stop = true;
            reader.join();
        });
        FloodingHttpServer hostile(FloodingHttpServer::Body::Endless, "{\"list\":[", "x");
        QVERIFY(hostile.listen());
        API::RequestOptions options;
        options.connection =
            ConnectionInfo(false, false, QStringLiteral("hostile"), hostile.url(), {}, {}, false);
        options.headTimeLimit = false;
        options.maxAnswerBytes = qint64(256) << 20;
        options.sink = &sink;
        const API::Reply reply = QCoro::waitFor(API::post(
            QStringLiteral("operations/list"), nlohmann::ordered_json::object(), options));
        qInfo("%lld MB read, at most %lld MB waited for the reader", sink.total.load() >> 20,
              sink.largest.load() >> 20);
        QCOMPARE(reply.errorKind, API::ErrorKind::tooLarge);
        // The bound, and a piece past it.
        QVERIFY2(sink.largest <= kAnswerBacklogBytes + (2 << 20),
                 qPrintable(QString::number(sink.largest.load())));
    }

    void cacheEntryGoesAwayByItself() {
        FetchChildOptions popup;
        popup.useCache = true;
        popup.maxRetries = 1;
        const FileItemPtr docs = folder(QStringLiteral("src"), QStringLiteral("docs"));
        const auto first = QCoro::waitFor(fetchChildFileItems(docs, true, popup));
        QTest::qWait(3300);
        const auto second = QCoro::waitFor(fetchChildFileItems(docs, true, popup));
        QCOMPARE(names(second), names(first));
        QVERIFY(second.first() != first.first());
    }

    void checkFolderExists_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("exists");
        QTest::newRow("folder") << "docs/sub" << true;
        QTest::newRow("folder with spaces") << "hostile/dir with spaces" << true;
        QTest::newRow("file") << "docs/a.txt" << false;
        QTest::newRow("missing") << "docs/nothing" << false;
        QTest::newRow("glob characters are not globs") << "docs/s*" << false;
    }

    void checkFolderExists() {
        QFETCH(QString, path);
        QFETCH(bool, exists);
        const FileItemPtr item = QCoro::waitFor(::checkFolderExists(QStringLiteral("src"), path));
        QCOMPARE(bool(item), exists);
        if (item) {
            QVERIFY(item->IsDir);
            QCOMPARE(item->Path, path);
            QCOMPARE(item->Remote, std::optional<QString>(QStringLiteral("src")));
            QVERIFY(item->ID);
        }
        QCOMPARE(AppLogger::instance()->size(), 0);
    }

    void checkFolderExistsOnFailingServer() {
        m_fake.setResponse(QStringLiteral("operations/stat"), FakeHttpServer::json(500, "{}"));
        QVERIFY(!QCoro::waitFor(::checkFolderExists("fake", "x", m_fakeConnection)));
        m_fake.setResponse(QStringLiteral("operations/stat"),
                           FakeHttpServer::json(200, R"({"item":null})"));
        QVERIFY(!QCoro::waitFor(::checkFolderExists("fake", "x", m_fakeConnection)));
    }

    // The view moved on: the answer for the folder it left is dropped.
    void sessionDropsSupersededAnswers() {
        FolderListingSession session;
        auto left = session.load(folder(QStringLiteral("src"), QStringLiteral("docs")), false);
        auto shown = session.load(folder(QStringLiteral("src"), QStringLiteral("hostile")), false);
        QCOMPARE(QCoro::waitFor(std::move(left)), std::nullopt);
        const auto items = QCoro::waitFor(std::move(shown));
        QVERIFY(items);
        QCOMPARE(items->size(), 6);

        auto cancelled = session.load(folder(QStringLiteral("src"), QStringLiteral("docs")), false);
        session.cancel();
        QCOMPARE(QCoro::waitFor(std::move(cancelled)), std::nullopt);

        std::optional<QCoro::Task<std::optional<QList<FileItemPtr>>>> orphan;
        {
            FolderListingSession gone;
            orphan.emplace(gone.load(folder(QStringLiteral("src"), QStringLiteral("docs")), false));
        }
        QCOMPARE(QCoro::waitFor(std::move(*orphan)), std::nullopt);
    }

    // A listing answer of `count` entries of every shape rclone gives, with `bad` put in at
    // `badAt` when given.
    static nlohmann::ordered_json manyEntries(int count, const QByteArray &bad = {},
                                              int badAt = -1) {
        using Json = nlohmann::ordered_json;
        Json list = Json::array();
        for (int i = 0; i < count; ++i) {
            if (i == badAt) {
                list.push_back(Json::parse(bad.toStdString()));
            }
            const bool dir = i % 3 == 0;
            const std::string name =
                QStringLiteral("файл %1 ✓%2").arg(i).arg(dir ? "" : ".txt").toStdString();
            Json entry = Json::object();
            entry["Path"] = "big/" + name;
            entry["Name"] = name;
            entry["Size"] = dir ? -1 : qint64(i) * 1021;
            entry["MimeType"] = dir ? "inode/directory" : "text/plain; charset=utf-8";
            entry["ModTime"] = "2024-05-0" + std::to_string(1 + i % 9) + "T10:00:00.5+02:00";
            entry["IsDir"] = dir;
            if (i % 5 == 0) {
                entry["ID"] = "id-" + std::to_string(i);
            }
            if (i % 7 == 0) {
                entry["Hashes"] =
                    Json{{"md5", "d41d8cd98f00b204e9800998ecf8427e"}, {"sha1", std::to_string(i)}};
            } else if (i % 7 == 1) {
                entry["Hashes"] = nullptr;
            }
            if (i % 11 == 0) {
                entry["Remote"] = "elsewhere";
            }
            if (i % 13 == 0) {
                entry["DisplayName"] = "shown " + std::to_string(i);
                entry["Dirty"] = true;
            }
            list.push_back(entry);
        }
        return Json{{"list", list}};
    }

    // A folder of thousands of entries is parsed away from the caller; the entries must be
    // the very ones a direct parse gives, in the server's order and linked to the folder.
    void largeAnswerGivesTheSameEntries() {
        const nlohmann::ordered_json answer = manyEntries(3000);
        const QByteArray body = QByteArray::fromStdString(answer.dump());
        QVERIFY(body.size() > folder_listing::kOffThreadAnswerBytes);
        m_fake.setResponse(QStringLiteral("operations/list"), FakeHttpServer::json(200, body));
        const FileItemPtr big = folder("fake", "big");

        const QList<FileItemPtr> items = QCoro::waitFor(fetchChildFileItems(big, false, onFake()));

        const auto &entries = answer["list"];
        QCOMPARE(items.size(), qsizetype(entries.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            FileItemPtr expected = FileItem::fromJson(entries[size_t(i)]);
            if (!expected->ID) {
                expected->ID = expected->Path;
            }
            expected->Remote = QStringLiteral("fake");
            const FileItemPtr &item = items[i];
            QVERIFY2(item->toJson() == expected->toJson(), qPrintable(QString::number(i)));
            QCOMPARE(item->parent, big);
            QCOMPARE(item->remoteItem, big->remoteItem);
        }
        QVERIFY(logLines(QStringLiteral("error"), QString()).isEmpty());
    }

    // One bad entry among thousands fails the listing with the same words as in a small one.
    void largeAnswerWithABadEntryFailsLikeASmallOne() {
        const QByteArray bad = R"({"IsDir":false,"Name":"x"})";
        FetchChildOptions options = onFake();
        options.maxRetries = 1;
        options.useCache = true;
        options.context = AppContext::instance();
        const QString prefix = QStringLiteral("fetchChildFileItems - An error");

        m_fake.setResponse(QStringLiteral("operations/list"),
                           FakeHttpServer::json(200, "{\"list\":[" + bad + "]}"));
        QVERIFY(QCoro::waitFor(fetchChildFileItems(folder("fake", "s"), false, options)).isEmpty());
        const QStringList smallErrors = logLines(QStringLiteral("error"), prefix);
        QCOMPARE(smallErrors.size(), 1);

        AppLogger::instance()->clear();
        apiCallLogProvider()->clear();
        const QByteArray body = QByteArray::fromStdString(manyEntries(3000, bad, 1700).dump());
        QVERIFY(body.size() > folder_listing::kOffThreadAnswerBytes);
        m_fake.setResponse(QStringLiteral("operations/list"), FakeHttpServer::json(200, body));
        QVERIFY(QCoro::waitFor(fetchChildFileItems(folder("fake", "b"), false, options)).isEmpty());
        QCOMPARE(logLines(QStringLiteral("error"), prefix), smallErrors);
        const auto calls = apiCallLogProvider()->state();
        QCOMPARE(calls.size(), 1);
        // The call log says why.
        QCOMPARE(calls.first().message,
                 QStringLiteral("Failed to fetch file items after 1 attempts: fake:b: Invalid "
                                "value for \"MimeType\": expected a text"));

        // A failed answer is not kept: the next listing asks again.
        QCoro::waitFor(fetchChildFileItems(folder("fake", "b"), false, options));
        QCOMPARE(listRequests(), 3);
    }

    // One request per folder in flight: the tree's folders-only listing takes the file list's
    // answer; a listing the request in flight cannot serve waits for it, and asks on its own
    // only when that answer was not a failure every listing of the folder would meet.
    void oneRequestPerFolderInFlight_data() {
        QTest::addColumn<bool>("firstDirsOnly");
        QTest::addColumn<bool>("secondDirsOnly");
        QTest::addColumn<QString>("secondPath");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("inFlightAtOnce");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("secondNames");
        QTest::addColumn<QString>("secondFailure");
        const QByteArray entries =
            R"({"list":[{"IsDir":false,"MimeType":"text/plain","ModTime":"2024-01-01T00:00:00Z",)"
            R"("Name":"n.txt","Path":"d/n.txt","Size":3},{"IsDir":true,"MimeType":)"
            R"("inode/directory","ModTime":"2024-01-01T00:00:00Z","Name":"sub","Path":"d/sub",)"
            R"("Size":-1}]})";
        const QByteArray refused = "{\"error\":\"couldn't list files: dial tcp 127.0.0.1:1: "
                                   "connect: connection refused\",\"status\":500}";
        QTest::newRow("folders only take the list's answer")
            << false << true << "d" << 200 << entries << 1 << 1 << QStringList{"sub"} << "";
        QTest::newRow("the same listing twice") << false << false << "d" << 200 << entries << 1 << 1
                                                << QStringList{"n.txt", "sub"} << "";
        QTest::newRow("everything waits for folders only")
            << true << false << "d" << 200 << entries << 1 << 2 << QStringList{"n.txt", "sub"}
            << "";
        QTest::newRow("an unreachable remote is asked once")
            << true << false << "d" << 500 << refused << 1 << 1 << QStringList{}
            << "couldn't list files: dial tcp 127.0.0.1:1: connect: connection refused";
        QTest::newRow("a refusal is asked once")
            << true << false << "d" << 404 << QByteArray(R"({"error":"directory not found"})") << 1
            << 1 << QStringList{} << "directory not found";
        // A passing fault gets each listing's own try.
        QTest::newRow("a server error is asked again")
            << true << false << "d" << 500 << QByteArray(R"({"error":"boom"})") << 1 << 2
            << QStringList{} << "boom";
        QTest::newRow("another folder goes at once") << true << false << "e" << 200 << entries << 2
                                                     << 2 << QStringList{"n.txt", "sub"} << "";
    }

    void oneRequestPerFolderInFlight() {
        QFETCH(bool, firstDirsOnly);
        QFETCH(bool, secondDirsOnly);
        QFETCH(QString, secondPath);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, inFlightAtOnce);
        QFETCH(int, requests);
        QFETCH(QStringList, secondNames);
        QFETCH(QString, secondFailure);
        FakeHttpServer::Response held = FakeHttpServer::json(status, body);
        held.mode = FakeHttpServer::Mode::Hold;
        m_fake.setResponse(QStringLiteral("operations/list"), held);

        // Two views of one folder: each holds a folder object of its own.
        const FileItemPtr first = folder("fake", "d");
        const FileItemPtr second = folder("fake", secondPath);
        FetchChildOptions firstOptions = onFake();
        firstOptions.maxRetries = 1;
        firstOptions.failure = std::make_shared<QString>();
        FetchChildOptions secondOptions = firstOptions;
        secondOptions.failure = std::make_shared<QString>();
        auto firstListing = fetchChildFileItems(first, firstDirsOnly, firstOptions);
        auto secondListing = fetchChildFileItems(second, secondDirsOnly, secondOptions);
        QCOMPARE(folder_listing::requestsInFlight(), inFlightAtOnce);
        QTRY_COMPARE(listRequests(), inFlightAtOnce);
        // Answers from now on come at once.
        m_fake.setResponse(QStringLiteral("operations/list"), FakeHttpServer::json(status, body));
        m_fake.releaseHeld();
        const QList<FileItemPtr> firstItems = QCoro::waitFor(std::move(firstListing));
        const QList<FileItemPtr> secondItems = QCoro::waitFor(std::move(secondListing));
        QCOMPARE(listRequests(), requests);
        QCOMPARE(folder_listing::requestsInFlight(), 0);

        QCOMPARE(names(secondItems), secondNames);
        QCOMPARE(*secondOptions.failure, secondFailure);
        QCOMPARE(firstOptions.failure->isEmpty(), secondFailure.isEmpty());
        for (const FileItemPtr &item : secondItems) {
            QCOMPARE(item->parent, second);
            QCOMPARE(item->remoteItem, second->remoteItem);
        }
        for (const FileItemPtr &item : firstItems) {
            QCOMPARE(item->parent, first);
            for (const FileItemPtr &other : secondItems)
                QVERIFY(item != other);
        }
    }

    // The cards of both panels, and cards made again, show one answer per remote: the server is
    // asked once while a request is out, and its answer is kept a while unless fresh is asked.
    // With no server to ask, the request ends before the card waits for it: the card still
    // gets its answer.
    void usageWithNoServerIsNotMeasured() {
        API::setConnectionSource([] { return std::optional<ConnectionInfo>(); });
        const RemoteUsageAnswer answer =
            QCoro::waitFor(RemoteUsage::instance()->fetch(QStringLiteral("nowhere"), true));
        const ConnectionInfo connection = m_rclone;
        API::setConnectionSource([connection] { return std::optional(connection); });
        QVERIFY(!answer.about || answer.about->used == -1);
    }

    void cardsAskOncePerRemote() {
        FakeHttpServer::Response held = FakeHttpServer::json(200, R"({"used":10,"free":30})");
        held.mode = FakeHttpServer::Mode::Hold;
        m_fake.setResponse(QStringLiteral("operations/about"), held);
        RemoteUsage *usage = RemoteUsage::instance();
        auto first = usage->fetch(QStringLiteral("fake"), false, m_fakeConnection);
        auto second = usage->fetch(QStringLiteral("fake"), true, m_fakeConnection);
        QTRY_COMPARE(m_fake.requestCount(QStringLiteral("operations/about")), 1);
        m_fake.releaseHeld();
        for (auto *task : {&first, &second}) {
            const RemoteUsageAnswer answer = QCoro::waitFor(std::move(*task));
            QVERIFY(answer.about);
            QCOMPARE(answer.about->used, 10);
            QCOMPARE(answer.about->free, 30);
        }
        QCOMPARE(m_fake.requestCount(QStringLiteral("operations/about")), 1);
        m_fake.setResponse(QStringLiteral("operations/about"),
                           FakeHttpServer::json(200, R"({"used":11})"));
        // Kept, then asked again when fresh, and after the remote list was reloaded.
        QCOMPARE(QCoro::waitFor(usage->fetch("fake", false, m_fakeConnection)).about->used, 10);
        QCOMPARE(QCoro::waitFor(usage->fetch("fake", true, m_fakeConnection)).about->used, 11);
        usage->forget();
        QCOMPARE(QCoro::waitFor(usage->fetch("fake", false, m_fakeConnection)).about->used, 11);
        QCOMPARE(m_fake.requestCount(QStringLiteral("operations/about")), 3);
        // A remote that cannot tell shows as not measured, and says why.
        m_fake.setResponse(QStringLiteral("operations/about"),
                           FakeHttpServer::json(500, R"({"error":"about not supported"})"));
        const RemoteUsageAnswer unknown =
            QCoro::waitFor(usage->fetch("other", false, m_fakeConnection));
        QVERIFY(!unknown.about);
        QCOMPARE(unknown.failureReason, QStringLiteral("about not supported"));
        // One that answers without sizes is not measured, with nothing to tell.
        m_fake.setResponse(QStringLiteral("operations/about"), FakeHttpServer::json(200, "{}"));
        const RemoteUsageAnswer empty =
            QCoro::waitFor(usage->fetch("third", false, m_fakeConnection));
        QVERIFY(empty.about);
        QCOMPARE(empty.about->used, -1);
        QCOMPARE(empty.about->free, -1);
    }

    // A usage request of the same remote that could not reach it answers a listing: one in
    // flight ends the listing as soon as it fails (the listing's own request still out), one that
    // ended a moment ago ends it without asking. Any other end leaves the listing to its own
    // answer.
    void listingTakesTheUsageRequestsFailure_data() {
        QTest::addColumn<bool>("usageEndedBefore");
        QTest::addColumn<QString>("usageRemote");
        QTest::addColumn<int>("usageStatus");
        QTest::addColumn<QByteArray>("usageBody");
        QTest::addColumn<QString>("failure"); // empty: the listing's own entries
        QTest::addColumn<int>("listRequests");
        // rclone names the call first; the listing shows the reason without it.
        const QByteArray refused =
            "{\"error\":\"about call failed: Propfind \\\"http://127.0.0.1:1/dav/\\\": dial tcp "
            "127.0.0.1:1: connect: connection refused\",\"status\":500}";
        const QString reason = QStringLiteral("Propfind \"http://127.0.0.1:1/dav/\": dial tcp "
                                              "127.0.0.1:1: connect: connection refused");
        const QByteArray boom = R"({"error":"boom","status":500})";
        const QByteArray sizes = R"({"used":1,"free":2})";
        QTest::newRow("in flight, cannot connect")
            << false << "fake" << 500 << refused << reason << 1;
        QTest::newRow("in flight, a server error") << false << "fake" << 500 << boom << "" << 1;
        QTest::newRow("in flight, sizes") << false << "fake" << 200 << sizes << "" << 1;
        QTest::newRow("ended, cannot connect") << true << "fake" << 500 << refused << reason << 0;
        QTest::newRow("ended, a server error") << true << "fake" << 500 << boom << "" << 1;
        QTest::newRow("ended, another remote") << true << "other" << 500 << refused << "" << 1;
    }

    void listingTakesTheUsageRequestsFailure() {
        QFETCH(bool, usageEndedBefore);
        QFETCH(QString, usageRemote);
        QFETCH(int, usageStatus);
        QFETCH(QByteArray, usageBody);
        QFETCH(QString, failure);
        QFETCH(int, listRequests);
        FakeHttpServer::Response about = FakeHttpServer::json(usageStatus, usageBody);
        about.mode = FakeHttpServer::Mode::Hold;
        m_fake.setResponse(QStringLiteral("operations/about"), about);
        FakeHttpServer::Response list = FakeHttpServer::json(200, kEntries);
        list.mode = FakeHttpServer::Mode::Hold;
        m_fake.setResponse(QStringLiteral("operations/list"), list);

        auto usage = RemoteUsage::instance()->fetch(usageRemote, false, m_fakeConnection);
        QTRY_COMPARE(m_fake.requestCount(QStringLiteral("operations/about")), 1);
        if (usageEndedBefore) {
            m_fake.releaseHeld(QStringLiteral("operations/about"));
            (void)QCoro::waitFor(std::move(usage));
        }
        FetchChildOptions options = onFake();
        options.maxRetries = 1;
        options.failure = std::make_shared<QString>();
        bool ended = false;
        QList<FileItemPtr> items;
        auto listing = [](FetchChildOptions options, bool &ended,
                          QList<FileItemPtr> &items) -> QCoro::Task<> {
            auto fetch = fetchChildFileItems(folder("fake", "d"), false, options);
            items = co_await std::move(fetch);
            ended = true;
        }(options, ended, items);
        QTRY_VERIFY(ended || this->listRequests() == 1);
        if (!usageEndedBefore) {
            m_fake.releaseHeld(QStringLiteral("operations/about"));
            (void)QCoro::waitFor(std::move(usage));
        }
        if (!failure.isEmpty()) {
            // Before the listing's own request is answered.
            QTRY_VERIFY(ended);
            QCOMPARE(*options.failure, failure);
            QVERIFY(items.isEmpty());
        } else {
            QCoreApplication::processEvents();
            QVERIFY(!ended);
        }
        m_fake.releaseHeld(QStringLiteral("operations/list"));
        QTRY_VERIFY(ended);
        QTRY_COMPARE(folder_listing::requestsInFlight(), 0);
        QCOMPARE(this->listRequests(), listRequests);
        if (failure.isEmpty()) {
            QCOMPARE(names(items), (QStringList{"n.txt", "sub"}));
            QVERIFY(options.failure->isEmpty());
        }
    }

    // Each kind of listing of a folder takes the failure once (the file list and the tree of a
    // panel both say it); a Retry asks the server for real. A listing whose answer comes first
    // waits for no usage request.
    void usageFailureIsTakenOncePerListing() {
        m_fake.setResponse(
            QStringLiteral("operations/about"),
            FakeHttpServer::json(500, R"({"error":"dial tcp: connect: connection refused"})"));
        (void)QCoro::waitFor(RemoteUsage::instance()->fetch("fake", false, m_fakeConnection));
        m_fake.setResponse(QStringLiteral("operations/list"), FakeHttpServer::json(200, kEntries));
        const auto list = [&](bool dirsOnly) {
            FetchChildOptions options = onFake();
            options.failure = std::make_shared<QString>();
            const QList<FileItemPtr> items =
                QCoro::waitFor(fetchChildFileItems(folder("fake", "d"), dirsOnly, options));
            return std::make_pair(names(items), *options.failure);
        };
        const QString reason = QStringLiteral("dial tcp: connect: connection refused");
        QCOMPARE(list(false), std::make_pair(QStringList{}, reason));
        QCOMPARE(list(true), std::make_pair(QStringList{}, reason));
        QCOMPARE(listRequests(), 0);
        QCOMPARE(list(false), std::make_pair(QStringList{"n.txt", "sub"}, QString()));
        // The scripted server gives both kinds whatever is asked.
        QCOMPARE(list(true), std::make_pair(QStringList{"n.txt", "sub"}, QString()));
        QCOMPARE(listRequests(), 2);

        FakeHttpServer::Response held = FakeHttpServer::json(200, "{}");
        held.mode = FakeHttpServer::Mode::Hold;
        m_fake.setResponse(QStringLiteral("operations/about"), held);
        auto usage = RemoteUsage::instance()->fetch("fake", true, m_fakeConnection);
        QTRY_COMPARE(m_fake.requestCount(QStringLiteral("operations/about")), 2);
        QCOMPARE(list(false), std::make_pair(QStringList{"n.txt", "sub"}, QString()));
        m_fake.releaseHeld();
        (void)QCoro::waitFor(std::move(usage));
    }

    // The cards made again (the "+" menu reloads the remote list, a language switch) show a kept
    // answer: sizes for a short while, a remote rclone could not connect to for as long as
    // listings take that failure, since asking again only pays rclone's back-off for it.
    void cardsKeepAConnectionFailureLonger_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("laterMs");
        QTest::addColumn<int>("aboutRequests");
        const QByteArray refused = R"({"error":"dial tcp: connect: connection refused"})";
        const QByteArray sizes = R"({"used":1,"free":2})";
        const qint64 kept = RemoteUsage::kKeptMs;
        const qint64 shared = RemoteUsage::kSharedFailureMs;
        QTest::newRow("sizes, kept") << 200 << sizes << kept - 1 << 1;
        QTest::newRow("sizes, asked again") << 200 << sizes << kept + 1 << 2;
        QTest::newRow("cannot connect, kept") << 500 << refused << shared - 1 << 1;
        QTest::newRow("cannot connect, asked again") << 500 << refused << shared + 1 << 2;
        QTest::newRow("a server error, asked again")
            << 500 << QByteArray(R"({"error":"boom"})") << kept + 1 << 2;
    }

    void cardsKeepAConnectionFailureLonger() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(qint64, laterMs);
        QFETCH(int, aboutRequests);
        FakeClock clock;
        RemoteUsage::instance()->setClock(&clock);
        m_fake.setResponse(QStringLiteral("operations/about"), FakeHttpServer::json(status, body));
        (void)QCoro::waitFor(RemoteUsage::instance()->fetch("fake", false, m_fakeConnection));
        QCOMPARE(m_fake.requestCount(QStringLiteral("operations/about")), 1);
        clock.advanceMs(laterMs);
        (void)QCoro::waitFor(RemoteUsage::instance()->fetch("fake", false, m_fakeConnection));
        QCOMPARE(m_fake.requestCount(QStringLiteral("operations/about")), aboutRequests);
        // The cards' own reload asks whatever is kept.
        (void)QCoro::waitFor(RemoteUsage::instance()->fetch("fake", true, m_fakeConnection));
        QCOMPARE(m_fake.requestCount(QStringLiteral("operations/about")), aboutRequests + 1);
    }

    // A listing that showed the usage request's failure asks the server itself from then on (its
    // Retry): also while another usage request of the remote, sent before the Retry, is still
    // out, and after that one failed too. The remote may be back by then.
    void retryAsksTheServerWhateverTheUsageSays() {
        const QByteArray refused = R"({"error":"dial tcp: connect: connection refused"})";
        m_fake.setResponse(QStringLiteral("operations/about"), FakeHttpServer::json(500, refused));
        (void)QCoro::waitFor(RemoteUsage::instance()->fetch("fake", false, m_fakeConnection));
        m_fake.setResponse(QStringLiteral("operations/list"), FakeHttpServer::json(200, kEntries));
        const auto list = [&] {
            FetchChildOptions options = onFake();
            options.maxRetries = 1;
            options.failure = std::make_shared<QString>();
            const QList<FileItemPtr> items =
                QCoro::waitFor(fetchChildFileItems(folder("fake", "d"), false, options));
            return std::make_pair(names(items), *options.failure);
        };
        const QString reason = QStringLiteral("dial tcp: connect: connection refused");
        QCOMPARE(list(), std::make_pair(QStringList{}, reason));
        QCOMPARE(listRequests(), 0);

        FakeHttpServer::Response held = FakeHttpServer::json(500, refused);
        held.mode = FakeHttpServer::Mode::Hold;
        m_fake.setResponse(QStringLiteral("operations/about"), held);
        auto usage = RemoteUsage::instance()->fetch("fake", true, m_fakeConnection);
        QTRY_COMPARE(m_fake.requestCount(QStringLiteral("operations/about")), 2);
        QCOMPARE(list(), std::make_pair(QStringList{"n.txt", "sub"}, QString()));
        QCOMPARE(listRequests(), 1);
        m_fake.releaseHeld();
        (void)QCoro::waitFor(std::move(usage));
        QCOMPARE(list(), std::make_pair(QStringList{"n.txt", "sub"}, QString()));
        QCOMPARE(listRequests(), 2);
    }

    // A usage request asked while a listing of the remote is out waits for it: a listing that
    // could not reach the remote answers for the usage too (no second request meets rclone's
    // back-off), any other end lets the usage request go.
    void usageWaitsForAListingInFlight_data() {
        QTest::addColumn<int>("listStatus");
        QTest::addColumn<QByteArray>("listBody");
        QTest::addColumn<int>("aboutRequests");
        QTest::addColumn<qint64>("used");
        QTest::newRow("cannot connect")
            << 500
            << QByteArray(
                   "{\"error\":\"couldn't list files: dial tcp: connect: connection refused\"}")
            << 0 << qint64(-1);
        QTest::newRow("listed") << 200 << QByteArray(kEntries) << 1 << qint64(7);
    }

    void usageWaitsForAListingInFlight() {
        QFETCH(int, listStatus);
        QFETCH(QByteArray, listBody);
        QFETCH(int, aboutRequests);
        QFETCH(qint64, used);
        FakeHttpServer::Response list = FakeHttpServer::json(listStatus, listBody);
        list.mode = FakeHttpServer::Mode::Hold;
        m_fake.setResponse(QStringLiteral("operations/list"), list);
        m_fake.setResponse(QStringLiteral("operations/about"),
                           FakeHttpServer::json(200, R"({"used":7})"));
        FetchChildOptions options = onFake();
        options.maxRetries = 1;
        auto listing = fetchChildFileItems(folder("fake", "d"), false, options);
        QTRY_COMPARE(listRequests(), 1);
        auto usage = RemoteUsage::instance()->fetch("fake", false, m_fakeConnection);
        QCoreApplication::processEvents();
        QCOMPARE(m_fake.requestCount(QStringLiteral("operations/about")), 0);
        m_fake.releaseHeld();
        (void)QCoro::waitFor(std::move(listing));
        const RemoteUsageAnswer answer = QCoro::waitFor(std::move(usage));
        if (used == -1) {
            // The card says why, with the innermost cause of the listing's reason.
            QVERIFY(!answer.about);
            QCOMPARE(answer.failureReason, QStringLiteral("connection refused"));
        } else {
            QVERIFY(answer.about);
            QCOMPARE(answer.about->used, used);
        }
        QCOMPARE(m_fake.requestCount(QStringLiteral("operations/about")), aboutRequests);
    }

    void cancelledListingStopsRetrying() {
        m_fake.setResponse(QStringLiteral("operations/list"), FakeHttpServer::json(500, "{}"));
        FetchChildOptions options = onFake();
        options.cancel = ListingCancelToken::create();
        options.context = AppContext::instance();
        ListingCancelToken token = options.cancel;
        QTimer::singleShot(300, this, [token]() mutable { token.cancel(); });
        QElapsedTimer timer;
        timer.start();
        QVERIFY(QCoro::waitFor(fetchChildFileItems(folder("fake", "d"), false, options)).isEmpty());
        QCOMPARE(listRequests(), 1);
        QVERIFY(timer.elapsed() < 1500);
        QVERIFY(apiCallLogProvider()->state().isEmpty());
    }
};

NIMBARA_TEST_MAIN(TestListing)
#include "test_listing.moc"
