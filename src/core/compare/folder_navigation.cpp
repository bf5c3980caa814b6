/*
 * Finds the shown row to jump to, either by scanning the visible rows or by following a list of
 * changed folders. List entries are matched to rows by object, and the session turns them into
 * current positions, with a negative one for a hidden folder. Nothing is cached, so a result holds
 * only until the shown rows change.
 */
#include "core/compare/folder_navigation.h"

#include <cmath>

int FolderNavigation::lowerFolder(std::optional<int> from) const {
    const QList<CompareItemPtr> &rows = m_session.visibleItems();
    // The start need not be a folder row itself; the scan begins just after it.
    for (int i = from ? *from + 1 : 0; i < rows.size(); ++i)
        if (rows.at(i)->isDir)
            return i;
    return -1;
}

int FolderNavigation::upperFolder(std::optional<int> from) const {
    const QList<CompareItemPtr> &rows = m_session.visibleItems();
    for (int i = (from ? *from : int(rows.size())) - 1; i >= 0; --i)
        if (i < rows.size() && rows.at(i)->isDir)
            return i;
    return -1;
}

QList<int> FolderNavigation::visibleEntries(const QList<FolderChange> &list) const {
    QList<int> positions;
    for (const FolderChange &entry : list) {
        const int position = m_session.visibleIndexOf(entry.folder.get());
        if (position >= 0)
            positions.append(position);
    }
    return positions;
}

int FolderNavigation::bySlider(const QList<FolderChange> &list, double value) const {
    const QList<int> positions = visibleEntries(list);
    if (positions.isEmpty())
        return -1;
    // Only shown entries count. With 5 of them, 0.6 gives 0.6 * 4 = 2.4, so index 2; clamping
    // keeps values outside 0 to 1 within the list.
    const int index = int(std::round(qBound(0.0, value, 1.0) * double(positions.size() - 1)));
    return positions.at(index);
}

int FolderNavigation::step(const QList<FolderChange> &list, int selected, bool larger,
                           std::optional<int> *sliderIndex) const {
    const QList<CompareItemPtr> &rows = m_session.visibleItems();
    if (selected < 0 || selected >= rows.size())
        return -1;
    const CompareItem *row = rows.at(selected).get();
    int k = -1;
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i).folder.get() == row)
            k = i;
    // The selected row is not in the list, so there is no place to step from.
    if (k < 0)
        return -1;
    const int direction = larger ? 1 : -1;
    for (int i = k + direction; i >= 0 && i < list.size(); i += direction) {
        const int position = m_session.visibleIndexOf(list.at(i).folder.get());
        if (position < 0)
            continue;
        if (sliderIndex && list.size() > 1)
            *sliderIndex = k + direction;
        return position;
    }
    return -1;
}

QString FolderNavigation::smallestPercent(const QList<FolderChange> &list) {
    // Relies on the list being in ascending order. A largest value of 0 would otherwise be a
    // divisor. Values 25 and 200 give 12.5, shown as "13%".
    if (list.isEmpty() || list.last().value <= 0)
        return QStringLiteral("0%");
    return QStringLiteral("%1%").arg(
        qRound64(double(list.first().value) / double(list.last().value) * 100.0));
}
