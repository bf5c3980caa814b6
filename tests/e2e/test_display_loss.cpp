#include "core/model/connection_info.h"
#include "core/platform/process_control.h"
#include "core/server/connection_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "support/app_process.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace nimbara::test;

namespace {

QString databasePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("nimbara.db"));
}

// The port of the server the program recorded; 0 until there is one.
int recordedPort() {
    SettingsStore store(DesktopSession::settingsPath());
    const std::optional<ConnectionInfo> info = ConnectionInfo::fromJsonText(
        store.getString(QString::fromLatin1(PreferenceKeys::internalConnection), QString()));
    return info ? ConnectionController::portOf(info->remoteAddress) : 0;
}

// What SQLite says of the file: "ok" when it is whole.
QString integrityOf(const QString &path) {
    QString verdict;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                    QStringLiteral("display-loss-check"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
                verdict = query.value(0).toString();
            else
                verdict = query.lastError().text();
        } else {
            verdict = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("display-loss-check"));
    return verdict;
}

// Whether an HTTP server answers on that loopback port (any status: it is there).
bool answersHttp(int port) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(5000))
        return false;
    socket.write("POST /core/version HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                 "Connection: close\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 ");
}

} // namespace

// The built program when its display server goes away under it (a logout, a crash of the
// display server): it ends as at a quit, its rclone stopped unless the settings keep it, its
// database closed and whole, without a memory fault; also when a termination signal comes at
// the same moment.
class TestDisplayLoss : public QObject {
    Q_OBJECT

    QTemporaryDir m_trees;

private Q_SLOTS:
    void initTestCase() {
        QDir().mkpath(m_trees.filePath(QStringLiteral("a")));
        DesktopSession::writeRcloneConfig({{QStringLiteral("gone-a"), m_trees.filePath("a")}});
    }

    void programEndsAsAtAQuit_data() {
        QTest::addColumn<bool>("signalled");
        QTest::addColumn<bool>("keepRclone");
        QTest::newRow("display gone") << false << false;
        QTest::newRow("display gone, and a termination signal") << true << false;
        QTest::newRow("display gone, rclone kept") << false << true;
        QTest::newRow("display gone, and a termination signal, rclone kept") << true << true;
    }

    void programEndsAsAtAQuit() {
        QFETCH(bool, signalled);
        QFETCH(bool, keepRclone);
        {
            SettingsStore settings(DesktopSession::settingsPath());
            settings.set(QString::fromLatin1(SettingsKeys::killRcloneWithApp), !keepRclone);
            settings.sync();
        }
        DesktopSession session;
        if (!session.startDisplay())
            QSKIP(qPrintable(session.lastError()));
        QVERIFY2(session.launch(), qPrintable(session.lastError()));
        int port = 0;
        QList<qint64> serving;
        E2E_TRY_VERIFY((port = recordedPort()) > 0 && (serving = rcloneOnPort(port)).size() == 1,
                       60000);
        const qint64 rclone = serving.first();
        // The database is open (its write-ahead log is there) when the display goes.
        E2E_TRY_VERIFY(QFile::exists(databasePath() + QStringLiteral("-wal")), 30000);

        QVERIFY(session.killDisplay());
        if (signalled)
            ::kill(pid_t(session.pid()), SIGTERM);
        QVERIFY2(session.process().waitForFinished(30000),
                 qPrintable(session.programLog(QStringLiteral("display"))));
        QCOMPARE(session.process().exitStatus(), QProcess::NormalExit);
        const QString log = session.programLog();
        QVERIFY2(!log.contains(QStringLiteral("malloc")) &&
                     !log.contains(QStringLiteral("Sanitizer")),
                 qPrintable(log.right(3000)));
        // Without the signal, the display's loss alone ends it, and says so.
        if (!signalled)
            QVERIFY2(log.contains(QStringLiteral("The connection to the display ended")),
                     qPrintable(log.right(3000)));

        if (keepRclone) {
            QVERIFY(ProcessControl::isAlive(rclone));
            QVERIFY(answersHttp(port));
            endProcess(rclone);
        } else {
            QVERIFY2(!ProcessControl::isAlive(rclone), qPrintable(log.right(3000)));
        }
        // Closed: the write-ahead log folded back, and the file whole.
        QVERIFY(!QFile::exists(databasePath() + QStringLiteral("-wal")));
        QCOMPARE(integrityOf(databasePath()), QStringLiteral("ok"));
    }
};

NIMBARA_TEST_MAIN(TestDisplayLoss)
#include "test_display_loss.moc"
