#pragma once

#include "core/compare/compact_file_item.h"

#include <QHash>
#include <QList>
#include <QString>

// One side of a comparison listed in one go: every folder's entries, each folder in rclone's
// listing order (by name), as a listing of that folder alone would give them.
//
//     CompareSideTree tree = CompareSideTree::fromEntries(parseCompareListing(body), "docs");
//     const QList<CompactFileItem> *root = tree.folder("docs");
class CompareSideTree {
public:
    // Groups a recursive listing of `root` by folder. Every entry's ParentPath becomes the path
    // its folder is listed by: `root` itself for the entries directly in it.
    static CompareSideTree fromEntries(QList<CompactFileItem> entries, const QString &root);

    // The same, one entry at a time while a listing is read: an empty tree of `root`, each entry
    // added, then finished once (which puts every folder in listing order).
    explicit CompareSideTree(QString root = QString());
    void add(CompactFileItem entry);
    void finish();

    // The entries of a folder (by its listed path, leading and trailing "/" aside); an empty list
    // for a folder without entries.
    QList<CompactFileItem> folder(const QString &path) const;
    qint64 fileCount() const { return m_fileCount; }
    qint64 entryCount() const { return m_entryCount; }

    // The key a folder is found by.
    static QString folderKey(const QString &path);

private:
    QString m_root;
    QString m_rootKey;
    // Entries of one folder usually come together: the folder found last is tried first.
    QString m_lastParent;
    QString m_lastParentPath;
    QList<CompactFileItem> *m_lastFolder = nullptr;
    QHash<QString, QList<CompactFileItem>> m_folders;
    qint64 m_fileCount = 0;
    qint64 m_entryCount = 0;
};
