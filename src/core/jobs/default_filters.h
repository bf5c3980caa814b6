#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One node of an exclusion-filter tree. The tree has two levels: categories of file types, whose
// children are rclone filter globs ("*.mp3"), and the category of the user's own rules, whose
// children are what the user typed.
struct FilterTreeNode {
    QString name;
    // For a category: every child is checked.
    bool isChecked = false;
    // A rule the user added; only such nodes can be removed.
    bool isCustom = false;
    // For a category: some but not all of its children are checked.
    bool isIndeterminate = false;
    QList<FilterTreeNode> children;

    // A copy that shares nothing with this node: same name, check and custom flag at every level,
    // the partial-check flag cleared.
    FilterTreeNode deepCopy() const;

    bool operator==(const FilterTreeNode &other) const;
};

// The category every tree editor adds for the user's own rules. Category names and patterns are
// shown as they stand in every interface language.
inline const QString kOthersFilterCategory = QStringLiteral("Others");

// The six built-in categories (Music, Video, Image, Document, Google Docs, Box Docs), built on
// first use and never changed. "Google Docs" and "Box Docs" and their ten patterns are checked,
// everything else is not. Editors start from deepCopies().
const QList<FilterTreeNode> &defaultFilters();

// Deep copies of the six default categories, in order.
QList<FilterTreeNode> copyOfDefaultFilters();

// The patterns checked in the default tree, in table order.
QStringList defaultCheckedPatterns();
