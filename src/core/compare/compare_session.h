#pragma once

#include "core/compare/compare_actions.h"
#include "core/compare/compare_display_toggles.h"
#include "core/compare/compare_item.h"
#include "core/compare/compare_walk.h"
#include "core/compare/folder_comparator.h"
#include "core/model/remote_item.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class RcloneFilter;

// What a run counted: folders, files and bytes per side, and the entries left out by rules.
struct CompareCounters {
    qint64 leftFolderCount = 0;
    qint64 leftFileCount = 0;
    qint64 leftTotalSize = 0;
    qint64 rightFolderCount = 0;
    qint64 rightFileCount = 0;
    qint64 rightTotalSize = 0;
    qint64 excludedCount = 0;

    bool operator==(const CompareCounters &) const = default;
};

// The rows of a finished run by verdict, for the summary.
struct CompareSummary {
    qint64 leftOnly = 0;
    qint64 rightOnly = 0;
    qint64 different = 0;
    qint64 identical = 0;
    bool stopped = false;
    // Folders that could not be read; they count as empty on their side.
    QList<CompareWalk::FailedListing> failedListings;
};

// A folder row and how much changed directly in it (files, or their bytes).
struct FolderChange {
    CompareItemPtr folder;
    qint64 value = 0;
};

// One comparison of two folders and its results: the run that walks both trees and counts, the
// rows in arrival order and the rows shown, and what copies and deletions did to the rows. The
// compare window shows it; nothing here draws.
//
//     session.setLeft("src", "photos"); session.setRight("dst", "backup/photos");
//     co_await session.startComparison();   // rows arrive batch by batch (rowsAppended)
class CompareSession : public QObject {
    Q_OBJECT
public:
    // The longest the run works through ready rows before the window gets its turn.
    static constexpr int kSliceMs = 12;

    explicit CompareSession(QObject *parent = nullptr);
    ~CompareSession() override;

    // ---- The two sides ----------------------------------------------------------------------

    const QString &leftRemoteName() const { return m_leftRemoteName; }
    const QString &rightRemoteName() const { return m_rightRemoteName; }
    const QString &leftPath() const { return m_leftPath; }
    const QString &rightPath() const { return m_rightPath; }
    // One trailing ":" is dropped from a remote name. Takes effect at the next run.
    void setLeft(const QString &remoteName, const QString &path);
    void setRight(const QString &remoteName, const QString &path);
    // The sides of the run that produced the rows shown: copies and deletions act with these,
    // whatever the sides have become since.
    const CompareSides &runSides() const { return m_runSides; }
    // The hash the run that produced the rows compared, if any.
    const std::optional<QString> &runHashType() const { return m_runHashType; }
    // Whether a side was changed since the rows were produced (a Reload shows it).
    bool sidesChangedSinceRun() const;
    bool useHashes() const { return m_useHashes; }
    void setUseHashes(bool on) { m_useHashes = on; }

    FolderComparator &comparator() { return m_comparator; }

    // ---- The run ----------------------------------------------------------------------------

    // Runs one comparison to its end (the window starts it without waiting). A new run ends the
    // one under way first.
    QCoro::Task<> startComparison();
    void stopComparison();
    bool isComparing() const { return m_isComparing; }
    bool isStopped() const { return m_isStopped; }
    // Counts the runs started; a late answer compares it to tell whether its run is current.
    int runNumber() const { return m_run; }
    // Listing requests the run under way, or the last one, sent to the server. A stopped run
    // sends none after the stop; those already sent are answered and dropped.
    int listingsStarted() const;

    // The remote behind a side's name: an alias followed to its target; a local root ("/", "C:/")
    // as a local remote. nullopt when the name is not in the remote list.
    static std::optional<RemoteItem> resolveSide(const QString &remoteName);
    // The hash both sides can give: crc32 when both can, else md5, else one they share.
    static std::optional<QString> chooseHashType(bool leftLocal, const QStringList &leftHashes,
                                                 bool rightLocal, const QStringList &rightHashes);
    // The text operations/size takes for a side ("remote:path", or a local path).
    static QString sizeFsOf(const QString &remoteName, const QString &path);

    // ---- Results ----------------------------------------------------------------------------

    const QList<CompareItemPtr> &compareItems() const { return m_compareItems; }
    const QList<CompareItemPtr> &visibleItems() const { return m_visibleItems; }
    // The row's place among the shown rows; -1 when hidden or gone.
    int visibleIndexOf(const CompareItem *row) const;
    const CompareCounters &counters() const { return m_counters; }
    // The files the run found on both sides (the excluded ones too), as copies and deletions
    // have changed them since.
    qint64 foundFiles() const;
    // How many files copies and deletions added (or, below 0, took away) since the run ended: the
    // server's count of the roots, taken for the run, moves by as much. 0 during a run.
    qint64 changeSinceRun() const;
    // Folders with changed files directly in them, ascending by value (sizes: above 0 only).
    const QList<FolderChange> &sortedFolderCounts() const { return m_sortedFolderCounts; }
    const QList<FolderChange> &sortedFolderSizes() const { return m_sortedFolderSizes; }
    const QMap<QString, int> &leftExtensionStats() const { return m_leftExtensionStats; }
    const QMap<QString, int> &rightExtensionStats() const { return m_rightExtensionStats; }
    CompareSummary summary() const;

    // ---- Display ----------------------------------------------------------------------------

    const CompareDisplayToggles &toggles() const { return m_toggles; }
    // Applies the switches to every row and rebuilds the shown rows (rowsReset).
    void setToggles(const CompareDisplayToggles &toggles);
    // Sets the switches new rows are shown by, without touching the rows (at window start).
    void setInitialToggles(const CompareDisplayToggles &toggles) { m_toggles = toggles; }

    // ---- What copies and deletions did ------------------------------------------------------

    // A copy of the row's file arrived on the other side: that side gets the new entry and a
    // file row becomes equal. Applying it again changes nothing.
    void applyCopied(const CompareItemPtr &row, bool toRight, const CompactFileItem &written);
    // The row's file on one side is gone: the row keeps the other side (and becomes one-sided),
    // or leaves the list when nothing is left. Folder rows stay.
    void applyDeleted(const CompareItemPtr &row, bool leftSide);
    // The files a side holds now, as a copy onto that side is checked against them: only a side
    // that ignores case opposite one that does not has names the rows do not pair (empty else).
    SideSpellings spellingsOn(bool leftSide) const;
    // The row's copy or deletion failed: it keeps its entries and shows why.
    void markFailed(const CompareItemPtr &row, const QString &error);
    // Clears a failure mark (before the row is tried again).
    void clearFailure(const CompareItemPtr &row);

Q_SIGNALS:
    void comparingChanged(bool comparing);
    // The shown rows were replaced (a new run, the display switches).
    void rowsReset();
    // Shown rows were appended at the end.
    void rowsAppended(int first, int count);
    // A shown row is about to leave, and has left.
    void rowAboutToBeRemoved(int position);
    void rowRemoved(int position);
    // Rows changed their verdict, entries or failure mark.
    void rowsChanged(const QList<CompareItemPtr> &rows);
    void countersChanged();
    // The two sides are the same folder (or a side has no remote): nothing was compared.
    void inputRequired();
    // A stored exclusion rule cannot be used: nothing was compared.
    void ruleRejected(const QString &message);
    // A side's remote is not in the remote list: nothing was compared.
    void remoteNotFound(const QString &remoteName);
    // A run reached its end (also after Stop).
    void comparisonCompleted(const CompareSummary &summary);

private:
    void resetResults();
    void setComparing(bool comparing);
    void handleBatch(QList<CompareItemPtr> batch, const RcloneFilter &filter,
                     std::optional<qint64> maxSize, const QString &leftRoot,
                     const QString &rightRoot);
    void checkChangeFilesInFolder(qint64 size);
    void sortFolderList();
    void collectExtensionStats();
    void rebuildVisible();
    void removeRow(const CompareItemPtr &row);
    QCoro::Task<std::optional<QString>> hashTypeForRun(int run);
    void startFileCounts(int run);

    QString m_leftRemoteName;
    QString m_rightRemoteName;
    CompareSides m_runSides;
    std::optional<QString> m_runHashType;
    QString m_leftPath;
    QString m_rightPath;
    bool m_useHashes = false;
    FolderComparator m_comparator;
    CompareDisplayToggles m_toggles;

    bool m_isComparing = false;
    bool m_isStopped = false;
    // Counts runs: a run that is no longer the latest touches nothing.
    int m_run = 0;
    int m_listingsStarted = 0;
    std::shared_ptr<CompareWalk> m_walk;

    QList<CompareItemPtr> m_compareItems;
    QList<CompareItemPtr> m_visibleItems;
    // Shown row -> its place; rebuilt when rows leave or the switches change.
    CompareCounters m_counters;
    std::optional<qint64> m_foundAtRunEnd;
    CompareItemPtr m_currentFolder;
    QHash<const CompareItem *, FolderChange> m_folderChangedCounts;
    QHash<const CompareItem *, FolderChange> m_folderChangedSizes;
    // Folder rows in arrival order, so equal values sort the same way every time.
    QList<CompareItemPtr> m_folderOrder;
    QList<FolderChange> m_sortedFolderCounts;
    QList<FolderChange> m_sortedFolderSizes;
    // Files by extension as the run's rows arrive.
    QHash<QString, int> m_leftExtensionCounts;
    QHash<QString, int> m_rightExtensionCounts;
    QMap<QString, int> m_leftExtensionStats;
    QMap<QString, int> m_rightExtensionStats;
    QList<CompareWalk::FailedListing> m_failedListings;
};

Q_DECLARE_METATYPE(CompareSummary)
