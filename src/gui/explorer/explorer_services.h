#pragma once

#include "core/model/file_item.h"
#include "core/model/remote_item.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

// What the explorer's menus, buttons and cards need of other areas: the job editor, the mount
// dialog, the remote forms and changes to the server's remote configuration. src/app fills them
// (see installExplorerWiring); an area that is not built yet gets its "coming soon" notice there,
// and the explorer leaves out an entry whose service is not set at all.
struct ExplorerServices {
    // The one-time sync dialog filled in from the panel's selected tab, with `folder` (the folder
    // the user chose it on) as the source.
    std::function<void(QWidget *, int panelIndex, FileItemPtr folder)> showSyncDialog;
    // The mount dialog; panel index -1 fills in nothing.
    std::function<void(QWidget *, int panelIndex)> showMountDialog;
    // The form of an existing remote; onSaved runs after a successful save.
    std::function<void(QWidget *, QString remoteName, std::function<void()> onSaved)>
        showRemoteEditor;
    // The picker of a new remote's storage provider ("Add Your Storage", "New Remote").
    std::function<void(QWidget *)> showNewRemoteDialog;
    // A remote of that name already exists in the remote list.
    std::function<bool(const QString &name)> remoteNameExists;
    // Creates an alias remote for a folder of a remote; true when it was created and the remote
    // list reloaded.
    std::function<QCoro::Task<bool>(QString name, QString path, QString remote)> createAlias;
    // Deletes a remote from the server's configuration; true when it is gone and the remote list
    // reloaded.
    std::function<QCoro::Task<bool>(QString name)> deleteRemote;
};

ExplorerServices &explorerServices();

// Whether a tab of these roots offers Mount (the path bar's button, the folder tree's menu): a
// remote's tab does, an alias's too (rclone mounts it as it mounts what it points at), the
// local-disk tab does not (it is no remote), nor any where no mount dialog is wired.
bool tabOffersMount(const QList<RemoteItem> &rootItems);
