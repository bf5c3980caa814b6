#pragma once

#include "core/compare/file_comparison_type.h"
#include "core/model/file_item.h"

// What one compare copy copies where: for copyToRight the left item is the file and the right
// item the destination folder; for copyToLeft the other way round.
struct CompareTransferItem {
    FileItemPtr leftItem;
    FileItemPtr rightItem;
    FileComparisonType type = FileComparisonType::copyToRight;

    const FileItemPtr &source() const {
        return type == FileComparisonType::copyToRight ? leftItem : rightItem;
    }
    const FileItemPtr &destinationFolder() const {
        return type == FileComparisonType::copyToRight ? rightItem : leftItem;
    }
};
