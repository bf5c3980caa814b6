/*
 * Tests loopback ports by binding them briefly, without reserving one for the caller.
 */
#include "core/platform/local_port.h"

#include <QHostAddress>
#include <QTcpServer>

bool LocalPort::isFree(quint16 port) {
    QTcpServer probe;
    const bool free = probe.listen(QHostAddress::LocalHost, port);
    probe.close();
    return free;
}

std::optional<quint16> LocalPort::firstFree(quint16 from) {
    // Wider than quint16, which would wrap from 65535 to 0 and never end the loop.
    for (quint32 port = from; port <= 65535; ++port) {
        if (isFree(quint16(port)))
            return quint16(port);
    }
    return std::nullopt;
}
