#pragma once

#include "core/db/db_job_group_info.h"
#include "core/db/db_transferred_item.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

// The read-only details of a finished transfer group: its kind, source and destination, start,
// size, file counts, time and errors, and the table of its files. Opened from a sync
// notification (its "See details" or a click on it); a click outside closes it. Without a group it
// says the group was not found.
class JobGroupDetailsDialog {
public:
    // "0 B"; otherwise the bytes in the unit of floor(log1024(bytes)) with exactly two decimals:
    // 1536 is "1.50 KB". Negative sizes read "0 B" with a minus; sizes past TB stay in TB.
    static QString formatBytes(qint64 bytes);
    static QString capitalizeFirst(const QString &text);
    // The locale's numeric date (four-digit year) and the 24-hour time with seconds; "N/A" for
    // nothing or a text that is no ISO-8601 date and time.
    static QString formatDateTime(const std::optional<QString> &isoText);
    // The dialog's width: 0.7 of the window's, kept between 400 and 650.
    static int contentWidth(int windowWidth);

    // The nine detail rows (label, value, whether the value is an error) of a group, and the
    // reason it failed when it did.
    struct Row {
        QString label;
        QString value;
        bool isError = false;
    };
    static QList<Row> rowsFor(const DbJobGroupInfo &group);
};

// Builds and shows the dialog over context at once; nothing is awaited.
void showJobGroupInfoDialog(QWidget *context, std::optional<DbJobGroupInfo> group,
                            std::optional<QList<DbTransferredItem>> items);
