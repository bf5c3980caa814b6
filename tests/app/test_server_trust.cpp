// The built program against what may sit on its ports and in its folders: strangers on the saved
// server port, a flood of connections to the window channel, a quit while the server starts, the
// leftovers of killed runs, and the database file's mode.
#include "core/base/private_temp_folders.h"
#include "core/model/connection_info.h"
#include "core/platform/process_control.h"
#include "core/server/connection_controller.h"
#include "core/server/embedded_server_record.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "support/app_process.h"
#include "support/fake_http_server.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using nimbara::test::FakeHttpServer;
using nimbara::test::nimbaraBinary;
using nimbara::test::rcloneOnPort;
using nimbara::test::settingsPath;

namespace {

const QString kKillWithApp = QStringLiteral("zeltra.killRcloneWithApp");

// The port of the server the program recorded as its own; 0 until it has one.
int recordedPort(SettingsStore &store) {
    store.sync();
    const std::optional<ConnectionInfo> info = ConnectionInfo::fromJsonText(
        store.getString(QString::fromLatin1(PreferenceKeys::internalConnection), QString()));
    return info ? ConnectionController::portOf(info->remoteAddress) : 0;
}

QList<qint64> rcloneOnPorts(int from, int count) {
    QList<qint64> pids;
    for (int port = from; port < from + count; ++port)
        pids += rcloneOnPort(port);
    return pids;
}

} // namespace

class TestServerTrust : public QObject {
    Q_OBJECT

private:
    quint16 m_base = 0;
    QTemporaryDir m_tmp;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::vector<std::unique_ptr<QProcess>> m_strangers;

    QProcess *launch() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("NIMBARA_RCLONE_BASE_PORT"), QString::number(m_base));
        // Its temporary folders go where this test can see every one of them.
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(nimbaraBinary());
        if (!process->waitForStarted(5000))
            return nullptr;
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // Waits until the program has recorded its server; its port, or 0. A port the test itself
    // left in the settings does not count.
    int waitForServer(int staleport = 0) {
        SettingsStore store(settingsPath());
        int port = 0;
        QTest::qWaitFor(
            [&] {
                port = recordedPort(store);
                return port > 0 && port != staleport;
            },
            30000);
        return port != staleport ? port : 0;
    }

    void setStored(const QString &key, const QVariant &value) {
        SettingsStore store(settingsPath());
        store.set(key, value);
        store.sync();
    }

    // SIGTERM (the tray's Exit takes the same path) and the program's own exit code.
    int quit(QProcess *process) {
        // processId() is 0 once the program has ended, and kill(0) would signal this whole
        // process group.
        const qint64 pid = process->processId();
        if (pid <= 0)
            return -1;
        ::kill(pid_t(pid), SIGTERM);
        if (!process->waitForFinished(30000))
            return -2;
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -3;
    }

    // An rclone with its remote control open to anyone, as another program might run it.
    qint64 startOpenRclone(quint16 port) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral("rclone"),
                       {QStringLiteral("rcd"), QStringLiteral("--rc-no-auth"),
                        QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port),
                        QStringLiteral("--config"), QStringLiteral("/dev/null")});
        if (!process->waitForStarted(5000))
            return 0;
        const qint64 pid = process->processId();
        m_strangers.push_back(std::move(process));
        if (!QTest::qWaitFor([&] { return ProcessControl::listensOn(pid, port); }, 15000))
            return 0;
        return pid;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(QFileInfo(nimbaraBinary()).isExecutable(), qPrintable(nimbaraBinary()));
        QVERIFY(m_tmp.isValid());
    }

    void init() {
        m_base = nimbara::test::freePortRange(4);
        QVERIFY(m_base);
    }

    void cleanup() {
        for (auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        m_processes.clear();
        for (auto &process : m_strangers) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        m_strangers.clear();
        for (qint64 pid : rcloneOnPorts(m_base, 10))
            nimbara::test::endProcess(pid);
        QFile::remove(settingsPath());
    }

    // Whatever listens on the port a run recorded is not ours unless it is provably the process
    // we left: it never sees our credentials, is never adopted, asked to quit or signalled.
    void strangerOnTheSavedPortIsLeftAlone_data() {
        QTest::addColumn<bool>("openRclone");
        QTest::addColumn<bool>("recordPointsAtIt");
        QTest::newRow("http server, saved address only") << false << false;
        QTest::newRow("http server, record of its process") << false << true;
        QTest::newRow("rclone --rc-no-auth, saved address only") << true << false;
        QTest::newRow("rclone --rc-no-auth, record of its process") << true << true;
    }

    void strangerOnTheSavedPortIsLeftAlone() {
        QFETCH(bool, openRclone);
        QFETCH(bool, recordPointsAtIt);
        FakeHttpServer fake;
        qint64 strangerPid = 0;
        if (openRclone) {
            strangerPid = startOpenRclone(m_base);
            QVERIFY(strangerPid > 0);
        } else {
            QVERIFY(fake.listen(m_base));
            strangerPid = QCoreApplication::applicationPid();
        }
        // What an earlier run would have left: the address, and maybe a record of that process.
        {
            SettingsStore store(settingsPath());
            store.setString(QString::fromLatin1(PreferenceKeys::internalConnection),
                            ConnectionController::makeInternalConnection(
                                m_base, QStringLiteral("u"), QStringLiteral("p"))
                                .toJsonText());
            if (recordPointsAtIt) {
                const std::optional<ProcessIdentity> identity =
                    ProcessControl::identityOf(strangerPid);
                QVERIFY(identity);
                EmbeddedServerRecord{*identity, m_base}.write(store);
            }
            store.setBool(kKillWithApp, true);
            store.sync();
        }

        QProcess *program = launch();
        QVERIFY(program);
        const int port = waitForServer(m_base);
        QVERIFY2(port > 0, "the program never recorded a server of its own");
        QCOMPARE(rcloneOnPort(port).size(), 1);
        QCOMPARE(quit(program), 0);
        QTRY_VERIFY(rcloneOnPort(port).isEmpty());

        if (openRclone) {
            QVERIFY(ProcessControl::isAlive(strangerPid));
            QCOMPARE(rcloneOnPort(m_base), QList<qint64>{strangerPid});
        } else {
            QCOMPARE(fake.requests().size(), 0);
        }
    }

    // Hundreds of idle connections to the window channel neither stop a second start from
    // reaching the program nor keep it from a clean quit.
    void floodOfIdleChannelConnectionsLeavesTheProgramWorking() {
        setStored(kKillWithApp, true);
        QProcess *program = launch();
        QVERIFY(program);
        QVERIFY(waitForServer() > 0);
        SettingsStore store(settingsPath());
        store.sync();
        const int channelPort =
            int(store.getInt(QString::fromLatin1(PreferenceKeys::serverPort), 0));
        QVERIFY(channelPort > 0);

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 500; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, quint16(channelPort));
            idle.push_back(std::move(socket));
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(idle.begin(), idle.end(),
                                             [](const auto &socket) {
                                                 return socket->state() !=
                                                        QAbstractSocket::ConnectingState;
                                             }),
                                 20000);
        QCOMPARE(program->state(), QProcess::Running);

        // A second start still hands over to it and leaves.
        QProcess *second = launch();
        QVERIFY(second);
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(program->state(), QProcess::Running);
        QCOMPARE(quit(program), 0);
    }

    // A quit that comes while the server is still starting leaves no rclone behind.
    void quitDuringTheServerStartLeavesNoServer() {
        setStored(kKillWithApp, true);
        QProcess *program = launch();
        QVERIFY(program);
        // The moment an rclone of ours exists, before it has come up.
        QTRY_VERIFY_WITH_TIMEOUT(!rcloneOnPorts(m_base, 4).isEmpty(), 30000);
        QCOMPARE(quit(program), 0);
        QTRY_VERIFY(rcloneOnPorts(m_base, 4).isEmpty());
    }

    // Folders of killed runs go at the next start; a folder whose run still lives stays. The
    // database is for the user alone and is closed at exit.
    void leftoversOfKilledRunsAndTheDatabaseFile() {
        setStored(kKillWithApp, true);
        const QStringList earlier =
            QDir(m_tmp.path()).entryList({QStringLiteral("nimbara*")}, QDir::Dirs);
        QProcess *killed = launch();
        QVERIFY(killed);
        QVERIFY(waitForServer() > 0);
        QStringList before = QDir(m_tmp.path()).entryList({QStringLiteral("nimbara*")}, QDir::Dirs);
        for (const QString &name : earlier)
            before.removeAll(name);
        QCOMPARE(before.size(), 1);
        killed->kill();
        QVERIFY(killed->waitForFinished(10000));
        for (qint64 pid : rcloneOnPorts(m_base, 4))
            nimbara::test::endProcess(pid);
        QVERIFY(QDir(m_tmp.path()).exists(before.first()));
        // The killed run's address goes, so that the next run's shows its start has ended.
        {
            SettingsStore store(settingsPath());
            store.remove(QString::fromLatin1(PreferenceKeys::internalConnection));
            store.sync();
        }
        // One that a living process holds.
        const QString held = m_tmp.filePath(QStringLiteral("nimbaraHeld01"));
        QVERIFY(QDir().mkpath(held));
        PrivateTempFolders::claim(held);

        QProcess *next = launch();
        QVERIFY(next);
        QVERIFY(waitForServer() > 0);
        QTRY_VERIFY(!QDir(m_tmp.path()).exists(before.first()));
        QVERIFY(QDir(held).exists());

        const QString database =
            QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                .filePath(QStringLiteral("nimbara.db"));
        QTRY_VERIFY(QFileInfo::exists(database));
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(database).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(quit(next), 0);
        // Closed: the write-ahead log was folded back into the file.
        const QFileInfo wal(database + QStringLiteral("-wal"));
        QVERIFY(!wal.exists() || wal.size() == 0);
        QDir(held).removeRecursively();
    }
};

NIMBARA_TEST_MAIN(TestServerTrust)
#include "test_server_trust.moc"
