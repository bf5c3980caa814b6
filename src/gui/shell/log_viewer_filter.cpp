/*
 * Passes on the log rows that match both the chosen levels and the search text. Each setter runs
 * the filter again only when its value really changed.
 */
#include "gui/shell/log_viewer_filter.h"

#include "gui/shell/log_viewer_model.h"

LogViewerFilter::LogViewerFilter(QObject *parent)
    : QSortFilterProxyModel(parent) {}

void LogViewerFilter::setLevels(const QSet<QString> &levels) {
    if (levels == m_levels)
        return;
    m_levels = levels;
    invalidateFilter();
}

void LogViewerFilter::setSearchText(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed == m_search)
        return;
    m_search = trimmed;
    invalidateFilter();
}

bool LogViewerFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!m_levels.isEmpty() && !m_levels.contains(index.data(LogViewerModel::LevelRole).toString()))
        return false;
    if (m_search.isEmpty())
        return true;
    // The search text is matched as one piece, and against the whole line, so part of a time or
    // "[error]" finds rows too.
    return index.data(LogViewerModel::EntryTextRole)
        .toString()
        .contains(m_search, Qt::CaseInsensitive);
}
