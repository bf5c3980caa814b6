#pragma once

#include "core/compare/file_comparison_type.h"
#include "core/compare/side_entry.h"

#include <QString>

#include <memory>
#include <optional>

class CompareItem;
// Rows are shared and known by identity: a copy, a deletion or a selection names the row itself,
// never its place in a list that may have changed since.
using CompareItemPtr = std::shared_ptr<CompareItem>;

// One compare row: an entry of the left tree beside the entry of the same name in the right
// tree, or one of them alone.
class CompareItem {
public:
    CompareItem(SideEntry left, SideEntry right, bool isDir = false);

    static CompareItemPtr make(SideEntry left, SideEntry right, bool isDir = false);

    // The verdict of a pair: one-sided files are copies; files of equal name and size are equal
    // when their hashes agree (two absent hashes agree); folder rows have none. Names count as
    // equal when the walk paired them (one Unicode form, or case on a case-insensitive side).
    static FileComparisonType verdict(const SideEntry &left, const SideEntry &right, bool isDir);

    // Whether either side is a folder.
    bool hasFolder() const {
        return (leftItem && leftItem->IsDir) || (rightItem && rightItem->IsDir);
    }

    SideEntry leftItem;
    SideEntry rightItem;
    FileComparisonType type;
    bool isDir = false;
    bool isVisible = true;
    // The last copy or deletion of this row failed; errorText says why.
    bool hasError = false;
    QString errorText;

    // The run that produced the row (0: none).
    int run = 0;
    // Where the session last listed the row among those shown; it holds only while that list
    // still has the row there (the session checks), so a row needs no index beside the list.
    int visiblePosition = -1;
    // Where the row's entries live, or would be written, on each side: the folders of the level
    // that produced the row, from the run that produced it. Rows made without a walk have none.
    bool hasFolders = false;
    QString leftFolder;
    QString rightFolder;
    // A one-sided file whose name the other side's folder already holds in another spelling
    // (another Unicode form, or case on a case-insensitive side): a copy there would replace
    // that file.
    QString otherSideSpelling;
};
