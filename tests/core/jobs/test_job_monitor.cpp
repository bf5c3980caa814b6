#include "core/base/next_signal.h"
#include "core/db/db_job_group_info.h"
#include "core/jobs/core_stats_notifier.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_group_manager.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/job_transfer_notifier.h"
#include "core/rc/api.h"
#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using nimbara::test::FakeHttpServer;
using nimbara::test::RcloneServer;

// Holds a step until the test opens it. A signal of its own: Qt hands a private signal's last
// argument (a tag) over as no object at all, which a waiter taking every argument would bind.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

namespace {

// Monitors, holders and registry of one test, fresh each time so tests do not share groups.
struct MonitorSet {
    explicit MonitorSet(JobMonitorTimings timings = {}, bool loadHistory = false)
        : stats(&groups)
        , transferred(&groups, nullptr, loadHistory)
        , monitor(&groups, &stats, &transferred, timings) {}

    JobGroupManager groups;
    CoreStatsNotifier stats;
    CoreTransferredNotifier transferred;
    JobStatusNotifier monitor;
};

ConnectionInfo connectionTo(const QString &url, const QString &user, const QString &password) {
    return ConnectionInfo(false, false, QStringLiteral("test"), url, user, password, true);
}

// A copy of src:`folder` to dst:`folder` started on the server and followed by the set's
// monitor (with the options given, on this connection); its job id, or 0 when the server did not
// take it.
qint64 startFollowedCopy(MonitorSet &set, const ConnectionInfo &connection, const QString &folder,
                         JobStatusFetchOptions options = {}) {
    auto start = API::syncCopyJob(QStringLiteral("src:") + folder, QStringLiteral("dst:") + folder,
                                  JobGroupType::copy, nullptr, {}, connection);
    const qint64 jobId = QCoro::waitFor(std::move(start));
    if (jobId < 1)
        return 0;
    options.connection = connection;
    QCoro::waitFor(set.monitor.addJobStatusFetch(
        jobId, {QStringLiteral("dst:") + folder}, QStringLiteral("dst:") + folder,
        JobGroupType::copy, QStringLiteral("src:") + folder, options));
    return jobId;
}

// Waits (spinning the event loop) until the condition holds or the time is up.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

QList<StoredTransferGroup> storedGroups() {
    return QCoro::waitFor(DbJobGroupInfo::getAllWithTransferredItems(false));
}

std::optional<StoredTransferGroup> storedGroup(const QString &idString, const QString &startTime) {
    for (const StoredTransferGroup &entry : storedGroups()) {
        if (entry.group.jobGroupIdString.valueOr(QString()) == idString &&
            entry.group.startTime.valueOr(QString()) == startTime)
            return entry;
    }
    return std::nullopt;
}

} // namespace

class TestJobMonitor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void copiedFolderIsStoredAndPublished();
    void smallCopyIsPublishedPromptly();
    void singleFileCopyEndsAsASuccessInTheList();
    void folderCopyReadsRunningWhileItsCompletionStepRuns();
    void atMostFourJobsInMonitoring();
    void missingSourceIsRecordedAsFailed();
    void newInstanceShowsStoredGroups();
    void jobIdBelowOneIsNotRegistered_data();
    void jobIdBelowOneIsNotRegistered();
    void repeatedRegistrationAddsFoldersAndKeepsTheFirstCallback();
    void aFolderIsPublishedAtTheEndOfEachJobThatNamedIt();
    void failingCallbackRunsOnceAndJobStillCompletes();
    void failedStatisticsKeepTheLastGoodOnes();
    void errorDialogIsRequestedOnce();
    void jobsOfADeadServerFailWithTheReason();
    void stopAllRecordsEveryJobAsStopped();
    void stoppedJobIsRecordedAsStoppedWhateverRcloneSays_data();
    void stoppedJobIsRecordedAsStoppedWhateverRcloneSays();
    void stopOtherJobsEndsWhatNobodyFollows();
    void jobStoppedElsewhereIsRecordedAsStopped_data();
    void jobStoppedElsewhereIsRecordedAsStopped();

private:
    QCoro::Task<qint64> startCopy(QString src, QString dst);
    std::optional<QPair<QString, QString>> storedCopy(const QString &from, const QString &to,
                                                      int storedItems);

    RcloneServer m_rclone;
    ConnectionInfo m_connection;
    // Stands in for "the selected connection" while a job runs elsewhere: it must never be asked.
    FakeHttpServer m_otherServer;
};

void TestJobMonitor::initTestCase() {
    QVERIFY(
        m_rclone.start({QStringLiteral("--log-format"), QStringLiteral("date,time,microseconds")}));
    m_connection = connectionTo(m_rclone.url(), m_rclone.user(), m_rclone.password());
    QVERIFY(m_otherServer.listen());
    m_otherServer.setResponse(QStringLiteral("*"), FakeHttpServer::json(500, "{}"));
    const ConnectionInfo other = connectionTo(m_otherServer.url(), QString(), QString());
    API::setConnectionSource([other] { return std::optional<ConnectionInfo>(other); });
}

void TestJobMonitor::cleanupTestCase() {
    API::setConnectionSource({});
    m_rclone.stop();
}

QCoro::Task<qint64> TestJobMonitor::startCopy(QString src, QString dst) {
    // named task: GCC 12 destroys temporaries in a co_await expression twice
    auto task = API::syncCopyJob(src, dst, JobGroupType::copy, nullptr, {}, m_connection);
    auto jobId = co_await std::move(task);
    co_return jobId;
}

// A copy followed by a monitor of its own to its end and its storing with that many of its files:
// the group's (id text, start time), or nothing when it did not get there.
std::optional<QPair<QString, QString>>
TestJobMonitor::storedCopy(const QString &from, const QString &to, int storedItems) {
    MonitorSet set;
    QSignalSpy ended(&set.monitor, &JobStatusNotifier::jobEnded);
    const qint64 jobId = QCoro::waitFor(startCopy(from, to));
    if (jobId < 1)
        return std::nullopt;
    JobStatusFetchOptions options;
    options.connection = m_connection;
    QCoro::waitFor(
        set.monitor.addJobStatusFetch(jobId, {to}, to, JobGroupType::copy, from, options));
    if (!waitUntil([&] { return ended.size() == 1; }, 60000))
        return std::nullopt;
    const QString idString = JobGroupInfo::groupIdString(jobId);
    const JobGroupInfoPtr group = set.groups.getJobGroupInfoNoWait(idString);
    if (!group)
        return std::nullopt;
    const QString startTime = group->startTime.toString(Qt::ISODateWithMs);
    const bool stored = waitUntil(
        [&] {
            const std::optional<StoredTransferGroup> entry = storedGroup(idString, startTime);
            return entry && entry->items.size() == storedItems;
        },
        30000);
    if (!stored)
        return std::nullopt;
    return QPair<QString, QString>(idString, startTime);
}

void TestJobMonitor::copiedFolderIsStoredAndPublished() {
    const int fileCount = 300;
    for (int i = 0; i < fileCount; ++i) {
        RcloneServer::writeFile(m_rclone.srcDir() + QStringLiteral("/many/f%1.txt").arg(i),
                                QByteArray(100 + i, 'x'));
    }
    MonitorSet set;
    QSignalSpy published(&set.monitor, &JobStatusNotifier::folderPublished);
    QSignalSpy ended(&set.monitor, &JobStatusNotifier::jobEnded);

    const qint64 jobId =
        QCoro::waitFor(startCopy(QStringLiteral("src:many"), QStringLiteral("dst:many")));
    QVERIFY(jobId > 0);

    int callbackRuns = 0;
    JobGroupInfoPtr callbackGroup;
    QElapsedTimer sinceFinish;
    qint64 publishedAfter = -1;
    qint64 withdrawnAfter = -1;
    connect(&set.monitor, &JobStatusNotifier::changed, this, [&] {
        if (publishedAfter < 0 && !set.monitor.state().isEmpty())
            publishedAfter = sinceFinish.elapsed();
    });
    JobStatusFetchOptions options;
    options.connection = m_connection;
    options.onJobFinished = [&](JobGroupInfoPtr group) -> QCoro::Task<> {
        sinceFinish.start();
        ++callbackRuns;
        callbackGroup = group;
        co_return;
    };
    QCoro::waitFor(set.monitor.addJobStatusFetch(
        jobId, {QStringLiteral("dst:many"), QStringLiteral("dst:")}, QStringLiteral("dst:many"),
        JobGroupType::copy, QStringLiteral("src:many"), options));
    QVERIFY(set.monitor.isRegistered(jobId));
    QVERIFY(set.stats.hasJobsRunning());

    QVERIFY(waitUntil([&] { return ended.size() == 1; }, 30000));
    QCOMPARE(ended.at(0).at(0).toLongLong(), jobId);
    QCOMPARE(ended.at(0).at(1).toBool(), true);
    QVERIFY(!set.monitor.isRegistered(jobId));
    QCOMPARE(callbackRuns, 1);
    QVERIFY(callbackGroup);
    QVERIFY(callbackGroup->isFinished);
    QCOMPARE(callbackGroup->transfers, qint64(fileCount));
    QVERIFY(!set.stats.hasJobsRunning());

    // Folders are published half a second after the finish (a precise timer: never early), one
    // publication each, in registered order.
    QVERIFY(waitUntil([&] { return set.monitor.state().size() == 2; }, 30000));
    QVERIFY2(publishedAfter >= 500, qPrintable(QString::number(publishedAfter)));
    QCOMPARE(set.monitor.state().at(0).path, QStringLiteral("dst:many"));
    QCOMPARE(set.monitor.state().at(1).path, QStringLiteral("dst:"));
    QCOMPARE(published.size(), 2);
    QCOMPARE(published.at(0).at(0).toString(), QStringLiteral("dst:many"));
    QCOMPARE(published.at(1).at(0).toString(), QStringLiteral("dst:"));

    // A view saw "dst:many": withdrawn a second later; "dst:" (no view) stays.
    QElapsedTimer sinceSeen;
    connect(&set.monitor, &JobStatusNotifier::changed, this, [&] {
        if (withdrawnAfter < 0 && set.monitor.state().size() == 1)
            withdrawnAfter = sinceSeen.elapsed();
    });
    sinceSeen.start();
    set.monitor.removePathAfterDelay(QStringLiteral("dst:many"));
    QVERIFY(waitUntil([&] { return set.monitor.state().size() == 1; }, 30000));
    QVERIFY2(withdrawnAfter >= 1000, qPrintable(QString::number(withdrawnAfter)));
    QCOMPARE(set.monitor.state().at(0).path, QStringLiteral("dst:"));
    QCOMPARE(published.size(), 2);

    // The group and its last 100 files reach the database.
    const QString idString = QStringLiteral("job/%1").arg(jobId);
    const QString startTime = callbackGroup->startTime.toString(Qt::ISODateWithMs);
    std::optional<StoredTransferGroup> stored;
    QVERIFY(waitUntil(
        [&] {
            stored = storedGroup(idString, startTime);
            return stored && stored->items.size() == JobGroupInfo::kMaxTransferredByName;
        },
        10000));
    QCOMPARE(stored->group.transfers.valueOr(0), qint64(fileCount));
    QCOMPARE(stored->group.jobGroupType.valueOr(QString()), QStringLiteral("Copy"));
    QCOMPARE(stored->group.errors.valueOr(-1), qint64(0));
    for (const DbTransferredItem &item : stored->items)
        QVERIFY(item.name.valueOr(QString()).startsWith(QStringLiteral("f")));

    // The transfers list shows the finished group as a success.
    const QList<TransferJob> rows = JobTransferNotifier::buildRows(set.transferred.state());
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.first().jobId, jobId);
    QCOMPARE(rows.first().getStatusInfo().status, TransferJobStatus::successOperated);
    QCOMPARE(QDir(m_rclone.dstDir() + QStringLiteral("/many")).entryList(QDir::Files).size(),
             fileCount);

    // Followed on its own server only, and job/status at most once a second per job.
    for (const FakeHttpServer::Request &request : m_otherServer.requests())
        QVERIFY2(false, request.path.constData());
    static const QRegularExpression statusLine(QStringLiteral(
        R"((\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6}) .*rc: "job/status": with parameters map\[jobid:(\d+)\])"));
    QList<QDateTime> times;
    auto it = statusLine.globalMatch(m_rclone.logText());
    while (it.hasNext()) {
        const auto match = it.next();
        if (match.captured(2).toLongLong() == jobId)
            times.append(QDateTime::fromString(match.captured(1).left(23),
                                               QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz")));
    }
    QVERIFY(!times.isEmpty());
    QVERIFY(times.first().isValid());
    for (int i = 1; i < times.size(); ++i) {
        QVERIFY2(times.at(i - 1).msecsTo(times.at(i)) >= 990,
                 qPrintable(QStringLiteral("status calls %1 ms apart")
                                .arg(times.at(i - 1).msecsTo(times.at(i)))));
    }
    const int transferredCalls =
        static_cast<int>(m_rclone.calledCommands().count(QStringLiteral("core/transferred")));
    QVERIFY(transferredCalls >= times.size());
}

// One small file: registration to published folder in about two seconds (next tick, one
// pause, one status answer, half a second of publish delay), never the five or more seconds a
// blocked pass would take.
void TestJobMonitor::smallCopyIsPublishedPromptly() {
    RcloneServer::writeFile(m_rclone.srcDir() + QStringLiteral("/small/one.txt"), "tiny");
    MonitorSet set;
    QElapsedTimer clock;
    qint64 endedAt = -1;
    qint64 publishedAt = -1;
    connect(&set.monitor, &JobStatusNotifier::jobEnded, this, [&] { endedAt = clock.elapsed(); });
    connect(&set.monitor, &JobStatusNotifier::changed, this, [&] {
        if (publishedAt < 0)
            publishedAt = clock.elapsed();
    });

    auto start = API::copyFileJob(QStringLiteral("src"), QStringLiteral("small/one.txt"),
                                  QStringLiteral("dst"), QStringLiteral("small/one.txt"), true,
                                  JobGroupType::copy, nullptr, m_connection);
    const qint64 jobId = QCoro::waitFor(std::move(start));
    QVERIFY(jobId > 0);
    JobStatusFetchOptions options;
    options.connection = m_connection;
    const QDateTime registeredAt = QDateTime::currentDateTime();
    clock.start();
    QCoro::waitFor(set.monitor.addJobStatusFetch(jobId, {QStringLiteral("dst:small")},
                                                 QStringLiteral("dst:small"), JobGroupType::copy,
                                                 QStringLiteral("src:small"), options));
    const qint64 queuedAt = clock.elapsed();

    QVERIFY(waitUntil([&] { return publishedAt >= 0; }, 30000));
    QCOMPARE(set.monitor.state().size(), 1);

    static const QRegularExpression statusLine(QStringLiteral(
        R"((\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6}) .*rc: "job/status": with parameters map\[jobid:(\d+)\])"));
    qint64 firstStatus = -1;
    auto it = statusLine.globalMatch(m_rclone.logText());
    while (it.hasNext() && firstStatus < 0) {
        const auto match = it.next();
        if (match.captured(2).toLongLong() == jobId)
            firstStatus = registeredAt.msecsTo(QDateTime::fromString(
                match.captured(1).left(23), QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz")));
    }
    qInfo("register returned %lld ms, first job/status %lld ms, ended %lld ms, published %lld ms",
          queuedAt, firstStatus, endedAt, publishedAt);
    QVERIFY2(queuedAt < 500, qPrintable(QString::number(queuedAt)));
    QVERIFY2(publishedAt < 4000, qPrintable(QString::number(publishedAt)));
}

// Single files, one after another, as the explorer copies them: as soon as the monitor has seen
// each end, and while its completion step still runs, the transfers list (as it was kept up to
// date, not built afresh) shows the group ended with a success beside its file, never queued.
void TestJobMonitor::singleFileCopyEndsAsASuccessInTheList() {
    MonitorSet set;
    JobTransferNotifier list(&set.transferred);
    QSignalSpy ended(&set.monitor, &JobStatusNotifier::jobEnded);
    // Holds each completion step until the list has been looked at.
    Gate gate;
    const auto groupRow = [&](qint64 jobId) -> std::optional<TransferJob> {
        const JobGroupInfoPtr group =
            set.groups.getJobGroupInfoNoWait(JobGroupInfo::groupIdString(jobId));
        const QList<TransferJob> rows = group ? list.visibleRowsOf(group) : QList<TransferJob>();
        return rows.isEmpty() ? std::nullopt : std::optional<TransferJob>(rows.first());
    };
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("single/f%1.txt").arg(i);
        RcloneServer::writeFile(m_rclone.srcDir() + QLatin1Char('/') + name,
                                QByteArray(1000 + i, 'x'));
        auto start = API::copyFileJob(QStringLiteral("src"), name, QStringLiteral("dst"), name,
                                      true, JobGroupType::copy, nullptr, m_connection);
        const qint64 jobId = QCoro::waitFor(std::move(start));
        QVERIFY(jobId > 0);
        bool completing = false;
        JobStatusFetchOptions options;
        options.connection = m_connection;
        options.onJobFinished = [&](JobGroupInfoPtr) -> QCoro::Task<> {
            completing = true;
            auto opened = nextSignal(&gate, &Gate::opened);
            co_await std::move(opened);
        };
        QCoro::waitFor(set.monitor.addJobStatusFetch(
            jobId, {QStringLiteral("dst:single")}, QStringLiteral("dst:single"), JobGroupType::copy,
            QStringLiteral("src:single"), options));
        QVERIFY(waitUntil([&] { return completing; }, 30000));
        std::optional<TransferJob> row = groupRow(jobId);
        QVERIFY(row);
        QVERIFY2(row->isFinish, qPrintable(row->getStatusInfo().label));
        QCOMPARE(row->getStatusInfo().status, TransferJobStatus::successOperated);

        gate.open();
        QVERIFY(waitUntil([&] { return ended.size() == i + 1; }, 30000));
        QVERIFY(ended.last().at(1).toBool());
        row = groupRow(jobId);
        QVERIFY(row);
        QCOMPARE(row->getStatusInfo().label, QStringLiteral("Success"));
    }
}

// A copy of an empty folder moves nothing; its completion step makes the folder and counts it.
// Until that step is done the row must not read "No Changes" (a user would see a wrong result
// before the right one): it reads as running, then as the success the step made of it.
void TestJobMonitor::folderCopyReadsRunningWhileItsCompletionStepRuns() {
    MonitorSet set;
    JobTransferNotifier list(&set.transferred);
    QSignalSpy ended(&set.monitor, &JobStatusNotifier::jobEnded);
    Gate gate;
    QVERIFY(QDir().mkpath(m_rclone.srcDir() + QStringLiteral("/hollow")));
    bool completing = false;
    JobStatusFetchOptions options;
    options.onJobFinished = [&](JobGroupInfoPtr group) -> QCoro::Task<> {
        completing = true;
        auto opened = nextSignal(&gate, &Gate::opened);
        co_await std::move(opened);
        // What the explorer's step does once it made the folder.
        group->transfers = 1;
    };
    qint64 jobId = 0;
    const auto label = [&] {
        const JobGroupInfoPtr group =
            set.groups.getJobGroupInfoNoWait(JobGroupInfo::groupIdString(jobId));
        const QList<TransferJob> rows = group ? list.visibleRowsOf(group) : QList<TransferJob>();
        return rows.isEmpty() ? QString() : rows.first().getStatusInfo().label;
    };
    // What the row read at every turn of the event loop, when the list could have been drawn:
    // also while the job's end is being recorded, before the completion step starts.
    QStringList seen;
    QStringList seenDrawn;
    QTimer everyTurn;
    connect(&everyTurn, &QTimer::timeout, &list, [&] {
        const JobGroupInfoPtr group =
            jobId > 0 ? set.groups.getJobGroupInfoNoWait(JobGroupInfo::groupIdString(jobId))
                      : JobGroupInfoPtr();
        // The row as the list would make it now from the group, whenever it next does.
        const QString now =
            group ? JobTransferNotifier::groupRow(group).getStatusInfo().label : QString();
        if (seen.isEmpty() || seen.last() != now)
            seen.append(now);
        // And the row the list holds now, which a paint draws: a snapshot of the group's figures
        // read together with its live completion mark.
        const QString drawn = label();
        if (!drawn.isEmpty() && (seenDrawn.isEmpty() || seenDrawn.last() != drawn))
            seenDrawn.append(drawn);
    });
    everyTurn.start(0);
    jobId = startFollowedCopy(set, m_connection, QStringLiteral("hollow"), options);
    QVERIFY(jobId > 0);
    QVERIFY(waitUntil([&] { return completing; }, 30000));
    QCOMPARE(label(), QStringLiteral("Running"));

    gate.open();
    QVERIFY(waitUntil([&] { return ended.size() == 1; }, 30000));
    QCOMPARE(label(), QStringLiteral("Success"));
    QVERIFY2(!seen.contains(QStringLiteral("No Changes")),
             qPrintable(seen.join(QStringLiteral(", "))));
    QVERIFY2(!seenDrawn.contains(QStringLiteral("No Changes")),
             qPrintable(seenDrawn.join(QStringLiteral(", "))));
}

void TestJobMonitor::atMostFourJobsInMonitoring() {
    MonitorSet set;
    int current = 0;
    int highest = 0;
    // (monitored, queued) at each change of the monitored count.
    QList<QPair<int, int>> changes;
    connect(&set.monitor, &JobStatusNotifier::activeMonitorsChanged, this, [&](int count) {
        current = count;
        highest = std::max(highest, count);
        changes.append({count, set.monitor.queuedJobs()});
    });
    QSignalSpy ended(&set.monitor, &JobStatusNotifier::jobEnded);
    JobStatusFetchOptions options;
    options.connection = m_connection;

    QList<qint64> ids;
    for (int i = 0; i < 6; ++i) {
        RcloneServer::writeFile(m_rclone.srcDir() + QStringLiteral("/six%1/a.txt").arg(i), "abc");
        const qint64 id = QCoro::waitFor(
            startCopy(QStringLiteral("src:six%1").arg(i), QStringLiteral("dst:six%1").arg(i)));
        QVERIFY(id > 0);
        ids.append(id);
    }
    for (qint64 id : ids) {
        QCoro::waitFor(set.monitor.addJobStatusFetch(
            id, {}, QStringLiteral("dst:"), JobGroupType::copy, QStringLiteral("src:"), options));
    }
    QCOMPARE(set.monitor.queuedJobs(), 6);

    QVERIFY(waitUntil([&] { return ended.size() == 6; }, 60000));
    QCOMPARE(highest, 4);
    QCOMPARE(current, 0);
    // When the fourth was taken into monitoring, the other two waited in the queue.
    QVERIFY(changes.contains(QPair<int, int>(4, 2)));
    for (const auto &signal : ended)
        QVERIFY(signal.at(1).toBool());
    // The first four were taken in registration order.
    QList<qint64> firstEnded;
    for (int i = 0; i < 4; ++i)
        firstEnded.append(ended.at(i).at(0).toLongLong());
    std::sort(firstEnded.begin(), firstEnded.end());
    QCOMPARE(firstEnded, ids.mid(0, 4));
}

void TestJobMonitor::missingSourceIsRecordedAsFailed() {
    MonitorSet set;
    QSignalSpy ended(&set.monitor, &JobStatusNotifier::jobEnded);
    const qint64 jobId = QCoro::waitFor(
        startCopy(QStringLiteral("src:no-such-folder"), QStringLiteral("dst:never")));
    QVERIFY(jobId > 0);
    JobStatusFetchOptions options;
    options.connection = m_connection;
    QCoro::waitFor(set.monitor.addJobStatusFetch(jobId, {QStringLiteral("dst:")},
                                                 QStringLiteral("dst:never"), JobGroupType::copy,
                                                 QStringLiteral("src:no-such-folder"), options));
    QVERIFY(waitUntil([&] { return ended.size() == 1; }, 30000));

    const JobGroupInfoPtr group =
        set.groups.getJobGroupInfoNoWait(QStringLiteral("job/%1").arg(jobId));
    QVERIFY(group);
    QVERIFY(group->isFinished);
    QVERIFY(group->failedByStatus);
    QVERIFY(group->errors >= 1);
    QVERIFY(!group->lastError.isEmpty());

    const QString idString = QStringLiteral("job/%1").arg(jobId);
    const QString startTime = group->startTime.toString(Qt::ISODateWithMs);
    QVERIFY(waitUntil([&] { return storedGroup(idString, startTime).has_value(); }, 30000));
    QVERIFY(storedGroup(idString, startTime)->group.errors.valueOr(0) >= 1);

    QVERIFY(waitUntil([&] { return !set.transferred.state().isEmpty(); }, 30000));
    const QList<TransferJob> rows = JobTransferNotifier::buildRows(set.transferred.state());
    QCOMPARE(rows.first().getStatusInfo().status, TransferJobStatus::failed);
    QVERIFY(rows.first().getStatusInfo().isError);
}

void TestJobMonitor::newInstanceShowsStoredGroups() {
    // What an earlier run stored: a copy of 300 files and a copy that failed.
    for (int i = 0; i < 300; ++i) {
        RcloneServer::writeFile(m_rclone.srcDir() + QStringLiteral("/kept/f%1.txt").arg(i),
                                QByteArray(100 + i, 'x'));
    }
    QList<QPair<QString, QString>> storedIds; // (id text, start time)
    const auto copiedIds = storedCopy(QStringLiteral("src:kept"), QStringLiteral("dst:kept"),
                                      JobGroupInfo::kMaxTransferredByName);
    QVERIFY(copiedIds);
    storedIds.append(*copiedIds);
    const auto failedIds =
        storedCopy(QStringLiteral("src:never-there"), QStringLiteral("dst:never-there"), 0);
    QVERIFY(failedIds);
    storedIds.append(*failedIds);

    JobGroupManager groups;
    CoreTransferredNotifier restarted(&groups);
    QCoro::waitFor(restarted.waitForHistory());
    QVERIFY(restarted.isHistoryLoaded());

    QHash<QString, JobGroupInfoPtr> byId;
    for (const JobGroupInfoPtr &group : restarted.state()) {
        QVERIFY(group->fromHistory);
        QVERIFY(group->isFinished);
        QVERIFY(!group->isExpanded);
        byId.insert(group->jobGroupIdString + QLatin1Char('@') +
                        group->startTime.toString(Qt::ISODateWithMs),
                    group);
    }
    for (const auto &[idString, startTime] : storedIds)
        QVERIFY2(byId.contains(idString + QLatin1Char('@') + startTime), qPrintable(idString));
    const JobGroupInfoPtr copied =
        byId.value(storedIds.at(0).first + QLatin1Char('@') + storedIds.at(0).second);
    // Its files stay in the database until the group is expanded.
    QVERIFY(copied->transferredByName.isEmpty());
    QVERIFY(copied->hasTransferredFiles());
    restarted.toggleExpand(copied);
    QTRY_COMPARE(copied->transferredByName.size(), JobGroupInfo::kMaxTransferredByName);
    QCOMPARE(JobTransferNotifier::buildRows({copied}).size(),
             1 + JobGroupInfo::kMaxTransferredByName);
    restarted.toggleExpand(copied);
    QCOMPARE(copied->transfers, qint64(300));
    // Newest first.
    for (int i = 1; i < restarted.state().size(); ++i)
        QVERIFY(restarted.state().at(i - 1)->startTime >= restarted.state().at(i)->startTime);

    const QList<TransferJob> rows = JobTransferNotifier::buildRows(restarted.state());
    bool sawFailed = false;
    for (const TransferJob &row : rows) {
        if (row.group ==
            byId.value(storedIds.at(1).first + QLatin1Char('@') + storedIds.at(1).second))
            sawFailed = row.getStatusInfo().status == TransferJobStatus::failed;
    }
    QVERIFY(sawFailed);

    // A job of this run that reuses a stored id text lists beside the stored group, not over it.
    const qint64 reusedId = copied->jobId().value();
    QCoro::waitFor(groups.addOrUpdateJobGroupInfo(
        QStringLiteral("dst:"), true, copied->jobGroupIdString, JobGroupType::sync, QString(),
        QStringLiteral("src:"), QDateTime::currentDateTime(), std::nullopt));
    const int before = static_cast<int>(restarted.state().size());
    QCoro::waitFor(restarted.coreTransferred(reusedId, m_connection));
    QCOMPARE(restarted.state().size(), before + 1);
    QVERIFY(restarted.state().contains(copied));
    QCOMPARE(restarted.state().first()->jobGroupType, JobGroupType::sync);
}

void TestJobMonitor::jobIdBelowOneIsNotRegistered_data() {
    QTest::addColumn<qint64>("jobId");
    QTest::newRow("finished at once") << qint64(0);
    QTest::newRow("not started") << qint64(-1);
}

void TestJobMonitor::jobIdBelowOneIsNotRegistered() {
    QFETCH(qint64, jobId);
    MonitorSet set;
    QCoro::waitFor(set.monitor.addJobStatusFetch(jobId, {QStringLiteral("dst:")},
                                                 QStringLiteral("dst:"), JobGroupType::copy,
                                                 QStringLiteral("src:")));
    QVERIFY(!set.monitor.isRegistered(jobId));
    QCOMPARE(set.monitor.queuedJobs(), 0);
    QVERIFY(!set.stats.hasJobsRunning());
    QCOMPARE(set.groups.size(), 0);
}

// The remaining cases script the server: a fake one with a fast rhythm.
namespace {

JobMonitorTimings fastTimings() {
    JobMonitorTimings timings;
    timings.tick = 20ms;
    timings.pause = 20ms;
    timings.statusInterval = 40ms;
    timings.publishDelay = 30ms;
    timings.withdrawDelay = 30ms;
    return timings;
}

QByteArray statusBody(bool finished) {
    return finished
               ? QByteArray(R"({"id":1,"finished":true,"success":true,"startTime":"x","error":""})")
               : QByteArray(
                     R"({"id":1,"finished":false,"success":false,"startTime":"x","error":""})");
}

} // namespace

void TestJobMonitor::repeatedRegistrationAddsFoldersAndKeepsTheFirstCallback() {
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(QStringLiteral("job/status"), FakeHttpServer::json(200, statusBody(false)));
    server.setResponse(QStringLiteral("*"), FakeHttpServer::json(200, "{}"));
    JobStatusFetchOptions options;
    options.connection = connectionTo(server.url(), QString(), QString());

    MonitorSet set(fastTimings());
    QList<QString> calls;
    auto callback = [&calls](QString name) -> JobFinishedCallback {
        return [&calls, name](JobGroupInfoPtr) -> QCoro::Task<> {
            calls.append(name);
            co_return;
        };
    };
    options.onJobFinished = callback(QStringLiteral("5 first"));
    QCoro::waitFor(set.monitor.addJobStatusFetch(5, {QStringLiteral("r:a"), QStringLiteral("r:b")},
                                                 QStringLiteral("r:"), JobGroupType::copy,
                                                 QStringLiteral("l:"), options));
    options.onJobFinished = callback(QStringLiteral("7"));
    QCoro::waitFor(set.monitor.addJobStatusFetch(7, {QStringLiteral("r:b")}, QStringLiteral("r:"),
                                                 JobGroupType::copy, QStringLiteral("l:"),
                                                 options));
    // Repeated registration: folders added, first callback kept, one loop only.
    options.onJobFinished = callback(QStringLiteral("5 again"));
    QCoro::waitFor(set.monitor.addJobStatusFetch(5, {QStringLiteral("r:c")}, QStringLiteral("r:"),
                                                 JobGroupType::move, QStringLiteral("l:"),
                                                 options));
    // An empty folder list is monitored like any other.
    options.onJobFinished = {};
    QCoro::waitFor(set.monitor.addJobStatusFetch(9, {}, QStringLiteral("r:"), JobGroupType::delete_,
                                                 QStringLiteral("l:"), options));
    QCOMPARE(set.monitor.pathsOf(5),
             (QStringList{QStringLiteral("r:a"), QStringLiteral("r:b"), QStringLiteral("r:c")}));
    QCOMPARE(set.monitor.pathsOf(7), QStringList{QStringLiteral("r:b")});
    QCOMPARE(set.monitor.queuedJobs(), 3);
    QCOMPARE(set.groups.getJobGroupInfoNoWait(QStringLiteral("job/5"))->jobGroupType,
             JobGroupType::move);

    QSignalSpy ended(&set.monitor, &JobStatusNotifier::jobEnded);
    // While the server says they run, none ends, however often it is asked.
    const auto statusAsks = [&](qint64 jobId) {
        const QByteArray about = "\"jobid\":" + QByteArray::number(jobId);
        int count = 0;
        for (const FakeHttpServer::Request &request : server.requests()) {
            if (request.path.endsWith("job/status") && request.body.contains(about))
                ++count;
        }
        return count;
    };
    QVERIFY(waitUntil(
        [&] { return statusAsks(5) >= 3 && statusAsks(7) >= 3 && statusAsks(9) >= 3; }, 30000));
    QCOMPARE(ended.size(), 0);
    server.setResponse(QStringLiteral("job/status"), FakeHttpServer::json(200, statusBody(true)));
    QVERIFY(waitUntil([&] { return ended.size() == 3; }, 30000));
    std::sort(calls.begin(), calls.end());
    QCOMPARE(calls, (QList<QString>{QStringLiteral("5 first"), QStringLiteral("7")}));

    // Both jobs named r:b: each end publishes it.
    QVERIFY(waitUntil([&] { return set.monitor.state().size() == 4; }, 30000));
    QStringList paths;
    for (const JobStatusItem &item : set.monitor.state())
        paths.append(item.path);
    paths.sort();
    QCOMPARE(paths, (QStringList{QStringLiteral("r:a"), QStringLiteral("r:b"),
                                 QStringLiteral("r:b"), QStringLiteral("r:c")}));

    // The delete job asked for its transferred files only once, when it ended: its loop, the
    // only one asking about it, has ended with that answer.
    int deleteTransferred = 0;
    for (const FakeHttpServer::Request &request : server.requests()) {
        if (request.path.endsWith("core/transferred") && request.body.contains("job/9"))
            ++deleteTransferred;
    }
    QCOMPARE(deleteTransferred, 1);
}

// Two copies into one folder, the one registered last ending first: the first one's end
// publishes the folder again, so a view that reloaded at the short one's end sees the long one's
// files whole.
void TestJobMonitor::aFolderIsPublishedAtTheEndOfEachJobThatNamedIt() {
    FakeHttpServer longServer;
    FakeHttpServer shortServer;
    QVERIFY(longServer.listen());
    QVERIFY(shortServer.listen());
    longServer.setResponse(QStringLiteral("job/status"),
                           FakeHttpServer::json(200, statusBody(false)));
    shortServer.setResponse(QStringLiteral("job/status"),
                            FakeHttpServer::json(200, statusBody(true)));
    for (FakeHttpServer *server : {&longServer, &shortServer})
        server->setResponse(QStringLiteral("*"), FakeHttpServer::json(200, "{}"));
    MonitorSet set(fastTimings());
    QSignalSpy published(&set.monitor, &JobStatusNotifier::folderPublished);
    QSignalSpy ended(&set.monitor, &JobStatusNotifier::jobEnded);
    const auto publicationsOf = [&](const QString &path) {
        int count = 0;
        for (const QList<QVariant> &signal : std::as_const(published))
            count += signal.at(0).toString() == path ? 1 : 0;
        return count;
    };

    JobStatusFetchOptions options;
    options.connection = connectionTo(longServer.url(), QString(), QString());
    QCoro::waitFor(set.monitor.addJobStatusFetch(11, {QStringLiteral("r:shown")},
                                                 QStringLiteral("r:shown"), JobGroupType::copy,
                                                 QStringLiteral("l:"), options));
    options.connection = connectionTo(shortServer.url(), QString(), QString());
    QCoro::waitFor(set.monitor.addJobStatusFetch(
        12, {QStringLiteral("r:shown"), QStringLiteral("l:")}, QStringLiteral("r:shown"),
        JobGroupType::copy, QStringLiteral("l:"), options));
    QCOMPARE(set.monitor.pathsOf(11), QStringList{QStringLiteral("r:shown")});

    QVERIFY(waitUntil([&] { return publicationsOf(QStringLiteral("r:shown")) == 1; }, 30000));
    QVERIFY(waitUntil([&] { return ended.size() == 1; }, 30000));
    QCOMPARE(ended.at(0).at(0).toLongLong(), qint64(12));
    // The view that saw it withdraws it, as the explorer does.
    set.monitor.removePathAfterDelay(QStringLiteral("r:shown"));
    QVERIFY(waitUntil([&] { return set.monitor.state().size() == 1; }, 30000));

    longServer.setResponse(QStringLiteral("job/status"),
                           FakeHttpServer::json(200, statusBody(true)));
    QVERIFY(waitUntil([&] { return ended.size() == 2; }, 30000));
    QCOMPARE(ended.at(1).at(0).toLongLong(), qint64(11));
    QVERIFY(waitUntil([&] { return publicationsOf(QStringLiteral("r:shown")) == 2; }, 30000));
    QVERIFY(set.monitor.state().contains(JobStatusItem{QStringLiteral("r:shown")}));
    QCOMPARE(publicationsOf(QStringLiteral("l:")), 1);
}

void TestJobMonitor::failingCallbackRunsOnceAndJobStillCompletes() {
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(QStringLiteral("job/status"), FakeHttpServer::json(200, statusBody(true)));
    server.setResponse(QStringLiteral("*"), FakeHttpServer::json(200, "{}"));
    MonitorSet set(fastTimings());
    QSignalSpy ended(&set.monitor, &JobStatusNotifier::jobEnded);
    int runs = 0;
    JobStatusFetchOptions options;
    options.connection = connectionTo(server.url(), QString(), QString());
    options.onJobFinished = [&runs](JobGroupInfoPtr) -> QCoro::Task<> {
        ++runs;
        throw std::runtime_error("callback failed");
        co_return;
    };
    QCoro::waitFor(set.monitor.addJobStatusFetch(3, {QStringLiteral("r:x")}, QStringLiteral("r:"),
                                                 JobGroupType::copy, QStringLiteral("l:"),
                                                 options));
    QVERIFY(waitUntil([&] { return ended.size() == 1; }, 30000));
    QCOMPARE(ended.at(0).at(1).toBool(), true);
    QCOMPARE(runs, 1);
    QVERIFY(!set.monitor.isRegistered(3));
    QVERIFY(waitUntil([&] { return set.monitor.state().size() == 1; }, 30000));
    // The queue lock was released despite the failure: a new registration goes through.
    QCoro::waitFor(set.monitor.addJobStatusFetch(
        4, {}, QStringLiteral("r:"), JobGroupType::copy, QStringLiteral("l:"),
        JobStatusFetchOptions{true, {}, {}, options.connection, std::nullopt}));
    QVERIFY(set.monitor.isRegistered(4));
}

void TestJobMonitor::failedStatisticsKeepTheLastGoodOnes() {
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(
        QStringLiteral("core/stats"),
        FakeHttpServer::json(
            200, R"({"bytes":500,"totalBytes":1000,"transfers":1,"errors":0,"totalTransfers":2})"));
    JobGroupManager groups;
    CoreStatsNotifier stats(&groups);
    QCoro::waitFor(groups.addOrUpdateJobGroupInfo(
        QStringLiteral("r:"), true, QStringLiteral("job/8"), JobGroupType::sync, QString(),
        QStringLiteral("l:"), QDateTime::currentDateTime(), std::nullopt));
    // Not added: nothing fetched, nothing listed.
    QCoro::waitFor(stats.coreStat(8));
    QVERIFY(server.requests().isEmpty());
    QVERIFY(stats.state().isEmpty());

    stats.addJob(8, connectionTo(server.url(), QString(), QString()));
    QCoro::waitFor(stats.coreStat(8));
    QCOMPARE(stats.state().size(), 1);
    QCOMPARE(stats.state().first().stats.bytes, std::optional<qint64>(500));
    const JobGroupInfoPtr group = groups.getJobGroupInfoNoWait(QStringLiteral("job/8"));
    QCOMPARE(group->bytes, qint64(500));
    QCOMPARE(group->transfers, qint64(1));

    stats.toggleExpand(8);
    server.setResponse(QStringLiteral("core/stats"), FakeHttpServer::json(500, "{}"));
    QCoro::waitFor(stats.coreStat(8));
    QCOMPARE(stats.state().size(), 1);
    QCOMPARE(stats.state().first().stats.bytes, std::optional<qint64>(500));
    QCOMPARE(group->bytes, qint64(500));
    QCOMPARE(group->transfers, qint64(1));
    QCOMPARE(group->totalBytes, qint64(1000));

    // New statistics keep the row's collapsed state; removal drops the row for good.
    server.setResponse(QStringLiteral("core/stats"),
                       FakeHttpServer::json(200, R"({"bytes":700,"totalBytes":1000})"));
    QCoro::waitFor(stats.coreStat(8));
    QCOMPARE(stats.state().first().stats.bytes, std::optional<qint64>(700));
    QVERIFY(!stats.state().first().isExpanded);
    QCoro::waitFor(stats.removeJob(8));
    QCoro::waitFor(stats.coreStat(8));
    QVERIFY(stats.state().isEmpty());
    QVERIFY(!stats.hasJobsRunning());
}

void TestJobMonitor::errorDialogIsRequestedOnce() {
    FakeHttpServer server;
    QVERIFY(server.listen());
    JobGroupManager groups;
    CoreStatsNotifier stats(&groups);
    QSignalSpy dialogs(&stats, &CoreStatsNotifier::jobErrorDialogRequested);
    QCoro::waitFor(groups.addOrUpdateJobGroupInfo(
        QStringLiteral("r:"), true, QStringLiteral("job/4"), JobGroupType::copy, QString(),
        QStringLiteral("l:"), QDateTime::currentDateTime(), std::nullopt));
    stats.addJob(4, connectionTo(server.url(), QString(), QString()));

    server.setResponse(QStringLiteral("core/stats"),
                       FakeHttpServer::json(200, R"({"bytes":1,"errors":0})"));
    QCoro::waitFor(stats.coreStat(4));
    QCOMPARE(dialogs.size(), 0);
    server.setResponse(
        QStringLiteral("core/stats"),
        FakeHttpServer::json(200, R"({"bytes":1,"errors":2,"lastError":"disk full"})"));
    QCoro::waitFor(stats.coreStat(4));
    server.setResponse(QStringLiteral("core/stats"),
                       FakeHttpServer::json(200, R"({"bytes":1,"errors":3,"lastError":"later"})"));
    QCoro::waitFor(stats.coreStat(4));
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.at(0).at(0).toLongLong(), qint64(4));
    QCOMPARE(dialogs.at(0).at(1).toBool(), false);
    const JobGroupInfoPtr group = groups.getJobGroupInfoNoWait(QStringLiteral("job/4"));
    QCOMPARE(group->lastError, QStringLiteral("disk full"));
    QCOMPARE(group->errors, qint64(3));
}

// A server killed under a running copy: the job ends at once as failed with the reason, the file
// it was writing is kept with that reason, and the group is stored like any finished one.
void TestJobMonitor::jobsOfADeadServerFailWithTheReason() {
    RcloneServer doomed;
    QVERIFY(doomed.start({QStringLiteral("--bwlimit"), QStringLiteral("64k")}));
    RcloneServer::writeFile(doomed.srcDir() + QStringLiteral("/slow/big.bin"),
                            QByteArray(4 * 1024 * 1024, 'x'));
    const ConnectionInfo connection = doomed.connection();
    MonitorSet set;
    QSignalSpy ended(&set.monitor, &JobStatusNotifier::jobEnded);
    const qint64 jobId = startFollowedCopy(set, connection, QStringLiteral("slow"));
    QVERIFY(jobId > 0);
    // Under way: the file is being written.
    QVERIFY(waitUntil(
        [&] {
            for (const JobStatsItemJobId &row : set.stats.state())
                if (row.jobId == jobId && row.stats.transferring &&
                    !row.stats.transferring->isEmpty())
                    return true;
            return false;
        },
        30000));

    ::kill(pid_t(doomed.pid()), SIGKILL);
    const QString reason = QStringLiteral("The rclone server stopped while this job was running.");
    QCoro::waitFor(set.monitor.failJobsOnServer(connection.remoteAddress, reason));
    QVERIFY(waitUntil([&] { return ended.size() == 1; }, 30000));
    QVERIFY(!set.monitor.isRegistered(jobId));

    const QString idString = QStringLiteral("job/%1").arg(jobId);
    const JobGroupInfoPtr group = set.groups.getJobGroupInfoNoWait(idString);
    QVERIFY(group);
    QVERIFY(group->isFinished);
    QVERIFY(group->failedByStatus);
    QCOMPARE(group->lastError, reason);
    const QString startTime = group->startTime.toString(Qt::ISODateWithMs);
    QVERIFY(waitUntil([&] { return storedGroup(idString, startTime).has_value(); }, 30000));
    const StoredTransferGroup stored = *storedGroup(idString, startTime);
    QVERIFY(stored.group.errors.valueOr(0) >= 1);
    QVERIFY(waitUntil([&] { return !set.transferred.state().isEmpty(); }, 30000));
    const QList<TransferJob> rows = JobTransferNotifier::buildRows(set.transferred.state());
    QCOMPARE(rows.first().getStatusInfo().status, TransferJobStatus::failed);
}

// The quit's stop: every followed job is stopped on its server, which removes the file it was
// writing, and recorded as stopped with what it moved; a job registered while the stop runs is
// stopped too.
void TestJobMonitor::stopAllRecordsEveryJobAsStopped() {
    RcloneServer slow;
    QVERIFY(slow.start({QStringLiteral("--bwlimit"), QStringLiteral("1M")}));
    const qint64 size = 8 * 1024 * 1024;
    const QStringList folders = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    for (const QString &folder : folders)
        RcloneServer::writeFile(slow.srcDir() + QStringLiteral("/%1/big.bin").arg(folder),
                                QByteArray(size, 'x'));
    const ConnectionInfo connection = slow.connection();
    // The stop itself sees every job end (the monitor asks no status meanwhile): the order in
    // which a job stopped at its very start is reported by rclone as a success.
    JobMonitorTimings timings;
    timings.statusInterval = std::chrono::hours(1);
    MonitorSet set(timings);
    QHash<qint64, int> callbackRuns;
    QHash<qint64, JobGroupInfoPtr> callbackGroups;
    const auto startFollowed = [&](const QString &folder) -> qint64 {
        auto start =
            API::syncCopyJob(QStringLiteral("src:") + folder, QStringLiteral("dst:") + folder,
                             JobGroupType::copy, nullptr, {}, connection);
        const qint64 jobId = QCoro::waitFor(std::move(start));
        JobStatusFetchOptions options;
        options.connection = connection;
        options.onJobFinished = [&, jobId](JobGroupInfoPtr group) -> QCoro::Task<> {
            ++callbackRuns[jobId];
            callbackGroups[jobId] = group;
            co_return;
        };
        QCoro::waitFor(set.monitor.addJobStatusFetch(
            jobId, {QStringLiteral("dst:") + folder}, QStringLiteral("dst:") + folder,
            JobGroupType::copy, QStringLiteral("src:") + folder, options));
        return jobId;
    };
    const auto written = [&](const QString &folder) {
        return QFileInfo(slow.dstDir() + QStringLiteral("/%1/big.bin").arg(folder)).size();
    };
    const qint64 first = startFollowed(folders.at(0));
    const qint64 second = startFollowed(folders.at(1));
    QVERIFY(first > 0 && second > 0);
    QVERIFY(
        waitUntil([&] { return written(folders.at(0)) > 0 && written(folders.at(1)) > 0; }, 30000));

    auto stopping = set.monitor.stopAllJobs(30s);
    QVERIFY(set.monitor.isStoppingAll());
    const qint64 late = startFollowed(folders.at(2));
    QCoro::waitFor(std::move(stopping));
    QVERIFY(waitUntil([&] { return !set.monitor.isRegistered(late); }, 30000));

    for (const qint64 jobId : {first, second, late}) {
        QVERIFY(!set.monitor.isRegistered(jobId));
        QCOMPARE(callbackRuns.value(jobId), 1);
        const QString idString = JobGroupInfo::groupIdString(jobId);
        const JobGroupInfoPtr group = set.groups.getJobGroupInfoNoWait(idString);
        QVERIFY(group);
        QCOMPARE(callbackGroups.value(jobId), group);
        QVERIFY(group->isFinished);
        QVERIFY(group->isCancelJob);
        QVERIFY(group->bytes < size);
        const QString startTime = group->startTime.toString(Qt::ISODateWithMs);
        QVERIFY(waitUntil([&] { return storedGroup(idString, startTime).has_value(); }, 30000));
        const StoredTransferGroup stored = *storedGroup(idString, startTime);
        QVERIFY(stored.group.isCancelJob.valueOr(false));
        QCOMPARE(stored.group.bytes.valueOr(-1), group->bytes);
        const QList<TransferJob> rows = JobTransferNotifier::buildRows({group});
        QCOMPARE(rows.first().getStatusInfo().status, TransferJobStatus::canceled);
    }
    // What the two earlier jobs moved is on record; no file is left cut short under its name.
    for (const qint64 jobId : {first, second})
        QVERIFY(set.groups.getJobGroupInfoNoWait(JobGroupInfo::groupIdString(jobId))->bytes > 0);
    for (const QString &folder : folders)
        QVERIFY2(!QFile::exists(slow.dstDir() + QStringLiteral("/%1/big.bin").arg(folder)),
                 qPrintable(folder));
    QVERIFY(!set.stats.hasJobsRunning());
}

// rclone calls a copy stopped before it moved anything a success: a job still running when the
// stop is sent is recorded as stopped whatever answer follows, whether the stop of a quit or the
// monitor (after a cancel from the transfers list) sees the end; a job that had ended before the
// quit's stop is recorded as it ended, and no stop is sent.
void TestJobMonitor::stoppedJobIsRecordedAsStoppedWhateverRcloneSays_data() {
    QTest::addColumn<bool>("runningAtStop");
    QTest::addColumn<bool>("fromTheList");
    QTest::newRow("quit, running") << true << false;
    QTest::newRow("quit, ended before") << false << false;
    QTest::newRow("cancelled in the list") << true << true;
}

void TestJobMonitor::stoppedJobIsRecordedAsStoppedWhateverRcloneSays() {
    QFETCH(bool, runningAtStop);
    QFETCH(bool, fromTheList);
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(QStringLiteral("job/status"),
                       FakeHttpServer::json(200, statusBody(!runningAtStop)));
    server.setResponse(QStringLiteral("*"), FakeHttpServer::json(200, "{}"));
    connect(&server, &FakeHttpServer::requestReceived, this, [&] {
        if (server.requests().last().path.endsWith("job/stop"))
            server.setResponse(QStringLiteral("job/status"),
                               FakeHttpServer::json(200, statusBody(true)));
    });
    JobMonitorTimings timings = fastTimings();
    // A quit's stop sees the end itself; after a cancel in the list only the monitor asks.
    if (!fromTheList)
        timings.statusInterval = std::chrono::hours(1);
    MonitorSet set(timings);
    int callbackRuns = 0;
    const ConnectionInfo connection = connectionTo(server.url(), QString(), QString());
    JobStatusFetchOptions options;
    options.connection = connection;
    options.onJobFinished = [&](JobGroupInfoPtr) -> QCoro::Task<> {
        ++callbackRuns;
        co_return;
    };
    QCoro::waitFor(set.monitor.addJobStatusFetch(1, {QStringLiteral("dst:a")},
                                                 QStringLiteral("dst:a"), JobGroupType::copy,
                                                 QStringLiteral("src:a"), options));
    QVERIFY(waitUntil([&] { return set.monitor.activeMonitors() == 1; }, 30000));
    const JobGroupInfoPtr group = set.groups.getJobGroupInfoNoWait(QStringLiteral("job/1"));
    QVERIFY(group);
    if (fromTheList) {
        // What the list's cancel does.
        group->isCancelJob = true;
        QCoro::waitFor(API::cancelJob(1, connection));
    } else {
        QCoro::waitFor(set.monitor.stopAllJobs(10s));
    }
    QVERIFY(waitUntil([&] { return !set.monitor.isRegistered(1); }, 30000));

    QCOMPARE(callbackRuns, 1);
    QCOMPARE(server.requestCount(QStringLiteral("job/stop")), runningAtStop ? 1 : 0);
    QVERIFY(group->isFinished);
    QCOMPARE(group->isCancelJob, runningAtStop);
    const TransferJobStatus shown =
        JobTransferNotifier::buildRows({group}).first().getStatusInfo().status;
    QCOMPARE(shown,
             runningAtStop ? TransferJobStatus::canceled : TransferJobStatus::successNoOperation);
}

void TestJobMonitor::stopOtherJobsEndsWhatNobodyFollows() {
    RcloneServer slow;
    QVERIFY(slow.start({QStringLiteral("--bwlimit"), QStringLiteral("1M")}));
    RcloneServer::writeFile(slow.srcDir() + QStringLiteral("/alone/big.bin"),
                            QByteArray(8 * 1024 * 1024, 'x'));
    const ConnectionInfo connection = slow.connection();
    auto start = API::syncCopyJob(QStringLiteral("src:alone"), QStringLiteral("dst:alone"),
                                  JobGroupType::copy, nullptr, {}, connection);
    const qint64 jobId = QCoro::waitFor(std::move(start));
    QVERIFY(jobId > 0);
    const QString target = slow.dstDir() + QStringLiteral("/alone/big.bin");
    QVERIFY(waitUntil([&] { return QFileInfo(target).size() > 0; }, 30000));

    // A finished listing whose output is far larger than any running job's status counts as
    // ended; the copy as running.
    for (int i = 0; i < 3000; ++i)
        RcloneServer::writeFile(slow.srcDir() + QStringLiteral("/listed/file-%1.txt").arg(i), "x");
    int listed = 0;
    slow.call("operations/list", {{"fs", "src:"}, {"remote", "listed"}}, &listed);
    QCOMPARE(listed, 200);
    const QList<qint64> ids = QCoro::waitFor(API::listJobIds(connection));
    QVERIFY(ids.size() >= 2);
    for (qint64 id : ids)
        QCOMPARE(QCoro::waitFor(API::isJobRunning(id, connection)), id == jobId);

    QCoro::waitFor(JobStatusNotifier::stopOtherJobsOnServer(connection, 30s));
    QVERIFY(!QCoro::waitFor(API::isJobRunning(jobId, connection)));
    const JobStatus status = QCoro::waitFor(API::getJobStatus(jobId, connection));
    QVERIFY(status.finished.value_or(false));
    QVERIFY(!status.success.value_or(true));
    QVERIFY(!QFile::exists(target));
}

// A quit stops what its windows have not stopped in time: a window whose copy another's stop
// ended records it as stopped, not as failed with rclone's "context canceled", whether its
// monitor sees the end or its own stop (come too late) does.
void TestJobMonitor::jobStoppedElsewhereIsRecordedAsStopped_data() {
    QTest::addColumn<bool>("ownStopComesLate");
    QTest::newRow("the monitor sees the end") << false;
    QTest::newRow("the window's own stop comes after it") << true;
}

void TestJobMonitor::jobStoppedElsewhereIsRecordedAsStopped() {
    QFETCH(bool, ownStopComesLate);
    RcloneServer slow;
    QVERIFY(slow.start({QStringLiteral("--bwlimit"), QStringLiteral("1M")}));
    RcloneServer::writeFile(slow.srcDir() + QStringLiteral("/copied/big.bin"),
                            QByteArray(8 * 1024 * 1024, 'x'));
    const ConnectionInfo connection = slow.connection();
    JobMonitorTimings timings = fastTimings();
    // Only the window's stop asks for the job's end.
    if (ownStopComesLate)
        timings.statusInterval = std::chrono::hours(1);
    MonitorSet set(timings);
    const qint64 jobId = startFollowedCopy(set, connection, QStringLiteral("copied"));
    QVERIFY(jobId > 0);
    const QString target = slow.dstDir() + QStringLiteral("/copied/big.bin");
    QVERIFY(waitUntil([&] { return QFileInfo(target).size() > 0; }, 30000));

    // The other window's quit, as it stops what is left on the server.
    QCoro::waitFor(JobStatusNotifier::stopOtherJobsOnServer(connection, 30s));
    if (ownStopComesLate)
        QCoro::waitFor(set.monitor.stopAllJobs(10s));
    QVERIFY(waitUntil([&] { return !set.monitor.isRegistered(jobId); }, 30000));

    const JobGroupInfoPtr group =
        set.groups.getJobGroupInfoNoWait(JobGroupInfo::groupIdString(jobId));
    QVERIFY(group);
    QVERIFY(group->isFinished);
    QVERIFY(group->isCancelJob);
    QCOMPARE(JobTransferNotifier::buildRows({group}).first().getStatusInfo().status,
             TransferJobStatus::canceled);
    QVERIFY(!QFile::exists(target));
}

NIMBARA_TEST_MAIN(TestJobMonitor)
#include "test_job_monitor.moc"
