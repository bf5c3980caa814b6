#include "support/free_ports.h"

#include "core/platform/local_port.h"

#include <QFile>
#include <QRandomGenerator>

namespace nimbara::test {

namespace {

// The first port the kernel hands out to outgoing connections.
int ephemeralPortsStart() {
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int first =
            QString::fromLatin1(range.readAll()).simplified().section(' ', 0, 0).toInt(&ok);
        if (ok && first > 0)
            return first;
    }
    return 32768;
}

} // namespace

quint16 freePortRange(int count) {
    // Above the ports of well-known services and the program's own default.
    constexpr int kLowest = 20000;
    int end = qMin(ephemeralPortsStart(), 65536) - count;
    if (end <= kLowest)
        end = 65536 - count; // an unusual kernel range: anywhere above the lowest

    for (int tries = 0; tries < 200; ++tries) {
        const int base = kLowest + int(QRandomGenerator::global()->bounded(end - kLowest));
        bool free = true;
        for (int k = 0; k < count && free; ++k)
            free = LocalPort::isFree(quint16(base + k));
        if (free)
            return quint16(base);
    }
    return 0;
}

} // namespace nimbara::test
