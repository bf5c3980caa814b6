/*
 * Serves a table view from a snapshot of the notifier's visible rows. Both notifier signals lead
 * to refresh(), which fetches a new list, compares it with the held one and announces either a
 * full reset or a change of figures. Between refreshes data() reads only the snapshot, so the row
 * count and the cells agree with what views were last told. Cell texts and status come from the
 * row's own methods; this class just picks which one answers for a column or role.
 */
#include "core/jobs/transfer_rows_model.h"

#include "core/jobs/job_transfer_notifier.h"

namespace {

// Rows are the same rows when they stand for the same group or the same file of it.
bool sameRow(const TransferJob &a, const TransferJob &b) {
    // Figures and isExpanded are left out on purpose: a change in them alone must not count as a
    // different row, or each progress tick would reset the table.
    return a.group == b.group && a.isChild == b.isChild && a.name == b.name;
}

} // namespace

TransferRowsModel::TransferRowsModel(JobTransferNotifier *source, QObject *parent)
    : QAbstractTableModel(parent)
    , m_source(source) {
    if (m_source) {
        connect(m_source, &JobTransferNotifier::changed, this, &TransferRowsModel::refresh);
        connect(m_source, &JobTransferNotifier::groupsUpdated, this, &TransferRowsModel::refresh);
        // Filled directly, without reset signals, since no view can be attached during
        // construction.
        m_rows = m_source->visibleRows();
    }
}

int TransferRowsModel::rowCount(const QModelIndex &parent) const {
    // A table's cells have no children, so a valid parent must report 0 rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TransferRowsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TransferRowsModel::data(const QModelIndex &index, int role) const {
    // Turns away indexes that are invalid, out of range or from another model, so the at() below
    // stays within m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TransferJob &row = m_rows.at(index.row());
    switch (role) {
    // The custom roles ignore the column: any cell of a row gives the same answer.
    case StatusRole:
        return static_cast<int>(row.getStatusInfo().status);
    case IsErrorRole:
        return row.getStatusInfo().isError;
    case IsChildRole:
        return row.isChild;
    case IsExpandedRole:
        return row.isExpanded;
    case JobIdRole:
        return row.jobId;
    // A fraction, not a text: a copy with 512 of 2048 bytes gives 0.25 here and "25%" in
    // PercentageColumn.
    case ProgressRole:
        return row.getProgress();
    case ShowsProgressRole:
        return row.showsProgress();
    case Qt::ToolTipRole:
        if (index.column() == StatusColumn)
            return row.getStatusInfo().getStatusExplain();
        return {};
    case Qt::DisplayRole:
        break;
    default:
        return {};
    }

    const QString dash = QStringLiteral("-");
    switch (index.column()) {
    case StatusColumn:
        return row.getStatusInfo().label;
    case TypeColumn:
        return row.jobType;
    case SourceColumn:
        return row.getSrcRemotePath();
    case DestinationColumn:
        return row.getDstRemotePath();
    case SizeColumn:
        return row.displaySize();
    case TransferredColumn:
        return row.receivedSize();
    case PercentageColumn:
        return row.showsProgress() ? row.displayPercentage() : dash;
    case SpeedColumn:
        return row.showsProgress() ? row.displaySpeed() : dash;
    case TimeLeftColumn:
        return row.showsProgress() ? row.getRemainingTime() : dash;
    case FilesColumn:
        return row.getFiles();
    case StartTimeColumn:
        return row.isChild ? QString() : row.getFormattedStartTime();
    default:
        return {};
    }
}

QVariant TransferRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case StatusColumn:
        return QStringLiteral("Status");
    case TypeColumn:
        return QStringLiteral("Type");
    case SourceColumn:
        return QStringLiteral("Source");
    case DestinationColumn:
        return QStringLiteral("Destination");
    case SizeColumn:
        return QStringLiteral("Size");
    case TransferredColumn:
        return QStringLiteral("Transferred");
    case PercentageColumn:
        return QStringLiteral("Progress");
    case SpeedColumn:
        return QStringLiteral("Speed");
    case TimeLeftColumn:
        return QStringLiteral("Time Left");
    case FilesColumn:
        return QStringLiteral("Files");
    case StartTimeColumn:
        return QStringLiteral("Started");
    default:
        return {};
    }
}

void TransferRowsModel::refresh() {
    // m_source is a QPointer, so it turns null once the notifier is destroyed; the table then
    // empties.
    QList<TransferJob> next = m_source ? m_source->visibleRows() : QList<TransferJob>();
    bool sameShape = next.size() == m_rows.size();
    for (qsizetype i = 0; sameShape && i < next.size(); ++i)
        sameShape = sameRow(next.at(i), m_rows.at(i));
    // Rows were added, removed, reordered or replaced. The swap has to sit between the begin and
    // end calls; a reset also invalidates the views' selection and persistent indexes, hence the
    // cheaper path below.
    if (!sameShape) {
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        return;
    }
    m_rows = std::move(next);
    // Figures change every second while jobs run: one coalesced update for the whole table.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}
