#include "app/startup.h"
#include "core/platform/process_control.h"
#include "core/platform/secret_pipe.h"
#include "core/server/channel/channel.h"
#include "core/settings/settings_store.h"
#include "support/app_process.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtTest>

#include <csignal>

using nimbara::test::nimbaraBinary;
using nimbara::test::rcloneOnPort;
using nimbara::test::settingsPath;

class TestStartup : public QObject {
    Q_OBJECT

private:
    quint16 m_base = 0;
    std::vector<std::unique_ptr<QProcess>> m_processes;

    QProcess *launch(const QStringList &args = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("NIMBARA_RCLONE_BASE_PORT"), QString::number(m_base));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(nimbaraBinary(), args);
        process->waitForStarted(5000);
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // The internal connection the running main window wrote, once it is there.
    QString waitForInternalConnection(int timeoutMs = 20000) {
        SettingsStore store(settingsPath());
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            store.sync();
            const QString text = store.getString(QStringLiteral("internalConnection"), QString());
            if (!text.isEmpty() && store.contains(QStringLiteral("serverPort")))
                return text;
            QTest::qWait(100);
        }
        return {};
    }

    void setStored(const QString &key, const QVariant &value) {
        SettingsStore store(settingsPath());
        store.set(key, value);
    }

    void quit(QProcess *process) {
        // processId() is 0 once the program has ended, and kill(0) would signal this whole
        // process group: the test itself, ctest and the tests running beside it.
        const qint64 pid = process->processId();
        QVERIFY2(pid > 0, "the program ended before it was asked to quit");
        ::kill(pid_t(pid), SIGTERM);
        QVERIFY(process->waitForFinished(15000));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(QFileInfo(nimbaraBinary()).isExecutable(), qPrintable(nimbaraBinary()));
        m_base = nimbara::test::freePortRange(2);
        QVERIFY(m_base);
    }

    // Each case starts without a settings file, also when it runs alone: what the test itself
    // may have written at its start is not the program's.
    void init() { QFile::remove(settingsPath()); }

    void cleanup() {
        for (auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        m_processes.clear();
        for (int port = m_base; port < m_base + 5; ++port)
            for (qint64 pid : rcloneOnPort(port))
                nimbara::test::endProcess(pid);
        QFile::remove(settingsPath());
    }

    void parseRole_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("secondary");
        QTest::addColumn<bool>("invalid");
        QTest::addColumn<bool>("clear");
        QTest::addColumn<bool>("passwordCommand");
        QTest::newRow("none") << QStringList() << false << false << false << false;
        QTest::newRow("secondary") << QStringList{"--client-window-standalone", "101", "45872", "K"}
                                   << true << false << false << false;
        QTest::newRow("secondary, two values")
            << QStringList{"--client-window-standalone", "5", "20000"} << true << true << false
            << false;
        QTest::newRow("secondary, port not a number")
            << QStringList{"--client-window-standalone", "5", "port", "K"} << true << true << false
            << false;
        QTest::newRow("clear first")
            << QStringList{"--clear-preferences"} << false << false << true << false;
        QTest::newRow("clear second only")
            << QStringList{"x", "--clear-preferences"} << false << false << false << false;
        QTest::newRow("password command")
            << QStringList{"--password-command"} << false << false << false << true;
    }

    void parseRole() {
        QFETCH(QStringList, args);
        QFETCH(bool, secondary);
        QFETCH(bool, invalid);
        QFETCH(bool, clear);
        QFETCH(bool, passwordCommand);
        const StartupRole role = StartupRole::parse(args);
        QCOMPARE(role.secondary, secondary);
        QCOMPARE(role.invalid, invalid);
        QCOMPARE(role.clearPreferences, clear);
        QCOMPARE(role.passwordCommand, passwordCommand);
        if (secondary && !invalid) {
            QCOMPARE(role.windowId, 101);
            QCOMPARE(role.commPort, 45872);
            QCOMPARE(role.authKey, QStringLiteral("K"));
        }
    }

    // A secondary window's key comes through a pipe on its standard input, drained as it is
    // read: the command line holds only a stand-in, and a window launched without the key (no
    // pipe, an empty one, one holding more than a key) ends at once.
    void secondaryKeyComesThroughAPipe_data() {
        QTest::addColumn<QByteArray>("handed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("key") << QByteArray("Key42") << QStringLiteral("Key42");
        QTest::newRow("key and newline") << QByteArray("Key42\n") << QStringLiteral("Key42");
        QTest::newRow("empty pipe") << QByteArray() << QString();
        QTest::newRow("too long") << QByteArray(Channel::kMaxHandedKeyLength + 1, 'k') << QString();
    }

    void secondaryKeyComesThroughAPipe() {
        QFETCH(QByteArray, handed);
        QFETCH(QString, expected);
        const QStringList args{"--client-window-standalone", "101", "45872",
                               QString::fromLatin1(Channel::kKeyOnStandardInput)};
        const SecretPipe pipe(handed);
        QVERIFY(pipe.isValid());
        QFile readEnd(pipe.readEndPath());
        QVERIFY(readEnd.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        const StartupRole role = StartupRole::parse(args, readEnd.handle());
        QVERIFY(role.secondary);
        QCOMPARE(role.invalid, expected.isEmpty());
        QCOMPARE(role.authKey, expected);
        // Read once: nothing is left in the pipe for anyone else.
        const std::optional<QByteArray> rest =
            SecretPipe::read(readEnd.handle(), 256, std::chrono::seconds(5));
        QVERIFY(rest && rest->isEmpty());
    }

    // Standard input that is no pipe (a terminal, a file) hands over no key.
    void secondaryKeyIsNotTakenFromAFile() {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("Key42");
        file.seek(0);
        const StartupRole role =
            StartupRole::parse({"--client-window-standalone", "101", "45872",
                                QString::fromLatin1(Channel::kKeyOnStandardInput)},
                               file.handle());
        QVERIFY(role.invalid);
    }

    void shortSecondaryCommandLineExitsWithOne_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no values") << QStringList{"--client-window-standalone"};
        QTest::newRow("two values") << QStringList{"--client-window-standalone", "5", "20000"};
    }

    void shortSecondaryCommandLineExitsWithOne() {
        QFETCH(QStringList, args);
        QProcess *process = launch(args);
        QVERIFY(process->waitForFinished(5000));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 1);
        QVERIFY(!QFile::exists(settingsPath()));
    }

    void mainWindowStartsServerAndSecondStartHandsOver() {
        nimbara::test::RcloneServer unrelated;
        QVERIFY(unrelated.start());

        QProcess *main = launch();
        const QString internal = waitForInternalConnection();
        QVERIFY2(!internal.isEmpty(), "the main window never recorded its server");
        QVERIFY(internal.contains(QStringLiteral("\"displayName\":\"Embedded Rclone\"")));
        QVERIFY(internal.contains(QStringLiteral("http://127.0.0.1:%1").arg(m_base)));
        QVERIFY(!internal.contains(QStringLiteral("password")));

        const QList<qint64> pids = rcloneOnPort(m_base);
        QCOMPARE(pids.size(), 1);
        const QStringList cmdline = ProcessControl::commandLine(pids.first());
        for (const QString &arg : cmdline)
            QVERIFY2(!arg.startsWith(QLatin1String("--rc-pass")) &&
                         !arg.startsWith(QLatin1String("--rc-user")),
                     qPrintable(arg));
        QFile settings(settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains("--rc-pass"));

        // A second start hands over and leaves.
        QProcess *second = launch();
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(main->state(), QProcess::Running);
        QCOMPARE(rcloneOnPort(m_base).size(), 1);

        // SIGTERM quits like the tray's Exit: our server goes, the unrelated one stays.
        quit(main);
        QCOMPARE(main->exitCode(), 0);
        QTRY_VERIFY(rcloneOnPort(m_base).isEmpty());
        QVERIFY(unrelated.isRunning());
        QCOMPARE(rcloneOnPort(unrelated.port()).size(), 1);
        unrelated.stop();
    }

    void passwordCommandStartsAnotherMainProcess() {
        QProcess *main = launch();
        QVERIFY(!waitForInternalConnection().isEmpty());
        QProcess *other = launch({QStringLiteral("--password-command")});
        QTest::qWait(1500);
        QCOMPARE(other->state(), QProcess::Running);
        QCOMPARE(main->state(), QProcess::Running);
        // It adopted the running server instead of starting a second one.
        QCOMPARE(rcloneOnPort(m_base).size(), 1);
        QCOMPARE(rcloneOnPort(m_base + 1).size(), 0);
        setStored(QStringLiteral("zeltra.killRcloneWithApp"), false);
        quit(other);
        setStored(QStringLiteral("zeltra.killRcloneWithApp"), true);
        quit(main);
    }

    void keptServerIsAdoptedByTheNextRun() {
        setStored(QStringLiteral("zeltra.killRcloneWithApp"), false);
        // A record an earlier case left would be read as this start's before its server runs.
        {
            SettingsStore store(settingsPath());
            store.remove(QStringLiteral("internalConnection"));
            store.sync();
        }
        QProcess *first = launch();
        QVERIFY(!waitForInternalConnection().isEmpty());
        const QList<qint64> before = rcloneOnPort(m_base);
        QCOMPARE(before.size(), 1);
        quit(first);
        QCOMPARE(first->exitCode(), 0);
        QCOMPARE(rcloneOnPort(m_base), before);

        // The next run adopts it instead of starting a second server. Adoption goes by the
        // record of the process; the address is taken away so that its return shows the start
        // has ended.
        {
            SettingsStore store(settingsPath());
            store.remove(QStringLiteral("internalConnection"));
            store.sync();
        }
        QProcess *again = launch();
        const QString internal = waitForInternalConnection();
        QVERIFY(internal.contains(QStringLiteral("http://127.0.0.1:%1").arg(m_base)));
        QCOMPARE(rcloneOnPort(m_base), before);
        QVERIFY(rcloneOnPort(m_base + 1).isEmpty());
        setStored(QStringLiteral("zeltra.killRcloneWithApp"), true);
        quit(again);
        QTRY_VERIFY(rcloneOnPort(m_base).isEmpty());
    }
};

NIMBARA_TEST_MAIN(TestStartup)
#include "test_startup.moc"
