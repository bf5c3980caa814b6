#pragma once

#include "core/compare/compare_session.h"

#include <optional>

// Jumps between the folder rows of a comparison: the previous or next folder row of the shown
// list, and the folders ordered by how much changed directly in them. Positions are places in
// the shown rows; the ordered lists name their rows, so rows removed after deletions never make
// an entry point at another folder.
class FolderNavigation {
public:
    explicit FolderNavigation(const CompareSession &session)
        : m_session(session) {}

    // The first folder row after `from` (the first of all without it); -1 when there is none.
    int lowerFolder(std::optional<int> from) const;
    // The last folder row before `from` (the last of all without it); -1 when there is none.
    int upperFolder(std::optional<int> from) const;

    // The shown positions of the list's folders that are still shown, in list order.
    QList<int> visibleEntries(const QList<FolderChange> &list) const;
    // The entry a slider value (0 to 1) points at among the shown entries; -1 when none.
    int bySlider(const QList<FolderChange> &list, double value) const;
    // One step down (smaller) or up (larger) the list from the folder row shown at `selected`,
    // skipping hidden folders. The shown position found, or -1; `step` receives the list index
    // the slider moves to.
    int step(const QList<FolderChange> &list, int selected, bool larger,
             std::optional<int> *sliderIndex = nullptr) const;
    // The smallest change of the list as a whole percentage of the largest ("0%" when empty).
    static QString smallestPercent(const QList<FolderChange> &list);

private:
    const CompareSession &m_session;
};
