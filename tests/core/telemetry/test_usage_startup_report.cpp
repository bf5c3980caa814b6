/*
 * Pins down the startup report from its digest up to the HTTP request. Fixed digests are checked
 * first on the hash functions, then in the JSON that StartupReport::build returns, and last in the
 * body a local fake server receives. The same id, version, system and constant run through these
 * stages, so changing one of them means recomputing the expected hashes. The remaining tests cover
 * the cases where sending must return false: a missing setting, an error status or a refused
 * connection.
 */
#include "core/base/global.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/startup_report.h"
#include "core/telemetry/usage_data_collector.h"
#include "support/fake_http_server.h"
#include "support/isolated_environment.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

using nimbara::test::FakeHttpServer;
using Json = nlohmann::ordered_json;

namespace {

using StringMap = QMap<QString, QString>;

const QString kConstant = QStringLiteral("0123456789abcdef0123456789abcdef");

} // namespace

class TestUsageStartupReport : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Raised before use, so the stores get s1.ini, s2.ini and so on, and no data row sees settings
    // left by an earlier one.
    int m_files = 0;

    std::unique_ptr<SettingsStore> newStore(const QString &host, const QString &constant) {
        auto store = std::make_unique<SettingsStore>(
            m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_files)));
        store->setString(QString::fromLatin1(StartupReport::kHostKey), host);
        store->setString(QString::fromLatin1(StartupReport::kDigestConstantKey), constant);
        // Must equal the uniqueId in digest_data, because sendsPlainJsonOnce expects the digest
        // computed there.
        store->setString(QStringLiteral("installation_id"), QStringLiteral("ab12cd34"));
        return store;
    }

private Q_SLOTS:
    // Runs once before the tests. sendStartupEvent is given no version, yet the digest expected
    // from it was computed with 1.2.3.
    void initTestCase() { Global::setAppVersion(QStringLiteral("1.2.3")); }

    void digest_data() {
        QTest::addColumn<StringMap>("entries");
        QTest::addColumn<QString>("constant");
        QTest::addColumn<QString>("digest");
        // QMap iterates by key, so the order written here has no effect: event, os, remotes,
        // uniqueId, version.
        const QMap<QString, QString> report = {{"event", "startup"},
                                               {"uniqueId", "ab12cd34"},
                                               {"version", "1.2.3"},
                                               {"os", "linux"},
                                               {"remotes", ""}};
        QTest::newRow("empty remotes add nothing")
            << report << kConstant << QStringLiteral("d541189bab3f6911ead58de413744426");
        QMap<QString, QString> withRemotes = report;
        // Replaces the empty value. The repeated "drive" stays, as in the list that reportShape
        // passes, and both expect the same digest.
        withRemotes.insert("remotes", "drive,s3,drive");
        QTest::newRow("remotes") << withRemotes << kConstant
                                 << QStringLiteral("046fd19cb5a798d0b5b9451e40401d51");
        // Upper case sorts before lower case, and UTF-8 bytes are hashed.
        QTest::newRow("character order")
            << QMap<QString, QString>{{"b", "a"}, {"A", "B"}, {"zz", ""}, {"\u00e9", "\u00e9"}}
            << QStringLiteral("K") << QStringLiteral("2530b8eb268c6b32a76ea21c2e513f03");
    }

    void digest() {
        // The alias is needed because the comma in QMap<QString, QString> would split the macro's
        // arguments.
        QFETCH(StringMap, entries);
        QFETCH(QString, constant);
        QFETCH(QString, digest);
        QCOMPARE(generateSecurityHash(entries, constant), digest);
    }

    void bytesDigestIsPlainMd5() {
        QCOMPARE(generateSecurityHashUsingBytes(QByteArray()),
                 QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        QCOMPARE(generateSecurityHashUsingBytes("abc"),
                 QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    }

    // Comparing the dumped text also fixes the key order, which ordered_json keeps as inserted;
    // the default json type would sort the keys.
    void reportShape() {
        const Json report = StartupReport::build(
            QStringLiteral("ab12cd34"), QStringLiteral("1.2.3"),
            {QStringLiteral("drive"), QStringLiteral("s3"), QStringLiteral("drive")}, kConstant);
        QCOMPARE(report.dump(),
                 std::string(R"({"event":"startup","uniqueId":"ab12cd34","version":"1.2.3",)"
                             R"("os":"linux","remotes":"drive,s3,drive",)"
                             R"("security_request_hash":"046fd19cb5a798d0b5b9451e40401d51"})"));
    }

    void sendsPlainJsonOnce_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("500 is not retried") << 500 << false;
    }

    void sendsPlainJsonOnce() {
        QFETCH(int, status);
        QFETCH(bool, accepted);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setResponse(QStringLiteral("telemetry"), FakeHttpServer::json(status, "{}"));
        auto store = newStore(server.url(), kConstant);

        // waitFor runs an event loop until the coroutine ends, so the request count below is read
        // after the send has finished.
        QCOMPARE(QCoro::waitFor(StartupReport::sendStartupEvent(store.get(), {})), accepted);
        QCOMPARE(server.requests().size(), 1);
        // The count check above returns on a mismatch, so first() is never called on an empty
        // list.
        const FakeHttpServer::Request request = server.requests().first();
        QCOMPARE(request.path, QByteArray("/telemetry"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QVERIFY(!request.headers.contains("content-encoding"));
        const Json body = Json::parse(request.body.toStdString());
        QCOMPARE(body["remotes"].get<std::string>(), std::string());
        QCOMPARE(body["os"].get<std::string>(), std::string("linux"));
        // Same digest as the "empty remotes add nothing" row: an empty remote list is hashed as an
        // empty string.
        QCOMPARE(body["security_request_hash"].get<std::string>(),
                 std::string("d541189bab3f6911ead58de413744426"));
    }

    void staysHomeWithoutHostOrConstant_data() {
        QTest::addColumn<bool>("withHost");
        QTest::addColumn<QString>("constant");
        QTest::newRow("no host") << false << kConstant;
        QTest::newRow("no digest constant") << true << QString();
    }

    void staysHomeWithoutHostOrConstant() {
        QFETCH(bool, withHost);
        QFETCH(QString, constant);
        FakeHttpServer server;
        QVERIFY(server.listen());
        auto store = newStore(withHost ? server.url() : QString(), constant);
        QVERIFY(!QCoro::waitFor(StartupReport::sendStartupEvent(store.get(), {"drive"})));
        // Keeps the event loop running a little longer, so that a request sent late would still be
        // counted.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);
    }

    void unreachableServiceIsDroppedQuietly() {
        // Port 1 on loopback normally has no listener, so the connection is refused without
        // leaving the machine.
        auto store = newStore(QStringLiteral("http://127.0.0.1:1"), kConstant);
        QVERIFY(!QCoro::waitFor(StartupReport::sendStartupEvent(store.get(), {})));
    }
};

NIMBARA_TEST_MAIN(TestUsageStartupReport)
#include "test_usage_startup_report.moc"
