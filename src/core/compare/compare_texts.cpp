/*
 * Formats transfer figures as short texts, with units in steps of 1024 and zero wherever a total
 * or speed gives nothing to divide by.
 */
#include "core/compare/compare_texts.h"

#include <cmath>

QString CompareTexts::displaySpeed(double bytesPerSecond) {
    constexpr double kMiB = 1048576.0;
    if (bytesPerSecond >= kMiB)
        return QStringLiteral("%1 MB/s").arg(bytesPerSecond / kMiB, 0, 'f', 2);
    if (bytesPerSecond >= 1024.0)
        return QStringLiteral("%1 kB/s").arg(bytesPerSecond / 1024.0, 0, 'f', 2);
    return QStringLiteral("%1 B/s").arg(bytesPerSecond, 0, 'f', 2);
}

QString CompareTexts::remainingTime(qint64 total, qint64 received, double bytesPerSecond) {
    qint64 seconds = 0;
    // With 7500 bytes left at 2 B/s this gives 3750 seconds, shown as 01:02:30. Hours are padded
    // to two digits but not capped.
    if (total - received >= 0 && bytesPerSecond > 0)
        seconds = qint64(std::floor(double(total - received) / bytesPerSecond));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

double CompareTexts::progress(qint64 received, qint64 total) {
    return total > 0 ? double(received) / double(total) : 0.0;
}

QString CompareTexts::percent(qint64 received, qint64 total) {
    // Rounds to the nearest whole number, so 995 of 1000 bytes already reads 100%.
    const qint64 value = total > 0 ? qRound64(double(received) * 100.0 / double(total)) : 0;
    return QStringLiteral("%1%").arg(value);
}
