/*
 * Puts a listing in the order the list shows, and finds its duplicate names and totals. prepare()
 * looks for duplicates first, then filters, counts and calls sort(); the two background calls run
 * the same code, on the calling thread for small lists and on the listing worker for large ones.
 * sort() orders light keys instead of the entries and rebuilds the list only if something moved.
 * Ownership of the list passes into the task and comes back with the result.
 */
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

// Borrows its text from the entry, so the entries must outlive the keys. The index is the entry's
// place before sorting, which leads back to it afterwards.
struct Key {
    const QString *text; // name, date or MIME type, by the column
    qint64 size;
    bool isDir;
    qsizetype index;
};

} // namespace

// With column -1 the order argument has no effect. The leading entry takes no part in the
// comparison and must not already be in the list.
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
    // Compares UTF-16 code units without regard to language, so "Zeta" comes before "alpha". Dates
    // are compared as text too, and the type column goes by MIME type, not by the text shown.
    auto byText = [](const Key &a, const Key &b) {
        return QStringView(*a.text) < QStringView(*b.text);
    };
    // rclone lists a folder in name order: a listing already in the order asked for (or, for
    // folders first, in name order) is taken as it is, in one pass instead of a sort of a
    // million names. The result is the stable sort's, entry for entry.
    const auto sortBy = [&](auto less) {
        if (!std::is_sorted(keys.begin(), keys.end(), less))
            std::stable_sort(keys.begin(), keys.end(), less);
    };
    const auto foldersFirstBy = [&](auto less) {
        const auto foldersFirst = [&](const Key &a, const Key &b) {
            if (a.isDir != b.isDir)
                return a.isDir;
            return less(a, b);
        };
        if (std::is_sorted(keys.begin(), keys.end(), foldersFirst))
            return;
        // Already sorted by the text, the list needs only its folders moved forward, in linear
        // time: a.txt, b/, c.txt, d/ becomes b/, d/, a.txt, c.txt, with each group's order kept.
        if (std::is_sorted(keys.begin(), keys.end(), less))
            std::stable_partition(keys.begin(), keys.end(), [](const Key &k) { return k.isDir; });
        else
            std::stable_sort(keys.begin(), keys.end(), foldersFirst);
    };
    switch (column) {
    case -1:
        foldersFirstBy(byText);
        break;
    case FileListModel::name:
    case FileListModel::dateModified:
        // Swapping the arguments, rather than reversing an ascending result, keeps entries with
        // equal text in their incoming order.
        if (descending)
            sortBy([&](const Key &a, const Key &b) { return byText(b, a); });
        else
            sortBy(byText);
        break;
    case FileListModel::type:
        // Folders stay first in both directions.
        if (descending)
            foldersFirstBy([&](const Key &a, const Key &b) { return byText(b, a); });
        else
            foldersFirstBy(byText);
        break;
    case FileListModel::size:
        if (descending)
            sortBy([](const Key &a, const Key &b) { return b.size < a.size; });
        else
            sortBy([](const Key &a, const Key &b) { return a.size < b.size; });
        break;
    // An unknown column leaves the order alone but still puts the leading entry in front.
    default:
        if (leading)
            entries.prepend(leading);
        return;
    }
    // If each key still sits at its own index, the order has not changed and the list need not be
    // rebuilt.
    bool moved = false;
    for (std::size_t i = 0; i < keys.size() && !moved; ++i)
        moved = keys[i].index != qsizetype(i);
    if (!moved) {
        if (leading)
            entries.prepend(leading);
        return;
    }
    QList<FileItemPtr> sorted;
    sorted.reserve(entries.size() + (leading ? 1 : 0));
    if (leading)
        sorted.append(leading);
    // Each index occurs once among the keys, so no pointer is moved from twice. The emptied list
    // is then replaced as a whole.
    for (const Key &key : keys)
        sorted.append(std::move(entries[key.index]));
    entries = std::move(sorted);
}

// Returns one entry per repeated name, in the order of the list given. The string views point into
// the entries, so no name is copied.
QList<FileItemPtr> FileListSorter::findDuplicateNames(const QList<FileItemPtr> &entries) {
    QList<FileItemPtr> duplicates;
    const auto nameOf = [](const FileItemPtr &entry) { return QStringView(entry->Name); };
    // In name order (as rclone lists), equal names are neighbours: one pass, no table.
    const bool inNameOrder = std::is_sorted(
        entries.begin(), entries.end(),
        [&](const FileItemPtr &a, const FileItemPtr &b) { return nameOf(a) < nameOf(b); });
    if (inNameOrder) {
        // A run is reported at its second entry only. For a, b, b, b: i = 2 finds a pair with a
        // before it and takes the first b; i = 3 sees b two places back and adds nothing.
        for (qsizetype i = 1; i < entries.size(); ++i)
            if (nameOf(entries[i]) == nameOf(entries[i - 1]) &&
                (i < 2 || nameOf(entries[i - 2]) != nameOf(entries[i])))
                duplicates.append(entries[i - 1]);
        return duplicates;
    }
    QHash<QStringView, int> counts;
    counts.reserve(entries.size());
    for (const FileItemPtr &entry : entries)
        ++counts[nameOf(entry)];
    for (const FileItemPtr &entry : entries) {
        auto found = counts.find(nameOf(entry));
        // Each name once: its count is spent when its first entry is taken.
        if (found != counts.end() && *found >= 2) {
            duplicates.append(entry);
            *found = 0;
        }
    }
    return duplicates;
}

// Duplicates are looked up before sorting, so they keep the incoming order. The leading entry
// reaches only sort(), which leaves it out of the totals.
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
            // A negative size adds nothing, so it cannot lower the sum: files of 10, -1 and 5 give
            // 15.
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
    // 4999 entries are handled right here; 5000 go to the worker. Arguments are taken by value
    // because the coroutine can outlive its caller's variables.
    if (entries.size() < 5000)
        co_return prepare(std::move(entries), column, order, leading);
    // QPromise can be moved but not copied, so it is shared between this coroutine and the
    // worker's lambda.
    auto promise = std::make_shared<QPromise<PreparedListing>>();
    QFuture<PreparedListing> future = promise->future();
    promise->start();
    // The listing's own thread: the sorted copy lands in the arena its entries came from.
    listingWorker().start([promise, entries = std::move(entries), column, order,
                           leading = std::move(leading)]() mutable {
        promise->addResult(prepare(std::move(entries), column, order, leading));
        promise->finish();
    });
    // Suspends the coroutine without blocking its thread until the worker calls finish().
    auto result = co_await std::move(future);
    co_return result;
}

// Sorts only: nothing is counted or dropped, and no leading entry is added.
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
        // The result has to be stored before finish(), since a finished promise takes no more
        // results.
        promise->addResult(std::move(entries));
        promise->finish();
    });
    auto result = co_await std::move(future);
    co_return result;
}
