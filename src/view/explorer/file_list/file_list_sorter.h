#pragma once

#include "model/file_item.h"

#include <QCoro/QCoroTask>
#include <QList>

// The orders of the file list. Keys are taken from the entries once, before sorting, so a
// comparison never allocates; large listings are sorted off the user-interface thread.
class FileListSorter {
public:
    // Column of FileListModel::Column, or -1 for the default order: folders first, then names
    // by character codes.
    static void sort(QList<FileItemPtr> &entries, int column, Qt::SortOrder order);
    // The same on a worker thread; the entries are not touched until it is done.
    static QCoro::Task<QList<FileItemPtr>> sortInBackground(QList<FileItemPtr> entries, int column,
                                                            Qt::SortOrder order);
};
