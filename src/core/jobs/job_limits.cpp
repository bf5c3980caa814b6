#include "core/jobs/job_limits.h"

#include <QRegularExpression>

#include <limits>

namespace {

// Go's time.ParseDuration: a sign, then one or more number-unit pairs (or a plain 0).
const QRegularExpression &goDuration() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[-+]?(0|((\d+\.?\d*|\.\d+)(ns|us|µs|μs|ms|s|m|h))+)$)"));
    return pattern;
}

// rclone's suffix form: one decimal number and at most one of its own units (none: seconds).
const QRegularExpression &suffixDuration() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[-+]?(\d+\.?\d*|\.\d+)(d|w|M|y|ms|s|m|h)?$)"));
    return pattern;
}

// The date and time forms rclone tries last.
const QRegularExpression &dateForm() {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})([T ](\d{2}):(\d{2})(:(\d{2})(\.\d+)?)?(Z|[+-]\d{2}:\d{2})?)?$)"));
    return pattern;
}

bool validDate(const QRegularExpressionMatch &match) {
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    if (!match.captured(4).isEmpty()) {
        if (match.captured(5).toInt() > 23 || match.captured(6).toInt() > 59)
            return false;
        if (!match.captured(8).isEmpty() && match.captured(8).toInt() > 59)
            return false;
    }
    return true;
}

} // namespace

namespace JobLimits {

bool isValidSize(const QString &text) {
    static const QRegularExpression number(QStringLiteral(R"(^(\d+\.?\d*|\.\d+)$)"));
    return number.match(text).hasMatch();
}

bool isValidAge(const QString &text) {
    if (text == QLatin1String("off"))
        return true;
    if (goDuration().match(text).hasMatch() || suffixDuration().match(text).hasMatch())
        return true;
    const QRegularExpressionMatch date = dateForm().match(text);
    return date.hasMatch() && validDate(date);
}

std::optional<int> depth(const QString &text) {
    static const QRegularExpression digits(QStringLiteral(R"(^\d{1,9}$)"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    return text.toInt();
}

} // namespace JobLimits
