#pragma once

#include "core/model/file_item.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// Services of other areas that the explorer's menus and buttons open (job dialog, mount dialog,
// remote editor, alias creation, transfers). Each area installs its own when it starts; the
// explorer leaves out the buttons and entries of services that are not installed.
struct ExplorerServices {
    // The one-time sync dialog filled in from the panel's selected tab.
    std::function<void(QWidget *, int panelIndex)> showSyncDialog;
    // The mount dialog; panel index -1 fills in nothing.
    std::function<void(QWidget *, int panelIndex)> showMountDialog;
    // The remote editor for an existing remote; onSaved runs after a successful save.
    std::function<void(QWidget *, QString remoteName, std::function<void()> onSaved)>
        showRemoteEditor;
    // The new-remote dialog.
    std::function<void(QWidget *)> showNewRemoteDialog;
    // The create-alias dialog for a folder, with the proposed name; onCreated gets the new
    // remote's name once the alias exists.
    std::function<void(QWidget *, QString proposedName, FileItemPtr folder,
                       std::function<void(QString name)> onCreated)>
        showCreateAliasDialog;
    std::function<void(QWidget *, QList<FileItemPtr> entries)> download;
    std::function<void(QWidget *, FileItemPtr folder)> upload;
};

ExplorerServices &explorerServices();
