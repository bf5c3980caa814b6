#pragma once

#include "core/model/file_item.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

// The folder tree's nodes: the tab's root folders and, below each listed folder, its sub-folders
// in listing order. Nodes are FileItem objects told apart by identity. A folder that has not been
// listed yet reports children so its expand arrow shows; listing it fills them in. Large listings
// go in by chunks, one per turn of the event loop, so the window stays responsive.
class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        FileItemRole = Qt::UserRole + 1,
        // The node's listing is under way (its button shows a spinner).
        LoadingRole,
        // The node is the explorer view's current folder (same Remote and Path).
        SelectedRole,
        // The node has been listed (its children are known).
        ListedRole,
        // Why the node's last listing failed; empty when it did not.
        FailureRole,
    };

    // A large listing goes in by chunks: a small first one at once, then large ones. Every
    // chunk costs the view a layout of the whole node and a paint, so small later chunks made a
    // folder of 10,000 sub-folders wait 25 paints.
    static constexpr int kFirstChunkSize = 400;
    static constexpr int kChunkSize = 10000;

    explicit FolderTreeModel(QObject *parent = nullptr);
    ~FolderTreeModel() override;

    // Replaces the whole tree; every listing is forgotten.
    void setRoots(const QList<FileItemPtr> &roots);
    QList<FileItemPtr> roots() const;

    FileItemPtr itemAt(const QModelIndex &index) const;
    // The index of that very object; invalid when it is not a node.
    QModelIndex indexOf(const FileItem *item) const;
    QModelIndex indexOf(const FileItemPtr &item) const { return indexOf(item.get()); }
    // The first node with that Path in breadth-first order over roots and listed children.
    FileItemPtr findByPathBreadthFirst(const QString &path) const;
    // The listed child of parent with that Path, or null.
    FileItemPtr childWithPath(const FileItemPtr &parent, const QString &path) const;

    // The node's listed sub-folders, all of them (also those still waiting to be inserted);
    // nullopt when it has not been listed.
    std::optional<QList<FileItemPtr>> childrenOf(const FileItemPtr &node) const;
    bool isListed(const FileItemPtr &node) const;
    bool isLoading(const FileItemPtr &node) const;
    void setLoading(const FileItemPtr &node, bool loading);
    // Marks the node as one that could not be listed (a warning icon, the reason in its tooltip)
    // until a listing of it succeeds; an empty reason clears the mark.
    void setFailure(const FileItemPtr &node, const QString &reason);
    bool hasFailed(const FileItemPtr &node) const;
    bool isInserting() const { return !m_pendingNodes.isEmpty(); }
    // Inserts the node's waiting children now (a caller needs their rows at once).
    void insertPendingNow(const FileItemPtr &node);

    // A new listing of the node. Children whose Path is still present keep their own listings
    // (and stay expanded); the listings of vanished folders and everything below them go.
    void setChildren(const FileItemPtr &node, const QList<FileItemPtr> &children);
    // Forgets the listings below every root that matches, and shows those roots unlisted.
    void forgetListingsBelow(const std::function<bool(const FileItem &root)> &matches);

    // The node the view highlights; compared by Remote and Path, so a reloaded object of the
    // current folder is highlighted too.
    void setSelectedFolder(const FileItemPtr &folder);
    FileItemPtr selectedFolder() const { return m_selected; }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // The node's whole listing is in the model now (after the last chunk).
    void childrenInserted(const FileItemPtr &node);

private:
    struct Node {
        FileItemPtr item;
        Node *parent = nullptr;
        int row = 0;
        bool listed = false;
        bool loading = false;
        QString failure;
        std::vector<std::unique_ptr<Node>> children;
        // Children of the current listing not inserted yet.
        QList<FileItemPtr> pending;
    };

    Node *nodeOf(const QModelIndex &index) const;
    Node *nodeOf(const FileItem *item) const;
    QModelIndex indexOfNode(const Node *node) const;
    void renumber(Node *parent, int from);
    void forget(Node *node);
    void removeChildren(Node *parent, int first, int last);
    void insertChildren(Node *parent, int at, const QList<FileItemPtr> &items);
    void queueChunks(Node *node, QList<FileItemPtr> items);
    void insertNextChunks();
    void nodeChanged(Node *node);
    bool isSelected(const FileItem &item) const;

    Node m_root;
    QHash<const FileItem *, Node *> m_nodes;
    QList<Node *> m_pendingNodes;
    QTimer *m_chunkTimer;
    FileItemPtr m_selected;
};
