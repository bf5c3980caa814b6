#pragma once

#include "core/model/connection_info.h"
#include "core/rc/api.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The folder a mount goes into, on the server's machine: whether it may be used (absent or
// empty) and its creation. Paths are absolute.
class MountFolder {
public:
    // stale: a mount whose server has gone (killed, or stopped while a program held a file
    // open in it) is still in the way: the folder answers "transport endpoint is not
    // connected" and can be neither used nor made again until it is unmounted.
    enum class State { absent, empty, notEmpty, unknown, stale };

    // On the embedded server the folder is this machine's, looked at off the window's thread (a
    // mount whose server hangs would hold the caller) and given up on after a while as unknown;
    // on another server it is listed there (fs "/"). A folder that cannot be read, or a listing
    // that fails for another reason than "not found", is unknown.
    static QCoro::Task<State> inspect(QString absolutePath, bool onThisMachine,
                                      std::optional<ConnectionInfo> connection = std::nullopt);
    // The same look at a folder of this machine, on the calling thread.
    static State inspectHere(const QString &absolutePath);
    // Whether the kernel's mount table holds a mount at this folder of this machine.
    static bool isMountPoint(const QString &absolutePath);
    // Unmounts a stale mount of this machine lazily (fusermount3 -uz): it leaves the folder at
    // once, also while a program still holds a file of it open. Empty on success, else why not.
    static QCoro::Task<QString> releaseStale(QString absolutePath);
    // Creates the folder and its parents on the server and waits for it.
    static QCoro::Task<API::Outcome>
    create(QString absolutePath, std::optional<ConnectionInfo> connection = std::nullopt);
    // "/" joined with the path, clean ("mnt/x/" is "/mnt/x").
    static QString absolute(const QString &path);
};
