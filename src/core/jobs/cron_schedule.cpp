/*
 * Turns cron text into sets of allowed values and answers which instants those sets select in a
 * time zone. Each field is split at commas, its elements mark slots in a list of flags, and the
 * marked values end up in the schedule's bitsets. Two paths then read the bitsets: firesAt() tests
 * a single minute, firingsOn() lists a whole day. They treat skipped and repeated wall times by
 * the same rules, so a change to one needs the matching change in the other.
 */
#include "core/jobs/cron_schedule.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Longer numbers cannot name a value of any field and could overflow the arithmetic.
constexpr int kMaxDigits = 6;

// Accepts one to six ASCII digits and nothing else, so signs, blanks and empty text give nullopt.
std::optional<qint64> number(const QString &text) {
    if (text.isEmpty() || text.size() > kMaxDigits)
        return std::nullopt;
    for (const QChar c : text) {
        // isDigit() also accepts the digits of other scripts; their codes all lie above '9'.
        if (!c.isDigit() || c.unicode() > '9')
            return std::nullopt;
    }
    return text.toLongLong();
}

// Returns false so that a parser can report and leave in one statement; a null error drops the
// reason.
bool fail(QString *error, const QString &reason) {
    if (error)
        *error = reason;
    return false;
}

// Adds first, first+step, ... up to last, keeping those within the range.
void addSteps(QList<bool> &seen, qint64 first, qint64 last, qint64 step,
              CronSchedule::FieldRange range) {
    qint64 value = first;
    if (value < range.min) {
        const qint64 skip = (range.min - value + step - 1) / step;
        value += skip * step;
    }
    const qint64 end = std::min<qint64>(last, range.max);
    for (; value <= end; value += step)
        seen[int(value - range.min)] = true;
}

// True means the element is well formed, not that it marked anything: "75" in the minute field
// passes here and marks no slot. parseField() decides whether enough is left.
bool parseElement(const QString &element, CronSchedule::FieldRange range, QList<bool> &seen,
                  QString *error) {
    QString body = element;
    // 0 stands for "no step written"; a written step of 0 is rejected below, so the two cannot be
    // confused.
    qint64 step = 0;
    const qsizetype slash = element.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const auto parsedStep = number(element.mid(slash + 1));
        if (!parsedStep)
            return fail(error, QStringLiteral("\"%1\" has no whole-number step").arg(element));
        if (*parsedStep < 1)
            return fail(error, QStringLiteral("\"%1\" has a step below 1").arg(element));
        step = *parsedStep;
        body = element.left(slash);
    }
    if (body == QLatin1String("*")) {
        if (step == 0) {
            addSteps(seen, range.min, range.max, 1, range);
        } else {
            // "*/s" counts from 0 (below 120), whatever the field's range.
            addSteps(seen, 0, 119, step, range);
        }
        return true;
    }
    const qsizetype dash = body.indexOf(QLatin1Char('-'));
    if (dash < 0) {
        const auto value = number(body);
        // A step needs "*" or a range before it, so "5/10" is refused.
        if (!value || step != 0)
            return fail(error, QStringLiteral("\"%1\" is not a schedule value").arg(element));
        addSteps(seen, *value, *value, 1, range);
        return true;
    }
    const auto first = number(body.left(dash));
    const auto last = number(body.mid(dash + 1));
    if (!first || !last)
        return fail(error, QStringLiteral("\"%1\" is not a range").arg(element));
    if (*first > *last)
        return fail(error, QStringLiteral("the range \"%1\" starts above its end").arg(element));
    addSteps(seen, *first, *last, step == 0 ? 1 : step, range);
    return true;
}

// Each value less the offset must be below N, as bitset::set() throws beyond that. With offset 0
// the bit number is the value itself, which leaves bit 0 unused for days of month and months.
template <size_t N> void fill(std::bitset<N> &bits, const QList<int> &values, int offset = 0) {
    for (int value : values)
        bits.set(size_t(value - offset));
}

template <size_t N> QList<int> valuesOf(const std::bitset<N> &bits, int offset = 0) {
    QList<int> values;
    for (size_t i = 0; i < N; ++i) {
        if (bits.test(i))
            values.append(int(i) + offset);
    }
    return values;
}

// The wall clock of `zone` at an instant (seconds since the epoch), as a zone-free date and time.
QDateTime wallTime(qint64 instant, const QTimeZone &zone) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(instant, zone);
    // Labelled UTC so that adding seconds and comparing follow plain calendar arithmetic, with no
    // clock change in the way.
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

// The instants whose wall clock in `zone` shows this date and time: none in a gap, two in a
// repeated hour, ascending.
QList<qint64> instantsOfWallTime(const QDate &date, const QTime &time, const QTimeZone &zone) {
    const qint64 asUtc = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    QList<int> offsets;
    // The offsets in force a day before and a day after include both sides of a clock change near
    // this time. Each gives one candidate, kept only if the zone really has that offset then. Take
    // a change from +1 h to +2 h at 01:00 UTC and wall time 02:30: the candidates 01:30 and 00:30
    // UTC both fail, so the time was skipped. In the change back both hold.
    for (qint64 probe : {asUtc - 86400, asUtc, asUtc + 86400}) {
        const int offset = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(probe, Qt::UTC));
        if (!offsets.contains(offset))
            offsets.append(offset);
    }
    QList<qint64> instants;
    for (int offset : std::as_const(offsets)) {
        const qint64 instant = asUtc - offset;
        if (zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(instant, Qt::UTC)) == offset &&
            !instants.contains(instant))
            instants.append(instant);
    }
    std::sort(instants.begin(), instants.end());
    return instants;
}

// Whether the wall time at `instant` was already shown earlier (the repeated hour).
bool shownBefore(qint64 instant, const QTimeZone &zone) {
    const QDateTime wall = wallTime(instant, zone);
    const QList<qint64> shown = instantsOfWallTime(wall.date(), wall.time(), zone);
    return !shown.isEmpty() && shown.first() < instant;
}

// The start of the first whole minute after the gap that skips this wall time.
qint64 firstMinuteAfterGap(const QDate &date, const QTime &time, const QTimeZone &zone) {
    const qint64 asUtc = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    const auto offsetAt = [&zone](qint64 instant) {
        return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(instant, Qt::UTC));
    };
    // The clock moved from the earlier offset to the later one somewhere in between.
    qint64 low = asUtc - std::max(offsetAt(asUtc - 86400), offsetAt(asUtc + 86400));
    qint64 high = asUtc - std::min(offsetAt(asUtc - 86400), offsetAt(asUtc + 86400));
    const int before = offsetAt(low);
    // Bisects to the second of the change: low keeps the old offset, high the new one. For 02:30
    // skipped by a change from +1 h to +2 h, low starts at 00:30 UTC and high at 01:30 UTC, and
    // high ends at 01:00 UTC. The caller must pass a skipped time, or there may be no change
    // between the two.
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        (offsetAt(middle) == before ? low : high) = middle;
    }
    // Rounds up, leaving an exact minute as it is, because firesAt() is only asked about whole
    // minutes.
    return (high + 59) / 60 * 60;
}

QString withoutBlanks(const QString &text) {
    QString result;
    for (const QChar c : text) {
        if (!c.isSpace())
            result.append(c);
    }
    return result;
}

} // namespace

std::optional<QList<int>> CronSchedule::parseField(const QString &text, FieldRange range,
                                                   QString *error) {
    if (text.isEmpty()) {
        fail(error, QStringLiteral("an empty field"));
        return std::nullopt;
    }
    // One flag per value of the range sorts the result and removes duplicates: "5,1-3,2" gives 1,
    // 2, 3, 5.
    QList<bool> seen(range.max - range.min + 1, false);
    // Empty parts are kept by split(), so "1,,2" or a trailing comma fails as an element without a
    // number.
    for (const QString &element : text.split(QLatin1Char(','))) {
        if (!parseElement(element, range, seen, error))
            return std::nullopt;
    }
    QList<int> values;
    for (int i = 0; i < seen.size(); ++i) {
        if (seen.at(i))
            values.append(range.min + i);
    }
    // Out-of-range values are an error only when nothing else remains: "10,75" as minutes gives
    // 10, while "75" alone fails.
    if (values.isEmpty()) {
        fail(error, QStringLiteral("\"%1\" holds no value from %2 to %3")
                        .arg(text)
                        .arg(range.min)
                        .arg(range.max));
        return std::nullopt;
    }
    return values;
}

std::optional<CronSchedule> CronSchedule::parse(const QString &expression, QString *error) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList fields = expression.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (fields.size() != 5) {
        fail(error, QStringLiteral("\"%1\" does not have five fields").arg(expression));
        return std::nullopt;
    }
    // Each field is parsed only if the one before it succeeded, so error keeps the reason of the
    // first bad field and the last result stands for all five.
    const auto minutes = parseField(fields.at(0), kMinute, error);
    const auto hours = minutes ? parseField(fields.at(1), kHour, error) : std::nullopt;
    const auto days = hours ? parseField(fields.at(2), kDayOfMonth, error) : std::nullopt;
    const auto months = days ? parseField(fields.at(3), kMonth, error) : std::nullopt;
    const auto weekdays = months ? parseField(fields.at(4), kDayOfWeek, error) : std::nullopt;
    if (!weekdays)
        return std::nullopt;
    CronSchedule schedule;
    fill(schedule.m_minutes, *minutes);
    fill(schedule.m_hours, *hours);
    fill(schedule.m_daysOfMonth, *days);
    fill(schedule.m_months, *months);
    for (int day : *weekdays)
        schedule.m_daysOfWeek.set(size_t(day % 7));
    return schedule;
}

std::optional<CronSchedule> CronSchedule::fromFields(const QString &minutes, const QString &hours,
                                                     const QString &daysOfMonth,
                                                     const QString &months,
                                                     const QString &daysOfWeek, QString *error) {
    QStringList fields;
    for (const QString &field : {minutes, hours, daysOfMonth, months, daysOfWeek}) {
        // A blank left inside a field, as in "1, 5", would make parse() count a sixth field.
        const QString text = withoutBlanks(field);
        fields.append(text.isEmpty() ? QStringLiteral("*") : text);
    }
    return parse(fields.join(QLatin1Char(' ')), error);
}

bool CronSchedule::matchesDate(const QDate &date) const {
    // The validity test comes first because an invalid date has no month or day to look up. Qt
    // numbers Monday 1 to Sunday 7, and the remainder turns Sunday into 0.
    return date.isValid() && m_months.test(size_t(date.month())) &&
           m_daysOfMonth.test(size_t(date.day())) &&
           m_daysOfWeek.test(size_t(date.dayOfWeek() % 7));
}

bool CronSchedule::matches(const QDateTime &localTime) const {
    return matches(localTime.date(), localTime.time());
}

bool CronSchedule::matches(const QDate &date, const QTime &time) const {
    return matchesDate(date) && m_hours.test(size_t(time.hour())) &&
           m_minutes.test(size_t(time.minute()));
}

bool CronSchedule::firesAt(const QDateTime &minute, const QTimeZone &zone) const {
    const qint64 at = minute.toSecsSinceEpoch();
    const QDateTime wall = wallTime(at, zone);
    if (matches(wall.date(), wall.time())) {
        // The second showing of a wall time after the clock went back.
        if (!isTimeOfDay() || !shownBefore(at, zone))
            return true;
    }
    if (!isTimeOfDay())
        return false;
    // The first minute after a gap: every wall minute the clock skipped counts here.
    const QDateTime before = wallTime(at - 60, zone);
    // On an ordinary minute, before plus 60 seconds equals wall and the loop body never runs;
    // after the clock went back it starts beyond wall and does not run either. With a jump from
    // 02:00 to 03:00, before is 01:59 and the loop visits 02:00 to 02:59, so "30 2 * * *" fires at
    // 03:00. Several skipped matches still give one firing.
    for (QDateTime skipped = before.addSecs(60); skipped < wall; skipped = skipped.addSecs(60)) {
        if (matches(skipped.date(), skipped.time()))
            return true;
    }
    return false;
}

QList<QDateTime> CronSchedule::firingsOn(const QDate &date, const QTimeZone &zone) const {
    if (!matchesDate(date))
        return {};
    const qint64 midnight = QDateTime(date, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const auto offsetAt = [&zone](qint64 instant) {
        return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(instant, Qt::UTC));
    };
    const int offset = offsetAt(midnight - 86400);
    // Most days the clock does not change: every wall time is shown once, at one offset.
    const bool steady =
        offsetAt(midnight + 43200) == offset && offsetAt(midnight + 2 * 86400) == offset;
    QList<qint64> instants;
    for (int hour : hours()) {
        for (int minute : minutes()) {
            const QTime time(hour, minute);
            if (steady) {
                // midnight is the wall date read as UTC, so subtracting the offset gives the real
                // instant.
                instants.append(midnight + hour * 3600 + minute * 60 - offset);
                continue;
            }
            const QList<qint64> shown = instantsOfWallTime(date, time, zone);
            if (shown.isEmpty()) {
                if (isTimeOfDay())
                    instants.append(firstMinuteAfterGap(date, time, zone));
                continue;
            }
            instants.append(shown.first());
            // shown is ascending: its first entry is the first showing, and the second is added
            // only for a schedule that runs every hour.
            if (shown.size() > 1 && !isTimeOfDay())
                instants.append(shown.last());
        }
    }
    // Times skipped by one gap all land on the same minute, which may also be scheduled itself:
    // with 02:00 to 03:00 skipped, "0,30 2,3 * * *" yields 03:00 three times and 03:30 once.
    std::sort(instants.begin(), instants.end());
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
    QList<QDateTime> times;
    times.reserve(instants.size());
    for (qint64 instant : std::as_const(instants))
        times.append(QDateTime::fromSecsSinceEpoch(instant, zone));
    return times;
}

QList<int> CronSchedule::minutes() const {
    return valuesOf(m_minutes);
}

QList<int> CronSchedule::hours() const {
    return valuesOf(m_hours);
}

QString expandRange(const QString &text) {
    static const QRegularExpression stepped(QStringLiteral("^(\\d+)-(\\d+)/(\\d+)$"));
    const QRegularExpressionMatch match = stepped.match(text);
    if (!match.hasMatch())
        return text;
    const auto first = number(match.captured(1));
    const auto last = number(match.captured(2));
    const auto step = number(match.captured(3));
    // A step of 0 would keep the loop below from ending. Numbers are not held to any field's range
    // here: "0-100/50" becomes "0,50,100".
    if (!first || !last || !step || *step == 0)
        return text;
    QStringList values;
    for (qint64 value = *first; value <= *last; value += *step)
        values.append(QString::number(value));
    return values.join(QLatin1Char(','));
}
