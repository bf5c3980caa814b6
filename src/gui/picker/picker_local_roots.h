#pragma once

#include "core/model/remote_item.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>

// The local roots the remote-folder picker offers before the remotes. The explorer's first panel
// installs a source that hands over its own local-disk roots; until it does (and in programs
// without an explorer) the picker builds them itself from the selected connection.
namespace picker_local_roots {

using Source = std::function<QCoro::Task<QList<RemoteItem>>()>;
// An empty source restores the built-in one.
void setSource(Source source);
QCoro::Task<QList<RemoteItem>> load();

// The built-in roots: nothing without a selected connection; the drives of a Windows server;
// otherwise "/" (starting at the home folder for the embedded server), followed, for the embedded
// server, by the cloud-client folders found in the home folder.
QCoro::Task<QList<RemoteItem>> builtIn();

// The cloud-client roots inside a home folder: folders whose names begin with "Dropbox" or
// "OneDrive", then "iCloudDrive"; each a "/" root whose path is the folder's absolute path.
QList<RemoteItem> cloudRootsIn(const QString &homeFolder);

} // namespace picker_local_roots
