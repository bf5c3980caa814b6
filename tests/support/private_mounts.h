#pragma once

#include <QString>

namespace nimbara::test {

// Mounts that only this test process and the programs it starts see, for folders a user's
// machine may have read-only or full. Needs root and mount namespaces; each call says why it
// could not in `error`. The mounts go when the process ends.
//
// Moves the calling (main) thread into a mount namespace of its own.
bool enterPrivateMountNamespace(QString *error);
// A small memory-backed disk at path (made when missing), empty.
bool mountSmallDisk(const QString &path, int kilobytes, QString *error);
bool remountReadOnly(const QString &path, QString *error);
// Takes every byte left on the disk that holds folder; true once a write has failed for lack of
// room.
bool fillDisk(const QString &folder);
bool unmount(const QString &path);

} // namespace nimbara::test
