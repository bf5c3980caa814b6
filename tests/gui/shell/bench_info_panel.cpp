// The transfers tab at a large size: 10,000 stored groups (override with NIMBARA_BENCH_GROUPS)
// plus four running copies held to a slow bandwidth by rclone. Prints how long one rebuild of
// the rows and of the table takes, and the share of one core the process uses while the jobs
// run with the panel shown. Prints figures only.
#include "app/app_wiring.h"
#include "core/db/app_database.h"
#include "core/db/db_job_group_info.h"
#include "core/db/db_statement.h"
#include "core/db/immediate_transaction.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/job_transfer_notifier.h"
#include "core/rc/api.h"
#include "core/rc/app_context.h"
#include "gui/shell/info_panel/info_view.h"
#include "gui/shell/info_panel/info_view_jobs_tab_view.h"
#include "gui/shell/info_panel/rebuild_limiter.h"
#include "gui/shell/info_panel/transfer_table_model.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <memory>
#include <sys/resource.h>

using nimbara::test::RcloneServer;

namespace {

// Adds user and system time, each given as seconds plus microseconds: 2 s and 500000 us become
// 2500 ms. RUSAGE_SELF covers all threads of this process but not its child processes. The figure
// counts from the start of the process, so a caller has to take the difference of two readings.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 +
           usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0;
}

// Takes the list by value, so sorting leaves the caller's order alone. With 15 values it returns
// the one at index 7; with an even count it returns the upper of the two middle values, and an
// empty list gives 0.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// The parameters are taken by value because the coroutine can be suspended after the caller's
// temporaries are gone, and references to them would then dangle. The result is the job id, which
// the caller checks to be above 0.
QCoro::Task<qint64> startCopy(QString name, ConnectionInfo connection) {
    auto start = API::copyFileJob(QStringLiteral("src"), name, QStringLiteral("dst"), name, true,
                                  JobGroupType::copy, AppContext::instance(), connection);
    const qint64 jobId = co_await std::move(start);
    // An id of 0 or less skips the watch and goes back unchanged, so the failed start shows up in
    // the caller's check.
    if (jobId > 0) {
        JobStatusFetchOptions options;
        options.connection = connection;
        auto watch = JobStatusNotifier::instance()->addJobStatusFetch(
            jobId, QStringList(), QStringLiteral("dst:"), JobGroupType::copy,
            QStringLiteral("src:"), options);
        co_await std::move(watch);
    }
    co_return jobId;
}

} // namespace

// Qt Test runs initTestCase() first, then rebuildAndCpu(), then cleanupTestCase(). The measurement
// relies on the stored groups, the source files and the running server that the setup leaves
// behind.
class BenchInfoPanel : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    int m_groups = 10000;

private Q_SLOTS:
    void initTestCase() {
        // A value that is not an integer reads as 0; then no groups are stored and the wait for
        // the rows has nothing to wait for.
        if (qEnvironmentVariableIsSet("NIMBARA_BENCH_GROUPS"))
            m_groups = qEnvironmentVariableIntValue("NIMBARA_BENCH_GROUPS");
        // A local copy lets the lambda capture a plain number instead of this, as it runs on
        // another thread.
        const int groups = m_groups;
        // One transaction on the database thread (a fresh profile: the database is empty).
        auto fill = AppDatabase::instance()->run([groups](QSqlDatabase &c) {
            ImmediateTransaction transaction(c);
            for (int g = 0; g < groups; ++g) {
                DbJobGroupInfo group;
                // Session and job number together are unique, while job names repeat between
                // sessions, 500 to each. Group 1234 gets session bench2 (1234 / 500) and name
                // job/235 (1234 % 500 + 1).
                group.sessionId = QStringLiteral("bench%1").arg(g / 500);
                group.jobGroupIdString = QStringLiteral("job/%1").arg(g % 500 + 1);
                group.srcRemote = QStringLiteral("gdrive:photos/2024");
                group.dstRemote = QStringLiteral("/home/me/photos");
                group.jobGroupType = QStringLiteral("Copy");
                // Start times lie one minute apart, so a higher index is a newer group: group 9999
                // starts 166 h 39 min after the first, on 7 January at 22:39.
                group.startTime = QDateTime(QDate(2024, 1, 1), QTime(0, 0))
                                      .addSecs(g * 60)
                                      .toString(Qt::ISODateWithMs);
                group.bytes = qint64(3000000);
                group.totalBytes = qint64(3000000);
                group.speed = 1.5e6;
                group.transfers = qint64(3);
                group.totalTransfers = qint64(3);
                group.transferTime = 2.0;
                group.errors = qint64(0);
                group.isCancelJob = false;
                group.visible = true;
                // The id of the new row ties the three files below to their group. With the
                // default size this makes 30,000 file rows.
                const qint64 id =
                    DbStatement::insert(c, QStringLiteral("JobGroupInfo"), group.toMap());
                for (int f = 0; f < 3; ++f) {
                    DbTransferredItem item;
                    item.jobGroupInfoId = id;
                    item.name = QStringLiteral("photos/IMG_%1.jpg").arg(f);
                    item.size = qint64(1000000);
                    item.bytes = qint64(1000000);
                    item.checked = false;
                    item.original_group_field = *group.jobGroupIdString.value();
                    DbStatement::insert(c, QStringLiteral("TransferredItem"), item.toMap());
                }
            }
            transaction.commit();
        });
        // Blocks until the database work is finished, so the groups are stored before the services
        // start below.
        QCoro::waitFor(std::move(fill));
        // 100 KiB/s for all transfers together: four 8 MB copies run for the whole measurement.
        QVERIFY(m_server.start({QStringLiteral("--bwlimit"), QStringLiteral("100k")}));
        m_server.useForRequests();
        // Together the files hold 32768 KiB, which takes about 328 s at 100 KiB/s, far longer than
        // the 10 s window measured later. A smaller file or a higher limit could let copies end
        // inside that window and lower the figure.
        for (int i = 0; i < 4; ++i)
            RcloneServer::writeFile(m_server.srcDir() + QStringLiteral("/big%1.bin").arg(i),
                                    QByteArray(8 * 1024 * 1024, char('a' + i)));
        installAppWiring();
        startServices();
        QCoro::waitFor(CoreTransferredNotifier::instance()->waitForHistory());
    }

    void cleanupTestCase() { m_server.stop(); }

    void rebuildAndCpu() {
        QWidget window;
        window.resize(1400, 800);
        auto *panel = new InfoView([](QString, QString) {}, &window);
        panel->setGeometry(0, 300, 1400, 500);
        window.show();
        InfoViewJobsTabView *tab = panel->jobsTab();
        // Timing starts once the table holds at least the stored groups; earlier passes would
        // measure a partly filled table.
        QTRY_VERIFY_WITH_TIMEOUT(tab->model()->rowCount() >= m_groups, 60000);

        // One rebuild: the rows from the groups, then the table from the rows.
        QList<double> rowsMs, tableMs;
        for (int i = 0; i < 15; ++i) {
            QElapsedTimer timer;
            timer.start();
            JobTransferNotifier::instance()->rebuild();
            rowsMs.append(timer.nsecsElapsed() / 1e6);
            // Waits 20 ms longer than the limiter's interval. Without this the request below could
            // be put off to a trailing rebuild, and the timer would cover little more than the
            // request. The event loop also runs here, so work set off by the row rebuild is not
            // charged to the table.
            QTest::qWait(InfoViewJobsTabView::kRebuildIntervalMs + 20);
            // The table figure takes in the painting because repaint() draws before it returns,
            // whereas update() would leave the drawing to the event loop, after the timer is read.
            timer.restart();
            tab->requestRebuild();
            // Drawn as well: the rows in view.
            tab->table()->viewport()->repaint();
            tableMs.append(timer.nsecsElapsed() / 1e6);
        }
        qInfo("%d stored groups: rows rebuilt in %.1f ms, table updated and drawn in %.1f ms "
              "(medians of 15)",
              m_groups, median(rowsMs), median(tableMs));

        // Four running jobs with the panel shown.
        for (int i = 0; i < 4; ++i)
            QVERIFY(QCoro::waitFor(
                        startCopy(QStringLiteral("big%1.bin").arg(i), m_server.connection())) > 0);
        // Waits for one more rebuild after the last copy has started, so the window below begins
        // with a table that is already refreshing.
        const int before = tab->limiter()->rebuildCount();
        QTRY_VERIFY_WITH_TIMEOUT(tab->limiter()->rebuildCount() > before, 20000);
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = processCpuMs();
        const int rebuildsStart = tab->limiter()->rebuildCount();
        // qWait() keeps the event loop running, so timers, replies and repaints go on as in normal
        // use; a plain sleep would stop the very work being measured.
        QTest::qWait(10000);
        // The share printed below is this difference over the real time passed: 500 ms of CPU in
        // 10000 ms is 5.0 %. As all threads count, it can exceed 100 %.
        const double cpu = processCpuMs() - cpuStart;
        const qint64 elapsed = wall.elapsed();
        qInfo("four running jobs for %lld ms: %d table rebuilds, process CPU %.0f ms = %.1f %% of "
              "one core",
              elapsed, tab->limiter()->rebuildCount() - rebuildsStart, cpu,
              100.0 * cpu / double(elapsed));
    }
};

// The Q_OBJECT class lives in a .cpp file, so the generated moc code is included after it; without
// that include its meta-object would be missing at link time.
NIMBARA_TEST_GUI_MAIN(BenchInfoPanel)
#include "bench_info_panel.moc"
