/*
 * Reads, checks and simulates the five schedule fields of a job. A field's text is split at its
 * commas and each element goes through splitItem, which judges syntax alone, before
 * completeItemFits looks at its numbers. acceptsEdit is the lenient path for a text still being
 * typed, where only the last item may be incomplete; check is the strict one and returns the first
 * problem it meets. getNextRunTimes uses none of these helpers: it hands the texts to CronSchedule
 * and walks the calendar day by day. Nothing is kept between calls.
 */
#include "core/jobs/schedule_fields.h"

#include <QRegularExpression>
#include <QSet>

namespace {

constexpr int kMaxNumberDigits = 6;
// Bounds the walk in getNextRunTimes, so that a schedule without a run to find, such as one for 30
// February, still comes to an end.
constexpr int kHorizonMonths = 1200;

// The length limit keeps toInt from overflowing (999999 fits an int), and the digit test refuses
// signs, blanks and digits of other scripts. Leading zeros pass: "05" gives 5.
std::optional<int> wholeNumber(const QString &text) {
    if (text.isEmpty() || text.size() > kMaxNumberDigits)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return text.toInt();
}

struct Item {
    std::optional<int> first;
    std::optional<int> last;
    std::optional<int> step;
    bool hasDash = false;
    bool hasSlash = false;
    bool ok = false; // the item's own syntax
};

// Cuts at the first "/" and then at the first "-" before it, so "10-40/15" gives 10, 40 and 15. A
// second dash or slash ends up inside a number and spoils it: "1-2-3" reads "2-3" as its end and
// is not ok.
Item splitItem(const QString &text) {
    Item item;
    QString body = text;
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        item.hasSlash = true;
        item.step = wholeNumber(text.mid(slash + 1));
        body = text.left(slash);
    }
    const qsizetype dash = body.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        item.hasDash = true;
        item.first = wholeNumber(body.left(dash));
        item.last = wholeNumber(body.mid(dash + 1));
    } else {
        item.first = wholeNumber(body);
    }
    // A step belongs to a range only.
    item.ok = item.first && (!item.hasDash || item.last) && (!item.hasSlash || item.hasDash) &&
              (!item.hasSlash || item.step);
    return item;
}

bool completeItemFits(const Item &item, ScheduleFields::Range range) {
    // ok means that first is set, and last and step too when their marks are present. The
    // dereferences below rely on this, so it has to be tested first.
    if (!item.ok)
        return false;
    if (!item.hasDash)
        return *item.first >= range.min && *item.first <= range.max;
    if (*item.last < range.min || *item.last > range.max || *item.first > *item.last)
        return false;
    return !item.hasSlash || *item.step >= 1;
}

// Whether more digits typed after `end` can still give a range end from `first` to the maximum.
bool endCanGrow(int first, const QString &end, ScheduleFields::Range range) {
    // Tries each value the end could still become. For minutes "40-5" passes because 50 starts
    // with "5"; for hours "20-1" fails because none of 20 to 23 starts with "1".
    for (int value = std::max(first, range.min); value <= range.max; ++value) {
        const QString candidate = QString::number(value);
        if (candidate.size() > end.size() && candidate.startsWith(end))
            return true;
    }
    return false;
}

bool lastItemAcceptable(const QString &text, ScheduleFields::Range range) {
    if (text.isEmpty())
        return true; // after a trailing ","
    if (text.endsWith(QLatin1Char('-'))) {
        const QString start = text.chopped(1);
        return wholeNumber(start).has_value();
    }
    // What stands before the slash must be a range without a step of its own, so "5/" and "1-5/2/"
    // are refused.
    if (text.endsWith(QLatin1Char('/'))) {
        const Item item = splitItem(text.chopped(1));
        return item.hasDash && !item.hasSlash && completeItemFits(item, range);
    }
    const Item item = splitItem(text);
    if (completeItemFits(item, range))
        return true;
    // "40-5" on its way to "40-55".
    if (item.ok && item.hasDash && !item.hasSlash && *item.first > *item.last) {
        // The end is taken as typed because endCanGrow compares digits: "40-05" is refused
        // although its end is also 5.
        const QString end = text.mid(text.indexOf(QLatin1Char('-')) + 1);
        return endCanGrow(*item.first, end, range);
    }
    return false;
}

} // namespace

namespace ScheduleFields {

Range rangeOf(Field field) {
    switch (field) {
    case Field::minute:
        return {0, 59};
    case Field::hour:
        return {0, 23};
    case Field::dayOfWeek:
        return {0, 6};
    case Field::dayOfMonth:
        return {1, 31};
    case Field::month:
        return {1, 12};
    }
    return {0, 0};
}

bool Texts::allEmpty() const {
    return minutes.isEmpty() && hours.isEmpty() && daysOfWeek.isEmpty() && daysOfMonth.isEmpty() &&
           months.isEmpty();
}

const QString &Texts::text(Field field) const {
    switch (field) {
    case Field::minute:
        return minutes;
    case Field::hour:
        return hours;
    case Field::dayOfWeek:
        return daysOfWeek;
    case Field::dayOfMonth:
        return daysOfMonth;
    case Field::month:
        return months;
    }
    return minutes;
}

QString &Texts::text(Field field) {
    // as_const selects the const overload; without it this method would call itself forever.
    // Casting the const away is allowed because this overload runs on a non-const object.
    return const_cast<QString &>(std::as_const(*this).text(field));
}

bool followsSyntax(const QString &text) {
    if (text.isEmpty())
        return true;
    // split keeps empty elements, so "1,,2" and "1," fail here: wholeNumber refuses an empty text.
    for (const QString &element : text.split(QLatin1Char(','))) {
        if (!splitItem(element).ok)
            return false;
    }
    return true;
}

bool acceptsEdit(const QString &text, Range range) {
    if (text.isEmpty())
        return true;
    for (const QChar c : text) {
        const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                             c == QLatin1Char(',') || c == QLatin1Char('-') ||
                             c == QLatin1Char('/');
        if (!allowed)
            return false;
    }
    // A comma closes an item, so those before the last must be complete: for minutes "40-5," is
    // refused while "40-5" may still grow. An empty item before the last, as in ",5", fails too.
    const QStringList items = text.split(QLatin1Char(','));
    for (qsizetype i = 0; i + 1 < items.size(); ++i) {
        if (!completeItemFits(splitItem(items.at(i)), range))
            return false;
    }
    return lastItemAcceptable(items.last(), range);
}

QString clean(const QString &text) {
    QString result;
    for (const QChar c : text) {
        if (!c.isSpace())
            result.append(c);
    }
    return result;
}

std::optional<Problem> check(const Texts &texts) {
    Texts cleaned;
    // This order decides which field is reported when several have a problem.
    const Field fields[] = {Field::minute, Field::hour, Field::dayOfWeek, Field::dayOfMonth,
                            Field::month};
    for (Field field : fields)
        cleaned.text(field) = clean(texts.text(field));
    if (cleaned.allEmpty())
        return Problem{Problem::Kind::allEmpty, std::nullopt, QString()};
    for (Field field : fields) {
        const QString &text = cleaned.text(field);
        if (text.isEmpty())
            continue;
        const Range range = rangeOf(field);
        // Tested before the items are read, because splitItem refuses such texts and they would be
        // reported as notValid.
        if (text.endsWith(QLatin1Char('-')) || text.endsWith(QLatin1Char(',')) ||
            text.endsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char(',')) ||
            text.contains(QStringLiteral(",,")))
            return Problem{Problem::Kind::unfinished, field, text};
        for (const QString &element : text.split(QLatin1Char(','))) {
            const Item item = splitItem(element);
            // completeItemFits refuses a reversed range too, so this test must come first to
            // report the more exact kind. It carries only the element, such as "40-5", where
            // notValid carries the whole field.
            if (item.ok && item.hasDash && *item.first > *item.last)
                return Problem{Problem::Kind::rangeStartAboveEnd, field, element};
            if (!completeItemFits(item, range))
                return Problem{Problem::Kind::notValid, field, text};
        }
    }
    return std::nullopt;
}

QList<QDateTime> getNextRunTimes(const Texts &texts, int monthCount, int limit,
                                 const QDateTime &now, const QTimeZone &zone) {
    QList<QDateTime> runs;
    // Cron order, with the day of week last, unlike the order of Texts. The arguments share one
    // type, so a swap would still compile.
    const auto schedule = CronSchedule::fromFields(texts.minutes, texts.hours, texts.daysOfMonth,
                                                   texts.months, texts.daysOfWeek);
    if (!schedule || monthCount < 1)
        return runs;
    // The first day is the one in the schedule's zone: 23:30 UTC is already the next day at UTC+2.
    const QDate today = now.toTimeZone(zone).date();
    // QDate::addMonths lowers the day to the month's last day when the month is shorter.
    const QDate horizon = today.addMonths(kHorizonMonths);
    QSet<int> monthsWithRuns;
    for (QDate date = today; date < horizon; date = date.addDays(1)) {
        for (const QDateTime &run : schedule->firingsOn(date, zone)) {
            // A gap that ends after midnight may give the next day's first run already.
            if (run < now || (!runs.isEmpty() && run <= runs.last()))
                continue;
            runs.append(run);
            // Year and month in one number that differs for each month: December 2025 gives 24312
            // and January 2026 gives 24313. The day being walked is counted, even when a run falls
            // past its midnight.
            monthsWithRuns.insert(date.year() * 12 + date.month());
            if (limit > 0 && runs.size() >= limit)
                return runs;
        }
        const QDate next = date.addDays(1);
        // Stops only at a month's end, so the last counted month is listed in full. Months without
        // a run do not count: for day 31 and two months from 1 April, the walk ends after 31 July.
        if (monthsWithRuns.size() >= monthCount && next.month() != date.month())
            break;
    }
    return runs;
}

} // namespace ScheduleFields
