/*
 * Runs one comparison of two folder trees at a time and keeps its rows, counters and statistics
 * for display. startComparison() is a coroutine: it clears the last results, checks the sides and
 * the exclusion rules, picks a hash, then pulls batches from a walk and passes them to
 * handleBatch(), which filters, counts and publishes them. After waiting it checks its own run
 * number against m_run before it touches the session again, so a replaced run leaves the newer
 * one's state alone. Later copies and deletions update the same rows and counters in place.
 */
#include "core/compare/compare_session.h"

#include "core/base/app_log.h"
#include "core/base/path_helpers.h"
#include "core/compare/compare_name_key.h"
#include "core/compare/compare_retrieving_notifier.h"
#include "core/compare/filter_format_error.h"
#include "core/compare/filter_settings_notifier.h"
#include "core/compare/rclone_filter.h"
#include "core/files/file_operations.h"
#include "core/rc/api.h"
#include "core/rc/app_context.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/telemetry/usage_data_collector.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>

#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace {

// Slashes around a path do not make another folder: "/docs/" and "docs" both give "docs", and "/"
// gives an empty text.
QString sessionRootOf(QString path) {
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QVariant remoteTypeParameter(const QString &remoteName) {
    if (isLocalFs(remoteName))
        return QStringLiteral("local");
    const std::optional<QString> type = FetchRemoteList::instance()->getRemoteType(remoteName);
    return type ? QVariant(*type) : QVariant();
}

// Extensions (lower case, or "(no ext)") counted as rows arrive. Rows of one folder mostly share
// theirs: a run of them is added to its count at once, without a text or a look-up per row.
class ExtensionTally {
public:
    explicit ExtensionTally(QHash<QString, int> &counts)
        : m_counts(counts) {}

    void add(const QString &name) {
        // ".profile" has the extension "profile", while "name" and "name." both fall under "(no
        // ext)".
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const bool none = dot < 0 || dot == name.size() - 1;
        const QStringView extension =
            none ? QStringView(u"(no ext)") : QStringView(name).mid(dot + 1);
        // m_last is in lower case, the extension not yet: "jpg" after "jpg" ends here, while "JPG"
        // goes on, is lowered to the same key and joins the run without a flush.
        if (!m_last.isNull() && QStringView(m_last) == extension) {
            ++m_pending;
            return;
        }
        const QString key = none ? QStringLiteral("(no ext)") : extension.toString().toLower();
        // The pending count belongs to the old key, so it has to be added before m_last changes.
        if (key != m_last)
            flush();
        m_last = key;
        ++m_pending;
    }

    // Adds the run counted last; the counts are whole after it.
    void flush() {
        // Before the first name m_last is null and nothing is pending; the test keeps an empty key
        // out of the counts.
        if (m_pending > 0)
            m_counts[m_last] += m_pending;
        m_pending = 0;
    }

private:
    QHash<QString, int> &m_counts;
    QString m_last;
    int m_pending = 0;
};

// What a new run leaves behind of the last one.
struct DroppedRows {
    QList<CompareItemPtr> rows;
    QList<CompareItemPtr> visible;
    QHash<const CompareItem *, FolderChange> folderCounts;
    QHash<const CompareItem *, FolderChange> folderSizes;
    QList<CompareItemPtr> folderOrder;
};

// Asks the server for the number of files under one side and adds it to the retrieval counter,
// unless its run has been replaced meanwhile.
QCoro::Task<> countSideFiles(QPointer<CompareSession> session, int run, QString fs) {
    // The parameters are copies in the coroutine's own frame, so the caller need not wait for it.
    // A session destroyed meanwhile reads as null afterwards, and an answer without a count adds
    // nothing.
    auto request = API::getTotalSize(fs, AppContext::instance());
    const std::optional<qint64> count = co_await std::move(request);
    if (!session || session->runNumber() != run || !count)
        co_return;
    CompareRetrievingNotifier::instance()->addFileCount(*count);
}

// The hash names a side can give: its file-system information, asked of the server when the
// remote list has not read it yet.
QCoro::Task<QStringList> hashNamesOf(RemoteItem remote) {
    QStringList names = FetchRemoteList::getHashes(remote);
    // A local side may return an empty list: chooseHashType() does not read the names of a local
    // side.
    if (!names.isEmpty() || remote.isLocal)
        co_return names;
    auto request = API::getFsInfo(remote.remoteName);
    const std::optional<RemoteFsInfo> info = co_await std::move(request);
    if (info && info->hashes)
        names = *info->hashes;
    co_return names;
}

} // namespace

CompareSession::CompareSession(QObject *parent)
    : QObject(parent)
    , m_comparator(QString(), QString(), QString(), QString()) {
    m_comparator.setContext(AppContext::instance());
}

CompareSession::~CompareSession() {
    // The coroutine in startComparison() holds its own reference to the walk, so letting go of
    // m_walk would not end it.
    if (m_walk)
        m_walk->cancel();
}

void CompareSession::setLeft(const QString &remoteName, const QString &path) {
    m_leftRemoteName = deleteColonInString(remoteName);
    m_leftPath = path;
}

void CompareSession::setRight(const QString &remoteName, const QString &path) {
    m_rightRemoteName = deleteColonInString(remoteName);
    m_rightPath = path;
}

// Compares the sides set now with the copy the last run took at its start. Even a run that ended
// early for want of input has taken that copy.
bool CompareSession::sidesChangedSinceRun() const {
    return m_runSides.leftRemote != m_leftRemoteName ||
           m_runSides.rightRemote != m_rightRemoteName ||
           sessionRootOf(m_runSides.leftRoot) != sessionRootOf(m_leftPath) ||
           sessionRootOf(m_runSides.rightRoot) != sessionRootOf(m_rightPath);
}

// Signals real changes only: after a stop the end of the run sets false once more, and listeners
// hear of it once.
void CompareSession::setComparing(bool comparing) {
    if (m_isComparing == comparing)
        return;
    m_isComparing = comparing;
    Q_EMIT comparingChanged(comparing);
}

// A local side is built here without the remote list, so only a remote name can come back
// unresolved.
std::optional<RemoteItem> CompareSession::resolveSide(const QString &remoteName) {
    if (isLocalFs(remoteName))
        return RemoteItem(remoteName, QStringLiteral("local"), true, QStringLiteral("/"));
    return FetchRemoteList::instance()->resolveRemoteItem(remoteName);
}

// A local side is taken to manage whatever hash the other offers, so only the remote's names count
// there. Between two remotes a shared crc32 wins, then a shared md5, then the first left name the
// right has too: {sha1, md5} against {md5, sha1} gives md5. No result means that sizes alone are
// compared.
std::optional<QString> CompareSession::chooseHashType(bool leftLocal, const QStringList &leftHashes,
                                                      bool rightLocal,
                                                      const QStringList &rightHashes) {
    const QString crc32 = QStringLiteral("crc32");
    const QString md5 = QStringLiteral("md5");
    if (leftLocal && rightLocal)
        return crc32;
    if (leftLocal || rightLocal) {
        const QStringList &remote = leftLocal ? rightHashes : leftHashes;
        if (remote.contains(crc32))
            return crc32;
        if (remote.isEmpty())
            return std::nullopt;
        return remote.constFirst();
    }
    if (leftHashes.isEmpty() || rightHashes.isEmpty())
        return std::nullopt;
    if (leftHashes.contains(crc32) && rightHashes.contains(crc32))
        return crc32;
    if (leftHashes.contains(md5) && rightHashes.contains(md5))
        return md5;
    for (const QString &name : leftHashes)
        if (rightHashes.contains(name))
            return name;
    return std::nullopt;
}

QString CompareSession::sizeFsOf(const QString &remoteName, const QString &path) {
    return FileOperation::fsStringOf(remoteName, path);
}

void CompareSession::resetResults() {
    // A run's rows (100,000 and more) take the window's thread a noticeable pause to free: they
    // are let go on a worker. Rows still held elsewhere (a selection, a copy) stay alive there.
    auto *dropped = new DroppedRows{std::move(m_compareItems), std::move(m_visibleItems),
                                    std::move(m_folderChangedCounts),
                                    std::move(m_folderChangedSizes), std::move(m_folderOrder)};
    // The reference counts of shared_ptr are atomic, so a row still held by the window merely
    // loses one reference on the worker.
    QThreadPool::globalInstance()->start([dropped] { delete dropped; });
    // A moved-from container may hold anything valid; clearing makes it certain that listeners of
    // rowsReset() find the lists empty.
    m_compareItems.clear();
    m_visibleItems.clear();
    m_counters = CompareCounters();
    m_foundAtRunEnd.reset();
    m_currentFolder.reset();
    m_folderChangedCounts.clear();
    m_folderChangedSizes.clear();
    m_folderOrder.clear();
    m_leftExtensionCounts.clear();
    m_rightExtensionCounts.clear();
    m_sortedFolderCounts.clear();
    m_sortedFolderSizes.clear();
    m_leftExtensionStats.clear();
    m_rightExtensionStats.clear();
    m_failedListings.clear();
    Q_EMIT rowsReset();
    Q_EMIT countersChanged();
}

// Neither task is awaited: the two counts arrive in any order while the walk goes on, and one that
// comes after a newer run has begun is dropped by its run number.
void CompareSession::startFileCounts(int run) {
    countSideFiles(this, run, sizeFsOf(m_runSides.leftRemote, m_runSides.leftRoot));
    countSideFiles(this, run, sizeFsOf(m_runSides.rightRemote, m_runSides.rightRoot));
}

QCoro::Task<> CompareSession::startComparison() {
    QPointer<CompareSession> self(this);
    // Raising m_run first makes an earlier run still waiting find a foreign number when it wakes,
    // and return without touching the results.
    const int run = ++m_run;
    // The stream of a run under way ends before this one resets anything.
    if (m_walk) {
        m_walk->cancel();
        m_walk.reset();
    }
    UsageDataCollector::instance()->logEvent(
        QStringLiteral("on_start_comparison"),
        {{QStringLiteral("src"), remoteTypeParameter(m_leftRemoteName)},
         {QStringLiteral("dst"), remoteTypeParameter(m_rightRemoteName)}});
    m_isStopped = false;
    m_listingsStarted = 0;
    setComparing(true);
    resetResults();
    m_comparator.reset();
    m_comparator.setRemote(m_leftRemoteName, m_rightRemoteName);
    m_comparator.setFolderPath(m_leftPath, m_rightPath);
    CompareRetrievingNotifier::instance()->clearValue();
    // The run's own record of its sides, read by the file counts and by sidesChangedSinceRun().
    // Replacing the whole structure also drops the case rules of the last run; those of this run
    // are filled in when its walk has ended.
    m_runSides = CompareSides{m_leftRemoteName, m_leftPath, m_rightRemoteName, m_rightPath};
    m_runHashType.reset();

    // Two spellings of one root, such as "docs" and "/docs/", count as the same folder. The old
    // rows are already gone at this point, so a refused start leaves an empty result, not the
    // previous one.
    const bool sameFolder = m_leftRemoteName == m_rightRemoteName &&
                            sessionRootOf(m_leftPath) == sessionRootOf(m_rightPath);
    if (sameFolder || m_leftRemoteName.isEmpty() || m_rightRemoteName.isEmpty()) {
        setComparing(false);
        Q_EMIT inputRequired();
        co_return;
    }

    const CompareExclusions exclusions =
        FilterSettingsNotifier::exclusionsOf(FilterSettingsNotifier::instance()->loadFilters());
    RcloneFilter filter;
    QString rejected;
    try {
        filter.clearRules();
        filter.addRules(exclusions.ruleTexts);
    } catch (const FilterFormatError &error) {
        // The text of what() goes away with the exception, so it is copied here and reported after
        // the handler.
        rejected = QString::fromUtf8(error.what());
    }
    if (!rejected.isEmpty()) {
        appLogError(QStringLiteral("Compare: exclusion rule rejected: ") + rejected);
        setComparing(false);
        Q_EMIT ruleRejected(rejected);
        co_return;
    }

    std::optional<QString> hashType;
    // rclone hashes a recursive listing one file after another: a local side is hashed faster by
    // listings of single folders side by side.
    CompareWalk::ListingMode mode = CompareWalk::ListingMode::recursive;
    // Without hashes neither side has to be resolved: hashType stays empty and the recursive mode
    // stands.
    if (m_useHashes) {
        const std::optional<RemoteItem> left = resolveSide(m_leftRemoteName);
        const std::optional<RemoteItem> right = resolveSide(m_rightRemoteName);
        if (!left || !right) {
            setComparing(false);
            Q_EMIT remoteNotFound(!left ? m_leftRemoteName : m_rightRemoteName);
            co_return;
        }
        auto leftNames = hashNamesOf(*left);
        const QStringList leftHashes = co_await std::move(leftNames);
        auto rightNames = hashNamesOf(*right);
        const QStringList rightHashes = co_await std::move(rightNames);
        // Between the two waits only locals were used, so one check after both is enough; it has
        // to come before the members are read again.
        if (!self || run != self->m_run)
            co_return;
        hashType = chooseHashType(left->isLocal, leftHashes, right->isLocal, rightHashes);
        // Two remote sides stay with recursive listings even when a hash was chosen; one local
        // side is enough to switch.
        if (hashType && (left->isLocal || right->isLocal))
            mode = CompareWalk::ListingMode::folderByFolder;
        if (!hashType)
            appLogInfo(QStringLiteral("Compare: %1 and %2 share no hash; sizes only")
                           .arg(m_leftRemoteName, m_rightRemoteName));
    }

    m_runHashType = hashType;
    // One form of the roots serves the comparator, the walk and the matching of exclusions in
    // handleBatch().
    const QString leftRoot = CompareWalk::listedRoot(m_leftPath);
    const QString rightRoot = CompareWalk::listedRoot(m_rightPath);
    m_comparator.setFolderPath(leftRoot, rightRoot);
    // This local reference keeps the walk alive through the waits below, even when a new run or
    // the destructor has let go of m_walk.
    std::shared_ptr<CompareWalk> walk =
        m_comparator.compareFolders(leftRoot, rightRoot, hashType, mode);
    m_walk = walk;
    bool counted = false;
    QElapsedTimer slice;
    slice.start();
    QElapsedTimer runTimer;
    runTimer.start();
    qint64 firstRowsMs = -1;
    while (true) {
        auto next = walk->next();
        std::optional<QList<CompareItemPtr>> batch = co_await std::move(next);
        if (!self || run != self->m_run)
            co_return; // the window closed, or a new run replaced this one
        // Done once, with the first batch. A walk that ends without any batch leaves the retrieval
        // counter at the zero set above.
        if (!counted && batch && !m_isStopped) {
            // A tree listed in one go tells its file count; one walked folder by folder is
            // counted by the server beside the walk.
            counted = true;
            if (const std::optional<qint64> files = walk->listedFileCount())
                CompareRetrievingNotifier::instance()->addFileCount(*files);
            else
                startFileCounts(run);
            // 500,000 rows and more: a list or an index that grows meanwhile copies or rehashes
            // all it holds in one go, a pause of the window each time.
            if (const std::optional<qint64> rows = walk->pairedRowCount()) {
                m_compareItems.reserve(m_compareItems.size() + *rows);
                m_visibleItems.reserve(m_visibleItems.size() + *rows);
            }
        }
        // No batch means the walk has ended. A stop drops the batch just received but still goes
        // through the closing steps, so the rows already shown get their sorted folders,
        // statistics and summary.
        if (!batch || m_isStopped)
            break;
        if (firstRowsMs < 0)
            firstRowsMs = runTimer.elapsed();
        handleBatch(std::move(*batch), filter, exclusions.maxSizeBytes, leftRoot, rightRoot);
        // Rows listed in one go are all ready at once: the window gets its turn between slices.
        if (slice.elapsed() >= kSliceMs) {
            // A sleep of zero still returns to the event loop, so painting and input are handled.
            // Those events may also start another run or destroy the session, hence the check that
            // follows.
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await std::move(pause);
            if (!self || run != self->m_run)
                co_return;
            slice.restart();
        }
    }
    m_failedListings = walk->failedListings();
    // Saved before m_walk is let go: listingsStarted() asks the walk while there is one and this
    // copy afterwards.
    m_listingsStarted = walk->listingsStarted();
    m_runSides.leftFoldsCase = walk->leftFoldsCase();
    m_runSides.rightFoldsCase = walk->rightFoldsCase();
    appLogInfo(
        QStringLiteral("Compare: %1 listings sent%2; first rows after %3 ms, all after %4 ms")
            .arg(m_listingsStarted)
            .arg(m_isStopped ? QStringLiteral(", stopped") : QString())
            .arg(firstRowsMs)
            .arg(runTimer.elapsed()));
    m_walk.reset();
    // The mark changeSinceRun() measures from; later copies and deletions move the counters but
    // not this value.
    m_foundAtRunEnd = foundFiles();
    sortFolderList();
    setComparing(false);
    collectExtensionStats();
    // Comes last, so that a listener finds the folder lists and extension statistics of this run
    // complete.
    Q_EMIT comparisonCompleted(summary());
}

int CompareSession::listingsStarted() const {
    return m_walk ? m_walk->listingsStarted() : m_listingsStarted;
}

// m_run is left as it is, so the coroutine passes its run check, leaves its loop at the flag and
// still delivers a summary marked as stopped. comparingChanged(false) therefore comes before
// comparisonCompleted().
void CompareSession::stopComparison() {
    UsageDataCollector::instance()->logEvent(QStringLiteral("on_stop_comparison"));
    m_comparator.stop();
    m_isStopped = true;
    setComparing(false);
}

void CompareSession::handleBatch(QList<CompareItemPtr> batch, const RcloneFilter &filter,
                                 std::optional<qint64> maxSize, const QString &leftRoot,
                                 const QString &rightRoot) {
    // A size limit that is absent, zero or negative means no limit; without rules and limit the
    // rows pass untested.
    const bool filtering = !filter.rules().isEmpty() || (maxSize && *maxSize > 0);
    QList<CompareItemPtr> kept;
    kept.reserve(batch.size());
    for (CompareItemPtr &row : batch) {
        if (filtering) {
            // A row has at least one entry, so the right one is there when the left is missing. A
            // pair is judged by its left entry.
            const CompactFileItem &entry = row->leftItem ? *row->leftItem : *row->rightItem;
            // Each entry is matched below the root of the side it came from.
            const QString &base = row->leftItem ? leftRoot : rightRoot;
            // The limit itself is still allowed: with a maximum of 100 bytes a file of 100 stays
            // and one of 101 is excluded. Folders are tested by the rules only.
            const bool excluded =
                filter.shouldExclude(entry.Path, base, entry.IsDir) ||
                (!entry.IsDir && maxSize && *maxSize > 0 && *maxSize < entry.Size);
            if (excluded) {
                // The file counters count each side by itself, and foundFiles() adds this number
                // to them, so an excluded pair weighs two.
                m_counters.excludedCount += row->leftItem && row->rightItem ? 2 : 1;
                continue;
            }
        }
        kept.append(std::move(row));
    }

    const int firstVisible = int(m_visibleItems.size());
    ExtensionTally leftExtensions(m_leftExtensionCounts);
    ExtensionTally rightExtensions(m_rightExtensionCounts);
    for (const CompareItemPtr &row : kept) {
        // The mark tells applyCopied() and applyDeleted() whether a row, perhaps held since an
        // earlier run, is part of the counters now shown.
        row->run = m_run;
        m_compareItems.append(row);
        const SideEntry &left = row->leftItem;
        const SideEntry &right = row->rightItem;
        if (row->hasFolder()) {
            if (left && left->IsDir)
                ++m_counters.leftFolderCount;
            if (right && right->IsDir)
                ++m_counters.rightFolderCount;
            // The hashes are keyed by the row's address. m_folderOrder holds the row as long as
            // the entries stand, so the address cannot pass to another row meanwhile; it also
            // keeps the order of arrival, which a hash does not.
            m_folderChangedCounts.insert(row.get(), FolderChange{row, 0});
            m_folderChangedSizes.insert(row.get(), FolderChange{row, 0});
            m_folderOrder.append(row);
            // File rows that follow are credited to this folder until the next folder row arrives.
            m_currentFolder = row;
        } else if (!left && right) {
            ++m_counters.rightFileCount;
            // rclone reports an unknown size as -1; it counts as zero bytes so that it does not
            // lower the total.
            m_counters.rightTotalSize += qMax<qint64>(0, right->Size);
            checkChangeFilesInFolder(right->Size);
        } else if (left && !right) {
            ++m_counters.leftFileCount;
            m_counters.leftTotalSize += qMax<qint64>(0, left->Size);
            checkChangeFilesInFolder(left->Size);
        } else if (left && right) {
            ++m_counters.leftFileCount;
            m_counters.leftTotalSize += qMax<qint64>(0, left->Size);
            ++m_counters.rightFileCount;
            m_counters.rightTotalSize += qMax<qint64>(0, right->Size);
            // The last argument folds case: a pair "A.txt" and "a.txt" of equal size adds nothing
            // to its folder's changes.
            if (!CompareNameKey::same(left->Name, right->Name, true) || left->Size != right->Size)
                checkChangeFilesInFolder(left->Size);
        }
        if (left && !left->IsDir)
            leftExtensions.add(left->Name);
        if (right && !right->IsDir)
            rightExtensions.add(right->Name);
        // A hidden row stays in m_compareItems and in the counters; it only gets no place among
        // the visible ones until the toggles change.
        row->isVisible = m_toggles.showsNewRow(*row);
        if (row->isVisible) {
            row->visiblePosition = int(m_visibleItems.size());
            m_visibleItems.append(row);
        }
    }
    leftExtensions.flush();
    rightExtensions.flush();
    const int appended = int(m_visibleItems.size()) - firstVisible;
    // One signal covers the whole batch, sent when its rows are already in the list; a batch with
    // all rows hidden sends none.
    if (appended > 0)
        Q_EMIT rowsAppended(firstVisible, appended);
    Q_EMIT countersChanged();
}

void CompareSession::checkChangeFilesInFolder(qint64 size) {
    // Files directly in the compared roots belong to no folder row.
    if (!m_currentFolder)
        return;
    // The entry exists already, since a folder row is put into both hashes before it becomes the
    // current one.
    m_folderChangedCounts[m_currentFolder.get()].value += 1;
    m_folderChangedSizes[m_currentFolder.get()].value += qMax<qint64>(0, size);
}

// Both lists leave out folders without change and run from the smallest value up, equal ones in
// order of arrival: A 3, B 1, C 0, D 1 gives B, D, A. A folder whose changed files are all empty
// is in the list of counts but not in that of sizes.
void CompareSession::sortFolderList() {
    const auto sorted = [this](const QHash<const CompareItem *, FolderChange> &changes) {
        QList<FolderChange> list;
        for (const CompareItemPtr &folder : m_folderOrder) {
            const FolderChange change = changes.value(folder.get());
            if (change.value > 0)
                list.append(change);
        }
        std::stable_sort(
            list.begin(), list.end(),
            [](const FolderChange &a, const FolderChange &b) { return a.value < b.value; });
        return list;
    };
    m_sortedFolderCounts = sorted(m_folderChangedCounts);
    m_sortedFolderSizes = sorted(m_folderChangedSizes);
}

void CompareSession::collectExtensionStats() {
    // Counted as the rows arrived: the end of a run does not walk every row again.
    const auto sorted = [](const QHash<QString, int> &counts) {
        // A QMap is ordered by key, so the statistics come out sorted by extension, unlike the
        // hash they are taken from.
        QMap<QString, int> map;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    };
    const QMap<QString, int> left = sorted(m_leftExtensionCounts);
    const QMap<QString, int> right = sorted(m_rightExtensionCounts);
    m_leftExtensionStats = left;
    m_rightExtensionStats = right;
    UsageDataCollector::instance()->logFileExtensionStats(QStringLiteral("compare_left_ext_stat"),
                                                          left);
    UsageDataCollector::instance()->logFileExtensionStats(QStringLiteral("compare_right_ext_stat"),
                                                          right);
}

// Counts the types the rows have at the moment of the call, hidden rows included. Excluded rows
// never reached m_compareItems, and rows without a verdict add to no number.
CompareSummary CompareSession::summary() const {
    CompareSummary summary;
    for (const CompareItemPtr &row : m_compareItems) {
        switch (row->type) {
        case FileComparisonType::copyToRight:
            ++summary.leftOnly;
            break;
        case FileComparisonType::copyToLeft:
            ++summary.rightOnly;
            break;
        case FileComparisonType::notEqual:
            ++summary.different;
            break;
        case FileComparisonType::equal:
            ++summary.identical;
            break;
        case FileComparisonType::none:
            break;
        }
    }
    summary.stopped = m_isStopped;
    summary.failedListings = m_failedListings;
    return summary;
}

int CompareSession::visibleIndexOf(const CompareItem *row) const {
    // A row keeps where it was last shown; it is shown there while the list still holds it there.
    if (!row)
        return -1;
    // Hidden rows keep the position they last had, so it may be stale: 7 in a list of 5 is out of
    // range, and 3 may hold another row by now. Both cases give -1.
    const int position = row->visiblePosition;
    return position >= 0 && position < m_visibleItems.size() &&
                   m_visibleItems.at(position).get() == row
               ? position
               : -1;
}

// Emits nothing itself; the caller has to announce the new list, since every position may have
// changed.
void CompareSession::rebuildVisible() {
    m_visibleItems.clear();
    for (const CompareItemPtr &row : m_compareItems) {
        if (!row->isVisible)
            continue;
        row->visiblePosition = int(m_visibleItems.size());
        m_visibleItems.append(row);
    }
}

void CompareSession::setToggles(const CompareDisplayToggles &toggles) {
    m_toggles = toggles;
    // The flags have to be set before the rebuild, which picks its rows by isVisible.
    m_toggles.apply(m_compareItems);
    rebuildVisible();
    Q_EMIT rowsReset();
}

void CompareSession::applyCopied(const CompareItemPtr &row, bool toRight,
                                 const CompactFileItem &written) {
    if (!row)
        return;
    SideEntry &target = toRight ? row->rightItem : row->leftItem;
    // The footer counts what is on each side now.
    if (!row->isDir && row->run == m_run) {
        // A new file adds one to the count and its size to the bytes; a replaced one only shifts
        // the bytes: 100 overwritten by 250 adds 150. The old size has to be taken out before the
        // entry is overwritten below.
        qint64 &files = toRight ? m_counters.rightFileCount : m_counters.leftFileCount;
        qint64 &bytes = toRight ? m_counters.rightTotalSize : m_counters.leftTotalSize;
        if (!target)
            ++files;
        else
            bytes -= qMax<qint64>(0, target->Size);
        bytes += qMax<qint64>(0, written.Size);
    }
    target = written;
    if (!row->isDir)
        row->type = FileComparisonType::equal;
    row->hasError = false;
    row->errorText.clear();
    row->otherSideSpelling.clear();
    // Neither isVisible nor the list changes here: the copied row keeps its place until
    // setToggles() is called again.
    Q_EMIT rowsChanged({row});
    Q_EMIT countersChanged();
}

qint64 CompareSession::foundFiles() const {
    return m_counters.leftFileCount + m_counters.rightFileCount + m_counters.excludedCount;
}

// With 40 files found at the end of the run, one copy to a side that lacked the file gives 1, and
// one deletion gives -1. During a run, and before one has finished, the answer is 0.
qint64 CompareSession::changeSinceRun() const {
    return m_foundAtRunEnd && !m_isComparing ? foundFiles() - *m_foundAtRunEnd : 0;
}

// Filled only when this side ignores case and the other does not: "A.txt" and "a.txt" may be two
// files over there but would land on one here.
SideSpellings CompareSession::spellingsOn(bool leftSide) const {
    const bool foldCase = leftSide ? m_runSides.leftFoldsCase : m_runSides.rightFoldsCase;
    const bool otherFolds = leftSide ? m_runSides.rightFoldsCase : m_runSides.leftFoldsCase;
    SideSpellings spellings;
    // Where both sides follow one case rule the walk paired every name a copy could land on.
    if (!foldCase || otherFolds)
        return spellings;
    // Hidden rows are read too, since a file that is not shown still occupies its name.
    for (const CompareItemPtr &row : m_compareItems) {
        const SideEntry &entry = leftSide ? row->leftItem : row->rightItem;
        if (entry && !entry->IsDir)
            spellings.insert(CompareActions::spellingKey(entry->Path, foldCase), entry->Path);
    }
    return spellings;
}

void CompareSession::applyDeleted(const CompareItemPtr &row, bool leftSide) {
    if (!row)
        return;
    // A copy, because the entry itself is reset below while its size is still needed for the
    // counters.
    const SideEntry before = leftSide ? row->leftItem : row->rightItem;
    switch (row->type) {
    case FileComparisonType::equal:
    case FileComparisonType::notEqual:
        if (leftSide)
            row->leftItem.reset();
        else
            row->rightItem.reset();
        // The remaining side decides the new type: an equal row whose left file was deleted
        // becomes copyToLeft.
        row->type =
            row->leftItem ? FileComparisonType::copyToRight : FileComparisonType::copyToLeft;
        break;
    // A one-sided row reacts only to a deletion on the side it has; the other side has nothing to
    // lose.
    case FileComparisonType::copyToRight:
        if (leftSide)
            row->leftItem.reset();
        break;
    case FileComparisonType::copyToLeft:
        if (!leftSide)
            row->rightItem.reset();
        break;
    case FileComparisonType::none:
        break;
    }
    row->hasError = false;
    row->errorText.clear();
    const SideEntry &after = leftSide ? row->leftItem : row->rightItem;
    // The counters move only when an entry was there before and is gone now, so a second report of
    // the same deletion does not subtract twice.
    if (before && !before->IsDir && !after && row->run == m_run) {
        --(leftSide ? m_counters.leftFileCount : m_counters.rightFileCount);
        (leftSide ? m_counters.leftTotalSize : m_counters.rightTotalSize) -=
            qMax<qint64>(0, before->Size);
        Q_EMIT countersChanged();
    }
    // With both sides gone there is no row left to show; removeRow() sends its own signals in
    // place of rowsChanged().
    if (!row->leftItem && !row->rightItem) {
        removeRow(row);
        return;
    }
    Q_EMIT rowsChanged({row});
}

// The caller must pass a pointer of its own, not a reference to an element of either list: removal
// would make such a reference name another row.
void CompareSession::removeRow(const CompareItemPtr &row) {
    m_compareItems.removeOne(row);
    const int position = visibleIndexOf(row.get());
    if (position < 0)
        return;
    // The two signals enclose the removal, so a listener can prepare while the row is still in the
    // list. A hidden row leaves without either.
    Q_EMIT rowAboutToBeRemoved(position);
    m_visibleItems.removeAt(position);
    // Rows behind the gap move up by one: after removing position 2 of 5, the former 3 and 4
    // become 2 and 3. Without this, visibleIndexOf() would return -1 or miss them.
    for (int i = position; i < m_visibleItems.size(); ++i)
        m_visibleItems.at(i)->visiblePosition = i;
    Q_EMIT rowRemoved(position);
}

void CompareSession::markFailed(const CompareItemPtr &row, const QString &error) {
    if (!row)
        return;
    // The entries, the type and the counters stay as they were: a failed action has changed
    // nothing the row records.
    row->hasError = true;
    row->errorText = error;
    Q_EMIT rowsChanged({row});
}

void CompareSession::clearFailure(const CompareItemPtr &row) {
    // A row without a failure sends no signal, which spares the window a needless update.
    if (!row || !row->hasError)
        return;
    row->hasError = false;
    row->errorText.clear();
    Q_EMIT rowsChanged({row});
}
