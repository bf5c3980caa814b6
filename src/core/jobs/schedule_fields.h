#pragma once

#include "core/jobs/cron_schedule.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// The five schedule fields of a job as the editor shows them: minute, hour, day of week, day of
// month and month, each empty (every value) or a list of numbers, ranges a-b and stepped ranges
// a-b/s. They are read by the same parser as the task scheduler (CronSchedule).
namespace ScheduleFields {

enum class Field { minute, hour, dayOfWeek, dayOfMonth, month };

struct Range {
    int min;
    int max;
};
// The editor's ranges: day of week 0 (Sunday) to 6.
Range rangeOf(Field field);

struct Texts {
    QString minutes;
    QString hours;
    QString daysOfWeek;
    QString daysOfMonth;
    QString months;

    bool allEmpty() const;
    const QString &text(Field field) const;
    QString &text(Field field);
    bool operator==(const Texts &other) const = default;
};

// Whether the text is a list of items n, a-b or a-b/s with s of 1 or more (the empty text
// included). Whether the numbers fit a field is not looked at.
bool followsSyntax(const QString &text);

// The input rule of one field, applied to every edit: whether the new text may replace the old.
// A text still being typed (ending in "-", "," or "/", or a range end that more digits can still
// carry past its start) is accepted; otherwise every number must lie in the range, a range must
// not start above its end, and a step must be 1 or more.
bool acceptsEdit(const QString &text, Range range);

// The text with blanks removed (what the options record stores).
QString clean(const QString &text);

// Why a schedule cannot be saved or simulated.
struct Problem {
    // unfinished: a text still being typed ("5-", "1,", "*/"), which no schedule can read yet.
    enum class Kind { allEmpty, notValid, rangeStartAboveEnd, unfinished };
    Kind kind;
    // The field at fault (not set for allEmpty).
    std::optional<Field> field;
    QString text;
};
// The first problem of the cleaned texts, or nullopt when they make a schedule that can run.
std::optional<Problem> check(const Texts &texts);

// The run times of the schedule from `now` on, in ascending order, as the task scheduler fires
// them in `zone`: every run from now to the end of the monthCount-th month that holds a run,
// looking at most 1,200 months ahead; with a limit above 0, at most that many, the earliest. A
// run at `now` exactly counts; a schedule that does not parse has none. A time of day that a
// clock change skips runs at the first minute after the gap, one shown twice runs once.
QList<QDateTime> getNextRunTimes(const Texts &texts, int monthCount, int limit,
                                 const QDateTime &now,
                                 const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace ScheduleFields
