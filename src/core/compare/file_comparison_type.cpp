/*
 * Gives each compare verdict its fixed text; none leaves the switch and shares the final return,
 * so the function has a result on every path.
 */
#include "core/compare/file_comparison_type.h"

QString fileComparisonTypeText(FileComparisonType type) {
    switch (type) {
    case FileComparisonType::copyToRight:
        return QStringLiteral("FileComparisonType.copyToRight");
    case FileComparisonType::copyToLeft:
        return QStringLiteral("FileComparisonType.copyToLeft");
    case FileComparisonType::equal:
        return QStringLiteral("FileComparisonType.equal");
    case FileComparisonType::notEqual:
        return QStringLiteral("FileComparisonType.notEqual");
    case FileComparisonType::none:
        break;
    }
    return QStringLiteral("FileComparisonType.none");
}
