#pragma once

#include "core/model/file_item.h"
#include "core/model/remote_item.h"
#include "gui/explorer/explorer_view_operations.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// The right-hand pane of an explorer view, the file list. The view owns the current folder and
// tells the list; the list reports a folder the user entered through
// operations.onFolderSelected, and uses the other operations for its menus, keys and drops.
class ExplorerFileList {
public:
    // What the view gives a list when it makes one.
    struct Context {
        QList<RemoteItem> rootItems;
        RemoteItem selectedRemoteItem;
        int panelIndex = 0;
        int tabIndex = 0;
        ExplorerViewOperations operations;
        QWidget *parent = nullptr;
    };

    virtual ~ExplorerFileList() = default;

    // The widget the view puts into its list pane; the view takes ownership.
    virtual QWidget *widget() = 0;
    // The view's current folder changed (tree, path bar or the list itself).
    virtual void setCurrentFolder(const FileItemPtr &folder) = 0;
    // Re-list the shown folder when its Path is this one (a reload, or a finished job on the
    // remote); the selection is emptied because a reload makes new entry objects.
    virtual void reloadRequired(const QString &path) = 0;
};

// The explorer's file list for a view.
ExplorerFileList *makeExplorerFileList(const ExplorerFileList::Context &context);
