#include "core/db/app_database.h"
#include "core/db/db_job_group_info.h"
#include "core/model/connection_info.h"
#include "core/server/connection_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "support/app_process.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace nimbara::test;

namespace {

constexpr qint64 kBigSize = 57 * 1000 * 1000;

// The stored transfer groups, newest first.
QList<DbJobGroupInfo> storedGroups() {
    return awaitTask(DbJobGroupInfo::getAll());
}

} // namespace

// The built program on a fresh HOME under Xvfb, its embedded rclone held to 1 MB/s by the global
// flags in its settings: a 57 MB copy made in the explorer (of the main window, or of a second
// window) is running when the program is quit through the window's close (no tray here) and OK,
// or ended by SIGTERM. Afterwards the destination holds no file cut short under the file's name,
// the server is gone and the transfer group is stored as stopped by the user with what it moved.
// And a close with nothing running: the window goes at once, before the server is stopped.
class TestQuitTransfers : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }

    // Whether the program still shows its window: false once it is hidden (the probe still
    // answers) or the program has ended.
    bool windowShown() {
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("RootScreen")))
            if (w.visible)
                return true;
        return false;
    }

    // Copies one file of the left panel into the right one with the clipboard keys.
    bool copyToRight(const QString &name) {
        const QList<ProbeWidget> lists = m_session.fileLists();
        if (lists.size() != 2)
            return false;
        const std::optional<ProbeRow> row = m_session.row(lists.at(0), name);
        if (!row || !m_session.click(row->pointAt(name)) ||
            !m_session.key(QStringLiteral("ctrl+c")) ||
            !m_session.moveTo(lists.at(1).rect.center()) ||
            !m_session.key(QStringLiteral("ctrl+v")))
            return false;
        // A new profile confirms pastes with the list of what is copied.
        return m_session.clickButton(QStringLiteral("OK"));
    }

    // Opens both remotes in the window the probe talks to and starts the copy of big.bin; it
    // returns once `bytes` have arrived.
    void startBigCopy(qint64 bytes = 3'000'000) {
        QTRY_VERIFY_WITH_TIMEOUT(m_session.remoteCardShown(QStringLiteral("right")), 60000);
        if (!QTest::qWaitFor([&] { return m_session.openRemoteFromCard(QStringLiteral("right")); },
                             30000))
            QFAIL("the remote cards were not shown");
        QVERIFY2(m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("big.bin")),
                 qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.fileLists().size() == 2 &&
                m_session.row(m_session.fileLists().at(0), QStringLiteral("big.bin")),
            20000);
        QVERIFY(copyToRight(QStringLiteral("big.bin")));
        // Under way, far from its end.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(right(QStringLiteral("big.bin"))).size() > bytes, 60000);
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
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

    // Each run starts without the tabs of the run before.
    void init() {
        QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
        for (const QString &key : settings.allKeys())
            if (key.startsWith(QLatin1String("tabs_")))
                settings.remove(key);
    }

    void cleanup() {
        m_session.terminate();
        for (const qint64 window : secondaryWindowProcesses())
            endProcess(window);
        QFile::remove(right(QStringLiteral("big.bin")));
        // This process reads the program's database between runs: its connection goes first.
        QCoro::waitFor(AppDatabase::instance()->close());
    }

    void quitDuringACopy_data() {
        QTest::addColumn<bool>("inSecondWindow");
        // "ok": the window's close, then OK; "signal": SIGTERM; "signal while asked": the close
        // question is open when SIGTERM comes, and nobody answers it.
        QTest::addColumn<QString>("how");
        QTest::newRow("close and OK") << false << QStringLiteral("ok");
        QTest::newRow("SIGTERM") << false << QStringLiteral("signal");
        // As soon as the copy has begun: the stop comes before the totals were asked for.
        QTest::newRow("SIGTERM at once") << false << QStringLiteral("signal at once");
        QTest::newRow("SIGTERM while asked") << false << QStringLiteral("signal while asked");
        QTest::newRow("second window's copy, close and OK") << true << QStringLiteral("ok");
    }

    void quitDuringACopy() {
        QFETCH(bool, inSecondWindow);
        QFETCH(QString, how);
        const QString shot = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        const QList<DbJobGroupInfo> before = storedGroups();
        const qint64 lastBefore = before.isEmpty() ? 0 : before.first().id.valueOr(0);
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        const int port = m_session.servedPort();
        QVERIFY(port > 0);

        qint64 window = 0;
        if (inSecondWindow) {
            QTRY_VERIFY_WITH_TIMEOUT(m_session.shownNamed(QStringLiteral("menuTabHome")), 30000);
            if (!m_session.shownNamed(QStringLiteral("ribbonNewWindow")))
                QVERIFY(m_session.clickNamed(QStringLiteral("menuTabHome")));
            QVERIFY(m_session.clickNamed(QStringLiteral("ribbonNewWindow")));
            // A second program starting on a busy machine has taken over 20 s.
            QTRY_VERIFY_WITH_TIMEOUT(secondaryWindowProcesses().size() == 1, 60000);
            window = secondaryWindowProcesses().first();
            m_session.talkToSecondaryWindow(true);
            QTRY_VERIFY_WITH_TIMEOUT(windowShown(), 60000);
        }
        const bool atOnce = how == QLatin1String("signal at once");
        if (atOnce)
            startBigCopy(0);
        else
            startBigCopy();
        if (inSecondWindow)
            m_session.screenshot(QStringLiteral("quit-%1-second-window").arg(shot));
        m_session.talkToSecondaryWindow(false);
        // The second window opened over the first: the first comes to the front for its close.
        if (inSecondWindow) {
            const std::optional<ProbeWidget> root = m_session.widget(QStringLiteral("RootScreen"));
            QVERIFY(root && !root->xid.isEmpty());
            QVERIFY(m_session.xdotool({QStringLiteral("windowraise"), root->xid}));
        }
        m_session.screenshot(QStringLiteral("quit-%1-copying").arg(shot));

        if (how == QLatin1String("signal") || atOnce) {
            ::kill(pid_t(m_session.pid()), SIGTERM);
        } else {
            QVERIFY(m_session.clickWindowClose());
            QTRY_VERIFY_WITH_TIMEOUT(
                m_session.textShown(QStringLiteral("cancel all active transfers")), 30000);
            m_session.screenshot(QStringLiteral("quit-%1-question").arg(shot));
            if (how == QLatin1String("ok"))
                QVERIFY(m_session.clickButton(QStringLiteral("OK")));
            else
                ::kill(pid_t(m_session.pid()), SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(
                !windowShown() || m_session.process().state() == QProcess::NotRunning, 10000);
            m_session.screenshot(QStringLiteral("quit-%1-hidden").arg(shot));
        }
        QVERIFY(m_session.process().waitForFinished(60000));
        QCOMPARE(m_session.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session.process().exitCode(), 0);
        if (window)
            QTRY_VERIFY_WITH_TIMEOUT(!secondaryWindowProcesses().contains(window), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rcloneOnPort(port).isEmpty(), 15000);

        // The whole file or none under its name: rclone removes what it wrote when stopped.
        const QFileInfo copied(right(QStringLiteral("big.bin")));
        QVERIFY2(!copied.exists() || copied.size() == kBigSize,
                 qPrintable(QStringLiteral("%1 bytes left").arg(copied.size())));

        const QList<DbJobGroupInfo> groups = storedGroups();
        QVERIFY(!groups.isEmpty());
        const DbJobGroupInfo &group = groups.first();
        // Stored by this run (by the window that followed the copy), not left from one before.
        QVERIFY(group.id.valueOr(0) > lastBefore);
        QVERIFY(group.jobGroupIdString.valueOr(QString()).startsWith(QStringLiteral("job/")));
        QVERIFY(group.dstRemote.valueOr(QString()).startsWith(QStringLiteral("right")));
        // How the windows ended the copy, when it was not stored as stopped.
        QVERIFY2(group.isCancelJob.valueOr(false), qPrintable(m_session.programLog()));
        QVERIFY2(group.bytes.valueOr(0) > (atOnce ? 0 : 3'000'000) &&
                     group.bytes.valueOr(0) < kBigSize,
                 qPrintable(QString::number(group.bytes.valueOr(0))));
        // The total is the file's, not what was moved.
        QCOMPARE(group.totalBytes.valueOr(0), qint64(kBigSize));
    }

    // Nothing running: the close hides the window at once; the server is stopped after that.
    void closeHidesTheWindowFirst() {
        const QString log = m_trees.filePath(QStringLiteral("close.log"));
        m_session.setEnvironment(QStringLiteral("NIMBARA_LOG_STDERR"), QStringLiteral("1"));
        m_session.setStandardErrorFile(log);
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        const int port = m_session.servedPort();
        QVERIFY(port > 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_session.textShown(QStringLiteral("Connected to")), 60000);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_session.clickWindowClose());
        QVERIFY(QTest::qWaitFor(
            [&] { return !windowShown() || m_session.process().state() == QProcess::NotRunning; },
            30000));
        const qint64 hiddenAfter = clock.elapsed();
        m_session.screenshot(QStringLiteral("quit-close-hidden"));
        QVERIFY(m_session.process().waitForFinished(30000));
        const qint64 endedAfter = clock.elapsed();
        qInfo("close: window gone after %lld ms, program ended after %lld ms", hiddenAfter,
              endedAfter);
        QCOMPARE(m_session.process().exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(rcloneOnPort(port).isEmpty(), 15000);

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const qsizetype hidden = text.indexOf(QStringLiteral("Quit: the window is hidden"));
        const qsizetype stopped =
            text.indexOf(QStringLiteral("Quit: stopping the embedded rclone"));
        QVERIFY2(hidden >= 0 && stopped > hidden, qPrintable(text.right(3000)));
        m_session.setStandardErrorFile(QString());
    }

    // A listing is no transfer: a quit while a folder of 100,000 entries is being listed, with
    // nothing copying, stops nothing and waits for nothing; the program and its rclone are gone
    // at once, the listing abandoned.
    void quitDuringALargeListing() {
        const QString huge = m_trees.filePath(QStringLiteral("huge"));
        QVERIFY(QDir().mkpath(huge));
        for (int i = 0; i < 100000; ++i) {
            QFile empty(huge + QStringLiteral("/f%1.txt").arg(i, 6, 10, QLatin1Char('0')));
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        DesktopSession::writeRcloneConfig({{"left", left()}, {"right", right()}, {"huge", huge}});
        const QString log = m_trees.filePath(QStringLiteral("listing.log"));
        m_session.setEnvironment(QStringLiteral("NIMBARA_LOG_STDERR"), QStringLiteral("1"));
        m_session.setStandardErrorFile(log);
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        const int port = m_session.servedPort();
        QVERIFY(port > 0);
        const qint64 rclone = rcloneOnPort(port).value(0);
        QVERIFY(rclone > 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_session.textShown(QStringLiteral("Connected to")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(m_session.remoteCardShown(QStringLiteral("huge")), 60000);
        QVERIFY(m_session.openRemoteFromCard(QStringLiteral("huge")));
        // Asked for and not in yet: the tab is there, its listing's end is not in the log.
        const auto programLog = [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        // Logged at a listing's end, read or not.
        const QString listing = QStringLiteral("|huge:| (folders only: 0) sent at");
        QTRY_VERIFY_WITH_TIMEOUT(programLog().contains(QStringLiteral("addTabWithRootItems: huge")),
                                 60000);
        QVERIFY2(!programLog().contains(listing), "the listing ended before the quit");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_session.clickWindowClose());
        m_session.screenshot(QStringLiteral("quit-listing-closing"));
        QVERIFY(m_session.process().waitForFinished(60000));
        const qint64 endedAfter = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(rcloneOnPort(port).isEmpty(), 15000);
        const qint64 rcloneGoneAfter = clock.elapsed();
        qInfo("quit while listing: program ended after %lld ms, its rclone after %lld ms",
              endedAfter, rcloneGoneAfter);
        QCOMPARE(m_session.process().exitCode(), 0);
        const QString text = programLog();
        m_session.setStandardErrorFile(QString());
        // Nothing was waited for: no stop of a job, and no wait that ran out. (On a quick
        // machine the listing may still arrive whole while the window closes; the quit does not
        // wait for it either way.)
        QVERIFY2(!text.contains(QStringLiteral("were still being stopped")),
                 qPrintable(text.right(3000)));
        QVERIFY2(!text.contains(QStringLiteral("more job(s) on the server")),
                 qPrintable(text.right(3000)));
        // Sooner than the quit's bound for stopping transfers, which it met before.
        QVERIFY2(rcloneGoneAfter < 10000, qPrintable(QString::number(rcloneGoneAfter)));
    }
};

NIMBARA_TEST_GUI_MAIN(TestQuitTransfers)
#include "test_quit_transfers.moc"
