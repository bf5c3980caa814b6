/*
 * Serves stored runs to a table view and lays the growing figures of a running job over its row.
 * The rows come in whole through setRows; live figures are never written back into them, but
 * merged into a copy by shownRow each time a cell is read. When the notifier reports a change,
 * liveFiguresChanged announces the affected columns, and the view asks data() again. Display texts
 * come from RunHistory, while the sort role gives plain values from the same merged copy.
 */
#include "core/jobs/run_history_model.h"

#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/run_history.h"
#include "core/l10n/app_localizations.h"

#include <algorithm>

namespace {

bool isRunning(const History &row) {
    return row.status.valueOr(QString()) == QLatin1String("running");
}

} // namespace

RunHistoryModel::RunHistoryModel(qint64 jobType, QObject *parent, CoreTransferredNotifier *live)
    : QAbstractTableModel(parent)
    , m_jobType(jobType)
    , m_live(live) {
    // Without a notifier the model shows stored rows only. The pointer is a QPointer, so it turns
    // null if the notifier is destroyed first, and shownRow then falls back to the stored figures.
    if (m_live)
        connect(m_live, &CoreTransferredNotifier::changed, this,
                &RunHistoryModel::liveFiguresChanged);
}

History RunHistoryModel::shownRow(int index) const {
    // An index out of range yields a default History instead of failing. The row is a copy, which
    // is why overwriting its figures below leaves m_rows as stored.
    History row = m_rows.value(index);
    // The job id is the only link between a stored run and a followed job, so a row without one
    // cannot be matched.
    if (!m_live || !isRunning(row) || !row.jobId.hasValue())
        return row;
    // A job never runs twice at once: its one unfinished job is this run.
    const qint64 savedJobId = row.jobId.valueOr(-1);
    for (const JobGroupInfoPtr &group : m_live->state()) {
        // Finished groups and those loaded from history may carry the same saved job id, and their
        // figures belong to other runs.
        if (!group || group->isFinished || group->fromHistory || group->savedJobId != savedJobId)
            continue;
        row.numBytes = group->bytes;
        row.numFiles = group->transfers;
        row.numDeletes = group->deletes;
        row.numDeletedDirs = group->deletedDirs;
        row.elapsedTime = static_cast<qint64>(group->transferTime);
        break;
    }
    return row;
}

void RunHistoryModel::liveFiguresChanged() {
    // Also guards the empty table, where rowCount() - 1 would be -1 and the last index invalid.
    // The range from timeSpent to files spans every column shownRow can alter, so a new live
    // figure must fall within it or widen it. No roles are named, so sort values are refreshed
    // along with the texts.
    if (std::any_of(m_rows.cbegin(), m_rows.cend(), isRunning))
        Q_EMIT dataChanged(index(0, timeSpent), index(rowCount() - 1, files));
}

void RunHistoryModel::setRows(QList<History> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int RunHistoryModel::rowCount(const QModelIndex &parent) const {
    // A table has no child rows: a valid parent is a cell, and answering with the row count there
    // would make it look like a tree.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RunHistoryModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

QVariant RunHistoryModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // Each role reads this one merged row, so a running job's text and its sort value agree.
    const History row = shownRow(index.row());
    const QString statusText = row.status.valueOr(QString());
    if (role == kHasDetailsRole)
        return index.column() == status && RunHistory::statusHasDetails(row);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case executionType:
            return RunHistory::executionTypeText(row);
        case startTime:
            return RunHistory::startTimeText(row);
        case timeSpent:
            return RunHistory::timeSpentText(row);
        case status:
            return RunHistory::statusText(row);
        case totalSize:
            return RunHistory::totalSizeText(row);
        case speed:
            return RunHistory::speedText(row);
        case files:
            return RunHistory::filesText(row);
        case jobType:
            return RunHistory::jobTypeText(m_jobType);
        default:
            return {};
        }
    }
    if (role == kSortRole) {
        // Missing values sort as zero or empty text, so in ascending order those runs come first.
        const qint64 elapsed = row.elapsedTime.valueOr(0);
        const qint64 bytes = row.numBytes.valueOr(0);
        switch (index.column()) {
        case executionType:
            return row.executionType.valueOr(0);
        case startTime:
            // Compared as text: ISO times written in one form and zone fall in time order without
            // parsing.
            return row.startTime.valueOr(QString());
        case timeSpent:
            return elapsed;
        case status:
            // The stored word, so the sort order does not shift with the interface language.
            return statusText;
        case totalSize:
            return bytes;
        case speed:
            // Repeats the one-second rule of RunHistory::speedText; change both together, or the
            // order will contradict the speeds shown.
            return elapsed == 0 ? double(bytes) : double(bytes) / double(elapsed);
        case files:
            return row.numFiles.valueOr(0);
        case jobType:
            return m_jobType;
        default:
            return {};
        }
    }
    // The delete cell shows only a bin; the tooltip says what pressing it does.
    if (role == Qt::ToolTipRole && index.column() == deleteRow)
        return AppLocalizations::of().deleteRunFromHistory();
    if (role == Qt::TextAlignmentRole)
        return int((index.column() <= startTime ? Qt::AlignLeft : Qt::AlignHCenter) |
                   Qt::AlignVCenter);
    return {};
}

QVariant RunHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    // The same test as in data(), which keeps each heading lined up with its cells.
    if (role == Qt::TextAlignmentRole)
        return int((section <= startTime ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    const AppLocalizations texts = AppLocalizations::of();
    switch (section) {
    case executionType:
        return texts.executionType();
    case startTime:
        return texts.startTime();
    case timeSpent:
        return texts.timeSpent();
    case status:
        return texts.status();
    case totalSize:
        return texts.totalSize();
    case speed:
        return texts.speed();
    case files:
        return texts.files();
    case jobType:
        return texts.jobType();
    // The heading has a text although data() gives no display text for this column's cells.
    case deleteRow:
        return texts.delete_();
    default:
        return {};
    }
}
