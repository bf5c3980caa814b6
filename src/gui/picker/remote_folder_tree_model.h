#pragma once

#include "core/model/file_item.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <optional>

// The picker's folder tree: one root folder and, below every listed folder, its sub-folders in
// listing order. Listings are kept by the folder's Path, so they live only as long as the root
// (one remote). A folder not listed yet reports children, so the view offers an expand arrow;
// a folder listed empty reports none.
class RemoteFolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        FileItemRole = Qt::UserRole + 1,
        // The folder's listing is under way.
        LoadingRole,
        // The folder has been listed.
        ListedRole,
        // The folder is the chosen one (same Path).
        ChosenRole,
    };

    explicit RemoteFolderTreeModel(QObject *parent = nullptr);

    // Replaces the tree; every listing and loading mark is forgotten. Null: an empty tree.
    void setRoot(const FileItemPtr &root);
    FileItemPtr root() const { return m_root; }

    FileItemPtr itemAt(const QModelIndex &index) const;
    // The index of that very object; invalid when it is not a node.
    QModelIndex indexOf(const FileItemPtr &item) const;

    // The cached sub-folders of the folder's Path; nullopt when it has not been listed.
    std::optional<QList<FileItemPtr>> childrenOf(const FileItem &folder) const;
    bool isListed(const FileItem &folder) const;
    bool isLoading(const FileItem &folder) const;
    bool isAnyLoading() const { return !m_loading.isEmpty(); }
    void setLoading(const FileItemPtr &folder, bool loading);
    // Keeps the listing under the folder's Path and shows it below the folder's node. A folder
    // already listed keeps its first listing, so nodes already shown stay valid.
    void setChildren(const FileItemPtr &folder, const QList<FileItemPtr> &children);

    std::optional<QString> chosenPath() const { return m_chosenPath; }
    void setChosenPath(const std::optional<QString> &path);

    // The position of target among the rows shown below node (0 for the first), or -1.
    using IsExpanded = std::function<bool(const FileItemPtr &)>;
    int findVisibleNodeIndex(const FileItemPtr &node, const FileItemPtr &target,
                             const IsExpanded &isExpanded) const;
    int countAllVisibleDescendants(const FileItemPtr &node, const IsExpanded &isExpanded) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // A folder's listing has arrived or its loading ended (its Path).
    void loadingFinished(const QString &path);

private:
    struct Place {
        const FileItem *parent = nullptr;
        int row = 0;
    };
    const QList<FileItemPtr> *listOf(const FileItem *folder) const;
    QModelIndex indexOfNode(const FileItem *item) const;
    void emitChangedForPath(const QString &path, const QList<int> &roles);

    FileItemPtr m_root;
    QHash<QString, QList<FileItemPtr>> m_cache;
    QSet<QString> m_loading;
    QHash<const FileItem *, Place> m_places;
    std::optional<QString> m_chosenPath;
};
