#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace nimbara::test {

// The built program, next to the test executables' folder.
QString nimbaraBinary();

// The settings file the program writes in the test's isolated configuration folder.
QString settingsPath();

// The rclone processes serving the remote control on that loopback port.
QList<qint64> rcloneOnPort(int port);

// The environment variable that marks every process a test starts through the desktop session;
// the program's windows and servers inherit it.
inline constexpr const char *kTestRunVariable = "NIMBARA_TEST_RUN";
// This test process's value of it (unique on the machine while the test runs).
QString testRunMark();
// Whether the process carries this test process's mark: it was started by this test, directly or
// by a program this test started. Other tests on the machine run the same binary.
bool startedByThisTest(qint64 pid);

// The running processes of the built program that this test started, with their arguments (the
// program's path left out).
QList<QPair<qint64, QStringList>> programProcesses();
// The running secondary windows of the built program (started with
// --client-window-standalone) that this test started.
QList<qint64> secondaryWindowProcesses();

// Ends the process (SIGTERM, then SIGKILL) and waits until it is gone; nothing when it is
// already gone.
void endProcess(qint64 pid);

} // namespace nimbara::test
