/*
 * Builds comparison rows and derives each row's verdict from which sides exist and whether their
 * names, sizes and hashes agree.
 */
#include "core/compare/compare_item.h"

#include "core/compare/compare_name_key.h"

// The verdict reads the members, as the parameters have already been moved from; both sides must
// therefore stay declared before type.
CompareItem::CompareItem(SideEntry left, SideEntry right, bool isDir)
    : leftItem(std::move(left))
    , rightItem(std::move(right))
    , type(verdict(leftItem, rightItem, isDir))
    , isDir(isDir) {}

CompareItemPtr CompareItem::make(SideEntry left, SideEntry right, bool isDir) {
    return std::make_shared<CompareItem>(std::move(left), std::move(right), isDir);
}

FileComparisonType CompareItem::verdict(const SideEntry &left, const SideEntry &right, bool isDir) {
    if (isDir)
        return FileComparisonType::none;
    if (left && !right && !left->IsDir)
        return FileComparisonType::copyToRight;
    if (!left && right && !right->IsDir)
        return FileComparisonType::copyToLeft;
    // Hashes count only once name and size agree. Two absent hashes are equal, so size decides
    // then; a hash on just one side gives notEqual.
    if (left && right && !left->IsDir && !right->IsDir) {
        if (CompareNameKey::same(left->Name, right->Name, true) && left->Size == right->Size)
            return left->Hash == right->Hash ? FileComparisonType::equal
                                             : FileComparisonType::notEqual;
        return FileComparisonType::notEqual;
    }
    // A folder on one side made without the folder flag; the callers never make one.
    return FileComparisonType::none;
}
