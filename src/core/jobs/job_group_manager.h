#pragma once

#include "core/base/async_mutex.h"
#include "core/model/job_group_info.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

// The process-wide registry of job groups, keyed by id text ("job/<id>"). Every operation but
// getJobGroupInfoNoWait runs under the registry's lock, so a registration that nobody awaited is
// still applied before any later read.
class JobGroupManager {
public:
    JobGroupManager() = default;
    JobGroupManager(const JobGroupManager &) = delete;
    JobGroupManager &operator=(const JobGroupManager &) = delete;

    static JobGroupManager *instance();

    QCoro::Task<JobGroupInfoPtr> getJobGroupInfo(QString jobGroupIdString);
    // For code that cannot wait (rows, filters).
    JobGroupInfoPtr getJobGroupInfoNoWait(const QString &jobGroupIdString) const;
    // Replaces any group with the same id text.
    QCoro::Task<> addJobGroupInfo(JobGroupInfoPtr group);
    // Registers a stored group unless a group with its id text is already known: a job of this run
    // that reuses the id must keep its own group.
    QCoro::Task<> addJobGroupInfoIfAbsent(JobGroupInfoPtr group);
    // A fresh group for a newly registered job; replaces any group with the same id text. A run
    // of a saved job names it in savedJobId from the start.
    QCoro::Task<JobGroupInfoPtr> addOrUpdateJobGroupInfo(QString dstRemote, bool visible,
                                                         QString jobGroupIdString,
                                                         JobGroupType jobGroupType, QString srcPath,
                                                         QString srcRemote, QDateTime startTime,
                                                         std::optional<qint64> savedJobId);
    QCoro::Task<> removeAllJobGroupInfos();

    int size() const { return static_cast<int>(m_groups.size()); }

private:
    QHash<QString, JobGroupInfoPtr> m_groups;
    AsyncMutex m_mutex;
};
