#include "core/compare/compare_walk.h"

#include "core/base/app_log.h"
#include "core/compare/compare_actions.h"
#include "core/compare/compare_listing_answer.h"
#include "core/compare/compare_name_key.h"
#include "core/files/folder_listing.h"
#include "core/files/listing_reader.h"
#include "core/platform/freed_memory.h"
#include "core/rc/api.h"
#include "core/rc/stoppable_answer_sink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <memory>
#include <vector>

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

QString leafOf(const QString &path) {
    return path.section(QLatin1Char('/'), -1);
}

// Reading and pairing large listings runs here: the two sides of a comparison are read side by
// side, and the window's thread only receives the rows.
QThreadPool &compareWorkers() {
    static QThreadPool pool;
    [[maybe_unused]] static const bool setUp = [] {
        // Two sides read as their answers arrive, then their pairing; a reader of a walk that was
        // just stopped may still be on its way out.
        pool.setMaxThreadCount(4);
        return true;
    }();
    return pool;
}

template <typename T, typename Work> QFuture<T> runOnWorker(Work work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    auto job = std::make_shared<std::optional<Work>>(std::move(work));
    compareWorkers().start([promise, job] {
        promise->addResult((**job)());
        // The work's captures (a listing's bytes, the trees) are freed here, not on the window's
        // thread.
        job->reset();
        promise->finish();
    });
    return future;
}

// The entries by ID, in listing order; a repeated ID takes the place of the earlier entry. A
// listing without repeats (nearly every one) is returned as it is, without copying its entries.
QList<CompactFileItem> uniqueById(const QList<CompactFileItem> &entries) {
    QList<CompactFileItem> unique;
    bool repeats = false;
    QHash<QString, qsizetype> positions;
    positions.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const CompactFileItem &entry = entries.at(i);
        // A name that is not UTF-8 is listed like its valid look-alike: both are kept.
        const QString id = entry.nameNotUtf8 ? QLatin1Char('\0') + entry.ID : entry.ID;
        const auto found = positions.constFind(id);
        if (found != positions.constEnd()) {
            if (!repeats) {
                unique = entries.first(i);
                repeats = true;
            }
            unique[*found] = entry;
            continue;
        }
        positions.insert(id, repeats ? unique.size() : i);
        if (repeats)
            unique.append(entry);
    }
    return repeats ? unique : entries;
}

// Marks the files whose valid name the folder also lists for a name that is not UTF-8. A folder
// without such names (nearly every one) is returned as it is.
QList<CompactFileItem> markedLookAlikes(QList<CompactFileItem> entries) {
    QSet<QString> notUtf8;
    for (const CompactFileItem &entry : std::as_const(entries))
        if (entry.nameNotUtf8 && !entry.IsDir)
            notUtf8.insert(entry.Name);
    if (notUtf8.isEmpty())
        return entries;
    for (CompactFileItem &entry : entries)
        if (!entry.nameNotUtf8 && !entry.IsDir && notUtf8.contains(entry.Name))
            entry.sharesNameWithNotUtf8 = true;
    return entries;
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

struct CompareWalk::Shared {
    ListingCancelToken token;
    QPromise<void> wake;
    bool woken = false;
    int pending = 0;
    std::optional<SideListing> left;
    std::optional<SideListing> right;
    bool leftCaseInsensitive = false;
    bool rightCaseInsensitive = false;

    explicit Shared(ListingCancelToken cancel)
        : token(std::move(cancel)) {
        wake.start();
    }
    void wakeUp() {
        if (woken)
            return;
        woken = true;
        wake.finish();
    }
    void done() {
        if (--pending <= 0)
            wakeUp();
    }
};

namespace {

using WalkShared = std::shared_ptr<CompareWalk::Shared>;

// Takes one side's answer as it arrives, on the thread that receives it (never the window's): a
// worker reads it into the side's tree meanwhile, so the tree is ready about when the last byte
// is in, and the window's thread neither hands bytes over nor holds the intake back while it
// paints.
class SideFeed : public API::AnswerSink, public StoppableAnswerSink {
public:
    SideFeed(WalkShared shared, QString root)
        : m_shared(std::move(shared))
        , m_root(std::move(root))
        , m_stream(std::make_shared<ListingStream>()) {
        m_stream->markNotUtf8Escapes();
    }
    SideFeed(const SideFeed &) = delete;
    SideFeed &operator=(const SideFeed &) = delete;

    ~SideFeed() override {
        if (!m_finished)
            m_stream->abandon();
    }

    bool takesPiecesOnAnyThread() const override { return true; }

    // The reader met what it cannot read (or the walk was stopped): the rest is not wanted.
    bool wantsNoMore() const override { return m_stream && m_stream->isAbandoned(); }
    qint64 backlog() const override { return m_stream ? m_stream->queuedBytes() : 0; }

    // Why the reader stopped, once it has (the walk asks after a request that ended early).
    QFuture<CompareWalk::SideListing> result() const { return m_future; }

    // One call at a time, never after the request has given its answer back.
    void write(QByteArray piece) override {
        if (!m_reading)
            startReading();
        // A cancelled walk frees its reader at once instead of when rclone's answer ends.
        if (m_shared->token.isCancelled())
            m_stream->abandon();
        m_stream->append(std::move(piece));
    }

    // The side's tree, or the reason it could not be read, once the last byte is in.
    QFuture<CompareWalk::SideListing> finish() {
        if (!m_reading)
            startReading();
        m_finished = true;
        m_stream->finish();
        return m_future;
    }

private:
    // The worker starts with the first byte: until then rclone builds its answer, and a walk
    // stopped meanwhile holds no worker.
    void startReading() {
        m_reading = true;
        m_future = runOnWorker<CompareWalk::SideListing>([stream = m_stream, root = m_root] {
            CompareWalk::SideListing result;
            try {
                result.tree = readCompareSide(*stream, root);
            } catch (const ListingAbandoned &) {
                result.error = QStringLiteral("cancelled");
            } catch (const std::exception &error) {
                result.error = QString::fromUtf8(error.what());
            }
            // Bytes still coming after a failure are dropped as they arrive.
            stream->abandon();
            // What a large answer that failed took (the tree so far) goes back to the system.
            if (!result.error.isEmpty())
                releaseFreedMemory();
            return result;
        });
    }

    WalkShared m_shared;
    QString m_root;
    const std::shared_ptr<ListingStream> m_stream;
    QFuture<CompareWalk::SideListing> m_future;
    bool m_reading = false;
    bool m_finished = false;
};

// One side in one request: every entry below the root, read into a tree off the window's thread.
// Hashes are asked only when the walk compares them.
QCoro::Task<> listSideInOneGo(WalkShared shared, bool left, QString remote, QString root,
                              std::optional<QString> hashType,
                              std::optional<ConnectionInfo> connection) {
    nlohmann::ordered_json opt = folder_listing::listOptions(false, false, hashType);
    opt["recurse"] = true;
    // The compare shows no types: rclone need not look them up.
    opt["noMimeType"] = true;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["fs"] = API::prepareFs(remote).toStdString();
    body["remote"] = root.toStdString();
    body["opt"] = std::move(opt);
    SideFeed feed(shared, root);
    API::RequestOptions options;
    options.connection = connection;
    options.headTimeLimit = false;
    options.sink = &feed;
    QElapsedTimer timer;
    timer.start();
    auto request = API::post(QStringLiteral("operations/list"), body, options);
    API::Reply reply = co_await std::move(request);
    const qint64 answeredMs = timer.elapsed();
    CompareWalk::SideListing listing;
    if (shared->token.isCancelled()) {
        listing.error = QStringLiteral("cancelled");
    } else if (!reply.answered() && feed.wantsNoMore()) {
        // The reader ended the request early: its reason is the side's.
        QFuture<CompareWalk::SideListing> parsed = feed.result();
        listing = co_await parsed;
    } else if (!reply.answered()) {
        listing.error = reply.error;
    } else if (reply.status != 200) {
        listing.error = API::failureText(reply);
    } else {
        QFuture<CompareWalk::SideListing> parsed = feed.finish();
        listing = co_await parsed;
    }
    // Where a slow compare's time went: rclone's answer, or reading it.
    appLogDebug(QStringLiteral("Compare: %1 side answered after %2 ms, read after %3 ms")
                    .arg(left ? QStringLiteral("left") : QStringLiteral("right"))
                    .arg(answeredMs)
                    .arg(timer.elapsed()));
    (left ? shared->left : shared->right) = std::move(listing);
    shared->done();
}

// Whether a side's remote says names differing only in case are one file.
QCoro::Task<> readCaseRule(WalkShared shared, bool left, QString remote,
                           std::optional<ConnectionInfo> connection) {
    auto request = API::getFsInfo(remote, connection);
    const std::optional<RemoteFsInfo> info = co_await std::move(request);
    const bool insensitive =
        info && info->features && info->features->value(QStringLiteral("CaseInsensitive"), false);
    (left ? shared->leftCaseInsensitive : shared->rightCaseInsensitive) = insensitive;
    shared->done();
}

} // namespace

CompareWalk::CompareWalk(Sides sides, std::optional<QString> leftPath,
                         std::optional<QString> rightPath, std::optional<QString> hashType,
                         int listingsAhead, std::optional<ConnectionInfo> connection,
                         AppContext *context, ListingMode mode)
    : m_sides(std::move(sides))
    , m_hashType(std::move(hashType))
    , m_listingsAhead(qMax(1, listingsAhead))
    , m_connection(std::move(connection))
    , m_context(context)
    , m_mode(mode)
    , m_token(ListingCancelToken::create())
    , m_shared(std::make_shared<Shared>(m_token)) {
    m_pendingVisit = Visit{leftPath, rightPath, leftPath.value_or(listedRoot(m_sides.leftRoot)),
                           rightPath.value_or(listedRoot(m_sides.rightRoot))};
    m_sides.leftRoot = walkRootOf(m_sides.leftRoot);
    m_sides.rightRoot = walkRootOf(m_sides.rightRoot);
}

CompareWalk::~CompareWalk() {
    // Listings still under way drop their answers and try no more; their tasks end on their own.
    m_token.cancel();
    m_shared->wakeUp();
}

void CompareWalk::cancel() {
    m_token.cancel();
    m_ready.clear();
    // A walk waiting for its listings ends now, not when they arrive.
    m_shared->wakeUp();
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
                          QList<LevelFolder> &folders, bool foldCase, const QString &leftFolder,
                          const QString &rightFolder) {
    // The rows share their entries where these lists keep them.
    const auto leftOwner = std::make_shared<const QList<CompactFileItem>>(
        leftListing ? markedLookAlikes(uniqueById(*leftListing)) : QList<CompactFileItem>());
    const auto rightOwner = std::make_shared<const QList<CompactFileItem>>(
        rightListing ? markedLookAlikes(uniqueById(*rightListing)) : QList<CompactFileItem>());
    const QList<CompactFileItem> &left = *leftOwner;
    const QList<CompactFileItem> &right = *rightOwner;
    const auto leftEntry = [&](qsizetype index) {
        return SideEntry(std::shared_ptr<const CompactFileItem>(leftOwner, &left.at(index)));
    };
    const auto rightEntry = [&](qsizetype index) {
        return SideEntry(std::shared_ptr<const CompactFileItem>(rightOwner, &right.at(index)));
    };

    // Files by the form their names are paired in, in listing order.
    QList<QString> leftKeys(left.size());
    QHash<QString, qsizetype> leftFileByKey;
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (left.at(i).IsDir)
            continue;
        leftKeys[i] = CompareNameKey::of(left.at(i).Name, foldCase);
        leftFileByKey.insert(leftKeys.at(i), i);
    }
    // Right files by key: the first of each key, and each file's next namesake in listing order
    // (a list per key would cost an allocation per file).
    struct Namesakes {
        qsizetype first = -1;
        qsizetype last = -1;
    };
    QHash<QString, Namesakes> rightFiles;
    rightFiles.reserve(right.size());
    QList<qsizetype> nextNamesake(right.size(), -1);
    for (qsizetype i = 0; i < right.size(); ++i) {
        if (right.at(i).IsDir)
            continue;
        Namesakes &namesakes = rightFiles[CompareNameKey::of(right.at(i).Name, foldCase)];
        if (namesakes.last >= 0)
            nextNamesake[namesakes.last] = i;
        else
            namesakes.first = i;
        namesakes.last = i;
    }

    // A left file is matched against the right files of exactly its name; one without any takes
    // those of another spelling that no exact match took. Several namesakes on the right (a
    // server that allows them) can give a file two rows: one against a file of another size, one
    // against a file of its own size.
    struct Match {
        qsizetype differentSize = -1;
        qsizetype sameSize = -1;
    };
    QList<Match> matches(left.size());
    QList<bool> rightTaken(right.size(), false);
    const auto match = [&](qsizetype index, bool exactOnly) {
        const CompactFileItem &entry = left.at(index);
        const auto namesakes = rightFiles.constFind(leftKeys.at(index));
        if (namesakes == rightFiles.constEnd())
            return false;
        Match &found = matches[index];
        for (qsizetype candidate = namesakes->first; candidate >= 0;
             candidate = nextNamesake.at(candidate)) {
            const CompactFileItem &other = right.at(candidate);
            if (exactOnly ? other.Name != entry.Name : rightTaken.at(candidate))
                continue;
            // A name that is not UTF-8 is not the valid name it is listed as.
            if (other.nameNotUtf8 != entry.nameNotUtf8)
                continue;
            if (other.Size != entry.Size && found.differentSize < 0)
                found.differentSize = candidate;
            if (other.Size == entry.Size && found.sameSize < 0)
                found.sameSize = candidate;
        }
        for (qsizetype taken : {found.differentSize, found.sameSize})
            if (taken >= 0)
                rightTaken[taken] = true;
        return found.differentSize >= 0 || found.sameSize >= 0;
    };
    QList<qsizetype> inexact;
    for (qsizetype i = 0; i < left.size(); ++i)
        if (!left.at(i).IsDir && !match(i, true))
            inexact.append(i);
    for (qsizetype i : inexact)
        match(i, false);

    // The level's rows live in one block, each shared through its own pointer: one allocation
    // for a folder of files instead of one per row.
    qsizetype rowCount = 0;
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (left.at(i).IsDir)
            continue;
        const Match &found = matches.at(i);
        rowCount += qMax(1, int(found.differentSize >= 0) + int(found.sameSize >= 0));
    }
    for (qsizetype i = 0; i < right.size(); ++i)
        if (!right.at(i).IsDir && !rightTaken.at(i))
            ++rowCount;
    auto block = std::make_shared<std::vector<CompareItem>>();
    block->reserve(std::size_t(rowCount));
    const auto add = [&](SideEntry leftSide, SideEntry rightSide) -> CompareItem & {
        CompareItem &row = block->emplace_back(std::move(leftSide), std::move(rightSide));
        row.hasFolders = true;
        row.leftFolder = leftFolder;
        row.rightFolder = rightFolder;
        return row;
    };
    NamedFolders leftFolders;
    for (qsizetype i = 0; i < left.size(); ++i) {
        const CompactFileItem &entry = left.at(i);
        if (entry.IsDir) {
            leftFolders.put(entry);
            continue;
        }
        const Match &found = matches.at(i);
        if (found.differentSize >= 0)
            add(leftEntry(i), rightEntry(found.differentSize));
        if (found.sameSize >= 0)
            add(leftEntry(i), rightEntry(found.sameSize));
        if (found.differentSize < 0 && found.sameSize < 0) {
            CompareItem &row = add(leftEntry(i), std::nullopt);
            if (const auto other = rightFiles.constFind(leftKeys.at(i));
                other != rightFiles.constEnd())
                row.otherSideSpelling = right.at(other->first).Name;
        }
    }
    NamedFolders rightFolders;
    for (qsizetype i = 0; i < right.size(); ++i) {
        const CompactFileItem &entry = right.at(i);
        if (entry.IsDir) {
            rightFolders.put(entry);
            continue;
        }
        if (rightTaken.at(i))
            continue;
        CompareItem &row = add(std::nullopt, rightEntry(i));
        if (const auto other = leftFileByKey.constFind(CompareNameKey::of(entry.Name, foldCase));
            other != leftFileByKey.constEnd())
            row.otherSideSpelling = left.at(*other).Name;
    }
    Q_ASSERT(qsizetype(block->size()) == rowCount);
    QList<CompareItemPtr> rows;
    rows.reserve(rowCount);
    for (CompareItem &row : *block)
        rows.append(CompareItemPtr(block, &row));

    // Folders pair by the same rules: the exact name first, else one of another spelling.
    QHash<QString, QStringList> rightFolderKeys;
    for (const QString &name : rightFolders.order)
        rightFolderKeys[CompareNameKey::of(name, foldCase)].append(name);
    QSet<QString> rightFolderTaken;
    const auto named = [](CompactFileItem folder, const QString &root) {
        folder.Name = nameBelowRoot(folder.Path, root);
        return folder;
    };
    for (const QString &name : leftFolders.order) {
        LevelFolder folder;
        folder.left = named(leftFolders.byName.value(name), leftRoot);
        QString partner;
        if (rightFolders.byName.contains(name) && !rightFolderTaken.contains(name)) {
            partner = name;
        } else {
            for (const QString &candidate :
                 rightFolderKeys.value(CompareNameKey::of(name, foldCase))) {
                if (!rightFolderTaken.contains(candidate)) {
                    partner = candidate;
                    break;
                }
            }
        }
        if (!partner.isNull()) {
            rightFolderTaken.insert(partner);
            folder.right = named(rightFolders.byName.value(partner), rightRoot);
        }
        folders.append(folder);
    }
    for (const QString &name : rightFolders.order) {
        if (rightFolderTaken.contains(name))
            continue;
        LevelFolder folder;
        folder.right = named(rightFolders.byName.value(name), rightRoot);
        folders.append(folder);
    }
    return rows;
}

CompareWalk::Visit CompareWalk::childVisit(const Level &level, const LevelFolder &folder) {
    Visit visit;
    // A folder only one side has would be made on the other side under the same name.
    if (folder.left) {
        visit.leftPath = folder.left->Path;
        visit.leftFolder = folder.left->Path;
    } else {
        visit.leftFolder = CompareActions::joinedPath(level.leftFolder, leafOf(folder.right->Path));
    }
    if (folder.right) {
        visit.rightPath = folder.right->Path;
        visit.rightFolder = folder.right->Path;
    } else {
        visit.rightFolder =
            CompareActions::joinedPath(level.rightFolder, leafOf(folder.left->Path));
    }
    return visit;
}

namespace {

struct PairingInput {
    std::optional<CompareSideTree> left;
    std::optional<CompareSideTree> right;
};

} // namespace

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

bool CompareWalk::listsFolders(bool left) const {
    return !(left ? m_leftTree : m_rightTree).has_value();
}

QCoro::Task<> CompareWalk::prepare() {
    const Visit root = *m_pendingVisit;
    const bool inOneGo = m_mode == ListingMode::recursive;
    WalkShared shared = m_shared;
    shared->pending = (root.leftPath ? 1 : 0) + (root.rightPath ? 1 : 0);
    if (inOneGo)
        shared->pending *= 2;
    if (shared->pending == 0)
        co_return;
    if (root.leftPath) {
        readCaseRule(shared, true, m_sides.leftRemote, m_connection);
        if (inOneGo) {
            listSideInOneGo(shared, true, m_sides.leftRemote, *root.leftPath, m_hashType,
                            m_connection);
            ++m_listingsStarted;
        }
    }
    if (root.rightPath) {
        readCaseRule(shared, false, m_sides.rightRemote, m_connection);
        if (inOneGo) {
            listSideInOneGo(shared, false, m_sides.rightRemote, *root.rightPath, m_hashType,
                            m_connection);
            ++m_listingsStarted;
        }
    }
    QFuture<void> woken = shared->wake.future();
    co_await woken;
    if (isCancelled())
        co_return;
    m_leftFoldsCase = shared->leftCaseInsensitive;
    m_rightFoldsCase = shared->rightCaseInsensitive;
    m_foldCase = m_leftFoldsCase && m_rightFoldsCase;
    if (!inOneGo)
        co_return;
    for (const bool left : {true, false}) {
        std::optional<SideListing> &listing = left ? shared->left : shared->right;
        if (!listing)
            continue;
        if (listing->tree) {
            (left ? m_leftTree : m_rightTree) = std::move(listing->tree);
        } else {
            // The side is walked folder by folder: what cannot be read shows where it is.
            appLogInfo(QStringLiteral("Compare: %1 listed folder by folder: %2")
                           .arg(left ? m_sides.leftRemote : m_sides.rightRemote, listing->error));
        }
        listing.reset();
    }
    const bool leftReady = !root.leftPath || m_leftTree;
    const bool rightReady = !root.rightPath || m_rightTree;
    if (!leftReady || !rightReady)
        co_return;
    m_listedFileCount =
        (m_leftTree ? m_leftTree->fileCount() : 0) + (m_rightTree ? m_rightTree->fileCount() : 0);

    // Both sides are in: the whole walk is paired away from the window's thread.
    auto input = std::make_shared<PairingInput>();
    input->left = std::move(m_leftTree);
    input->right = std::move(m_rightTree);
    m_leftTree.reset();
    m_rightTree.reset();
    const Sides sides = m_sides;
    const bool foldCase = m_foldCase;
    const ListingCancelToken token = m_token;
    QFuture<std::deque<QList<CompareItemPtr>>> pairing =
        runOnWorker<std::deque<QList<CompareItemPtr>>>([input, root, sides, foldCase, token] {
            std::deque<QList<CompareItemPtr>> batches;
            QList<Level> levels;
            const auto visitLevel = [&](const Visit &visit) {
                std::optional<QList<CompactFileItem>> left;
                std::optional<QList<CompactFileItem>> right;
                if (visit.leftPath)
                    left = input->left->folder(*visit.leftPath);
                if (visit.rightPath)
                    right = input->right->folder(*visit.rightPath);
                Level level;
                level.leftFolder = visit.leftFolder;
                level.rightFolder = visit.rightFolder;
                QList<CompareItemPtr> rows =
                    compareLevel(left, right, sides.leftRoot, sides.rightRoot, level.folders,
                                 foldCase, visit.leftFolder, visit.rightFolder);
                if (!rows.isEmpty())
                    batches.push_back(std::move(rows));
                if (!level.folders.isEmpty())
                    levels.append(std::move(level));
            };
            visitLevel(root);
            while (!levels.isEmpty()) {
                if (token.isCancelled())
                    return std::deque<QList<CompareItemPtr>>();
                Level &top = levels.last();
                if (top.next >= top.folders.size()) {
                    levels.removeLast();
                    continue;
                }
                const LevelFolder folder = top.folders.at(top.next++);
                const Visit child = childVisit(top, folder);
                CompareItemPtr row = CompareItem::make(folder.left, folder.right, true);
                row->hasFolders = true;
                row->leftFolder = top.leftFolder;
                row->rightFolder = top.rightFolder;
                batches.push_back({std::move(row)});
                visitLevel(child);
            }
            // The trees go with this thread.
            input->left.reset();
            input->right.reset();
            return batches;
        });
    std::deque<QList<CompareItemPtr>> batches = co_await pairing;
    if (isCancelled())
        co_return;
    qint64 rows = 0;
    for (const QList<CompareItemPtr> &batch : batches)
        rows += batch.size();
    m_pairedRowCount = rows;
    m_ready = std::move(batches);
    m_pendingVisit.reset();
}

QStringList CompareWalk::upcomingListings(int limit) const {
    QStringList keys = m_currentKeys;
    const auto add = [&keys, this](bool left, const std::optional<QString> &path) {
        if (path && listsFolders(left))
            keys.append(listingKey(left, *path));
    };
    if (m_pendingVisit) {
        add(true, m_pendingVisit->leftPath);
        add(false, m_pendingVisit->rightPath);
    }
    for (auto level = m_levels.crbegin(); level != m_levels.crend() && keys.size() < limit;
         ++level) {
        for (qsizetype i = level->next; i < level->folders.size() && keys.size() < limit; ++i) {
            const LevelFolder &folder = level->folders.at(i);
            add(true, folder.left ? std::optional<QString>(folder.left->Path) : std::nullopt);
            add(false, folder.right ? std::optional<QString>(folder.right->Path) : std::nullopt);
        }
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
    if (!listsFolders(left)) {
        Listing listing;
        listing.entries = (left ? m_leftTree : m_rightTree)->folder(path);
        co_return listing;
    }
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
    if (visit.leftPath && listsFolders(true))
        m_currentKeys.append(listingKey(true, *visit.leftPath));
    if (visit.rightPath && listsFolders(false))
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
    level.leftFolder = visit.leftFolder;
    level.rightFolder = visit.rightFolder;
    QList<CompareItemPtr> rows =
        compareLevel(left, right, m_sides.leftRoot, m_sides.rightRoot, level.folders, m_foldCase,
                     visit.leftFolder, visit.rightFolder);
    if (!rows.isEmpty())
        m_ready.push_back(std::move(rows));
    if (!level.folders.isEmpty())
        m_levels.append(std::move(level));
    listAhead();
}

QCoro::Task<std::optional<QList<CompareItemPtr>>> CompareWalk::next() {
    if (!m_prepared) {
        m_prepared = true;
        auto preparing = prepare();
        co_await std::move(preparing);
    }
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
        m_pendingVisit = childVisit(top, folder);
        CompareItemPtr row = CompareItem::make(folder.left, folder.right, true);
        row->hasFolders = true;
        row->leftFolder = top.leftFolder;
        row->rightFolder = top.rightFolder;
        m_ready.push_back({std::move(row)});
    }
}
