#include "support/desktop_session.h"
#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

using namespace nimbara::test;

// Checks that the shared fixtures themselves work, so a failure elsewhere is not theirs.
class TestFixtures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void homeIsIsolated() {
        QVERIFY(!testHome().isEmpty());
        QCOMPARE(QDir::homePath(), testHome());
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                    .startsWith(testHome()));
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
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(),
                 QByteArray("Internal Server Error"));
        QCOMPARE(fake.requests().size(), 1);
        QCOMPARE(fake.requests().first().body, QByteArray("{}"));
        delete reply;
    }

    // A test that keeps its network to itself runs its own X server, which may take the same
    // display number in its namespace. It must not take this display's clients away: when it
    // replaced the display's socket file and removed it at its end, this display stopped
    // answering the first client that connected after its next reset (a program started after
    // the one before it had ended waited for ever for its window).
    void displayAnswersBesideAnotherNamespacesServer() {
        DesktopSession session;
        if (!session.startDisplay())
            QSKIP(qPrintable(session.lastError()));
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            QSKIP("unshare is not installed");
        const QString socketFile = QStringLiteral("/tmp/.X11-unix/X") + session.display().mid(1);
        // The other server's file is told from one of this display by its inode.
        const auto inode = [&socketFile] {
            struct stat status {};
            return ::stat(QFile::encodeName(socketFile).constData(), &status) == 0 ? status.st_ino
                                                                                   : ino_t(0);
        };
        const ino_t before = inode();
        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedChannels);
        other.start(unshare,
                    {QStringLiteral("--net"),
                     QStandardPaths::findExecutable(QStringLiteral("Xvfb")), session.display(),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(other.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            (inode() != 0 && inode() != before) || other.state() == QProcess::NotRunning, 20000);
        if (other.state() == QProcess::NotRunning)
            QSKIP("no X server could be started in a network namespace of its own here");
        other.terminate();
        QVERIFY(other.waitForFinished(20000));

        // Each client resets the server as it leaves; each must be answered.
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        for (int client = 0; client < 3; ++client) {
            QProcess probe;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), session.display());
            probe.setProcessEnvironment(env);
            probe.start(xdotool, {QStringLiteral("getmouselocation")});
            const bool answered = probe.waitForFinished(20000);
            if (!answered) {
                probe.kill();
                probe.waitForFinished();
            }
            QVERIFY2(answered && probe.exitCode() == 0,
                     qPrintable(QStringLiteral("client %1 was not answered").arg(client)));
        }
    }
};

NIMBARA_TEST_MAIN(TestFixtures)
#include "test_fixtures.moc"
