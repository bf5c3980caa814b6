#pragma once

#include "core/model/file_item.h"

#include <QCoro/QCoroTask>
#include <QList>

// A listing made ready for the list: counted, its duplicate names found, sorted.
struct PreparedListing {
    QList<FileItemPtr> entries;
    // The first entry of every name used more than once, in the server's order.
    QList<FileItemPtr> duplicateNames;
    int files = 0;
    int folders = 0;
    qint64 totalSize = 0;
};

// The orders of the file list. Keys are taken from the entries once, before sorting, so a
// comparison never allocates; large listings are sorted off the user-interface thread.
class FileListSorter {
public:
    // Column of FileListModel::Column, or -1 for the default order: folders first, then names
    // by character codes. A `leading` entry goes before all the others.
    static void sort(QList<FileItemPtr> &entries, int column, Qt::SortOrder order,
                     const FileItemPtr &leading = nullptr);
    // The same on a worker thread; the entries are not touched until it is done.
    // Counts, duplicate names and the order, on a worker thread for large listings. With a sort
    // column, entries named "." or ".." are dropped. `leading` (the list's own first row) is put
    // first and not counted: put there afterwards, a million entries would be copied along.
    static QCoro::Task<PreparedListing> prepareInBackground(QList<FileItemPtr> entries, int column,
                                                            Qt::SortOrder order,
                                                            FileItemPtr leading = nullptr);
    static PreparedListing prepare(QList<FileItemPtr> entries, int column, Qt::SortOrder order,
                                   const FileItemPtr &leading = nullptr);
    static QList<FileItemPtr> findDuplicateNames(const QList<FileItemPtr> &entries);
    static QCoro::Task<QList<FileItemPtr>> sortInBackground(QList<FileItemPtr> entries, int column,
                                                            Qt::SortOrder order);
};
