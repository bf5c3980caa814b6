#include "core/db/app_database.h"
#include "core/db/db_job_group_info.h"
#include "core/model/connection_info.h"
#include "core/server/connection_controller.h"
#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "support/app_process.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace nimbara::test;

namespace {

constexpr qint64 kBigSize = 57 * 1000 * 1000;

// Takes every connection to its port and keeps what arrives.
class Listener : public QTcpServer {
public:
    int connections = 0;
    QByteArray received;

    Listener() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket] { received += socket->readAll(); });
            }
        });
    }
};

// The status a POST of core/version with this Authorization header gets; 0 without an answer.
int versionStatus(int port, const QByteArray &authorization) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/core/version").arg(port)));
    request.setRawHeader("Authorization", authorization);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = network.post(request, QByteArray("{}"));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000)) {
        delete reply;
        return 0;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

// The credentials the program keeps for the server it started last, as a header.
QByteArray storedAuthorization() {
    SecureSharedPreferences *secure = SecureSharedPreferences::getInstance();
    return "Basic " +
           (secure->rcUser() + QLatin1Char(':') + secure->rcPassword()).toUtf8().toBase64();
}

} // namespace

// The built program on a fresh HOME under Xvfb, its rclone held to 1 MB/s: the rclone is killed
// while a copy runs, and a listener of the test takes its port at once. Nothing the program made
// for the dead server (the copy's following, listings) reaches that port; the copy fails with its
// reason, the server comes back with credentials of its own, and the old ones open nothing of
// it.
class TestServerCredentials : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        const quint16 base = freePortRange(2);
        QVERIFY(base);
        m_session.setEnvironment(QStringLiteral("NIMBARA_RCLONE_BASE_PORT"), QString::number(base));
        QByteArray big(kBigSize, '\0');
        for (qsizetype i = 0; i < big.size(); i += 4096)
            big[i] = char(i / 4096);
        RcloneServer::writeFile(left(QStringLiteral("big.bin")), big);
        QDir().mkpath(right());
        DesktopSession::writeRcloneConfig({{"left", left()}, {"right", right()}});
        QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
        settings.setValue(QString::fromLatin1(SettingsKeys::rcloneGlobalFlags),
                          QStringLiteral("--bwlimit 1M"));
    }

    void cleanupTestCase() {
        m_session.terminate();
        QCoro::waitFor(AppDatabase::instance()->close());
    }

    void deadServersPortIsSentNothing() {
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        const int port = m_session.servedPort();
        QVERIFY(port > 0);
        const qint64 rclone = rcloneOnPort(port).first();
        const QByteArray before = storedAuthorization();
        // What the test reads is what the server takes.
        QCOMPARE(versionStatus(port, before), 200);

        // A copy of 57 MB at 1 MB/s, followed by the program, far from its end.
        QTRY_VERIFY_WITH_TIMEOUT(m_session.remoteCardShown(QStringLiteral("right")), 60000);
        QVERIFY(QTest::qWaitFor(
            [&] { return m_session.openRemoteFromCard(QStringLiteral("right")); }, 30000));
        QVERIFY2(m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("big.bin")),
                 qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.fileLists().size() == 2 &&
                m_session.row(m_session.fileLists().at(0), QStringLiteral("big.bin")),
            20000);
        const ProbeWidget leftList = m_session.fileLists().at(0);
        const std::optional<ProbeRow> bigRow = m_session.row(leftList, QStringLiteral("big.bin"));
        QVERIFY(bigRow);
        QVERIFY(m_session.click(bigRow->pointAt(QStringLiteral("big.bin"))));
        QVERIFY(m_session.key(QStringLiteral("ctrl+c")));
        QVERIFY(m_session.moveTo(m_session.fileLists().at(1).rect.center()));
        QVERIFY(m_session.key(QStringLiteral("ctrl+v")));
        QVERIFY(m_session.clickButton(QStringLiteral("OK")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(right(QStringLiteral("big.bin"))).size() > 2'000'000,
                                 60000);
        m_session.screenshot(QStringLiteral("server-credentials-1-copying"));

        // The server dies; its port is taken by the listener as soon as it is free.
        Listener listener;
        QCOMPARE(::kill(pid_t(rclone), SIGKILL), 0);
        const QDeadlineTimer deadline(10000);
        while (!listener.listen(QHostAddress::LocalHost, quint16(port)) && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        QVERIFY2(listener.isListening(), qPrintable(listener.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.textShown(QStringLiteral("stopped unexpectedly")),
                                 20000);
        m_session.screenshot(QStringLiteral("server-credentials-2-stopped"));
        // A new server of ours serves the program, on the next port (the listener holds this
        // one).
        const int again = m_session.servedPort(port);
        QVERIFY(again > 0);
        // The copy failed with its reason, and is stored so.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<DbJobGroupInfo> groups = awaitTask(DbJobGroupInfo::getAll());
                return !groups.isEmpty() && groups.first().lastError.valueOr(QString()).contains(
                                                QStringLiteral("stopped while this job"));
            }(),
            30000);
        QVERIFY(m_session.clickButton(QStringLiteral("OK")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.textShown(QStringLiteral("Connected to")), 30000);
        m_session.screenshot(QStringLiteral("server-credentials-3-restarted"));

        // Credentials of its own: the old ones open nothing of it.
        const QByteArray after = storedAuthorization();
        QVERIFY(after != before);
        QCOMPARE(versionStatus(again, after), 200);
        QCOMPARE(versionStatus(again, before), 401);

        // By now the program has followed its copy to its failure, listed its remotes and
        // folders again and started its server again: what it still meant for the dead server
        // was held back, and none of it went to that server's port.
        QVERIFY2(m_session.programLog().contains(QStringLiteral("nothing was sent to it")),
                 qPrintable(m_session.programLog()));
        QVERIFY2(listener.received.isEmpty(), listener.received.left(2000).constData());
        QCOMPARE(listener.connections, 0);

        QVERIFY(m_session.terminate(20000));
        QTRY_VERIFY(rcloneOnPort(again).isEmpty());
    }
};

NIMBARA_TEST_MAIN(TestServerCredentials)
#include "test_server_credentials.moc"
