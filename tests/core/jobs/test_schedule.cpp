/*
 * Exercises the schedule code from single fields up to whole days. Parsing, matching, range
 * expansion, the rule for edits and the check before saving are each tested with rows of texts and
 * expected results. The run time tests then ask ScheduleFields::getNextRunTimes for lists from a
 * fixed moment, so that nothing depends on today's date. The clock change test joins the parts: a
 * CronRunner driven by a FakeClock, CronSchedule::firingsOn and the preview must all give the same
 * list for one day.
 */
#include "core/jobs/cron_runner.h"
#include "core/jobs/cron_schedule.h"
#include "core/jobs/schedule_fields.h"
#include "support/fake_clock.h"
#include "support/isolated_environment.h"

#include <QTest>
#include <QTimeZone>

using ScheduleFields::Field;
using ScheduleFields::Texts;

namespace {

// Skipping empty parts makes an empty text an empty list. A part that is not a number would become
// 0, so the expected texts must hold plain numbers only.
QList<int> ints(const QString &text) {
    QList<int> values;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        values.append(part.toInt());
    return values;
}

// No zone is given, so the result is in the system's local time. A text of another shape gives an
// invalid QDateTime rather than an error.
QDateTime at(const QString &text) {
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
}

QStringList formatted(const QList<QDateTime> &times) {
    QStringList texts;
    for (const QDateTime &time : times)
        texts.append(time.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    return texts;
}

// "HH:mm+hh:mm": the wall time in the run's zone and that zone's offset then.
QString wallWithOffset(const QDateTime &time) {
    // The offset is in seconds and negative west of Greenwich. The sign is written apart and the
    // digits come from the absolute value: -14400 gives 240 minutes and so "-04:00". The offset is
    // also what tells the two runs of a repeated hour apart, 02:30+02:00 and 02:30+01:00.
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("HH:mm")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// One grammar for the scheduler and the editor's preview: fields, matching, the input rule, the
// save check and the run times.
class TestSchedule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs each slot with the one of the same name ending in _data and calls it once for
    // every row; the slots without such a partner run once.
    void fields_data();
    void fields();
    void expressions_data();
    void expressions();
    void matching_data();
    void matching();
    void expandRange_data();
    void expandRange();
    void inputRule_data();
    void inputRule();
    void saveCheck_data();
    void saveCheck();
    void nextRuns_data();
    void nextRuns();
    void nextRunsStopAfterMonthCount();
    void neverMatchingScheduleEndsAtTheHorizon();
    void clockChanges_data();
    void clockChanges();
};

void TestSchedule::fields_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("values"); // empty: does not parse
    QTest::newRow("star") << "*" << 1 << 12 << "1,2,3,4,5,6,7,8,9,10,11,12";
    QTest::newRow("list") << "9,0,12" << 0 << 23 << "0,9,12";
    QTest::newRow("stepped range") << "0-59/15" << 0 << 59 << "0,15,30,45";
    // Steps count from the start of the range: 1, 5, 9, and the next, 13, lies past 10. The end
    // itself need not be hit.
    QTest::newRow("step not reaching the end") << "1-10/4" << 0 << 59 << "1,5,9";
    // The step belongs to its own list item only: 10-20/3 gives 10, 13, 16, 19 and the 5 is added,
    // with the result sorted.
    QTest::newRow("step inside a list") << "10-20/3,5" << 0 << 59 << "5,10,13,16,19";
    QTest::newRow("hours list with a step") << "9,0-12/6" << 0 << 23 << "0,6,9,12";
    // A stepped star takes the multiples of the step, not steps from the field's minimum: with 1
    // to 31 it gives 10, 20, 30 and not 1, 11, 21, 31.
    QTest::newRow("star step from zero") << "*/10" << 1 << 31 << "10,20,30";
    QTest::newRow("star step minutes") << "*/20" << 0 << 59 << "0,20,40";
    // A value outside the range is dropped while others remain. When nothing remains, as with
    // 70-80 below, the whole field fails to parse.
    QTest::newRow("out of range dropped") << "5,70" << 0 << 59 << "5";
    QTest::newRow("repeats once") << "3,3,1-3" << 0 << 59 << "1,2,3";
    QTest::newRow("start above end") << "5-1" << 0 << 59 << "";
    QTest::newRow("step zero") << "0-10/0" << 0 << 59 << "";
    // A step needs a range or a star before it; a single number with one is refused, not read as
    // "from 5 on".
    QTest::newRow("step on a number") << "5/2" << 0 << 59 << "";
    QTest::newRow("letters") << "mon" << 0 << 7 << "";
    QTest::newRow("empty item") << "1,,2" << 0 << 59 << "";
    QTest::newRow("nothing in range") << "70-80" << 0 << 59 << "";
}

void TestSchedule::fields() {
    QFETCH(QString, text);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QString, values);
    const auto parsed = CronSchedule::parseField(text, {min, max});
    // An empty expected text stands for a failed parse, so a row cannot expect a successful parse
    // with no values.
    if (values.isEmpty())
        QVERIFY(!parsed);
    else
        QCOMPARE(parsed.value_or(QList<int>{-1}), ints(values));
}

void TestSchedule::expressions_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("parses");
    QTest::newRow("five stars") << "* * * * *" << true;
    // Blanks at either end and in runs between fields count as one separator and do not add empty
    // fields.
    QTest::newRow("runs of blanks") << "  0   12 * *   1-5 " << true;
    QTest::newRow("four fields") << "* * * *" << false;
    QTest::newRow("six fields") << "* * * * * *" << false;
    // The day of week accepts 0 to 7, with both ends meaning Sunday, as the matching rows show. In
    // the next row 8 is out of range and leaves the field with no value, so the expression fails.
    QTest::newRow("sunday as seven") << "0 0 * * 7" << true;
    QTest::newRow("day of week eight") << "0 0 * * 8" << false;
}

void TestSchedule::expressions() {
    QFETCH(QString, expression);
    QFETCH(bool, parses);
    QCOMPARE(CronSchedule::parse(expression).has_value(), parses);
}

void TestSchedule::matching_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("matches");
    // 2024-09-13 is a Friday, 2024-12-13 a Friday, 2024-11-13 a Wednesday.
    QTest::newRow("friday the 13th") << "0 9 13 * 5"
                                     << "2024-09-13 09:00" << true;
    // Day of month and day of week must both match. Here the 13th is right but the weekday is not,
    // and the next row has it the other way round. Classic cron would run on either, so these two
    // rows pin the difference.
    QTest::newRow("13th on a wednesday") << "0 9 13 * 5"
                                         << "2024-11-13 09:00" << false;
    QTest::newRow("another friday") << "0 9 13 * 5"
                                    << "2024-09-20 09:00" << false;
    QTest::newRow("sunday as 0") << "30 8 * * 0"
                                 << "2024-09-15 08:30" << true;
    QTest::newRow("sunday as 7") << "30 8 * * 7"
                                 << "2024-09-15 08:30" << true;
    // Sunday's second number must not spill over to the next day: 2024-09-16 is the Monday after
    // the Sunday matched above.
    QTest::newRow("monday is not 7") << "30 8 * * 7"
                                     << "2024-09-16 08:30" << false;
    QTest::newRow("every tenth day") << "0 0 */10 * *"
                                     << "2024-09-30 00:00" << true;
    // Follows from stepped stars counting in multiples: day 1 would match only if the count began
    // at the field's minimum.
    QTest::newRow("not day 1") << "0 0 */10 * *"
                               << "2024-09-01 00:00" << false;
    QTest::newRow("leap day") << "0 12 29 2 *"
                              << "2024-02-29 12:00" << true;
    QTest::newRow("wrong minute") << "15 * * * *"
                                  << "2024-02-29 12:16" << false;
}

void TestSchedule::matching() {
    QFETCH(QString, expression);
    QFETCH(QString, time);
    QFETCH(bool, matches);
    const auto schedule = CronSchedule::parse(expression);
    // Stops the row here when the expression does not parse, since the next line dereferences the
    // result.
    QVERIFY(schedule);
    QCOMPARE(schedule->matches(at(time)), matches);
}

// The expansion works on text and handles one stepped range only. A zero step, a list and a star
// come back unchanged, while a range whose start is above its end becomes an empty text.
void TestSchedule::expandRange_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expanded");
    QTest::newRow("quarter hours") << "0-59/15"
                                   << "0,15,30,45";
    QTest::newRow("odd end") << "1-10/4"
                             << "1,5,9";
    QTest::newRow("step zero unchanged") << "0-10/0"
                                         << "0-10/0";
    QTest::newRow("start above end") << "10-1/2"
                                     << "";
    QTest::newRow("inside a list unchanged") << "5,1-10/4"
                                             << "5,1-10/4";
    QTest::newRow("plain") << "*"
                           << "*";
}

void TestSchedule::expandRange() {
    QFETCH(QString, text);
    QFETCH(QString, expanded);
    // The leading :: is needed: inside the class the plain name finds the test slot, which takes
    // no argument, and hides the function under test.
    QCOMPARE(::expandRange(text), expanded);
}

// The rule judges a text in the middle of typing, so it accepts what more typing can still make
// valid and refuses what no further character can repair.
void TestSchedule::inputRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << "" << 59 << true;
    QTest::newRow("seven") << "7" << 59 << true;
    QTest::newRow("seventy") << "70" << 59 << false;
    QTest::newRow("typing a range") << "1-" << 59 << true;
    QTest::newRow("typing a list") << "1," << 59 << true;
    QTest::newRow("typing a step") << "1-5/" << 59 << true;
    QTest::newRow("step zero") << "1-5/0" << 59 << false;
    QTest::newRow("list and range") << "1,3-5" << 59 << true;
    // With a maximum of 6 the editor's rule refuses 7, although the expression parser takes it for
    // Sunday.
    QTest::newRow("day of week seven") << "7" << 6 << false;
    QTest::newRow("letter") << "1a" << 59 << false;
    QTest::newRow("star") << "*" << 59 << false;
    QTest::newRow("range end above max") << "1-60" << 59 << false;
    // One more digit can give 5-10 to 5-19, all within 59, so the range that is wrong now has to
    // be let through.
    QTest::newRow("on the way to 5-10") << "5-1" << 59 << true;
    // The same text is hopeless here: a second digit makes the end at least 10, above the maximum
    // of 6.
    QTest::newRow("5-1 cannot grow in days of week") << "5-1" << 6 << false;
    // The comma finishes the end of the range, so the 1 can no longer grow. A slash does the same
    // in the next row.
    QTest::newRow("start above a finished end") << "5-1,2" << 59 << false;
    QTest::newRow("start above end before a step") << "5-1/" << 59 << false;
    // Another digit gives 40 to 49, all still below the start of 50, and a third digit would pass
    // 59.
    QTest::newRow("50-4 cannot grow") << "50-4" << 59 << false;
    QTest::newRow("double dash") << "1--" << 59 << false;
}

void TestSchedule::inputRule() {
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(bool, accepted);
    // The minimum is 0 in every row, so only the upper bound varies.
    QCOMPARE(ScheduleFields::acceptsEdit(text, {0, max}), accepted);
}

void TestSchedule::saveCheck_data() {
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("months");
    QTest::addColumn<int>("kind"); // -1 none
    QTest::addColumn<QString>("text");
    using Kind = ScheduleFields::Problem::Kind;
    QTest::newRow("all empty") << ""
                               << "" << int(Kind::allEmpty) << "";
    // Blanks count as empty, so a field of spaces does not stand for a filled one.
    QTest::newRow("blanks only") << "  "
                                 << "" << int(Kind::allEmpty) << "";
    QTest::newRow("range 5-1") << "5-1"
                               << "" << int(Kind::rangeStartAboveEnd) << "5-1";
    // Still being typed: said so, not taken for a value out of range.
    QTest::newRow("unfinished range") << ""
                                      << "5-" << int(Kind::unfinished) << "5-";
    QTest::newRow("unfinished list") << ""
                                     << "1,3," << int(Kind::unfinished) << "1,3,";
    QTest::newRow("unfinished step") << ""
                                     << "1-6/" << int(Kind::unfinished) << "1-6/";
    QTest::newRow("out of range month") << ""
                                        << "13" << int(Kind::notValid) << "13";
    // A blank after a comma is allowed, and a list in one field goes with a stepped range in
    // another; the fields left empty are no problem as long as one is filled.
    QTest::newRow("good") << "0, 30"
                          << "3-10/3" << -1 << "";
}

void TestSchedule::saveCheck() {
    QFETCH(QString, minutes);
    QFETCH(QString, months);
    QFETCH(int, kind);
    QFETCH(QString, text);
    Texts texts;
    texts.minutes = minutes;
    texts.months = months;
    const auto problem = ScheduleFields::check(texts);
    // Rows with -1 expect no problem, so they must end here: the lines below read the problem.
    if (kind < 0) {
        QVERIFY(!problem);
        return;
    }
    QVERIFY(problem);
    QCOMPARE(int(problem->kind), kind);
    // The problem carries the text of the field it was found in, not only its kind.
    QCOMPARE(problem->text, text);
}

void TestSchedule::nextRuns_data() {
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("daysOfWeek");
    QTest::addColumn<QString>("daysOfMonth");
    QTest::addColumn<QString>("months");
    QTest::addColumn<QString>("now");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("first");

    // 23:30 has passed at 23:45, so the first run is 00:30 of the next day. The hours are given as
    // 23,0, yet the runs come in order of time.
    QTest::newRow("across midnight")
        << "30"
        << "23,0"
        << ""
        << ""
        << ""
        << "2024-03-10 23:45" << 3
        << QStringList{"2024-03-11 00:30", "2024-03-11 23:30", "2024-03-12 00:30"};
    QTest::newRow("across the end of a year")
        << "0"
        << "0"
        << ""
        << "1"
        << ""
        << "2024-12-31 23:59" << 2 << QStringList{"2025-01-01 00:00", "2025-02-01 00:00"};
    // February 29 exists only in leap years, so the search has to pass over years without a run to
    // get from 2025 to 2028 and then 2032.
    QTest::newRow("leap years only")
        << "0"
        << "12"
        << ""
        << "29"
        << "2"
        << "2025-01-01 00:00" << 2 << QStringList{"2028-02-29 12:00", "2032-02-29 12:00"};
    // April and June have no 31st. Their runs are left out, not moved to the 30th or to the 1st of
    // the next month.
    QTest::newRow("month ends skip short months")
        << "0"
        << "6"
        << ""
        << "31"
        << ""
        << "2024-04-01 00:00" << 3
        << QStringList{"2024-05-31 06:00", "2024-07-31 06:00", "2024-08-31 06:00"};
    QTest::newRow("friday the 13th")
        << "0"
        << "9"
        << "5"
        << "13"
        << ""
        << "2024-01-01 00:00" << 2 << QStringList{"2024-09-13 09:00", "2024-12-13 09:00"};
    // 3-10/3 means months 3, 6 and 9, and 1,3,5 means Monday, Wednesday and Friday. March 1, 2024
    // is a Friday, so it comes first, followed by Monday the 4th and Wednesday the 6th.
    QTest::newRow("example of the legend")
        << "20"
        << "2"
        << "1,3,5"
        << ""
        << "3-10/3"
        << "2024-02-20 10:00" << 3
        << QStringList{"2024-03-01 02:20", "2024-03-04 02:20", "2024-03-06 02:20"};
    QTest::newRow("this minute counts at its start")
        << "0"
        << "12"
        << ""
        << ""
        << ""
        << "2024-06-01 12:00" << 1 << QStringList{"2024-06-01 12:00"};
    QTest::newRow("range start above end has none") << "50-10"
                                                    << ""
                                                    << ""
                                                    << ""
                                                    << ""
                                                    << "2024-06-01 12:00" << 1 << QStringList();
}

void TestSchedule::nextRuns() {
    QFETCH(QString, minutes);
    QFETCH(QString, hours);
    QFETCH(QString, daysOfWeek);
    QFETCH(QString, daysOfMonth);
    QFETCH(QString, months);
    QFETCH(QString, now);
    QFETCH(int, limit);
    QFETCH(QStringList, first);
    // The members are filled by position, so the order must stay minutes, hours, days of week,
    // days of month, months; all are texts and a swap would still compile.
    const Texts texts{minutes, hours, daysOfWeek, daysOfMonth, months};
    // 1200 months is far more than any row needs, so it is the limit that ends the list.
    const QList<QDateTime> runs = ScheduleFields::getNextRunTimes(texts, 1200, limit, at(now));
    QCOMPARE(formatted(runs), first);

    // A run in the current minute is gone once its zero seconds have passed.
    if (QLatin1String(QTest::currentDataTag()) ==
        QLatin1String("this minute counts at its start")) {
        // One second past noon the run of June 1 is over, and the next is noon on June 2.
        const QList<QDateTime> later =
            ScheduleFields::getNextRunTimes(texts, 1, 1, at(now).addSecs(1));
        QCOMPARE(formatted(later), QStringList{"2024-06-02 12:00"});
    }
}

void TestSchedule::nextRunsStopAfterMonthCount() {
    // Every day at noon, from the 30th of April: the noons of April 30 and of May.
    const Texts noon{QStringLiteral("0"), QStringLiteral("12"), {}, {}, {}};
    // A limit of 0 means no limit, so only the month count of 2 ends the list. The rest of April
    // counts as the first month although it holds a single noon.
    const QList<QDateTime> runs =
        ScheduleFields::getNextRunTimes(noon, 2, 0, at(QStringLiteral("2024-04-30 11:00")));
    QCOMPARE(runs.size(), 1 + 31);
    QCOMPARE(runs.last(), at(QStringLiteral("2024-05-31 12:00")));

    // Month 6 only: the first three Junes, years apart.
    const Texts june{{}, {}, {}, {}, QStringLiteral("6")};
    // Months without a run do not use up the count: from July 2024 a count of 3 reaches June 2025,
    // 2026 and 2027.
    const QList<QDateTime> junes =
        ScheduleFields::getNextRunTimes(june, 3, 0, at(QStringLiteral("2024-07-01 00:00")));
    // Empty fields stand for every value, so each June has a run for every minute: 3 times 30 days
    // of 1,440 minutes are 129,600 runs.
    QCOMPARE(junes.size(), 3 * 30 * 24 * 60);
    QCOMPARE(junes.first(), at(QStringLiteral("2025-06-01 00:00")));
    QCOMPARE(junes.last(), at(QStringLiteral("2027-06-30 23:59")));
}

void TestSchedule::neverMatchingScheduleEndsAtTheHorizon() {
    // February 31 does not exist, so neither the month count nor a limit can ever be met and the
    // search must end by itself.
    const Texts never{
        QStringLiteral("0"), QStringLiteral("0"), {}, QStringLiteral("31"), QStringLiteral("2")};
    QElapsedTimer clock;
    clock.start();
    QVERIFY(ScheduleFields::getNextRunTimes(never, 3, 0, at(QStringLiteral("2024-01-01 00:00")))
                .isEmpty());
    // About 36,500 dates, each a few look-ups: well under a second even on a loaded machine.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

// The days the clock springs forward and falls back, in two zones: what the runner fires at
// each minute of the day, what the preview lists and what a day's firings are agree. A time of
// day the clock skips runs at the first minute after the gap; one it shows twice runs once; a
// schedule of every hour keeps real time (the skipped hour has no run, the repeated one two).
void TestSchedule::clockChanges_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QStringList>("runs");

    // 23 runs: 00:30 and 01:30 at +01:00, none for hour 2, then 03:30 to 23:30 at +02:00.
    QStringList springBerlin;
    for (int hour : {0, 1})
        springBerlin.append(QStringLiteral("%1:30+01:00").arg(hour, 2, 10, QLatin1Char('0')));
    for (int hour = 3; hour < 24; ++hour)
        springBerlin.append(QStringLiteral("%1:30+02:00").arg(hour, 2, 10, QLatin1Char('0')));
    // 25 runs: hours 0 to 2 at +02:00, then hours 2 to 23 at +01:00, so 02:30 is listed twice with
    // different offsets.
    QStringList fallBerlin;
    for (int hour = 0; hour <= 2; ++hour)
        fallBerlin.append(QStringLiteral("%1:30+02:00").arg(hour, 2, 10, QLatin1Char('0')));
    for (int hour = 2; hour < 24; ++hour)
        fallBerlin.append(QStringLiteral("%1:30+01:00").arg(hour, 2, 10, QLatin1Char('0')));

    const QString berlin = QStringLiteral("Europe/Berlin");
    const QString newYork = QStringLiteral("America/New_York");
    // On these dates Berlin skips from 02:00 to 03:00 in spring and repeats the hour from 02:00 in
    // fall. New York also skips the hour from 02:00 in spring but repeats the one from 01:00 in
    // fall.
    const QDate berlinSpring(2024, 3, 31);
    const QDate berlinFall(2024, 10, 27);
    const QDate newYorkSpring(2024, 3, 10);
    const QDate newYorkFall(2024, 11, 3);

    QTest::newRow("Berlin, spring: nightly in the gap runs after it")
        << berlin << berlinSpring << "30"
        << "2" << QStringList{"03:00+02:00"};
    QTest::newRow("Berlin, spring: the gap's first minute") << berlin << berlinSpring << "0"
                                                            << "2" << QStringList{"03:00+02:00"};
    // The skipped 02:00 and 02:30 both move to 03:00, which is also a scheduled time itself. The
    // three fall together into one run, and 03:30 follows as usual.
    QTest::newRow("Berlin, spring: gap and after run once each")
        << berlin << berlinSpring << "0,30"
        << "2,3" << QStringList{"03:00+02:00", "03:30+02:00"};
    // 02:00, 02:20 and 02:40 are all skipped and share a single run after the gap.
    QTest::newRow("Berlin, spring: several skipped times run once")
        << berlin << berlinSpring << "*/20"
        << "2" << QStringList{"03:00+02:00"};
    QTest::newRow("Berlin, spring: times around the gap unchanged")
        << berlin << berlinSpring << "59"
        << "1,3" << QStringList{"01:59+01:00", "03:59+02:00"};
    QTest::newRow("Berlin, spring: every hour keeps real time") << berlin << berlinSpring << "30"
                                                                << "" << springBerlin;
    // 02:30 comes twice on this day; the run belongs to the first pass, still at +02:00.
    QTest::newRow("Berlin, fall: nightly in the repeated hour runs once")
        << berlin << berlinFall << "30"
        << "2" << QStringList{"02:30+02:00"};
    QTest::newRow("Berlin, fall: every run of that hour once")
        << berlin << berlinFall << "0-59/20"
        << "2" << QStringList{"02:00+02:00", "02:20+02:00", "02:40+02:00"};
    QTest::newRow("Berlin, fall: every hour keeps real time") << berlin << berlinFall << "30"
                                                              << "" << fallBerlin;
    QTest::newRow("Berlin, a day without a change") << berlin << QDate(2024, 6, 1) << "30"
                                                    << "2" << QStringList{"02:30+02:00"};
    QTest::newRow("New York, spring: nightly in the gap runs after it")
        << newYork << newYorkSpring << "30"
        << "2" << QStringList{"03:00-04:00"};
    QTest::newRow("New York, spring: times around the gap unchanged")
        << newYork << newYorkSpring << "30"
        << "1,3" << QStringList{"01:30-05:00", "03:30-04:00"};
    QTest::newRow("New York, fall: nightly in the repeated hour runs once")
        << newYork << newYorkFall << "30"
        << "1" << QStringList{"01:30-04:00"};
    // The clock goes back from 02:00 to 01:00, so 02:30 itself comes only once, already at -05:00.
    QTest::newRow("New York, fall: after the repeated hour") << newYork << newYorkFall << "30"
                                                             << "2" << QStringList{"02:30-05:00"};
}

void TestSchedule::clockChanges() {
    QFETCH(QString, zone);
    QFETCH(QDate, day);
    QFETCH(QString, minutes);
    QFETCH(QString, hours);
    QFETCH(QStringList, runs);
    const QTimeZone timeZone(zone.toUtf8());
    // A system without this zone skips the row, as its expected offsets could not be produced
    // there.
    if (!timeZone.isValid())
        QSKIP(qPrintable(zone + QStringLiteral(" is not in this system's time zone data")));
    const auto schedule = CronSchedule::fromFields(minutes, hours, QString(), QString(), QString());
    QVERIFY(schedule);
    const QDateTime start(day, QTime(0, 0), timeZone);
    // Midnight of the next calendar day, not 24 hours later: the day lasts 23 hours in spring and
    // 25 in fall.
    const QDateTime end(day.addDays(1), QTime(0, 0), timeZone);

    // The runner, ticked at the start of every minute of the day.
    FakeClock clock(start);
    CronRunner runner(&clock);
    runner.setTimeZone(timeZone);
    QStringList fired;
    // The body awaits nothing, so a call adds its entry and is finished at once. It refers to the
    // test's local variables, which is why a firing can be read back from the list below.
    runner.addTask(*schedule, [&]() -> QCoro::Task<> {
        fired.append(wallWithOffset(clock.now().toTimeZone(timeZone)));
        co_return;
    });
    // Adding seconds moves along real time, so the loop makes 1,380 ticks on the short day and
    // 1,500 on the long one, passing through the repeated hour twice.
    for (QDateTime minute = start; minute < end; minute = minute.addSecs(60)) {
        // The clock is set before the tick because the task labels its run from the clock; the
        // other way round each entry would carry the minute before.
        clock.setNow(minute);
        runner.tick(minute);
    }
    runner.close();
    // Comparing whole lists also catches a run that fires twice, is missing or comes out of order.
    QCOMPARE(fired, runs);

    // The day's firings and the preview from its first minute list the same.
    QStringList firings;
    for (const QDateTime &time : schedule->firingsOn(day, timeZone))
        firings.append(wallWithOffset(time));
    QCOMPARE(firings, runs);
    const ScheduleFields::Texts texts{minutes, hours, {}, {}, {}};
    QStringList preview;
    for (const QDateTime &time : ScheduleFields::getNextRunTimes(texts, 1, 0, start, timeZone)) {
        // The preview covers the rest of the month, since its month count is 1 and it has no
        // limit, so runs after this day are left out.
        if (time < end)
            preview.append(wallWithOffset(time.toTimeZone(timeZone)));
    }
    QCOMPARE(preview, runs);
}

NIMBARA_TEST_MAIN(TestSchedule)
#include "test_schedule.moc"
