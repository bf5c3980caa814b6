#include "core/db/app_database.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "core/model/connection_info.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/private_mounts.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara::test;

// The built program on a fresh HOME with saved jobs scheduled for every minute, one of them
// unreadable: the scheduler it starts fires each good job once a minute and the runner copies,
// records and stamps. A job whose destination lies inside its source is refused, and says so in
// its history; a job onto a full disk removes the cut-short files it made and names them there.
class TestScheduledJobs : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    qint64 m_copyJob = 0;
    qint64 m_syncJob = 0;
    qint64 m_badJob = 0;
    qint64 m_loopJob = 0;
    qint64 m_fullJob = 0;
    bool m_smallDisk = false;
    QString m_mountError;

    QString tree(const QString &path) const { return m_trees.filePath(path); }

    static qint64 insertJob(const QString &title, qint64 type, const QString &srcRemote,
                            const QString &srcPath, const QString &dstRemote,
                            const QString &dstPath, const QString &configJson) {
        Job job;
        job.title = title;
        job.type = type;
        job.srcRemote = srcRemote;
        job.srcPath = srcPath;
        job.dstRemote = dstRemote;
        job.dstPath = dstPath;
        job.configJson = configJson;
        job.anotherAddTargetList = QStringLiteral("[]");
        job.isChildJob = QStringLiteral("false");
        job.created = QStringLiteral("2024-01-01 00:00:00");
        job.lastUpdated = job.created.value().value();
        job.connectionName = ConnectionInfo::kInternalDisplayName;
        return awaitTask(Job::insert(job));
    }

    static QList<History> runsOf(qint64 jobId) {
        return awaitTask(History::getHistoryOfJob(jobId));
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        // Before the program starts, so that it and its rclone see the small disk made here.
        m_smallDisk = enterPrivateMountNamespace(&m_mountError) &&
                      mountSmallDisk(tree("right/full"), 256, &m_mountError);
        RcloneServer::writeFile(tree("left/copy/a.txt"), "alpha");
        RcloneServer::writeFile(tree("left/copy/nested/b.txt"), "beta");
        RcloneServer::writeFile(tree("left/sync/keep.txt"), "keep");
        RcloneServer::writeFile(tree("left/sync/skip.tmp"), "skip");
        RcloneServer::writeFile(tree("right/sync/stale.txt"), "stale");
        DesktopSession::writeRcloneConfig({{"left", tree("left")}, {"right", tree("right")}});

        JobOptions everyMinute = JobOptions::newJob();
        everyMinute.enableScheduling = true;
        everyMinute.minutes = QStringLiteral("0-59");
        m_copyJob = insertJob(QStringLiteral("Copy every minute"), 9, QStringLiteral("left"),
                              QStringLiteral("copy"), QStringLiteral("right"),
                              QStringLiteral("copy"), everyMinute.toJsonText());
        JobOptions sync = everyMinute;
        sync.excludeRulesEnabled = {QStringLiteral("*.tmp")};
        m_syncJob = insertJob(QStringLiteral("Sync every minute"), 7, QStringLiteral("left"),
                              QStringLiteral("sync"), QStringLiteral("right"),
                              QStringLiteral("sync"), sync.toJsonText());
        m_badJob = insertJob(QStringLiteral("Unreadable"), 9, QStringLiteral("left"),
                             QStringLiteral("copy"), QStringLiteral("right"), QStringLiteral("bad"),
                             QStringLiteral("{\"enableScheduling\":tru"));
        m_loopJob = insertJob(QStringLiteral("Into itself"), 9, QStringLiteral("left"),
                              QStringLiteral("copy"), QStringLiteral("left"),
                              QStringLiteral("copy/inner"), everyMinute.toJsonText());
        if (m_smallDisk) {
            RcloneServer::writeFile(tree("left/fill/big.bin"), QByteArray(1 << 20, 'x'));
            RcloneServer::writeFile(tree("left/fill/small.txt"), "small");
            JobOptions once = everyMinute;
            once.retries = 1;
            m_fullJob = insertJob(QStringLiteral("Onto a full disk"), 9, QStringLiteral("left"),
                                  QStringLiteral("fill"), QStringLiteral("right"),
                                  QStringLiteral("full"), once.toJsonText());
        }
        // The program opens the file itself; this process reads it again afterwards.
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    void eachGoodJobFiresOncePerMinute() {
        // 5 s after the window, then at the start of the next minute.
        // Generous: a loaded machine can take long to bring the window up.
        QTRY_VERIFY_WITH_TIMEOUT(!runsOf(m_copyJob).isEmpty() && !runsOf(m_syncJob).isEmpty(),
                                 180000);
        QTRY_VERIFY_WITH_TIMEOUT(
            runsOf(m_copyJob).first().status.valueOr(QString()) != QLatin1String("running") &&
                runsOf(m_syncJob).first().status.valueOr(QString()) != QLatin1String("running"),
            30000);
        // The completion shows as a short message where the desktop has no notifications.
        if (QTest::qWaitFor([&] { return m_session.widget(QStringLiteral("Toast")).has_value(); },
                            5000))
            m_session.screenshot(QStringLiteral("scheduled-job-finished"));

        for (const qint64 id : {m_copyJob, m_syncJob}) {
            const QList<History> runs = runsOf(id);
            QCOMPARE(runs.size(), 1);
            QCOMPARE(runs.first().status.valueOr(QString()), QStringLiteral("completed"));
            QCOMPARE(runs.first().executionType.valueOr(-1), qint64(1));
            QVERIFY(awaitTask(Job::get(id)).lastExecution.hasValue());
        }
        QVERIFY(QFile::exists(tree("right/copy/a.txt")));
        QVERIFY(QFile::exists(tree("right/copy/nested/b.txt")));
        QVERIFY(QFile::exists(tree("right/sync/keep.txt")));
        QVERIFY(!QFile::exists(tree("right/sync/skip.tmp")));
        QVERIFY(!QFile::exists(tree("right/sync/stale.txt")));
        QVERIFY(runsOf(m_badJob).isEmpty());

        // Refused before it started, with the reason in its history; nothing written.
        QTRY_VERIFY_WITH_TIMEOUT(!runsOf(m_loopJob).isEmpty(), 30000);
        const History loop = runsOf(m_loopJob).first();
        QCOMPARE(loop.status.valueOr(QString()), QStringLiteral("error"));
        QCOMPARE(loop.executionType.valueOr(-1), qint64(1));
        QVERIFY2(loop.failureDetails.valueOr(QString()).contains(QStringLiteral("lies inside it")),
                 qPrintable(loop.failureDetails.valueOr(QString())));
        QVERIFY(!QFileInfo::exists(tree("left/copy/inner")));

        // Onto a full disk: the file cut short is gone and named, the one that fitted is whole.
        if (m_smallDisk) {
            QTRY_VERIFY_WITH_TIMEOUT(!runsOf(m_fullJob).isEmpty() &&
                                         runsOf(m_fullJob).first().status.valueOr(QString()) !=
                                             QLatin1String("running"),
                                     60000);
            const History full = runsOf(m_fullJob).first();
            QCOMPARE(full.status.valueOr(QString()), QStringLiteral("error"));
            QVERIFY2(full.failureDetails.valueOr(QString()).contains(QStringLiteral("big.bin")),
                     qPrintable(full.failureDetails.valueOr(QString())));
            QVERIFY(!QFileInfo::exists(tree("right/full/big.bin")));
            QCOMPARE(QFileInfo(tree("right/full/small.txt")).size(), 5);
        } else {
            qWarning("no small disk: %s", qPrintable(m_mountError));
        }

        // The next minute brings one more run each, a minute later.
        QTRY_VERIFY_WITH_TIMEOUT(runsOf(m_copyJob).size() == 2 && runsOf(m_syncJob).size() == 2,
                                 75000);
        for (const qint64 id : {m_copyJob, m_syncJob}) {
            const QList<History> runs = runsOf(id);
            const QDateTime first =
                QDateTime::fromString(runs.at(0).startTime.valueOr(QString()), Qt::ISODateWithMs);
            const QDateTime second =
                QDateTime::fromString(runs.at(1).startTime.valueOr(QString()), Qt::ISODateWithMs);
            QVERIFY(first.secsTo(second) > 30);
            QVERIFY(first.time().minute() != second.time().minute());
        }
        QVERIFY(runsOf(m_badJob).isEmpty());
    }
};

NIMBARA_TEST_GUI_MAIN(TestScheduledJobs)
#include "test_scheduled_jobs.moc"
