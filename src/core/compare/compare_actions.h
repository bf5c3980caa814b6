#pragma once

#include "core/compare/compare_item.h"
#include "core/compare/transfer_item.h"
#include "core/files/file_operations.h"
#include "core/model/file_item.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The two sides of a comparison as the actions need them.
struct CompareSides {
    QString leftRemote;
    QString leftRoot;
    QString rightRemote;
    QString rightRoot;
    // Whether a side's remote counts names differing only in case as one file.
    bool leftFoldsCase = false;
    bool rightFoldsCase = false;
};

// The files one side holds, by the form their paths take under that side's rules (one Unicode
// form, and case where the side ignores it): a copy there whose path takes the same form lands
// on that file.
using SideSpellings = QHash<QString, QString>;

// What the compare actions make of the selected rows: one queued copy per file to copy, one delete
// per file to delete. Folder rows are never taken.
class CompareActions {
public:
    // Whether an action takes a row: copies take one-sided files of their side and differing
    // pairs, deletions also equal pairs.
    static bool takesRow(FileOperationType action, const CompareItem &row);
    // A name in a folder ("" is the top).
    static QString joinedPath(const QString &folder, const QString &name);

    // The listing entry a copy or a delete needs, rebuilt from a row's entry.
    static FileItemPtr makeFileItemFromCompactItem(const CompactFileItem &entry,
                                                   const QString &remoteName);
    // The folder that receives a copy of the file at sourcePath: the same place below the other
    // side's root ("docs/a/x.txt" from docs into backup/docs gives "backup/docs/a").
    static QString destinationFolderPath(const QString &sourcePath, const QString &sourceRoot,
                                         const QString &destinationRoot);
    // The queued copy of one row, or nullopt when the action does not take the row. A copy that
    // would land on a file of the other side the row does not pair it with (another spelling
    // of its path, see SideSpellings) is refused.
    static std::optional<TransferItemPtr>
    transferItemFor(const CompareItemPtr &row, bool toRight, const CompareSides &sides,
                    const SideSpellings &destinationSpellings = SideSpellings());
    // The form a path takes on a side under its rules (the key of SideSpellings).
    static QString spellingKey(const QString &path, bool foldCase);
    // The entry a finished copy wrote on the other side.
    static CompactFileItem writtenEntry(const TransferItem &item);
    // Why a delete of the row's file on one side is refused before it is asked (a file whose name
    // is not UTF-8 is refused by the delete itself); empty when it is not.
    static QString deleteRefusal(const CompareItem &row, bool leftSide);
    // The file a delete action deletes for one row, or null when it does not take the row.
    static FileItemPtr deletedFileFor(const CompareItem &row, bool leftSide,
                                      const CompareSides &sides);
};
