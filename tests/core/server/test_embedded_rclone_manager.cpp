/*
 * Drives EmbeddedRcloneManager against real rclone processes and checks how a server is launched,
 * found again, taken over, replaced and ended. Results are read from outside the manager: command
 * lines and environments under /proc, files on disk, log entries and HTTP answers. Two managers
 * inside this one process play an earlier and a later run; they meet through the server record
 * kept in SettingsStore, so what one start writes there decides what the next start does. The
 * logger, the config password and the internal connection are shared as well, which is why tests
 * clear or reset them around a start.
 */
#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/platform/local_port.h"
#include "core/platform/process_control.h"
#include "core/server/connection_controller.h"
#include "core/server/embedded_rclone_manager.h"
#include "core/server/embedded_server_record.h"
#include "core/server/rclone_flag_support.h"
#include "core/server/rclone_private_files.h"
#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_controller.h"
#include "core/settings/settings_store.h"
#include "support/app_process.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Every process whose command line is an `rclone rcd` on the loopback port.
QList<qint64> rcloneOnPort(int port) {
    // Works from /proc and not from what a manager reports, so a server that no manager knows
    // about is counted too. Both tests compare whole arguments: a server on port 6000 is not found
    // when asking for port 600.
    QList<qint64> pids;
    const QString addr = QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Entries such as "self" or "sys" are no numbers and leave ok false. A process may also
        // have ended since the folder was listed, which the second condition sorts out.
        if (!ok || !ProcessControl::isAlive(pid))
            continue;
        const QStringList cmd = ProcessControl::commandLine(pid);
        if (cmd.contains(QStringLiteral("rcd")) && cmd.contains(addr))
            pids.append(pid);
    }
    return pids;
}

// Looks through everything the logger holds at the moment. A test that expects a message from one
// particular start therefore clears the logger just before that start; otherwise a line left by an
// earlier one could satisfy it.
bool logHas(const QString &part) {
    for (const AppLogEntry &entry : AppLogger::instance()->entries())
        if (entry.message.contains(part))
            return true;
    return false;
}

// The permission bits of the file; -1 when it is not there.
int modeOf(const QString &path) {
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask keeps the set-user, set-group and sticky bits beside the nine permission bits, so a
    // comparison with 0600 also fails when one of those is set.
    return int(info.st_mode & 07777);
}

// A file that is absent or cannot be opened reads as empty. A check that some text is not in a
// file thus proves something only together with another check that the file exists or holds text.
QByteArray contentsOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Has to agree with the name the manager gives the file that receives the standard error of the
// rclone serving on this port.
QString errorFileOf(int port) {
    return QDir(Global::tempFolder()).filePath(QStringLiteral("rclone-%1.err").arg(port));
}

// A process that has ended: the owner of a record whose run was killed.
ProcessIdentity endedProcess() {
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    sleeper.waitForStarted();
    // The identity is taken while the process still runs, since there is nothing left to read it
    // from afterwards. If it cannot be read, a default ProcessIdentity is returned instead.
    const ProcessIdentity identity =
        ProcessControl::identityOf(sleeper.processId()).value_or(ProcessIdentity{});
    sleeper.kill();
    // Waiting also collects the child's exit status, so no zombie with this process id is left
    // when the identity is handed out.
    sleeper.waitForFinished();
    return identity;
}

} // namespace

// Qt Test runs init and cleanup around each test function, and for a data-driven one around each
// row. Every row therefore begins with a new manager and a new port range.
class TestEmbeddedRcloneManager : public QObject {
    Q_OBJECT

private:
    // First of four consecutive ports reserved for the running test, m_base to m_base + 3; 0 means
    // that no such range was found.
    quint16 m_base = 0;
    // Ports on which some manager, not just m_manager, ended up with a server. cleanup looks for
    // leftover processes there. A port may be listed twice, as when a second manager adopts a
    // server; that only repeats the search.
    QList<int> m_usedPorts;
    // The manager under test. Tests that need a second run create their own with makeManager and
    // keep it in a local unique_ptr.
    std::unique_ptr<EmbeddedRcloneManager> m_manager;

    // The caller owns the returned object. All managers made here share base port and credentials,
    // so a second one is accepted by the server of the first unless the test changes its
    // credentials.
    EmbeddedRcloneManager *makeManager() {
        auto *manager = new EmbeddedRcloneManager();
        manager->setBasePort(m_base);
        manager->setCredentials(QStringLiteral("rc-tester"), QStringLiteral("s3cret-Pa55"));
        return manager;
    }

    // Runs a start with logging left at its defaults and no configured executable. waitFor keeps
    // an event loop turning until the coroutine ends, so signals of sockets living in the test are
    // still delivered meanwhile. Tests that need other arguments call start themselves and must
    // add the port to m_usedPorts on their own.
    RcloneStartResponse startWith(EmbeddedRcloneManager *manager, const QString &flags) {
        auto response = QCoro::waitFor(manager->start({}, flags, {}, {}));
        // After a failed start the port is -1, which must not get into the list.
        if (manager->port() > 0)
            m_usedPorts.append(manager->port());
        return response;
    }

    void clearInternalConnection() {
        auto *store = SettingsStore::instance();
        // The key is removed before the controller is given the store, so that it initialises from
        // a store without an internal connection.
        store->remove(QStringLiteral("internalConnection"));
        QCoro::waitFor(ConnectionController::instance()->init(store));
    }

private Q_SLOTS:
    // When this check fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(!EmbeddedRcloneManager::getRcloneExecutablePath({}).isEmpty()); }

    // The error files that errorFileOf names lie in this folder, so it can go only after the last
    // test has read them.
    void cleanupTestCase() { Global::removeTempFolder(); }

    void init() {
        // Ports of its own for each test, picked just before use: a range picked once could be
        // taken by then by a test running beside this one.
        m_base = nimbara::test::freePortRange(4);
        // A failed check returns from init at once, so m_manager is then still null.
        QVERIFY(m_base != 0);
        clearInternalConnection();
        m_manager.reset(makeManager());
    }

    void cleanup() {
        // Tests that set a config password also reset it, but a failed check leaves the test
        // early. Resetting it here keeps the password out of the next test.
        SettingsController::instance()->updateRcloneConfigPassword({});
        // The manager is stopped and deleted before the ports are searched. If it were still
        // watching its server, it could take the end of that process for a crash and start
        // another.
        if (m_manager)
            QCoro::waitFor(m_manager->stop());
        m_manager.reset();
        // Nothing we started may outlive the test.
        for (int port : std::as_const(m_usedPorts))
            for (qint64 pid : rcloneOnPort(port))
                nimbara::test::endProcess(pid);
        m_usedPorts.clear();
    }

    // The rows fix the splitting rule: semicolons and blanks both separate, a run of them counts
    // as one separator, and quotes around an argument are taken off.
    void splitGlobalFlags_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("blanks") << QStringLiteral("   ") << QStringList();
        QTest::newRow("semicolon and two blanks")
            << QStringLiteral("--fast-list;--checkers=4  --transfers=2")
            << QStringList{"--fast-list", "--checkers=4", "--transfers=2"};
        QTest::newRow("quoted") << QStringLiteral("'--bwlimit=1M' \"--retries=2\"")
                                << QStringList{"--bwlimit=1M", "--retries=2"};
        QTest::newRow("separators at the ends give no empty argument")
            << QStringLiteral(" ;--a; ") << QStringList{"--a"};
    }

    void splitGlobalFlags() {
        QFETCH(QString, flags);
        QFETCH(QStringList, expected);
        QCOMPARE(EmbeddedRcloneManager::splitGlobalFlags(flags), expected);
    }

    void baseArguments_data() {
        QTest::addColumn<bool>("logEnabled");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("htpasswd");
        QTest::addColumn<QStringList>("expected");
        // The test hands over level INFO and a log file for every row, so the absence of both here
        // shows that the switch alone decides about them.
        QTest::newRow("log off ignores level and file")
            << false << QString() << QString()
            << QStringList{"rcd", "--rc-addr=127.0.0.1:6000", "--rc-web-gui-no-open-browser"};
        // A config path of blanks counts as none: no --config appears.
        QTest::newRow("log on, blank config") << true << QStringLiteral("  ") << QString()
                                              << QStringList{"rcd",
                                                             "--rc-addr=127.0.0.1:6000",
                                                             "--rc-web-gui-no-open-browser",
                                                             "--log-level",
                                                             "INFO",
                                                             "--log-file",
                                                             "/tmp/r.log"};
        QTest::newRow("config") << false << QStringLiteral("/x/rclone.conf") << QString()
                                << QStringList{"rcd", "--rc-addr=127.0.0.1:6000",
                                               "--rc-web-gui-no-open-browser", "--config",
                                               "/x/rclone.conf"};
        // The expected lists are compared in order, so this row also fixes the place of the
        // password file, between the address and the browser switch.
        QTest::newRow("password file")
            << false << QString() << QStringLiteral("/p/rc.htpasswd")
            << QStringList{"rcd", "--rc-addr=127.0.0.1:6000", "--rc-htpasswd=/p/rc.htpasswd",
                           "--rc-web-gui-no-open-browser"};
    }

    void baseArguments() {
        QFETCH(bool, logEnabled);
        QFETCH(QString, config);
        QFETCH(QString, htpasswd);
        QFETCH(QStringList, expected);
        const QStringList args =
            EmbeddedRcloneManager::baseArguments(6000, config, logEnabled, QStringLiteral("INFO"),
                                                 QStringLiteral("/tmp/r.log"), htpasswd);
        QCOMPARE(args, expected);
        // Other users of the machine can read a process's command line, so name and password must
        // not be passed as arguments in any row.
        for (const QString &arg : args)
            QVERIFY(!arg.startsWith(QLatin1String("--rc-user")) &&
                    !arg.startsWith(QLatin1String("--rc-pass")));
    }

    void executablePathPrefersConfiguredFile() {
        const QString fake = nimbara::test::testHome() + QStringLiteral("/bin-rclone");
        QFile file(fake);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The file is empty and has no execute permission, yet its path is returned. This method
        // does not judge whether a file can be run; that comes out at the start, as
        // unusableExecutableFailsWithoutTrying shows.
        QCOMPARE(EmbeddedRcloneManager::getRcloneExecutablePath(fake), fake);
        // A configured path without a file is never swapped for another rclone.
        const QString missing = nimbara::test::testHome() + QStringLiteral("/missing");
        QCOMPARE(EmbeddedRcloneManager::getRcloneExecutablePath(missing), missing);
        // Nothing configured: the one that exists.
        QVERIFY(QFileInfo(EmbeddedRcloneManager::getRcloneExecutablePath(QStringLiteral(" ")))
                    .isFile());
    }

    // Debian's rclone lacks the default global flag: it goes into rclone's environment, where
    // 1.60 ignores it, so the first try serves without asking rclone for its flags first (a
    // fresh start would wait for that) and without a failed try.
    void startsOneServerWithoutSecretsOnTheCommandLine() {
        // With the cached flag table gone, its absence after the start shows that rclone was not
        // asked for its flags.
        QFile::remove(RcloneFlagSupport::cachePath());
        // The marker flag, even when repeated and surrounded by blanks and separators, needs no
        // table because it is handed over by an environment variable. One other flag beside it is
        // enough to need the table.
        QVERIFY(!EmbeddedRcloneManager::needsFlagTable(
            QStringLiteral(" --s3-directory-markers ;--s3-directory-markers")));
        QVERIFY(EmbeddedRcloneManager::needsFlagTable(
            QStringLiteral("--s3-directory-markers --fast-list")));
        const RcloneStartResponse response =
            startWith(m_manager.get(), EmbeddedRcloneManager::kDirectoryMarkersFlag);
        QVERIFY2(response.success, qPrintable(response.message));
        QCOMPARE(response.message, QStringLiteral("Rclone has been started successfully."));
        // The first try's port: no try failed before it.
        QCOMPARE(m_manager->port(), int(m_base));
        QVERIFY(!QFile::exists(RcloneFlagSupport::cachePath()));

        // One process on the port, and the same one the manager reports: no second rclone was left
        // over from the launch.
        const QList<qint64> pids = rcloneOnPort(m_base);
        QCOMPARE(pids.size(), 1);
        QCOMPARE(pids.first(), m_manager->processId());
        QVERIFY(!ProcessControl::commandLine(pids.first())
                     .contains(EmbeddedRcloneManager::kDirectoryMarkersFlag));
        // The flag removed from the command line must arrive here, otherwise the setting would be
        // lost silently.
        QVERIFY(
            ProcessControl::environmentOf(pids.first())
                .contains(EmbeddedRcloneManager::kDirectoryMarkersVariable.toLatin1() + "=true"));
        const QString cmdline = ProcessControl::commandLine(pids.first()).join(QLatin1Char(' '));
        QVERIFY(!cmdline.contains(QStringLiteral("s3cret-Pa55")));
        QVERIFY(!cmdline.contains(QStringLiteral("--rc-pass")));
        QVERIFY(!cmdline.contains(QStringLiteral("rc-tester")));

        // The credentials in the environment are the ones the server wants.
        QCOMPARE(QCoro::waitFor(m_manager->postToOwnServer(m_base, QStringLiteral("core/version"))),
                 200);
        // This manager is never started; it serves only to send a request with a wrong password.
        // Its 401 shows that the server checks credentials, so the 200 above was not an answer
        // anyone would get.
        EmbeddedRcloneManager stranger;
        stranger.setCredentials(QStringLiteral("rc-tester"), QStringLiteral("wrong"));
        QCOMPARE(QCoro::waitFor(stranger.postToOwnServer(m_base, QStringLiteral("core/version"))),
                 401);
    }

    void skipsBusyPorts() {
        QTcpServer first;
        QTcpServer second;
        // Both listeners live until the test returns, so the ports stay taken for the whole start.
        // With m_base and m_base + 1 busy, the search has to end at m_base + 2.
        QVERIFY(first.listen(QHostAddress::LocalHost, m_base));
        QVERIFY(second.listen(QHostAddress::LocalHost, m_base + 1));
        const RcloneStartResponse response = startWith(m_manager.get(), QString());
        QVERIFY2(response.success, qPrintable(response.message));
        QCOMPARE(m_manager->port(), m_base + 2);
        QCOMPARE(rcloneOnPort(m_base + 2).size(), 1);
    }

    // The port a saved record names is now held by a stranger that takes connections and never
    // answers: the start neither asks it anything (nor waits on it, nor hands it our credentials)
    // and serves from the next free port.
    void savedPortHeldBySilentPeerIsLeftAlone() {
        QTcpServer silent;
        int connections = 0;
        QByteArray received;
        // Counts whoever connects and gathers what they send without ever replying. The start runs
        // inside an event loop of this same thread, so a connection made during it would be seen
        // here.
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = silent.nextPendingConnection()) {
                ++connections;
                socket->setParent(&silent);
                connect(socket, &QTcpSocket::readyRead, this,
                        [&received, socket] { received += socket->readAll(); });
            }
        });
        QVERIFY(silent.listen(QHostAddress::LocalHost, m_base));
        // A live process that is not rclone: what a crash and a reused process id leave behind.
        const std::optional<ProcessIdentity> self =
            ProcessControl::identityOf(QCoreApplication::applicationPid());
        QVERIFY(self);
        // The record pairs the process id of this test with the port the listener holds: the
        // process lives and the port is taken, yet neither belongs to an rclone.
        EmbeddedServerRecord{*self, m_base}.write(*SettingsStore::instance());

        const RcloneStartResponse response = startWith(m_manager.get(), QString());
        QVERIFY2(response.success, qPrintable(response.message));
        QCOMPARE(m_manager->port(), m_base + 1);
        QCOMPARE(connections, 0);
        QVERIFY(received.isEmpty());
        // The start must have replaced the stale record by one for the new server, or the next run
        // would again be led to the stranger's port.
        const std::optional<EmbeddedServerRecord> record =
            EmbeddedServerRecord::read(*SettingsStore::instance());
        QVERIFY(record);
        QCOMPARE(record->port, m_base + 1);
        QCOMPARE(record->process.pid, m_manager->processId());
    }

    void invalidFlagFallsBackToNoGlobalFlags_data() {
        QTest::addColumn<QString>("flags");
        QTest::newRow("unknown flag") << QStringLiteral("--no-such-flag-at-all");
        QTest::newRow("unknown flag beside the marker flag")
            << QStringLiteral("--s3-directory-markers;--no-such-flag-at-all");
    }

    void invalidFlagFallsBackToNoGlobalFlags() {
        QFETCH(QString, flags);
        // A shorter interval than the default, as these starts go through tries that fail before
        // one succeeds.
        m_manager->setProbeInterval(200ms);
        const RcloneStartResponse response = startWith(m_manager.get(), flags);
        QVERIFY2(response.success, qPrintable(response.message));
        QVERIFY(response.message.startsWith(
            QStringLiteral("Rclone has been restarted without global flags.")));
        // The port is asked of the manager and not assumed to be m_base, because a try that failed
        // may have moved the search on.
        const QList<qint64> pids = rcloneOnPort(m_manager->port());
        QCOMPARE(pids.size(), 1);
        // The last piece is the unknown flag in both rows: "--no-such-flag-at-all" has no
        // semicolon and stays whole, while "--s3-directory-markers;--no-such-flag-at-all" is cut
        // into two and gives its second part.
        QVERIFY(!ProcessControl::commandLine(pids.first()).contains(flags.split(';').last()));
    }

    // A configured path without a file is said, and never swapped for the rclone on PATH.
    void missingExecutableFails() {
        m_manager->setProbeInterval(50ms);
        // An rclone must be on PATH for this test to mean anything: without one there would be
        // nothing to swap in for the missing file.
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("rclone")).isEmpty());
        const QString configured = nimbara::test::testHome() + QStringLiteral("/nothing/rclone");
        auto response = QCoro::waitFor(m_manager->start({}, {}, {}, configured));
        QVERIFY(!response.success);
        QVERIFY2(response.message.contains(configured), qPrintable(response.message));
        QCOMPARE(m_manager->port(), -1);
        QVERIFY(rcloneOnPort(m_base).isEmpty());
    }

    // Each row names the message key that the start must ask for. The paths are relative to the
    // test home, which is put in front of them in the test itself.
    void unusableExecutableFailsWithoutTrying_data() {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<bool>("createFile");
        QTest::addColumn<QString>("key");
        QTest::newRow("nothing configured, none on PATH")
            << QString() << false << QStringLiteral("rcloneNotFoundAt");
        QTest::newRow("configured path missing, none on PATH")
            << QStringLiteral("/nothing/rclone") << false
            << QStringLiteral("rcloneConfiguredNotFoundAt");
        QTest::newRow("configured file not executable")
            << QStringLiteral("/plain/rclone") << true << QStringLiteral("rcloneNotExecutable");
    }

    void unusableExecutableFailsWithoutTrying() {
        QFETCH(QString, configured);
        QFETCH(bool, createFile);
        QFETCH(QString, key);
        // An empty path stands for "nothing configured" and has to stay empty; with the home in
        // front it would name a folder.
        if (!configured.isEmpty())
            configured.prepend(nimbara::test::testHome());
        if (createFile) {
            QDir().mkpath(QFileInfo(configured).path());
            QFile file(configured);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The content would do for a script. What makes the file unusable is the missing
            // execute permission, which a newly created QFile does not have.
            file.write("#!/bin/sh\n");
        }
        // A PATH without rclone, and a fallback beside the test that does not exist either.
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir emptyPath;
        // The old value is read before this line and put back by the guard below, also when a
        // check returns early. Later tests in this process need the real PATH to find rclone.
        qputenv("PATH", QFile::encodeName(emptyPath.path()));
        auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
        const QString besideUs =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("rclone"));
        // If a file were there, the start could use it as fallback and would not fail.
        QVERIFY(!QFileInfo::exists(besideUs));

        QStringList asked;
        // Takes the place of the translated texts, so the test can compare key and arguments. For
        // the last row it returns "[rcloneNotExecutable] " followed by the full path; several
        // arguments would be joined with a bar.
        m_manager->setMessageProvider([&asked](const QString &name, const QStringList &args) {
            asked.append(name);
            return QStringLiteral("[%1] %2").arg(name, args.join(QLatin1Char('|')));
        });
        const QString locationKey = QStringLiteral("zeltra.rcloneLocation");
        // Read before the start, to be compared with the value after it.
        const QVariant storedLocation = SettingsStore::instance()->value(locationKey);
        QSignalSpy states(m_manager.get(), &EmbeddedRcloneManager::stateChanged);
        auto response = QCoro::waitFor(m_manager->start({}, {}, {}, configured));
        QVERIFY(!response.success);
        // Exactly one message was asked for, so the start gave one reason and did not go on to
        // another failure.
        QCOMPARE(asked, QStringList{key});
        // The text names every path that was tried.
        // A configured path alone: no other is tried in its place.
        const QString tried = configured.isEmpty() ? besideUs : configured;
        QCOMPARE(response.message, QStringLiteral("[%1] %2").arg(key, tried));
        QCOMPARE(m_manager->port(), -1);
        QCOMPARE(m_manager->state(), EmbeddedRcloneManager::State::failed);
        // Nothing was launched: the only states were the start and its failure.
        QCOMPARE(states.size(), 2);
        // The stored location stays what the user set.
        QCOMPARE(SettingsStore::instance()->value(locationKey), storedLocation);
    }

    void adoptsOwnServerOnlyWithOurCredentials() {
        QVERIFY(startWith(m_manager.get(), QString()).success);
        const int port = m_manager->port();
        const qint64 pid = m_manager->processId();
        QVERIFY(m_manager->ownsChildProcess());

        // A later run with the same credentials adopts the running server: no second process.
        std::unique_ptr<EmbeddedRcloneManager> later(makeManager());
        // Nothing passes from m_manager to this one directly. It finds the server through the
        // stored record and is accepted because makeManager gave it the same credentials.
        const RcloneStartResponse adopted = startWith(later.get(), QString());
        QVERIFY(adopted.success);
        QCOMPARE(adopted.message,
                 QStringLiteral("Rclone is already running on port %1.").arg(port));
        QCOMPARE(later->port(), port);
        QCOMPARE(later->processId(), pid);
        // The process is a child of m_manager's run; the second manager uses it without being its
        // parent.
        QVERIFY(!later->ownsChildProcess());
        QCOMPARE(rcloneOnPort(port).size(), 1);

        // Adopted servers are ended through core/quit.
        m_manager->setRestartsAfterCrash(false);
        QCoro::waitFor(later->kill());
        // The server is still the child of m_manager, which has its restart after a crash turned
        // off above; otherwise it could bring the server back. The check is repeated for a while,
        // since the process may end a little after it was told to.
        QTRY_COMPARE(rcloneOnPort(port).size(), 0);
        QCOMPARE(later->port(), -1);
    }

    // Our own recorded server slow to answer (busy with the transfers it kept, on a loaded
    // machine: here, held still for longer than one question waits) is taken over, not ended
    // with what it still runs.
    void ownServerSlowToAnswerIsTakenOver() {
        // The second manager ends this server later on, which the first would otherwise take for a
        // crash and answer with a new process.
        m_manager->setRestartsAfterCrash(false);
        QVERIFY(startWith(m_manager.get(), QString()).success);
        const qint64 pid = m_manager->processId();
        // A stopped process keeps its listening socket: the system still accepts connections for
        // it, but no answer comes until it is continued.
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        std::thread waking([pid] {
            // One and a half times the timeout: a question asked at the beginning runs out at 1.0
            // of it, and the server wakes at 1.5. The start succeeds only if it asks again. A
            // thread of its own is needed because this one is busy inside waitFor.
            std::this_thread::sleep_for(EmbeddedRcloneManager::kStartQuestionTimeout * 3 / 2);
            ::kill(pid_t(pid), SIGCONT);
        });
        // A std::thread destroyed without being joined ends the program, so the join must happen
        // on early returns too. The guard is declared after the thread and hence runs before its
        // destructor. Continuing a process that already runs changes nothing.
        auto woken = qScopeGuard([&] {
            waking.join();
            ::kill(pid_t(pid), SIGCONT);
        });
        std::unique_ptr<EmbeddedRcloneManager> later(makeManager());
        const RcloneStartResponse adopted = startWith(later.get(), QString());
        QVERIFY2(adopted.success, qPrintable(adopted.message));
        // The same process id as before the pause: the server was taken over and not replaced.
        QCOMPARE(later->processId(), pid);
        QVERIFY(!later->ownsChildProcess());
        QVERIFY(ProcessControl::isAlive(pid));
        QCoro::waitFor(later->kill());
        QTRY_VERIFY(!ProcessControl::isAlive(pid));
    }

    // Our own recorded server that refuses our credentials (they changed) is of no use: it is
    // ended, and a new one serves us.
    void ownServerRefusingOurCredentialsIsReplaced() {
        m_manager->setRestartsAfterCrash(false);
        QVERIFY(startWith(m_manager.get(), QString()).success);
        const qint64 pid = m_manager->processId();
        std::unique_ptr<EmbeddedRcloneManager> other(makeManager());
        // Overrides the shared credentials before the start, so the recorded server answers this
        // manager with a refusal.
        other->setCredentials(QStringLiteral("someone"), QStringLiteral("else"));
        const RcloneStartResponse fresh = startWith(other.get(), QString());
        QVERIFY(fresh.success);
        QVERIFY(other->ownsChildProcess());
        QVERIFY(other->processId() != pid);
        // Checked repeatedly, as the old process may need a moment to go.
        QTRY_VERIFY(!ProcessControl::isAlive(pid));
        const int otherPort = other->port();
        QCOMPARE(rcloneOnPort(otherPort), QList<qint64>{other->processId()});
        // cleanup stops m_manager alone, so the server of this second manager is ended here, and
        // the port is then checked to be free of it.
        QCoro::waitFor(other->stop());
        QTRY_COMPARE(rcloneOnPort(otherPort).size(), 0);
    }

    void killEndsOnlyOurServer() {
        // A second real rclone with a remote control, started without the manager. Ending servers
        // by program name would hit it as well.
        nimbara::test::RcloneServer unrelated;
        QVERIFY(unrelated.start());
        QVERIFY(startWith(m_manager.get(), QString()).success);
        const int port = m_manager->port();
        const qint64 pid = m_manager->processId();
        QCoro::waitFor(m_manager->kill());
        QCOMPARE(m_manager->port(), -1);
        // Checked once, without retries: when kill has finished, a server the manager launched
        // itself must already be gone.
        QVERIFY(!ProcessControl::isAlive(pid));
        QVERIFY(rcloneOnPort(port).isEmpty());
        QVERIFY(unrelated.isRunning());
        QCOMPARE(rcloneOnPort(unrelated.port()).size(), 1);
        unrelated.stop();
    }

    void restartMovesInternalConnectionToNewPort() {
        auto *connections = ConnectionController::instance();
        QVERIFY(startWith(m_manager.get(), QString()).success);
        const int first = m_manager->port();
        // Stores a connection built from the port and credentials of the running server, as the
        // thing the restart has to bring up to date.
        QCoro::waitFor(
            connections->setInternalConnection(ConnectionController::makeInternalConnection(
                first, m_manager->rcUser(), m_manager->rcPassword())));
        // A precondition for the last check: the selected connection can follow the new port only
        // if the internal one is selected.
        QVERIFY(connections->isInternalSelected());

        // The old port is kept busy by someone else across the restart.
        m_manager->setBasePort(quint16(first));
        // The base port was just set to the old port, so the search begins at the very one that
        // gets blocked. The lambda object is part of this full expression and lives until waitFor
        // returns, which keeps its captured references valid across the suspensions.
        const RcloneStartResponse response =
            QCoro::waitFor([&]() -> QCoro::Task<RcloneStartResponse> {
                // The old server must have let go of the port before the listener can take it.
                co_await m_manager->kill();
                // A local of the coroutine, so the port stays taken until the restart has finished
                // and the coroutine returns.
                QTcpServer blocker;
                blocker.listen(QHostAddress::LocalHost, quint16(first));
                // named task: GCC 12 destroys temporaries in a co_await expression twice
                auto restart = m_manager->restart(false, {}, {}, {}, {}, {});
                auto restarted = co_await std::move(restart);
                co_return restarted;
            }());
        QVERIFY2(response.success, qPrintable(response.message));
        const int second = m_manager->port();
        // This start did not go through startWith, so the port is noted for cleanup by hand.
        m_usedPorts.append(second);
        QVERIFY(second != first);
        QCOMPARE(connections->internalConnection()->remoteAddress,
                 QStringLiteral("http://127.0.0.1:%1").arg(second));
        QCOMPARE(connections->selectedConnection()->remoteAddress,
                 QStringLiteral("http://127.0.0.1:%1").arg(second));
    }

    // The global flags as the server gets them: values with blanks stay whole, and nothing that
    // rclone would take as a folder to serve (and open in a browser) reaches it.
    void serverArgumentsFollowTheFlags_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("logged");
        // The quotes are gone and "a b" arrives as one argument, which is what makes it the value
        // of --exclude.
        QTest::newRow("quoted value with a blank")
            << "--exclude \"a b\" --bwlimit 2M"
            << QStringList{"--exclude", "a b", "--bwlimit", "2M"} << QString();
        QTest::newRow("path with a blank in single quotes")
            << "--cache-dir '/tmp/My Cache';--fast-list"
            << QStringList{"--cache-dir", "/tmp/My Cache", "--fast-list"} << QString();
        // Here "a" is the value of --exclude, while "b" belongs to no flag. It is dropped and
        // named in the log, and the flags after it are kept.
        QTest::newRow("stray word of an unquoted value")
            << "--exclude a b --bwlimit 2M" << QStringList{"--exclude", "a", "--bwlimit", "2M"}
            << "as rclone would take them as a folder to serve: \"b\"";
        // --fast-list takes no value, so the word behind it cannot be one. Telling this case from
        // "--exclude a" needs knowledge of which flags take a value.
        QTest::newRow("word after a switch") << "--fast-list served" << QStringList{"--fast-list"}
                                             << "a folder to serve: \"served\"";
        // The flag goes together with its value: were /tmp to stay, it would be the stray word of
        // the rows above.
        QTest::newRow("files to serve")
            << "--rc-files /tmp --fast-list" << QStringList{"--fast-list"}
            << "open the remote control to others: --rc-files";
        // With an open quote all the global flags are dropped, even the complete --fast-list in
        // front of it, and the server starts without them.
        QTest::newRow("quote left open")
            << "--fast-list --exclude \"a" << QStringList{} << "leave a quote open";
    }

    void serverArgumentsFollowTheFlags() {
        QFETCH(QString, flags);
        QFETCH(QStringList, expected);
        QFETCH(QString, logged);
        AppLogger::instance()->clear();
        const RcloneStartResponse response = startWith(m_manager.get(), flags);
        QVERIFY2(response.success, qPrintable(response.message));
        const int port = m_manager->port();
        const QStringList commandLine = ProcessControl::commandLine(m_manager->processId());
        // The first entry is the program and is left out. The rest must equal the basic arguments
        // followed by the kept flags, in that order, so a single extra word anywhere fails the
        // test.
        QCOMPARE(commandLine.mid(1),
                 EmbeddedRcloneManager::baseArguments(quint16(port), {}, false, {}, {},
                                                      RclonePrivateFiles::htpasswdPath()) +
                     expected);
        // An empty text means that the row expects no particular message; it does not check that
        // the log is empty.
        if (!logged.isEmpty())
            QVERIFY2(logHas(logged), qPrintable(logged));
        // rclone may write this line a little later than the start returns, hence the retries.
        // Once it is there, the next check is known to read a file with content.
        QTRY_VERIFY(contentsOf(errorFileOf(port)).contains("Serving remote control"));
        QVERIFY(!contentsOf(errorFileOf(port)).contains("Serving files"));
    }

    // A server an earlier run left running is taken over only when it was started with the
    // settings the start is given now; otherwise it is ended, said in the log, and replaced.
    void leftServerIsTakenOverOnlyWithTheSameSettings_data() {
        // The first server runs with level INFO and no config password in every row; each row then
        // changes at most one setting. An empty replacedFor means that the server is expected to
        // be kept.
        QTest::addColumn<QString>("firstFlags");
        QTest::addColumn<QString>("secondFlags");
        QTest::addColumn<QString>("secondLevel");
        QTest::addColumn<QString>("secondConfigPassword");
        QTest::addColumn<QString>("replacedFor");
        // Blanks, semicolon and quotes differ, but both texts split into --fast-list and
        // --checkers=3. The comparison must be made on the arguments and not on the text as typed.
        QTest::newRow("same flags written otherwise") << "--fast-list  --checkers=3"
                                                      << "--fast-list;'--checkers=3'"
                                                      << "INFO" << QString() << QString();
        QTest::newRow("other flags") << "--fast-list"
                                     << "--fast-list --checkers=3"
                                     << "INFO" << QString() << "other global flags";
        QTest::newRow("other log level") << "--fast-list"
                                         << "--fast-list"
                                         << "DEBUG" << QString() << "other log level";
        QTest::newRow("other config password") << "--fast-list"
                                               << "--fast-list"
                                               << "INFO"
                                               << "pw 2"
                                               << "other config password";
    }

    void leftServerIsTakenOverOnlyWithTheSameSettings() {
        QFETCH(QString, firstFlags);
        QFETCH(QString, secondFlags);
        QFETCH(QString, secondLevel);
        QFETCH(QString, secondConfigPassword);
        QFETCH(QString, replacedFor);
        auto *settings = SettingsController::instance();
        const QString logFile = nimbara::test::testHome() + QStringLiteral("/logs/rclone.log");
        settings->updateRcloneConfigPassword({});
        m_manager->setRestartsAfterCrash(false);
        // Called directly, as startWith has no way to turn on logging or give a level.
        QVERIFY(QCoro::waitFor(
                    m_manager->start({}, firstFlags, logFile, {}, true, QStringLiteral("INFO")))
                    .success);
        m_usedPorts.append(m_manager->port());
        const qint64 first = m_manager->processId();

        AppLogger::instance()->clear();
        // Both managers read the password from the same settings object, so it may change only
        // after the first server is up.
        settings->updateRcloneConfigPassword(secondConfigPassword);
        std::unique_ptr<EmbeddedRcloneManager> later(makeManager());
        const RcloneStartResponse response =
            QCoro::waitFor(later->start({}, secondFlags, logFile, {}, true, secondLevel));
        QVERIFY2(response.success, qPrintable(response.message));
        m_usedPorts.append(later->port());
        // Keeping the server means the same process id and no child of its own; replacing it means
        // a new child, the old process gone and the reason in the log.
        if (replacedFor.isEmpty()) {
            QCOMPARE(later->processId(), first);
            QVERIFY(!later->ownsChildProcess());
        } else {
            QVERIFY(later->ownsChildProcess());
            QVERIFY(later->processId() != first);
            QTRY_VERIFY(!ProcessControl::isAlive(first));
            QVERIFY2(logHas(replacedFor), qPrintable(replacedFor));
            QVERIFY(logHas(QStringLiteral("it is stopped and a new one started")));
            // The record names the new server and what it was started with.
            const std::optional<EmbeddedServerRecord> record =
                EmbeddedServerRecord::read(*SettingsStore::instance());
            QVERIFY(record && record->process.pid == later->processId());
            QCOMPARE(record->startedWith, later->currentStartSettings());
        }
        // Set back here for the normal way out; cleanup does the same when a check has failed
        // before this point.
        settings->updateRcloneConfigPassword({});
        QCoro::waitFor(later->stop());
    }

    // A window beside the one that runs the server (a secondary window, while a restart is left
    // pending in the main one) uses the server as it is: it is not its to end.
    void serverOfAnotherLiveRunIsUsedAsItIs() {
        m_manager->setRestartsAfterCrash(false);
        QVERIFY(startWith(m_manager.get(), QStringLiteral("--fast-list")).success);
        const qint64 first = m_manager->processId();
        // The other window is played by a plain sleep. What counts is a live process with an
        // identity other than that of this test, since both managers here would otherwise be the
        // same owner.
        QProcess otherRun;
        otherRun.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(otherRun.waitForStarted());
        std::optional<EmbeddedServerRecord> record =
            EmbeddedServerRecord::read(*SettingsStore::instance());
        QVERIFY(record);
        // Only the owner changes; the record goes on naming the real rclone process and its port.
        record->owner = *ProcessControl::identityOf(otherRun.processId());
        record->write(*SettingsStore::instance());

        AppLogger::instance()->clear();
        std::unique_ptr<EmbeddedRcloneManager> window(makeManager());
        // The flags differ from those the server was started with, which would get it replaced if
        // it had been left by an ended run. The living owner outweighs that.
        QVERIFY(startWith(window.get(), QStringLiteral("--checkers=3")).success);
        QCOMPARE(window->processId(), first);
        // The log has to say that the flags of this start were not applied and why.
        QVERIFY(logHas(QStringLiteral("as another window runs it")));
        // Its record still names the run that serves from it.
        QCOMPARE(EmbeddedServerRecord::read(*SettingsStore::instance())->owner, record->owner);
        otherRun.kill();
        otherRun.waitForFinished();
    }

    // A run killed between rclone's launch and its readiness left an rclone that never came up
    // (held here on its log file, a pipe nobody reads): the next start ends it, whether the run
    // recorded its process or only the launch.
    void serverOfAKilledStartIsEnded_data() {
        // The two rows are two moments of the cut-off start: after the process was written to the
        // record, and before that, when it holds no more than the port, the mark and the owner.
        QTest::addColumn<bool>("processRecorded");
        QTest::addColumn<QString>("logged");
        QTest::newRow("process recorded") << true << "never came up";
        QTest::newRow("only the launch recorded") << false << "whose start was cut off";
    }

    void serverOfAKilledStartIsEnded() {
        QFETCH(bool, processRecorded);
        QFETCH(QString, logged);
        // The last port of the range. The new start searches from m_base and so does not meet the
        // orphan's port first.
        const quint16 port = m_base + 3;
        const QString gate =
            nimbara::test::testHome() + QStringLiteral("/gate-%1").arg(processRecorded);
        // mkfifo fails when the name is already taken, so a pipe from an earlier run has to go.
        // The name ends in 1 or 0, which gives each row its own.
        QFile::remove(gate);
        // Opening a pipe for writing waits until some process opens it for reading. Nobody does,
        // so rclone stays alive but gets no further than its log file.
        QCOMPARE(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
        EmbeddedServerRecord left;
        left.port = port;
        // The same mark goes into the record and into the environment of the process. That ties
        // the two together even when no process id was recorded.
        left.mark = EmbeddedServerRecord::newMark();
        // The owner must have ended. With a live one, the server would count as another window's
        // and be left alone.
        left.owner = endedProcess();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(EmbeddedServerRecord::kMarkVariable), left.mark);
        QString error;
        const std::optional<qint64> orphan = ProcessControl::startDetached(
            EmbeddedRcloneManager::getRcloneExecutablePath({}),
            {QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port),
             QStringLiteral("--log-file"), gate},
            QDir::rootPath(), env, {}, &error);
        QVERIFY2(orphan, qPrintable(error));
        // Directly after the launch the new process may not show rclone's command line yet.
        // Waiting for it makes sure that the identity recorded next is taken from the running
        // rclone.
        QTRY_VERIFY(ProcessControl::commandLine(*orphan).contains(QStringLiteral("rcd")));
        if (processRecorded)
            left.process = *ProcessControl::identityOf(*orphan);
        left.write(*SettingsStore::instance());

        AppLogger::instance()->clear();
        const RcloneStartResponse response = startWith(m_manager.get(), QString());
        QVERIFY2(response.success, qPrintable(response.message));
        // Checked once, without retries: the start must have ended the orphan by the time it
        // returns.
        QVERIFY(!ProcessControl::isAlive(*orphan));
        QVERIFY2(logHas(logged), qPrintable(logged));
        QVERIFY(m_manager->ownsChildProcess());
        QCOMPARE(EmbeddedServerRecord::read(*SettingsStore::instance())->process.pid,
                 m_manager->processId());
    }

    // Nothing this program makes for rclone is readable by others, and the remote-control
    // password reaches none of it, whatever rclone logs and whatever the session's environment
    // holds for rclone.
    void filesForRcloneAreOwnerOnlyAndHoldNoPassword_data() {
        QTest::addColumn<bool>("logToFile");
        QTest::newRow("log file at DEBUG") << true;
        QTest::newRow("standard error at DEBUG") << false;
    }

    void filesForRcloneAreOwnerOnlyAndHoldNoPassword() {
        QFETCH(bool, logToFile);
        const QString logFile =
            nimbara::test::testHome() + QStringLiteral("/rclone-logs/debug.log");
        QDir().mkpath(QFileInfo(logFile).path());
        {
            // An old log that others can read (0644) and that holds a known line. The start has to
            // tighten its permissions to 0600 and drop the line. The block closes the file before
            // rclone opens it.
            QFile old(logFile);
            QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write("a line of the last start\n");
            old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ReadGroup | QFileDevice::ReadOther);
        }
        // Variables of the session that rclone would obey if they were inherited: the first turns
        // authentication off, the other two set a name and password the manager does not know.
        qputenv("RCLONE_RC_NO_AUTH", "true");
        qputenv("RCLONE_RC_USER", "session-user");
        qputenv("RCLONE_RC_PASS", "session-pass");
        // In this row the manager is given neither a log file nor a level, so rclone's DEBUG
        // output is brought about through the environment and lands in the error file.
        if (!logToFile)
            qputenv("RCLONE_VERBOSE", "2");
        AppLogger::instance()->clear();
        const RcloneStartResponse response = QCoro::waitFor(m_manager->start(
            {}, {}, logFile, {}, logToFile, logToFile ? QStringLiteral("DEBUG") : QString()));
        // Removed before the first check, because a failed check returns at once and would leave
        // them to the tests that follow.
        qunsetenv("RCLONE_RC_NO_AUTH");
        qunsetenv("RCLONE_RC_USER");
        qunsetenv("RCLONE_RC_PASS");
        qunsetenv("RCLONE_VERBOSE");
        QVERIFY2(response.success, qPrintable(response.message));
        const int port = m_manager->port();
        m_usedPorts.append(port);

        // A call, which rclone logs with its parameters at DEBUG level.
        QCOMPARE(QCoro::waitFor(m_manager->postToOwnServer(port, QStringLiteral("core/version"))),
                 200);
        const QString debugText = logToFile ? logFile : errorFileOf(port);
        // The line about the call may be written after the answer has come. Seeing it proves that
        // DEBUG output really reached this file, without which the two checks below would pass on
        // an empty one.
        QTRY_VERIFY(contentsOf(debugText).contains("core/version"));
        QVERIFY(!contentsOf(debugText).contains("s3cret-Pa55"));
        QVERIFY(!contentsOf(debugText).contains("--rc-pass"));
        QVERIFY(!contentsOf(errorFileOf(port)).contains("s3cret-Pa55"));
        // Holds in both rows: the error file exists and is private even when the log goes to a
        // file of its own.
        QCOMPARE(modeOf(errorFileOf(port)), 0600);
        const QString htpasswd = RclonePrivateFiles::htpasswdPath();
        QCOMPARE(modeOf(htpasswd), 0600);
        // The password file keeps the name followed by a SHA-1 hash in the htpasswd form, so
        // rclone can check the password without the file holding its text.
        QVERIFY(contentsOf(htpasswd).startsWith("rc-tester:{SHA}"));
        QVERIFY(!contentsOf(htpasswd).contains("s3cret-Pa55"));
        if (logToFile) {
            QCOMPARE(modeOf(logFile), 0600);
            QVERIFY(!contentsOf(logFile).contains("a line of the last start"));
            // The user is told that the chosen level writes call parameters to the log.
            QVERIFY(logHas(QStringLiteral("records the parameters of every call")));
        }

        const QByteArrayList environment = ProcessControl::environmentOf(m_manager->processId());
        // Covers the three session values set above and any such variable from the manager itself;
        // the credentials reach rclone through the password file instead.
        for (const QByteArray &entry : environment)
            QVERIFY2(!entry.startsWith("RCLONE_RC_"), entry.constData());
        // The session's switch did not open it: a wrong password is still refused.
        EmbeddedRcloneManager stranger;
        stranger.setCredentials(QStringLiteral("rc-tester"), QStringLiteral("wrong"));
        QCOMPARE(QCoro::waitFor(stranger.postToOwnServer(port, QStringLiteral("core/version"))),
                 401);
    }

    void packageManagedRcloneIsNotSelfUpdated() {
        const QString system = QStringLiteral("/usr/bin/rclone");
        if (!QFileInfo(system).isFile())
            QSKIP("no system rclone");
        // Refused because of where this rclone comes from: the result is -4, and the message has
        // to point to the package manager.
        QCOMPARE(QCoro::waitFor(m_manager->selfUpdate(system)), -4);
        QVERIFY(m_manager->lastSelfUpdateMessage().contains(QStringLiteral("package manager")));
    }

    // Only what the package manager owns is left to it; a link is judged by its target.
    void packageManagedExecutables() {
        const QString system = QStringLiteral("/usr/bin/rclone");
        if (!QFileInfo(system).isFile())
            QSKIP("no system rclone");
        QVERIFY(EmbeddedRcloneManager::isPackageManaged(system));
        // A file just made by the test belongs to no package.
        const QString own = nimbara::test::testHome() + QStringLiteral("/own-rclone");
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(!EmbeddedRcloneManager::isPackageManaged(own));
        const QString link = nimbara::test::testHome() + QStringLiteral("/linked-rclone");
        // QFile::link does not replace an existing file, so a link from an earlier run is removed
        // first.
        QFile::remove(link);
        QVERIFY(QFile::link(system, link));
        QVERIFY(EmbeddedRcloneManager::isPackageManaged(link));
        // Lying in /usr/bin is not enough: a path there without a file behind it is not owned by a
        // package.
        QVERIFY(
            !EmbeddedRcloneManager::isPackageManaged(QStringLiteral("/usr/bin/no-such-rclone")));
    }

    // A fresh manager searches from the default port. The port is held here, so no other
    // program on the machine takes or frees it meanwhile; a server is never started on it (it
    // belongs to the user's own program and the programs of tests beside this one).
    void defaultBasePortIsWhereTheSearchStarts() {
        QTcpServer held;
        // The listener stays open until the test returns, which rules out the default port itself
        // as an answer below.
        if (!held.listen(QHostAddress::LocalHost, EmbeddedRcloneManager::kDefaultBasePort))
            QSKIP("the default port is in use on this machine");
        // No base port is set, unlike with makeManager, so the built-in default applies.
        EmbeddedRcloneManager manager;
        const quint16 offered = manager.getAvailablePort();
        // Strictly above the default, since that port is held here. The upper limit leaves room
        // for other busy ports and still shows that the search began at the default and not
        // somewhere else.
        QVERIFY2(offered > EmbeddedRcloneManager::kDefaultBasePort &&
                     offered < EmbeddedRcloneManager::kDefaultBasePort + 1000,
                 qPrintable(QString::number(offered)));
    }
};

NIMBARA_TEST_MAIN(TestEmbeddedRcloneManager)
#include "test_embedded_rclone_manager.moc"
