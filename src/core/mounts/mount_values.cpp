/*
 * Converts the texts of durations, sizes and permissions to integers, and durations and
 * permissions back to text. parseDuration and parseSize split number from unit with a pattern and
 * leave the arithmetic to scaled, which refuses results that do not fit in qint64. Text that does
 * not read comes back as nullopt, which the two hints turn into an empty text.
 */
#include "core/mounts/mount_values.h"

#include <QRegularExpression>

#include <limits>

namespace {

constexpr qint64 kNs = 1;
constexpr qint64 kUs = 1000;
constexpr qint64 kMs = 1000 * kUs;
constexpr qint64 kSecond = 1000 * kMs;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

std::optional<qint64> durationUnit(const QString &unit) {
    // Case matters: "m" is a minute, "M" a month.
    if (unit == QLatin1String("ns"))
        return kNs;
    if (unit == QLatin1String("us") || unit == QStringLiteral("µs"))
        return kUs;
    if (unit == QLatin1String("ms"))
        return kMs;
    if (unit == QLatin1String("s"))
        return kSecond;
    if (unit == QLatin1String("m"))
        return kMinute;
    if (unit == QLatin1String("h"))
        return kHour;
    if (unit == QLatin1String("d"))
        return kDay;
    if (unit == QLatin1String("w"))
        return 7 * kDay;
    // Months and years are fixed lengths, not calendar ones. formatDuration has no unit above the
    // hour, so "1M" is written back as "720h".
    if (unit == QLatin1String("M"))
        return 30 * kDay;
    if (unit == QLatin1String("y"))
        return 365 * kDay;
    return std::nullopt;
}

// Decimal text to a whole count of `unit`; nullopt on overflow.
std::optional<qint64> scaled(const QString &number, qint64 unit) {
    const qsizetype dot = number.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? number : number.left(dot);
    // Digits past the eighteenth add nothing a duration or size can hold.
    const QString fraction = dot < 0 ? QString() : number.mid(dot + 1).left(18);
    bool ok = true;
    // ".5" has no whole part; it counts as 0 and leaves ok true.
    const qint64 w = whole.isEmpty() ? 0 : whole.toLongLong(&ok);
    if (!ok || w > std::numeric_limits<qint64>::max() / unit)
        return std::nullopt;
    // The 128 bits are for the fraction: eighteen digits times a unit of up to 365 days in
    // nanoseconds is far beyond 64 bits.
    __int128 value = __int128(w) * unit;
    if (!fraction.isEmpty()) {
        __int128 digits = 0;
        __int128 scale = 1;
        for (QChar digit : fraction) {
            digits = digits * 10 + digit.digitValue();
            scale *= 10;
        }
        // For "1.5h" digits is 5 and scale 10, so half of kHour is added. The division cuts off
        // what is smaller than one: "1.5ns" gives 1.
        value += digits * unit / scale;
    }
    // The whole part may have fitted while the fraction pushes the sum over the limit.
    if (value > std::numeric_limits<qint64>::max())
        return std::nullopt;
    return qint64(value);
}

} // namespace

std::optional<qint64> MountValues::parseDuration(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("0"))
        return 0;
    // The order of the units matters: the first alternative that fits is taken, so with "m" before
    // "ms" the text "5ms" would read as five minutes and fail on the "s". No sign is accepted, so
    // a negative duration does not read.
    static const QRegularExpression part(
        QStringLiteral("(\\d+(?:\\.\\d*)?|\\.\\d+)(ns|us|µs|ms|s|m|h|d|w|M|y)"));
    if (trimmed.isEmpty())
        return std::nullopt;
    qint64 total = 0;
    qsizetype at = 0;
    while (at < trimmed.size()) {
        // The match must start exactly at the offset, so stray text between parts fails instead of
        // being skipped. "1h30m" is read at offsets 0 and 2 and ends at 5.
        const QRegularExpressionMatch match =
            part.match(trimmed, at, QRegularExpression::NormalMatch,
                       QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch())
            return std::nullopt;
        const std::optional<qint64> unit = durationUnit(match.captured(2));
        const std::optional<qint64> value = unit ? scaled(match.captured(1), *unit) : std::nullopt;
        // Compares with the room that is left, since adding first could overflow.
        if (!value || *value > std::numeric_limits<qint64>::max() - total)
            return std::nullopt;
        total += *value;
        at = match.capturedEnd();
    }
    return total;
}

QString MountValues::formatDuration(qint64 nanoseconds) {
    if (nanoseconds <= 0)
        return QStringLiteral("0s");
    QString text;
    qint64 rest = nanoseconds;
    if (rest >= kHour) {
        text += QString::number(rest / kHour) + QLatin1Char('h');
        rest %= kHour;
    }
    // A part that is zero is left out: 3601.5 seconds become "1h1.5s".
    if (rest >= kMinute) {
        text += QString::number(rest / kMinute) + QLatin1Char('m');
        rest %= kMinute;
    }
    // The text cannot be empty here: a positive duration with no rest had whole hours or minutes.
    if (rest == 0)
        return text;
    // Milliseconds and nanoseconds are used only when they are the whole text: 250000000 gives
    // "250ms" and 1500 gives "1500ns".
    if (rest % kMs == 0 && rest < kSecond && text.isEmpty())
        return QString::number(rest / kMs) + QStringLiteral("ms");
    if (rest % kNs == 0 && rest < kMs && text.isEmpty())
        return QString::number(rest) + QStringLiteral("ns");
    // Seconds, with as many decimals as needed.
    QString seconds = QString::number(rest / kSecond);
    qint64 fraction = rest % kSecond;
    if (fraction != 0) {
        // Padding to nine digits keeps the zeros after the point: 1500000 becomes "001500000",
        // then "0015", and the result is "0.0015s".
        QString digits = QStringLiteral("%1").arg(fraction, 9, 10, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        seconds += QLatin1Char('.') + digits;
    }
    return text + seconds + QLatin1Char('s');
}

std::optional<qint64> MountValues::parseSize(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("-1"))
        return -1;
    static const QRegularExpression form(
        QStringLiteral("^(\\d+(?:\\.\\d*)?|\\.\\d+)\\s*(?:([kKmMgGtTpP])(?:i?[bB])?|[bB])?$"));
    const QRegularExpressionMatch match = form.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    qint64 unit = 1;
    const QString suffix = match.captured(2).toUpper();
    // Each step in the letters is ten more bits: "G" is at index 2, so the unit is 1 shifted by
    // 30. The pattern limits the suffix to these letters, so indexOf finds it.
    if (!suffix.isEmpty())
        unit = qint64(1) << (10 * (QStringLiteral("KMGTP").indexOf(suffix) + 1));
    const QString number = match.captured(1);
    // Holds with a "B" as well: "12.5" and "12.5B" do not read, while "1.5K" gives 1536.
    if (unit == 1 && number.contains(QLatin1Char('.')))
        return std::nullopt; // no fraction of a byte
    return scaled(number, unit);
}

std::optional<int> MountValues::parsePermissions(const QString &text) {
    static const QRegularExpression form(QStringLiteral("^[0-7]{3,4}$"));
    const QString trimmed = text.trimmed();
    if (!form.match(trimmed).hasMatch())
        return std::nullopt;
    const int bits = trimmed.toInt(nullptr, 8);
    if (bits > 07777)
        return std::nullopt;
    return bits;
}

QString MountValues::formatPermissions(int bits) {
    // No leading zero is written, so "0644" comes back as "644".
    return QString::number(bits, 8);
}

QString MountValues::sizeHint(const QString &text) {
    const std::optional<qint64> bytes = parseSize(text);
    // The -1 for no limit has no size to show.
    if (!bytes || *bytes < 0)
        return QString();
    const double megabytes = double(*bytes) / 1048576.0;
    // "1536M" is past the border and shows as "1.50 GB".
    if (megabytes < 1024)
        return QString::number(megabytes, 'f', 2) + QStringLiteral(" MB");
    return QString::number(megabytes / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

QString MountValues::minutesHint(const QString &text) {
    const std::optional<qint64> nanoseconds = parseDuration(text);
    if (!nanoseconds)
        return QString();
    return QString::number(double(*nanoseconds) / double(kMinute), 'f', 2);
}
