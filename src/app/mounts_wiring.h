#pragma once

#include <QString>

#include <QCoro/QCoroTask>

// The mounts' place in the program: the explorer's and the tray's ways into the mount screens,
// the tray's Mount submenu, the automatic mounts at start, the refresh after every mount change,
// and the unmounting before our rclone stops.
void installMountsWiring();
// The mounts' long-lived services, once the application exists.
void startMountServices();
// A tray item whose key begins with "mount-remote": one saved mount (mount it, or unmount it
// when it is mounted), "unmount-all" or "new-mount".
QCoro::Task<void> handleTrayMountItem(QString key);
