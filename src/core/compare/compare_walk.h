#pragma once

#include "core/compare/compare_item.h"
#include "core/compare/compare_side_tree.h"
#include "core/files/folder_listing_cancel_token.h"
#include "core/model/connection_info.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

class AppContext;

// One walk over two folder trees, depth first: each level's file rows come as one batch, then
// each folder row as a batch of its own, followed by that folder's whole subtree. A side that is
// absent (nullopt) is not listed. Names are paired as rclone pairs them: one Unicode form, and
// case too when both sides' remotes are case-insensitive. rclone folds case only when the
// destination is case-insensitive, so where one side alone is, a pair folded by case would hold
// in one direction and not the other: names are then paired as written.
//
// Each side is listed in one recursive request, read into compact entries and paired off the
// window's thread; rows then come in the same order as a walk folder by folder would give them.
// A side whose recursive listing fails (a folder in it cannot be read) is listed folder by folder
// instead, a few listings ahead of the walk, and a folder that cannot be read counts as empty.
// Every walk has its own stop state: a walk that was cancelled stays cancelled, ends at once
// and drops the answers still to come.
//
//     auto walk = comparator.compareFolders(leftPath, rightPath, std::nullopt);
//     while (auto batch = co_await walk->next()) ...
class CompareWalk {
public:
    struct Sides {
        QString leftRemote;
        QString rightRemote;
        // The compared roots; folder rows are named by their path below them.
        QString leftRoot;
        QString rightRoot;
    };

    // One listing that failed after its tries: that folder counts as empty on its side.
    struct FailedListing {
        QString remote;
        QString path;
        QString error;
    };

    // How the trees are read: each side in one recursive listing (falling back to folders where
    // that fails), or every folder on its own.
    enum class ListingMode { recursive, folderByFolder };

    static constexpr int kDefaultListingsAhead = 8;

    CompareWalk(Sides sides, std::optional<QString> leftPath, std::optional<QString> rightPath,
                std::optional<QString> hashType, int listingsAhead,
                std::optional<ConnectionInfo> connection, AppContext *context,
                ListingMode mode = ListingMode::recursive);
    ~CompareWalk();

    CompareWalk(const CompareWalk &) = delete;
    CompareWalk &operator=(const CompareWalk &) = delete;

    // The next batch, or nullopt once the walk has ended or was cancelled. The walk must outlive
    // the call.
    QCoro::Task<std::optional<QList<CompareItemPtr>>> next();

    void cancel();
    bool isCancelled() const { return m_token.isCancelled(); }

    // Listing requests started so far, and those that failed.
    int listingsStarted() const { return m_listingsStarted; }
    const QList<FailedListing> &failedListings() const { return m_failed; }
    // The files both sides hold, known once both were listed in one go.
    std::optional<qint64> listedFileCount() const { return m_listedFileCount; }
    // Every row the walk gives (files and folders), when both sides were paired in one go (known
    // after the first batch): the rows' holders take their room once instead of growing.
    std::optional<qint64> pairedRowCount() const { return m_pairedRowCount; }
    // Whether names differing only in case were paired (known after the first batch).
    bool foldsCase() const { return m_foldCase; }
    // Whether a side's remote counts names differing only in case as one (known after the first
    // batch).
    bool leftFoldsCase() const { return m_leftFoldsCase; }
    bool rightFoldsCase() const { return m_rightFoldsCase; }

    // The rows of one level from the two listings (either may be absent), in the engine's order;
    // the folders found are appended to folders, in the order they are to be walked. The rows
    // take the level's folders (where their entries live or would be written on each side).
    struct LevelFolder {
        std::optional<CompactFileItem> left;
        std::optional<CompactFileItem> right;
    };
    struct Level {
        QList<LevelFolder> folders;
        qsizetype next = 0;
        // Where this level's folders are, or would be, on each side.
        QString leftFolder;
        QString rightFolder;
    };
    static QList<CompareItemPtr> compareLevel(const std::optional<QList<CompactFileItem>> &left,
                                              const std::optional<QList<CompactFileItem>> &right,
                                              const QString &leftRoot, const QString &rightRoot,
                                              QList<LevelFolder> &folders, bool foldCase = false,
                                              const QString &leftFolder = QString(),
                                              const QString &rightFolder = QString());
    // The folder's path below root, cut at a folder boundary.
    static QString nameBelowRoot(const QString &path, const QString &root);
    // A root as it is listed: without trailing "/" (rclone lists "a/" as an empty folder). A
    // leading "/" stays: on SFTP and FTP it means another folder.
    static QString listedRoot(QString path);

    // What one side's recursive listing gave.
    struct SideListing {
        std::optional<CompareSideTree> tree;
        QString error;
    };
    // The shared state of the requests of one walk; it outlives a walk that is destroyed while
    // they run.
    struct Shared;

private:
    struct Listing {
        QList<CompactFileItem> entries;
        bool failed = false;
        QString error;
    };
    struct Visit {
        std::optional<QString> leftPath;
        std::optional<QString> rightPath;
        QString leftFolder;
        QString rightFolder;
    };

    static QCoro::Task<Listing> listFolder(QString remote, QString path,
                                           std::optional<QString> hashType,
                                           ListingCancelToken token,
                                           std::optional<ConnectionInfo> connection,
                                           AppContext *context);
    static Visit childVisit(const Level &level, const LevelFolder &folder);

    QCoro::Task<> prepare();
    QCoro::Task<> visit(Visit visit);
    QCoro::Task<std::optional<Listing>> awaitListing(bool left, QString path);
    // Keys ("L" or "R" and a path) of the listings the walk needs next, in order.
    QStringList upcomingListings(int limit) const;
    void startListing(const QString &key);
    void listAhead();
    bool listsFolders(bool left) const;

    Sides m_sides;
    std::optional<QString> m_hashType;
    int m_listingsAhead;
    std::optional<ConnectionInfo> m_connection;
    AppContext *m_context;
    ListingMode m_mode;
    ListingCancelToken m_token;
    std::shared_ptr<Shared> m_shared;

    bool m_prepared = false;
    bool m_foldCase = false;
    bool m_leftFoldsCase = false;
    bool m_rightFoldsCase = false;
    std::optional<qint64> m_listedFileCount;
    std::optional<qint64> m_pairedRowCount;
    // A side listed in one go answers its folders from here.
    std::optional<CompareSideTree> m_leftTree;
    std::optional<CompareSideTree> m_rightTree;

    std::deque<QList<CompareItemPtr>> m_ready;
    std::optional<Visit> m_pendingVisit;
    // The keys of the visit under way that are not yet taken.
    QStringList m_currentKeys;
    QList<Level> m_levels;
    std::unordered_map<QString, QCoro::Task<Listing>> m_listings;
    int m_listingsStarted = 0;
    QList<FailedListing> m_failed;
};
