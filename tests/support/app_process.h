#pragma once

#include <QList>
#include <QString>

namespace nimbara::test {

// The built program, next to the test executables' folder.
QString nimbaraBinary();

// The settings file the program writes in the test's isolated configuration folder.
QString settingsPath();

// The rclone processes serving the remote control on that loopback port.
QList<qint64> rcloneOnPort(int port);

// The running secondary windows of the built program (started with
// --client-window-standalone).
QList<qint64> secondaryWindowProcesses();

// Ends the process (SIGTERM, then SIGKILL) and waits until it is gone; nothing when it is
// already gone.
void endProcess(qint64 pid);

} // namespace nimbara::test
