/*
 * Supplies the table of transfers, in which a group's row is followed directly by its file rows.
 * setRows() replaces the whole list, while updateGroup() finds one group through m_groupRow and
 * changes just its block. m_rows and m_looks must keep the same length: m_looks holds a hash per
 * cell of what it last showed, which lets replaceRows() signal only the span of columns that look
 * different. Cell texts, tooltips and alignments come from cellData(), which data() calls for the
 * views and cellLook() draws on for the hashes.
 */
#include "gui/shell/info_panel/transfer_table_model.h"

#include "core/jobs/run_history.h"
#include "core/l10n/app_localizations.h"
#include "core/model/job_group_type.h"

namespace {

// Two rows count as the same entry when group, level and name agree; status and progress may
// differ, as they only need a repaint.
bool sameTransferRow(const TransferJob &a, const TransferJob &b) {
    return a.group == b.group && a.isChild == b.isChild && a.name == b.name;
}

} // namespace

TransferTableModel::TransferTableModel(QObject *parent)
    : InfoTableModel(ColumnCount, Qt::AlignCenter, parent) {}

int TransferTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

bool TransferTableModel::hasErrorChip(const TransferJob &row) {
    const TransferJobStatus status = row.getStatusInfo().status;
    return status == TransferJobStatus::failed || status == TransferJobStatus::canceled;
}

QString TransferTableModel::sizeLine(const TransferJob &row) {
    if (row.getStatusInfo().status == TransferJobStatus::successNoOperation)
        return {};
    static const QStringList noSizes = {QStringLiteral("Delete"), QStringLiteral("New Folder"),
                                        QStringLiteral("Rename")};
    if (noSizes.contains(row.jobType))
        return {};
    return row.receivedSize() + QStringLiteral(" / ") + row.displaySize();
}

QString TransferTableModel::filesLine(const TransferJob &row) {
    // A file row counts nothing: no word left hanging without its count.
    const QString count = row.getFiles();
    // A sync's row says what it deleted: the files that went away are no transfer.
    const QString deleted =
        !row.isChild && row.group
            ? RunHistory::deletedText(row.group->deletes, row.group->deletedDirs)
            : QString();
    // Without a count only the deletions are left, and those may be empty too.
    if (count.isEmpty())
        return deleted;
    const QString files = AppLocalizations::of().files() + QStringLiteral(" ~") + count;
    return deleted.isEmpty() ? files : files + QStringLiteral(" · ") + deleted;
}

QString TransferTableModel::fittedFilesLine(const TransferJob &row, const QFontMetrics &metrics,
                                            int width) {
    const QString whole = filesLine(row);
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    // The count is what a user reads; the word goes first, and the tooltip holds the whole line.
    const QString count = QStringLiteral("~") + row.getFiles();
    return metrics.elidedText(count, Qt::ElideRight, width);
}

QVariant TransferTableModel::data(const QModelIndex &index, int role) const {
    // Rejects an index that is out of range, from another model or with a valid parent, before
    // m_rows is read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return cellData(m_rows.at(index.row()), index.column(), role);
}

QString TransferTableModel::cellLook(const TransferJob &row, int column) {
    // Keeps neighbouring fields apart: without it 1 then 23 and 12 then 3 would give the same
    // text.
    const QChar separator(0x1F);
    // The job cell's texts come from its start time, which is read in local time: compared as
    // it is, without formatting it (that reads the time zone every time).
    if (column == JobColumn)
        return row.jobType + separator + QString::number(row.jobId) + separator +
               QString::number(row.startTime.toMSecsSinceEpoch()) + separator +
               QString::number(row.isChild);
    QString look = cellData(row, column, Qt::DisplayRole).toString() + separator +
                   cellData(row, column, Qt::ToolTipRole).toString();
    // What the delegate draws besides the texts.
    switch (column) {
    case ExpandColumn:
        look += separator + QString::number(row.isExpanded);
        break;
    case StatusColumn:
        look += separator + QString::number(int(row.getStatusInfo().status));
        break;
    case ProgressColumn:
        // A pixel of the bar is far more than a thousandth of it.
        look += separator + QString::number(int(row.getStatusInfo().status)) + separator +
                QString::number(qRound(qBound(0.0, row.getProgress(), 1.0) * 1000));
        break;
    default:
        break;
    }
    return look;
}

// Overwrites rows in place, so first plus the number of rows must not pass the end of m_rows. Each
// new row is hashed before it is moved into the list, and the signal goes out after, since a view
// reads the new data back.
void TransferTableModel::replaceRows(int first, QList<TransferJob> rows) {
    for (int i = 0; i < int(rows.size()); ++i) {
        const int at = first + i;
        Looks looks;
        for (int column = 0; column < ColumnCount; ++column)
            looks[column] = qHash(cellLook(rows.at(i), column));
        const Looks &before = m_looks.at(at);
        int from = -1;
        int to = -1;
        for (int column = 0; column < ColumnCount; ++column) {
            // A stored 0 means that nothing is known about the cell, so it counts as changed even
            // when the hashes match.
            if (before[column] == looks[column] && before[column] != 0)
                continue;
            // The span runs from the first to the last changed column: changes in columns 4 and 6
            // give one signal for 4 to 6. If from stays -1, nothing changed and no signal is sent.
            if (from < 0)
                from = column;
            to = column;
        }
        m_rows[at] = std::move(rows[i]);
        m_looks[at] = looks;
        if (from >= 0)
            Q_EMIT dataChanged(index(at, from), index(at, to));
    }
}

QVariant TransferTableModel::cellData(const TransferJob &row, int column, int role) {
    // Job types without progress show a dash for percentage, time left and speed.
    const bool progress = JobGroupTypes::showProgress(row.jobType);
    const QString dash = QStringLiteral("-");
    if (role == Qt::ToolTipRole) {
        switch (column) {
        case ExpandColumn:
            // The expander shows only "+" or "-".
            if (!hasExpandButton(row))
                return QVariant();
            return row.isExpanded ? AppLocalizations::of().hideTransferFiles()
                                  : AppLocalizations::of().showTransferFiles();
        case StatusColumn:
            return row.getStatusInfo().getStatusExplain();
        case SourceColumn:
            return row.getSrcRemotePath();
        case DestinationColumn:
            return row.getDstRemotePath();
        case JobColumn:
            return row.isChild ? QVariant()
                               : row.startTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case CancelColumn:
            return hasCancelButton(row) ? AppLocalizations::of().cancel() : QVariant();
        case ProgressColumn:
            // The cell may shorten its lines in a narrow column or a long language.
            return cellData(row, column, Qt::DisplayRole);
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole) {
        switch (column) {
        case JobColumn:
        case SourceColumn:
        case DestinationColumn:
        case ProgressColumn:
            // The delegate draws the job and progress cells with its own alignment; for source and
            // destination it uses this one.
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case SpeedColumn:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return int(Qt::AlignCenter);
        }
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case ExpandColumn:
        return hasExpandButton(row) ? (row.isExpanded ? QStringLiteral("-") : QStringLiteral("+"))
                                    : QString();
    case JobColumn:
        return row.isChild
                   ? QString()
                   : row.jobType + QLatin1Char(' ') + row.getJobNumber(QDate::currentDate());
    case SourceColumn:
        return row.getSrcRemotePath();
    case DestinationColumn:
        return row.getDstRemotePath();
    case StatusColumn:
        return row.getStatusInfo().label;
    case ProgressColumn: {
        const QString size = sizeLine(row);
        const QString files = filesLine(row);
        // With one part missing the other stands alone, without an empty line.
        if (size.isEmpty() || files.isEmpty())
            return size + files;
        return size + QLatin1Char('\n') + files;
    }
    case PercentageColumn:
        return progress ? row.displayPercentage() : dash;
    case TimeLeftColumn:
        return progress ? row.getRemainingTime() : dash;
    case SpeedColumn:
        return progress ? row.displaySpeed() : dash;
    case CancelColumn:
        return hasCancelButton(row) ? AppLocalizations::of().cancel() : QString();
    default:
        return {};
    }
}

QString TransferTableModel::headerText(int section) const {
    const auto texts = AppLocalizations::of();
    switch (section) {
    case JobColumn:
        return texts.job();
    case SourceColumn:
        return texts.source();
    case DestinationColumn:
        return texts.destination();
    case StatusColumn:
        return texts.status();
    case ProgressColumn:
        return texts.progress();
    case PercentageColumn:
        return texts.percentage();
    case TimeLeftColumn:
        return texts.timeLeft();
    case SpeedColumn:
        return texts.speed();
    default:
        return QString();
    }
}

void TransferTableModel::setRows(QList<TransferJob> rows) {
    bool sameShape = rows.size() == m_rows.size();
    // Stops at the first row that differs; the sizes are compared before, so m_rows.at(i) stays in
    // range.
    for (qsizetype i = 0; sameShape && i < rows.size(); ++i)
        sameShape = sameTransferRow(rows.at(i), m_rows.at(i));
    if (!sameShape) {
        beginResetModel();
        m_rows = std::move(rows);
        // Zeroed looks make the next replaceRows() on a row signal all its columns.
        m_looks = QList<Looks>(m_rows.size(), Looks{});
        // Must run before endResetModel(), which lets views and other listeners call back into the
        // model.
        indexGroups();
        endResetModel();
        return;
    }
    // m_groupRow stays valid here, as the groups and their places are the same as before.
    m_rows = std::move(rows);
    m_looks.fill(Looks{});
    // Rows came or went elsewhere, or the filter changed: one update for the whole table.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void TransferTableModel::indexGroups() {
    m_groupRow.clear();
    m_groupRow.reserve(m_rows.size());
    for (int i = 0; i < int(m_rows.size()); ++i) {
        // Only group rows are entered. The key is the group's address, so a group copied into a
        // new object counts as unknown.
        if (!m_rows.at(i).isChild)
            m_groupRow.insert(m_rows.at(i).group.get(), i);
    }
}

// Returns false only when the group has no row here but brings rows to show; nothing is changed
// then, as the model cannot tell where they belong.
bool TransferTableModel::updateGroup(const JobGroupInfoPtr &group, QList<TransferJob> rows) {
    const int start = m_groupRow.value(group.get(), -1);
    if (start < 0)
        return rows.isEmpty();
    // Counts the group's row and the file rows right after it. For a group at row 4 with two file
    // rows it is 3, so rows 4 to 6 make up the block.
    int oldSize = 1;
    while (start + oldSize < int(m_rows.size()) && m_rows.at(start + oldSize).isChild &&
           m_rows.at(start + oldSize).group == group)
        ++oldSize;
    const int newSize = int(rows.size());
    if (newSize == oldSize) {
        replaceRows(start, std::move(rows));
        return true;
    }
    // With another size the block is removed and put back at the same place; the last row given to
    // both begin calls is inclusive. With no new rows the group just disappears.
    beginRemoveRows(QModelIndex(), start, start + oldSize - 1);
    m_rows.remove(start, oldSize);
    m_looks.remove(start, oldSize);
    endRemoveRows();
    if (newSize > 0) {
        beginInsertRows(QModelIndex(), start, start + newSize - 1);
        // Default rows open the gap first, then the new ones are moved in, all before
        // endInsertRows() lets views read them.
        m_rows.insert(start, newSize, TransferJob());
        m_looks.insert(start, newSize, Looks{});
        for (int i = 0; i < newSize; ++i)
            m_rows[start + i] = std::move(rows[i]);
        endInsertRows();
    }
    // The groups below the block have moved: when a block grows from 1 row to 3, a group that was
    // at row 7 is now at 9.
    indexGroups();
    return true;
}
