/*
 * Splits one flat recursive listing into a list per folder. Each entry passes through add, which
 * files it under its parent's path without outer slashes, and finish then puts every folder in
 * name order, so it has to run after the last add and before folder is asked. Lookups trim the
 * same way, so "/docs/" and "docs" reach the same list.
 */
#include "core/compare/compare_side_tree.h"

#include "core/compare/compare_name_key.h"

#include <algorithm>

namespace {

QStringView trimmedSlashes(QStringView path) {
    while (path.startsWith(QLatin1Char('/')))
        path = path.mid(1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QString CompareSideTree::folderKey(const QString &path) {
    const QStringView trimmed = trimmedSlashes(path);
    // Equal lengths mean nothing was trimmed, so the string is shared instead of built anew.
    return trimmed.size() == path.size() ? path : trimmed.toString();
}

CompareSideTree::CompareSideTree(QString root)
    : m_root(std::move(root))
    , m_rootKey(folderKey(m_root)) {}

CompareSideTree CompareSideTree::fromEntries(QList<CompactFileItem> entries, const QString &root) {
    CompareSideTree tree(root);
    for (CompactFileItem &entry : entries)
        tree.add(std::move(entry));
    tree.finish();
    return tree;
}

void CompareSideTree::add(CompactFileItem entry) {
    ++m_entryCount;
    if (!entry.IsDir)
        ++m_fileCount;
    const qsizetype slash = entry.Path.lastIndexOf(QLatin1Char('/'));
    const QStringView parent =
        trimmedSlashes(slash < 0 ? QStringView() : QStringView(entry.Path).first(slash));
    // The pointer check matters for a first entry without a slash: its empty parent already equals
    // the initial m_lastParent. The pointer stays valid between entries because m_folders gains
    // keys only here, just before it is taken again.
    if (!m_lastFolder || parent != m_lastParent) {
        m_lastParent = parent.toString();
        m_lastFolder = &m_folders[m_lastParent];
        // The walk lists a subfolder by its entry's path, and the root as it was given.
        m_lastParentPath =
            m_lastParent == m_rootKey ? m_root : (slash < 0 ? QString() : entry.Path.left(slash));
    }
    entry.ParentPath = m_lastParentPath;
    m_lastFolder->append(std::move(entry));
}

void CompareSideTree::finish() {
    m_lastFolder = nullptr;
    const auto inOrder = [](const CompactFileItem &a, const CompactFileItem &b) {
        return CompareNameKey::lessInListingOrder(a.Name, b.Name);
    };
    for (QList<CompactFileItem> &folder : m_folders) {
        // Listed folder by folder rclone gives names in order; a recursive listing need not,
        // though it mostly does.
        if (!std::is_sorted(folder.cbegin(), folder.cend(), inOrder))
            std::stable_sort(folder.begin(), folder.end(), inOrder);
    }
}

QList<CompactFileItem> CompareSideTree::folder(const QString &path) const {
    return m_folders.value(folderKey(path));
}
