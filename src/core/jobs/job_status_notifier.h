#pragma once

#include "core/base/async_mutex.h"
#include "core/model/connection_info.h"
#include "core/model/job_group_info.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class CoreStatsNotifier;
class CoreTransferredNotifier;
class JobGroupManager;
class QTimer;

// One published folder: a folder whose listing a finished job changed ("remote:path", or "/:"
// followed by a local folder).
struct JobStatusItem {
    QString path;

    bool operator==(const JobStatusItem &other) const = default;
};

// The monitor's rhythm. Tests may shorten it; production keeps the defaults.
struct JobMonitorTimings {
    std::chrono::milliseconds tick{1000};           // moving queued jobs into monitoring
    std::chrono::milliseconds pause{1000};          // between two passes of one job
    std::chrono::milliseconds statusInterval{1000}; // least time between two job/status calls
    std::chrono::milliseconds publishDelay{500};    // finish to publishing its folders
    std::chrono::milliseconds withdrawDelay{1000};  // a view has seen a folder to withdrawing it
    std::chrono::milliseconds stopPoll{50};         // between two job/status calls of a stop
};

// Runs under the monitor's queue lock once the job has finished: it must not wait for a
// registration of its own. Receives the job's group, or null when it had none.
using JobFinishedCallback = std::function<QCoro::Task<>(JobGroupInfoPtr)>;

// The optional parts of a job registration.
struct JobStatusFetchOptions {
    bool jobGroupVisible = true;
    JobFinishedCallback onJobFinished;
    QString srcPath;
    // The server the job was started on; the selected connection when absent.
    std::optional<ConnectionInfo> connection;
    // The saved job whose run started the server job; set on its group at registration.
    std::optional<qint64> savedJobId;
    // The job writes replaced files in place, with no earlier version kept aside (two-way runs):
    // a stop cuts what it is writing, and the stop question names those files.
    bool replacesInPlace = false;
};

// Follows every registered server job to its end. Registered jobs wait in a queue; a periodic
// tick moves them into monitoring, at most four at a time, and each monitored job is polled in a
// loop of its own on the server it was started on. When a job ends its callback runs, its group
// and files are stored, and its folders to refresh are published (the state) for the explorer
// views, which withdraw each folder once they have reloaded it.
//
//     co_await JobStatusNotifier::instance()->addJobStatusFetch(
//         jobId, {"dst:photos"}, "dst:photos", JobGroupType::copy, "src:photos");
class JobStatusNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxActiveMonitors = 4;
    static constexpr int kMaxFailedPasses = 3;

    using FinishedCallback = JobFinishedCallback;

    using Options = JobStatusFetchOptions;

    JobStatusNotifier(JobGroupManager *groups, CoreStatsNotifier *stats,
                      CoreTransferredNotifier *transferred, JobMonitorTimings timings = {},
                      QObject *parent = nullptr);
    ~JobStatusNotifier() override;

    static JobStatusNotifier *instance();

    // The published folders.
    const QList<JobStatusItem> &state() const { return m_state; }

    // Registers a started job; returns once it is queued. A job id below 1 is not a server job
    // to follow (0: the command already finished) and is ignored. Each job publishes the folders
    // it named at its own end, also those other jobs named.
    QCoro::Task<> addJobStatusFetch(qint64 jobId, QStringList pathsToRefresh, QString dstRemote,
                                    JobGroupType jobGroupType, QString srcRemote,
                                    Options options = {});
    // An explorer view has reloaded a published folder: it goes from the state a moment later.
    void removePathAfterDelay(const QString &path);
    // The server at this address is gone (it died): every job registered on it ends at once as
    // failed with the reason, without asking the server anything more. Its callback runs with
    // the failed group, its folders are published, the files it was transferring are kept with
    // the reason as their error, and the group is stored.
    QCoro::Task<> failJobsOnServer(QString remoteAddress, QString reason);
    // Stops every followed job on its server (job/stop: rclone then removes the file it was
    // writing, where a killed server would leave it cut short under its own name) and records
    // each as stopped by the user: its group marked cancelled with what it moved, its callback
    // run, the group and its files stored. A job whose server has not confirmed the end within
    // `limit` is recorded with what was last known. Jobs registered from now on are stopped too,
    // and it waits (within `limit`) for the starts announced with beginStart() to be registered
    // and stopped, so that a job the server took just before the quit is recorded as well.
    QCoro::Task<> stopAllJobs(std::chrono::milliseconds limit);
    // The followed jobs that run on the server at this address.
    QList<qint64> jobsOnServer(const QString &remoteAddress) const;
    // Every job followed now, on any server.
    QList<qint64> followedJobs() const { return m_jobPaths.keys(); }
    // Stops each followed job on that server as stopAllJobs() does, waiting at most `limit`, and
    // leaves jobs started later alone: before the server is restarted on purpose, so that rclone
    // cleans up what it was writing and each job is recorded as stopped, not cut off.
    QCoro::Task<> stopJobsOnServer(QString remoteAddress, std::chrono::milliseconds limit);
    bool isStoppingAll() const { return m_stoppingAll; }
    // The user stops a job (from the transfers list, or to run its job again): its group is
    // marked first, so the run, its history row and its notice all say "stopped", and the stop
    // goes to the server it runs on. Done once the server has taken the stop; nobody need wait.
    QCoro::Task<> stopByUser(qint64 jobId);
    // A job start on its way to the server and into this monitor; every beginStart() is matched
    // by one endStart() once the job is registered or its start has failed.
    void beginStart() { ++m_pendingStarts; }
    void endStart();
    int pendingStarts() const { return m_pendingStarts; }
    // Stops whatever else still runs on that server (jobs of windows that are gone, of folder
    // compare) and waits at most `limit` for them to end; listings are left to end with the
    // server. Nothing is recorded for them here.
    static QCoro::Task<>
    stopOtherJobsOnServer(std::optional<ConnectionInfo> connection, std::chrono::milliseconds limit,
                          std::chrono::milliseconds poll = std::chrono::milliseconds(50));

    bool isRegistered(qint64 jobId) const { return m_jobPaths.contains(jobId); }
    // The jobs followed now: registered, not yet completed.
    QList<qint64> registeredJobs() const { return m_jobPaths.keys(); }
    // Whether a followed server job runs for this saved job (its group names it and has not
    // ended yet).
    bool followsRunOf(qint64 savedJobId) const;
    // Of these jobs, the files being written where a stop would cut them with no earlier version
    // kept aside, by their names on the destination; sorted, each once.
    QStringList filesAStopWouldCut(const QList<qint64> &jobIds) const;
    int activeMonitors() const { return m_activeMonitors; }
    int queuedJobs() const { return static_cast<int>(m_jobQueue.size()); }
    QStringList pathsOf(qint64 jobId) const { return m_jobPaths.value(jobId); }
    // The server a registered job was started on (nullopt: the selected one).
    std::optional<ConnectionInfo> connectionOf(qint64 jobId) const {
        return m_connections.value(jobId);
    }

Q_SIGNALS:
    // A finished job's folder is about to be published (before changed()): what was kept of
    // it from before is stale.
    void folderPublished(const QString &path);
    void changed();
    void activeMonitorsChanged(int count);
    // A job's loop ended: after its completion (finished true) or after it was dropped.
    void jobEnded(qint64 jobId, bool finished);
    // No start is on its way any more and every job registered during a stop of all has ended.
    void startsSettled();

private:
    QCoro::Task<> startTimer();
    QCoro::Task<> queueStep();
    QCoro::Task<> runLoop(qint64 jobId);
    // True when the job was completed, false when dropped or left.
    QCoro::Task<bool> monitorJob(qint64 jobId);
    void markCompletionPending(qint64 jobId, const JobGroupInfoPtr &group) const;
    QCoro::Task<> completeJob(qint64 jobId, JobGroupInfoPtr group);
    QCoro::Task<> unregister(qint64 jobId);
    // Unregisters the job and gives the folders it had to publish.
    QCoro::Task<QStringList> unregisterKeepingPaths(qint64 jobId);
    QCoro::Task<> completeFailedJob(qint64 jobId, JobGroupInfoPtr group, QStringList paths);
    // Whoever claims a finished job first completes it: its loop, a stop, or its server's death.
    bool claimCompletion(qint64 jobId);
    QCoro::Task<> stopJob(qint64 jobId, QDeadlineTimer deadline);
    QCoro::Task<> waitForLoopEnd(qint64 jobId, QDeadlineTimer deadline);
    void publishLater(QStringList paths);
    void publish(QList<JobStatusItem> state);

    JobGroupManager *m_groups;
    QPointer<CoreStatsNotifier> m_stats;
    QPointer<CoreTransferredNotifier> m_transferred;
    JobMonitorTimings m_timings;

    QList<JobStatusItem> m_state;
    // A job is registered exactly while it has an entry here; the folders keep their order.
    QHash<qint64, QStringList> m_jobPaths;
    // Jobs that write replaced files in place (Options::replacesInPlace).
    QSet<qint64> m_replacesInPlace;
    QHash<qint64, FinishedCallback> m_onFinishedCallbacks;
    QHash<qint64, std::optional<ConnectionInfo>> m_connections;
    QList<qint64> m_jobQueue;
    QSet<qint64> m_monitoring;
    QSet<qint64> m_completing;
    // Jobs the user stopped, until they are unregistered.
    QSet<qint64> m_stoppedByUser;
    bool m_stoppingAll = false;
    QDeadlineTimer m_stopDeadline;
    int m_pendingStarts = 0;
    // Stops of jobs registered while everything is being stopped.
    int m_lateStops = 0;
    int m_activeMonitors = 0;
    QTimer *m_timer = nullptr;
    AsyncMutex m_timerMutex;
    AsyncMutex m_queueMutex;
};

// A job start on its way to the server, announced to the monitor from before the server is asked
// until the job is registered or its start has failed: a quit asks about it, and waits for it to
// be registered and stopped.
class PendingJobStart {
public:
    explicit PendingJobStart(JobStatusNotifier *monitor)
        : m_monitor(monitor) {
        if (m_monitor)
            m_monitor->beginStart();
    }
    ~PendingJobStart() {
        if (m_monitor)
            m_monitor->endStart();
    }
    PendingJobStart(const PendingJobStart &) = delete;
    PendingJobStart &operator=(const PendingJobStart &) = delete;

private:
    QPointer<JobStatusNotifier> m_monitor;
};
