/*
 * Serves a fixed list of stored transfer items to a table view. The list arrives once through the
 * constructor, and data() builds each cell from its item on request, leaving the formatting of
 * sizes and times to JobGroupDetailsDialog. The name column alone carries an item's error, by
 * colour and tooltip.
 */
#include "gui/shell/info_panel/transferred_items_table_model.h"

#include "core/l10n/app_localizations.h"
#include "gui/shell/info_panel/job_group_details_dialog.h"

TransferredItemsTableModel::TransferredItemsTableModel(QList<DbTransferredItem> items,
                                                       QObject *parent)
    : InfoTableModel(ColumnCount, std::nullopt, parent)
    , m_items(std::move(items)) {}

// The table is flat: a valid parent has no child rows.
int TransferredItemsTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant TransferredItemsTableModel::data(const QModelIndex &index, int role) const {
    // Turns away indexes of another model or out of range, so at() below gets an existing row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DbTransferredItem &item = m_items.at(index.row());
    const QString error = item.error.valueOr(QString());
    // An item without a name shows the placeholder in the cell and in the tooltip alike.
    const QString name = item.name.value() ? *item.name.value() : QStringLiteral("N/A");
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return name;
        case SizeColumn:
            // A missing size is formatted as 0.
            return JobGroupDetailsDialog::formatBytes(item.size.valueOr(0));
        case StartedAtColumn:
            return JobGroupDetailsDialog::formatDateTime(item.started_at.value());
        case CompletedAtColumn:
            return JobGroupDetailsDialog::formatDateTime(item.completed_at.value());
        default:
            return {};
        }
    case Qt::ToolTipRole:
        if (index.column() != NameColumn)
            return {};
        // With error "Disk full", "a.txt" gives two lines: "a.txt", then the translated error
        // label, a colon and "Disk full".
        return error.isEmpty() ? name
                               : name + QLatin1Char('\n') + AppLocalizations::of().error() +
                                     QStringLiteral(": ") + error;
    case Qt::ForegroundRole:
        return errorForeground(index.column() == NameColumn && !error.isEmpty());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QString TransferredItemsTableModel::headerText(int section) const {
    const auto texts = AppLocalizations::of();
    switch (section) {
    case NameColumn:
        return texts.name();
    case SizeColumn:
        return texts.size();
    case StartedAtColumn:
        return texts.startedAt();
    case CompletedAtColumn:
        return texts.completedAt();
    default:
        return {};
    }
}
