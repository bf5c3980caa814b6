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
    enum class State { absent, empty, notEmpty, unknown };

    // On the embedded server the folder is this machine's; on another server it is listed
    // there (fs "/"). A folder that cannot be read, or a listing that fails for another reason
    // than "not found", is unknown.
    static QCoro::Task<State> inspect(QString absolutePath, bool onThisMachine,
                                      std::optional<ConnectionInfo> connection = std::nullopt);
    // Creates the folder and its parents on the server and waits for it.
    static QCoro::Task<API::Outcome>
    create(QString absolutePath, std::optional<ConnectionInfo> connection = std::nullopt);
    // "/" joined with the path, clean ("mnt/x/" is "/mnt/x").
    static QString absolute(const QString &path);
};
