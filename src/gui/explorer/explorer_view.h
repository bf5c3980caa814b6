#pragma once

#include "core/model/file_item.h"
#include "core/model/remote_item.h"
#include "core/settings/settings_state.h"
#include "gui/explorer/explorer_tree_view_key.h"
#include "gui/explorer/explorer_view_operations.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class ExplorerFileList;
class ExplorerSplitter;
class ExplorerTreeView;
class JobStatusNotifier;
class PathBar;
class QVBoxLayout;

// The content of one explorer tab: the path bar on top, the folder tree and the file list below
// it side by side (or one above the other), split by a draggable divider. The view owns the tab's
// current folder, tells the tab when it changes, and re-lists it when a job that wrote on the
// same remote has finished.
class ExplorerView : public QWidget {
    Q_OBJECT
public:
    ExplorerView(QList<RemoteItem> rootItems, RemoteItem selectedRemoteItem, int panelIndex,
                 int tabIndex, std::function<void(FileItemPtr)> onSelectedItemChanged,
                 ExplorerTreeViewKeyPtr treeViewKey, QWidget *parent = nullptr);
    ~ExplorerView() override;

    // The root folder item of a root: what the tree shows as its top row.
    static FileItemPtr makeRootFolder(const RemoteItem &root);
    // Whether the tab's remote can give public links. The remote list's current entry is asked,
    // not the tab's copy, which lacks the answer when the tab was opened before the list loaded
    // (tabs restored at start).
    static bool offersPublicLink(const QList<RemoteItem> &rootItems);

    FileItemPtr selectedFolder() const { return m_selectedFolder; }
    QList<FileItemPtr> rootFolders() const { return m_rootFolders; }
    const QList<RemoteItem> &rootItems() const { return m_rootItems; }
    ExplorerTreeView *treeView() const { return m_tree; }
    ExplorerFileList *fileList() const { return m_list; }
    PathBar *pathBar() const { return m_pathBar; }
    ExplorerSplitter *splitter() const { return m_splitter; }
    ExplorerViewLayout explorerViewLayout() const { return m_layout; }

    // The three ways the current folder changes.
    void onFolderSelectedByTreeView(const FileItemPtr &folder);
    void onFolderSelectedByListView(const FileItemPtr &folder);
    void onFolderSelectedByPathBar(const FileItemPtr &folder);
    // Re-lists a folder in the tree and the list.
    void onReload(const FileItemPtr &folder);

Q_SIGNALS:
    void selectedFolderChanged(const FileItemPtr &folder);
    // The view reloaded its current folder for a finished job's published folder.
    void refreshedAfterJob(const QString &publishedFolder);

private:
    void setCurrentFolder(const FileItemPtr &folder);
    void rebuildSplit();
    void refreshAfterJobs();
    bool liesOnThisRemote(const QString &publishedFolder) const;
    ExplorerViewOperations makeOperations();

    QList<RemoteItem> m_rootItems;
    RemoteItem m_selectedRemoteItem;
    int m_panelIndex;
    int m_tabIndex;
    std::function<void(FileItemPtr)> m_onSelectedItemChanged;
    ExplorerTreeViewKeyPtr m_treeViewKey;
    QList<FileItemPtr> m_rootFolders;
    FileItemPtr m_selectedFolder;
    ExplorerViewLayout m_layout;

    QVBoxLayout *m_column;
    PathBar *m_pathBar;
    ExplorerSplitter *m_splitter = nullptr;
    ExplorerTreeView *m_tree = nullptr;
    ExplorerFileList *m_list = nullptr;
    QPointer<JobStatusNotifier> m_monitor;
    // How often each published folder stood in the monitor's list when this view last looked.
    QHash<QString, int> m_handledPublished;
};
