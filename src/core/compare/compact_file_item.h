#pragma once

#include "core/model/file_item.h"

#include <QString>

#include <optional>

// The slim copy of a listing entry that a compare row keeps; a copy or a delete rebuilds the full
// entry from it.
struct CompactFileItem {
    QString ID;
    // For a folder row: the folder's path below the compared root.
    QString Name;
    bool IsDir = false;
    qint64 Size = -1;
    QString ModTime;
    QString Path;
    // The folder whose listing produced the entry.
    QString ParentPath;
    // The first value of the entry's hashes, when the listing carried any.
    std::optional<QString> Hash;

    static CompactFileItem fromFileItem(const FileItem &item, const QString &parentPath);

    bool operator==(const CompactFileItem &) const = default;
};

// Implicitly shared strings and a flag-and-value optional: a list of entries grows by moving its
// bytes, not by moving each entry (listings of 100,000 entries grow many times).
Q_DECLARE_TYPEINFO(CompactFileItem, Q_RELOCATABLE_TYPE);
