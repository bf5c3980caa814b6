#pragma once

#include "core/db/app_database.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "core/settings/settings_state.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/stored_jobs.h"

#include <QDir>
#include <QSettings>
#include <QString>
#include <QTest>

namespace nimbara::test {

// Remotes "left" and "right" over `left` and `right`, the embedded rclone held to 1 MB/s by the
// global flags in the program's settings: a scheduled copy is still running when a test ends it.
inline void setUpSlowCopies(const QString &left, const QString &right) {
    QDir().mkpath(right);
    DesktopSession::writeRcloneConfig({{"left", left}, {"right", right}});
    QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
    settings.setValue(QString::fromLatin1(SettingsKeys::rcloneGlobalFlags),
                      QStringLiteral("--bwlimit 1M"));
}

// Takes the schedule off a stored job, so that the next start only settles its old run.
inline void unschedule(qint64 jobId) {
    Job unscheduled;
    unscheduled.id = jobId;
    unscheduled.configJson = JobOptions::newJob().toJsonText();
    awaitTask(Job::update(unscheduled));
    QCoro::waitFor(AppDatabase::instance()->close());
}

// Whether the job's one run is no longer "running" within `timeoutMs`.
inline bool waitForSettledRun(qint64 jobId, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
            const QList<History> runs = runsOf(jobId);
            QCoro::waitFor(AppDatabase::instance()->close());
            return runs.size() == 1 &&
                   runs.first().status.valueOr(QString()) != QLatin1String("running");
        },
        timeoutMs);
}

} // namespace nimbara::test
