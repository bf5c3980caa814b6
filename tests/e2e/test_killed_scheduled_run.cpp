#include "core/db/app_database.h"
#include "core/db/db_job_group_info.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "core/model/connection_info.h"
#include "core/settings/settings_state.h"
#include "support/app_process.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"
#include "support/scheduled_copies.h"
#include "support/stored_jobs.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace nimbara::test;

// The built program on a fresh HOME under Xvfb, its embedded rclone held to 1 MB/s by the global
// flags in its settings, with a copy job scheduled for every minute: the scheduler starts it, and
// SIGTERM (what a logout sends) ends the program half way. The run's history row says stopped
// with what it moved instead of "running" for ever, its transfer group is stored as stopped, and
// the destination holds no file cut short under the file's name.
// The built program on a fresh HOME under Xvfb, its embedded rclone held to 1 MB/s by the global
// flags in its settings, with a copy job scheduled for every minute, killed during the run (as a
// crash or the system would end it). Killed outright, the run is settled at the next start; killed
// with its rclone, what the run left short is removed then.
class TestKilledScheduledRun : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    QString tree(const QString &path) const { return m_trees.filePath(path); }

private Q_SLOTS:
    // Every case copies from left to right with rclone held to 1 MB/s.
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        setUpSlowCopies(tree("left"), tree("right"));
    }

    void cleanupTestCase() { m_session.terminate(); }

    // The program killed outright during a scheduled run: its row is left "running". The next
    // start settles it: followed to its end when the server it adopted still runs the copy,
    // else stored as failed, saying so; never "running" for ever, never a short file under the
    // file's name.
    void killedDuringAScheduledRunIsSettledAtTheNextStart() {
        const qint64 size = 57 * 1000 * 1000;
        RcloneServer::writeFile(tree("left/killed/killed.bin"), QByteArray(size, 'z'));
        for (const Job &old : awaitTask(Job::getAll()))
            awaitTask(Job::remove(old.id.valueOr(0)));
        const qint64 jobId =
            storeCopyEveryMinute(QStringLiteral("Killed every minute"), QStringLiteral("killed"));
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        const QString target = tree("right/killed/killed.bin");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target).size() > 3'000'000, 180000);
        QTRY_COMPARE_WITH_TIMEOUT(runsOf(jobId).size(), 1, 30000);
        QCoro::waitFor(AppDatabase::instance()->close());
        ::kill(pid_t(m_session.pid()), SIGKILL);
        QVERIFY(m_session.process().waitForFinished(60000));
        QCOMPARE(runsOf(jobId).first().status.valueOr(QString()), QStringLiteral("running"));
        // The next start must not run the job again: only the settling of the old row counts.
        unschedule(jobId);

        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QVERIFY(waitForSettledRun(jobId, 240000));
        m_session.screenshot(QStringLiteral("quit-scheduled-run-settled"));
        const History run = runsOf(jobId).first();
        QCoro::waitFor(AppDatabase::instance()->close());
        const QString status = run.status.valueOr(QString());
        const QFileInfo copied(target);
        if (status == QLatin1String("completed")) {
            QCOMPARE(run.numBytes.valueOr(-1), size);
            QCOMPARE(copied.size(), size);
        } else {
            QCOMPARE(status, QStringLiteral("error"));
            QVERIFY2(
                run.failureDetails.valueOr(QString()).contains(QStringLiteral("program ended")),
                qPrintable(run.failureDetails.valueOr(QString())));
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(target) || QFileInfo(target).size() == size,
                                     60000);
        }
        qInfo("the killed run was settled as %s", qPrintable(status));
    }

    // The program killed with its rclone during a scheduled run, in German and dark: the next
    // start settles the run as failed, removes the new file it left short under the file's name
    // and names it in the run's history, which shows it.
    void killedWithItsRcloneLeavesNoShortFile() {
        QVERIFY(m_session.terminate(30000));
        const qint64 size = 57 * 1000 * 1000;
        RcloneServer::writeFile(tree("left/cut/cut.bin"), QByteArray(size, 'c'));
        for (const Job &old : awaitTask(Job::getAll()))
            awaitTask(Job::remove(old.id.valueOr(0)));
        const qint64 jobId =
            storeCopyEveryMinute(QStringLiteral("Cut every minute"), QStringLiteral("cut"));
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QVERIFY(m_session.switchLook(3, true));
        const QString target = tree("right/cut/cut.bin");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target).size() > 3'000'000, 180000);
        QTRY_COMPARE_WITH_TIMEOUT(runsOf(jobId).size(), 1, 30000);
        QCoro::waitFor(AppDatabase::instance()->close());
        const QList<qint64> servers = rcloneOnPort(DesktopSession::recordedServerPort());
        QCOMPARE(servers.size(), qsizetype(1));
        ::kill(pid_t(m_session.pid()), SIGKILL);
        ::kill(pid_t(servers.first()), SIGKILL);
        QVERIFY(m_session.process().waitForFinished(60000));
        QTRY_VERIFY_WITH_TIMEOUT(rcloneOnPort(DesktopSession::recordedServerPort()).isEmpty(),
                                 30000);
        const qint64 cut = QFileInfo(target).size();
        QVERIFY2(cut > 0 && cut < size, qPrintable(QString::number(cut)));
        unschedule(jobId);

        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QVERIFY(waitForSettledRun(jobId, 120000));
        const History run = runsOf(jobId).first();
        QCoro::waitFor(AppDatabase::instance()->close());
        const QString details = run.failureDetails.valueOr(QString());
        QCOMPARE(run.status.valueOr(QString()), QStringLiteral("error"));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY2(details.contains(QStringLiteral("sie wurden entfernt: cut.bin")),
                 qPrintable(details));
        // Stored in the program's language, as the notes after it are.
        QVERIFY2(details.startsWith(QStringLiteral("job : Das Programm wurde während des Laufs")),
                 qPrintable(details));

        // The job manager's history of the job, and the run's details from its status.
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonJobManager"), 15000));
        QVERIFY(m_session.waitShown(QStringLiteral("jobTable")));
        std::optional<ProbeRow> row;
        QTRY_VERIFY_WITH_TIMEOUT(
            (row = m_session.row(*m_session.shownNamed(QStringLiteral("jobTable")),
                                 QStringLiteral("Cut every minute")))
                .has_value(),
            15000);
        QVERIFY(m_session.click(row->cells.value(8, row->rect).center()));
        QVERIFY(m_session.waitShown(QStringLiteral("runHistoryTable")));
        QList<ProbeRow> shown;
        QTRY_VERIFY_WITH_TIMEOUT(
            (shown = m_session.rows(*m_session.shownNamed(QStringLiteral("runHistoryTable"))))
                    .size() == 1,
            15000);
        QVERIFY(m_session.click(shown.first().cells.value(3, shown.first().rect).center()));
        QVERIFY(m_session.waitShown(QStringLiteral("failureDetailsTable")));
        m_session.screenshot(QStringLiteral("quit-scheduled-run-short-file-removed-de-dark"));
    }
};

NIMBARA_TEST_GUI_MAIN(TestKilledScheduledRun)
#include "test_killed_scheduled_run.moc"
