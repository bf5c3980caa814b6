#pragma once

#include "core/compare/compare_item.h"
#include "core/files/folder_listing_cancel_token.h"
#include "core/model/connection_info.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <optional>
#include <unordered_map>

class AppContext;

// One walk over two folder trees, one folder level at a time and depth first: each level's file
// rows come as one batch as soon as both sides are listed, then each folder row as a batch of its
// own, followed by that folder's whole subtree. A side that is absent (nullopt) is not listed.
//
// A few listings of the folders the walk reaches next run ahead of it, in the order the walk will
// need them; rows still come in the walk's order. Every walk has its own stop state: a walk that
// was cancelled stays cancelled, and its listings drop their answers.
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

    static constexpr int kDefaultListingsAhead = 8;

    CompareWalk(Sides sides, std::optional<QString> leftPath, std::optional<QString> rightPath,
                std::optional<QString> hashType, int listingsAhead,
                std::optional<ConnectionInfo> connection, AppContext *context);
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

    // The rows of one level from the two listings (either may be absent), in the engine's order;
    // the folders found are appended to folders, in the order they are to be walked.
    struct LevelFolder {
        std::optional<CompactFileItem> left;
        std::optional<CompactFileItem> right;
    };
    static QList<CompareItemPtr> compareLevel(const std::optional<QList<CompactFileItem>> &left,
                                              const std::optional<QList<CompactFileItem>> &right,
                                              const QString &leftRoot, const QString &rightRoot,
                                              QList<LevelFolder> &folders);
    // The folder's path below root, cut at a folder boundary.
    static QString nameBelowRoot(const QString &path, const QString &root);
    // A root as it is listed: without trailing "/" (rclone lists "a/" as an empty folder). A
    // leading "/" stays: on SFTP and FTP it means another folder.
    static QString listedRoot(QString path);

private:
    struct Listing {
        QList<CompactFileItem> entries;
        bool failed = false;
        QString error;
    };
    struct Visit {
        std::optional<QString> leftPath;
        std::optional<QString> rightPath;
    };
    struct Level {
        QList<LevelFolder> folders;
        qsizetype next = 0;
    };

    static QCoro::Task<Listing> listFolder(QString remote, QString path,
                                           std::optional<QString> hashType,
                                           ListingCancelToken token,
                                           std::optional<ConnectionInfo> connection,
                                           AppContext *context);

    QCoro::Task<> visit(Visit visit);
    QCoro::Task<std::optional<Listing>> awaitListing(bool left, QString path);
    // Keys ("L" or "R" and a path) of the listings the walk needs next, in order.
    QStringList upcomingListings(int limit) const;
    void startListing(const QString &key);
    void listAhead();

    Sides m_sides;
    std::optional<QString> m_hashType;
    int m_listingsAhead;
    std::optional<ConnectionInfo> m_connection;
    AppContext *m_context;
    ListingCancelToken m_token;

    std::deque<QList<CompareItemPtr>> m_ready;
    std::optional<Visit> m_pendingVisit;
    // The keys of the visit under way that are not yet taken.
    QStringList m_currentKeys;
    QList<Level> m_levels;
    std::unordered_map<QString, QCoro::Task<Listing>> m_listings;
    int m_listingsStarted = 0;
    QList<FailedListing> m_failed;
};
