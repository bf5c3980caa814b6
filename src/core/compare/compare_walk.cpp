#include "core/compare/compare_walk.h"

#include "core/files/folder_listing.h"

#include <QSet>

#include <memory>

namespace {

QString walkRootOf(QString path) {
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString listingKey(bool left, const QString &path) {
    return (left ? QStringLiteral("L") : QStringLiteral("R")) + path;
}

// The entries by ID, in listing order; a repeated ID takes the place of the earlier entry.
QList<CompactFileItem> uniqueById(const QList<CompactFileItem> &entries) {
    QList<CompactFileItem> unique;
    unique.reserve(entries.size());
    QHash<QString, qsizetype> positions;
    positions.reserve(entries.size());
    for (const CompactFileItem &entry : entries) {
        const auto found = positions.constFind(entry.ID);
        if (found != positions.constEnd()) {
            unique[*found] = entry;
            continue;
        }
        positions.insert(entry.ID, unique.size());
        unique.append(entry);
    }
    return unique;
}

// Folders by name in first-seen order; a later folder of the same name replaces the earlier.
struct NamedFolders {
    QStringList order;
    QHash<QString, CompactFileItem> byName;

    void put(const CompactFileItem &folder) {
        if (!byName.contains(folder.Name))
            order.append(folder.Name);
        byName.insert(folder.Name, folder);
    }
};

} // namespace

CompareWalk::CompareWalk(Sides sides, std::optional<QString> leftPath,
                         std::optional<QString> rightPath, std::optional<QString> hashType,
                         int listingsAhead, std::optional<ConnectionInfo> connection,
                         AppContext *context)
    : m_sides(std::move(sides))
    , m_hashType(std::move(hashType))
    , m_listingsAhead(qMax(1, listingsAhead))
    , m_connection(std::move(connection))
    , m_context(context)
    , m_token(ListingCancelToken::create()) {
    m_sides.leftRoot = walkRootOf(m_sides.leftRoot);
    m_sides.rightRoot = walkRootOf(m_sides.rightRoot);
    m_pendingVisit = Visit{std::move(leftPath), std::move(rightPath)};
}

CompareWalk::~CompareWalk() {
    // Listings still under way drop their answers and try no more; their tasks end on their own.
    m_token.cancel();
}

void CompareWalk::cancel() {
    m_token.cancel();
    m_ready.clear();
}

QString CompareWalk::listedRoot(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString CompareWalk::nameBelowRoot(const QString &path, const QString &root) {
    const QString base = walkRootOf(root);
    QString name = path;
    if (!base.isEmpty()) {
        if (walkRootOf(name) == base)
            name.clear();
        else if (walkRootOf(name).startsWith(base + QLatin1Char('/')))
            name = walkRootOf(name).mid(base.size() + 1);
    }
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name;
}

QList<CompareItemPtr>
CompareWalk::compareLevel(const std::optional<QList<CompactFileItem>> &leftListing,
                          const std::optional<QList<CompactFileItem>> &rightListing,
                          const QString &leftRoot, const QString &rightRoot,
                          QList<LevelFolder> &folders) {
    const QList<CompactFileItem> left =
        leftListing ? uniqueById(*leftListing) : QList<CompactFileItem>();
    const QList<CompactFileItem> right =
        rightListing ? uniqueById(*rightListing) : QList<CompactFileItem>();

    // The right side's files by name, in listing order.
    QHash<QString, QList<qsizetype>> rightFiles;
    for (qsizetype i = 0; i < right.size(); ++i)
        if (!right.at(i).IsDir)
            rightFiles[right.at(i).Name].append(i);

    QList<CompareItemPtr> rows;
    rows.reserve(qMax(left.size(), right.size()));
    NamedFolders leftFolders;
    QSet<QString> leftFileNames;
    for (const CompactFileItem &entry : left) {
        if (entry.IsDir) {
            leftFolders.put(entry);
            continue;
        }
        leftFileNames.insert(entry.Name);
        const auto namesakes = rightFiles.constFind(entry.Name);
        if (namesakes == rightFiles.constEnd()) {
            rows.append(CompareItem::make(entry, std::nullopt));
            continue;
        }
        // Several namesakes on the right (a server that allows them) can give a file two rows:
        // one against a file of another size, one against a file of its own size.
        const CompactFileItem *differentSize = nullptr;
        const CompactFileItem *sameSize = nullptr;
        for (qsizetype index : *namesakes) {
            const CompactFileItem &candidate = right.at(index);
            if (candidate.Size != entry.Size && !differentSize)
                differentSize = &candidate;
            if (candidate.Size == entry.Size && !sameSize)
                sameSize = &candidate;
        }
        if (differentSize)
            rows.append(CompareItem::make(entry, *differentSize));
        if (sameSize)
            rows.append(CompareItem::make(entry, *sameSize));
    }
    NamedFolders rightFolders;
    for (const CompactFileItem &entry : right) {
        if (entry.IsDir)
            rightFolders.put(entry);
        else if (!leftFileNames.contains(entry.Name))
            rows.append(CompareItem::make(std::nullopt, entry));
    }

    QStringList names = leftFolders.order;
    for (const QString &name : rightFolders.order)
        if (!leftFolders.byName.contains(name))
            names.append(name);
    for (const QString &name : names) {
        LevelFolder folder;
        if (const auto found = leftFolders.byName.constFind(name);
            found != leftFolders.byName.constEnd()) {
            folder.left = *found;
            folder.left->Name = nameBelowRoot(found->Path, leftRoot);
        }
        if (const auto found = rightFolders.byName.constFind(name);
            found != rightFolders.byName.constEnd()) {
            folder.right = *found;
            folder.right->Name = nameBelowRoot(found->Path, rightRoot);
        }
        folders.append(folder);
    }
    return rows;
}

QCoro::Task<CompareWalk::Listing> CompareWalk::listFolder(QString remote, QString path,
                                                          std::optional<QString> hashType,
                                                          ListingCancelToken token,
                                                          std::optional<ConnectionInfo> connection,
                                                          AppContext *context) {
    FileItemPtr folder = FileItem::make(true, QString(), QString(), QString(), path, -1);
    folder->Remote = remote;
    FetchChildOptions options;
    options.hashType = hashType;
    options.cancel = token;
    options.connection = connection;
    options.context = context;
    auto failure = std::make_shared<QString>();
    options.failure = failure;
    auto task = fetchChildFileItems(folder, false, options);
    const QList<FileItemPtr> items = co_await std::move(task);
    Listing listing;
    if (!failure->isEmpty()) {
        listing.failed = true;
        listing.error = *failure;
    }
    listing.entries.reserve(items.size());
    for (const FileItemPtr &item : items)
        listing.entries.append(CompactFileItem::fromFileItem(*item, path));
    co_return listing;
}

QStringList CompareWalk::upcomingListings(int limit) const {
    QStringList keys = m_currentKeys;
    const auto addVisit = [&keys](const std::optional<CompactFileItem> &left,
                                  const std::optional<CompactFileItem> &right) {
        if (left)
            keys.append(listingKey(true, left->Path));
        if (right)
            keys.append(listingKey(false, right->Path));
    };
    if (m_pendingVisit) {
        if (m_pendingVisit->leftPath)
            keys.append(listingKey(true, *m_pendingVisit->leftPath));
        if (m_pendingVisit->rightPath)
            keys.append(listingKey(false, *m_pendingVisit->rightPath));
    }
    for (auto level = m_levels.crbegin(); level != m_levels.crend() && keys.size() < limit;
         ++level) {
        for (qsizetype i = level->next; i < level->folders.size() && keys.size() < limit; ++i)
            addVisit(level->folders.at(i).left, level->folders.at(i).right);
    }
    return keys;
}

void CompareWalk::startListing(const QString &key) {
    const bool left = key.startsWith(QLatin1Char('L'));
    auto task = listFolder(left ? m_sides.leftRemote : m_sides.rightRemote, key.mid(1), m_hashType,
                           m_token, m_connection, m_context);
    m_listings.emplace(key, std::move(task));
    ++m_listingsStarted;
}

void CompareWalk::listAhead() {
    if (isCancelled())
        return;
    for (const QString &key : upcomingListings(m_listingsAhead)) {
        if (int(m_listings.size()) >= m_listingsAhead)
            break;
        if (m_listings.find(key) == m_listings.end())
            startListing(key);
    }
}

QCoro::Task<std::optional<CompareWalk::Listing>> CompareWalk::awaitListing(bool left,
                                                                           QString path) {
    const QString key = listingKey(left, path);
    m_currentKeys.removeOne(key);
    // The one needed now comes first, whatever runs ahead.
    if (m_listings.find(key) == m_listings.end())
        startListing(key);
    listAhead();
    auto found = m_listings.find(key);
    QCoro::Task<Listing> task = std::move(found->second);
    m_listings.erase(found);
    Listing listing = co_await std::move(task);
    if (isCancelled())
        co_return std::nullopt;
    if (listing.failed)
        m_failed.append({left ? m_sides.leftRemote : m_sides.rightRemote, path, listing.error});
    co_return listing;
}

QCoro::Task<> CompareWalk::visit(Visit visit) {
    m_currentKeys.clear();
    if (visit.leftPath)
        m_currentKeys.append(listingKey(true, *visit.leftPath));
    if (visit.rightPath)
        m_currentKeys.append(listingKey(false, *visit.rightPath));

    std::optional<QList<CompactFileItem>> left;
    std::optional<QList<CompactFileItem>> right;
    if (visit.leftPath) {
        auto task = awaitListing(true, *visit.leftPath);
        std::optional<Listing> listing = co_await std::move(task);
        if (!listing)
            co_return;
        left = std::move(listing->entries);
    }
    if (visit.rightPath) {
        auto task = awaitListing(false, *visit.rightPath);
        std::optional<Listing> listing = co_await std::move(task);
        if (!listing)
            co_return;
        right = std::move(listing->entries);
    }
    Level level;
    QList<CompareItemPtr> rows =
        compareLevel(left, right, m_sides.leftRoot, m_sides.rightRoot, level.folders);
    if (!rows.isEmpty())
        m_ready.push_back(std::move(rows));
    if (!level.folders.isEmpty())
        m_levels.append(std::move(level));
    listAhead();
}

QCoro::Task<std::optional<QList<CompareItemPtr>>> CompareWalk::next() {
    while (true) {
        if (isCancelled())
            co_return std::nullopt;
        if (!m_ready.empty()) {
            QList<CompareItemPtr> batch = std::move(m_ready.front());
            m_ready.pop_front();
            co_return batch;
        }
        if (m_pendingVisit) {
            Visit pending = *m_pendingVisit;
            m_pendingVisit.reset();
            auto task = visit(pending);
            co_await std::move(task);
            continue;
        }
        if (m_levels.isEmpty())
            co_return std::nullopt;
        Level &top = m_levels.last();
        if (top.next >= top.folders.size()) {
            m_levels.removeLast();
            continue;
        }
        const LevelFolder folder = top.folders.at(top.next++);
        // The folder's row first; its subtree is listed when the next batch is asked for.
        m_pendingVisit =
            Visit{folder.left ? std::optional<QString>(folder.left->Path) : std::nullopt,
                  folder.right ? std::optional<QString>(folder.right->Path) : std::nullopt};
        m_ready.push_back({CompareItem::make(folder.left, folder.right, true)});
    }
}
