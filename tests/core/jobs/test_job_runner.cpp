#include "core/db/db_job_group_info.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/files/unicode_twins.h"
#include "core/jobs/core_stats_notifier.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_command.h"
#include "core/jobs/job_dry_run.h"
#include "core/jobs/job_group_manager.h"
#include "core/jobs/job_options.h"
#include "core/jobs/job_places.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/job_transfer_notifier.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/rc/app_context.h"
#include "support/isolated_environment.h"
#include "support/private_mounts.h"
#include "support/rclone_server.h"

#include "core/db/db_test_helpers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace std::chrono_literals;
using namespace dbtest;
using nimbara::test::RcloneServer;
using namespace nimbara::test;

namespace {

// A monitor of its own, quicker than the program's, so a run ends promptly.
struct RunnerSet {
    RunnerSet()
        : stats(&groups)
        , transferred(&groups, nullptr, false)
        , monitor(&groups, &stats, &transferred, JobMonitorTimings{200ms, 200ms, 200ms, 50ms, 50ms})
        , runner(&monitor) {}

    JobGroupManager groups;
    CoreStatsNotifier stats;
    CoreTransferredNotifier transferred;
    JobStatusNotifier monitor;
    JobRunner runner;
};

Job makeJob(qint64 type, const QString &srcRemote, const QString &srcPath, const QString &dstRemote,
            const QString &dstPath, const JobOptions &options) {
    Job job;
    job.title = QStringLiteral("Job %1").arg(srcPath.section(QLatin1Char('/'), -1));
    job.type = type;
    job.srcRemote = srcRemote;
    job.srcPath = srcPath;
    job.dstRemote = dstRemote;
    job.dstPath = dstPath;
    job.configJson = options.toJsonText();
    job.anotherAddTargetList = QStringLiteral("[]");
    job.isChildJob = QStringLiteral("false");
    job.connectionName = QStringLiteral("test");
    return job;
}

Job saved(Job job) {
    job.id = wait(Job::insert(job));
    return job;
}

QStringList filesBelow(const QString &dir) {
    QStringList files;
    const QDir root(dir);
    for (const QString &path : QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        files.append(path);
    }
    for (const QString &sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString &inner : filesBelow(root.filePath(sub)))
            files.append(sub + QLatin1Char('/') + inner);
    }
    files.sort();
    return files;
}

} // namespace

// Saved jobs started on a real rclone: what lands on disk, the history rows, the stamp.
class TestJobRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init() { resetDatabase(); }

    void copyJobCopiesAndRecordsTheRun();
    void syncJobKeepsToExclusionsAndDepth();
    void twoWayJobSyncsBothWaysAndChecksAgain();
    void missingSourceEndsAsError();
    void lookAlikeNamesFailTheRun_data();
    void lookAlikeNamesFailTheRun();
    void twoWayFailureKeepsBothPassesDetails();
    void cancelledRunKeepsWhatItMoved();
    void scheduledRunWaitsForNoRunOfItsJob();
    void replacedFileSurvivesTheRun_data();
    void replacedFileSurvivesTheRun();
    void runsLeftRunningAreSettled();
    void runCutOffWithTheProgramGetsItsFilesBack_data();
    void runCutOffWithTheProgramGetsItsFilesBack();
    void runOntoAFullDiskRemovesWhatItLeft_data();
    void runOntoAFullDiskRemovesWhatItLeft();
    void transientJobIsRecordedUnderItsId();
    void quitDuringTheStartRecordsTheRun_data();
    void quitDuringTheStartRecordsTheRun();
    void startTheServerRefusesIsRecordedAsError();
    void jobsThatCannotRun_data();
    void jobsThatCannotRun();
    void dryRunAsksWhatTheRunAsks_data();
    void dryRunAsksWhatTheRunAsks();
    void dryRunOfAChecksumCopyFindsTheChangedFile();
    void placesThatOverlap_data();
    void placesThatOverlap();
    void runIntoItsOwnSourceIsRefused_data();
    void runIntoItsOwnSourceIsRefused();
    void collectRunResult_data();
    void collectRunResult();
    void commandArguments();
    void commandAnswerSplitting();

private:
    // Starts the job and waits until its finish step has run; the history row it wrote.
    History runToEnd(RunnerSet &set, const Job &job, JobRunFlags flags = {});

    RcloneServer m_rclone;
    bool m_privateMounts = false;
    QString m_mountError;
};

void TestJobRunner::initTestCase() {
    // Before rclone starts, so that it sees the small disks made here.
    m_privateMounts = enterPrivateMountNamespace(&m_mountError);
    QVERIFY(m_rclone.start());
    m_rclone.useForRequests();
    // A dry run's core/command starts an rclone of its own: it reads the default configuration.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/rclone/rclone.conf");
    QDir().mkpath(QFileInfo(config).path());
    QFile::remove(config);
    QVERIFY(QFile::copy(m_rclone.configPath(), config));
}

void TestJobRunner::cleanupTestCase() {
    m_rclone.stop();
}

History TestJobRunner::runToEnd(RunnerSet &set, const Job &job, JobRunFlags flags) {
    QSignalSpy finished(&set.runner, &JobRunner::runFinished);
    QSignalSpy started(&set.runner, &JobRunner::runStarted);
    if (!set.runner.runJob(job, nullptr, flags)) {
        qWarning("runJob refused the job");
        return {};
    }
    if (!finished.wait(60000)) {
        qWarning("the run did not finish");
        return {};
    }
    const qint64 historyId = finished.at(0).at(1).toLongLong();
    return wait(History::getHistory(historyId)).value_or(History());
}

void TestJobRunner::copyJobCopiesAndRecordsTheRun() {
    RcloneServer::writeFile(m_rclone.srcDir() + QStringLiteral("/copy/a.txt"), "alpha");
    RcloneServer::writeFile(m_rclone.srcDir() + QStringLiteral("/copy/sub/b.txt"), "beta!");
    RcloneServer::writeFile(m_rclone.dstDir() + QStringLiteral("/copy/kept.txt"), "kept");
    RunnerSet set;
    QList<SyncCompletionNotice> notices;
    set.runner.hooks().notifySyncCompleted = [&notices](SyncCompletionNotice notice) {
        notices.append(notice);
    };
    const Job job =
        saved(makeJob(9, QStringLiteral("src"), QStringLiteral("copy"), QStringLiteral("dst"),
                      QStringLiteral("copy"), JobOptions::newJob()));
    QSignalSpy started(&set.runner, &JobRunner::runStarted);
    const History row = runToEnd(set, job);

    QCOMPARE(filesBelow(m_rclone.dstDir() + QStringLiteral("/copy")),
             (QStringList{"a.txt", "kept.txt", "sub/b.txt"}));
    QCOMPARE(row.jobId.valueOr(0), job.id.valueOr(-1));
    QCOMPARE(row.status.valueOr(QString()), QStringLiteral("completed"));
    QCOMPARE(row.executionType.valueOr(-1), qint64(0));
    QCOMPARE(row.numFiles.valueOr(-1), qint64(2));
    QCOMPARE(row.numBytes.valueOr(-1), qint64(10));
    QVERIFY(row.elapsedTime.hasValue());
    QVERIFY(!row.failureDetails.hasValue());
    // startTime is local ISO-8601 without an offset.
    QVERIFY(QDateTime::fromString(row.startTime.valueOr(QString()), Qt::ISODateWithMs).isValid());
    QVERIFY(!row.startTime.valueOr(QString()).endsWith(QLatin1Char('Z')));

    const Job after = wait(Job::get(job.id.valueOr(0)));
    const QDateTime stamp = QDateTime::fromString(after.lastExecution.valueOr(QString()),
                                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY(stamp.isValid());
    QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 120);
    // Only the stamp changed.
    QCOMPARE(after.configJson, job.configJson);
    QCOMPARE(after.title, job.title);

    // The group names the saved job from its registration on.
    const qint64 serverJobId = started.at(0).at(1).toLongLong();
    const JobGroupInfoPtr group =
        set.groups.getJobGroupInfoNoWait(JobGroupInfo::groupIdString(serverJobId));
    QVERIFY(group);
    QCOMPARE(group->savedJobId, job.id.value());

    // The notice follows a second later, in the interface language.
    QTRY_COMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0).title, job.title.valueOr(QString()));
    QCOMPARE(notices.at(0).body, QStringLiteral("Completed sync from src:copy to dst:copy\n"));
    QCOMPARE(notices.at(0).lines, (QStringList{"Status: Success", "Files: 2 / 2", "Bytes: 10",
                                               "Execution Type Manual"}));
    QCOMPARE(notices.at(0).payload, JobGroupInfo::groupIdString(serverJobId));
}

void TestJobRunner::syncJobKeepsToExclusionsAndDepth() {
    const QString src = m_rclone.srcDir() + QStringLiteral("/sync");
    RcloneServer::writeFile(src + QStringLiteral("/top.txt"), "top");
    RcloneServer::writeFile(src + QStringLiteral("/scratch.tmp"), "tmp");
    RcloneServer::writeFile(src + QStringLiteral("/one/level.txt"), "one");
    RcloneServer::writeFile(src + QStringLiteral("/one/two/deep.txt"), "deep");
    RcloneServer::writeFile(m_rclone.dstDir() + QStringLiteral("/sync/stale.txt"), "old");
    JobOptions options = JobOptions::newJob();
    options.excludeRulesEnabled = {QStringLiteral("*.tmp")};
    options.maxDepth = QStringLiteral("2");
    options.maxDepthEnabled = true;
    RunnerSet set;
    const Job job = saved(makeJob(7, QStringLiteral("src"), QStringLiteral("sync"),
                                  QStringLiteral("dst"), QStringLiteral("sync"), options));
    JobRunFlags scheduled;
    scheduled.scheduledRun = true;
    const History row = runToEnd(set, job, scheduled);

    QCOMPARE(filesBelow(m_rclone.dstDir() + QStringLiteral("/sync")),
             (QStringList{"one/level.txt", "top.txt"}));
    QCOMPARE(row.status.valueOr(QString()), QStringLiteral("completed"));
    QCOMPARE(row.executionType.valueOr(-1), qint64(1));
    QCOMPARE(row.numFiles.valueOr(-1), qint64(2));
    // What it deleted in its destination is kept with the run.
    QCOMPARE(row.numDeletes.valueOr(-1), qint64(1));
    QCOMPARE(row.numDeletedDirs.valueOr(-1), qint64(0));
    // The depth went as a number and the patterns as exclude rules.
    const QString log = m_rclone.logText();
    QVERIFY2(log.contains(QStringLiteral("MaxDepth:2")), qPrintable(log.right(2000)));
    // The user's, then every run's kept-aside folders, which a sync must not take for its own.
    QVERIFY(log.contains(QStringLiteral("ExcludeRule:[*.tmp .nimbara-kept-*/**]")));
}

void TestJobRunner::twoWayJobSyncsBothWaysAndChecksAgain() {
    // Local paths: the second pass runs as a command of its own, which reads no alias remotes.
    const QString one = m_rclone.rootDir() + QStringLiteral("/two-way/one");
    const QString two = m_rclone.rootDir() + QStringLiteral("/two-way/two");
    RcloneServer::writeFile(one + QStringLiteral("/from-one.txt"), "1");
    RcloneServer::writeFile(two + QStringLiteral("/from-two.txt"), "2");
    JobOptions options = JobOptions::newJob();
    options.syncDirection = 1;
    RunnerSet set;
    QSignalSpy secondPass(&set.runner, &JobRunner::secondPassFinished);
    const Job job = saved(makeJob(8, QStringLiteral("/"), one, QStringLiteral("/"), two, options));
    JobRunFlags first;
    first.withResync = true;
    const History row = runToEnd(set, job, first);

    QCOMPARE(row.status.valueOr(QString()), QStringLiteral("completed"));
    const QStringList both{"from-one.txt", "from-two.txt"};
    QCOMPARE(filesBelow(one), both);
    QCOMPARE(filesBelow(two), both);
    // Short: checked once more through core/command, and found good.
    QVERIFY(row.elapsedTime.valueOr(99) < JobRunner::kShortBisyncSeconds);
    QVERIFY(secondPass.wait(60000));
    QCOMPARE(secondPass.at(0).at(2).toBool(), false);
    QVERIFY(m_rclone.calledCommands().contains(QStringLiteral("core/command")));
    const History after = wait(History::getHistory(row.id.valueOr(0))).value_or(History());
    QCOMPARE(after.status.valueOr(QString()), QStringLiteral("completed"));

    // A change on either side travels on the next run.
    RcloneServer::writeFile(two + QStringLiteral("/later.txt"), "3");
    const History again = runToEnd(set, job);
    QCOMPARE(again.status.valueOr(QString()), QStringLiteral("completed"));
    QVERIFY(QFile::exists(one + QStringLiteral("/later.txt")));
}

void TestJobRunner::missingSourceEndsAsError() {
    RunnerSet set;
    const Job job =
        saved(makeJob(7, QStringLiteral("src"), QStringLiteral("no-such-folder"),
                      QStringLiteral("dst"), QStringLiteral("target"), JobOptions::newJob()));
    const History row = runToEnd(set, job);
    QCOMPARE(row.status.valueOr(QString()), QStringLiteral("error"));
    const QString details = row.failureDetails.valueOr(QString());
    QVERIFY2(details.contains(QStringLiteral("directory not found")), qPrintable(details));
    // "name : message": the failure dialog splits it at the first colon.
    QVERIFY(details.startsWith(QStringLiteral("job/")));
    QVERIFY(details.contains(QStringLiteral(" : ")));
    // A failed run is still a run: its time is stamped.
    QVERIFY(wait(Job::get(job.id.valueOr(0))).lastExecution.hasValue());
}

void TestJobRunner::lookAlikeNamesFailTheRun_data() {
    QTest::addColumn<qint64>("type");
    QTest::addColumn<bool>("fromLocalDisk");
    // The pair is of two files of 2 MB each instead of two folders.
    QTest::addColumn<bool>("filePair");
    // The job's exclusions, size limit (MB) and depth limit; empty for none.
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<QString>("maxSize");
    QTest::addColumn<QString>("maxDepth");
    QTest::addColumn<bool>("pairLeftOut");
    QTest::newRow("copy") << qint64(9) << false << false << QStringList() << QString() << QString()
                          << true;
    QTest::newRow("sync") << qint64(7) << false << false << QStringList() << QString() << QString()
                          << true;
    QTest::newRow("copy from the local disk")
        << qint64(9) << true << false << QStringList() << QString() << QString() << true;
    QTest::newRow("copy whose exclusion takes the pair")
        << qint64(9) << false << false << QStringList{"caf*/**"} << QString() << QString() << false;
    QTest::newRow("sync from the local disk whose anchored exclusion takes the pair")
        << qint64(7) << true << false << QStringList{"/caf*/**"} << QString() << QString() << false;
    QTest::newRow("sync whose exclusion keeps the pair")
        << qint64(7) << false << false << QStringList{"*.tmp", "/other/**"} << QString()
        << QString() << true;
    QTest::newRow("copy whose size limit takes the pair")
        << qint64(9) << false << true << QStringList() << QStringLiteral("1") << QString() << false;
    QTest::newRow("copy whose size limit keeps the pair")
        << qint64(9) << false << true << QStringList() << QStringLiteral("10") << QString() << true;
    QTest::newRow("sync whose depth limit takes the pair")
        << qint64(7) << false << true << QStringList() << QString() << QStringLiteral("1") << false;
}

// Two folders (or files) of the source whose names differ only in Unicode form: rclone copies one
// of them, passes over the other and ends without an error. The run is recorded as failed, naming
// what was left out, and the rest arrives. A pair the job's own filter leaves out is not the run's
// to send: the run completes and names nothing.
void TestJobRunner::lookAlikeNamesFailTheRun() {
    QFETCH(qint64, type);
    QFETCH(bool, fromLocalDisk);
    QFETCH(bool, filePair);
    QFETCH(QStringList, excluded);
    QFETCH(QString, maxSize);
    QFETCH(QString, maxDepth);
    QFETCH(bool, pairLeftOut);
    const QString folder = QStringLiteral("twins-%1")
                               .arg(QString::fromLatin1(QTest::currentDataTag())
                                        .replace(QLatin1Char(' '), QLatin1Char('-')));
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    const QString source = m_rclone.srcDir() + QLatin1Char('/') + folder;
    // A depth limit of 1 reaches the top's files only: the pair lies one folder down.
    const QString under = maxDepth.isEmpty() ? QString() : QStringLiteral("inner/");
    if (filePair) {
        const QByteArray big(2'000'000, 'x');
        RcloneServer::writeFile(source + QLatin1Char('/') + under + composed + ".bin", big);
        RcloneServer::writeFile(source + QLatin1Char('/') + under + decomposed + ".bin", big);
    } else {
        RcloneServer::writeFile(source + QLatin1Char('/') + composed + QStringLiteral("/a.txt"),
                                "a");
        RcloneServer::writeFile(source + QLatin1Char('/') + decomposed + QStringLiteral("/b.txt"),
                                "b");
    }
    RcloneServer::writeFile(source + QStringLiteral("/plain.txt"), "p");
    RunnerSet set;
    set.runner.hooks().lookAlikesLeftOut = &UnicodeTwins::leftOutOfRun;
    JobOptions options = JobOptions::newJob();
    options.excludeRulesEnabled = excluded;
    options.maxSize = maxSize;
    options.maxSizeEnabled = !maxSize.isEmpty();
    options.maxDepth = maxDepth;
    options.maxDepthEnabled = !maxDepth.isEmpty();
    const Job job =
        saved(makeJob(type, fromLocalDisk ? QStringLiteral("/") : QStringLiteral("src"),
                      fromLocalDisk ? source : folder, QStringLiteral("dst"), folder, options));
    const History row = runToEnd(set, job);
    const QString details = row.failureDetails.valueOr(QString());
    QCOMPARE(row.status.valueOr(QString()),
             pairLeftOut ? QStringLiteral("error") : QStringLiteral("completed"));
    const QString leftOutText = AppLocalizations::of().unicodeTwinsLeftOut(QString()).left(10);
    QVERIFY2(details.contains(leftOutText) == pairLeftOut, qPrintable(details));
    if (pairLeftOut)
        QVERIFY2(details.contains(folder + QLatin1Char('/') + under + composed),
                 qPrintable(details));
    const QString target = m_rclone.dstDir() + QLatin1Char('/') + folder;
    QVERIFY(QFileInfo::exists(target + QStringLiteral("/plain.txt")));
    // What the filter kept of the pair arrived, one of the two; what it left out did not.
    const QStringList arrived = QDir(target + QLatin1Char('/') + under)
                                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                    .filter(QStringLiteral("caf"));
    QCOMPARE(arrived.size(), pairLeftOut ? 1 : 0);
}

// A short two-way run that fails is checked again; the second pass's failure is added to the
// details of the first, which stay, and is told once, with rclone's reason: in the window's
// alert, never also in a network-error dialog naming the call's status.
void TestJobRunner::twoWayFailureKeepsBothPassesDetails() {
    const QString missing = m_rclone.rootDir() + QStringLiteral("/two-way-missing/one");
    const QString two = m_rclone.rootDir() + QStringLiteral("/two-way-missing/two");
    RcloneServer::writeFile(two + QStringLiteral("/kept.txt"), "2");
    JobOptions options = JobOptions::newJob();
    options.syncDirection = 1;
    RunnerSet set;
    QStringList alerts;
    set.runner.hooks().showAlert = [&](QString message) { alerts.append(message); };
    QSignalSpy networkErrors(AppContext::instance(), &AppContext::networkErrorDialogRequested);
    QSignalSpy secondPass(&set.runner, &JobRunner::secondPassFinished);
    const Job job =
        saved(makeJob(8, QStringLiteral("/"), missing, QStringLiteral("/"), two, options));
    JobRunFlags resync;
    resync.withResync = true;
    const History row = runToEnd(set, job, resync);
    QCOMPARE(row.status.valueOr(QString()), QStringLiteral("error"));
    const QString first = row.failureDetails.valueOr(QString());
    QVERIFY2(first.startsWith(QStringLiteral("job/")), qPrintable(first));

    QVERIFY(secondPass.wait(60000));
    QCOMPARE(secondPass.at(0).at(2).toBool(), true);
    const History after = wait(History::getHistory(row.id.valueOr(0))).value_or(History());
    QCOMPARE(after.status.valueOr(QString()), QStringLiteral("error"));
    const QString both = after.failureDetails.valueOr(QString());
    QVERIFY2(both.startsWith(first + QLatin1Char('\n')), qPrintable(both));
    QVERIFY2(both.contains(QStringLiteral("\nbisync : ")), qPrintable(both));
    QCOMPARE(alerts.size(), 1);
    // rclone's own words, as the history's details hold them.
    const QString reason = both.section(QStringLiteral("\nbisync : "), 1, 1);
    QVERIFY2(!reason.isEmpty() && alerts.first().contains(reason), qPrintable(alerts.first()));
    QVERIFY2(!alerts.first().contains(QStringLiteral("OperationStatus")),
             qPrintable(alerts.first()));
    QCOMPARE(networkErrors.count(), 0);
}

// A user who stops a copy half way sees what it moved: the totals keep the whole file, the row is
// cancelled and short of 100%, the history says stopped, and it and the stored group record the
// bytes moved.
void TestJobRunner::cancelledRunKeepsWhatItMoved() {
    RcloneServer slow;
    QVERIFY(slow.start({QStringLiteral("--bwlimit"), QStringLiteral("256k")}));
    slow.useForRequests();
    const qint64 size = 4 * 1024 * 1024;
    RcloneServer::writeFile(slow.srcDir() + QStringLiteral("/big/big.bin"), QByteArray(size, 'x'));
    RunnerSet set;
    QList<SyncCompletionNotice> notices;
    set.runner.hooks().notifySyncCompleted = [&notices](SyncCompletionNotice notice) {
        notices.append(notice);
    };
    const Job job =
        saved(makeJob(9, QStringLiteral("src"), QStringLiteral("big"), QStringLiteral("dst"),
                      QStringLiteral("big"), JobOptions::newJob()));
    QSignalSpy started(&set.runner, &JobRunner::runStarted);
    QSignalSpy finished(&set.runner, &JobRunner::runFinished);
    QVERIFY(set.runner.runJob(job, nullptr, {}));
    QVERIFY(started.wait(30000));
    const qint64 serverJobId = started.at(0).at(1).toLongLong();
    const QString idString = JobGroupInfo::groupIdString(serverJobId);
    QTRY_VERIFY_WITH_TIMEOUT(set.groups.getJobGroupInfoNoWait(idString) &&
                                 set.groups.getJobGroupInfoNoWait(idString)->bytes > 0,
                             30000);
    const JobGroupInfoPtr group = set.groups.getJobGroupInfoNoWait(idString);
    // The one way a user stops a run, from the transfers list or the job manager.
    set.monitor.stopByUser(serverJobId);
    QVERIFY(finished.wait(30000));
    // Its stop lets go of the requests; the other cases go to the shared server again.
    slow.stop();
    m_rclone.useForRequests();

    QVERIFY(group->isFinished);
    QVERIFY(group->bytes > 0 && group->bytes < size);
    QCOMPARE(group->totalBytes, size);
    QCOMPARE(group->transfers, qint64(0));
    QCOMPARE(group->totalTransfers, qint64(1));
    const QList<TransferJob> rows = JobTransferNotifier::buildRows({group});
    QVERIFY(!rows.isEmpty());
    const TransferJob &row = rows.first();
    QCOMPARE(row.getStatusInfo().status, TransferJobStatus::canceled);
    QVERIFY2(row.displayPercentage() != QLatin1String("100%"), qPrintable(row.displayPercentage()));
    QVERIFY(row.getProgress() < 1.0);
    QCOMPARE(row.getFiles(), QStringLiteral("0/1"));

    const History history = wait(History::getHistory(finished.at(0).at(1).toLongLong())).value();
    QCOMPARE(history.status.valueOr(QString()), QStringLiteral("stopped"));
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("stopped"));
    QCOMPARE(history.numBytes.valueOr(-1), group->bytes);
    // The notice uses the same word.
    QTRY_COMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0).lines.value(0), QStringLiteral("Status: Stopped"));
    QCOMPARE(row.getStatusInfo().label, QStringLiteral("Stopped"));
    // The file was not finished: no file counts as done.
    QCOMPARE(history.numFiles.valueOr(-1), qint64(0));

    // Read back after a restart: the same figures.
    QTRY_VERIFY(group->storedRowId.has_value());
    bool found = false;
    for (const StoredTransferGroup &stored :
         wait(DbJobGroupInfo::getAllWithTransferredItems(false))) {
        if (stored.group.jobGroupIdString.valueOr(QString()) != idString)
            continue;
        found = true;
        QCOMPARE(stored.group.totalBytes.valueOr(0), size);
        QCOMPARE(stored.group.bytes.valueOr(0), group->bytes);
    }
    QVERIFY(found);
}

// A job never runs twice at once: a scheduled run that comes while the last run still copies
// (from its start request on) is skipped, and the history says so and why; once that run has
// ended, the next scheduled run goes. A latest-run reading does not take the skip for a run.
void TestJobRunner::scheduledRunWaitsForNoRunOfItsJob() {
    RcloneServer slow;
    QVERIFY(slow.start({QStringLiteral("--bwlimit"), QStringLiteral("256k")}));
    slow.useForRequests();
    const auto back = qScopeGuard([&] {
        slow.stop();
        m_rclone.useForRequests();
    });
    const qint64 size = 2 * 1024 * 1024;
    RcloneServer::writeFile(slow.srcDir() + QStringLiteral("/once/big.bin"), QByteArray(size, 'x'));
    RunnerSet set;
    const Job job =
        saved(makeJob(9, QStringLiteral("src"), QStringLiteral("once"), QStringLiteral("dst"),
                      QStringLiteral("once"), JobOptions::newJob()));
    const qint64 jobId = job.id.valueOr(0);
    JobRunFlags scheduled;
    scheduled.scheduledRun = true;
    QSignalSpy started(&set.runner, &JobRunner::runStarted);
    QSignalSpy finished(&set.runner, &JobRunner::runFinished);
    QVERIFY(set.runner.runJob(job, nullptr, scheduled));
    // At once, while its start request is still on its way, and again once the server runs it.
    QString refusal;
    QVERIFY(!set.runner.runJob(job, nullptr, scheduled, &refusal));
    QVERIFY2(refusal.contains(QStringLiteral("still running")), qPrintable(refusal));
    QVERIFY(started.wait(30000));
    QVERIFY(set.runner.runsNow(jobId));
    QVERIFY(!set.runner.runJob(job, nullptr, scheduled));
    const auto skippedRows = [&] {
        int count = 0;
        for (const History &row : wait(History::getHistoryOfJob(jobId)))
            if (row.status.valueOr(QString()) == QLatin1String("skipped") &&
                row.failureDetails.valueOr(QString()).contains(QStringLiteral("still running")))
                ++count;
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(skippedRows(), 2, 10000);
    // The latest run is the one that runs, not a skip.
    QCOMPARE(wait(History::getLatestHistoryOfJob(jobId)).status.valueOr(QString()),
             QStringLiteral("running"));
    QCOMPARE(started.size(), 1);

    // Ended: the next scheduled run starts.
    set.monitor.stopByUser(started.at(0).at(1).toLongLong());
    QVERIFY(finished.wait(30000));
    QTRY_VERIFY_WITH_TIMEOUT(!set.runner.runsNow(jobId), 10000);
    QVERIFY(set.runner.runJob(job, nullptr, scheduled));
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 30000);
    set.monitor.stopByUser(started.at(1).at(1).toLongLong());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
}

void TestJobRunner::replacedFileSurvivesTheRun_data() {
    QTest::addColumn<qint64>("type");
    QTest::addColumn<bool>("stop");
    QTest::newRow("copy stopped") << qint64(9) << true;
    QTest::newRow("sync stopped") << qint64(7) << true;
    QTest::newRow("copy that ends") << qint64(9) << false;
    QTest::newRow("sync that ends") << qint64(7) << false;
}

// rclone writes a replaced file in place and removes it with its own half when stopped: the run
// keeps the earlier version aside and puts it back, or removes it once the new one is whole. The
// history names what was put back, and nothing is left of the kept-aside folder.
void TestJobRunner::replacedFileSurvivesTheRun() {
    QFETCH(qint64, type);
    QFETCH(bool, stop);
    RcloneServer slow;
    QVERIFY(slow.start(
        {QStringLiteral("--bwlimit"), stop ? QStringLiteral("256k") : QStringLiteral("64M")}));
    slow.useForRequests();
    const auto back = qScopeGuard([&] {
        slow.stop();
        m_rclone.useForRequests();
    });
    const qint64 size = 4 * 1024 * 1024;
    const QByteArray older(1024 * 1024, 'o');
    const QByteArray newer(size, 'n');
    const QString target = slow.dstDir() + QStringLiteral("/replace");
    RcloneServer::writeFile(slow.srcDir() + QStringLiteral("/replace/b1.bin"), newer);
    RcloneServer::writeFile(target + QStringLiteral("/b1.bin"), older);
    RcloneServer::writeFile(target + QStringLiteral("/other.txt"), "the user's");
    RunnerSet set;
    const Job job =
        saved(makeJob(type, QStringLiteral("src"), QStringLiteral("replace"), QStringLiteral("dst"),
                      QStringLiteral("replace"), JobOptions::newJob()));
    QSignalSpy started(&set.runner, &JobRunner::runStarted);
    QSignalSpy finished(&set.runner, &JobRunner::runFinished);
    QVERIFY(set.runner.runJob(job, nullptr, {}));
    QVERIFY(started.wait(30000));
    if (stop) {
        const qint64 serverJobId = started.at(0).at(1).toLongLong();
        const QString idString = JobGroupInfo::groupIdString(serverJobId);
        QTRY_VERIFY_WITH_TIMEOUT(set.groups.getJobGroupInfoNoWait(idString) &&
                                     set.groups.getJobGroupInfoNoWait(idString)->bytes > 0,
                                 30000);
        // The new version is being written over the old one's name.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(target + QStringLiteral("/b1.bin")).size() != older.size(), 30000);
        set.monitor.stopByUser(serverJobId);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
    const History history = wait(History::getHistory(finished.at(0).at(1).toLongLong())).value();
    const QString details = history.failureDetails.valueOr(QString());

    QFile file(target + QStringLiteral("/b1.bin"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll() == (stop ? older : newer), true);
    if (stop) {
        QCOMPARE(history.status.valueOr(QString()), QStringLiteral("stopped"));
        QVERIFY2(details.contains(QStringLiteral("put back: b1.bin")), qPrintable(details));
    } else {
        QCOMPARE(history.status.valueOr(QString()), QStringLiteral("completed"));
        // The move aside of the old version is neither bytes written nor a deletion; the
        // sync's own of other.txt is one.
        QCOMPARE(history.numBytes.valueOr(-1), size);
        QCOMPARE(history.numDeletes.valueOr(0), type == 7 ? qint64(1) : qint64(0));
    }
    // A sync does not take the kept-aside folder for something to delete, and does not delete
    // the user's file the source lacks until it has ended.
    QCOMPARE(QFile::exists(target + QStringLiteral("/other.txt")), type == 9 || stop);
    const QStringList entries =
        QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY2(entries.filter(QLatin1String(kKeptAsidePrefix)).isEmpty(),
             qPrintable(entries.join(QLatin1Char(' '))));
}

// Rows an earlier program left "running": the run whose job the server still runs (a quit with
// rclone left running, adopted at this start) is followed to its end; one the server no longer
// runs (the program killed, its rclone ended) is stored as failed, saying so.
void TestJobRunner::runsLeftRunningAreSettled() {
    RcloneServer slow;
    QVERIFY(slow.start({QStringLiteral("--bwlimit"), QStringLiteral("512k")}));
    slow.useForRequests();
    const qint64 size = 2 * 1024 * 1024;
    RcloneServer::writeFile(slow.srcDir() + QStringLiteral("/left/big.bin"), QByteArray(size, 'x'));
    const Job job =
        saved(makeJob(9, QStringLiteral("src"), QStringLiteral("left"), QStringLiteral("dst"),
                      QStringLiteral("left"), JobOptions::newJob()));
    const QDateTime now = QDateTime::currentDateTime();
    History gone;
    gone.jobId = job.id.valueOr(0);
    gone.startTime = now.addSecs(-3600).toString(Qt::ISODateWithMs);
    gone.status = QStringLiteral("running");
    gone.executionType = 1;
    const qint64 goneId = wait(History::insert(gone));
    History going = gone;
    going.startTime = now.toString(Qt::ISODateWithMs);
    const qint64 goingId = wait(History::insert(going));
    // The job an earlier program started on the server it left running.
    int status = 0;
    const QJsonObject started =
        slow.call(QStringLiteral("sync/copy"),
                  {{"srcFs", "src:left"}, {"dstFs", "dst:left"}, {"_async", true}}, &status);
    QCOMPARE(status, 200);
    QVERIFY(started.value(QStringLiteral("jobid")).toInteger() > 0);

    RunnerSet set;
    QSignalSpy finished(&set.runner, &JobRunner::runFinished);
    wait(set.runner.settleUnfinishedRuns());
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 2, 90000);
    slow.stop();
    m_rclone.useForRequests();

    const History settled = wait(History::getHistory(goneId)).value();
    QCOMPARE(settled.status.valueOr(QString()), QStringLiteral("error"));
    QVERIFY2(settled.failureDetails.valueOr(QString()).contains(QStringLiteral("program ended")),
             qPrintable(settled.failureDetails.valueOr(QString())));
    const History followed = wait(History::getHistory(goingId)).value();
    QCOMPARE(followed.status.valueOr(QString()), QStringLiteral("completed"));
    QCOMPARE(followed.numBytes.valueOr(-1), size);
    QCOMPARE(followed.numFiles.valueOr(-1), qint64(1));
    QCOMPARE(QFileInfo(slow.dstDir() + QStringLiteral("/left/big.bin")).size(), size);
}

void TestJobRunner::runCutOffWithTheProgramGetsItsFilesBack_data() {
    QTest::addColumn<bool>("newWhole");    // the run had written the new version to its end
    QTest::addColumn<bool>("newExcluded"); // the job's filter leaves new.bin out
    QTest::newRow("cut short") << false << false;
    QTest::newRow("written whole") << true << false;
    QTest::newRow("cut short, new.bin not the job's") << false << true;
}

// The program and its rclone died while a run replaced b1.bin: its kept-aside folder, named after
// the history row, is settled at the next start. A new version cut short gets the earlier one
// back over it; a whole one stays and the earlier one goes. Nothing is left of the folder. Of
// what else the run wrote, a new file it left short is removed, a short file that was there
// before it is kept and named, and a file it wrote whole stays. A short file the job's filter
// leaves out was not written by the run: it stays and is not named.
void TestJobRunner::runCutOffWithTheProgramGetsItsFilesBack() {
    QFETCH(bool, newWhole);
    QFETCH(bool, newExcluded);
    const QString path = newExcluded ? QStringLiteral("excluded")
                         : newWhole  ? QStringLiteral("whole")
                                     : QStringLiteral("short");
    const QByteArray older("the earlier version");
    const QByteArray newer(64 * 1024, 'n');
    const QString from = m_rclone.srcDir() + QLatin1Char('/') + path;
    const QString source = from + QStringLiteral("/b1.bin");
    const QString target = m_rclone.dstDir() + QLatin1Char('/') + path;
    RcloneServer::writeFile(source, newer);
    for (const char *name : {"/new.bin", "/before.bin", "/done.bin"})
        RcloneServer::writeFile(from + QLatin1String(name), newer);
    const auto giveSourceTime = [&](const QString &name) {
        QFile written(target + name);
        return written.open(QIODevice::ReadWrite) &&
               written.setFileTime(QFileInfo(from + name).lastModified(),
                                   QFileDevice::FileModificationTime);
    };
    // The run starts between the birth of before.bin and that of new.bin, on the file clock.
    RcloneServer::writeFile(target + QStringLiteral("/before.bin"), "the user's own");
    const QDateTime beforeBorn = QFileInfo(target + QStringLiteral("/before.bin")).birthTime();
    if (!beforeBorn.isValid())
        QSKIP("this file system keeps no birth times");
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFile::remove(target + QStringLiteral("/new.bin"));
            RcloneServer::writeFile(target + QStringLiteral("/new.bin"), newer.left(1000));
            return beforeBorn.msecsTo(QFileInfo(target + QStringLiteral("/new.bin")).birthTime()) >=
                   2;
        }(),
        10000);
    RcloneServer::writeFile(target + QStringLiteral("/before.bin"), newer.left(2000));
    RcloneServer::writeFile(target + QStringLiteral("/done.bin"), newer);
    QVERIFY(giveSourceTime(QStringLiteral("/done.bin")));
    RcloneServer::writeFile(target + QStringLiteral("/b1.bin"),
                            newWhole ? newer : newer.left(1000));
    if (newWhole)
        QVERIFY(giveSourceTime(QStringLiteral("/b1.bin")));
    JobOptions options = JobOptions::newJob();
    if (newExcluded)
        options.excludeRulesEnabled = {QStringLiteral("/new.bin")};
    const Job job =
        saved(makeJob(9, QStringLiteral("src"), path, QStringLiteral("dst"), path, options));
    History left;
    left.jobId = job.id.valueOr(0);
    left.startTime = beforeBorn.addMSecs(1).toLocalTime().toString(Qt::ISODateWithMs);
    left.status = QStringLiteral("running");
    left.executionType = 1;
    const qint64 historyId = wait(History::insert(left));
    const QString kept = target + QLatin1Char('/') + QLatin1String(kKeptAsidePrefix) +
                         JobRunner::keptToken(historyId);
    RcloneServer::writeFile(kept + QStringLiteral("/b1.bin"), older);

    RunnerSet set;
    wait(set.runner.settleUnfinishedRuns());
    const History settled = wait(History::getHistory(historyId)).value();
    QCOMPARE(settled.status.valueOr(QString()), QStringLiteral("error"));
    const QString details = settled.failureDetails.valueOr(QString());
    QCOMPARE(details.contains(QStringLiteral("put back: b1.bin")), !newWhole);
    QFile file(target + QStringLiteral("/b1.bin"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll() == (newWhole ? newer : older), true);
    QVERIFY(!QFileInfo::exists(kept));

    const AppLocalizations texts = AppLocalizations::of();
    QVERIFY2(details.contains(texts.incompleteFilesRemoved(QStringLiteral("new.bin"))) ==
                 !newExcluded,
             qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("new.bin")) == !newExcluded, qPrintable(details));
    QVERIFY2(details.contains(texts.incompleteFilesLeft(QStringLiteral("before.bin"))),
             qPrintable(details));
    QCOMPARE(QFile::exists(target + QStringLiteral("/new.bin")), newExcluded);
    if (newExcluded)
        QCOMPARE(QFileInfo(target + QStringLiteral("/new.bin")).size(), qint64(1000));
    QCOMPARE(QFileInfo(target + QStringLiteral("/before.bin")).size(), qint64(2000));
    QCOMPARE(QFileInfo(target + QStringLiteral("/done.bin")).size(), qint64(newer.size()));
}

void TestJobRunner::runOntoAFullDiskRemovesWhatItLeft_data() {
    QTest::addColumn<qint64>("type");
    QTest::addColumn<bool>("bigWasThere"); // the destination held a "big.bin" before
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("bigStays");
    QTest::newRow("copy") << qint64(9) << false << "removed: big.bin" << false;
    QTest::newRow("sync") << qint64(7) << false << "removed: big.bin" << false;
    // The file that was there before gets its earlier version back over the cut-short one.
    QTest::newRow("copy onto a file that was there")
        << qint64(9) << true << "put back: big.bin" << true;
}

// A scheduled copy or sync onto a disk without room: rclone opens each file at its full size and
// leaves it empty or short. What the run made is removed and named in its history; the rest
// stays; the small file that fitted is whole.
void TestJobRunner::runOntoAFullDiskRemovesWhatItLeft() {
    QFETCH(qint64, type);
    QFETCH(bool, bigWasThere);
    QFETCH(QString, named);
    QFETCH(bool, bigStays);
    if (!m_privateMounts)
        QSKIP(qPrintable(m_mountError));
    const QString full = m_rclone.dstDir() + QStringLiteral("/full");
    QString error;
    if (!mountSmallDisk(full, 256, &error))
        QSKIP(qPrintable(error));
    const auto unmounting = qScopeGuard([&] { unmount(full); });
    RcloneServer::writeFile(m_rclone.srcDir() + QStringLiteral("/fill/big.bin"),
                            QByteArray(1 << 20, 'x'));
    RcloneServer::writeFile(m_rclone.srcDir() + QStringLiteral("/fill/small.txt"), "small");
    if (bigWasThere)
        RcloneServer::writeFile(full + QStringLiteral("/big.bin"), "old");
    RunnerSet set;
    QList<SyncCompletionNotice> notices;
    set.runner.hooks().notifySyncCompleted = [&notices](SyncCompletionNotice notice) {
        notices.append(notice);
    };
    JobOptions options = JobOptions::newJob();
    options.retries = 1;
    const Job job = saved(makeJob(type, QStringLiteral("src"), QStringLiteral("fill"),
                                  QStringLiteral("dst"), QStringLiteral("full"), options));
    JobRunFlags scheduled;
    scheduled.scheduledRun = true;
    const History row = runToEnd(set, job, scheduled);
    QCOMPARE(row.status.valueOr(QString()), QStringLiteral("error"));
    const QString details = row.failureDetails.valueOr(QString());
    QVERIFY2(details.contains(named), qPrintable(details));
    QCOMPARE(QFile::exists(full + QStringLiteral("/big.bin")), bigStays);
    if (bigWasThere) {
        QFile big(full + QStringLiteral("/big.bin"));
        QVERIFY(big.open(QIODevice::ReadOnly));
        QCOMPARE(big.readAll(), QByteArray("old"));
    }
    QCOMPARE(QFileInfo(full + QStringLiteral("/small.txt")).size(), 5);
    QTRY_COMPARE(notices.size(), 1);
    QVERIFY2(notices.at(0).lines.join(QLatin1Char('\n')).contains(named),
             qPrintable(notices.at(0).lines.join(QLatin1Char('\n'))));
}

void TestJobRunner::transientJobIsRecordedUnderItsId() {
    RcloneServer::writeFile(m_rclone.srcDir() + QStringLiteral("/once/x.txt"), "x");
    RunnerSet set;
    Job job = makeJob(9, QStringLiteral("src"), QStringLiteral("once"), QStringLiteral("dst"),
                      QStringLiteral("once"), JobOptions::newJob());
    job.id = -1;
    QSignalSpy started(&set.runner, &JobRunner::runStarted);
    const History row = runToEnd(set, job);
    QCOMPARE(row.jobId.valueOr(0), qint64(-1));
    QCOMPARE(row.status.valueOr(QString()), QStringLiteral("completed"));
    QVERIFY(QFile::exists(m_rclone.dstDir() + QStringLiteral("/once/x.txt")));
    // No saved job: its group names none.
    const JobGroupInfoPtr group = set.groups.getJobGroupInfoNoWait(
        JobGroupInfo::groupIdString(started.at(0).at(1).toLongLong()));
    QVERIFY(group && !group->savedJobId);
}

void TestJobRunner::quitDuringTheStartRecordsTheRun_data() {
    // When the quit's stop of every job begins, counted from the run's start.
    QTest::addColumn<QString>("when");
    QTest::newRow("before the row is written") << QStringLiteral("at once");
    QTest::newRow("once the server has taken the job") << QStringLiteral("taken");
    QTest::newRow("once the run is followed") << QStringLiteral("followed");
}

// A quit can come at any point of a start; whatever the order, the run has one row and it says
// stopped, and the server is left running nothing.
void TestJobRunner::quitDuringTheStartRecordsTheRun() {
    QFETCH(QString, when);
    RcloneServer slow;
    QVERIFY(slow.start({QStringLiteral("--bwlimit"), QStringLiteral("256k")}));
    slow.useForRequests();
    const qint64 size = 8 * 1024 * 1024;
    RcloneServer::writeFile(slow.srcDir() + QStringLiteral("/big/big.bin"), QByteArray(size, 'x'));
    RunnerSet set;
    const Job job =
        saved(makeJob(9, QStringLiteral("src"), QStringLiteral("big"), QStringLiteral("dst"),
                      QStringLiteral("big"), JobOptions::newJob()));
    QSignalSpy started(&set.runner, &JobRunner::runStarted);
    QSignalSpy finished(&set.runner, &JobRunner::runFinished);
    QVERIFY(set.runner.runJob(job, nullptr, {}));
    if (when == u"taken") {
        // rclone logs the call when it takes it; the answer is not handled before the stop,
        // since no event is processed in between.
        QDeadlineTimer limit(30000);
        while (!slow.calledCommands().contains(QStringLiteral("sync/copy")) && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QVERIFY(slow.calledCommands().contains(QStringLiteral("sync/copy")));
    } else if (when == u"followed") {
        QVERIFY(started.wait(30000));
    }
    QVERIFY(QCoro::waitFor([](JobStatusNotifier *monitor) -> QCoro::Task<bool> {
        co_await monitor->stopAllJobs(30s);
        co_return true;
    }(&set.monitor)));

    // Recorded by the time the stop of all has returned: the program ends right after it.
    const QList<History> runs = wait(History::getHistoryOfJob(job.id.valueOr(0)));
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().status.valueOr(QString()), QStringLiteral("stopped"));
    QVERIFY(runs.first().numBytes.valueOr(size) < size);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("stopped"));
    QCOMPARE(set.monitor.pendingStarts(), 0);
    // Nothing of it still runs on the server.
    const QJsonArray ids = slow.call(QStringLiteral("job/list"), {}).value("jobids").toArray();
    for (const QJsonValue &id : ids) {
        const QJsonObject status =
            slow.call(QStringLiteral("job/status"), {{QStringLiteral("jobid"), id}});
        QVERIFY2(status.value("finished").toBool(),
                 qPrintable(QStringLiteral("job %1 still runs").arg(id.toInteger())));
    }
    QVERIFY(!QFile::exists(slow.dstDir() + QStringLiteral("/big/big.bin")) ||
            QFileInfo(slow.dstDir() + QStringLiteral("/big/big.bin")).size() == size);
    slow.stop();
    m_rclone.useForRequests();
}

void TestJobRunner::startTheServerRefusesIsRecordedAsError() {
    RcloneServer gone;
    QVERIFY(gone.start());
    gone.useForRequests();
    gone.stop();
    RunnerSet set;
    const Job job =
        saved(makeJob(9, QStringLiteral("src"), QStringLiteral("x"), QStringLiteral("dst"),
                      QStringLiteral("x"), JobOptions::newJob()));
    QSignalSpy failed(&set.runner, &JobRunner::startFailed);
    QVERIFY(set.runner.runJob(job, nullptr, {}));
    // Every step may answer at once (the database thread before the await, the request without
    // a server): the failure can come before runJob returns, which a wait for the next one misses.
    QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 60000);
    m_rclone.useForRequests();
    const QList<History> runs = wait(History::getHistoryOfJob(job.id.valueOr(0)));
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().status.valueOr(QString()), QStringLiteral("error"));
    QVERIFY(runs.first().failureDetails.valueOr(QString()).contains(QStringLiteral("not start")));
    QCOMPARE(set.monitor.pendingStarts(), 0);
}

void TestJobRunner::jobsThatCannotRun_data() {
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QString>("configJson");
    QTest::newRow("unknown type") << qint64(3) << JobOptions::newJob().toJsonText();
    QTest::newRow("unreadable options") << qint64(9) << QStringLiteral(R"({"transfers":"4"})");
    QTest::newRow("size with a unit")
        << qint64(9) << QStringLiteral(R"({"maxSize":"10M","maxSizeEnabled":true})");
    QTest::newRow("age rclone refuses")
        << qint64(7) << QStringLiteral(R"({"maxAge":"2y30d","maxAgeEnabled":true})");
    QTest::newRow("depth not a number")
        << qint64(7) << QStringLiteral(R"({"maxDepth":"two","maxDepthEnabled":true})");
}

void TestJobRunner::jobsThatCannotRun() {
    QFETCH(qint64, type);
    QFETCH(QString, configJson);
    RunnerSet set;
    Job job = makeJob(type, QStringLiteral("src"), QStringLiteral("x"), QStringLiteral("dst"),
                      QStringLiteral("x"), JobOptions::newJob());
    job.configJson = configJson;
    QVERIFY(!set.runner.runJob(job, nullptr));
    QVERIFY(!set.runner.runJob(std::nullopt, nullptr));

    // The limits that are off are not looked at.
    QString reason;
    Job off = job;
    off.type = 9;
    off.configJson = QStringLiteral(R"({"maxSize":"10M","maxSizeEnabled":false})");
    const auto plan = JobRunPlan::make(off, {}, &reason);
    QVERIFY2(plan, qPrintable(reason));
    QVERIFY(!plan->options.maxSize);
    // A record without the count of streams or the empty-folder flag takes the runner's defaults.
    QCOMPARE(plan->options.multiThreadStreams, 0);
    QCOMPARE(plan->createEmptyDir, false);
    QCOMPARE(plan->options.checkers, 8);
    QCOMPARE(plan->options.excludeRule.value_or(QStringList{"x"}), QStringList());
}

namespace {

// The parameters rclone logged for the last call of `command` after `from` in its -vv log.
QString loggedParameters(const QString &log, qsizetype from, const QString &command) {
    const QString mark = QStringLiteral("rc: \"%1\": with parameters").arg(command);
    const qsizetype at = log.lastIndexOf(mark);
    if (at < from)
        return QString();
    const qsizetype end = log.indexOf(QLatin1Char('\n'), at);
    return log.mid(at, end < 0 ? -1 : end - at);
}

} // namespace

// Each option of the record reaches rclone the same way from the run and from its dry run, as
// rclone's own request log shows them: the run's asynchronous call and the dry run's command.
void TestJobRunner::dryRunAsksWhatTheRunAsks_data() {
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QStringList>("runAsks");
    QTest::addColumn<QStringList>("dryRunAsks");
    QTest::newRow("copy compares checksums")
        << qint64(9) << R"({"checkSumEnabled":true})" << QStringList{"CheckSum:true"}
        << QStringList{"--checksum"};
    QTest::newRow("sync compares checksums")
        << qint64(7) << R"({"checkSumEnabled":true})" << QStringList{"CheckSum:true"}
        << QStringList{"--checksum"};
    QTest::newRow("defaults of a bare record")
        << qint64(9) << "{}"
        << QStringList{"Transfers:4", "Checkers:8", "MultiThreadStreams:0", "Retries:3",
                       "CheckSum:false"}
        << QStringList{"--transfers=4", "--checkers=8", "--multi-thread-streams=0", "--retries=3"};
    QTest::newRow("counts")
        << qint64(7)
        << R"({"transfers":7,"numEqualityCheckers":5,"multiThreadStreams":2,"retries":6})"
        << QStringList{"Transfers:7", "Checkers:5", "MultiThreadStreams:2", "Retries:6"}
        << QStringList{"--transfers=7", "--checkers=5", "--multi-thread-streams=2", "--retries=6"};
    QTest::newRow("limits")
        << qint64(9)
        << R"({"maxAgeEnabled":true,"maxAge":"2d","maxSizeEnabled":true,"maxSize":"5",)"
           R"("maxDepthEnabled":true,"maxDepth":"1"})"
        << QStringList{"MaxAge:2d", "MaxSize:5M", "MaxDepth:1"}
        << QStringList{"--max-age=2d", "--max-size=5M", "--max-depth=1"};
    QTest::newRow("exclusions") << qint64(7) << R"({"excludeRulesEnabled":["*.iso"]})"
                                << QStringList{"ExcludeRule:[*.iso .nimbara-kept-*/**]"}
                                << QStringList{"--exclude=*.iso"};
    QTest::newRow("empty folders of a sync")
        << qint64(7) << R"({"createEmptyDir":true})" << QStringList{"createEmptySrcDirs:true"}
        << QStringList{"--create-empty-src-dirs"};
}

void TestJobRunner::dryRunAsksWhatTheRunAsks() {
    QFETCH(qint64, type);
    QFETCH(QString, record);
    QFETCH(QStringList, runAsks);
    QFETCH(QStringList, dryRunAsks);
    RcloneServer::writeFile(m_rclone.srcDir() + QStringLiteral("/asks/a.txt"), "alpha");
    Job job = saved(makeJob(type, QStringLiteral("src"), QStringLiteral("asks"),
                            QStringLiteral("dst"), QStringLiteral("asks"), JobOptions::newJob()));
    job.configJson = record;
    const qsizetype from = m_rclone.logText().size();
    const DryRunReport dry = wait(
        JobDryRun::runAll(job, {}, false, std::make_shared<DryRunCancel>(), nullptr, std::nullopt));
    QVERIFY(!dry.failed);
    RunnerSet set;
    const History row = runToEnd(set, job);
    QCOMPARE(row.status.valueOr(QString()), QStringLiteral("completed"));

    const QString log = m_rclone.logText();
    const QString run = loggedParameters(
        log, from, type == 9 ? QStringLiteral("sync/copy") : QStringLiteral("sync/sync"));
    const QString dryRun = loggedParameters(log, from, QStringLiteral("core/command"));
    QVERIFY2(!run.isEmpty() && !dryRun.isEmpty(), qPrintable(log.mid(from).right(3000)));
    QVERIFY2(dryRun.contains(QStringLiteral("--dry-run")), qPrintable(dryRun));
    for (const QString &asked : runAsks)
        QVERIFY2(run.contains(asked), qPrintable(asked + QStringLiteral(" in ") + run));
    for (const QString &asked : dryRunAsks)
        QVERIFY2(dryRun.contains(asked), qPrintable(asked + QStringLiteral(" in ") + dryRun));
    // And nothing the run leaves out.
    if (!runAsks.contains(QStringLiteral("CheckSum:true")))
        QVERIFY2(!dryRun.contains(QStringLiteral("--checksum")), qPrintable(dryRun));
}

// A file changed without a change of size or time: a copy that compares checksums copies it,
// and its dry run says so.
void TestJobRunner::dryRunOfAChecksumCopyFindsTheChangedFile() {
    const QString src = m_rclone.srcDir() + QStringLiteral("/same-size/page.txt");
    const QString dst = m_rclone.dstDir() + QStringLiteral("/same-size/page.txt");
    RcloneServer::writeFile(src, "version one");
    RcloneServer::writeFile(dst, "version two");
    const QDateTime stamp = QDateTime::currentDateTime().addDays(-1);
    for (const QString &path : {src, dst}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    JobOptions options = JobOptions::newJob();
    options.checkSumEnabled = true;
    const Job job = saved(makeJob(9, QStringLiteral("src"), QStringLiteral("same-size"),
                                  QStringLiteral("dst"), QStringLiteral("same-size"), options));
    const DryRunReport dry = wait(
        JobDryRun::runAll(job, {}, false, std::make_shared<DryRunCancel>(), nullptr, std::nullopt));
    QVERIFY(!dry.failed);
    QCOMPARE(dry.results.value(0).transfers, qint64(1));
    RunnerSet set;
    const History row = runToEnd(set, job);
    QCOMPARE(row.numFiles.valueOr(-1), qint64(1));
    QFile copied(dst);
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), QByteArray("version one"));
}

void TestJobRunner::placesThatOverlap_data() {
    QTest::addColumn<QString>("srcRemote");
    QTest::addColumn<QString>("srcPath");
    QTest::addColumn<QString>("dstRemote");
    QTest::addColumn<QString>("dstPath");
    QTest::addColumn<bool>("overlap");
    QTest::newRow("same folder") << "src"
                                 << "a/b"
                                 << "src:"
                                 << "/a/b/" << true;
    QTest::newRow("destination inside") << "src"
                                        << "a"
                                        << "src"
                                        << "a/b/c" << true;
    QTest::newRow("destination holds it") << "src"
                                          << "a/b"
                                          << "src"
                                          << "a" << true;
    QTest::newRow("remote's top") << "src"
                                  << "a"
                                  << "src"
                                  << "" << true;
    QTest::newRow("local disk's top") << "/"
                                      << "/home/u"
                                      << "/"
                                      << "/" << true;
    QTest::newRow("local inside") << "/"
                                  << "/home/u"
                                  << "/"
                                  << "/home/u/backup" << true;
    QTest::newRow("name that starts alike") << "src"
                                            << "a/b"
                                            << "src"
                                            << "a/bc" << false;
    QTest::newRow("beside it") << "src"
                               << "a/b"
                               << "src"
                               << "a/c" << false;
    QTest::newRow("another remote") << "src"
                                    << "a"
                                    << "dst"
                                    << "a" << false;
    QTest::newRow("local path on a remote") << "/"
                                            << "/a"
                                            << "src"
                                            << "a" << false;
}

void TestJobRunner::placesThatOverlap() {
    QFETCH(QString, srcRemote);
    QFETCH(QString, srcPath);
    QFETCH(QString, dstRemote);
    QFETCH(QString, dstPath);
    QFETCH(bool, overlap);
    const JobPlace source{srcRemote, srcPath};
    const JobPlace destination{dstRemote, dstPath};
    QCOMPARE(JobPlace::overlap(source, destination), overlap);
    QCOMPARE(JobPlace::overlap(destination, source), overlap);
    for (const qint64 type : {7, 8, 9}) {
        const Job job = makeJob(type, srcRemote, srcPath, dstRemote, dstPath, JobOptions::newJob());
        QString reason;
        QCOMPARE(!JobRunPlan::make(job, {}, &reason), overlap);
        QCOMPARE(JobRunPlan::placesRefusal(job).has_value(), overlap);
        if (overlap)
            QVERIFY2(reason.contains(destination.shown()) && reason.contains(source.shown()),
                     qPrintable(reason));
    }
}

// A copy, sync or two-way run into its own source never starts: nothing is written, and a
// scheduled one leaves a history row that says why.
void TestJobRunner::runIntoItsOwnSourceIsRefused_data() {
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QString>("dstPath");
    QTest::newRow("copy into a subfolder") << qint64(9) << "own/inner";
    QTest::newRow("sync onto the folder that holds it") << qint64(7) << "";
    QTest::newRow("two-way into a subfolder") << qint64(8) << "own/inner";
}

void TestJobRunner::runIntoItsOwnSourceIsRefused() {
    QFETCH(qint64, type);
    QFETCH(QString, dstPath);
    const QString own = m_rclone.srcDir() + QStringLiteral("/own");
    RcloneServer::writeFile(own + QStringLiteral("/a.txt"), "alpha");
    const QStringList before = filesBelow(m_rclone.srcDir());
    RunnerSet set;
    const Job job = saved(makeJob(type, QStringLiteral("src"), QStringLiteral("own"),
                                  QStringLiteral("src"), dstPath, JobOptions::newJob()));
    QSignalSpy started(&set.runner, &JobRunner::runStarted);
    QString refusal;
    QVERIFY(!set.runner.runJob(job, nullptr, {}, &refusal));
    QVERIFY2(refusal.contains(QStringLiteral("src:own")), qPrintable(refusal));
    JobRunFlags scheduled;
    scheduled.scheduledRun = true;
    QVERIFY(!set.runner.runJob(job, nullptr, scheduled));
    QTRY_COMPARE_WITH_TIMEOUT(wait(History::getHistoryOfJob(job.id.valueOr(0))).size(), 1, 30000);
    const History row = wait(History::getHistoryOfJob(job.id.valueOr(0))).first();
    QCOMPARE(row.status.valueOr(QString()), QStringLiteral("error"));
    QCOMPARE(row.executionType.valueOr(-1), qint64(1));
    QVERIFY2(row.failureDetails.valueOr(QString()).contains(QStringLiteral("src:own")),
             qPrintable(row.failureDetails.valueOr(QString())));
    QCOMPARE(started.size(), 0);
    QCOMPARE(filesBelow(m_rclone.srcDir()), before);
    QVERIFY(!QFileInfo::exists(own + QStringLiteral("/inner")));
}

void TestJobRunner::collectRunResult_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QStringList>("details");
    QTest::newRow("empty") << QString() << false << QStringList();
    QTest::newRow("notices only") << QStringLiteral(
                                         "{\"level\":\"warning\",\"msg\":\"a {brace}\"}\n\n")
                                  << false << QStringList();
    QTest::newRow("two errors")
        << QStringLiteral("{\"level\":\"error\",\"msg\":\"one\"}\n{\"level\":\"info\"}\n"
                          "{\"level\":\"error\",\"msg\":\"two } {\"}\n")
        << true << QStringList{"one", "two } {"};
    QTest::newRow("not json") << QStringLiteral("Error: unknown flag\n") << true << QStringList();
}

void TestJobRunner::collectRunResult() {
    QFETCH(QString, output);
    QFETCH(bool, error);
    QFETCH(QStringList, details);
    const JobRunResult result = JobRunner::collectRunResult(output);
    QCOMPARE(result.error, error);
    QCOMPARE(result.details, details);
}

void TestJobRunner::commandArguments() {
    JobCommandRun run;
    run.command = QStringLiteral("bisync");
    run.src = QStringLiteral("src:a");
    run.dst = QStringLiteral("dst:b");
    run.options.transfers = 0;
    run.options.checkSum = true;
    run.options.maxSize = QStringLiteral("100");
    run.options.excludeRule = QStringList{QStringLiteral("*.tmp"), QStringLiteral("*.bak")};
    run.configPath = QStringLiteral("/conf/rclone.conf");
    run.resync = true;
    run.createEmptySrcDirs = true;
    QCOMPARE(JobCommand::arguments(run),
             (QStringList{"src:a", "dst:b", "--transfers=1", "--multi-thread-streams=4",
                          "--checkers=8", "--retries=3", "--use-json-log=true",
                          "--log-level=NOTICE", "--config=/conf/rclone.conf", "--resync",
                          "--checksum", "--create-empty-src-dirs", "--max-size=100M",
                          "--exclude=*.tmp", "--exclude=*.bak"}));
    QVERIFY(!JobCommand::bisyncTakesCreateEmptySrcDirs(QStringLiteral("v1.60.1-DEV")));
    QVERIFY(JobCommand::bisyncTakesCreateEmptySrcDirs(QStringLiteral("v1.64.0")));
    QVERIFY(JobCommand::bisyncTakesCreateEmptySrcDirs(QStringLiteral("v2.0.0")));
    QVERIFY(!JobCommand::bisyncTakesCreateEmptySrcDirs(QString()));
}

void TestJobRunner::commandAnswerSplitting() {
    const QByteArray failed = "Error: unknown flag: --x\nUsage:\n  rclone bisync\n"
                              "{\n\t\"error\": \"exit status 1\",\n\t\"status\": 500\n}\n";
    const JobCommandOutcome bad = JobCommand::splitAnswer(failed);
    QVERIFY(bad.failed);
    QCOMPARE(bad.error, QStringLiteral("exit status 1"));
    QVERIFY(bad.output.startsWith(QStringLiteral("Error: unknown flag")));
    QVERIFY(!bad.output.contains(QStringLiteral("status")));

    const QByteArray good = "{\"level\":\"warning\",\"msg\":\"x\"}\n{}\n";
    const JobCommandOutcome fine = JobCommand::splitAnswer(good);
    QVERIFY(!fine.failed);
    QCOMPARE(fine.output, QStringLiteral("{\"level\":\"warning\",\"msg\":\"x\"}\n"));
}

NIMBARA_TEST_MAIN(TestJobRunner)
#include "test_job_runner.moc"
