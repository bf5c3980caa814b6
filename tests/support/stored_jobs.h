#pragma once

#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "core/model/connection_info.h"
#include "support/await_task.h"

#include <QString>

namespace nimbara::test {

// A job from the remote "left" to "right" of the embedded server, stored as the program stores
// one: for tests that start from jobs a user made earlier. Its id.
inline qint64 storeCopyJob(const QString &title, const QString &srcPath, const QString &dstPath,
                           const QString &configJson) {
    Job job;
    job.title = title;
    job.type = 9;
    job.srcRemote = QStringLiteral("left");
    job.srcPath = srcPath;
    job.dstRemote = QStringLiteral("right");
    job.dstPath = dstPath;
    job.configJson = configJson;
    job.anotherAddTargetList = QStringLiteral("[]");
    job.isChildJob = QStringLiteral("false");
    job.created = QStringLiteral("2024-01-01 00:00:00");
    job.lastUpdated = job.created.value().value();
    job.connectionName = ConnectionInfo::kInternalDisplayName;
    return awaitTask(Job::insert(job));
}

// A copy job of `folder` from "left" to "right" that the scheduler starts every minute.
inline qint64 storeCopyEveryMinute(const QString &title, const QString &folder) {
    JobOptions everyMinute = JobOptions::newJob();
    everyMinute.enableScheduling = true;
    everyMinute.minutes = QStringLiteral("0-59");
    return storeCopyJob(title, folder, folder, everyMinute.toJsonText());
}

// Every run of a stored job, as its history holds them.
inline QList<History> runsOf(qint64 jobId) {
    return awaitTask(History::getHistoryOfJob(jobId));
}

// The runs of a stored job that have ended, newest first, as its history holds them.
inline QList<History> finishedRunsOf(qint64 jobId) {
    QList<History> runs;
    for (const History &run : awaitTask(History::getHistoryOfJob(jobId)))
        if (run.status.valueOr(QString()) != QLatin1String("running"))
            runs.append(run);
    return runs;
}

} // namespace nimbara::test
