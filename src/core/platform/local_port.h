#pragma once

#include <QtGlobal>

#include <optional>

// Loopback port availability, tested the way a server would take the port: by binding it.
class LocalPort {
public:
    // Whether a listening socket can be opened on 127.0.0.1 and the port (closed again at once).
    static bool isFree(quint16 port);
    // The first free port from `from` upward; nullopt when every port up to 65535 is taken.
    static std::optional<quint16> firstFree(quint16 from);
};
