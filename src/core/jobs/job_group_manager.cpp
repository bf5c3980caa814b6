/*
 * Keeps job groups in a hash behind an async mutex, on which callers suspend instead of blocking
 * their thread. Each coroutine holds its lock until it ends. The groups are shared pointers, so a
 * caller's group outlives its replacement or removal here.
 */
#include "core/jobs/job_group_manager.h"

#include <utility>

JobGroupManager *JobGroupManager::instance() {
    static JobGroupManager manager;
    return &manager;
}

QCoro::Task<JobGroupInfoPtr> JobGroupManager::getJobGroupInfo(QString jobGroupIdString) {
    auto locker = co_await m_mutex.lock();
    // An unknown id gives a null pointer.
    co_return m_groups.value(jobGroupIdString);
}

// Takes no lock, so a registration still waiting for the mutex is not seen yet.
JobGroupInfoPtr JobGroupManager::getJobGroupInfoNoWait(const QString &jobGroupIdString) const {
    return m_groups.value(jobGroupIdString);
}

QCoro::Task<> JobGroupManager::addJobGroupInfo(JobGroupInfoPtr group) {
    if (!group)
        co_return;
    auto locker = co_await m_mutex.lock();
    m_groups.insert(group->jobGroupIdString, group);
}

QCoro::Task<> JobGroupManager::addJobGroupInfoIfAbsent(JobGroupInfoPtr group) {
    if (!group)
        co_return;
    auto locker = co_await m_mutex.lock();
    // Test and insertion share one lock, so no other registration can slip in between.
    if (!m_groups.contains(group->jobGroupIdString))
        m_groups.insert(group->jobGroupIdString, group);
}

QCoro::Task<JobGroupInfoPtr> JobGroupManager::addOrUpdateJobGroupInfo(
    QString dstRemote, bool visible, QString jobGroupIdString, JobGroupType jobGroupType,
    QString srcPath, QString srcRemote, QDateTime startTime, std::optional<qint64> savedJobId) {
    auto group = std::make_shared<JobGroupInfo>(jobGroupIdString, std::move(srcRemote),
                                                std::move(srcPath), std::move(dstRemote), QString(),
                                                jobGroupType, std::move(startTime), visible);
    // Set before the insertion, so no lookup finds the group without it.
    group->savedJobId = savedJobId;
    auto locker = co_await m_mutex.lock();
    m_groups.insert(jobGroupIdString, group);
    co_return group;
}

QCoro::Task<> JobGroupManager::removeAllJobGroupInfos() {
    auto locker = co_await m_mutex.lock();
    m_groups.clear();
}
