/*
 * Keeps the picked rows twice, as a list in pick order and as a set of pointers for quick tests;
 * add(), set() and the Ctrl branch of tap() change both together. Hidden rows stay in them, and
 * each query asks the session which rows are shown, so a row that comes back is selected again.
 * The anchor is held apart, and set() does not touch it.
 */
#include "gui/compare/compare_selection.h"

void CompareSelection::add(const CompareItemPtr &row) {
    if (row && !m_set.contains(row.get())) {
        m_rows.append(row);
        m_set.insert(row.get());
    }
}

void CompareSelection::set(QList<CompareItemPtr> rows) {
    m_rows.clear();
    m_set.clear();
    for (const CompareItemPtr &row : rows)
        add(row);
}

void CompareSelection::tap(int position, bool ctrl, bool shift) {
    const QList<CompareItemPtr> &rows = m_session.visibleItems();
    if (position < 0 || position >= rows.size())
        return;
    const CompareItemPtr clicked = rows.at(position);
    const std::optional<int> anchor = anchorPosition();
    if (shift && anchor) {
        if (!ctrl)
            set({});
        // With the anchor at 5 and a click on 2 the step is -1 and rows 5, 4, 3, 2 are added, both
        // ends included.
        const int step = position >= *anchor ? 1 : -1;
        for (int i = *anchor;; i += step) {
            add(rows.at(i));
            if (i == position)
                break;
        }
    } else if (ctrl) {
        if (m_set.remove(clicked.get()))
            m_rows.removeOne(clicked);
        else
            add(clicked);
    } else {
        const QList<CompareItemPtr> shown = selectedRows();
        if (shown.size() == 1 && shown.first() == clicked) {
            clear();
            return;
        }
        set({clicked});
    }
    // Ctrl and Shift clicks move the anchor too, even a Ctrl click that deselects.
    m_anchor = clicked;
}

void CompareSelection::selectOne(int position) {
    const QList<CompareItemPtr> &rows = m_session.visibleItems();
    if (position < 0 || position >= rows.size())
        return;
    set({rows.at(position)});
    m_anchor = rows.at(position);
}

void CompareSelection::selectSpan(int top, int bottom, int pitch) {
    if (top > bottom)
        std::swap(top, bottom);
    set({});
    const QList<CompareItemPtr> &rows = m_session.visibleItems();
    // With pitch 26 and a span of 30 to 60 the walk starts at row 1 (26-51), adds row 2 (52-77)
    // and stops at row 3, whose top is 78.
    const int first = qMax(0, top / pitch);
    for (int i = first; i < rows.size(); ++i) {
        const int rowTop = i * pitch;
        if (rowTop > bottom)
            break;
        if (rowTop + pitch - 1 >= top)
            add(rows.at(i));
    }
}

void CompareSelection::clear() {
    set({});
    m_anchor.reset();
}

bool CompareSelection::contains(const CompareItem *row) const {
    return m_set.contains(row) && m_session.visibleIndexOf(row) >= 0;
}

QList<CompareItemPtr> CompareSelection::selectedRows() const {
    QList<CompareItemPtr> shown;
    for (const CompareItemPtr &row : m_rows)
        if (m_session.visibleIndexOf(row.get()) >= 0)
            shown.append(row);
    return shown;
}

QList<int> CompareSelection::positions() const {
    QList<int> positions;
    for (const CompareItemPtr &row : m_rows) {
        const int position = m_session.visibleIndexOf(row.get());
        if (position >= 0)
            positions.append(position);
    }
    return positions;
}

std::optional<int> CompareSelection::anchorPosition() const {
    if (!m_anchor)
        return std::nullopt;
    const int position = m_session.visibleIndexOf(m_anchor.get());
    return position >= 0 ? std::optional<int>(position) : std::nullopt;
}
