/*
 * Builds and opens the details dialog of one transfer group: a list of label and value rows, then
 * a table of its files when there are some. rowsFor turns the stored group into plain text rows
 * with the help of the size, date and path formatters, and buildInfoRow turns each row into a
 * widget. A missing text travels as a null string or the literal "N/A", and both are displayed as
 * "N/A". The dialog is filled once from the values passed in; nothing here refreshes it while it
 * is open.
 */
#include "gui/shell/info_panel/job_group_details_dialog.h"

#include "core/l10n/app_localizations.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/info_panel/transferred_items_table_model.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kFileTableHeight = 300;

// The families are tried in order; the Monospace style hint steers Qt's substitute when none of
// them is installed.
QFont monospaceFont(int pixelSize) {
    QFont font(QStringLiteral("RobotoMono"));
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("RobotoMono"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("monospace")});
    font.setPixelSize(pixelSize);
    return font;
}

QLabel *detailsHeading(const QString &text) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(16);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// One detail: the label and ": " in bold, then the value, wrapping, in red accent for errors.
QWidget *buildInfoRow(const JobGroupDetailsDialog::Row &row) {
    auto *line = new QWidget();
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(0);
    auto *label = new QLabel(row.label + QStringLiteral(": "));
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label, 0, Qt::AlignTop);
    // Only a null value becomes "N/A"; a value that is empty but not null stays blank.
    // remoteAndPath relies on this when it returns a null string for a group without remote and
    // name.
    auto *value =
        new QLabel(row.value.isEmpty() && row.value.isNull() ? QStringLiteral("N/A") : row.value);
    value->setObjectName(QStringLiteral("detailValue"));
    // QLabel would otherwise guess the format, and a path or error message containing tags could
    // be rendered as rich text instead of being shown literally.
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (row.isError) {
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, Theme::instance()->colors().error);
        value->setPalette(palette);
        value->setProperty("isError", true);
    }
    layout->addWidget(value, 1);
    return line;
}

// Where a group read from or wrote to: the remote (an rclone "remote:path", or a local folder)
// and the single item's name within it, joined as a path. The remote may already end with that
// name (the transfers list appends it); nothing at all reads "N/A".
QString remoteAndPath(const DbField<QString> &remote, const DbField<QString> &path) {
    const QString root = remote.valueOr(QString());
    const QString name = path.valueOr(QString());
    if (name.isEmpty())
        return root;
    if (root.isEmpty())
        return name;
    // The separator is part of the test, so only a whole last component counts:
    // "remote:docs/a.txt" with the name "a.txt" is returned as it is, while "remote:data.txt"
    // still gets the name appended. This must come before the joins below, or the name would
    // appear twice.
    if (root.endsWith(QLatin1Char('/') + name) || root.endsWith(QLatin1Char(':') + name))
        return root;
    // "remote:" with "a.txt" gives "remote:a.txt"; a slash added here would change the path or
    // double the separator.
    if (root.endsWith(QLatin1Char(':')) || root.endsWith(QLatin1Char('/')))
        return root + name;
    // A bare remote name: the path is inside it.
    if (!root.contains(QLatin1Char(':')) && !root.contains(QLatin1Char('/')))
        return root + QLatin1Char(':') + name;
    return root + QLatin1Char('/') + name;
}

} // namespace

// The power of 1024 is found by logarithm: 1536 bytes give unit 1 and "1.50 KB". Even plain bytes
// get two decimals, so 500 reads "500.00 B".
QString JobGroupDetailsDialog::formatBytes(qint64 bytes) {
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    // Zero has to leave early, as its logarithm is minus infinity and can't be converted to an
    // int.
    if (bytes == 0)
        return QStringLiteral("0 B");
    // Negative sizes are formatted by their magnitude behind a minus sign. The smallest qint64 has
    // no positive counterpart, so negating it would overflow; the largest value stands in for it.
    if (bytes < 0)
        return QLatin1Char('-') + formatBytes(bytes == std::numeric_limits<qint64>::min()
                                                  ? std::numeric_limits<qint64>::max()
                                                  : -bytes);
    int unit = int(std::floor(std::log(double(bytes)) / std::log(1024.0)));
    // TB is the last unit of the array, so larger sizes keep counting in it: 1024 to the fifth
    // power reads "1024.00 TB".
    unit = qBound(0, unit, 4);
    const double value = double(bytes) / std::pow(1024.0, unit);
    return QString::number(value, 'f', 2) + QLatin1Char(' ') + QString::fromLatin1(units[unit]);
}

// Only the first character changes; the rest keeps its case, where a full case conversion would
// lose capitals inside the text.
QString JobGroupDetailsDialog::capitalizeFirst(const QString &text) {
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

// Absent and unparsable times both read "N/A". The date follows the default locale but the time is
// always 24-hour: with a short format of "M/d/yy", "2024-01-05T09:07:03" becomes "1/5/2024
// 09:07:03". No time zone conversion is made, so a text ending in "Z" is shown in UTC.
QString JobGroupDetailsDialog::formatDateTime(const std::optional<QString> &isoText) {
    if (!isoText)
        return QStringLiteral("N/A");
    const QDateTime time = QDateTime::fromString(*isoText, Qt::ISODateWithMs);
    if (!time.isValid())
        return QStringLiteral("N/A");
    const QLocale locale;
    QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    // The numeric date always carries the full year.
    if (!dateFormat.contains(QLatin1String("yyyy")))
        dateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return locale.toString(time.date(), dateFormat) + QLatin1Char(' ') +
           time.time().toString(QStringLiteral("HH:mm:ss"));
}

// Seventy percent of the window, kept within 400 to 650 pixels: a window of 800 gives 560, one of
// 500 gives 400 and one of 1024 gives 650.
int JobGroupDetailsDialog::contentWidth(int windowWidth) {
    return qBound(400, qRound(windowWidth * 0.7), 650);
}

// The order of appending is the order on screen. Missing counts and sizes read as zero, whereas
// missing texts, times and durations read "N/A".
QList<JobGroupDetailsDialog::Row> JobGroupDetailsDialog::rowsFor(const DbJobGroupInfo &group) {
    const auto texts = AppLocalizations::of();
    QList<Row> rows;
    rows.append({texts.jobGroupID(), group.jobGroupIdString.valueOr(QStringLiteral("N/A"))});
    const std::optional<JobGroupType> type = group.jobGroupTypeEnum();
    rows.append({texts.jobType(), type ? capitalizeFirst(JobGroupTypes::displayText(*type))
                                       : QStringLiteral("N/A")});
    rows.append({texts.source(), remoteAndPath(group.srcRemote, group.srcPath)});
    rows.append({texts.destination(), remoteAndPath(group.dstRemote, group.dstPath)});
    rows.append({texts.startTime(), formatDateTime(group.startTime.value())});
    rows.append({texts.totalSize(), formatBytes(group.totalBytes.valueOr(0))});
    rows.append({texts.filesTransferred(), QString::number(group.transfers.valueOr(0)) +
                                               QStringLiteral(" / ") +
                                               QString::number(group.totalTransfers.valueOr(0))});
    const std::optional<double> time = group.transferTime.value();
    rows.append({texts.transferTime(),
                 time ? QString::number(*time, 'f', 2) + QLatin1Char('s') : QStringLiteral("N/A")});
    const qint64 errors = group.errors.valueOr(0);
    rows.append({texts.errors(), QString::number(errors), errors > 0});
    // Why it failed, as the transfers list said it.
    const QString reason = group.lastError.valueOr(QString());
    // A stored reason is shown only together with a positive error count, so a group with zero
    // errors never displays one.
    if (errors > 0 && !reason.isEmpty())
        rows.append({texts.error(), reason, true});
    return rows;
}

// Without a group the dialog holds only a "not found" text and the items are ignored. Without
// items, or with an empty list, the table and its heading are left out.
void showJobGroupInfoDialog(QWidget *context, std::optional<DbJobGroupInfo> group,
                            std::optional<QList<DbTransferredItem>> items) {
    const auto texts = AppLocalizations::of();
    QWidget *host = DialogHost::hostFor(context);
    // With no host window to measure, 1024 is assumed, which leads to the widest content, 650.
    const int windowWidth = host && host->window() ? host->window()->width() : 1024;

    auto *title = new QLabel(texts.jobDetails());
    title->setObjectName(QStringLiteral("jobDetailsTitle"));
    title->setFont(monospaceFont(22));

    auto *close = new QPushButton(texts.close());
    close->setObjectName(QStringLiteral("jobDetailsClose"));
    close->setCursor(Qt::PointingHandCursor);

    QWidget *content = nullptr;
    if (!group) {
        auto *missing = new QLabel(texts.jobGroupInformationNotFound());
        missing->setObjectName(QStringLiteral("jobGroupNotFound"));
        missing->setFont(monospaceFont(14));
        content = missing;
    } else {
        auto *scroll = new QScrollArea();
        scroll->setObjectName(QStringLiteral("jobDetailsScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        const int width = JobGroupDetailsDialog::contentWidth(windowWidth);
        scroll->setFixedWidth(width);
        auto *body = new QWidget();
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 8, 0);
        column->setSpacing(2);
        column->addWidget(detailsHeading(texts.jobGroupInformation()));
        column->addSpacing(6);
        for (const JobGroupDetailsDialog::Row &row : JobGroupDetailsDialog::rowsFor(*group))
            column->addWidget(buildInfoRow(row));
        if (items && !items->isEmpty()) {
            column->addSpacing(14);
            column->addWidget(detailsHeading(texts.transferredItems() + QStringLiteral(" (") +
                                             QString::number(items->size()) + QLatin1Char(')')));
            column->addSpacing(6);
            auto *table = new QTableView();
            table->setObjectName(QStringLiteral("transferredItemsTable"));
            // The table is the model's parent, so the model is deleted along with it.
            auto *model = new TransferredItemsTableModel(*items, table);
            table->setModel(model);
            table->setFixedHeight(kFileTableHeight);
            table->setSelectionMode(QAbstractItemView::NoSelection);
            table->setEditTriggers(QAbstractItemView::NoEditTriggers);
            table->setWordWrap(false);
            table->setTextElideMode(Qt::ElideRight);
            table->verticalHeader()->hide();
            table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            table->verticalHeader()->setDefaultSectionSize(28);
            table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
            // Columns share the width by weight, never narrower than readable.
            const int tableWidth = qMax(width - 24, 560);
            int weightSum = 0;
            for (int weight : TransferredItemsTableModel::kWeights)
                weightSum += weight;
            QList<int> widths;
            for (int i = 0; i < TransferredItemsTableModel::ColumnCount; ++i)
                widths.append(tableWidth * TransferredItemsTableModel::kWeights[i] / weightSum);
            // The widest size text ("1023.99 KB") is never cut: the name gives up the room.
            const int sizeWidth =
                table->fontMetrics().horizontalAdvance(QStringLiteral("1023.99 KB")) +
                2 * table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 16;
            const int sizeColumn = TransferredItemsTableModel::SizeColumn;
            // The size column takes what it lacks from the name: with 60 wide and 95 needed, a
            // name of 200 shrinks to 165 and the total stays the same. The name is never left
            // narrower than the size column, so a name of 100 stops at 95 and the total grows
            // instead.
            if (widths[sizeColumn] < sizeWidth) {
                const int missing = sizeWidth - widths[sizeColumn];
                widths[sizeColumn] = sizeWidth;
                widths[TransferredItemsTableModel::NameColumn] =
                    qMax(widths[TransferredItemsTableModel::NameColumn] - missing, sizeWidth);
            }
            for (int i = 0; i < TransferredItemsTableModel::ColumnCount; ++i)
                table->setColumnWidth(i, widths[i]);
            column->addWidget(table);
        }
        column->addStretch(1);
        scroll->setWidget(body);
        // This has to follow setWidget, which turns the widget's background filling on; done
        // earlier, it would be undone and the body would paint over the dialog's background.
        body->setAutoFillBackground(false);
        // A short body gets its whole height without scrolling; a taller one asks for at least 560
        // pixels and scrolls beyond the height it is given.
        scroll->setMinimumHeight(qMin(body->sizeHint().height(), 560));
        content = scroll;
    }

    auto *dialog = new CustomDialog(title, content, {close});
    dialog->setObjectName(QStringLiteral("jobDetailsDialog"));
    auto *overlay = new DialogOverlay(dialog, true);
    QPointer<DialogOverlay> guard(overlay);
    // The overlay is also the connection's context, so the connection ends with it, and the
    // guarded pointer reads null once the overlay is destroyed.
    QObject::connect(close, &QPushButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    overlay->open(host);
}
