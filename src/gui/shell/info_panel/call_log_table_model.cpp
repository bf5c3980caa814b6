/*
 * Serves a list of call log entries to a table view, one row per entry in the order given.
 * setEntries replaces the whole list; after that, data picks the entry by row and the value by
 * column, with timeText and outcomeSentence forming the two derived texts. Headers and outcome
 * sentences are fetched from the localizations at each request.
 */
#include "gui/shell/info_panel/call_log_table_model.h"

#include "core/l10n/app_localizations.h"

CallLogTableModel::CallLogTableModel(QObject *parent)
    : InfoTableModel(ColumnCount, Qt::AlignCenter, parent) {}

int CallLogTableModel::rowCount(const QModelIndex &parent) const {
    // A flat table has rows only under the invalid root index.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QString CallLogTableModel::timeText(const QDateTime &time) {
    // Times carry milliseconds only, so the microsecond digits are always zero and left out.
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString CallLogTableModel::outcomeSentence(const APICallLog &entry) {
    const auto texts = AppLocalizations::of();
    // A started job is not yet an outcome: it says so until its end is known.
    if (entry.running)
        return texts.operationStarted(entry.operation);
    switch (entry.status) {
    case OperationStatus::success:
        return texts.operationSuccess(entry.operation);
    case OperationStatus::failed:
        return texts.operationFail(entry.operation);
    case OperationStatus::exception:
        return texts.operationError(entry.operation);
    }
    // Reached only by a status value outside the enumerators above.
    return {};
}

QVariant CallLogTableModel::data(const QModelIndex &index, int role) const {
    // Turns away an invalid index, a child index and one past the current rows, so the lookup
    // below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const APICallLog &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole: {
        // These two columns hold the sentence and the message, so their tooltips repeat the text
        // in full; the others get none.
        if (role == Qt::ToolTipRole && index.column() != MessageColumn &&
            index.column() != DetailsColumn)
            return {};
        switch (index.column()) {
        case TimeColumn:
            return timeText(entry.time);
        case EventTypeColumn:
            return entry.level;
        case JobTypeColumn:
            return entry.operation;
        case MessageColumn:
            return outcomeSentence(entry);
        case DetailsColumn:
            return entry.message;
        default:
            return {};
        }
    }
    case Qt::TextAlignmentRole:
        if (index.column() == DetailsColumn || index.column() == TimeColumn)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignCenter);
    case Qt::ForegroundRole:
        // Just the event type cell is coloured, and by the status alone.
        return errorForeground(index.column() == EventTypeColumn &&
                               entry.status != OperationStatus::success);
    default:
        return {};
    }
}

QString CallLogTableModel::headerText(int section) const {
    const auto texts = AppLocalizations::of();
    switch (section) {
    case TimeColumn:
        return texts.time();
    case EventTypeColumn:
        return texts.eventType();
    case JobTypeColumn:
        return texts.jobType();
    case MessageColumn:
        return texts.message();
    case DetailsColumn:
        return texts.details();
    default:
        return {};
    }
}

Qt::ItemFlags CallLogTableModel::flags(const QModelIndex &index) const {
    // EditRole hands the editor the same text as the cell, and setData is not overridden, so the
    // entry cannot change.
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The sentence and the message open as read-only text for selecting and copying parts.
    if (index.column() == MessageColumn || index.column() == DetailsColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

void CallLogTableModel::setEntries(QList<APICallLog> entries) {
    // The reset pair tells the views that the old rows and indexes are void; selections do not
    // outlive it.
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}
