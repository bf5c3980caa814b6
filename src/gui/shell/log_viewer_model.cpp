/*
 * Mirrors a logger's history as list rows, newest at row 0, and adds to each an expanded flag that
 * the logger knows nothing of. The constructor reads the history once through reload(); from then
 * on new lines enter through append(), and a cleared log empties the rows through followChange().
 * Changes to the rows are announced to the views by the matching begin and end calls or by
 * dataChanged. Without a logger the model stays empty.
 */
#include "gui/shell/log_viewer_model.h"

LogViewerModel::LogViewerModel(AppLogger *logger, QObject *parent)
    : QAbstractListModel(parent)
    , m_logger(logger) {
    if (!m_logger)
        return;
    // Connected before the first read so that no line falls between the two.
    connect(m_logger, &AppLogger::entryAdded, this, &LogViewerModel::append);
    connect(m_logger, &AppLogger::changed, this, &LogViewerModel::followChange);
    reload();
}

int LogViewerModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString LogViewerModel::timeText(const QDateTime &time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString LogViewerModel::entryText(const AppLogEntry &entry) {
    // The three values go in with one arg() call, so a "%1" inside a message is kept as text and
    // not replaced.
    return QStringLiteral("%1 [%2] %3")
        .arg(timeText(entry.time), entry.level.toUpper(), entry.message);
}

QVariant LogViewerModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.entry.message;
    case LevelRole:
        return row.entry.level;
    case TimeRole:
        return row.entry.time;
    case ExpandedRole:
        return row.expanded;
    case EntryTextRole:
        return entryText(row.entry);
    default:
        return {};
    }
}

bool LogViewerModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    // The expanded flag is the only thing a view may write; the entries themselves come from the
    // logger alone.
    if (role != ExpandedRole || !index.isValid() || index.row() >= m_rows.size())
        return false;
    m_rows[index.row()].expanded = value.toBool();
    Q_EMIT dataChanged(index, index, {ExpandedRole});
    return true;
}

void LogViewerModel::setAllExpanded(bool expanded) {
    // Kept as well as applied, so that lines logged later and rows read again by reload() start
    // the same way.
    m_expandByDefault = expanded;
    for (Row &row : m_rows)
        row.expanded = expanded;
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {ExpandedRole});
}

void LogViewerModel::reload() {
    beginResetModel();
    m_rows.clear();
    const QList<AppLogEntry> entries = m_logger ? m_logger->entries() : QList<AppLogEntry>();
    m_rows.reserve(entries.size());
    // Read backwards, so the logger's last entry becomes row 0, where append() also puts new
    // lines. Flags set on single rows are lost here.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        m_rows.append(Row{*it, m_expandByDefault});
    endResetModel();
}

void LogViewerModel::append(const AppLogEntry &entry) {
    // A line logged from another thread just before the first read arrives twice.
    if (!m_rows.isEmpty() && m_rows.first().entry == entry && m_logger &&
        m_logger->size() <= m_rows.size())
        return;
    beginInsertRows(QModelIndex(), 0, 0);
    m_rows.prepend(Row{entry, m_expandByDefault});
    endInsertRows();
    // The new row can push the list one over the limit; the oldest row, at the end, then goes. The
    // insertion is closed first, since views must see the two changes one after the other.
    if (m_rows.size() > AppLogger::kMaxHistory) {
        const int last = int(m_rows.size()) - 1;
        beginRemoveRows(QModelIndex(), AppLogger::kMaxHistory, last);
        m_rows.resize(AppLogger::kMaxHistory);
        endRemoveRows();
    }
}

void LogViewerModel::followChange() {
    // Additions arrive through append(); only a clear (or a missed line) needs a full read.
    if (m_logger && m_logger->size() == 0 && !m_rows.isEmpty())
        reload();
}
