/*
 * Flattens a listing entry into the value a compare row keeps; sharesNameWithNotUtf8 stays false
 * here.
 */
#include "core/compare/compact_file_item.h"

CompactFileItem CompactFileItem::fromFileItem(const FileItem &item, const QString &parentPath) {
    CompactFileItem compact;
    compact.ID = item.ID.value_or(item.Path);
    compact.Name = item.Name;
    compact.IsDir = item.IsDir;
    compact.Size = item.Size;
    compact.ModTime = item.ModTime;
    compact.Path = item.Path;
    compact.ParentPath = parentPath;
    compact.nameNotUtf8 = item.nameNotUtf8;
    // first() needs a non-empty container; which hash the value belongs to is not kept.
    if (item.Hashes && !item.Hashes->isEmpty())
        compact.Hash = item.Hashes->first();
    return compact;
}
