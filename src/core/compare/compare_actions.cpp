/*
 * Turns compare rows into the work of a copy or a delete. takesRow decides whether an action
 * applies to a row and guarantees that the side it reads from has an entry; transferItemFor and
 * deletedFileFor rely on that before they dereference it. transferItemFor then settles the
 * destination folder and name and attaches a refusal where the copy would hit the wrong file.
 * writtenEntry turns such an item into the entry the destination side holds after the copy.
 */
#include "core/compare/compare_actions.h"

#include "core/compare/compare_name_key.h"
#include "core/compare/compare_walk.h"
#include "core/files/file_operation_result.h"
#include "core/l10n/app_localizations.h"

// An empty part adds no separator, so a file at the top of a remote gets "a.txt" and not "/a.txt".
QString CompareActions::joinedPath(const QString &folder, const QString &name) {
    if (folder.isEmpty())
        return name;
    if (name.isEmpty())
        return folder;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// Folder rows are never taken. A copy needs a row of its own direction or a notEqual one; a delete
// also takes equal rows. A row typed copyToRight can lose its left file but not its right one, and
// the reverse holds for copyToLeft.
bool CompareActions::takesRow(FileOperationType action, const CompareItem &row) {
    if (row.isDir)
        return false;
    switch (action) {
    case FileOperationType::copyToRight:
        return (row.type == FileComparisonType::copyToRight ||
                row.type == FileComparisonType::notEqual) &&
               row.leftItem.has_value();
    case FileOperationType::copyToLeft:
        return (row.type == FileComparisonType::copyToLeft ||
                row.type == FileComparisonType::notEqual) &&
               row.rightItem.has_value();
    case FileOperationType::deleteLeftSide:
        return (row.type == FileComparisonType::copyToRight ||
                row.type == FileComparisonType::notEqual ||
                row.type == FileComparisonType::equal) &&
               row.leftItem.has_value();
    case FileOperationType::deleteRightSide:
        return (row.type == FileComparisonType::copyToLeft ||
                row.type == FileComparisonType::notEqual ||
                row.type == FileComparisonType::equal) &&
               row.rightItem.has_value();
    case FileOperationType::none:
        break;
    }
    return false;
}

// Rebuilds a full entry for a request. The compact copy has no MIME type, so that stays empty, and
// its hash is not carried over. The parent is a bare folder item with just the listing folder's
// path and the remote.
FileItemPtr CompareActions::makeFileItemFromCompactItem(const CompactFileItem &entry,
                                                        const QString &remoteName) {
    FileItemPtr item =
        FileItem::make(entry.IsDir, QString(), entry.ModTime, entry.Name, entry.Path, entry.Size);
    item->ID = entry.ID;
    item->Remote = remoteName;
    item->Dirty = false;
    item->nameNotUtf8 = entry.nameNotUtf8;
    FileItemPtr parent =
        FileItem::make(true, QString(), QString(), QString(), entry.ParentPath, -1);
    parent->ID = QString();
    parent->Remote = remoteName;
    item->parent = parent;
    return item;
}

QString CompareActions::destinationFolderPath(const QString &sourcePath, const QString &sourceRoot,
                                              const QString &destinationRoot) {
    // Cut at folder boundaries: a file "logs" beside a folder "logs/" keeps its own folder.
    const QString below = CompareWalk::nameBelowRoot(sourcePath, sourceRoot);
    const qsizetype slash = below.lastIndexOf(QLatin1Char('/'));
    // With "docs/a.txt" below the root the slash is at 4 and the folder is "docs"; a file directly
    // in the root has no slash and goes to the destination root itself.
    const QString folderBelow = slash < 0 ? QString() : below.left(slash);
    return joinedPath(CompareWalk::listedRoot(destinationRoot), folderBelow);
}

// Leading slashes are dropped so that "/docs/a" and "docs/a" share one key.
QString CompareActions::spellingKey(const QString &path, bool foldCase) {
    QString trimmed = path;
    while (trimmed.startsWith(QLatin1Char('/')))
        trimmed.remove(0, 1);
    return CompareNameKey::of(trimmed, foldCase);
}

// Gives nullopt when the row does not fit the direction. A copy that must not run still yields an
// item, with its refusal filled in, so the caller has to look at refusal before starting it.
// destinationSpellings must be keyed by spellingKey with the destination side's case rule, or the
// lookup below misses.
std::optional<TransferItemPtr>
CompareActions::transferItemFor(const CompareItemPtr &row, bool toRight, const CompareSides &sides,
                                const SideSpellings &destinationSpellings) {
    const FileOperationType action =
        toRight ? FileOperationType::copyToRight : FileOperationType::copyToLeft;
    if (!row || !takesRow(action, *row))
        return std::nullopt;
    const CompactFileItem &entry = toRight ? *row->leftItem : *row->rightItem;
    const SideEntry &existing = toRight ? row->rightItem : row->leftItem;
    const QString &sourceRemote = toRight ? sides.leftRemote : sides.rightRemote;
    const QString &destinationRemote = toRight ? sides.rightRemote : sides.leftRemote;
    const FileItemPtr source = makeFileItemFromCompactItem(entry, sourceRemote);
    // A file the other side holds is replaced under its own name (another Unicode form or case
    // is the same file to the walk); a new one goes where the row's level is on that side.
    QString folderPath;
    QString name = source->Name;
    if (existing) {
        folderPath = existing->ParentPath;
        name = existing->Name;
    } else if (row->hasFolders) {
        // The row's own folder comes before the one worked out from the source path, since the two
        // sides' folders may be spelled differently.
        folderPath = toRight ? row->rightFolder : row->leftFolder;
    } else {
        folderPath = destinationFolderPath(entry.Path, toRight ? sides.leftRoot : sides.rightRoot,
                                           toRight ? sides.rightRoot : sides.leftRoot);
    }
    // Path holds the destination folder here, not the file's full path as in the source item;
    // writtenEntry joins it with Name again.
    FileItemPtr destination = FileItem::make(source->IsDir, source->MimeType, source->ModTime, name,
                                             folderPath, source->Size);
    destination->ID = QString();
    destination->Remote = destinationRemote;

    auto item = std::make_shared<TransferItem>();
    item->item.type = toRight ? FileComparisonType::copyToRight : FileComparisonType::copyToLeft;
    item->item.leftItem = toRight ? source : destination;
    item->item.rightItem = toRight ? destination : source;
    item->row = row;
    item->size = entry.Size;
    item->operationType = action;
    // The first matching reason wins. The last two checks apply only when the other side has no
    // entry, as replacing the row's own counterpart is what the copy is for.
    if (entry.nameNotUtf8) {
        // rclone would read the valid look-alike, or nothing, never this file.
        item->refusal = refusalMessage(FileOperationRefusal::nameNotUtf8, entry.Name);
    } else if (!existing && !row->otherSideSpelling.isEmpty()) {
        item->refusal = AppLocalizations::of().compareCopyWouldReplace(row->otherSideSpelling);
    } else if (!existing) {
        // A side that ignores case takes "docs/a.txt" for its "Docs/a.txt", also across levels
        // the window shows apart; rclone would write onto that file.
        const QString written = joinedPath(folderPath, name);
        const auto found = destinationSpellings.constFind(
            spellingKey(written, toRight ? sides.rightFoldsCase : sides.leftFoldsCase));
        // The found path shares the key under the side's case rule; comparing again without
        // folding tells a real clash from the same spelling. For "docs/a.txt" against a held
        // "Docs/a.txt" the first keys match and the second differ, so the copy is refused.
        if (found != destinationSpellings.constEnd() &&
            spellingKey(*found, false) != spellingKey(written, false))
            item->refusal = AppLocalizations::of().compareCopyWouldReplace(
                CompareWalk::nameBelowRoot(*found, toRight ? sides.rightRoot : sides.leftRoot));
    }
    return item;
}

// Name and folder come from the destination, size and time from the source, because a replaced
// file keeps the spelling it had on its side. The ID is the path, the same fallback fromFileItem
// uses, and the hash stays absent.
CompactFileItem CompareActions::writtenEntry(const TransferItem &item) {
    const FileItemPtr &source = item.item.source();
    const FileItemPtr &folder = item.item.destinationFolder();
    CompactFileItem written;
    written.Name = folder->Name;
    written.IsDir = source->IsDir;
    written.Size = source->Size;
    written.ModTime = source->ModTime;
    written.Path = joinedPath(folder->Path, folder->Name);
    written.ID = written.Path;
    written.ParentPath = folder->Path;
    return written;
}

// An empty text means no objection. deletedFileFor does not check this flag, so the caller has to
// ask here as well.
QString CompareActions::deleteRefusal(const CompareItem &row, bool leftSide) {
    const SideEntry &entry = leftSide ? row.leftItem : row.rightItem;
    if (entry && entry->sharesNameWithNotUtf8)
        return AppLocalizations::of().compareNameSharedWithNotUtf8(entry->Name);
    return QString();
}

FileItemPtr CompareActions::deletedFileFor(const CompareItem &row, bool leftSide,
                                           const CompareSides &sides) {
    const FileOperationType action =
        leftSide ? FileOperationType::deleteLeftSide : FileOperationType::deleteRightSide;
    // nullptr means the row has nothing to delete on this side; past this point the side's entry
    // is present.
    if (!takesRow(action, row))
        return nullptr;
    return leftSide ? makeFileItemFromCompactItem(*row.leftItem, sides.leftRemote)
                    : makeFileItemFromCompactItem(*row.rightItem, sides.rightRemote);
}
