#pragma once

#include "core/base/async_mutex.h"
#include "core/model/connection_info.h"
#include "core/model/stats_item.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

class JobGroupManager;

// One job's latest statistics.
struct JobStatsItemJobId {
    qint64 jobId = 0;
    StatsItem stats;
    bool isExpanded = true;

    bool operator==(const JobStatsItemJobId &other) const = default;
};

// The latest core/stats answer of every job the job monitor follows, one row per job, in the order
// their first answers arrived. This list is the program's view of which server jobs are running:
// the quit check and the channel's "has_jobs_running" answer read hasJobsRunning().
class CoreStatsNotifier : public QObject {
    Q_OBJECT
public:
    explicit CoreStatsNotifier(JobGroupManager *groups, QObject *parent = nullptr);

    static CoreStatsNotifier *instance();

    const QList<JobStatsItemJobId> &state() const { return m_state; }
    bool hasJobsRunning() const { return !m_state.isEmpty() || !m_monitored.isEmpty(); }
    bool isMonitored(qint64 jobId) const { return m_monitored.contains(jobId); }

    // Starts fetching a job's statistics from the server the job runs on.
    void addJob(qint64 jobId, const ConnectionInfo &connection);
    QCoro::Task<> removeJob(qint64 jobId);
    // Fetches and applies the job's statistics; nothing for a job not added (or removed).
    QCoro::Task<> coreStat(qint64 jobId);

    void toggleExpand(qint64 jobId);
    void selectedTransferJobFilter(qint64 jobId);
    // Clears the expanded flag of each of these jobs with a single publish.
    void collapseJobs(const QSet<qint64> &jobIds);

    // Fixed English texts of the dialog for a job the user stopped.
    static QString canceledTitle() { return QStringLiteral("Job Stopped"); }
    static QString canceledMessage(qint64 jobId);

Q_SIGNALS:
    void changed();
    // The first statistics of a job that report errors. The main page shows the network-error
    // dialog: "Job Stopped" when the user stopped it, otherwise the job-error message.
    void jobErrorDialogRequested(qint64 jobId, bool canceled);

private:
    void publish(QList<JobStatsItemJobId> state);

    JobGroupManager *m_groups;
    QList<JobStatsItemJobId> m_state;
    QHash<qint64, ConnectionInfo> m_monitored;
    AsyncMutex m_mutex;
};
