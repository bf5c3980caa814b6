/*
 * Keeps one row of statistics per job and announces a new list with changed() whenever it is
 * replaced. A job is registered with addJob; coreStat then fetches its figures, puts them into its
 * row and passes them on to the job's group, and removeJob drops both registration and row. These
 * last two suspend, so they take turns on m_mutex. The expand and collapse methods never suspend:
 * they change a copy of the list and publish it.
 */
#include "core/jobs/core_stats_notifier.h"

#include "core/base/app_log.h"
#include "core/jobs/job_group_manager.h"
#include "core/rc/api.h"

#include <QPointer>

#include <exception>

CoreStatsNotifier::CoreStatsNotifier(JobGroupManager *groups, QObject *parent)
    : QObject(parent)
    , m_groups(groups) {}

CoreStatsNotifier *CoreStatsNotifier::instance() {
    static CoreStatsNotifier *notifier = new CoreStatsNotifier(JobGroupManager::instance());
    return notifier;
}

QString CoreStatsNotifier::canceledMessage(qint64 jobId) {
    return QStringLiteral("Job %1 was stopped by the user").arg(jobId);
}

void CoreStatsNotifier::addJob(qint64 jobId, const ConnectionInfo &connection) {
    m_monitored.insert(jobId, connection);
}

QCoro::Task<> CoreStatsNotifier::removeJob(qint64 jobId) {
    // Waits for a coreStat in progress. Without the lock its answer could arrive after the removal
    // and append the row again, and hasJobsRunning() would stay true.
    auto locker = co_await m_mutex.lock();
    m_monitored.remove(jobId);
    QList<JobStatsItemJobId> next;
    for (const JobStatsItemJobId &row : m_state) {
        if (row.jobId != jobId)
            next.append(row);
    }
    publish(std::move(next));
}

QCoro::Task<> CoreStatsNotifier::coreStat(qint64 jobId) {
    QPointer<CoreStatsNotifier> self(this);
    auto locker = co_await m_mutex.lock();
    // Tested only once the lock is held, since a removeJob ahead in the queue may have taken the
    // job out meanwhile.
    if (!m_monitored.contains(jobId))
        co_return;
    const auto logFailure = [jobId](const std::exception &error) {
        appLogDebug(QStringLiteral("Error fetching job status for job %1: %2")
                        .arg(jobId)
                        .arg(QString::fromUtf8(error.what())));
    };
    // The early ends sit between try blocks: GCC 12 mis-compiles co_return in a try.
    StatsItem stats;
    bool fetched = false;
    try {
        const ConnectionInfo connection = m_monitored.value(jobId);
        auto statsTask = API::coreStatsJob(jobId, connection);
        stats = co_await std::move(statsTask);
        fetched = true;
    } catch (const std::exception &error) {
        logFailure(error);
    }
    // A failed request (no field at all) keeps the last good statistics rather than zeroing
    // the job's counters.
    if (!fetched || !self || stats.isEmpty())
        co_return;

    JobGroupInfoPtr group;
    try {
        // Copied after the fetch, not before it, so a row expanded or collapsed while the request
        // ran keeps that state. For a known job only the statistics are replaced.
        QList<JobStatsItemJobId> next = m_state;
        bool found = false;
        for (JobStatsItemJobId &row : next) {
            if (row.jobId == jobId) {
                row.stats = stats;
                found = true;
            }
        }
        if (!found)
            next.append(JobStatsItemJobId{jobId, stats, true});
        publish(std::move(next));

        auto lookup = m_groups->getJobGroupInfo(QStringLiteral("job/%1").arg(jobId));
        group = co_await std::move(lookup);
    } catch (const std::exception &error) {
        logFailure(error);
        group.reset();
    }
    if (!self || !group)
        co_return;
    try {
        group->updateStats(stats);
        // The flag sits on the group, so the dialog is requested once however many answers report
        // errors: counts of 0, 2 and 5 in a row emit at the 2 only. Later answers also leave
        // lastError as it was set here.
        if (!group->errorReported && stats.errors.value_or(0) > 0) {
            group->errorReported = true;
            group->lastError = stats.lastError && !stats.lastError->isEmpty()
                                   ? *stats.lastError
                                   : QStringLiteral("Error");
            Q_EMIT jobErrorDialogRequested(jobId, group->isCancelJob);
        }
    } catch (const std::exception &error) {
        logFailure(error);
    }
}

void CoreStatsNotifier::toggleExpand(qint64 jobId) {
    QList<JobStatsItemJobId> next = m_state;
    for (JobStatsItemJobId &row : next) {
        if (row.jobId == jobId)
            row.isExpanded = !row.isExpanded;
    }
    publish(std::move(next));
}

void CoreStatsNotifier::selectedTransferJobFilter(qint64 jobId) {
    QList<JobStatsItemJobId> next = m_state;
    for (JobStatsItemJobId &row : next) {
        if (row.jobId == jobId)
            row.isExpanded = false;
    }
    publish(std::move(next));
}

void CoreStatsNotifier::collapseJobs(const QSet<qint64> &jobIds) {
    QList<JobStatsItemJobId> next = m_state;
    bool changed = false;
    for (JobStatsItemJobId &row : next) {
        if (row.isExpanded && jobIds.contains(row.jobId)) {
            row.isExpanded = false;
            changed = true;
        }
    }
    // With no row changed the copy is dropped and listeners are not woken.
    if (changed)
        publish(std::move(next));
}

void CoreStatsNotifier::publish(QList<JobStatsItemJobId> state) {
    m_state = std::move(state);
    Q_EMIT changed();
}
