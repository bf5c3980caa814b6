/*
 * Checks that separate parts of the program act on each other once installAppWiring and the
 * applicationCreated hook have run: selecting or changing a connection, asking for running jobs,
 * closing the window and quitting. initTestCase does this wiring once and starts one rclone server
 * that later cases select, so the cases share singletons and their state. A case typically sets a
 * selection or calls a hook, then waits for the effect in another object, as results may arrive
 * through the event loop. Two cases check plain functions for messages and extension counts. The
 * last one starts the real program, sends it SIGTERM and looks at which rclone processes are left.
 */
#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/base/path_helpers.h"
#include "core/db/job.h"
#include "core/files/file_operation_result.h"
#include "core/jobs/core_stats_notifier.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/transferred_extension_stats.h"
#include "core/l10n/interface_language.h"
#include "core/mounts/mount_controller.h"
#include "core/platform/process_control.h"
#include "core/platform/tray_availability.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/remotes/providers.h"
#include "core/server/connection_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/shell/main_page.h"
#include "gui/shell/window_glue.h"
#include "support/app_process.h"
#include "support/fake_http_server.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

#include <csignal>

using nimbara::test::FakeHttpServer;
using nimbara::test::nimbaraBinary;
using nimbara::test::rcloneOnPort;
using nimbara::test::RcloneServer;
using nimbara::test::settingsPath;

namespace {

// Reports that there is no tray, whatever desktop the test runs on, so that the close button takes
// the quit path.
class NoTray : public TrayAvailability {
public:
    bool isSystemTrayAvailable() const override { return false; }
};

// Searches the dumped text of each queued event, so the name is found anywhere in it, also inside
// a longer name or a value. The queue is not cleared here, so an event from an earlier test counts
// as well.
bool queuedEventNamed(const QString &name) {
    for (const auto &event : UsageDataCollector::instance()->queuedEvents())
        if (event.dump().find(name.toStdString()) != std::string::npos)
            return true;
    return false;
}

// A job without a connection name adds an empty string, so the list has one entry per stored job.
QCoro::Task<QStringList> jobConnections() {
    auto all = Job::getAll();
    const QList<Job> jobs = co_await std::move(all);
    QStringList names;
    for (const Job &job : jobs)
        names.append(job.connectionName.value().value_or(QString()));
    co_return names;
}

// The port of the server the program recorded as its own; 0 until it has one.
int recordedServerPort(SettingsStore &store) {
    // The entry is written by another process, so the store has to take in the file's present
    // state before the read.
    store.sync();
    const std::optional<ConnectionInfo> info = ConnectionInfo::fromJsonText(
        store.getString(QString::fromLatin1(PreferenceKeys::internalConnection), QString()));
    // Text that gives no connection ends in 0, which the waiting caller takes as not recorded yet.
    return info ? ConnectionController::portOf(info->remoteAddress) : 0;
}

// The strings are taken by value. A coroutine keeps its own copies across a suspension, while
// references could point to strings that are gone when it resumes.
QCoro::Task<void> addJob(QString title, QString connection) {
    Job job;
    job.title = title;
    job.type = 9;
    job.connectionName = connection;
    auto insert = Job::insert(job);
    co_await std::move(insert);
}

} // namespace

class TestWiring : public QObject {
    Q_OBJECT

private:
    // One server for the whole class. initTestCase starts it before a connection to it is
    // selected.
    RcloneServer m_server;

    // Name and system are free to choose while address and login stay those of the one real
    // server, so a test can claim that the server runs Windows without needing one.
    ConnectionInfo serverConnection(const QString &name, const QString &os) const {
        return ConnectionInfo(false, false, name, m_server.url(), m_server.user(),
                              m_server.password(), true, os);
    }

private Q_SLOTS:
    void initTestCase() {
        installAppWiring();
        // Called by hand because the test does not go through the program's own start. It follows
        // installAppWiring so that the wired hook is the one that runs.
        startupHooks().applicationCreated();
        QVERIFY(m_server.start());
    }

    void cleanupTestCase() {
        // Cleared while the server still answers; the other order would leave a selected
        // connection whose server is gone.
        ConnectionController::instance()->setSelectedConnection(std::nullopt);
        m_server.stop();
    }

    // Selecting a server reloads what depends on it: remote list, catalogue, mount defaults.
    void selectionReloadsServerData() {
        ConnectionController::instance()->setSelectedConnection(
            serverConnection(QStringLiteral("Wired"), QStringLiteral("linux")));
        // The list, the catalogue and the mount defaults are each waited for on their own, as one
        // being ready says nothing about the others.
        QTRY_COMPARE_WITH_TIMEOUT(FetchRemoteList::instance()->state(), RemoteListState::success,
                                  15000);
        // A successful load could still have brought an empty or wrong list, so one known remote
        // is looked up as well.
        QVERIFY(FetchRemoteList::instance()->getRemoteItem(QStringLiteral("src")).has_value());
        QTRY_VERIFY_WITH_TIMEOUT(!Providers::instance()->providers().isEmpty(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(MountController::instance()->hasDefaults(), 15000);
        QTRY_VERIFY(queuedEventNamed(QStringLiteral("connection_selected")));
    }

    // A load of the list still waiting on the server selected before (one that then went away)
    // is not what a new selection shows: the new server's remotes are.
    void selectionDuringALoadShowsTheNewServer() {
        FakeHttpServer gone;
        QVERIFY(gone.listen());
        FakeHttpServer::Response held;
        // Held requests get no answer, and the pattern covers all paths, so the load started below
        // stays under way until this server is closed.
        held.mode = FakeHttpServer::Mode::Hold;
        gone.setResponse(QStringLiteral("*"), held);
        ConnectionController::instance()->setSelectedConnection(
            ConnectionInfo(false, false, QStringLiteral("Going"), gone.url(), QStringLiteral("u"),
                           QStringLiteral("p"), true, QStringLiteral("linux")));
        // The request must have reached the held server first. A second selection made earlier
        // could replace the load before it began, and the case would test nothing.
        QTRY_VERIFY_WITH_TIMEOUT(gone.requestCount(QStringLiteral("config/listremotes")) > 0,
                                 15000);
        QCOMPARE(FetchRemoteList::instance()->state(), RemoteListState::loading);

        // Made while the old request is still open. Closing the old server afterwards ends that
        // request, and its outcome must not replace the new server's list.
        ConnectionController::instance()->setSelectedConnection(
            serverConnection(QStringLiteral("Wired"), QStringLiteral("linux")));
        gone.close();
        QTRY_COMPARE_WITH_TIMEOUT(FetchRemoteList::instance()->state(), RemoteListState::success,
                                  30000);
        QVERIFY(FetchRemoteList::instance()->getRemoteItem(QStringLiteral("src")).has_value());
    }

    // The empty system name stands for a server whose system is not known, which must be treated
    // as not being Windows.
    void pathHelpersFollowTheSelectedServersOs_data() {
        QTest::addColumn<QString>("os");
        QTest::addColumn<bool>("windows");
        QTest::newRow("windows") << "windows" << true;
        QTest::newRow("linux") << "linux" << false;
        QTest::newRow("unknown") << "" << false;
    }

    void pathHelpersFollowTheSelectedServersOs() {
        QFETCH(QString, os);
        QFETCH(bool, windows);
        // The name changes with the system, so each row selects a different connection rather than
        // the same one again.
        ConnectionController::instance()->setSelectedConnection(
            serverConnection(QStringLiteral("Os ") + os, os));
        QCOMPARE(serverIsWindows(), windows);
        // The same input is read in two ways: with a Windows server C:/ and x give C:x, with other
        // servers C:/x.
        QCOMPARE(makeFsString(QStringLiteral("C:/"), QStringLiteral("x")).first,
                 windows ? QStringLiteral("C:x") : QStringLiteral("C:/x"));
    }

    // Renaming or deleting a connection carries over to its saved jobs.
    void connectionChangesReachTheJobTable() {
        auto &hooks = ConnectionController::instance()->hooks();
        // A hook the wiring did not fill in should fail here rather than at the call further down.
        QVERIFY(hooks.renameJobsConnection && hooks.deleteJobsOfConnection);
        QCoro::waitFor(addJob(QStringLiteral("one"), QStringLiteral("Old")));
        // The control: this job must come through both the rename and the deletion unchanged.
        QCoro::waitFor(addJob(QStringLiteral("two"), QStringLiteral("Other")));
        QCoro::waitFor(hooks.renameJobsConnection(QStringLiteral("Old"), QStringLiteral("New")));
        QStringList names = QCoro::waitFor(jobConnections());
        // The order in which jobs are read is not part of the check, so the names are sorted; New
        // comes before Other.
        names.sort();
        // Compares the whole table, so a job left behind by an earlier test would break it.
        QCOMPARE(names, (QStringList{QStringLiteral("New"), QStringLiteral("Other")}));
        QCoro::waitFor(hooks.deleteJobsOfConnection(QStringLiteral("New")));
        QCOMPARE(QCoro::waitFor(jobConnections()), QStringList{QStringLiteral("Other")});
    }

    // The channel's "has_jobs_running" answer and the quit check read the job monitor.
    void jobsRunningFollowsTheMonitor() {
        // Two readers are checked at each step and must agree: the hook, which answers at once,
        // and anyWindowRunsJobs, a task that has to be waited for.
        QVERIFY(startupHooks().jobsRunning);
        QCOMPARE(startupHooks().jobsRunning(), std::optional<bool>(false));
        QCOMPARE(QCoro::waitFor(anyWindowRunsJobs()), false);
        // The id is just one the test picks; removeJob below must be given the same one.
        CoreStatsNotifier::instance()->addJob(424242, serverConnection("Jobs", "linux"));
        QCOMPARE(startupHooks().jobsRunning(), std::optional<bool>(true));
        QCOMPARE(QCoro::waitFor(anyWindowRunsJobs()), true);
        // The removal is a task too. It is waited for, so that the next check cannot run before it
        // is complete.
        QCoro::waitFor(CoreStatsNotifier::instance()->removeJob(424242));
        QCOMPARE(startupHooks().jobsRunning(), std::optional<bool>(false));
        // A start on its way to the server is asked about too: the quit would stop it.
        {
            // Counts as a start under way for as long as the object lives. The block around it
            // ends that life before the last check.
            PendingJobStart starting(JobStatusNotifier::instance());
            QCOMPARE(startupHooks().jobsRunning(), std::optional<bool>(true));
            QCOMPARE(QCoro::waitFor(anyWindowRunsJobs()), true);
        }
        QCOMPARE(startupHooks().jobsRunning(), std::optional<bool>(false));
    }

    // The close button hides to the tray; without a tray there would be no way to quit, so
    // closing the window is the quit.
    void closeButtonQuitsWithoutTray() {
        auto *glue = WindowGlue::instance();
        glue->setTrayAvailability(std::make_shared<NoTray>());
        // With this setting off, the quit does not go on to stop an rclone server.
        SettingsStore::instance()->setBool(QStringLiteral("zeltra.killRcloneWithApp"), false);
        bool exited = false;
        // Stands in for the real exit, which would end the test process; the flag tells that the
        // quit got that far.
        glue->setProgramExit([&exited] { exited = true; });
        auto *window = new QWidget;
        glue->attach(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(mainPageHooks().closeWindow);
        mainPageHooks().closeWindow(window);
        // closeWindow hands back nothing to wait for, so the flag is polled while the event loop
        // runs and the quit may finish later.
        QTRY_VERIFY(exited);
    }

    // Without running transfers the quit asks nothing, sends the usage event and exits.
    void quitWithoutJobsExits() {
        SettingsStore::instance()->setBool(QStringLiteral("zeltra.killRcloneWithApp"), false);
        bool exited = false;
        WindowGlue::instance()->setProgramExit([&exited] { exited = true; });
        QVERIFY(startupHooks().quitMainApp);
        // Runs the event loop until the whole quit task is done, so the flag can be checked at
        // once.
        QCoro::waitFor(startupHooks().quitMainApp(true));
        QVERIFY(exited);
        // With the setting off, the quit has to leave the test's server running.
        QVERIFY(m_server.isRunning());
        // The installed function refers to a local variable, so it has to be taken out before this
        // test returns.
        WindowGlue::instance()->setProgramExit({});
    }

    void refusalTextsComeFromTheMessageTable() {
        // The texts compared below are English, so the language is fixed rather than taken from
        // the machine.
        InterfaceLanguage::set(QLocale(QStringLiteral("en")));
        QCOMPARE(refusalMessage(FileOperationRefusal::nameExists, QStringLiteral("a.txt")),
                 QStringLiteral("An entry named \"a.txt\" already exists in this folder."));
        // A rename to the same name gives an empty text, unlike the other refusals in this test,
        // so there is nothing to show the user.
        QCOMPARE(refusalMessage(FileOperationRefusal::unchangedName, QStringLiteral("a")),
                 QString());
        for (auto refusal :
             {FileOperationRefusal::rootEntry, FileOperationRefusal::intoItself,
              FileOperationRefusal::alreadyThere, FileOperationRefusal::invalidName,
              FileOperationRefusal::unsafeDownloadName, FileOperationRefusal::nameCheckFailed})
            QVERIFY(!refusalMessage(refusal, QStringLiteral("n")).isEmpty());
    }

    void extensionCounts() {
        // Takes an optional so that a missing name can be told from an empty one.
        auto file = [](std::optional<QString> name) {
            TransferredItem item;
            item.name = name;
            return item;
        };
        // Seven items give a total of five. Upper and lower case count together, so txt gets two;
        // x.tar.gz counts under its last part; and of the four items without an extension just two
        // are counted.
        const QList<TransferredItem> files = {file(QStringLiteral("a.TXT")),
                                              file(QStringLiteral("dir/b.txt")),
                                              file(QStringLiteral("noext")),
                                              file(QStringLiteral("trailing.")),
                                              file(QStringLiteral("x.tar.gz")),
                                              file(QString()),
                                              file(std::nullopt)};
        const QMap<QString, int> expected = {
            {QStringLiteral("txt"), 2}, {QStringLiteral("(no ext)"), 2}, {QStringLiteral("gz"), 1}};
        QCOMPARE(countTransferredExtensions(files), expected);
    }

    // The real program: SIGTERM ends our rclone unless the setting keeps it.
    void terminationStopsRcloneUnlessKept_data() {
        QTest::addColumn<bool>("kill");
        QTest::newRow("stop with app") << true;
        QTest::newRow("keep running") << false;
    }

    void terminationStopsRcloneUnlessKept() {
        // This local hides the system call of the same name, hence the ::kill below.
        QFETCH(bool, kill);
        // Picked at run time so that this program's rclone does not meet another server on the
        // machine. The check that follows takes 0 as no range found.
        const quint16 base = nimbara::test::freePortRange(2);
        QVERIFY(base);
        {
            // Closed again before the program starts, so that the program finds these values in
            // the file. Removing the recorded connection keeps the port of an earlier row from
            // being taken for this one's.
            SettingsStore store(settingsPath());
            store.setBool(QStringLiteral("zeltra.killRcloneWithApp"), kill);
            store.remove(QStringLiteral("internalConnection"));
            store.sync();
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("NIMBARA_RCLONE_BASE_PORT"), QString::number(base));
        process.setProcessEnvironment(env);
        // Sends the program's error output straight to that of the test, where it helps to explain
        // a failed step.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(nimbaraBinary());
        QVERIFY(process.waitForStarted(5000));
        // Started once the internal connection is recorded. The program may have moved on to a
        // later port when one was taken meanwhile by another process of the machine.
        SettingsStore store(settingsPath());
        int port = 0;
        // The assignment inside the condition keeps the port found by the try that ended the wait.
        QTRY_VERIFY_WITH_TIMEOUT((port = recordedServerPort(store)) > 0, 30000);
        // Allows for that move within a window of 20 ports: a base of 40000 accepts 40000 to
        // 40019.
        QVERIFY2(port >= base && port < base + 20, qPrintable(QString::number(port)));
        QTRY_COMPARE(rcloneOnPort(port).size(), 1);
        // Kept for the comparison after the exit. Equal process ids show that the same server is
        // still there, not a new one on the same port.
        const QList<qint64> rclone = rcloneOnPort(port);
        // processId() is 0 once the program has ended, and kill(0) would signal this whole
        // process group: the test itself, ctest and the tests running beside it.
        const qint64 pid = process.processId();
        QVERIFY2(pid > 0, "the program ended before it was asked to quit");
        ::kill(pid_t(pid), SIGTERM);
        QVERIFY(process.waitForFinished(30000));
        // A process ended by the signal itself would count as crashed, so this shows that SIGTERM
        // was handled and led to an ordinary quit.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        if (kill) {
            // Tried repeatedly, as the process may take a moment to leave the process list.
            QTRY_VERIFY(rcloneOnPort(port).isEmpty());
        } else {
            // The program stops its server before it exits, never after: what runs now stays.
            QCOMPARE(rcloneOnPort(port), rclone);
            // The program has gone and left this server running, so the test ends it; otherwise it
            // would outlive the run and hold its port.
            for (qint64 pid : rclone)
                nimbara::test::endProcess(pid);
        }
    }
};

NIMBARA_TEST_GUI_MAIN(TestWiring)
#include "test_wiring.moc"
