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
class TestQuitScheduledRun : public QObject {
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

    void signalDuringAScheduledRun() {
        const qint64 size = 57 * 1000 * 1000;
        RcloneServer::writeFile(tree("left/big/big.bin"), QByteArray(size, 'x'));
        const qint64 jobId =
            storeCopyEveryMinute(QStringLiteral("Big every minute"), QStringLiteral("big"));
        // The program opens the file itself; this process reads it again afterwards.
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));

        // 5 s after the window, then at the start of the next minute; a loaded machine can take
        // long to bring the window up.
        const QString target = tree("right/big/big.bin");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target).size() > 3'000'000, 180000);
        // The run's row is written once rclone has taken the job, which a busy machine can put
        // after the first megabytes.
        QTRY_COMPARE_WITH_TIMEOUT(runsOf(jobId).size(), 1, 30000);
        QCOMPARE(runsOf(jobId).first().status.valueOr(QString()), QStringLiteral("running"));
        QCoro::waitFor(AppDatabase::instance()->close());
        m_session.screenshot(QStringLiteral("quit-scheduled-run-copying"));

        ::kill(pid_t(m_session.pid()), SIGTERM);
        QVERIFY(m_session.process().waitForFinished(60000));
        QCOMPARE(m_session.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session.process().exitCode(), 0);

        const QFileInfo copied(target);
        QVERIFY2(!copied.exists() || copied.size() == size,
                 qPrintable(QStringLiteral("%1 bytes left").arg(copied.size())));
        const QList<History> runs = runsOf(jobId);
        QCOMPARE(runs.size(), 1);
        const History &run = runs.first();
        QCOMPARE(run.status.valueOr(QString()), QStringLiteral("stopped"));
        QCOMPARE(run.executionType.valueOr(-1), qint64(1));
        QVERIFY2(run.numBytes.valueOr(0) > 3'000'000 && run.numBytes.valueOr(0) < size,
                 qPrintable(QString::number(run.numBytes.valueOr(0))));

        const QList<DbJobGroupInfo> groups = awaitTask(DbJobGroupInfo::getAll());
        QCOMPARE(groups.size(), 1);
        QVERIFY(groups.first().isCancelJob.valueOr(false));
        QCOMPARE(groups.first().bytes.valueOr(0), run.numBytes.valueOr(-1));
        QCoro::waitFor(AppDatabase::instance()->close());
    }

    // The quit comes as soon as the run's row is there, while rclone is being asked to take the
    // job or has just taken it: the run is still recorded, as stopped, and nothing of it runs on.
    void signalAsTheScheduledRunStarts() {
        const qint64 size = 57 * 1000 * 1000;
        RcloneServer::writeFile(tree("left/early/early.bin"), QByteArray(size, 'y'));
        // The earlier case's job would start again with this launch.
        for (const Job &old : awaitTask(Job::getAll()))
            awaitTask(Job::remove(old.id.valueOr(0)));
        const qint64 jobId =
            storeCopyEveryMinute(QStringLiteral("Early every minute"), QStringLiteral("early"));
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));

        QTRY_VERIFY_WITH_TIMEOUT(!runsOf(jobId).isEmpty(), 180000);
        ::kill(pid_t(m_session.pid()), SIGTERM);
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY(m_session.process().waitForFinished(60000));
        QCOMPARE(m_session.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session.process().exitCode(), 0);

        const QList<History> runs = runsOf(jobId);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().status.valueOr(QString()), QStringLiteral("stopped"));
        QCOMPARE(runs.first().executionType.valueOr(-1), qint64(1));
        QVERIFY(runs.first().numBytes.valueOr(size) < size);
        const QFileInfo copied(tree("right/early/early.bin"));
        QVERIFY2(!copied.exists() || copied.size() == size,
                 qPrintable(QStringLiteral("%1 bytes left").arg(copied.size())));
        // The copy ended with the program: nothing of it goes on writing after the quit.
        QVERIFY(!copied.exists());
    }
};

NIMBARA_TEST_GUI_MAIN(TestQuitScheduledRun)
#include "test_quit_scheduled_run.moc"
