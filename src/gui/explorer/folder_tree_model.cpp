/*
 * Keeps the folder tree as heap-allocated nodes under a hidden root and serves it to Qt views. A
 * listing enters through setChildren, which either queues it for insertion in chunks or merges it
 * into the rows already there; childrenInserted marks its completion either way. Apart from the
 * reset in setRoots, rows change through insertChildren and removeChildren, which keep the child
 * vectors, the cached row numbers and the lookup from object address to node in step. The queue of
 * waiting nodes holds bare pointers, so a node must leave it before it is destroyed.
 */
#include "gui/explorer/folder_tree_model.h"

#include "core/l10n/app_localizations.h"
#include "gui/explorer/explorer_icons.h"
#include "gui/widgets/theme.h"

#include <QIcon>
#include <QTimer>

#include <deque>

namespace {

QIcon folderIcon() {
    static const QIcon icon = [] {
        QIcon result;
        for (int size : {16, 20, 24, 32, 40})
            result.addPixmap(ExplorerIcons::tinted(QStringLiteral("folder_filled"),
                                                   ExplorerIcons::folderColor(), size));
        return result;
    }();
    return icon;
}

bool isBackendType(const QString &mimeType) {
    return !mimeType.isEmpty() && mimeType != QLatin1String("inode/directory");
}

} // namespace

FolderTreeModel::FolderTreeModel(QObject *parent)
    : QAbstractItemModel(parent)
    , m_chunkTimer(new QTimer(this)) {
    m_root.listed = true;
    m_chunkTimer->setSingleShot(true);
    // A zero interval fires once the event loop has handled what is waiting; insertNextChunks
    // restarts the timer as long as work remains.
    m_chunkTimer->setInterval(0);
    connect(m_chunkTimer, &QTimer::timeout, this, &FolderTreeModel::insertNextChunks);
}

FolderTreeModel::~FolderTreeModel() = default;

void FolderTreeModel::setRoots(const QList<FileItemPtr> &roots) {
    beginResetModel();
    // Both containers hold bare pointers to nodes, so they are emptied before the nodes go. A
    // chunk timer still running then finds an empty queue and does nothing.
    m_pendingNodes.clear();
    m_nodes.clear();
    m_root.children.clear();
    for (const FileItemPtr &item : roots) {
        auto node = std::make_unique<Node>();
        node->item = item;
        node->parent = &m_root;
        node->row = int(m_root.children.size());
        m_nodes.insert(item.get(), node.get());
        m_root.children.push_back(std::move(node));
    }
    endResetModel();
}

QList<FileItemPtr> FolderTreeModel::roots() const {
    QList<FileItemPtr> result;
    for (const auto &child : m_root.children)
        result.append(child->item);
    return result;
}

FolderTreeModel::Node *FolderTreeModel::nodeOf(const QModelIndex &index) const {
    if (!index.isValid())
        return const_cast<Node *>(&m_root);
    return static_cast<Node *>(index.internalPointer());
}

FolderTreeModel::Node *FolderTreeModel::nodeOf(const FileItem *item) const {
    return m_nodes.value(item, nullptr);
}

QModelIndex FolderTreeModel::indexOfNode(const Node *node) const {
    if (!node || node == &m_root)
        return {};
    return createIndex(node->row, 0, const_cast<Node *>(node));
}

FileItemPtr FolderTreeModel::itemAt(const QModelIndex &index) const {
    // nodeOf casts the index's internal pointer to a Node, which holds only for indexes this model
    // made.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return nodeOf(index)->item;
}

QModelIndex FolderTreeModel::indexOf(const FileItem *item) const {
    return indexOfNode(nodeOf(item));
}

// Sees inserted nodes only; a child still in pending is not found.
FileItemPtr FolderTreeModel::findByPathBreadthFirst(const QString &path) const {
    std::deque<const Node *> queue;
    queue.push_back(&m_root);
    while (!queue.empty()) {
        const Node *node = queue.front();
        queue.pop_front();
        if (node != &m_root && node->item->Path == path)
            return node->item;
        for (const auto &child : node->children)
            queue.push_back(child.get());
    }
    return nullptr;
}

FileItemPtr FolderTreeModel::childWithPath(const FileItemPtr &parent, const QString &path) const {
    const Node *node = parent ? nodeOf(parent.get()) : &m_root;
    if (!node)
        return nullptr;
    for (const auto &child : node->children)
        if (child->item->Path == path)
            return child->item;
    // A match here has no row yet: indexOf gives an invalid index for it until its chunk goes in
    // or insertPendingNow is called.
    for (const FileItemPtr &item : node->pending)
        if (item->Path == path)
            return item;
    return nullptr;
}

std::optional<QList<FileItemPtr>> FolderTreeModel::childrenOf(const FileItemPtr &item) const {
    const Node *node = nodeOf(item.get());
    if (!node || !node->listed)
        return std::nullopt;
    QList<FileItemPtr> result;
    result.reserve(int(node->children.size()) + node->pending.size());
    for (const auto &child : node->children)
        result.append(child->item);
    // Chunks leave the front of pending and are appended to children, so the two joined give the
    // listing order.
    result.append(node->pending);
    return result;
}

bool FolderTreeModel::isListed(const FileItemPtr &item) const {
    const Node *node = nodeOf(item.get());
    return node && node->listed;
}

bool FolderTreeModel::isLoading(const FileItemPtr &item) const {
    const Node *node = nodeOf(item.get());
    return node && node->loading;
}

void FolderTreeModel::setLoading(const FileItemPtr &item, bool loading) {
    Node *node = nodeOf(item.get());
    if (!node || node->loading == loading)
        return;
    node->loading = loading;
    nodeChanged(node);
}

void FolderTreeModel::setFailure(const FileItemPtr &item, const QString &reason) {
    Node *node = nodeOf(item.get());
    if (!node || node->failure == reason)
        return;
    node->failure = reason;
    nodeChanged(node);
}

bool FolderTreeModel::hasFailed(const FileItemPtr &item) const {
    const Node *node = nodeOf(item.get());
    return node && !node->failure.isEmpty();
}

void FolderTreeModel::nodeChanged(Node *node) {
    const QModelIndex index = indexOfNode(node);
    if (index.isValid())
        Q_EMIT dataChanged(index, index);
}

// indexOfNode relies on the cached row, so an insert or removal must renumber from the first
// shifted place.
void FolderTreeModel::renumber(Node *parent, int from) {
    for (int i = from; i < int(parent->children.size()); ++i)
        parent->children[size_t(i)]->row = i;
}

// Drops the whole subtree from the lookup and the queue. It must run before the nodes are erased,
// or both would keep dangling pointers.
void FolderTreeModel::forget(Node *node) {
    m_nodes.remove(node->item.get());
    m_pendingNodes.removeAll(node);
    for (const auto &child : node->children)
        forget(child.get());
}

// Both ends are inclusive and the range must not be empty. Removing 2 to 4 erases three nodes, and
// the one that was at row 5 becomes row 2.
void FolderTreeModel::removeChildren(Node *parent, int first, int last) {
    beginRemoveRows(indexOfNode(parent), first, last);
    for (int i = first; i <= last; ++i)
        forget(parent->children[size_t(i)].get());
    parent->children.erase(parent->children.begin() + first, parent->children.begin() + last + 1);
    renumber(parent, first);
    endRemoveRows();
}

void FolderTreeModel::insertChildren(Node *parent, int at, const QList<FileItemPtr> &items) {
    if (items.isEmpty())
        return;
    beginInsertRows(indexOfNode(parent), at, at + int(items.size()) - 1);
    std::vector<std::unique_ptr<Node>> fresh;
    fresh.reserve(size_t(items.size()));
    for (const FileItemPtr &item : items) {
        auto node = std::make_unique<Node>();
        node->item = item;
        node->parent = parent;
        m_nodes.insert(item.get(), node.get());
        fresh.push_back(std::move(node));
    }
    parent->children.insert(parent->children.begin() + at, std::make_move_iterator(fresh.begin()),
                            std::make_move_iterator(fresh.end()));
    // Rows must be right before endInsertRows, since views may ask for indexes as soon as it
    // signals.
    renumber(parent, at);
    endInsertRows();
}

void FolderTreeModel::queueChunks(Node *node, QList<FileItemPtr> items) {
    node->pending = std::move(items);
    if (node->pending.isEmpty())
        return;
    if (!m_pendingNodes.contains(node))
        m_pendingNodes.append(node);
    // The first chunk goes in at once, so a small listing never waits for the event loop.
    insertNextChunks();
}

void FolderTreeModel::insertNextChunks() {
    if (m_pendingNodes.isEmpty())
        return;
    Node *node = m_pendingNodes.first();
    // For 25,000 sub-folders the chunks are 400, 10,000, 10,000 and 4,600. The first queued node
    // is finished before the next one starts.
    const qsizetype size = node->children.empty() ? kFirstChunkSize : kChunkSize;
    const QList<FileItemPtr> chunk = node->pending.mid(0, size);
    // Taken out before the insert, so a slot reacting to the new rows does not get these folders
    // twice from childrenOf.
    node->pending.remove(0, chunk.size());
    insertChildren(node, int(node->children.size()), chunk);
    if (node->pending.isEmpty()) {
        m_pendingNodes.removeAll(node);
        // Held by its own copy, since a slot may change the tree and destroy the node during the
        // signal.
        const FileItemPtr item = node->item;
        Q_EMIT childrenInserted(item);
    }
    if (!m_pendingNodes.isEmpty())
        m_chunkTimer->start();
}

void FolderTreeModel::insertPendingNow(const FileItemPtr &item) {
    Node *node = nodeOf(item.get());
    if (!node || node->pending.isEmpty())
        return;
    // The rest goes in as one insert, however long it is.
    const QList<FileItemPtr> rest = std::exchange(node->pending, {});
    m_pendingNodes.removeAll(node);
    insertChildren(node, int(node->children.size()), rest);
    Q_EMIT childrenInserted(item);
}

void FolderTreeModel::setChildren(const FileItemPtr &item, const QList<FileItemPtr> &children) {
    Node *node = nodeOf(item.get());
    if (!node)
        return;
    const bool wasListed = node->listed;
    node->listed = true;
    node->pending.clear();
    m_pendingNodes.removeAll(node);

    // With no rows to preserve, the listing goes in by chunks. queueChunks sends no signal for an
    // empty listing, so that case is signalled here.
    if (!wasListed || node->children.empty()) {
        nodeChanged(node);
        queueChunks(node, children);
        if (children.isEmpty())
            Q_EMIT childrenInserted(item);
        return;
    }

    QSet<QString> newPaths;
    for (const FileItemPtr &child : children)
        newPaths.insert(child->Path);
    // Vanished folders go with everything below them.
    for (int i = int(node->children.size()) - 1; i >= 0;) {
        if (newPaths.contains(node->children[size_t(i)]->item->Path)) {
            --i;
            continue;
        }
        // Neighbouring vanished rows are removed as one range. With A to E present and only A and
        // E listed, i stops at 3, first walks back to 1, rows 1 to 3 go, and the scan resumes at
        // 0. Going backwards leaves the rows still to be checked unshifted.
        int first = i;
        while (first > 0 && !newPaths.contains(node->children[size_t(first - 1)]->item->Path))
            --first;
        removeChildren(node, first, i);
        i = first - 1;
    }

    // The folders still present keep their nodes (and listings) but take the new objects; new
    // folders go in where the listing puts them. Should the order have changed, the listing is
    // inserted afresh instead.
    QList<FileItemPtr> run;
    // position is the next existing row to match, and run collects new folders to put before it.
    // Existing A, C against A, B, C: A matches row 0, B waits in run, C matches row 1, so B is
    // inserted at 1 and C ends up at 2.
    int position = 0;
    bool inOrder = true;
    for (const FileItemPtr &child : children) {
        Node *kept = position < int(node->children.size()) ? node->children[size_t(position)].get()
                                                           : nullptr;
        if (kept && kept->item->Path == child->Path) {
            if (!run.isEmpty()) {
                insertChildren(node, position, run);
                position += int(run.size());
                run.clear();
                kept = node->children[size_t(position)].get();
            }
            // The lookup is keyed by object address, so the old key goes before the object is
            // replaced. When both are the same object, removing first and inserting after leaves
            // the entry in place.
            m_nodes.remove(kept->item.get());
            kept->item = child;
            m_nodes.insert(child.get(), kept);
            ++position;
            continue;
        }
        // A path found at a later row means the order changed: existing A, B against B, A finds B
        // at row 1 while row 0 is due.
        bool knownLater = false;
        for (size_t j = size_t(position); j < node->children.size() && !knownLater; ++j)
            knownLater = node->children[j]->item->Path == child->Path;
        if (knownLater) {
            inOrder = false;
            break;
        }
        run.append(child);
    }
    if (!inOrder) {
        // At least one row exists here, since the later match was one of them. The sub-folders'
        // own listings go with the rows, and childrenInserted comes with the last chunk.
        removeChildren(node, 0, int(node->children.size()) - 1);
        queueChunks(node, children);
        return;
    }
    if (!run.isEmpty())
        insertChildren(node, position, run);
    if (!node->children.empty())
        Q_EMIT dataChanged(indexOfNode(node->children.front().get()),
                           indexOfNode(node->children.back().get()));
    nodeChanged(node);
    Q_EMIT childrenInserted(item);
}

void FolderTreeModel::forgetListingsBelow(const std::function<bool(const FileItem &)> &matches) {
    for (const auto &root : m_root.children) {
        if (!matches(*root->item))
            continue;
        Node *node = root.get();
        node->pending.clear();
        m_pendingNodes.removeAll(node);
        if (!node->children.empty())
            removeChildren(node, 0, int(node->children.size()) - 1);
        // Unlisted again, so hasChildren keeps the arrow although no rows are left.
        node->listed = false;
        nodeChanged(node);
    }
}

bool FolderTreeModel::isSelected(const FileItem &item) const {
    return m_selected && m_selected->Path == item.Path && m_selected->Remote == item.Remote;
}

void FolderTreeModel::setSelectedFolder(const FileItemPtr &folder) {
    const FileItemPtr previous = m_selected;
    // Stored before the signals, because SelectedRole is answered by comparing with this value.
    m_selected = folder;
    // Only the rows that show the old or the new folder change; found by their Path.
    for (const FileItemPtr &changed : {previous, folder}) {
        if (!changed)
            continue;
        std::deque<const Node *> queue{&m_root};
        while (!queue.empty()) {
            const Node *node = queue.front();
            queue.pop_front();
            if (node != &m_root && node->item->Path == changed->Path &&
                node->item->Remote == changed->Remote)
                nodeChanged(const_cast<Node *>(node));
            // Goes down only where the node's path is a text prefix of the wanted one: for
            // docs/work it enters docs and skips music. The search continues after a match, as the
            // same folder may appear at more than one node.
            if (node == &m_root || changed->Path.startsWith(node->item->Path))
                for (const auto &child : node->children)
                    queue.push_back(child.get());
        }
    }
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex &parent) const {
    if (column != 0 || row < 0)
        return {};
    const Node *node = nodeOf(parent);
    if (!node || row >= int(node->children.size()))
        return {};
    // The index carries the node's address for nodeOf to read back. It stays valid while rows
    // shift, because the vector holds owning pointers and not the nodes themselves.
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex &child) const {
    if (!child.isValid())
        return {};
    return indexOfNode(nodeOf(child)->parent);
}

int FolderTreeModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex &) const {
    return 1;
}

bool FolderTreeModel::hasChildren(const QModelIndex &parent) const {
    if (parent.isValid() && parent.column() != 0)
        return false;
    const Node *node = nodeOf(parent);
    // Unlisted folders may have sub-folders: their arrow stays until a listing says otherwise.
    return !node->listed || !node->children.empty() || !node->pending.isEmpty();
}

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid())
        return {};
    const Node *node = nodeOf(index);
    const FileItem &item = *node->item;
    switch (role) {
    case Qt::DisplayRole:
        return item.DisplayName.value_or(item.Name);
    case Qt::ToolTipRole:
        if (!node->failure.isEmpty())
            return AppLocalizations::of().folderListingFailed() + QLatin1Char('\n') + node->failure;
        return item.Remote.value_or(QString()) + QLatin1Char(':') + item.Path;
    case Qt::DecorationRole:
        // A folder that could not be listed must not pass for one without sub-folders.
        if (!node->failure.isEmpty()) {
            // Built on each request, so it takes the current theme's error colour, unlike the
            // cached folder icon.
            QIcon warning;
            for (int size : {16, 20, 24, 32})
                warning.addPixmap(ExplorerIcons::tinted(QStringLiteral("warning"),
                                                        Theme::instance()->colors().error, size));
            return warning;
        }
        if (isBackendType(item.MimeType))
            return ExplorerIcons::typeIcon(item.MimeType);
        if (node->parent == &m_root && item.remoteItem)
            return ExplorerIcons::remoteIcon(*item.remoteItem);
        return folderIcon();
    case FileItemRole:
        // A bare address for comparing identity, as the tree delegate does with the drop target;
        // it does not keep the object alive.
        return QVariant::fromValue(static_cast<void *>(node->item.get()));
    case LoadingRole:
        return node->loading;
    case SelectedRole:
        return isSelected(item);
    case ListedRole:
        return node->listed;
    case FailureRole:
        return node->failure;
    default:
        return {};
    }
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
