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
    return trimmed.size() == path.size() ? path : trimmed.toString();
}

CompareSideTree CompareSideTree::fromEntries(QList<CompactFileItem> entries, const QString &root) {
    CompareSideTree tree;
    tree.m_entryCount = entries.size();
    const QString rootKey = folderKey(root);
    // Entries of one folder usually come together: the folder found last is tried first.
    QString lastParent;
    QList<CompactFileItem> *lastFolder = nullptr;
    QString lastParentPath;
    for (CompactFileItem &entry : entries) {
        if (!entry.IsDir)
            ++tree.m_fileCount;
        const qsizetype slash = entry.Path.lastIndexOf(QLatin1Char('/'));
        const QStringView parent =
            trimmedSlashes(slash < 0 ? QStringView() : QStringView(entry.Path).first(slash));
        if (!lastFolder || parent != lastParent) {
            lastParent = parent.toString();
            lastFolder = &tree.m_folders[lastParent];
            // The walk lists a subfolder by its entry's path, and the root as it was given.
            lastParentPath =
                lastParent == rootKey ? root : (slash < 0 ? QString() : entry.Path.left(slash));
        }
        entry.ParentPath = lastParentPath;
        lastFolder->append(std::move(entry));
    }
    for (QList<CompactFileItem> &folder : tree.m_folders) {
        // Listed folder by folder rclone gives names in order; a recursive listing need not.
        std::stable_sort(folder.begin(), folder.end(),
                         [](const CompactFileItem &a, const CompactFileItem &b) {
                             return CompareNameKey::lessInListingOrder(a.Name, b.Name);
                         });
    }
    return tree;
}

QList<CompactFileItem> CompareSideTree::folder(const QString &path) const {
    return m_folders.value(folderKey(path));
}
