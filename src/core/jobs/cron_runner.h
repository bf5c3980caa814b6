#pragma once

#include "core/base/clock.h"
#include "core/jobs/cron_schedule.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QTimer;

// Timed tasks checked at the start of every minute of its clock, read in its time zone (the
// system's unless set). A task fires at most once per minute; a match while its previous run is
// still in progress queues one more run, started when that one ends. Closing stops the timer; a
// run in progress goes on, nothing queued follows it.
class CronRunner : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;

    explicit CronRunner(const Clock *clock = Clock::system(), QObject *parent = nullptr);
    ~CronRunner() override;

    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }
    void addTask(const CronSchedule &schedule, Action action);
    int taskCount() const { return static_cast<int>(m_tasks.size()); }
    bool isClosed() const { return m_closed; }
    void close();

    // One check at `now` (the timer calls it with the clock's time; tests may call it directly).
    void tick(const QDateTime &now);

    // The delay from `now` to the start of the next minute.
    static qint64 msUntilNextMinute(const QDateTime &now);

Q_SIGNALS:
    void fired(int taskIndex);

private:
    struct Task {
        CronSchedule schedule;
        Action action;
        qint64 lastFired = -1; // the minute of the last firing, seconds since the epoch
        bool running = false;
        bool pending = false;
    };

    void arm();
    void onTimer();
    QCoro::Task<> runTask(std::shared_ptr<Task> task, int index);

    const Clock *m_clock;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QList<std::shared_ptr<Task>> m_tasks;
    QTimer *m_timer;
    // The minute start the armed timer waits for; a timer that wakes early waits on.
    QDateTime m_target;
    bool m_closed = false;
};
