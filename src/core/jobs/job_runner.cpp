#include "core/jobs/job_runner.h"

#include "core/base/app_log.h"
#include "core/base/path_helpers.h"
#include "core/db/app_database.h"
#include "core/db/db_statement.h"
#include "core/jobs/job_command.h"
#include "core/jobs/job_limits.h"
#include "core/jobs/job_options.h"
#include "core/jobs/job_places.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/run_history.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/app_context.h"
#include "core/settings/settings_controller.h"

#include <QCoroTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <cmath>
#include <exception>
#include <limits>

namespace {

QString runErrorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The runner's own defaults for keys the options record lacks.
struct RunnerRecord {
    bool createEmptyDir = false;
    qint64 transfers = 4;
    qint64 numEqualityCheckers = 8;
    qint64 retries = 3;
    bool resyncEnabled = false;
    bool checkSumEnabled = false;
    bool forceSync = false;
    qint64 multiThreadStreams = 0;
};

int boundedCount(qint64 value) {
    return int(std::clamp<qint64>(value, -1, 1'000'000));
}

bool failedGroup(const JobGroupInfo &group) {
    return group.failedByStatus || group.errors >= 1;
}

// Stopped by the user or by the program's quit before it could finish.
bool stoppedGroup(const JobGroupInfo &group) {
    return group.isCancelJob && failedGroup(group);
}

} // namespace

std::optional<JobRunPlan> JobRunPlan::make(const Job &job, JobRunFlags flags, QString *error) {
    const auto refuse = [error](const QString &reason) -> std::optional<JobRunPlan> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const qint64 type = job.type.valueOr(0);
    if (type != 7 && type != 8 && type != 9)
        return refuse(QStringLiteral("runJob: Unsupported job type: %1").arg(type));

    if (const auto overlap = placesRefusal(job))
        return refuse(*overlap);

    JobRunPlan plan;
    plan.jobId = job.id.valueOr(0);
    plan.title = job.title.valueOr(QString());
    plan.type = type;
    const FsString src = makeFsString(job.srcRemote.valueOr(QString()), job.srcPath.valueOr({}));
    const FsString dst = makeFsString(job.dstRemote.valueOr(QString()), job.dstPath.valueOr({}));
    plan.srcFs = src.first;
    plan.dstFs = dst.first;
    plan.dstIsLocal = dst.second;
    plan.isBisync = type == 8;
    plan.groupKind = type == 9 ? JobGroupType::copy : JobGroupType::sync;
    plan.scheduledRun = flags.scheduledRun;
    plan.connection = API::selectedConnection();

    // Every key with the runner's default when missing; the limits only when switched on.
    JobOptions record;
    const RunnerRecord defaults;
    record.createEmptyDir = defaults.createEmptyDir;
    record.transfers = defaults.transfers;
    record.numEqualityCheckers = defaults.numEqualityCheckers;
    record.retries = defaults.retries;
    record.multiThreadStreams = defaults.multiThreadStreams;
    record.excludeRulesEnabled.clear();
    const QString text = job.configJson.valueOr(QString());
    if (!text.isEmpty()) {
        try {
            JobOptions read = JobOptions::fromJsonText(text);
            // Keys the record lacks read as the editor's defaults; take the runner's instead.
            const auto object = nlohmann::json::parse(text.toStdString(), nullptr, false);
            const auto has = [&object](const char *key) {
                return object.is_object() && object.contains(key) && !object[key].is_null();
            };
            if (!has("createEmptyDir"))
                read.createEmptyDir = defaults.createEmptyDir;
            if (!has("multiThreadStreams"))
                read.multiThreadStreams = defaults.multiThreadStreams;
            record = read;
        } catch (const std::exception &e) {
            return refuse(QStringLiteral("runJob: the options of job %1 cannot be read: %2")
                              .arg(plan.title, QString::fromUtf8(e.what())));
        }
    }
    plan.createEmptyDir = record.createEmptyDir;
    plan.resync = record.resyncEnabled || flags.withResync;
    plan.force = record.forceSync;
    plan.options.transfers = boundedCount(record.transfers);
    plan.options.checkers = boundedCount(record.numEqualityCheckers);
    plan.options.multiThreadStreams = boundedCount(record.multiThreadStreams);
    plan.options.retries = boundedCount(record.retries);
    plan.options.checkSum = record.checkSumEnabled;
    plan.options.excludeRule = record.excludeRulesEnabled;
    if (record.maxAgeEnabled) {
        if (!JobLimits::isValidAge(record.maxAge.trimmed()))
            return refuse(QStringLiteral("runJob: job %1 has an age limit rclone does not take: %2")
                              .arg(plan.title, record.maxAge));
        plan.options.maxAge = record.maxAge.trimmed();
    }
    if (record.maxDepthEnabled) {
        const auto depth = JobLimits::depth(record.maxDepth.trimmed());
        if (!depth)
            return refuse(QStringLiteral("runJob: job %1 has a depth limit that is not a whole "
                                         "number: %2")
                              .arg(plan.title, record.maxDepth));
        plan.options.maxDepth = *depth;
    }
    if (record.maxSizeEnabled) {
        if (!JobLimits::isValidSize(record.maxSize.trimmed()))
            return refuse(QStringLiteral("runJob: job %1 has a size limit that is not a number of "
                                         "megabytes: %2")
                              .arg(plan.title, record.maxSize));
        plan.options.maxSize = record.maxSize.trimmed();
    }
    return plan;
}

std::optional<QString> JobRunPlan::placesRefusal(const Job &job) {
    const JobPlace source{job.srcRemote.value(), job.srcPath.valueOr(QString())};
    const JobPlace destination{job.dstRemote.value(), job.dstPath.valueOr(QString())};
    if (!JobPlace::overlap(source, destination))
        return std::nullopt;
    return AppLocalizations::of().jobPlacesOverlap(destination.shown(), source.shown());
}

QString JobRunPlan::refreshPath() const {
    return dstIsLocal ? QStringLiteral("/:") + dstFs : dstFs;
}

JobRunner::JobRunner(JobStatusNotifier *monitor, const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_monitor(monitor)
    , m_clock(clock ? clock : Clock::system()) {}

JobRunner *JobRunner::instance() {
    static JobRunner *runner = new JobRunner(JobStatusNotifier::instance());
    return runner;
}

bool JobRunner::runJob(std::optional<Job> job, AppContext *ctx, JobRunFlags flags,
                       QString *refusal) {
    if (!job) {
        if (refusal)
            *refusal = QStringLiteral("runJob: no job");
        return false;
    }
    QString reason;
    std::optional<JobRunPlan> plan = JobRunPlan::make(*job, flags, &reason);
    if (!plan) {
        appLogError(reason);
        // Nobody watches a scheduled run start: its history says why it did not.
        if (flags.scheduledRun && job->id.valueOr(0) > 0 && JobRunPlan::placesRefusal(*job))
            recordRefusal(job->id.valueOr(0), reason);
        if (refusal)
            *refusal = reason;
        return false;
    }
    if (flags.scheduledRun && plan->jobId > 0 && runsNow(plan->jobId)) {
        const QString skipped =
            QStringLiteral("the last run of \"%1\" was still running; this scheduled run was "
                           "skipped")
                .arg(plan->title);
        appLogInfo(QStringLiteral("runJob: ") + skipped);
        recordRefusal(plan->jobId, skipped, QStringLiteral("skipped"));
        if (refusal)
            *refusal = skipped;
        return false;
    }
    appLogDebug(QStringLiteral("srcFs = ") + plan->srcFs);
    appLogDebug(QStringLiteral("dstFs = ") + plan->dstFs);
    appLogDebug(QStringLiteral("createEmptySrcDirs = ") +
                (plan->createEmptyDir ? QStringLiteral("true") : QStringLiteral("false")));
    if (plan->jobId > 0)
        ++m_starting[plan->jobId];
    start(std::move(*plan), QPointer<AppContext>(ctx));
    return true;
}

bool JobRunner::runsNow(qint64 jobId) const {
    return m_starting.value(jobId) > 0 || (m_monitor && m_monitor->followsRunOf(jobId));
}

QCoro::Task<> JobRunner::start(JobRunPlan plan, QPointer<AppContext> ctx) {
    QPointer<JobRunner> self(this);
    // Announced before anything is awaited: a quit from here on waits for this run to be
    // registered (and stops it) or to fail, so the server never holds a job nobody records.
    PendingJobStart pending(m_monitor);
    // The start is over once the monitor follows the job or it failed: from then on the
    // monitor tells whether it runs.
    const auto startOver = qScopeGuard([self, jobId = plan.jobId] {
        if (self && jobId > 0 && --self->m_starting[jobId] <= 0)
            self->m_starting.remove(jobId);
    });

    // Written before the server is asked: whenever the program ends, a job the server took has
    // its row, and the finish step (or a failed start) says how it ended.
    History row;
    row.jobId = plan.jobId;
    row.startTime = m_clock->now().toString(Qt::ISODateWithMs);
    row.status = QStringLiteral("running");
    row.executionType = plan.scheduledRun ? 1 : 0;
    qint64 historyId = -1;
    try {
        auto insert = History::insert(row);
        historyId = co_await std::move(insert);
    } catch (...) {
        appLogError(QStringLiteral("runJob: the history row of %1 could not be written: %2")
                        .arg(plan.title, runErrorText(std::current_exception())));
    }
    if (!self)
        co_return;
    if (historyId > 0)
        m_ownRows.insert(historyId);

    if (m_monitor && m_monitor->isStoppingAll()) {
        // The program is ending: nothing is started that would be cut off at once.
        appLogInfo(
            QStringLiteral("runJob: %1 is not started, the program is ending").arg(plan.title));
        auto ended = endWithoutJob(plan, historyId, QStringLiteral("stopped"), QString());
        co_await std::move(ended);
        if (self)
            Q_EMIT runFinished(plan.jobId, historyId, QStringLiteral("stopped"));
        co_return;
    }

    // A file the run replaces is kept aside until the run has ended; its folder is named after
    // the history row, so that a start after a crash finds it. Two-way runs keep listings of
    // their own that a file put back behind their back would contradict.
    if (!plan.isBisync) {
        auto keeping =
            RunLeftovers::keptFolderFor(plan.dstFs, keptToken(historyId), plan.connection);
        plan.options.keepAsideIn = co_await std::move(keeping);
        if (!self)
            co_return;
    }

    // Nothing of the destination is looked at before the run: what a failed run left is told
    // by the files it was seen writing and their times.
    if (!plan.isBisync)
        plan.runStart = RunLeftovers::startNow(plan.connection);

    qint64 serverJobId = -1;
    if (plan.type == 7) {
        auto request = API::syncSyncJob(plan.srcFs, plan.dstFs, plan.groupKind, ctx.data(),
                                        plan.options, plan.createEmptyDir, plan.connection);
        serverJobId = co_await std::move(request);
    } else if (plan.type == 8) {
        auto request =
            API::syncBisyncJob(plan.srcFs, plan.dstFs, plan.groupKind, ctx.data(), plan.options,
                               plan.resync, plan.createEmptyDir, plan.force, plan.connection);
        serverJobId = co_await std::move(request);
    } else {
        auto request = API::syncCopyJob(plan.srcFs, plan.dstFs, plan.groupKind, ctx.data(),
                                        plan.options, plan.connection);
        serverJobId = co_await std::move(request);
    }
    if (!self)
        co_return;
    if (serverJobId < 0) {
        auto ended = endWithoutJob(plan, historyId, QStringLiteral("error"),
                                   QStringLiteral("job : the server did not start the job"));
        co_await std::move(ended);
        if (self)
            Q_EMIT startFailed(plan.jobId);
        co_return;
    }

    if (serverJobId == 0) {
        // Nothing to follow: the server gave no id, so the outcome cannot be known.
        appLogError(
            QStringLiteral("runJob: the server started %1 without a job id").arg(plan.title));
        auto ended = endWithoutJob(plan, historyId, QStringLiteral("error"),
                                   QStringLiteral("job : the server returned no job id"));
        co_await std::move(ended);
        if (self)
            Q_EMIT runFinished(plan.jobId, historyId, QStringLiteral("error"));
        co_return;
    }

    // rclone passes over one of two source entries whose names differ only in their Unicode
    // form, with no error: the source is walked for such pairs beside the run, through the run's
    // own filter, and the run's end waits for the walk. Two-way runs compare both sides on their
    // own.
    if (!plan.isBisync && historyId > 0 && m_hooks.lookAlikesLeftOut)
        m_leftOutWalks.insert(
            historyId, std::make_shared<QCoro::Task<QString>>(
                           m_hooks.lookAlikesLeftOut(plan.srcFs, plan.options, plan.connection)));

    JobStatusFetchOptions options;
    options.jobGroupVisible = SettingsController::instance()->state().showSyncJobs;
    options.srcPath = QString();
    options.connection = plan.connection;
    if (plan.jobId > 0)
        options.savedJobId = plan.jobId;
    // Two-way runs, and runs whose destination could not keep a replaced file aside, write it in
    // place: a stop question names what it would cut.
    options.replacesInPlace = plan.isBisync || !plan.options.keepAsideIn;
    options.onJobFinished = [self, plan, historyId](JobGroupInfoPtr group) -> QCoro::Task<> {
        if (self) {
            auto done = self->finish(plan, historyId, group);
            co_await std::move(done);
        }
    };
    if (m_monitor) {
        const QStringList refresh{plan.refreshPath()};
        auto registration = m_monitor->addJobStatusFetch(serverJobId, refresh, plan.dstFs,
                                                         plan.groupKind, plan.srcFs, options);
        co_await std::move(registration);
    }
    if (self)
        Q_EMIT runStarted(plan.jobId, serverJobId, historyId);
}

QCoro::Task<> JobRunner::recordRefusal(qint64 jobId, QString reason, QString status) {
    History row;
    row.jobId = jobId;
    row.startTime = m_clock->now().toString(Qt::ISODateWithMs);
    row.status = status;
    row.executionType = 1;
    row.elapsedTime = 0;
    row.numBytes = 0;
    row.numFiles = 0;
    row.failureDetails = QStringLiteral("job : ") + reason;
    try {
        auto insert = History::insert(row);
        co_await std::move(insert);
    } catch (...) {
        appLogError(QStringLiteral("runJob: the refused run of job %1 could not be recorded: %2")
                        .arg(jobId)
                        .arg(runErrorText(std::current_exception())));
    }
}

namespace {

// rclone's times carry nanoseconds, which Qt does not read.
QDateTime rcloneTime(const QString &text) {
    static const QRegularExpression fraction(QStringLiteral(R"((\.\d{3})\d+)"));
    QString trimmed = text;
    trimmed.replace(fraction, QStringLiteral("\\1"));
    return QDateTime::fromString(trimmed, Qt::ISODateWithMs);
}

// Stored in the language of the program that settles the run, as the notes after it are.
QString endedWithTheProgram() {
    return QStringLiteral("job : ") + AppLocalizations::of().runEndedWithProgram();
}

} // namespace

QCoro::Task<> JobRunner::settleUnfinishedRuns() {
    QPointer<JobRunner> self(this);
    QList<History> rows;
    try {
        auto reading = AppDatabase::instance()->run([](QSqlDatabase &c) {
            return DbStatement::select<History>(
                c, QStringLiteral("SELECT * FROM history WHERE status = ? ORDER BY id"),
                {QStringLiteral("running")});
        });
        rows = co_await std::move(reading);
    } catch (...) {
        appLogError(QStringLiteral("Runs left running could not be read: ") +
                    runErrorText(std::current_exception()));
    }
    if (!self)
        co_return;
    rows.removeIf([this](const History &row) { return m_ownRows.contains(row.id.valueOr(0)); });
    if (rows.isEmpty())
        co_return;

    // The server's running jobs and when each started: a run's job started right after its row
    // was written. Job ids alone say nothing, rclone numbers them anew at every start. The
    // server may still be starting; one that leaves the question unanswered settles nothing (a
    // run it may still run is never undone on a guess): the rows wait for the next start.
    // Runs that ended with an earlier program had ended by now: what changes later is not theirs.
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    auto asking = API::runningJobsOnceAnswered();
    const std::optional<API::RunningJobs> jobs = co_await std::move(asking);
    if (!self)
        co_return;
    if (!jobs) {
        appLogError(QStringLiteral("Runs an earlier program left running are not settled: the "
                                   "server does not answer"));
        co_return;
    }
    const std::optional<ConnectionInfo> connection = jobs->connection;
    QList<QPair<qint64, QDateTime>> running;
    for (const API::RunningJob &job : jobs->jobs) {
        const QDateTime began = rcloneTime(job.startTime);
        if (began.isValid())
            running.append({job.id, began});
    }
    if (!self)
        co_return;

    QSet<qint64> taken;
    for (const History &row : std::as_const(rows)) {
        const qint64 historyId = row.id.valueOr(0);
        const QDateTime written =
            QDateTime::fromString(row.startTime.valueOr(QString()), Qt::ISODateWithMs);
        std::optional<qint64> match;
        qint64 closest = std::numeric_limits<qint64>::max();
        for (const auto &[id, began] : std::as_const(running)) {
            const qint64 after = written.isValid() ? written.msecsTo(began) : -1;
            if (taken.contains(id) || after < -2000 || after > 120000 || after >= closest)
                continue;
            if (m_monitor && m_monitor->isRegistered(id))
                continue;
            match = id;
            closest = after;
        }
        std::optional<JobRunPlan> plan;
        if (match) {
            Job job;
            try {
                auto read = Job::get(row.jobId.valueOr(0));
                job = co_await std::move(read);
            } catch (...) {
            }
            if (!self)
                co_return;
            // A one-time run has no stored job: it is followed with what the server says.
            if (!job.id.hasValue()) {
                job.id = row.jobId.valueOr(-1);
                job.type = 9;
            }
            plan = JobRunPlan::make(job, {}, nullptr);
            if (plan)
                plan->scheduledRun = row.executionType.valueOr(0) == 1;
        }
        if (match && plan) {
            taken.insert(*match);
            appLogInfo(QStringLiteral("A run left running is followed: history row %1, server "
                                      "job %2")
                           .arg(historyId)
                           .arg(*match));
            follow(*plan, historyId, *match);
            continue;
        }
        appLogInfo(QStringLiteral("A run left running has ended with the program: history row %1")
                       .arg(historyId));
        // What it was replacing when it was cut off gets its earlier version back; what it made
        // and left short goes.
        QString keptNote;
        if (!match) {
            Job job;
            try {
                auto read = Job::get(row.jobId.valueOr(0));
                job = co_await std::move(read);
            } catch (...) {
            }
            if (!self)
                co_return;
            plan = job.id.hasValue() ? JobRunPlan::make(job, {}, nullptr) : std::nullopt;
            if (plan && !plan->isBisync) {
                plan->connection = connection;
                plan->options.keepAsideIn =
                    RunLeftovers::keptFolderIn(plan->dstFs, keptToken(historyId));
                auto settling = settleKept(*plan, nullptr);
                const RunLeftovers::KeptOutcome kept = co_await std::move(settling);
                if (!self)
                    co_return;
                keptNote = kept.note();
                // A job the server still runs may be writing where this run wrote: what it has
                // open would be taken for this run's leftovers.
                if (jobs->jobs.isEmpty()) {
                    const QStringList settledPaths = kept.restored + kept.left;
                    auto clearing = clearLeftByEndedRun(*plan, written, asked, settledPaths);
                    const QString clearedNote = co_await std::move(clearing);
                    if (!self)
                        co_return;
                    if (!clearedNote.isEmpty())
                        keptNote +=
                            (keptNote.isEmpty() ? QString() : QStringLiteral("\n")) + clearedNote;
                } else {
                    appLogInfo(QStringLiteral("What history row %1 left short is not looked for: "
                                              "the server runs other jobs")
                                   .arg(historyId));
                }
            }
        }
        History ended;
        ended.id = historyId;
        ended.status = QStringLiteral("error");
        if (!row.numBytes.hasValue())
            ended.numBytes = 0;
        if (!row.numFiles.hasValue())
            ended.numFiles = 0;
        if (!row.elapsedTime.hasValue())
            ended.elapsedTime = 0;
        ended.failureDetails = keptNote.isEmpty()
                                   ? endedWithTheProgram()
                                   : endedWithTheProgram() + QStringLiteral("\n") + keptNote;
        try {
            auto write = History::update(ended);
            co_await std::move(write);
        } catch (...) {
            appLogError(QStringLiteral("A run left running could not be settled: ") +
                        runErrorText(std::current_exception()));
        }
        if (!self)
            co_return;
        Q_EMIT runFinished(row.jobId.valueOr(0), historyId, QStringLiteral("error"));
    }
}

QCoro::Task<> JobRunner::follow(JobRunPlan plan, qint64 historyId, qint64 serverJobId) {
    QPointer<JobRunner> self(this);
    m_ownRows.insert(historyId);
    // Started by an earlier program: what it leaves cut short is told by its server's start time.
    if (!plan.isBisync) {
        plan.runStart = RunLeftovers::Start();
        plan.options.keepAsideIn = RunLeftovers::keptFolderIn(plan.dstFs, keptToken(historyId));
    }
    JobStatusFetchOptions options;
    options.jobGroupVisible = SettingsController::instance()->state().showSyncJobs;
    options.connection = plan.connection;
    if (plan.jobId > 0)
        options.savedJobId = plan.jobId;
    options.replacesInPlace = plan.isBisync;
    options.onJobFinished = [self, plan, historyId](JobGroupInfoPtr group) -> QCoro::Task<> {
        if (self) {
            auto done = self->finish(plan, historyId, group);
            co_await std::move(done);
        }
    };
    if (m_monitor) {
        const QStringList refresh{plan.refreshPath()};
        auto registration = m_monitor->addJobStatusFetch(serverJobId, refresh, plan.dstFs,
                                                         plan.groupKind, plan.srcFs, options);
        co_await std::move(registration);
    }
    if (self)
        Q_EMIT runStarted(plan.jobId, serverJobId, historyId);
}

QString JobRunner::keptToken(qint64 historyId) {
    return historyId > 0 ? QStringLiteral("run%1").arg(historyId) : RunLeftovers::newToken();
}

QCoro::Task<RunLeftovers::KeptOutcome> JobRunner::settleKept(JobRunPlan plan,
                                                             JobGroupInfoPtr group) {
    RunLeftovers::KeptAside kept;
    kept.dstFs = plan.dstFs;
    kept.folderFs = plan.options.keepAsideIn.value_or(QString());
    kept.srcFs = plan.srcFs;
    kept.connection = plan.connection;
    QPointer<JobStatusNotifier> monitor = m_monitor;
    kept.keepTrying = [monitor] { return monitor && !monitor->isStoppingAll(); };
    // Unknown (no group) is not a success: what is not whole gets its earlier version back.
    const bool succeeded = group && !failedGroup(*group) && !stoppedGroup(*group);
    auto settling = RunLeftovers::settleKept(kept, succeeded);
    const RunLeftovers::KeptOutcome outcome = co_await std::move(settling);
    if (group)
        outcome.discountFrom(*group);
    const QString note = outcome.note();
    if (!note.isEmpty())
        appLogInfo(QStringLiteral("runJob: %1: %2").arg(plan.title, note));
    co_return outcome;
}

QCoro::Task<QString> JobRunner::clearLeftByEndedRun(JobRunPlan plan, QDateTime start,
                                                    QDateTime ended, QStringList settled) {
    QPointer<JobStatusNotifier> monitor = m_monitor;
    const auto keepTrying = [monitor] { return monitor && !monitor->isStoppingAll(); };
    // The program that saw what the run wrote is gone: the destination says what changed since.
    RunLeftovers::ChangedSince changed;
    changed.dstFs = plan.dstFs;
    changed.srcFs = plan.srcFs;
    changed.since = start;
    changed.until = ended;
    changed.runOptions = plan.options;
    changed.connection = plan.connection;
    changed.keepTrying = keepTrying;
    auto asking = RunLeftovers::notWholeSince(changed);
    const std::optional<QList<RunLeftovers::Written>> files = co_await std::move(asking);
    if (!files) {
        appLogError(
            QStringLiteral("runJob: %1: what the run left short is not known").arg(plan.title));
        co_return QString();
    }
    RunLeftovers::Clearing clearing;
    clearing.dstFs = plan.dstFs;
    // What the kept-aside folder gave back is the earlier version, not the run's.
    for (const RunLeftovers::Written &file : *files) {
        if (!settled.contains(file.path))
            clearing.files.append(file);
    }
    clearing.start = RunLeftovers::recordedStart(start, plan.connection);
    clearing.connection = plan.connection;
    clearing.keepTrying = keepTrying;
    auto clearingTask = RunLeftovers::clear(clearing);
    const RunLeftovers::Outcome outcome = co_await std::move(clearingTask);
    const QString note = outcome.note();
    if (!note.isEmpty())
        appLogInfo(QStringLiteral("runJob: %1: %2").arg(plan.title, note));
    co_return note;
}

QCoro::Task<> JobRunner::endWithoutJob(JobRunPlan plan, qint64 historyId, QString status,
                                       QString details) {
    if (historyId <= 0)
        co_return;
    History ended;
    ended.id = historyId;
    ended.status = status;
    ended.elapsedTime = 0;
    ended.numBytes = 0;
    ended.numFiles = 0;
    if (!details.isEmpty())
        ended.failureDetails = details;
    try {
        auto update = History::update(ended);
        co_await std::move(update);
    } catch (...) {
        appLogError(QStringLiteral("runJob: the history row of %1 could not be written: %2")
                        .arg(plan.title, runErrorText(std::current_exception())));
    }
}

QCoro::Task<> JobRunner::finish(JobRunPlan plan, qint64 historyId, JobGroupInfoPtr group) {
    QPointer<JobRunner> self(this);
    QString leftovers;
    if (plan.options.keepAsideIn) {
        auto settling = settleKept(plan, group);
        const RunLeftovers::KeptOutcome kept = co_await std::move(settling);
        leftovers = kept.note();
        if (!self)
            co_return;
    }
    // A stopped run's files are removed by rclone itself as it stops; a run cut off by a server
    // that went away, or by a full destination, leaves them. The server is waited for while it
    // is started again, not during a quit.
    if (group && failedGroup(*group) && !stoppedGroup(*group) && plan.runStart) {
        QPointer<JobStatusNotifier> monitor = m_monitor;
        RunLeftovers::Clearing clearing;
        clearing.dstFs = plan.dstFs;
        clearing.files = RunLeftovers::writtenBy(*group);
        // A run an earlier program started is timed by its server.
        clearing.start =
            plan.runStart->at ? *plan.runStart : RunLeftovers::serverStart(group->serverStartTime);
        clearing.connection = plan.connection;
        clearing.keepTrying = [monitor] { return monitor && !monitor->isStoppingAll(); };
        auto clearingTask = RunLeftovers::clear(clearing);
        const RunLeftovers::Outcome outcome = co_await std::move(clearingTask);
        if (!self)
            co_return;
        const QString note = outcome.note();
        if (!note.isEmpty()) {
            appLogInfo(QStringLiteral("runJob: %1: %2").arg(plan.title, note));
            leftovers += (leftovers.isEmpty() ? QString() : QStringLiteral("\n")) + note;
        }
    }
    // A run that passed over look-alike names did not copy what it was asked to.
    if (const auto walk = m_leftOutWalks.take(historyId)) {
        auto looking = std::move(*walk);
        const QString leftOut = co_await std::move(looking);
        if (!self)
            co_return;
        if (group && !leftOut.isEmpty() && !stoppedGroup(*group)) {
            group->errors = std::max<qint64>(group->errors, 1);
            group->lastError = group->lastError.isEmpty()
                                   ? leftOut
                                   : group->lastError + QStringLiteral("\n") + leftOut;
        }
    }
    QString status = QStringLiteral("completed");
    bool rowFound = false;
    qint64 elapsed = 0;
    std::exception_ptr failure;
    try {
        std::optional<History> row;
        if (historyId > 0) {
            auto read = History::getHistory(historyId);
            row = co_await std::move(read);
        }
        if (row) {
            rowFound = true;
            History update;
            update.id = historyId;
            elapsed =
                group ? static_cast<qint64>(std::floor(std::max(0.0, group->transferTime))) : 0;
            update.elapsedTime = elapsed;
            if (group && stoppedGroup(*group)) {
                status = QStringLiteral("stopped");
                if (!leftovers.isEmpty())
                    update.failureDetails = leftovers;
            } else if (group && failedGroup(*group)) {
                status = QStringLiteral("error");
                QString details = failureDetails(*group);
                if (!leftovers.isEmpty())
                    details += (details.isEmpty() ? QString() : QStringLiteral("\n")) + leftovers;
                if (!details.isEmpty())
                    update.failureDetails = details;
            }
            update.status = status;
            // What the run did, as the transfers list shows it: bytes moved and files finished,
            // the same as the totals once complete, less when stopped or failed.
            update.numBytes = group ? group->bytes : 0;
            update.numFiles = group ? group->transfers : 0;
            if (group && (group->deletes > 0 || group->deletedDirs > 0)) {
                update.numDeletes = group->deletes;
                update.numDeletedDirs = group->deletedDirs;
            }
            auto write = History::update(update);
            co_await std::move(write);
        } else if (group && stoppedGroup(*group)) {
            status = QStringLiteral("stopped");
        } else if (group && failedGroup(*group)) {
            status = QStringLiteral("error");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogError(QStringLiteral("Failed to complete the history of job %1 - Error: %2")
                        .arg(plan.title, runErrorText(failure)));
    if (!self)
        co_return;

    failure = nullptr;
    try {
        auto read = Job::get(plan.jobId);
        const Job stored = co_await std::move(read);
        if (stored.id.hasValue() && plan.jobId > 0) {
            // Only the stamp is written: an edit saved meanwhile keeps its other columns.
            Job stamp;
            stamp.id = plan.jobId;
            stamp.lastExecution = m_clock->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            appLogDebug(QStringLiteral("Job.update, job.id.value = %1").arg(plan.jobId));
            auto write = Job::update(stamp);
            co_await std::move(write);
        } else {
            appLogDebug(QStringLiteral("job.id is null! Cannot update."));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogError(QStringLiteral("Failed to stamp the last run of job %1 - Error: %2")
                        .arg(plan.title, runErrorText(failure)));
    if (!self)
        co_return;

    // A stopped run is not checked again: it was stopped so that nothing more runs.
    if (plan.isBisync && rowFound && elapsed < kShortBisyncSeconds && status != u"stopped")
        secondBisyncPass(plan, historyId);

    const SettingsState &settings = SettingsController::instance()->state();
    if (settings.showSyncCompletedNotification && group && group->totalBytes >= 0)
        notifyLater(plan, group, leftovers);

    Q_EMIT runFinished(plan.jobId, historyId, status);
}

QCoro::Task<> JobRunner::secondBisyncPass(JobRunPlan plan, qint64 historyId) {
    QPointer<JobRunner> self(this);
    auto configPath = JobCommand::serverConfigPath(plan.connection);
    const QString path = co_await std::move(configPath);
    if (!self)
        co_return;
    JobCommandRun run;
    run.command = QStringLiteral("bisync");
    run.src = plan.srcFs;
    run.dst = plan.dstFs;
    run.options = plan.options;
    run.configPath = path;
    run.resync = plan.resync;
    run.force = plan.force;
    // An rclone without the flag would refuse the whole command.
    const QString version = plan.connection ? plan.connection->rcloneVersion : QString();
    run.createEmptySrcDirs =
        plan.createEmptyDir && JobCommand::bisyncTakesCreateEmptySrcDirs(version);
    auto command = JobCommand::run(run, JobGroupTypes::displayText(JobGroupType::sync),
                                   AppContext::instance(), plan.connection);
    const JobCommandOutcome outcome = co_await std::move(command);
    if (!self)
        co_return;
    JobRunResult result = collectRunResult(outcome.output);
    // A request that never reached the server says nothing about the sync, and is only told;
    // a command that failed on the server does.
    if (outcome.answered && outcome.failed) {
        result.error = true;
        if (result.details.isEmpty())
            result.details.append(outcome.error);
    } else if (outcome.failed && m_hooks.showAlert) {
        m_hooks.showAlert(AppLocalizations::of().error() + QStringLiteral(": ") + outcome.error);
    }
    if (result.error) {
        // Added to what the first pass recorded, not in its place.
        const QString details =
            result.details.isEmpty()
                ? QString()
                : QStringLiteral("bisync : ") + result.details.join(QStringLiteral("\nbisync : "));
        try {
            auto write = History::addFailure(historyId, details);
            co_await std::move(write);
        } catch (const std::exception &error) {
            appLogError(QStringLiteral("Failed to record the second pass of job %1 - Error: %2")
                            .arg(plan.title, QString::fromUtf8(error.what())));
        }
        if (!self)
            co_return;
        if (m_hooks.showAlert)
            m_hooks.showAlert(AppLocalizations::of().error() + QStringLiteral(": ") +
                              result.details.join(QStringLiteral("\n\n")));
    }
    Q_EMIT secondPassFinished(plan.jobId, historyId, result.error);
}

void JobRunner::notifyLater(JobRunPlan plan, JobGroupInfoPtr group, QString leftovers) {
    QTimer::singleShot(kNotificationDelay, this, [this, plan, group, leftovers] {
        if (m_hooks.notifySyncCompleted)
            m_hooks.notifySyncCompleted(completionNotice(plan, *group, leftovers));
    });
}

JobRunResult JobRunner::collectRunResult(const QString &output) {
    JobRunResult result;
    for (const QString &line : JobCommand::jsonLogLines(output)) {
        const auto object = nlohmann::json::parse(line.toStdString(), nullptr, false);
        if (object.is_discarded() || !object.is_object()) {
            result.error = true;
            break;
        }
        const auto level = object.find("level");
        if (level != object.end() && level->is_string() && level->get<std::string>() == "error") {
            const auto message = object.find("msg");
            result.details.append(message != object.end() && message->is_string()
                                      ? QString::fromStdString(message->get<std::string>())
                                      : QString());
            result.error = true;
        }
    }
    return result;
}

QString JobRunner::failureDetails(const JobGroupInfo &group) {
    QStringList lines;
    for (const TransferredItem &item : group.transferredByName) {
        const QString error = item.error.value_or(QString());
        if (!error.isEmpty())
            lines.append(item.name.value_or(QString()) + QStringLiteral(" : ") + error);
    }
    // The job's own failure (a missing source, a refused option) names no file.
    if (!group.lastError.isEmpty() && (group.failedByStatus || lines.isEmpty()))
        lines.append(group.jobGroupIdString + QStringLiteral(" : ") + group.lastError);
    return lines.join(QLatin1Char('\n'));
}

SyncCompletionNotice JobRunner::completionNotice(const JobRunPlan &plan, const JobGroupInfo &group,
                                                 const QString &leftovers) {
    const AppLocalizations texts = AppLocalizations::of();
    SyncCompletionNotice notice;
    notice.title = plan.title.isEmpty() ? QStringLiteral("Sync completed") : plan.title;
    notice.body = texts.completedSyncFromTo(plan.dstFs, plan.srcFs) + QLatin1Char('\n');
    const QString outcome = stoppedGroup(group)  ? texts.syncStatusStopped()
                            : failedGroup(group) ? texts.error()
                                                 : texts.success();
    notice.lines << texts.status() + QStringLiteral(": ") + outcome
                 << texts.files() + QStringLiteral(": ") +
                        QStringLiteral("%1 / %2").arg(group.transfers).arg(group.totalTransfers)
                 << texts.bytes() + QStringLiteral(": ") + QString::number(group.bytes)
                 << texts.executionType() + QLatin1Char(' ') +
                        (plan.scheduledRun ? texts.scheduled() : texts.manual());
    const QString deleted = RunHistory::deletedText(group.deletes, group.deletedDirs);
    if (!deleted.isEmpty())
        notice.lines << deleted;
    if (!leftovers.isEmpty())
        notice.lines << leftovers;
    notice.payload = group.jobGroupIdString;
    return notice;
}
