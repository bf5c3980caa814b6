#include "core/jobs/job_status_notifier.h"

#include "core/base/app_log.h"
#include "core/base/next_signal.h"
#include "core/jobs/core_stats_notifier.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_group_manager.h"
#include "core/model/transferred_item.h"
#include "core/model/transferring_item.h"
#include "core/rc/api.h"
#include "core/rc/api_call_log.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

namespace {

QString errorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// A coarse timer may fire up to 5% early: a pass woken 950 ms into its one-second pause would
// find the status not yet due and cost the job a whole further second. Tops up what was cut short.
QCoro::Task<> pauseFor(std::chrono::milliseconds duration) {
    QElapsedTimer clock;
    clock.start();
    auto sleeping = QCoro::sleepFor(duration);
    co_await std::move(sleeping);
    while (clock.elapsed() < duration.count()) {
        const std::chrono::milliseconds rest(duration.count() - clock.elapsed());
        auto topUp = QCoro::sleepFor(rest);
        co_await std::move(topUp);
    }
}

// Whether the files reported for a job are all through (moved whole or failed): its end is near.
bool allFilesDone(const JobGroupInfo &group) {
    if (group.transferredByName.isEmpty() && group.transferredList.isEmpty())
        return false;
    const auto through = [](const TransferredItem &file) {
        return !file.error.value_or(QString()).isEmpty() ||
               file.completed_at.value_or(QString()).size() > 0 ||
               (file.bytes.value_or(0) == file.size.value_or(-1));
    };
    return std::all_of(group.transferredByName.begin(), group.transferredByName.end(), through) &&
           std::all_of(group.transferredList.begin(), group.transferredList.end(), through);
}

// The call log's entry of the request that started the job says how the job ended.
void logJobEnd(qint64 jobId, const std::optional<ConnectionInfo> &connection,
               OperationStatus status, const QString &reason = {}) {
    const QString server = connection ? connection->remoteAddress : QString();
    apiCallLogProvider()->endJob(server, jobId, status,
                                 status == OperationStatus::success
                                     ? QString()
                                     : QStringLiteral("Job %1: %2").arg(jobId).arg(reason));
}

const QString kStoppedByUser = QStringLiteral("Stopped by user.");

// rclone's answer for a job that a stop ended: ours, or another window's as the program quits
// (which stops what a window did not stop in time). The job did not fail: it was stopped.
bool endedByAStop(const JobStatus &status) {
    return status.finished.value_or(false) && !status.success.value_or(false) && status.startTime &&
           status.error.value_or(QString()).contains(QLatin1String("context canceled"));
}

// How a finished job's status answer reads in the call log.
void logFinishedJob(qint64 jobId, const std::optional<ConnectionInfo> &connection,
                    const JobStatus &status, const JobGroupInfoPtr &group) {
    // Without the job's start time the answer is not about the job (the server forgot it).
    if (!status.startTime) {
        logJobEnd(jobId, connection, OperationStatus::exception,
                  status.error.value_or(QStringLiteral("the server has no record of the job")));
        return;
    }
    if (group && group->isCancelJob) {
        logJobEnd(jobId, connection, OperationStatus::failed, kStoppedByUser);
        return;
    }
    if (status.success.value_or(false)) {
        logJobEnd(jobId, connection, OperationStatus::success);
        return;
    }
    QString reason = status.error.value_or(QString());
    if (reason.isEmpty() && group)
        reason = group->lastError;
    logJobEnd(jobId, connection, OperationStatus::failed,
              reason.isEmpty() ? QStringLiteral("Error") : reason);
}

} // namespace

JobStatusNotifier::JobStatusNotifier(JobGroupManager *groups, CoreStatsNotifier *stats,
                                     CoreTransferredNotifier *transferred,
                                     JobMonitorTimings timings, QObject *parent)
    : QObject(parent)
    , m_groups(groups)
    , m_stats(stats)
    , m_transferred(transferred)
    , m_timings(timings) {}

JobStatusNotifier::~JobStatusNotifier() {
    if (m_timer)
        m_timer->stop();
}

JobStatusNotifier *JobStatusNotifier::instance() {
    static JobStatusNotifier *notifier =
        new JobStatusNotifier(JobGroupManager::instance(), CoreStatsNotifier::instance(),
                              CoreTransferredNotifier::instance());
    return notifier;
}

QCoro::Task<> JobStatusNotifier::addJobStatusFetch(qint64 jobId, QStringList pathsToRefresh,
                                                   QString dstRemote, JobGroupType jobGroupType,
                                                   QString srcRemote, Options options) {
    if (jobId < 1) {
        appLogDebug(QStringLiteral("Job id %1 is not followed").arg(jobId));
        co_return;
    }
    QPointer<JobStatusNotifier> self(this);
    const std::optional<ConnectionInfo> connection =
        options.connection ? options.connection : API::selectedConnection();

    if (options.replacesInPlace)
        m_replacesInPlace.insert(jobId);
    // Not awaited: the registry's lock orders it before the loop's first read.
    m_groups->addOrUpdateJobGroupInfo(
        dstRemote, options.jobGroupVisible, JobGroupInfo::groupIdString(jobId), jobGroupType,
        options.srcPath, srcRemote, QDateTime::currentDateTime(), options.savedJobId);

    {
        auto locker = co_await m_queueMutex.lock();
        if (!self)
            co_return;
        if (m_jobPaths.contains(jobId)) {
            QStringList &paths = m_jobPaths[jobId];
            for (const QString &path : pathsToRefresh) {
                if (!paths.contains(path))
                    paths.append(path);
            }
        } else {
            QStringList paths;
            for (const QString &path : pathsToRefresh) {
                if (!paths.contains(path))
                    paths.append(path);
            }
            // Every job that names a folder publishes it at its own end, also when another job
            // on it ended first: that job's reload showed this one's files as they were then.
            m_jobPaths.insert(jobId, paths);
            if (options.onJobFinished)
                m_onFinishedCallbacks.insert(jobId, options.onJobFinished);
            m_connections.insert(jobId, connection);
        }
    }

    if (m_stats)
        m_stats->addJob(jobId, connection.value_or(ConnectionInfo()));

    {
        auto locker = co_await m_queueMutex.lock();
        if (!self)
            co_return;
        // One loop per job id at a time.
        if (!m_jobQueue.contains(jobId) && !m_monitoring.contains(jobId))
            m_jobQueue.append(jobId);
    }

    co_await startTimer();
    // The program is ending: a job that starts now would be cut off with it. Awaited and counted,
    // so that the stop of all waits until this one is recorded too.
    if (self && m_stoppingAll) {
        ++m_lateStops;
        auto stop = stopJob(jobId, m_stopDeadline);
        co_await std::move(stop);
        if (self) {
            --m_lateStops;
            if (m_lateStops == 0 && m_pendingStarts == 0)
                Q_EMIT startsSettled();
        }
    }
}

void JobStatusNotifier::endStart() {
    if (m_pendingStarts > 0)
        --m_pendingStarts;
    if (m_pendingStarts == 0 && m_lateStops == 0)
        Q_EMIT startsSettled();
}

QCoro::Task<> JobStatusNotifier::startTimer() {
    QPointer<JobStatusNotifier> self(this);
    auto locker = co_await m_timerMutex.lock();
    if (!self || m_timer)
        co_return;
    m_timer = new QTimer(this);
    m_timer->setInterval(m_timings.tick);
    connect(m_timer, &QTimer::timeout, this, [this] { queueStep(); });
    m_timer->start();
}

QCoro::Task<> JobStatusNotifier::queueStep() {
    QPointer<JobStatusNotifier> self(this);
    while (true) {
        qint64 jobId = 0;
        {
            auto locker = co_await m_queueMutex.lock();
            if (!self || m_activeMonitors >= kMaxActiveMonitors || m_jobQueue.isEmpty())
                co_return;
            jobId = m_jobQueue.takeFirst();
            m_monitoring.insert(jobId);
            ++m_activeMonitors;
            Q_EMIT activeMonitorsChanged(m_activeMonitors);
        }
        runLoop(jobId);
    }
}

QCoro::Task<> JobStatusNotifier::runLoop(qint64 jobId) {
    QPointer<JobStatusNotifier> self(this);
    bool finished = false;
    try {
        finished = co_await monitorJob(jobId);
    } catch (...) {
        // monitorJob catches its own failures; anything reaching here ends only this loop.
    }
    if (!self)
        co_return;
    {
        auto locker = co_await m_queueMutex.lock();
        if (!self)
            co_return;
        m_monitoring.remove(jobId);
        --m_activeMonitors;
        Q_EMIT activeMonitorsChanged(m_activeMonitors);
    }
    Q_EMIT jobEnded(jobId, finished);
    queueStep();
}

QCoro::Task<bool> JobStatusNotifier::monitorJob(qint64 jobId) {
    QPointer<JobStatusNotifier> self(this);
    QElapsedTimer sinceStatus;
    sinceStatus.start();
    auto lookup = m_groups->getJobGroupInfo(JobGroupInfo::groupIdString(jobId));
    JobGroupInfoPtr group = co_await std::move(lookup);
    int failedPasses = 0;
    // This loop has claimed the job's completion.
    bool claimed = false;
    // Set where a pass ends the monitoring: returning from inside a try block is mis-compiled
    // by GCC 12, so those exits leave the loop and return after it.
    std::optional<bool> done;

    while (true) {
        if (!self)
            co_return false;
        bool tracked = false;
        try {
            tracked = m_jobPaths.contains(jobId);
        } catch (const std::exception &error) {
            appLogDebug(QStringLiteral("Critical error while monitoring job %1: %2")
                            .arg(jobId)
                            .arg(QString::fromUtf8(error.what())));
            co_return false;
        }
        if (!tracked)
            co_return false;
        const std::optional<ConnectionInfo> connection = m_connections.value(jobId);

        std::exception_ptr failure;
        try {
            const bool followsFiles =
                !group || !JobGroupTypes::skipsTransferredWhileRunning(group->jobGroupType);
            bool filesDone = false;
            if (followsFiles && m_transferred) {
                // Awaited, so that the status asked next is never older than the files shown.
                auto files = m_transferred->coreTransferred(jobId, connection);
                try {
                    co_await std::move(files);
                } catch (...) {
                    // Files are shown again on the next pass; the status decides the job's end.
                }
                if (!self) {
                    done = false;
                    break;
                }
                filesDone = group && allFilesDone(*group);
            }

            // Every file shown done: the job's end is asked at once, so its row follows them.
            if (filesDone || sinceStatus.elapsed() >= m_timings.statusInterval.count()) {
                auto statusTask = API::getJobStatus(jobId, connection);
                const JobStatus status = co_await std::move(statusTask);
                // Ended meanwhile (its server died): the answer is no longer about this job.
                if (!self || !m_jobPaths.contains(jobId)) {
                    done = false;
                    break;
                }
                if (group && status.startTime && group->serverStartTime.isEmpty())
                    group->serverStartTime = *status.startTime;
                if (status.finished.value_or(false)) {
                    // A stop under way completes it itself.
                    if (!claimCompletion(jobId)) {
                        done = false;
                        break;
                    }
                    claimed = true;
                    if (group) {
                        group->isFinished = true;
                        // Together with the end: a row drawn while the end is being recorded
                        // must not read as done before the completion step has run.
                        markCompletionPending(jobId, group);
                        if (endedByAStop(status) || m_stoppedByUser.contains(jobId))
                            group->isCancelJob = true;
                        // Only an answer about the job itself (it carries the job's start time)
                        // says the job failed; a refused status request does not.
                        if (!status.success.value_or(false) && status.startTime) {
                            group->failedByStatus = true;
                        }
                        // Stopped while running: rclone may still call it a success (a copy
                        // stopped before it moved anything).
                        if (group->isCancelJob && status.startTime) {
                            group->failedByStatus = true;
                            if (group->lastError.isEmpty())
                                group->lastError = status.error.value_or(QString()).isEmpty()
                                                       ? QStringLiteral("context canceled")
                                                       : *status.error;
                        }
                    }
                    if (m_stats)
                        co_await m_stats->coreStat(jobId);
                    if (!self) {
                        done = false;
                        break;
                    }
                    logFinishedJob(jobId, connection, status, group);
                    if (group && group->failedByStatus) {
                        // Counted as an error so that the stored group reads back as failed.
                        if (group->errors < 1)
                            group->errors = 1;
                        if (group->lastError.isEmpty())
                            group->lastError = status.error.value_or(QStringLiteral("Error"));
                    }
                    // A file that failed after this pass read the files is named before the
                    // completion step looks for what the job left short.
                    if (group && group->errors >= 1 && followsFiles && m_transferred) {
                        auto files = m_transferred->coreTransferred(jobId, connection);
                        try {
                            co_await std::move(files);
                        } catch (...) {
                        }
                        if (!self) {
                            done = false;
                            break;
                        }
                    }
                    // The list shows the end now; the completion step may take its time.
                    if (group && m_transferred) {
                        auto shown = m_transferred->showGroup(group);
                        co_await std::move(shown);
                        if (!self) {
                            done = false;
                            break;
                        }
                    }
                    auto completion = completeJob(jobId, group);
                    co_await std::move(completion);
                    if (!self) {
                        done = true;
                        break;
                    }
                    co_await unregister(jobId);
                    if (m_stats)
                        co_await m_stats->removeJob(jobId);
                    // Awaited: once the loop has ended, the job is on record (a quit relies on
                    // it).
                    if (m_transferred) {
                        auto save = m_transferred->coreTransferred(jobId, connection, true);
                        co_await std::move(save);
                    }
                    if (self)
                        m_completing.remove(jobId);
                    done = true;
                    break;
                }
                if (m_stats)
                    m_stats->coreStat(jobId);
                failedPasses = 0;
                sinceStatus.restart();
            }
        } catch (...) {
            failure = std::current_exception();
        }

        if (failure) {
            // The next pass completes it again (a failed callback is not called twice).
            if (claimed) {
                m_completing.remove(jobId);
                claimed = false;
            }
            try {
                ++failedPasses;
                appLogDebug(QStringLiteral("Error fetching job status for job %1: %2 (Error "
                                           "count: %3)")
                                .arg(jobId)
                                .arg(errorText(failure))
                                .arg(failedPasses));
                if (failedPasses >= kMaxFailedPasses) {
                    // Given up: its completion step will not run.
                    if (group)
                        group->completionPending = false;
                    logJobEnd(jobId, connection, OperationStatus::exception,
                              QStringLiteral("its status could not be read: ") +
                                  errorText(failure));
                    co_await unregister(jobId);
                    if (m_stats)
                        co_await m_stats->removeJob(jobId);
                    done = false;
                    break;
                }
            } catch (const std::exception &error) {
                appLogDebug(QStringLiteral("Critical error while monitoring job %1: %2")
                                .arg(jobId)
                                .arg(QString::fromUtf8(error.what())));
                co_return false;
            }
            continue; // straight into the next pass
        }

        auto pause = pauseFor(m_timings.pause);
        co_await std::move(pause);
    }
    co_return done.value_or(false);
}

bool JobStatusNotifier::followsRunOf(qint64 savedJobId) const {
    for (auto it = m_jobPaths.cbegin(); it != m_jobPaths.cend(); ++it) {
        const JobGroupInfoPtr group =
            m_groups->getJobGroupInfoNoWait(JobGroupInfo::groupIdString(it.key()));
        if (group && group->savedJobId == savedJobId && !group->isFinished)
            return true;
    }
    return false;
}

QStringList JobStatusNotifier::filesAStopWouldCut(const QList<qint64> &jobIds) const {
    QStringList files;
    for (qint64 jobId : jobIds) {
        if (!m_replacesInPlace.contains(jobId))
            continue;
        const JobGroupInfoPtr group =
            m_groups->getJobGroupInfoNoWait(JobGroupInfo::groupIdString(jobId));
        if (group && !group->isFinished)
            files.append(group->unsettledFiles.keys());
    }
    files.sort();
    files.removeDuplicates();
    return files;
}

void JobStatusNotifier::markCompletionPending(qint64 jobId, const JobGroupInfoPtr &group) const {
    if (group && m_onFinishedCallbacks.contains(jobId))
        group->completionPending = true;
}

QCoro::Task<> JobStatusNotifier::completeJob(qint64 jobId, JobGroupInfoPtr group) {
    QPointer<JobStatusNotifier> self(this);
    // Also when the step fails or the monitor goes: the row must not wait for it forever.
    const auto settled = qScopeGuard([group] {
        if (group)
            group->completionPending = false;
    });
    auto locker = co_await m_queueMutex.lock();
    if (!self)
        co_return;
    if (m_onFinishedCallbacks.contains(jobId)) {
        // Removed before the call: a callback that fails is not called a second time.
        FinishedCallback callback = m_onFinishedCallbacks.take(jobId);
        auto done = callback(group);
        co_await std::move(done);
        if (!self)
            co_return;
        // What the step changed shows at once, not only once the job's files are read again.
        if (group && group->completionPending) {
            if (m_transferred) {
                auto shown = m_transferred->showGroup(group, true);
                co_await std::move(shown);
                if (!self)
                    co_return;
            } else {
                group->completionPending = false;
            }
        }
    }
    if (m_jobPaths.contains(jobId))
        publishLater(m_jobPaths.value(jobId));
}

QCoro::Task<> JobStatusNotifier::unregister(qint64 jobId) {
    QPointer<JobStatusNotifier> self(this);
    auto locker = co_await m_queueMutex.lock();
    if (!self)
        co_return;
    m_jobPaths.remove(jobId);
    m_onFinishedCallbacks.remove(jobId);
    m_connections.remove(jobId);
    m_stoppedByUser.remove(jobId);
}

QCoro::Task<> JobStatusNotifier::failJobsOnServer(QString remoteAddress, QString reason) {
    QPointer<JobStatusNotifier> self(this);
    QList<qint64> jobs;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (it.value() && it.value()->remoteAddress == remoteAddress)
            jobs.append(it.key());
    }
    for (qint64 jobId : std::as_const(jobs)) {
        if (!m_jobPaths.contains(jobId) || !claimCompletion(jobId))
            continue;
        appLogError(QStringLiteral("Job %1 failed: %2").arg(jobId).arg(reason));
        logJobEnd(jobId, m_connections.value(jobId), OperationStatus::failed, reason);
        // What it was transferring when the server went: each such file is left incomplete.
        QList<TransferredItem> unfinished;
        if (m_stats) {
            for (const JobStatsItemJobId &row : m_stats->state()) {
                if (row.jobId != jobId || !row.stats.transferring)
                    continue;
                for (const TransferringItem &file : *row.stats.transferring) {
                    TransferredItem item;
                    item.name = file.name;
                    item.size = file.size;
                    item.bytes = file.bytes.value_or(0);
                    item.error = reason;
                    item.checked = false;
                    item.group = JobGroupInfo::groupIdString(jobId);
                    unfinished.append(item);
                }
            }
        }
        auto lookup = m_groups->getJobGroupInfo(JobGroupInfo::groupIdString(jobId));
        JobGroupInfoPtr group = co_await std::move(lookup);
        if (!self)
            co_return;
        auto forget = unregisterKeepingPaths(jobId);
        const QStringList paths = co_await std::move(forget);
        if (!self)
            co_return;
        if (group) {
            group->isFinished = true;
            group->failedByStatus = true;
            if (group->errors < 1)
                group->errors = 1;
            group->lastError = reason;
            for (const TransferredItem &item : std::as_const(unfinished))
                group->putTransferred(item);
            if (m_transferred) {
                auto shown = m_transferred->showGroup(group);
                co_await std::move(shown);
                if (!self)
                    co_return;
            }
        }
        auto completion = completeFailedJob(jobId, group, paths);
        co_await std::move(completion);
        if (!self)
            co_return;
        if (m_stats) {
            auto removal = m_stats->removeJob(jobId);
            co_await std::move(removal);
        }
        if (group && m_transferred) {
            auto store = m_transferred->storeFailedGroup(group);
            co_await std::move(store);
        }
        if (!self)
            co_return;
        m_completing.remove(jobId);
    }
}

bool JobStatusNotifier::claimCompletion(qint64 jobId) {
    if (m_completing.contains(jobId))
        return false;
    m_completing.insert(jobId);
    return true;
}

QCoro::Task<> JobStatusNotifier::stopByUser(qint64 jobId) {
    // Also for a group not made yet: whoever completes the job records it as stopped.
    m_stoppedByUser.insert(jobId);
    if (m_groups) {
        if (JobGroupInfoPtr group =
                m_groups->getJobGroupInfoNoWait(JobGroupInfo::groupIdString(jobId)))
            group->isCancelJob = true;
    }
    auto stop = API::cancelJob(jobId, connectionOf(jobId));
    co_await std::move(stop);
}

QCoro::Task<> JobStatusNotifier::stopAllJobs(std::chrono::milliseconds limit) {
    QPointer<JobStatusNotifier> self(this);
    m_stoppingAll = true;
    m_stopDeadline = QDeadlineTimer(limit);
    QList<qint64> jobs = m_jobPaths.keys();
    std::sort(jobs.begin(), jobs.end());
    if (!jobs.isEmpty())
        appLogInfo(QStringLiteral("Stopping %1 running job(s)").arg(jobs.size()));
    // All at once: each waits for its own server's answers.
    std::vector<QCoro::Task<>> stops;
    for (qint64 jobId : std::as_const(jobs))
        stops.push_back(stopJob(jobId, m_stopDeadline));
    for (QCoro::Task<> &stop : stops) {
        co_await std::move(stop);
        if (!self)
            co_return;
    }
    // A start the server may have taken already but that is not registered yet.
    while (self && (m_pendingStarts > 0 || m_lateStops > 0) && !m_stopDeadline.hasExpired()) {
        appLogInfo(QStringLiteral("Waiting for %1 job start(s) to be recorded")
                       .arg(m_pendingStarts + m_lateStops));
        auto settled = nextSignal(
            this, &JobStatusNotifier::startsSettled,
            std::chrono::milliseconds(std::max<qint64>(1, m_stopDeadline.remainingTime())));
        co_await std::move(settled);
    }
}

QList<qint64> JobStatusNotifier::jobsOnServer(const QString &remoteAddress) const {
    QList<qint64> jobs;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        // A job without a connection of its own runs on the selected server.
        const QString address = it.value() ? it.value()->remoteAddress : API::serverURL();
        if (address == remoteAddress && m_jobPaths.contains(it.key()))
            jobs.append(it.key());
    }
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

QCoro::Task<> JobStatusNotifier::stopJobsOnServer(QString remoteAddress,
                                                  std::chrono::milliseconds limit) {
    QPointer<JobStatusNotifier> self(this);
    const QDeadlineTimer deadline(limit);
    const QList<qint64> jobs = jobsOnServer(remoteAddress);
    if (!jobs.isEmpty())
        appLogInfo(
            QStringLiteral("Stopping %1 job(s) before their server restarts").arg(jobs.size()));
    std::vector<QCoro::Task<>> stops;
    for (qint64 jobId : jobs)
        stops.push_back(stopJob(jobId, deadline));
    for (QCoro::Task<> &stop : stops) {
        co_await std::move(stop);
        if (!self)
            co_return;
    }
}

QCoro::Task<> JobStatusNotifier::stopJob(qint64 jobId, QDeadlineTimer deadline) {
    QPointer<JobStatusNotifier> self(this);
    auto lookup = m_groups->getJobGroupInfo(JobGroupInfo::groupIdString(jobId));
    JobGroupInfoPtr group = co_await std::move(lookup);
    if (!self || !m_jobPaths.contains(jobId))
        co_return;
    const std::optional<ConnectionInfo> connection = m_connections.value(jobId);
    // Asked before the stop: only a job that has ended by now ended on its own. rclone reports a
    // copy stopped before it moved anything as a success, so what it says after the stop cannot
    // tell the two apart.
    auto before = API::getJobStatus(jobId, connection);
    JobStatus status = co_await std::move(before);
    if (!self || !m_jobPaths.contains(jobId))
        co_return;
    // Only an answer about the job itself (it carries its start time) says it has ended; a
    // refused or failed request still gets the stop sent.
    bool ended = status.finished.value_or(false) && status.startTime;
    const bool stopped = !ended;
    if (stopped && m_stats) {
        // The totals while the files are still in flight: rclone drops a stopped file from them,
        // and a quit early in a copy would store what was moved as its total.
        auto totals = m_stats->coreStat(jobId);
        co_await std::move(totals);
        if (!self || !m_jobPaths.contains(jobId))
            co_return;
    }
    if (stopped) {
        // Marked first, so that whoever completes the job records it as stopped.
        if (group)
            group->isCancelJob = true;
        auto stop = API::cancelJob(jobId, connection);
        co_await std::move(stop);
    }

    while (stopped && self && !deadline.hasExpired() && m_jobPaths.contains(jobId) &&
           !m_completing.contains(jobId)) {
        auto ask = API::getJobStatus(jobId, connection);
        status = co_await std::move(ask);
        if (status.finished.value_or(false)) {
            ended = true;
            break;
        }
        auto pause = QCoro::sleepFor(m_timings.stopPoll);
        co_await std::move(pause);
    }
    if (!self)
        co_return;
    if (m_completing.contains(jobId)) {
        auto loopEnd = waitForLoopEnd(jobId, deadline);
        co_await std::move(loopEnd);
        co_return;
    }
    if (!m_jobPaths.contains(jobId) || !claimCompletion(jobId))
        co_return;

    const bool succeeded = !stopped && status.success.value_or(false);
    // Ended before this stop, by another's (a quit stops the jobs its windows left running).
    const bool stoppedElsewhere = !stopped && endedByAStop(status);
    if (succeeded)
        logJobEnd(jobId, connection, OperationStatus::success);
    else
        logJobEnd(jobId, connection, OperationStatus::failed,
                  stopped || stoppedElsewhere ? kStoppedByUser
                                              : status.error.value_or(QStringLiteral("Error")));
    if (group) {
        group->isFinished = true;
        markCompletionPending(jobId, group);
        if (!stopped) {
            // It had ended before the stop: recorded as it ended.
            group->isCancelJob = stoppedElsewhere;
        }
        if (!succeeded) {
            group->failedByStatus = true;
            if (group->errors < 1)
                group->errors = 1;
            if (group->lastError.isEmpty())
                group->lastError = status.error.value_or(QString());
            if (group->lastError.isEmpty())
                group->lastError =
                    stopped ? QStringLiteral("context canceled") : QStringLiteral("Error");
        }
    }
    // What it moved: the server's last figures while it still answers.
    if (ended && m_stats) {
        auto stats = m_stats->coreStat(jobId);
        co_await std::move(stats);
        if (!self)
            co_return;
    }
    if (group && m_transferred) {
        auto shown = m_transferred->showGroup(group);
        co_await std::move(shown);
        if (!self)
            co_return;
    }
    auto completion = completeJob(jobId, group);
    co_await std::move(completion);
    if (!self)
        co_return;
    co_await unregister(jobId);
    if (m_stats) {
        auto removal = m_stats->removeJob(jobId);
        co_await std::move(removal);
    }
    if (self && m_transferred) {
        if (ended) {
            auto save = m_transferred->coreTransferred(jobId, connection, true);
            co_await std::move(save);
        } else if (group) {
            auto save = m_transferred->storeFailedGroup(group);
            co_await std::move(save);
        }
    }
    if (self)
        m_completing.remove(jobId);
}

QCoro::Task<> JobStatusNotifier::stopOtherJobsOnServer(std::optional<ConnectionInfo> connection,
                                                       std::chrono::milliseconds limit,
                                                       std::chrono::milliseconds poll) {
    const QDeadlineTimer deadline(limit);
    auto list = API::listJobIds(connection);
    const QList<qint64> known = co_await std::move(list);
    // Asked all at once: the list holds every call since the server started, listings too, whose
    // outputs are not read. A listing still running is left to end with the server: stopping it
    // cleans up nothing, and waiting for it held a quit for as long as a large folder took.
    std::vector<QCoro::Task<std::optional<QString>>> asks;
    for (qint64 jobId : known)
        asks.push_back(API::runningJobGroup(jobId, connection));
    QList<qint64> running;
    for (std::size_t i = 0; i < asks.size(); ++i) {
        const std::optional<QString> group = co_await std::move(asks[i]);
        if (group && *group != QLatin1String(API::kListingGroup))
            running.append(known.at(qsizetype(i)));
    }
    if (running.isEmpty())
        co_return;
    appLogInfo(QStringLiteral("Stopping %1 more job(s) on the server").arg(running.size()));
    for (qint64 jobId : std::as_const(running)) {
        auto stop = API::cancelJob(jobId, connection);
        co_await std::move(stop);
    }
    while (!running.isEmpty() && !deadline.hasExpired()) {
        auto ask = API::isJobRunning(running.first(), connection);
        // A job the server no longer answers for has ended as far as it can tell.
        if (!co_await std::move(ask)) {
            running.removeFirst();
            continue;
        }
        auto pause = QCoro::sleepFor(poll);
        co_await std::move(pause);
    }
}

QCoro::Task<> JobStatusNotifier::waitForLoopEnd(qint64 jobId, QDeadlineTimer deadline) {
    QPointer<JobStatusNotifier> self(this);
    while (self && m_monitoring.contains(jobId) && !deadline.hasExpired()) {
        const auto left = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        auto ended = nextSignal(this, &JobStatusNotifier::jobEnded, left);
        co_await std::move(ended);
    }
}

QCoro::Task<QStringList> JobStatusNotifier::unregisterKeepingPaths(qint64 jobId) {
    QPointer<JobStatusNotifier> self(this);
    auto locker = co_await m_queueMutex.lock();
    if (!self)
        co_return QStringList();
    const QStringList paths = m_jobPaths.value(jobId);
    m_jobPaths.remove(jobId);
    m_connections.remove(jobId);
    m_stoppedByUser.remove(jobId);
    co_return paths;
}

QCoro::Task<> JobStatusNotifier::completeFailedJob(qint64 jobId, JobGroupInfoPtr group,
                                                   QStringList paths) {
    QPointer<JobStatusNotifier> self(this);
    auto locker = co_await m_queueMutex.lock();
    if (!self)
        co_return;
    if (m_onFinishedCallbacks.contains(jobId)) {
        FinishedCallback callback = m_onFinishedCallbacks.take(jobId);
        std::exception_ptr failure;
        try {
            auto done = callback(group);
            co_await std::move(done);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            appLogDebug(QStringLiteral("Completion of failed job %1: %2")
                            .arg(jobId)
                            .arg(errorText(failure)));
        if (!self)
            co_return;
    }
    // Whatever it changed so far is worth a fresh look.
    publishLater(paths);
}

void JobStatusNotifier::publishLater(QStringList paths) {
    if (paths.isEmpty())
        return;
    QTimer::singleShot(m_timings.publishDelay, this, [this, paths] {
        for (const QString &path : paths) {
            Q_EMIT folderPublished(path);
            QList<JobStatusItem> next = m_state;
            next.append(JobStatusItem{path});
            publish(std::move(next));
        }
    });
}

void JobStatusNotifier::removePathAfterDelay(const QString &path) {
    QTimer::singleShot(m_timings.withdrawDelay, this, [this, path] {
        QList<JobStatusItem> next;
        for (const JobStatusItem &item : m_state) {
            if (item.path != path)
                next.append(item);
        }
        publish(std::move(next));
    });
}

void JobStatusNotifier::publish(QList<JobStatusItem> state) {
    m_state = std::move(state);
    Q_EMIT changed();
}
