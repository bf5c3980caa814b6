/*
 * Checks that stored job records turn into cron tasks and that a task fires once in each minute it
 * matches. The scheduling tests insert jobs into a freshly reset database, tell the scheduler
 * which connection is selected and run a pass that fills a CronRunner. They then read the
 * scheduled ids, the runner's task count, the log or the list of fired jobs. The connection
 * source, and the fire action where one is used, are set before the first pass. Times are handed
 * to tick() directly, except at start-up, where a shifted real clock lets the runner's own timer
 * fire.
 */
#include "core/base/app_log.h"
#include "core/db/job.h"
#include "core/jobs/cron_runner.h"
#include "core/jobs/job_options.h"
#include "core/jobs/task_scheduler.h"
#include "support/fake_clock.h"
#include "support/isolated_environment.h"

#include "core/db/db_test_helpers.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

using namespace dbtest;

namespace {

// The real time moved by a fixed offset: the runner's own timer runs, at a chosen time of day.
class ShiftedClock final : public Clock {
public:
    // The offset is taken once, at construction. With a start of 11:59:57 and a real time of
    // 09:00:00 on the same day it is 10797000 ms, and now() adds it to the running time from then
    // on.
    explicit ShiftedClock(const QDateTime &start)
        : m_offsetMs(QDateTime::currentDateTime().msecsTo(start)) {}
    QDateTime now() const override { return QDateTime::currentDateTime().addMSecs(m_offsetMs); }

private:
    qint64 m_offsetMs;
};

// Goes through JobOptions itself, so the tests store the same text the program would write. Only
// minutes and hours are set; the day and month fields stay as newJob() leaves them.
QString scheduleRecord(const QString &minutes, const QString &hours, bool enabled = true) {
    JobOptions options = JobOptions::newJob();
    options.enableScheduling = enabled;
    options.minutes = minutes;
    options.hours = hours;
    return options.toJsonText();
}

// Returns the new row's id, which the tests compare with the scheduler's id list. The child mark
// is stored as the text "true" or "false", not as a bool.
qint64 insertJob(const QString &title, const QString &configJson,
                 const QString &connection = QStringLiteral("c1"), bool child = false) {
    Job job;
    job.title = title;
    job.type = 9;
    job.srcRemote = QStringLiteral("src");
    job.dstRemote = QStringLiteral("dst");
    job.configJson = configJson;
    job.anotherAddTargetList = QStringLiteral("[]");
    job.isChildJob = child ? QStringLiteral("true") : QStringLiteral("false");
    job.connectionName = connection;
    return wait(Job::insert(job));
}

// Text that does not fit the pattern, milliseconds included, gives an invalid QDateTime rather
// than an error.
QDateTime at(const QString &text) {
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

class TestTaskScheduler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before each test function, so the jobs of one test cannot turn up in
    // the pass of another.
    void init() { resetDatabase(); }

    void passSchedulesEnabledParentsOfTheConnection();
    void unreadableJobsAreSkippedAndLogged();
    void startUpFiresEachGoodJobOnceInItsMinute();
    void reschedulesNeverGiveAJobTwoTasks();
    void busyTaskRunsOnceMoreAfterwards();
    void loadScheduleDefaults();
};

// Puts jobs that must get no task beside ones that must. Insertion order matters, because the id
// list is compared in that order.
void TestTaskScheduler::passSchedulesEnabledParentsOfTheConnection() {
    const qint64 noon = insertJob(QStringLiteral("noon"), scheduleRecord("0", "12"));
    insertJob(QStringLiteral("off"), scheduleRecord("0", "12", false));
    insertJob(QStringLiteral("child"), scheduleRecord("0", "12"), QStringLiteral("c1"), true);
    const qint64 other =
        insertJob(QStringLiteral("other"), scheduleRecord("0", "12"), QStringLiteral("c2"));
    // Scheduling on with all five fields empty or absent: the editor says nothing is scheduled,
    // and nothing fires (not every minute).
    insertJob(QStringLiteral("no times"), QStringLiteral(R"({"enableScheduling":true})"));
    insertJob(QStringLiteral("empty times"),
              QStringLiteral(R"({"enableScheduling":true,"minutes":" ","hours":"",)"
                             R"("daysOfWeek":null,"daysOfMonth":"","months":""})"));
    // Minutes 0-59 match as often as an empty schedule's expression would, but here a field is
    // filled in, so the job does get a task.
    const qint64 everyMinute =
        insertJob(QStringLiteral("every minute"), scheduleRecord("0-59", ""));
    insertJob(QStringLiteral("no options"), QString());

    FakeClock clock;
    TaskScheduler scheduler(&clock);
    scheduler.setConnectionNameSource([] { return std::optional<QString>(QStringLiteral("c1")); });
    wait(scheduler.startScheduler());
    // A child job never gets a task of its own; another connection's job neither.
    QCOMPARE(scheduler.scheduledJobIds(), (QList<qint64>{noon, everyMinute}));
    QCOMPARE(scheduler.runner()->taskCount(), 2);
    // Eight rows were inserted. Without the child and the other connection's job six are left, so
    // jobs() also holds those that got no task.
    QCOMPARE(scheduler.jobs().size(), 6);

    // After the user selects the other connection and its list reloads, it does.
    scheduler.setConnectionNameSource([] { return std::optional<QString>(QStringLiteral("c2")); });
    // The spy has to exist before the call, or a pass that ends at once would go unseen.
    QSignalSpy passes(&scheduler, &TaskScheduler::passFinished);
    scheduler.rescheduleTasks();
    QTRY_COMPARE(passes.size(), 1);
    QCOMPARE(scheduler.scheduledJobIds(), QList<qint64>{other});
}

// Four kinds of odd record come before one good one, so a pass that stopped at the first bad
// record would never reach the good job.
void TestTaskScheduler::unreadableJobsAreSkippedAndLogged() {
    insertJob(QStringLiteral("not json"), QStringLiteral("{broken"));
    insertJob(QStringLiteral("wrong type"),
              QStringLiteral(R"({"enableScheduling":true,"minutes":5})"));
    insertJob(QStringLiteral("start above end"), scheduleRecord("5-1", ""));
    insertJob(QStringLiteral("blanks split"), scheduleRecord("1 2", ""));
    const qint64 good = insertJob(QStringLiteral("good"), scheduleRecord("0-59/15", ""));

    // The logger is shared by the whole process; entries left from earlier would spoil the count
    // of skipped jobs below.
    AppLogger::instance()->clear();
    FakeClock clock;
    TaskScheduler scheduler(&clock);
    scheduler.setConnectionNameSource([] { return std::optional<QString>(QStringLiteral("c1")); });
    wait(scheduler.startScheduler());
    // The bad ones do not stop the pass; "1 2" loses its blank like the editor's own text would.
    QCOMPARE(scheduler.scheduledJobIds().last(), good);
    // The two are "good" and "blanks split", whose minutes "1 2" are read as 12.
    QCOMPARE(scheduler.scheduledJobIds().size(), 2);
    int skipped = 0;
    for (const AppLogEntry &entry : AppLogger::instance()->entries()) {
        if (entry.message.startsWith(QLatin1String("Scheduler: skipping job")))
            ++skipped;
    }
    // Broken JSON, a number where minutes needs text, and the range 5-1 each log one skip.
    QCOMPARE(skipped, 3);
}

void TestTaskScheduler::startUpFiresEachGoodJobOnceInItsMinute() {
    const qint64 first = insertJob(QStringLiteral("at noon"), scheduleRecord("0", "12"));
    const qint64 second =
        insertJob(QStringLiteral("noon and one past"), scheduleRecord("0,1", "12"));
    // Valid JSON, but an array instead of an object, so this job must get no task and not hold up
    // the others.
    insertJob(QStringLiteral("unreadable"), QStringLiteral("[1,2]"));

    // A few seconds before noon, by the runner's own timer.
    ShiftedClock clock(at(QStringLiteral("2024-06-03 11:59:57.000")));
    TaskScheduler scheduler(&clock);
    scheduler.setConnectionNameSource([] { return std::optional<QString>(QStringLiteral("c1")); });
    QList<qint64> fired;
    scheduler.setFireAction([&fired](Job job) -> QCoro::Task<> {
        fired.append(job.id.valueOr(0));
        co_return;
    });
    // The delayed start and a reschedule of the remote list meet.
    scheduler.rescheduleTasks();
    wait(scheduler.startScheduler());
    QCOMPARE(scheduler.runner()->taskCount(), 2);

    // Noon is three seconds away on the shifted clock; the limit of 15 seconds leaves room for a
    // slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(fired.size(), 2, 15000);
    QCOMPARE(fired, (QList<qint64>{first, second}));
    // Another check in the same minute fires nothing.
    scheduler.runner()->tick(clock.now().addSecs(20));
    QCOMPARE(fired.size(), 2);
    // One minute past noon: only the second job.
    scheduler.runner()->tick(at(QStringLiteral("2024-06-03 12:01:00.000")));
    QCOMPARE(fired, (QList<qint64>{first, second, second}));
}

void TestTaskScheduler::reschedulesNeverGiveAJobTwoTasks() {
    insertJob(QStringLiteral("a"), scheduleRecord("*/5", ""));
    insertJob(QStringLiteral("b"), scheduleRecord("10", "3"));
    FakeClock clock;
    TaskScheduler scheduler(&clock);
    scheduler.setConnectionNameSource([] { return std::optional<QString>(QStringLiteral("c1")); });
    QSignalSpy passes(&scheduler, &TaskScheduler::passFinished);
    scheduler.rescheduleTasks();
    // Kept only to compare the address: a reschedule replaces the runner instead of adding to the
    // old one.
    CronRunner *first = scheduler.runner();
    scheduler.rescheduleTasks();
    QVERIFY(scheduler.runner() != first);
    // The first pass either ended at once (into a runner since dropped) or adds nothing.
    QTRY_VERIFY(passes.size() >= 1 && scheduler.runner()->taskCount() == 2);
    // Gives a late first pass the time to do harm: if it still added its tasks, the count would go
    // from 2 to 4.
    QTest::qWait(100);
    QCOMPARE(scheduler.runner()->taskCount(), 2);
    QCOMPARE(scheduler.scheduledJobIds().size(), 2);
    QVERIFY(scheduler.scheduledJobIds().at(0) != scheduler.scheduledJobIds().at(1));
}

void TestTaskScheduler::busyTaskRunsOnceMoreAfterwards() {
    FakeClock clock;
    CronRunner runner(&clock);
    int runs = 0;
    bool release = false;
    // The task stays busy until release is set, looking again every 10 ms, so the test decides
    // which ticks find it running.
    runner.addTask(*CronSchedule::parse(QStringLiteral("* * * * *")), [&]() -> QCoro::Task<> {
        ++runs;
        while (!release) {
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(10));
            co_await std::move(pause);
        }
    });
    runner.tick(at(QStringLiteral("2024-06-03 10:00:00.000")));
    runner.tick(at(QStringLiteral("2024-06-03 10:01:00.000")));
    runner.tick(at(QStringLiteral("2024-06-03 10:02:00.000")));
    // The tick at 10:00 started the run; those at 10:01 and 10:02 found it busy and started
    // nothing beside it.
    QCOMPARE(runs, 1);
    // release stays true, so the run that follows ends at once and needs no second release.
    release = true;
    // Two matches while busy add one run, not two.
    QTRY_COMPARE(runs, 2);
    QTest::qWait(100);
    QCOMPARE(runs, 2);

    // A closed runner starts nothing more.
    runner.close();
    runner.tick(at(QStringLiteral("2024-06-03 10:03:00.000")));
    QCOMPARE(runs, 2);
}

void TestTaskScheduler::loadScheduleDefaults() {
    Job job;
    job.configJson = QStringLiteral(R"({"enableScheduling":true,"minutes":"","hours":null})");
    const auto schedule = TaskScheduler::loadSchedule(job);
    QVERIFY(schedule);
    QCOMPARE(schedule->expression(), QStringLiteral("* * * * *"));
    // The expression alone reads as every minute. hasTimes is what tells a job with no times from
    // one that really runs each minute.
    QVERIFY(!schedule->hasTimes);
    // One field set: the empty ones are every value.
    job.configJson = QStringLiteral(R"({"enableScheduling":true,"minutes":"","hours":" 5"})");
    // The blank in " 5" is dropped, and the fields missing from the record become stars like the
    // empty ones.
    QCOMPARE(TaskScheduler::loadSchedule(job)->expression(), QStringLiteral("* 5 * * *"));
    QVERIFY(TaskScheduler::loadSchedule(job)->hasTimes);
    job.configJson = QString();
    // A job without options is no error: the result is simply empty, while the wrong type below
    // throws.
    QVERIFY(!TaskScheduler::loadSchedule(job));
    job.configJson = QStringLiteral(R"({"enableScheduling":"yes"})");
    QVERIFY_THROWS_EXCEPTION(TaskScheduleError, TaskScheduler::loadSchedule(job));
}

NIMBARA_TEST_MAIN(TestTaskScheduler)
#include "test_task_scheduler.moc"
