#pragma once

#include "core/model/file_item.h"
#include "core/model/remote_item.h"
#include "gui/explorer/explorer_view_operations.h"

#include <QHash>
#include <QList>
#include <QTreeView>

#include <optional>

#include <qcoro/qcorotask.h>

class DragFeedback;
class FolderTreeDelegate;
class FolderTreeModel;
class QDragMoveEvent;
class QDropEvent;
class QTimer;
class QVariantAnimation;

// The folder tree of an explorer view: the tab's roots, their sub-folders listed one level at a
// time when opened, the current folder highlighted. Selecting a folder is a click (or Enter), never
// a side effect of the view's current row, so a reload that removes or inserts rows never moves
// the explorer to another folder.
class ExplorerTreeView : public QTreeView {
    Q_OBJECT
public:
    struct LoadOptions {
        bool expand = true;
        bool force = false;
        bool updateState = true;
    };

    ExplorerTreeView(QList<RemoteItem> rootItems, QList<FileItemPtr> rootFolders, int panelIndex,
                     QWidget *parent = nullptr);
    ~ExplorerTreeView() override;

    FolderTreeModel *folderModel() const { return m_model; }
    QList<FileItemPtr> rootFolders() const { return m_rootFolders; }

    // The operations of the view's menus; read when a menu opens.
    void setOperations(ExplorerViewOperations operations) { m_operations = std::move(operations); }
    void setSelectedFolder(const FileItemPtr &folder);
    FileItemPtr selectedFolder() const { return m_selectedFolder; }

    // Lists the node's sub-folders; a listed node is left alone unless forced. True when the
    // node's listing is in the model afterwards.
    QCoro::Task<bool> loadTreeChildren(FileItemPtr node, LoadOptions options);
    QCoro::Task<bool> loadTreeChildren(FileItemPtr node) { return loadTreeChildren(node, {}); }
    // The node's cached sub-folders, or nothing.
    std::optional<QList<FileItemPtr>> childrenProvider(const FileItemPtr &node) const;
    // A folder entered elsewhere (file list, path bar): the tree opens down to it and scrolls it
    // into view once the current event has been handled.
    void folderSelected(FileItemPtr folder);
    QCoro::Task<bool> expandToFolder(FileItemPtr folder);
    // Re-lists the first node with that Path (breadth first) when it has been listed.
    void reloadRequired(const QString &path);
    // Forgets what was listed below local roots (the drives and cloud folders changed).
    void refreshTreeView();
    // The context menu of a node at a global position; returns the menu shown (for tests, which
    // trigger its actions instead of executing it).
    class QMenu *buildPopupMenu(const FileItemPtr &node);

    // Clipboard keys, acting on the selected folder. Returns whether it went on the clipboard (a
    // root goes as a folder named after its remote; the whole local disk never goes, and the
    // user is told why).
    bool copySelectedItems();
    // Returns whether the folder went on the clipboard (a root or the shown folder is never cut).
    bool cutSelectedItems();
    // Returns whether the clipboard's entries were handed on.
    bool pasteItems();

    // The node as an entry to copy or download: a root as the folder it stands for, named as
    // the user knows it; null when it has no name (the whole local disk).
    FileItemPtr copiedEntry(const FileItemPtr &node) const;
    // What dragging the node carries: the node alone, nothing for a root.
    QList<FileItemPtr> dragItemsFor(const FileItemPtr &node) const;
    // Drag and drop at a position in the viewport; the application delivers drops only while a
    // drag of its own runs, so tests hand synthetic events in here.
    void onDragHover(QDragMoveEvent *event, const QPoint &pos);
    void onDragLeave();
    void onDropEvent(QDropEvent *event, const QPoint &pos);
    // The node under a drag at this viewport position when it would take the items, or null.
    FileItemPtr dropTargetAt(const QList<FileItemPtr> &items, const QPoint &viewportPos) const;

    bool isDragOver() const { return m_isDragOver; }
    bool isDropAccepted() const { return m_isDropAccepted; }
    // The 2 px frame: drop verdict while dragging over, green while a key copy waits.
    QColor borderColor() const;

Q_SIGNALS:
    // The user chose a folder in the tree.
    void folderActivated(const FileItemPtr &folder);
    // A listing of the node went into the model (tests and the view wait on it).
    void nodeLoaded(const FileItemPtr &node);

protected:
    void drawBranches(QPainter *painter, const QRect &rect,
                      const QModelIndex &index) const override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void activate(const QModelIndex &index);
    void onExpanded(const QModelIndex &index);
    void setLoadingCount(int delta);
    void applyTheme();
    bool isRootNode(const FileItemPtr &node) const;
    void scrollToNode(const FileItemPtr &node);
    void onKeyStateChanged();
    void startNodeDrag(const FileItemPtr &node, const QPoint &grabPos);
    void setDragState(bool over, bool accepted);
    // A root, or the folder the view shows: nothing cuts, deletes or renames it.
    bool isProtectedNode(const FileItemPtr &node) const;

    QList<RemoteItem> m_rootItems;
    QList<FileItemPtr> m_rootFolders;
    int m_panelIndex;
    FolderTreeModel *m_model;
    FolderTreeDelegate *m_delegate;
    ExplorerViewOperations m_operations;
    FileItemPtr m_selectedFolder;
    // The newest listing of each node; an older answer that arrives later is dropped.
    QHash<const FileItem *, quint64> m_loadGenerations;
    quint64 m_nextGeneration = 0;
    int m_loadingCount = 0;
    QTimer *m_spinnerTimer;
    QVariantAnimation *m_scrollAnimation;
    int m_spinnerAngle = 0;
    std::optional<QPoint> m_pressPos;
    bool m_isDragOver = false;
    bool m_isDropAccepted = false;
    DragFeedback *m_dropHint;
};
