/*
 * Follows usage events from logging through the queue to the upload, and checks what remains
 * queued after success, failure, a missing host and quitting. Most slots take a collector from
 * freshCollector, which replaces the shared store and collector and records the waits between
 * tries instead of spending them. A fake HTTP server plays the service, and its recorded requests
 * are unpacked with gunzip and compared with the queue. Uploads are coroutines, so a slot runs
 * them with QCoro::waitFor before it looks at the results. A server has to be listening and have
 * its response set before sendData is called.
 */
#include "core/base/extension_codec.h"
#include "core/base/global.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/usage_data_collector.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/isolated_environment.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <zlib.h>

#include <memory>

using nimbara::test::FakeHttpServer;
using Json = nlohmann::ordered_json;

namespace {

// Unpacks a complete gzip stream. The result is empty when zlib cannot start, when the data is
// damaged and when the stream stops early, so callers check for an empty result before they parse.
QByteArray gunzip(const QByteArray &data) {
    z_stream stream = {};
    // 15 is the largest window size, and adding 16 makes zlib expect a gzip header and trailer.
    // Data in a bare zlib wrapper is therefore rejected.
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    QByteArray out;
    char chunk[4096];
    // zlib declares its input pointer as non-const, hence the cast; inflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    int result = Z_OK;
    // Each turn fills the chunk afresh, so 10000 bytes arrive as 4096 + 4096 + 1808. The loop
    // stops at the end of the stream or on an error. Input that ends too soon also stops it,
    // because inflate reports Z_BUF_ERROR once it can make no progress.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof(chunk);
        result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is what was left unused, so the difference is the number of bytes written in
        // this turn.
        out.append(chunk, int(sizeof(chunk) - stream.avail_out));
    }
    // Has to run on failure as well, since it frees the state that inflateInit2 allocated.
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

// ordered_json iterates in the order of insertion, so the list shows the order in which the keys
// are written and sent. A sorted JSON type would make the order checks meaningless.
QStringList keysOf(const Json &object) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

// Each event must have a string under "event": the const operator[] does not add a missing key,
// and get throws on a value of another type.
QStringList eventNames(const QList<Json> &events) {
    QStringList names;
    for (const Json &event : events)
        names.append(QString::fromStdString(event["event"].get<std::string>()));
    return names;
}

} // namespace

// Tests of the usage data collector. The fields hold the current store and collector and outlive a
// single slot, so a slot or table row that needs a clean start must call freshCollector.
class TestUsageData : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_files = 0;
    // Declared before the collector so that it is destroyed after it; the collector works on a raw
    // pointer to this store.
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<UsageDataCollector> m_collector;
    // Waits asked for by the current collector, in milliseconds and in order.
    QList<qint64> m_waits;

    // A collector on a fresh store whose waits between tries are recorded, not spent.
    UsageDataCollector *freshCollector(const QString &host = QString()) {
        // The old collector goes before its store is replaced, or it would be left for a moment
        // with a pointer to a destroyed store.
        m_collector.reset();
        m_store = std::make_unique<SettingsStore>(
            m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_files)));
        // With an empty host the key is not written at all, which leaves the setting at its
        // default.
        if (!host.isEmpty())
            m_store->setString(QString::fromLatin1(UsageDataCollector::kHostKey), host);
        m_collector = std::make_unique<UsageDataCollector>(m_store.get());
        m_waits.clear();
        // Returns at once, so the retry tests take no real seconds. The lambda writes to m_waits
        // of this object, which outlives the collector.
        m_collector->setSleep([this](std::chrono::milliseconds wait) -> QCoro::Task<> {
            m_waits.append(wait.count());
            co_return;
        });
        return m_collector.get();
    }

private Q_SLOTS:
    // Checks the key order as well as the values, since the events are sent as JSON text in the
    // order built.
    void eventsCarryTheIdsInOrder() {
        UsageDataCollector *collector = freshCollector();
        collector->logEvent(QStringLiteral("click_reload"));
        collector->logEvent(QStringLiteral("connection_selected"),
                            {{QStringLiteral("is_internal"), true}});
        collector->logEvent(QStringLiteral("on_toggle_view_count"),
                            {{QStringLiteral("viewCount"), QStringLiteral("2")},
                             {QStringLiteral("a_later_key"), 7}});

        const QList<Json> events = collector->queuedEvents();
        QCOMPARE(events.size(), 3);
        // An event logged without parameters has no "parameters" key, not an empty object.
        QCOMPARE(keysOf(events[0]), (QStringList{"uniqueId", "sessionId", "timestamp", "event"}));
        QCOMPARE(keysOf(events[1]),
                 (QStringList{"uniqueId", "sessionId", "timestamp", "event", "parameters"}));
        QCOMPARE(events[1]["parameters"].dump(), std::string(R"({"is_internal":true})"));
        // The caller's order, not sorted.
        QCOMPARE(events[2]["parameters"].dump(),
                 std::string(R"({"viewCount":"2","a_later_key":7})"));

        // Creating the id also stores it: the value in the first event is already found in the
        // settings under installation_id.
        const QString uniqueId = QString::fromStdString(events[0]["uniqueId"].get<std::string>());
        QCOMPARE(uniqueId.size(), 8);
        QCOMPARE(m_store->getString(QStringLiteral("installation_id")), uniqueId);
        for (const Json &event : events) {
            QCOMPARE(QString::fromStdString(event["uniqueId"].get<std::string>()), uniqueId);
            QCOMPARE(QString::fromStdString(event["sessionId"].get<std::string>()),
                     Global::sessionId());
        }

        // The installation keeps its id; another installation (store) gets its own.
        QCOMPARE(getUniqueId(m_store.get()), uniqueId);
        SettingsStore other(m_dir.filePath(QStringLiteral("other.ini")));
        const QString otherId = getUniqueId(&other);
        QVERIFY(otherId != uniqueId);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}$")).match(otherId).hasMatch());
    }

    void timestampIsUtcWithMilliseconds() {
        SettingsStore store(m_dir.filePath(QStringLiteral("clock.ini")));
        // The clock shows local time in a zone five hours ahead, 15:20:30.045. The expected stamp
        // is 10:20:30.045Z, so the time must be converted and not just given a Z.
        FakeClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 45), QTimeZone::utc())
                            .toTimeZone(QTimeZone(3600 * 5)));
        UsageDataCollector collector(&store, &clock);
        collector.logEvent(QStringLiteral("click_about"));
        // A whole second must still be written with three digits, as .000, so that all stamps have
        // the same form.
        clock.setNow(QDateTime(QDate(2024, 3, 5), QTime(10, 20, 31), QTimeZone::utc()));
        collector.logEvent(QStringLiteral("click_about"));
        const QList<Json> events = collector.queuedEvents();
        QCOMPARE(events[0]["timestamp"].get<std::string>(),
                 std::string("2024-03-05T10:20:30.045Z"));
        QCOMPARE(events[1]["timestamp"].get<std::string>(),
                 std::string("2024-03-05T10:20:31.000Z"));
    }

    // Of the nine entries three remain: jpg, mp4 and 7z. Upper case, a dot, a hyphen, a blank, an
    // accented letter and an empty name each rule an entry out. JPG is dropped and not added to
    // jpg, whose count stays 3.
    void extensionStatisticsKeepOnlyPlainExtensions() {
        UsageDataCollector *collector = freshCollector();
        const QMap<QString, int> counts = {
            {QStringLiteral("jpg"), 3},       {QStringLiteral("JPG"), 1},
            {QStringLiteral("tar.gz"), 2},    {QStringLiteral("a-b"), 4},
            {QStringLiteral("mp4"), 5},       {QStringLiteral(""), 6},
            {QStringLiteral("caf\u00e9"), 7}, {QStringLiteral("x y"), 8},
            {QStringLiteral("7z"), 9},
        };
        collector->logFileExtensionStats(QStringLiteral("sync_ext_stat"), counts);
        const Json params = collector->queuedEvents().first()["parameters"];
        QCOMPARE(params.size(), size_t(3));
        // The parameter keys are the codec's id strings and not the extensions themselves, so the
        // lookup must go through the same codec.
        for (const QString &kept :
             {QStringLiteral("jpg"), QStringLiteral("mp4"), QStringLiteral("7z")})
            QCOMPARE(params[ExtensionCodec::extToIdString(kept).toStdString()].get<int>(),
                     counts.value(kept));

        // Nothing left still makes an event, with empty parameters.
        collector->logFileExtensionStats(QStringLiteral("compare_left_ext_stat"),
                                         {{QStringLiteral("PNG"), 1}});
        QCOMPARE(collector->queuedEvents().last()["parameters"].dump(), std::string("{}"));
    }

    void uploadIsGzipJsonWithItsDigest() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setResponse(QStringLiteral("analytics"), FakeHttpServer::json(200, "ok"));
        UsageDataCollector *collector = freshCollector(server.url());
        collector->logEvent(QStringLiteral("click_reload"));
        collector->logEvent(QStringLiteral("show_mount_dialog"));
        // Taken before the upload, because a successful one empties the queue.
        const QList<Json> queued = collector->queuedEvents();

        QCoro::waitFor(collector->sendData());

        QCOMPARE(server.requests().size(), 1);
        const FakeHttpServer::Request request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/analytics"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(request.headers.value("content-encoding"), QByteArray("gzip"));
        // The digest covers the compressed bytes as sent, in lower-case hex. Hashing the JSON
        // before compression would give another value.
        QCOMPARE(request.headers.value("x-security-hash"),
                 QCryptographicHash::hash(request.body, QCryptographicHash::Md5).toHex());
        // gzip magic, then a JSON array of exactly the queued events.
        QVERIFY(request.body.startsWith("\x1f\x8b"));
        const QByteArray json = gunzip(request.body);
        QVERIFY(!json.isEmpty());
        const Json sent = Json::parse(json.toStdString());
        QVERIFY(sent.is_array());
        QCOMPARE(sent.size(), size_t(2));
        // Comparing the dumps also compares the key order, so the upload must pass on the queued
        // events without rebuilding them.
        QCOMPARE(sent[0].dump(), queued[0].dump());
        QCOMPARE(sent[1].dump(), queued[1].dump());
        QCOMPARE(collector->queueSize(), 0);
        // The first try succeeded, so no wait was asked for.
        QVERIFY(m_waits.isEmpty());

        // Nothing queued: nothing sent.
        QCoro::waitFor(collector->sendData());
        QCOMPARE(server.requests().size(), 1);
    }

    // A try can end in three ways: 200 ends the upload, another status is followed by a growing
    // wait, and a broken connection is tried again without one. At most three tries are made.
    void retries_data() {
        QTest::addColumn<QList<int>>("statuses"); // one per try; 0 drops the connection
        QTest::addColumn<int>("expectedTries");
        QTest::addColumn<QList<qint64>>("expectedWaits");
        QTest::addColumn<bool>("sent");

        QTest::newRow("200 at once") << QList<int>{200} << 1 << QList<qint64>{} << true;
        // The wait after try n is n times 2 seconds. The third failure is followed by its wait of
        // 6 seconds too, although no fourth try comes, so there are as many waits as tries.
        QTest::newRow("500 three times waits 2, 4 and 6 s")
            << QList<int>{500, 500, 500} << 3 << QList<qint64>{2000, 4000, 6000} << false;
        QTest::newRow("a 404 is retried like a 500")
            << QList<int>{404, 404, 404} << 3 << QList<qint64>{2000, 4000, 6000} << false;
        QTest::newRow("500 then 200") << QList<int>{500, 200} << 2 << QList<qint64>{2000} << true;
        // Only 200 itself counts as accepted, not the whole 2xx range.
        QTest::newRow("201 is not success")
            << QList<int>{201, 201, 201} << 3 << QList<qint64>{2000, 4000, 6000} << false;
        QTest::newRow("broken connection retried at once")
            << QList<int>{0, 0, 0} << 3 << QList<qint64>{} << false;
        QTest::newRow("broken, then 200") << QList<int>{0, 200} << 2 << QList<qint64>{} << true;
    }

    void retries() {
        QFETCH(QList<int>, statuses);
        QFETCH(int, expectedTries);
        QFETCH(QList<qint64>, expectedWaits);
        QFETCH(bool, sent);

        FakeHttpServer server;
        QVERIFY(server.listen());
        // Serves both as the index of the next response and as the number of requests seen.
        int tries = 0;
        auto respondFor = [&](int attempt) {
            // Past the end of the list the last status is repeated, so a request beyond the listed
            // ones still gets a defined answer.
            const int status = statuses.value(attempt, statuses.last());
            FakeHttpServer::Response response = FakeHttpServer::json(status, "{}");
            // Status 0 is no real status: it makes the server close the connection instead of
            // answering.
            if (status == 0)
                response.mode = FakeHttpServer::Mode::Close;
            server.setResponse(QStringLiteral("analytics"), response);
        };
        // Sets a response before the first request. When that request arrives, the slot below sets
        // entry 0 again and raises the count to 1.
        respondFor(0);
        // The response for a try is chosen when its request arrives.
        connect(&server, &FakeHttpServer::requestReceived, this, [&] { respondFor(tries++); });

        UsageDataCollector *collector = freshCollector(server.url());
        collector->logEvent(QStringLiteral("click_reload"));
        QSignalSpy finished(collector, &UsageDataCollector::uploadFinished);
        QCoro::waitFor(collector->sendData());

        // Qt may resend a request once on a dropped connection by itself; what counts is the
        // number of tries we made, seen as distinct requests after a reply or a drop.
        if (statuses.contains(0))
            QVERIFY(tries >= expectedTries);
        else
            QCOMPARE(tries, expectedTries);
        QCOMPARE(m_waits, expectedWaits);
        // The signal comes once per upload and not once per try, with the final outcome as its
        // argument.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), sent);
        // The event leaves the queue only after a success; after the last failed try it is still
        // there for a later upload.
        QCOMPARE(collector->queueSize(), sent ? 0 : 1);
    }

    void unreachableServerLeavesTheQueue() {
        // A port nobody listens on.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        // Closing frees the port but the number is kept, so connecting to it is refused.
        probe.close();
        UsageDataCollector *collector =
            freshCollector(QStringLiteral("http://127.0.0.1:%1").arg(port));
        collector->logEvent(QStringLiteral("click_reload"));
        QCoro::waitFor(collector->sendData());
        // A refused connection counts as a broken one: the tries follow each other with no wait,
        // and the event stays queued.
        QVERIFY(m_waits.isEmpty());
        QCOMPARE(collector->queueSize(), 1);
    }

    void eventLoggedDuringUploadWaitsForTheNext() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setResponse(QStringLiteral("analytics"), FakeHttpServer::json(500, "{}"));
        UsageDataCollector *collector = freshCollector(server.url());
        // While the upload waits after a 500, a new event comes and the server recovers.
        collector->setSleep([&](std::chrono::milliseconds) -> QCoro::Task<> {
            // Runs between the first and the second try. The queue then holds three events while
            // the upload in progress has two.
            collector->logEvent(QStringLiteral("late_event"));
            server.setResponse(QStringLiteral("analytics"), FakeHttpServer::json(200, "{}"));
            co_return;
        });
        collector->logEvent(QStringLiteral("first"));
        collector->logEvent(QStringLiteral("second"));
        QCoro::waitFor(collector->sendData());

        QCOMPARE(server.requests().size(), 2);
        const Json retried = Json::parse(gunzip(server.requests().last().body).toStdString());
        // The retry sends the same two events as the first try. Only those two are then removed;
        // emptying the whole queue would lose late_event.
        QCOMPARE(retried.size(), size_t(2));
        QCOMPARE(eventNames(collector->queuedEvents()), QStringList{"late_event"});

        // The server now answers 200, so the replaced sleep is not called again and adds no
        // further event.
        QCoro::waitFor(collector->sendData());
        const Json next = Json::parse(gunzip(server.requests().last().body).toStdString());
        QCOMPARE(next.size(), size_t(1));
        QCOMPARE(next[0]["event"].get<std::string>(), std::string("late_event"));
        QCOMPARE(collector->queueSize(), 0);
    }

    void concurrentUploadsSendEachEventOnce() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setResponse(QStringLiteral("analytics"), FakeHttpServer::json(200, "{}"));
        UsageDataCollector *collector = freshCollector(server.url());
        collector->logEvent(QStringLiteral("click_reload"));
        // The hourly tick and the quit's upload at the same moment.
        auto first = collector->sendData();
        // Started before the first upload is waited for, so both are under way over the same
        // single event. One request in total shows that the second does not send it again.
        auto second = collector->sendDataOnClose();
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(collector->queueSize(), 0);
    }

    void nothingLeavesWithoutAHost_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("unset") << QString();
        QTest::newRow("blank") << QStringLiteral("   ");
        QTest::newRow("not http") << QStringLiteral("ftp://127.0.0.1:1");
        QTest::newRow("file") << QStringLiteral("file:///tmp/x");
    }

    void nothingLeavesWithoutAHost() {
        QFETCH(QString, host);
        UsageDataCollector *collector = freshCollector();
        // Stored after the collector was built, so the host must be read when it is needed.
        // Writing it here also lets the empty row store an empty value, which freshCollector would
        // skip.
        m_store->setString(QString::fromLatin1(UsageDataCollector::kHostKey), host);
        QVERIFY(collector->analyticsUrl().isEmpty());
        collector->logEvent(QStringLiteral("click_reload"));
        QSignalSpy finished(collector, &UsageDataCollector::uploadFinished);
        QCoro::waitFor(collector->sendData());
        // No signal at all, not even one reporting failure, because no upload was tried.
        QCOMPARE(finished.size(), 0);
        // Dropped rather than kept for the whole run.
        QCOMPARE(collector->queueSize(), 0);
    }

    void serviceAddress_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "https://stats.example.org"
                               << "https://stats.example.org/analytics";
        QTest::newRow("trailing slash") << "https://stats.example.org/"
                                        << "https://stats.example.org/analytics";
        // A host without a scheme gets https; the row below shows that an http given in the
        // setting is kept.
        QTest::newRow("no scheme") << "stats.example.org"
                                   << "https://stats.example.org/analytics";
        QTest::newRow("port") << "http://127.0.0.1:8080"
                              << "http://127.0.0.1:8080/analytics";
    }

    void serviceAddress() {
        QFETCH(QString, host);
        QFETCH(QString, url);
        // The path brings its own leading slash, so a slash at the end of the host must be dropped
        // to avoid two.
        QCOMPARE(usageServiceUrl(host, QStringLiteral("/analytics")), url);
    }

    void quitStopsTheHourlyUpload() {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setResponse(QStringLiteral("analytics"), FakeHttpServer::json(200, "{}"));
        UsageDataCollector *collector = freshCollector(server.url());
        // The periodic upload runs from construction on, without a call to start it.
        QVERIFY(collector->isPeriodicUploadActive());
        QCOMPARE(collector->uploadPeriod(), std::chrono::milliseconds(3600 * 1000));
        collector->logEvent(QStringLiteral("on_process_main_app_quit"));
        // Sends what is queued, here the quit event itself, and stops the timer. The quit event
        // must therefore be logged before this call.
        QCoro::waitFor(collector->sendDataOnClose());
        QVERIFY(!collector->isPeriodicUploadActive());
        QCOMPARE(server.requests().size(), 1);
        // Logged after the quit's upload: kept, never sent by a timer.
        collector->logEvent(QStringLiteral("late"));
        QCOMPARE(collector->queueSize(), 1);
    }

    // When the queue is full the oldest event makes room for the new one. With five events too
    // many, e0 to e4 are gone and e5 is the first left.
    void queueIsBounded() {
        UsageDataCollector *collector = freshCollector();
        for (int i = 0; i < UsageDataCollector::kMaxQueuedEvents + 5; ++i)
            collector->logEvent(QStringLiteral("e%1").arg(i));
        QCOMPARE(collector->queueSize(), UsageDataCollector::kMaxQueuedEvents);
        QCOMPARE(eventNames({collector->queuedEvents().first()}), QStringList{"e5"});
    }
};

NIMBARA_TEST_MAIN(TestUsageData)
#include "test_usage_data.moc"
