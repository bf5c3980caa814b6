#pragma once

#include "core/jobs/default_filters.h"

#include <QList>
#include <QString>
#include <QStringList>

// The job editor's exclusion tree: deep copies of the default categories followed by the
// editor's own "Others" category, which holds the user's rules. A node is addressed by its root
// index and, for a pattern, its index under that root (-1 for the root itself).
class FilterTree {
public:
    FilterTree();

    const QList<FilterTreeNode> &roots() const { return m_roots; }
    int othersIndex() const { return m_othersIndex; }
    const FilterTreeNode &others() const { return m_roots.at(m_othersIndex); }

    const FilterTreeNode *node(int root, int child = -1) const;

    // Flips the node's check, gives each direct child the same value and recomputes the
    // categories.
    void toggle(int root, int child = -1);
    // Categories: checked when all children are, partly checked when some are.
    void updateIndeterminateState();

    // Adds the (trimmed) text as a checked rule under "Others": a rule typed by the user is meant
    // to apply at once. A rule of that text already there is checked instead; a blank text adds
    // nothing. Whether a rule was added.
    bool addCustomRule(const QString &text);
    // Adds a rule without the duplicate test (loading a saved job).
    void appendCustomRule(const QString &text);
    // Removes a rule under "Others"; only custom nodes can go.
    bool removeCustomRule(int child);

    // The names of the rules under "Others", in order (`excludeRules`).
    QStringList customRules() const;
    // Every checked leaf, breadth-first (`excludeRulesEnabled`): the checked default patterns in
    // table order, then the checked rules under "Others"; a checked "Others" without rules
    // contributes its own name, first.
    QStringList enabledRules() const;
    // Applies a loaded list of enabled rules: when it is not empty every node is unchecked and
    // each node whose name is in the list is checked; an empty list keeps the default checks.
    void checkEnabledRules(const QStringList &enabled);

private:
    QList<FilterTreeNode> m_roots;
    int m_othersIndex = 0;
};
