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
    // The name on disk is not UTF-8: rclone lists it with U+FFFD in place of its bad bytes, and
    // no request can name exactly this entry. (These two sit in IsDir's padding: an entry costs
    // no more for them.)
    bool nameNotUtf8 = false;
    // A valid name that its folder also lists for an entry whose name is not UTF-8: rclone
    // takes the two for one, so a delete by this name reaches both.
    bool sharesNameWithNotUtf8 = false;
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
