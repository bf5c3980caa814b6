#pragma once

#include "core/compare/compare_session.h"

#include <QList>
#include <QSet>

#include <optional>

// The rows picked in the compare list, in the order they were picked, and the anchor of Shift
// ranges. Rows are held by identity, so a selection still names the same files after rows were
// removed, hidden or reordered; positions are asked of the session when needed.
class CompareSelection {
public:
    explicit CompareSelection(const CompareSession &session)
        : m_session(session) {}

    // A click on the shown row at `position` with the keys held then.
    void tap(int position, bool ctrl, bool shift);
    // Exactly this row, which also becomes the anchor.
    void selectOne(int position);
    // Every shown row whose band lies in the vertical span [top, bottom] of the list's content
    // (rows have a fixed pitch); the anchor stays.
    void selectSpan(int top, int bottom, int pitch);
    void clear();

    bool isEmpty() const { return selectedRows().isEmpty(); }
    bool contains(const CompareItem *row) const;
    // The picked rows that are still shown, in the order picked.
    QList<CompareItemPtr> selectedRows() const;
    // Their positions in the shown rows, in the order picked.
    QList<int> positions() const;
    // The anchor's shown position, when it is still shown.
    std::optional<int> anchorPosition() const;

private:
    void add(const CompareItemPtr &row);
    void set(QList<CompareItemPtr> rows);

    const CompareSession &m_session;
    QList<CompareItemPtr> m_rows;
    // The same rows, for the painter's quick test.
    QSet<const CompareItem *> m_set;
    CompareItemPtr m_anchor;
};
