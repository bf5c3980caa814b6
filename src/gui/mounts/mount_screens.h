#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

// What the mount screens need of the explorer panels and the shell, which they may not reach
// themselves; the composition root fills it. Unset entries act as if there were no panels.
struct MountScreenHooks {
    // The remote name and folder path of a panel's selected tab; nullopt when that panel is
    // not shown or has no tab.
    std::function<std::optional<QPair<QString, QString>>(int panelIndex)> currentRemoteAndPath;
    // The number of explorer panels shown (1 or 2).
    std::function<int()> panelCount;
    // The first panel's local roots ("/", or drive roots such as "C:/" on a Windows server).
    std::function<QStringList()> localDrives;
    // Builds the tray menu again after a save.
    std::function<void()> rebuildTray;
    // Opens a folder of this machine in the desktop's file manager; false when it could not.
    // Unset: the desktop's URL handler.
    std::function<bool(const QUrl &folder)> openFolder;
};

MountScreenHooks &mountScreenHooks();

// The ways into the mount screens.
//
// The mount dialog for a new mount, filled in from an explorer panel's selected tab (-1 fills
// in nothing); one at a time: while one opened this way is open, a further call does nothing.
void openMountDialog(QWidget *context, int panelIndex);
// The same, filled in with a remote and a folder path of it (as listed by the explorer).
void openMountDialogFor(QWidget *context, const QString &remoteName, const QString &folderPath);
// The mount manager.
void openMountManager(QWidget *context);
