/*
 * Runs three independent checks on what other tests lean on: the isolated home, a live rclone
 * reached through its HTTP calls, and a scripted HTTP server. The two server slots create their
 * own server on the stack, so neither depends on the other or on the order of the slots. Both make
 * a full round trip: they prepare a file or a canned reply, send a request, then compare the
 * answer and the server's own record of what it received.
 */
#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>

using namespace nimbara::test;

// Checks that the shared fixtures themselves work, so a failure elsewhere is not theirs.
class TestFixtures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void homeIsIsolated() {
        // Must hold first: every string starts with an empty one, so the startsWith() checks below
        // would pass with no test home.
        QVERIFY(!testHome().isEmpty());
        QCOMPARE(QDir::homePath(), testHome());
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                    .startsWith(testHome()));
        // On Linux, XDG_CONFIG_HOME can move this folder elsewhere even when homePath() is right,
        // so it needs its own check.
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                    .startsWith(testHome()));
    }

    void rcloneServerAnswersWithCredentials() {
        RcloneServer server;
        QVERIFY(server.start());
        int status = 0;
        const QJsonObject version = server.call("core/version", {}, &status);
        QCOMPARE(status, 200);
        QVERIFY(version.value("version").toString().startsWith("v1."));
        RcloneServer::writeFile(server.srcDir() + "/a.txt", "hello");
        const QJsonObject list =
            server.call("operations/list", {{"fs", "src:"}, {"remote", ""}}, &status);
        QCOMPARE(status, 200);
        QCOMPARE(list.value("list").toArray().size(), 1);
        QVERIFY(server.calledCommands().contains("operations/list"));
    }

    void fakeServerScriptsFaults() {
        FakeHttpServer fake;
        QVERIFY(fake.listen());
        fake.setResponse("core/version", FakeHttpServer::json(500, "{\"error\":\"boom\"}",
                                                              "Internal Server Error"));
        QNetworkAccessManager nam;
        QNetworkReply *reply = nam.post(QNetworkRequest(QUrl(fake.url() + "/core/version")), "{}");
        // The reply finishes only while the event loop runs; QTRY_VERIFY keeps it running, where a
        // plain QVERIFY would fail at once.
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(),
                 QByteArray("Internal Server Error"));
        QCOMPARE(fake.requests().size(), 1);
        QCOMPARE(fake.requests().first().body, QByteArray("{}"));
        delete reply;
    }
};

NIMBARA_TEST_MAIN(TestFixtures)
#include "test_fixtures.moc"
