#pragma once

#include "core/db/history.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPair>
#include <QString>

#include <optional>

// The dates a run history shows: both unset means every run.
struct HistoryDateRange {
    std::optional<QDateTime> from;
    std::optional<QDateTime> to;

    bool isEmpty() const { return !from && !to; }
    bool operator==(const HistoryDateRange &other) const = default;
};

// The run history's date buttons.
enum class HistoryDatePreset { today, yesterday, lastWeek, lastMonth };

namespace RunHistory {

// From the start of the from-day (00:00:00) to the last second of the to-day (23:59:59).
HistoryDateRange normalizedRange(const QDate &from, const QDate &to);
// The preset's days around `now`, normalised.
HistoryDateRange presetRange(HistoryDatePreset preset, const QDateTime &now);
// The two days a preset shows in the From and To fields.
QPair<QDate, QDate> presetDays(HistoryDatePreset preset, const QDateTime &now);

// A date in the language's short numeric form, always with four-digit years.
QString dateText(const QDate &date, const QLocale &locale);

// "hh:mm:ss" with hours unbounded (90000 s reads 25:00:00).
QString formatDuration(qint64 seconds);
// The cells of the table, as shown.
QString executionTypeText(const History &row);
QString startTimeText(const History &row);
QString timeSpentText(const History &row);
// The stored status ("running", "completed", "error"); a run the user or a quit stopped reads
// "stopped", a skipped scheduled run "skipped", in the interface's language.
QString statusText(const History &row);
// Whether the row's status opens details that say why: a failed run, a skipped scheduled run.
bool statusHasDetails(const History &row);
QString totalSizeText(const History &row);
QString speedText(const History &row);
// The files a run finished, then what a sync deleted when it deleted anything.
QString filesText(const History &row);
// "Deleted: 3 files, 1 folder" in the interface language, leaving out a count of none; empty
// when nothing was deleted.
QString deletedText(qint64 files, qint64 folders);
QString jobTypeText(qint64 jobType);

// A failed run's details, one row a line: "name : message" as (name, message), both trimmed; a
// line without that separator (a sentence of the program's own) as its whole text with no name.
// Only " : " separates: a file's name or rclone's message may hold a plain ":".
QList<QPair<QString, QString>> failureDetailRows(const QString &failureDetails);

} // namespace RunHistory
