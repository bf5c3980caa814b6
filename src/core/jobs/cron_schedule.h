#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <bitset>
#include <optional>

// A five-field schedule (minute, hour, day of month, month, day of week) in local time: the one
// grammar behind the task scheduler and every preview of run times, so what a preview lists is
// what fires.
//
// Each field is "*", a number, a range a-b, a stepped range a-b/s (a, a+s, ... up to b), "*/s"
// (0, s, 2s, ... of the field's range) or a comma-separated list of these. Values outside the
// field's range are dropped. Day of week runs 0 to 7, where 0 and 7 are both Sunday. A moment
// matches when all five fields hold its values: day of month AND day of week.
class CronSchedule {
public:
    struct FieldRange {
        int min;
        int max;
    };
    static constexpr FieldRange kMinute{0, 59};
    static constexpr FieldRange kHour{0, 23};
    static constexpr FieldRange kDayOfMonth{1, 31};
    static constexpr FieldRange kMonth{1, 12};
    static constexpr FieldRange kDayOfWeek{0, 7};

    // The expression's five fields separated by blanks; nullopt (with the reason in `error`) when
    // it has another number of fields or a field does not parse: unknown text, a range whose
    // start is above its end, a step below 1, or no value left in the field's range.
    static std::optional<CronSchedule> parse(const QString &expression, QString *error = nullptr);

    // The schedule of a job's five fields, as its options record stores them: an empty field
    // means every value; blanks inside a field are ignored.
    static std::optional<CronSchedule> fromFields(const QString &minutes, const QString &hours,
                                                  const QString &daysOfMonth, const QString &months,
                                                  const QString &daysOfWeek,
                                                  QString *error = nullptr);

    // The sorted values one field text gives within its range; nullopt when it does not parse.
    static std::optional<QList<int>> parseField(const QString &text, FieldRange range,
                                                QString *error = nullptr);

    bool matches(const QDateTime &localTime) const;
    bool matches(const QDate &date, const QTime &time) const;
    bool matchesDate(const QDate &date) const;

    // A schedule that names its hours runs at a time of day: across a clock change it keeps
    // the wall clock, as cron daemons do. One that runs every hour keeps its rhythm in real time.
    bool isTimeOfDay() const { return !m_hours.all(); }

    // Whether the runner starts the task in the minute that begins at the instant `minute` (a
    // whole minute), reading the clock of `zone`. That is a minute whose wall time matches, with
    // two changes for a schedule that runs at a time of day: a wall time the clock skips
    // (spring forward) runs at the first minute after the gap, and a wall time the clock shows
    // twice (fall back) runs only the first time.
    bool firesAt(const QDateTime &minute, const QTimeZone &zone) const;

    // The instants at which the runner starts the task on a wall-clock date of `zone`, in
    // ascending order: what firesAt() says for that day's minutes.
    QList<QDateTime> firingsOn(const QDate &date, const QTimeZone &zone) const;

    QList<int> minutes() const;
    QList<int> hours() const;

    bool operator==(const CronSchedule &other) const = default;

private:
    std::bitset<60> m_minutes;
    std::bitset<24> m_hours;
    std::bitset<32> m_daysOfMonth;
    std::bitset<13> m_months;
    // 0 Sunday .. 6 Saturday (7 folded into 0).
    std::bitset<7> m_daysOfWeek;
};

// Rewrites one whole-field stepped range "a-b/s" as the list "a,a+s,..." up to b; any other
// text, and a step of 0, come back unchanged; a start above the end gives the empty text.
QString expandRange(const QString &text);
