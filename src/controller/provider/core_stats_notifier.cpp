/*
 * Holds the latest statistics of the monitored jobs as a list of rows and signals changed()
 * whenever that list is replaced. A job is registered with addJob(), coreStat() fetches its
 * numbers once per call and passes them on to the job's group, and removeJob() ends the
 * monitoring. coreStat() and removeJob() share a mutex that is held across the requests, so
 * fetches for different jobs also run one after another.
 */
#include "controller/provider/core_stats_notifier.h"

#include "controller/api.h"
#include "controller/job_group_manager.h"
#include "util/app_log.h"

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
    return QStringLiteral("Job %1 was canceled by user").arg(jobId);
}

void CoreStatsNotifier::addJob(qint64 jobId, const ConnectionInfo &connection) {
    m_monitored.insert(jobId, connection);
}

// Waiting for the mutex lets a running coreStat() finish first; otherwise its late answer could
// put the removed row back.
QCoro::Task<> CoreStatsNotifier::removeJob(qint64 jobId) {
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
    try {
        // Asked only under the lock, since the job may have been removed while this call waited
        // its turn.
        if (!m_monitored.contains(jobId))
            co_return;
        const ConnectionInfo connection = m_monitored.value(jobId);
        auto statsTask = API::coreStatsJob(jobId, connection);
        const StatsItem stats = co_await std::move(statsTask);
        if (!self)
            co_return;
        // A failed request (no field at all) keeps the last good statistics rather than zeroing
        // the job's counters.
        if (stats.isEmpty())
            co_return;

        // Copied after the request, because toggleExpand() changes the rows without the mutex and
        // a copy from before would undo that.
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
        JobGroupInfoPtr group = co_await std::move(lookup);
        if (!self || !group)
            co_return;
        group->updateStats(stats);
        // errorReported keeps the signal from repeating: error counts of 0, 2 and 5 on three calls
        // emit it at 2 only.
        if (!group->errorReported && stats.errors.value_or(0) > 0) {
            group->errorReported = true;
            group->lastError = stats.lastError && !stats.lastError->isEmpty()
                                   ? *stats.lastError
                                   : QStringLiteral("Error");
            Q_EMIT jobErrorDialogRequested(jobId, group->isCancelJob);
        }
    } catch (const std::exception &error) {
        appLogDebug(QStringLiteral("Error fetching job status for job %1: %2")
                        .arg(jobId)
                        .arg(QString::fromUtf8(error.what())));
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

// Collapses the job's row and filters nothing; an unknown id changes no row but still emits
// changed().
void CoreStatsNotifier::selectedTransferJobFilter(qint64 jobId) {
    QList<JobStatsItemJobId> next = m_state;
    for (JobStatsItemJobId &row : next) {
        if (row.jobId == jobId)
            row.isExpanded = false;
    }
    publish(std::move(next));
}

void CoreStatsNotifier::publish(QList<JobStatsItemJobId> state) {
    // Stored before the signal, so a slot reading the rows sees the new ones.
    m_state = std::move(state);
    Q_EMIT changed();
}
