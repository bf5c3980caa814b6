#pragma once

#include "core/base/clock.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/run_leftovers.h"
#include "core/model/connection_info.h"
#include "core/model/job_group_info.h"
#include "core/rc/api.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class AppContext;
class JobStatusNotifier;

// How a run was asked for.
struct JobRunFlags {
    // Started by the task scheduler (history executionType 1).
    bool scheduledRun = false;
    // A two-way sync runs with --resync whatever its options say.
    bool withResync = false;
};

// Everything a run fixes when it starts: the finish step and the second two-way pass use these
// values, never a fresh reading of the job.
struct JobRunPlan {
    qint64 jobId = 0;
    QString title;
    // 7 one-way sync, 8 two-way sync, 9 copy.
    qint64 type = 0;
    QString srcFs;
    QString dstFs;
    bool dstIsLocal = false;
    bool createEmptyDir = false;
    bool resync = false;
    bool force = false;
    ApiSyncOptions options;
    JobGroupType groupKind = JobGroupType::sync;
    bool isBisync = false;
    bool scheduledRun = false;
    // The server the run is started on, followed on and checked on.
    std::optional<ConnectionInfo> connection;
    // When a one-way copy or sync was asked for: a run that does not complete removes the
    // cut-short files it made. Two-way runs keep listings of their own, which a removal behind
    // their back would contradict; their next run finds what the last one left.
    std::optional<RunLeftovers::Start> runStart;

    // nullopt, with the reason, for a job that cannot run: no job, a type other than 7, 8 or 9,
    // an options record that cannot be read, or a limit rclone would not take.
    static std::optional<JobRunPlan> make(const Job &job, JobRunFlags flags,
                                          QString *error = nullptr);
    // Why the job's destination cannot take the run (it is the source, holds it or lies inside
    // it), in the interface language; nullopt when it can.
    static std::optional<QString> placesRefusal(const Job &job);
    // The folder the explorer reloads when the run ends ("/:" before a local folder).
    QString refreshPath() const;
};

// The outcome read from a synchronous command's JSON log lines.
struct JobRunResult {
    bool error = false;
    // The "msg" of every line at level "error", in order.
    QStringList details;
};

// What the sync-completed notification says.
struct SyncCompletionNotice {
    QString title;
    QString body;
    QStringList lines;
    // The transfer group ("job/" and the server job id) the details action opens.
    QString payload;
};

// Starts saved and transient jobs as asynchronous server jobs: writes a "running" history row
// before the server is asked (a start that fails completes it as "error"), hands the server job to
// the job monitor (on the server it was started on, its group naming the saved job), and when the
// monitor reports the end completes the history row, stamps the job's last run, runs the second
// pass of a short two-way sync and, a second later, raises the sync-completed notification. A job
// counts as failed when job/status says so, whatever its error count.
class JobRunner : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The desktop notification with its details action, or a short message in the window.
        std::function<void(SyncCompletionNotice notice)> notifySyncCompleted;
        // The global alert of the main window.
        std::function<void(QString message)> showAlert;
        // What a run of the source folder with these options (its filter among them) would
        // leave out for names that differ only in their Unicode form, told for the history;
        // empty when nothing.
        std::function<QCoro::Task<QString>(QString srcFs, ApiSyncOptions options,
                                           std::optional<ConnectionInfo>)>
            lookAlikesLeftOut;
    };

    static constexpr std::chrono::milliseconds kNotificationDelay{1000};
    // A two-way sync whose transfers took less is checked once more.
    static constexpr qint64 kShortBisyncSeconds = 5;

    explicit JobRunner(JobStatusNotifier *monitor, const Clock *clock = Clock::system(),
                       QObject *parent = nullptr);
    static JobRunner *instance();

    Hooks &hooks() { return m_hooks; }

    // Starts the run and returns at once: false when the job cannot run (logged, and the reason
    // in `refusal` when given), true once the start request is on its way (the server may still
    // refuse it; the call log shows that).
    bool runJob(std::optional<Job> job, AppContext *ctx, JobRunFlags flags = {},
                QString *refusal = nullptr);

    // Whether a run of the saved job is being started or runs on the server. A scheduled run
    // that comes meanwhile is skipped (and says so in the history): two runs of one job at once
    // would write the same files.
    bool runsNow(qint64 jobId) const;

    // Settles the history rows an earlier run of the program left "running" (killed during a run,
    // or quit while rclone went on): a run the server still runs is followed to its end and
    // completed as any other; the rest are stored as failed with what is known. Rows of runs this
    // program started are left alone.
    QCoro::Task<> settleUnfinishedRuns();

    // Reads a command's output line by line: a line that is not JSON, or a line at level
    // "error", makes it an error.
    static JobRunResult collectRunResult(const QString &output);

    // The history row's failure details of a finished group: "name : error" per failed file,
    // and the job's own error when the server failed it (or no file names the failure).
    static QString failureDetails(const JobGroupInfo &group);

    // What the notification says for a finished run (texts in the current interface language).
    // `leftovers` names the cut-short files the run left or removed.
    static SyncCompletionNotice completionNotice(const JobRunPlan &plan, const JobGroupInfo &group,
                                                 const QString &leftovers = {});

    // The token of the folder a run with this history row keeps replaced files in (named after
    // the row, so that a start after a crash finds it).
    static QString keptToken(qint64 historyId);

Q_SIGNALS:
    // The server accepted the start; historyId is -1 when the row could not be written.
    void runStarted(qint64 jobId, qint64 serverJobId, qint64 historyId);
    // The start request failed (the call log has why); the run's row says "error".
    void startFailed(qint64 jobId);
    // The finish step ended; status is what the history row says ("completed", "error", or
    // "stopped" for a run stopped by the user or by the program's quit).
    void runFinished(qint64 jobId, qint64 historyId, const QString &status);
    // The second pass of a short two-way sync ended.
    void secondPassFinished(qint64 jobId, qint64 historyId, bool failed);

private:
    QCoro::Task<> start(JobRunPlan plan, QPointer<AppContext> ctx);
    // The history row of a scheduled run that was refused ("error") or skipped ("skipped")
    // before it started.
    QCoro::Task<> recordRefusal(qint64 jobId, QString reason,
                                QString status = QStringLiteral("error"));
    // Completes the run's row of a start that gave no job to follow.
    QCoro::Task<> endWithoutJob(JobRunPlan plan, qint64 historyId, QString status, QString details);
    QCoro::Task<> finish(JobRunPlan plan, qint64 historyId, JobGroupInfoPtr group);
    // Puts back or removes what the run kept aside; its note() is for the user (empty when nothing
    // was put back and nothing is left).
    QCoro::Task<RunLeftovers::KeptOutcome> settleKept(JobRunPlan plan, JobGroupInfoPtr group);
    // Clears what a one-way run that ended with an earlier program left short in its destination,
    // apart from the files its kept-aside folder settled (`settled`); the note for the user. The
    // run had ended by `ended`.
    QCoro::Task<QString> clearLeftByEndedRun(JobRunPlan plan, QDateTime start, QDateTime ended,
                                             QStringList settled);
    QCoro::Task<> secondBisyncPass(JobRunPlan plan, qint64 historyId);
    void notifyLater(JobRunPlan plan, JobGroupInfoPtr group, QString leftovers);

    // Follows a server job of a run an earlier program started, as start() follows its own.
    QCoro::Task<> follow(JobRunPlan plan, qint64 historyId, qint64 serverJobId);

    QPointer<JobStatusNotifier> m_monitor;
    const Clock *m_clock;
    // The history rows of the runs this program started.
    QSet<qint64> m_ownRows;
    // The look for look-alike names of each run that is going, by its history row.
    QHash<qint64, std::shared_ptr<QCoro::Task<QString>>> m_leftOutWalks;
    // Saved jobs whose start is under way (until the monitor follows the server's job), with
    // how many starts each.
    QHash<qint64, int> m_starting;
    Hooks m_hooks;
};
