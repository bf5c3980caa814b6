/*
 * Lists single folders and starts comparison walks for one pair of remotes and paths. A stop flag
 * is shared by both: stop() sets it and cancels the current walk, and until reset() clears it,
 * listings come back empty and new walks start out cancelled. The comparator keeps only a weak
 * reference to the walk, so the caller must hold the returned pointer.
 */
#include "core/compare/folder_comparator.h"

#include "core/files/folder_listing.h"
#include "core/rc/api.h"

FolderComparator::FolderComparator(QString srcRemote, QString srcPath, QString dstRemote,
                                   QString dstPath)
    : m_srcRemote(std::move(srcRemote))
    , m_srcPath(std::move(srcPath))
    , m_dstRemote(std::move(dstRemote))
    , m_dstPath(std::move(dstPath)) {}

void FolderComparator::setRemote(QString left, QString right) {
    m_srcRemote = std::move(left);
    m_dstRemote = std::move(right);
}

void FolderComparator::setFolderPath(QString left, QString right) {
    m_srcPath = std::move(left);
    m_dstPath = std::move(right);
}

void FolderComparator::reset() {
    m_cancelled = false;
}

void FolderComparator::stop() {
    m_cancelled = true;
    // The lock gives null once the caller has dropped the walk, and then setting the flag is
    // enough.
    if (auto walk = m_walk.lock())
        walk->cancel();
}

QCoro::Task<QList<CompactFileItem>>
FolderComparator::fetchFileList(QString remote, QString path, std::optional<QString> hashType) {
    if (m_cancelled)
        co_return QList<CompactFileItem>();
    FileItemPtr folder = FileItem::make(true, QString(), QString(), QString(), path, -1);
    folder->Remote = remote;
    FetchChildOptions options;
    options.hashType = hashType;
    options.context = m_context;
    auto task = fetchChildFileItems(folder, false, options);
    const QList<FileItemPtr> items = co_await std::move(task);
    QList<CompactFileItem> entries;
    entries.reserve(items.size());
    for (const FileItemPtr &item : items)
        entries.append(CompactFileItem::fromFileItem(*item, path));
    co_return entries;
}

std::shared_ptr<CompareWalk> FolderComparator::compareFolders(std::optional<QString> leftPath,
                                                              std::optional<QString> rightPath,
                                                              std::optional<QString> hashType,
                                                              CompareWalk::ListingMode mode) {
    // Starting a walk cancels the one before it, so a comparator has at most one uncancelled walk.
    if (auto previous = m_walk.lock())
        previous->cancel();
    // Both remotes come first, then both paths, unlike the constructor's order. All four are
    // strings, so a mix-up would still compile.
    CompareWalk::Sides sides{m_srcRemote, m_dstRemote, m_srcPath, m_dstPath};
    auto walk = std::make_shared<CompareWalk>(
        std::move(sides), std::move(leftPath), std::move(rightPath), std::move(hashType),
        m_listingsAhead, API::selectedConnection(), m_context, m_forcedMode.value_or(mode));
    // The caller still gets a walk object here, never null, but an already cancelled one.
    if (m_cancelled)
        walk->cancel();
    m_walk = walk;
    return walk;
}
