/*
 * Passes the calls on to the mount dialog and the mount manager, and keeps the one set of hooks,
 * made empty on first use and shared by all callers.
 */
#include "gui/mounts/mount_screens.h"

#include "gui/mounts/mount_dialog.h"
#include "gui/mounts/mount_manager_dlg.h"

MountScreenHooks &mountScreenHooks() {
    static MountScreenHooks hooks;
    return hooks;
}

void openMountDialog(QWidget *context, int panelIndex) {
    MountDialog::show(context, panelIndex);
}

void openMountDialogFor(QWidget *context, const QString &remoteName, const QString &folderPath) {
    MountDialog::show(context, -1, QPair<QString, QString>(remoteName, folderPath));
}

void openMountManager(QWidget *context) {
    MountManagerDlg::show(context);
}
