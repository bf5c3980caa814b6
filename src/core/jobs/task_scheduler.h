#pragma once

#include "core/base/clock.h"
#include "core/db/job.h"
#include "core/jobs/cron_runner.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

// The schedule of one job as its options record holds it; an absent, null or empty field is
// every value ("*").
struct TaskSchedule {
    bool enableScheduling = false;
    QString minutes = QStringLiteral("*");
    QString hours = QStringLiteral("*");
    QString daysOfWeek = QStringLiteral("*");
    QString daysOfMonth = QStringLiteral("*");
    QString months = QStringLiteral("*");
    // False when all five fields are empty: the editor calls that no schedule at all, so
    // nothing fires (rather than every minute).
    bool hasTimes = true;

    // "minutes hours daysOfMonth months daysOfWeek".
    QString expression() const;
};

// A job whose schedule cannot be read.
class TaskScheduleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs the saved jobs of the selected connection on their schedules. Each scheduling pass reads
// the jobs, turns each enabled schedule into a five-field expression and gives every scheduled
// parent job exactly one task in a fresh cron runner; when a task fires, the job and then each of
// its child jobs are started through the job runner as scheduled runs. A job whose schedule
// cannot be read is logged and skipped; the others are scheduled all the same.
//
// Only the main window runs it: every window firing the same jobs would run each job once per
// window.
class TaskScheduler : public QObject {
    Q_OBJECT
public:
    // Starts one job as it fires (default: the job and its children through the job runner).
    using FireAction = std::function<QCoro::Task<>(Job job)>;
    // The connection whose jobs are scheduled (default: the selected one); nullopt: none.
    using ConnectionNameSource = std::function<std::optional<QString>()>;

    explicit TaskScheduler(const Clock *clock = Clock::system(), QObject *parent = nullptr);
    ~TaskScheduler() override;
    static TaskScheduler *instance();

    void setFireAction(FireAction action) { m_fire = std::move(action); }
    void setConnectionNameSource(ConnectionNameSource source) {
        m_connectionName = std::move(source);
    }

    // One scheduling pass into a new runner (the delayed start at program start).
    QCoro::Task<> startScheduler();
    // Logs "Rescheduling all tasks...", drops every task and starts a pass without waiting.
    void rescheduleTasks();

    // The jobs the last pass read, and the ids of those it gave a task.
    const QList<Job> &jobs() const { return m_jobs; }
    const QList<qint64> &scheduledJobIds() const { return m_scheduledIds; }
    CronRunner *runner() const { return m_runner; }

    // The parent jobs of a connection (of no connection when nullopt), in the database's order.
    static QCoro::Task<QList<Job>> readJobs(std::optional<QString> connectionName);
    // The job's schedule; nullopt without an options record. Throws TaskScheduleError when the
    // record is not a JSON object or a schedule key has the wrong type.
    static std::optional<TaskSchedule> loadSchedule(const Job &job);

Q_SIGNALS:
    // A pass has put its tasks into the runner.
    void passFinished();
    void jobFired(qint64 jobId);

private:
    QCoro::Task<> runPass(quint64 generation);
    QCoro::Task<> fire(Job job);
    void replaceRunner();

    const Clock *m_clock;
    QPointer<CronRunner> m_runner;
    quint64 m_generation = 0;
    QList<Job> m_jobs;
    QList<qint64> m_scheduledIds;
    FireAction m_fire;
    ConnectionNameSource m_connectionName;
};
