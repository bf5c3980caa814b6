#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace nimbara::test {

// One server job as rclone's -vv request log shows it: the id a command answered with, and the
// start and end the job reported once a job/status answer said it had finished.
struct LoggedJob {
    qint64 id = 0;
    QDateTime start;
    QDateTime end; // invalid while no finished status was logged
    bool success = false;
    QString error;
};

// The jobs that `command` (such as "operations/copyfile") started, in the order they started.
QList<LoggedJob> loggedJobs(const QString &logText, const QString &command);
// The most of those jobs that ran on the server at the same moment.
int maxConcurrentJobs(const QList<LoggedJob> &jobs);

} // namespace nimbara::test
