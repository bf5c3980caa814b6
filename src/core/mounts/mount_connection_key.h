#pragma once

#include "core/model/connection_info.h"

#include <QString>

#include <optional>

// Which server connection a saved mount belongs to: the connection's address, "_(", its
// operating system and ")", stored in the mount's `rcloneInfo`; "N/A" without a connection.
class MountConnectionKey {
public:
    static QString of(const std::optional<ConnectionInfo> &connection);
    // The selected connection's key.
    static QString selected();
    // Whether a stored key names this connection. The embedded server takes the first free port
    // at each start, so for it any loopback port counts as the same server.
    static bool matches(const QString &storedKey, const std::optional<ConnectionInfo> &connection);
    static bool matchesSelected(const QString &storedKey);
};
