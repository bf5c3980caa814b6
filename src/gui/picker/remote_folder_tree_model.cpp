/*
 * Serves a lazily filled folder tree to Qt views. Each index carries a raw FileItem pointer, while
 * m_root and the listings in m_cache hold the matching FileItemPtr. After setRoot(), the caller
 * marks a folder with setLoading() and delivers its sub-folders with setChildren(), which inserts
 * the rows. Listings, loading marks and the choice go by Path, but nodes go by object address:
 * m_places gives each node its parent and row, and must agree with the listings shown.
 */
#include "gui/picker/remote_folder_tree_model.h"

RemoteFolderTreeModel::RemoteFolderTreeModel(QObject *parent)
    : QAbstractItemModel(parent) {}

// Everything is cleared within one reset, because the keys of m_places are addresses of items from
// the old listings and views must let go of their old indexes first. The reset also makes views
// read the cleared choice, so no ChosenRole signal is needed.
void RemoteFolderTreeModel::setRoot(const FileItemPtr &root) {
    beginResetModel();
    m_root = root;
    m_cache.clear();
    m_loading.clear();
    m_places.clear();
    m_chosenPath.reset();
    endResetModel();
}

// Turns the raw pointer back into its FileItemPtr: the root directly, any other node through its
// parent's listing and its row. An unknown pointer gets a default Place with a null parent, for
// which listOf() has no list, so the result is null.
FileItemPtr RemoteFolderTreeModel::itemAt(const QModelIndex &index) const {
    if (!index.isValid() || index.model() != this)
        return {};
    const auto *item = static_cast<const FileItem *>(index.internalPointer());
    if (item == m_root.get())
        return m_root;
    const Place place = m_places.value(item);
    const QList<FileItemPtr> *siblings = listOf(place.parent);
    if (!siblings || place.row >= siblings->size())
        return {};
    return siblings->at(place.row);
}

QModelIndex RemoteFolderTreeModel::indexOf(const FileItemPtr &item) const {
    return indexOfNode(item.get());
}

// Looks up by object address, not by Path: another object for the same folder has no index. The
// root is handled apart because it has no entry in m_places. The const_cast only satisfies
// createIndex(); readers cast back to const.
QModelIndex RemoteFolderTreeModel::indexOfNode(const FileItem *item) const {
    if (!item || !m_root)
        return {};
    if (item == m_root.get())
        return createIndex(0, 0, const_cast<FileItem *>(item));
    const auto it = m_places.constFind(item);
    if (it == m_places.constEnd())
        return {};
    return createIndex(it->row, 0, const_cast<FileItem *>(item));
}

// The pointer leads into m_cache, so it must not be kept across a change to the cache. Null means
// not listed, which differs from a pointer to an empty list.
const QList<FileItemPtr> *RemoteFolderTreeModel::listOf(const FileItem *folder) const {
    if (!folder)
        return nullptr;
    const auto it = m_cache.constFind(folder->Path);
    return it == m_cache.constEnd() ? nullptr : &*it;
}

std::optional<QList<FileItemPtr>> RemoteFolderTreeModel::childrenOf(const FileItem &folder) const {
    if (const QList<FileItemPtr> *list = listOf(&folder))
        return *list;
    return std::nullopt;
}

bool RemoteFolderTreeModel::isListed(const FileItem &folder) const {
    return m_cache.contains(folder.Path);
}

bool RemoteFolderTreeModel::isLoading(const FileItem &folder) const {
    return m_loading.contains(folder.Path);
}

// A call that changes nothing is ignored, so loadingFinished is sent once for each mark removed.
// The set is updated before the signals, so a receiver already sees the new state in isLoading()
// and isAnyLoading().
void RemoteFolderTreeModel::setLoading(const FileItemPtr &folder, bool loading) {
    if (!folder || isLoading(*folder) == loading)
        return;
    if (loading)
        m_loading.insert(folder->Path);
    else
        m_loading.remove(folder->Path);
    emitChangedForPath(folder->Path, {LoadingRole});
    if (!loading)
        Q_EMIT loadingFinished(folder->Path);
}

void RemoteFolderTreeModel::setChildren(const FileItemPtr &folder,
                                        const QList<FileItemPtr> &children) {
    if (!folder || isListed(*folder))
        return;
    const QModelIndex parentIndex = indexOfNode(folder.get());
    // The folder is not a node of the tree, so its listing is only cached; no rows are announced
    // and no places recorded.
    if (!parentIndex.isValid()) {
        m_cache.insert(folder->Path, children);
        return;
    }
    // Must come before the cache changes, because rowCount() reads the cache. The range is
    // inclusive: three children are rows 0 to 2. An empty listing would give 0 to -1, so it
    // inserts no rows.
    if (!children.isEmpty())
        beginInsertRows(parentIndex, 0, int(children.size()) - 1);
    // The listing and the places must both be complete before endInsertRows(), when views start
    // asking for index() and parent() of the new rows. An empty listing is stored too, which is
    // what marks the folder as listed.
    m_cache.insert(folder->Path, children);
    for (int row = 0; row < children.size(); ++row)
        m_places.insert(children.at(row).get(), Place{folder.get(), row});
    if (!children.isEmpty())
        endInsertRows();
    // The expand arrow goes away for an empty listing.
    Q_EMIT dataChanged(parentIndex, parentIndex, {ListedRole});
}

// The path need not belong to a node; it then simply matches nothing. The new value is stored
// before either signal, so both the old and the new row read the right ChosenRole.
void RemoteFolderTreeModel::setChosenPath(const std::optional<QString> &path) {
    if (m_chosenPath == path)
        return;
    const std::optional<QString> old = m_chosenPath;
    m_chosenPath = path;
    if (old)
        emitChangedForPath(*old, {ChosenRole});
    if (path)
        emitChangedForPath(*path, {ChosenRole});
}

// Scans all places, because they are keyed by object and several objects may have the same Path.
// An iterator into m_places is held while signals go out, so a directly connected slot must not
// change the tree.
void RemoteFolderTreeModel::emitChangedForPath(const QString &path, const QList<int> &roles) {
    if (m_root && m_root->Path == path) {
        const QModelIndex index = indexOfNode(m_root.get());
        Q_EMIT dataChanged(index, index, roles);
    }
    for (auto it = m_places.cbegin(); it != m_places.cend(); ++it) {
        if (it.key()->Path == path) {
            const QModelIndex index = indexOfNode(it.key());
            Q_EMIT dataChanged(index, index, roles);
        }
    }
}

// Walks the rows in the order shown, counting those above the target. With A expanded over A/x and
// A/y, followed by B, target B counts 1 for A and 2 for its descendants and returns 3; target A/y
// counts 1 for A, adds its position 1 inside A and returns 2. A target below a collapsed or
// unlisted folder gives -1.
int RemoteFolderTreeModel::findVisibleNodeIndex(const FileItemPtr &node, const FileItemPtr &target,
                                                const IsExpanded &isExpanded) const {
    if (!node || !target)
        return -1;
    const QList<FileItemPtr> *children = listOf(node.get());
    if (!children || !isExpanded(node))
        return -1;
    int count = 0;
    for (const FileItemPtr &child : *children) {
        if (child->Path == target->Path)
            return count;
        ++count;
        // A collapsed child takes up just its own row, already counted.
        if (!isExpanded(child))
            continue;
        // A sibling whose name merely begins the same way ("photo", "photos") is not on the way.
        if (!target->Path.startsWith(child->Path + QLatin1Char('/'))) {
            count += countAllVisibleDescendants(child, isExpanded);
        } else {
            const int inside = findVisibleNodeIndex(child, target, isExpanded);
            if (inside >= 0)
                return count + inside;
        }
    }
    return -1;
}

// The node itself is not counted. Two children, one of them expanded over three collapsed folders,
// make 5; a collapsed or unlisted node gives 0, which ends the recursion.
int RemoteFolderTreeModel::countAllVisibleDescendants(const FileItemPtr &node,
                                                      const IsExpanded &isExpanded) const {
    const QList<FileItemPtr> *children = node ? listOf(node.get()) : nullptr;
    if (!children || !isExpanded(node))
        return 0;
    int count = int(children->size());
    for (const FileItemPtr &child : *children)
        count += countAllVisibleDescendants(child, isExpanded);
    return count;
}

QModelIndex RemoteFolderTreeModel::index(int row, int column, const QModelIndex &parent) const {
    if (column != 0 || row < 0 || !m_root)
        return {};
    // The root folder is a visible row: the only one at top level, with its sub-folders beneath
    // it.
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, m_root.get()) : QModelIndex();
    if (parent.model() != this)
        return {};
    const QList<FileItemPtr> *children =
        listOf(static_cast<const FileItem *>(parent.internalPointer()));
    if (!children || row >= children->size())
        return {};
    return createIndex(row, 0, children->at(row).get());
}

// The parent is found through m_places without searching the listings. The root's parent is the
// invalid index, matching index(), which offers the root under an invalid parent.
QModelIndex RemoteFolderTreeModel::parent(const QModelIndex &child) const {
    if (!child.isValid() || child.model() != this)
        return {};
    const auto *item = static_cast<const FileItem *>(child.internalPointer());
    if (item == m_root.get())
        return {};
    const auto it = m_places.constFind(item);
    if (it == m_places.constEnd())
        return {};
    return indexOfNode(it->parent);
}

int RemoteFolderTreeModel::rowCount(const QModelIndex &parent) const {
    if (!m_root)
        return 0;
    if (!parent.isValid())
        return 1;
    if (parent.column() != 0 || parent.model() != this)
        return 0;
    // An unlisted folder has 0 rows here although hasChildren() says true; the rows appear once
    // setChildren() inserts them.
    const QList<FileItemPtr> *children =
        listOf(static_cast<const FileItem *>(parent.internalPointer()));
    return children ? int(children->size()) : 0;
}

int RemoteFolderTreeModel::columnCount(const QModelIndex &) const {
    return 1;
}

bool RemoteFolderTreeModel::hasChildren(const QModelIndex &parent) const {
    if (!parent.isValid())
        return m_root != nullptr;
    if (parent.column() != 0 || parent.model() != this)
        return false;
    const QList<FileItemPtr> *children =
        listOf(static_cast<const FileItem *>(parent.internalPointer()));
    // No listing counts as having children, so the folder can be expanded before its content is
    // known; only an empty listing denies it.
    return !children || !children->isEmpty();
}

QVariant RemoteFolderTreeModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.model() != this)
        return {};
    const auto *item = static_cast<const FileItem *>(index.internalPointer());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return item->Name;
    case FileItemRole:
        // Goes through itemAt() so that the receiver gets a FileItemPtr rather than the raw
        // pointer stored in the index.
        return QVariant::fromValue(itemAt(index));
    case LoadingRole:
        return m_loading.contains(item->Path);
    case ListedRole:
        return m_cache.contains(item->Path);
    case ChosenRole:
        return m_chosenPath && *m_chosenPath == item->Path;
    default:
        return {};
    }
}

Qt::ItemFlags RemoteFolderTreeModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
