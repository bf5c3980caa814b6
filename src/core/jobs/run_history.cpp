#include "core/jobs/run_history.h"

#include "core/base/file_size_formatter.h"
#include "core/l10n/app_localizations.h"

#include <QRegularExpression>

namespace RunHistory {

// An invalid date still gives a set, though invalid, QDateTime, so isEmpty() is false for the
// result: callers that mean "every run" need a default HistoryDateRange instead.
HistoryDateRange normalizedRange(const QDate &from, const QDate &to) {
    return {QDateTime(from, QTime(0, 0, 0)), QDateTime(to, QTime(23, 59, 59))};
}

QPair<QDate, QDate> presetDays(HistoryDatePreset preset, const QDateTime &now) {
    switch (preset) {
    case HistoryDatePreset::today:
        return {now.date(), now.date()};
    case HistoryDatePreset::yesterday: {
        const QDate day = now.addSecs(-86400).date();
        return {day, day};
    }
    case HistoryDatePreset::lastWeek:
        // 604800 s is seven days back and today counts too: on the 15th at noon this gives the 8th
        // to the 15th, eight dates.
        return {now.addSecs(-604800).date(), now.date()};
    case HistoryDatePreset::lastMonth:
        // 2592000 s is thirty days whatever the month's length: from 31 March at noon it reaches 1
        // March.
        return {now.addSecs(-2592000).date(), now.date()};
    }
    // The switch covers the four presets; this serves only a value cast from outside the enum,
    // which then reads as today.
    return {now.date(), now.date()};
}

HistoryDateRange presetRange(HistoryDatePreset preset, const QDateTime &now) {
    const QPair<QDate, QDate> days = presetDays(preset, now);
    return normalizedRange(days.first, days.second);
}

QString dateText(const QDate &date, const QLocale &locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // Short formats often write two-digit years ("14.12.26"): widen any run of "y" to four.
    static const QRegularExpression years(QStringLiteral("y+"));
    // The greedy pattern takes a whole run of "y" as one match, so "dd.MM.yy" becomes "dd.MM.yyyy"
    // and a format already holding "yyyy" keeps it unchanged.
    format.replace(years, QStringLiteral("yyyy"));
    return locale.toString(date, format);
}

QString formatDuration(qint64 seconds) {
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    const qint64 rest = seconds % 60;
    // Two digits is a minimum width, not a limit: 3725 s gives 01:02:05 and 360000 s gives
    // 100:00:00.
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(rest, 2, 10, QLatin1Char('0'));
}

QString executionTypeText(const History &row) {
    const AppLocalizations texts = AppLocalizations::of();
    // A run without a recorded type counts as manual; any value but 0 is scheduled.
    return row.executionType.valueOr(0) == 0 ? texts.manual() : texts.scheduled();
}

QString startTimeText(const History &row) {
    if (!row.startTime.hasValue())
        return QStringLiteral("N/A");
    const QDateTime start = QDateTime::fromString(row.startTime.value().value(), Qt::ISODateWithMs);
    // Text that does not parse as an ISO date is shown as stored, so the cell still tells what the
    // row holds.
    if (!start.isValid())
        return row.startTime.value().value();
    return start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString timeSpentText(const History &row) {
    // A recorded time of zero reads 00:00:00; the bare "0" marks a run with no recorded time.
    return row.elapsedTime.hasValue() ? formatDuration(row.elapsedTime.value().value())
                                      : QStringLiteral("0");
}

QString statusText(const History &row) {
    const QString stored = row.status.valueOr(QString());
    if (stored == QLatin1String("stopped"))
        return AppLocalizations::of().historyStatusStopped();
    if (stored == QLatin1String("skipped"))
        return AppLocalizations::of().historyStatusSkipped();
    return stored;
}

bool statusHasDetails(const History &row) {
    const QString stored = row.status.valueOr(QString());
    // Compares the stored word, not the translated one from statusText, so the answer is the same
    // in every language.
    return stored == QLatin1String("error") || stored == QLatin1String("skipped");
}

QString totalSizeText(const History &row) {
    return FileSizeFormatter::readableFileSize(row.numBytes.valueOr(0));
}

QString speedText(const History &row) {
    if (!row.elapsedTime.hasValue())
        return QStringLiteral("0");
    const qint64 elapsed = row.elapsedTime.value().value();
    const qint64 bytes = row.numBytes.valueOr(0);
    if (elapsed == 0 && bytes == 0)
        return QStringLiteral("0");
    // Zero elapsed seconds would divide by zero, so such a run counts as one second long: 500
    // bytes in 0 s is a rate of 500 a second.
    const double perSecond = elapsed == 0 ? double(bytes) : double(bytes) / double(elapsed);
    return FileSizeFormatter::readableFileSize(perSecond) + QStringLiteral("/s");
}

QString filesText(const History &row) {
    const QString files = QString::number(row.numFiles.valueOr(0));
    const QString deleted = deletedText(row.numDeletes.valueOr(0), row.numDeletedDirs.valueOr(0));
    return deleted.isEmpty() ? files : files + QStringLiteral(" · ") + deleted;
}

QString deletedText(qint64 files, qint64 folders) {
    const AppLocalizations texts = AppLocalizations::of();
    QStringList parts;
    if (files > 0)
        parts.append(texts.nFiles(int(files)));
    if (folders > 0)
        parts.append(texts.nFolders(int(folders)));
    // An empty result is what filesText tests to leave out the separating dot.
    if (parts.isEmpty())
        return {};
    return texts.deletedItems(parts.join(QStringLiteral(", ")));
}

QString jobTypeText(qint64 jobType) {
    if (jobType == 9)
        return QStringLiteral("Copy");
    if (jobType == 7)
        return QStringLiteral("Sync");
    // Any number other than 9 and 7 ends here.
    return QStringLiteral("Bisync");
}

QList<QPair<QString, QString>> failureDetailRows(const QString &failureDetails) {
    QList<QPair<QString, QString>> rows;
    static const QString separator = QStringLiteral(" : ");
    for (const QString &line : failureDetails.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        // Splits at the first separator only, so "a.txt : open : denied" gives the name "a.txt"
        // and the message "open : denied".
        const qsizetype at = line.indexOf(separator);
        if (at < 0)
            rows.append({QString(), line.trimmed()});
        else
            rows.append({line.left(at).trimmed(), line.mid(at + separator.size()).trimmed()});
    }
    return rows;
}

} // namespace RunHistory
