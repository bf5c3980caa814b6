/*
 * Turns the saved jobs of the selected connection into cron tasks and starts the jobs when their
 * times come. startScheduler puts an empty CronRunner in place and raises m_generation, then
 * runPass reads the jobs and fills that runner, unless a later pass has begun meanwhile.
 * loadSchedule takes each job's schedule from its JSON options, and a job whose record cannot be
 * used is skipped without stopping the others. A task that fires emits jobFired and then awaits
 * m_fire, which by default hands the job and its child jobs to JobRunner.
 */
#include "core/jobs/task_scheduler.h"

#include "core/base/app_log.h"
#include "core/jobs/cron_runner.h"
#include "core/jobs/cron_schedule.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/schedule_fields.h"
#include "core/rc/app_context.h"
#include "core/server/connection_controller.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace {

// An exception_ptr can only be looked into by throwing it again. It must not be null, so callers
// test it first.
QString schedulerErrorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// A missing, null or blank field becomes "*", every value. Any other type, such as the number 5 in
// place of "5", throws, and runPass then skips the job.
QString scheduleText(const nlohmann::json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return QStringLiteral("*");
    if (!it->is_string())
        throw TaskScheduleError(std::string("\"") + key + "\" is not a string");
    const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
    return text.isEmpty() ? QStringLiteral("*") : text;
}

// The children are read before the job is started. If that read fails, the list stays empty and
// the job still runs, without them. What runJob returns is not awaited, so the children are handed
// over without awaiting the parent's run.
QCoro::Task<> fireThroughRunner(Job job) {
    std::exception_ptr failure;
    QList<Job> children;
    try {
        auto read = Job::getChildJobs(job);
        children = co_await std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogError(QStringLiteral("Error fetching child jobs: ") + schedulerErrorText(failure));
    JobRunFlags flags;
    flags.scheduledRun = true;
    JobRunner::instance()->runJob(job, AppContext::instance(), flags);
    for (const Job &child : children)
        JobRunner::instance()->runJob(child, AppContext::instance(), flags);
}

} // namespace

// Cron order, not the order of the members: minutes "30", hours "4" and daysOfWeek "1" with "*"
// elsewhere give "30 4 * * 1". runPass only logs this text and builds the schedule from the
// separate fields.
QString TaskSchedule::expression() const {
    return QStringList{minutes, hours, daysOfMonth, months, daysOfWeek}.join(QLatin1Char(' '));
}

TaskScheduler::TaskScheduler(const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? clock : Clock::system())
    , m_fire(&fireThroughRunner)
    , m_connectionName([]() -> std::optional<QString> {
        // Asked anew at each pass, so a change of connection takes effect with the next one.
        // Without a selected connection, readJobs keeps the jobs that have no connection name.
        const auto &selected = ConnectionController::instance()->selectedConnection();
        if (!selected)
            return std::nullopt;
        return selected->displayName;
    }) {}

TaskScheduler::~TaskScheduler() {
    if (m_runner)
        m_runner->close();
}

// Created at the first call and never deleted, so its destructor does not run when the program
// ends.
TaskScheduler *TaskScheduler::instance() {
    static TaskScheduler *scheduler = new TaskScheduler();
    return scheduler;
}

// Returns nullopt for a job without an options record and throws TaskScheduleError for a malformed
// one, so callers must expect both.
std::optional<TaskSchedule> TaskScheduler::loadSchedule(const Job &job) {
    const QString text = job.configJson.valueOr(QString());
    if (text.isEmpty())
        return std::nullopt;
    // With exceptions turned off, a syntax error gives a discarded value, which the next test
    // catches.
    const auto record = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (record.is_discarded() || !record.is_object())
        throw TaskScheduleError("the options record is not a JSON object");
    TaskSchedule schedule;
    const auto enable = record.find("enableScheduling");
    if (enable != record.end() && !enable->is_null()) {
        if (!enable->is_boolean())
            throw TaskScheduleError("\"enableScheduling\" is not a boolean");
        schedule.enableScheduling = enable->get<bool>();
    }
    schedule.minutes = scheduleText(record, "minutes");
    schedule.hours = scheduleText(record, "hours");
    schedule.daysOfWeek = scheduleText(record, "daysOfWeek");
    schedule.daysOfMonth = scheduleText(record, "daysOfMonth");
    schedule.months = scheduleText(record, "months");
    // scheduleText has already turned blanks into "*", so the stored texts are read again to tell
    // a schedule left blank from one that asks for every value. A stored "*" counts as a time;
    // five blank fields leave hasTimes false.
    const auto stored = [&](const char *key) {
        const auto it = record.find(key);
        return it != record.end() && it->is_string()
                   ? ScheduleFields::clean(QString::fromStdString(it->get<std::string>()))
                   : QString();
    };
    schedule.hasTimes =
        !ScheduleFields::Texts{stored("minutes"), stored("hours"), stored("daysOfWeek"),
                               stored("daysOfMonth"), stored("months")}
             .allEmpty();
    return schedule;
}

QCoro::Task<QList<Job>> TaskScheduler::readJobs(std::optional<QString> connectionName) {
    auto all = Job::getAll();
    const QList<Job> jobs = co_await std::move(all);
    QList<Job> kept;
    for (const Job &job : jobs) {
        // Child jobs get no task of their own: fireThroughRunner starts them with their parent.
        if (job.isChildJob.valueOr(QString()) == QLatin1String("true"))
            continue;
        const bool belongs = connectionName ? job.connectionName.value() == connectionName
                                            : !job.connectionName.hasValue();
        if (belongs)
            kept.append(job);
    }
    co_return kept;
}

// The old runner is closed at once, but its deletion waits for the event loop, so code of it that
// is still on the call stack can return first. The ids belonged to its tasks and go with them.
void TaskScheduler::replaceRunner() {
    if (m_runner) {
        m_runner->close();
        m_runner->deleteLater();
    }
    m_runner = new CronRunner(m_clock, this);
    m_scheduledIds.clear();
}

QCoro::Task<> TaskScheduler::startScheduler() {
    // Every pass starts from an empty runner: the delayed start and a reschedule that meet can
    // never give a job two tasks.
    replaceRunner();
    // Makes any pass still waiting for its jobs outdated: if pass 4 is reading when this sets 5,
    // it finds 4 != 5 on resuming and adds nothing.
    const quint64 generation = ++m_generation;
    auto pass = runPass(generation);
    co_await std::move(pass);
}

void TaskScheduler::rescheduleTasks() {
    appLogInfo(QStringLiteral("Rescheduling all tasks..."));
    // A QCoro task starts at once and goes on after its task object is dropped, so this returns
    // while the jobs are still being read.
    startScheduler();
}

QCoro::Task<> TaskScheduler::runPass(quint64 generation) {
    // The scheduler may be destroyed while the read is awaited. After it, self has to be tested
    // before m_generation or any other member is touched.
    QPointer<TaskScheduler> self(this);
    appLogInfo(QStringLiteral("Starting scheduler..."));
    QList<Job> jobs;
    std::exception_ptr failure;
    try {
        auto read = readJobs(m_connectionName ? m_connectionName() : std::nullopt);
        jobs = co_await std::move(read);
    } catch (...) {
        // Kept until the generation is checked, so an overtaken pass neither logs its failure nor
        // emits passFinished.
        failure = std::current_exception();
    }
    // A later pass has taken over: it alone fills the runner.
    if (!self || generation != m_generation)
        co_return;
    if (failure) {
        appLogError(QStringLiteral("Scheduler: the saved jobs could not be read - Error: ") +
                    schedulerErrorText(failure));
        // The pass still counts as finished: the runner stays empty and m_jobs keeps the list of
        // the last successful read.
        Q_EMIT passFinished();
        co_return;
    }
    m_jobs = jobs;
    for (const Job &job : jobs) {
        const QString title = job.title.valueOr(QString());
        std::optional<TaskSchedule> schedule;
        try {
            schedule = loadSchedule(job);
        } catch (const std::exception &error) {
            appLogWarning(QStringLiteral("Scheduler: skipping job \"%1\": %2")
                              .arg(title, QString::fromUtf8(error.what())));
            continue;
        }
        if (!schedule || !schedule->enableScheduling)
            continue;
        // Without this test a blank schedule would become "* * * * *" and run every minute.
        if (!schedule->hasTimes) {
            appLogInfo(QStringLiteral("Scheduler: job \"%1\" has no schedule times; it is not "
                                      "scheduled")
                           .arg(title));
            continue;
        }
        const QString expression = schedule->expression();
        appLogDebug(QStringLiteral("Cron schedule: ") + expression);
        QString reason;
        const auto cron =
            CronSchedule::fromFields(schedule->minutes, schedule->hours, schedule->daysOfMonth,
                                     schedule->months, schedule->daysOfWeek, &reason);
        if (!cron) {
            appLogWarning(QStringLiteral("Scheduler: skipping job \"%1\": %2").arg(title, reason));
            continue;
        }
        const qint64 jobId = job.id.valueOr(0);
        // The task holds the job as this pass read it, so later edits take effect only with the
        // next pass. Captures live in the lambda object, not in the coroutine's frame, and are
        // therefore used only before the co_await.
        m_runner->addTask(*cron, [self, job, jobId]() -> QCoro::Task<> {
            if (!self)
                co_return;
            appLogInfo(QStringLiteral("Task running for job: ") + job.title.valueOr(QString()));
            Q_EMIT self->jobFired(jobId);
            auto run = self->m_fire(job);
            co_await std::move(run);
        });
        m_scheduledIds.append(jobId);
    }
    Q_EMIT passFinished();
}
