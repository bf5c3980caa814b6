/*
 * Runs tasks on cron schedules with one single-shot timer shared by them all. arm() sets it for
 * the next minute start, onTimer() passes the clock's time to tick() and then arms again. tick()
 * picks the tasks whose schedule fires and starts each in the coroutine runTask(); the two
 * coordinate through the running and pending flags of the Task.
 */
#include "core/jobs/cron_runner.h"

#include "core/base/app_log.h"

#include <QTimer>

CronRunner::CronRunner(const Clock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock ? clock : Clock::system())
    , m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &CronRunner::onTimer);
}

CronRunner::~CronRunner() {
    close();
}

// The double remainder also works before 1970: -1 ms gives 59999 and so a delay of 1. On an exact
// minute the result is 60000, never 0.
qint64 CronRunner::msUntilNextMinute(const QDateTime &now) {
    const qint64 ms = now.toMSecsSinceEpoch();
    return 60000 - ((ms % 60000) + 60000) % 60000;
}

void CronRunner::addTask(const CronSchedule &schedule, Action action) {
    if (m_closed)
        return;
    auto task = std::make_shared<Task>();
    task->schedule = schedule;
    task->action = std::move(action);
    m_tasks.append(task);
    if (!m_timer->isActive())
        arm();
}

void CronRunner::close() {
    m_closed = true;
    m_timer->stop();
    for (const auto &task : m_tasks)
        task->pending = false;
}

void CronRunner::arm() {
    if (m_closed || m_tasks.isEmpty())
        return;
    const QDateTime now = m_clock->now();
    m_target = now.addMSecs(msUntilNextMinute(now));
    m_timer->start(int(msUntilNextMinute(now)));
}

void CronRunner::onTimer() {
    if (m_closed)
        return;
    const QDateTime now = m_clock->now();
    // A coarse wake-up may come a little early: the minute it was set for has not begun yet.
    if (now < m_target) {
        m_timer->start(int(std::max<qint64>(1, now.msecsTo(m_target))));
        return;
    }
    tick(now);
    arm();
}

void CronRunner::tick(const QDateTime &now) {
    if (m_closed)
        return;
    // Counted in real time: the repeated hour of a clock going back has minutes of its own.
    const qint64 minute = now.toSecsSinceEpoch() / 60 * 60;
    const QDateTime minuteStart = QDateTime::fromSecsSinceEpoch(minute, Qt::UTC);
    for (int i = 0; i < m_tasks.size(); ++i) {
        const std::shared_ptr<Task> &task = m_tasks.at(i);
        if (!task->schedule.firesAt(minuteStart, m_zone))
            continue;
        if (task->lastFired == minute)
            continue;
        // Set before the running check, so a second tick in the same minute neither starts nor
        // queues the task again.
        task->lastFired = minute;
        if (task->running) {
            task->pending = true;
            continue;
        }
        runTask(task, i);
    }
}

// Holds the task by value because the coroutine can outlive the runner, and the action's captures
// must last until its run ends.
QCoro::Task<> CronRunner::runTask(std::shared_ptr<Task> task, int index) {
    QPointer<CronRunner> self(this);
    do {
        // Cleared before the run so that matches during it count: a run from 10:00 to 10:03:30
        // that matched at 10:01, 10:02 and 10:03 is followed by one more.
        task->pending = false;
        task->running = true;
        if (self)
            Q_EMIT fired(index);
        try {
            auto run = task->action();
            co_await std::move(run);
        } catch (const std::exception &error) {
            appLogError(QStringLiteral("Scheduled task failed: ") +
                        QString::fromUtf8(error.what()));
        }
        task->running = false;
    } while (self && !self->m_closed && task->pending);
}
