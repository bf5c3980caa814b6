#include "gui/explorer/file_list/file_list_sorter.h"

#include "core/base/listing_worker.h"
#include "gui/explorer/file_list/file_list_model.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <vector>

namespace {

struct Key {
    const QString *text; // name, date or MIME type, by the column
    qint64 size;
    bool isDir;
    qsizetype index;
};

} // namespace

void FileListSorter::sort(QList<FileItemPtr> &entries, int column, Qt::SortOrder order,
                          const FileItemPtr &leading) {
    std::vector<Key> keys;
    keys.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const FileItem &e = *entries.at(i);
        const QString *text = &e.Name;
        if (column == FileListModel::dateModified)
            text = &e.ModTime;
        else if (column == FileListModel::type)
            text = &e.MimeType;
        keys.push_back({text, e.Size, e.IsDir, i});
    }
    const bool descending = order == Qt::DescendingOrder;
    auto byText = [](const Key &a, const Key &b) {
        return QStringView(*a.text) < QStringView(*b.text);
    };
    switch (column) {
    case -1:
        std::stable_sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
            if (a.isDir != b.isDir)
                return a.isDir;
            return byText(a, b);
        });
        break;
    case FileListModel::name:
    case FileListModel::dateModified:
        std::stable_sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
            return descending ? byText(b, a) : byText(a, b);
        });
        break;
    case FileListModel::type:
        // Folders stay first in both directions.
        std::stable_sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
            if (a.isDir != b.isDir)
                return a.isDir;
            return descending ? byText(b, a) : byText(a, b);
        });
        break;
    case FileListModel::size:
        std::stable_sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
            return descending ? b.size < a.size : a.size < b.size;
        });
        break;
    default:
        if (leading)
            entries.prepend(leading);
        return;
    }
    QList<FileItemPtr> sorted;
    sorted.reserve(entries.size() + (leading ? 1 : 0));
    if (leading)
        sorted.append(leading);
    for (const Key &key : keys)
        sorted.append(std::move(entries[key.index]));
    entries = std::move(sorted);
}

QList<FileItemPtr> FileListSorter::findDuplicateNames(const QList<FileItemPtr> &entries) {
    QHash<QStringView, int> counts;
    counts.reserve(entries.size());
    for (const FileItemPtr &entry : entries)
        ++counts[QStringView(entry->Name)];
    QList<FileItemPtr> duplicates;
    for (const FileItemPtr &entry : entries) {
        auto found = counts.find(QStringView(entry->Name));
        // Each name once: its count is spent when its first entry is taken.
        if (found != counts.end() && *found >= 2) {
            duplicates.append(entry);
            *found = 0;
        }
    }
    return duplicates;
}

PreparedListing FileListSorter::prepare(QList<FileItemPtr> entries, int column, Qt::SortOrder order,
                                        const FileItemPtr &leading) {
    PreparedListing result;
    result.duplicateNames = findDuplicateNames(entries);
    if (column >= 0)
        entries.removeIf([](const FileItemPtr &e) {
            return e->Name == QLatin1String(".") || e->Name == QLatin1String("..");
        });
    for (const FileItemPtr &entry : entries) {
        if (entry->IsDir) {
            ++result.folders;
        } else {
            ++result.files;
            result.totalSize += std::max<qint64>(entry->Size, 0);
        }
    }
    sort(entries, column, order, leading);
    result.entries = std::move(entries);
    return result;
}

QCoro::Task<PreparedListing> FileListSorter::prepareInBackground(QList<FileItemPtr> entries,
                                                                 int column, Qt::SortOrder order,
                                                                 FileItemPtr leading) {
    if (entries.size() < 5000)
        co_return prepare(std::move(entries), column, order, leading);
    auto promise = std::make_shared<QPromise<PreparedListing>>();
    QFuture<PreparedListing> future = promise->future();
    promise->start();
    // The listing's own thread: the sorted copy lands in the arena its entries came from.
    listingWorker().start([promise, entries = std::move(entries), column, order,
                           leading = std::move(leading)]() mutable {
        promise->addResult(prepare(std::move(entries), column, order, leading));
        promise->finish();
    });
    auto result = co_await std::move(future);
    co_return result;
}

QCoro::Task<QList<FileItemPtr>> FileListSorter::sortInBackground(QList<FileItemPtr> entries,
                                                                 int column, Qt::SortOrder order) {
    // Small folders are not worth a thread.
    if (entries.size() < 5000) {
        sort(entries, column, order);
        co_return entries;
    }
    auto promise = std::make_shared<QPromise<QList<FileItemPtr>>>();
    QFuture<QList<FileItemPtr>> future = promise->future();
    promise->start();
    listingWorker().start([promise, entries = std::move(entries), column, order]() mutable {
        sort(entries, column, order);
        promise->addResult(std::move(entries));
        promise->finish();
    });
    auto result = co_await std::move(future);
    co_return result;
}
