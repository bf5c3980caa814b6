/*
 * Builds the record that the discovery list shows from a sender's address and its hardware
 * address, if one was found.
 */
#include "core/remotes/nas/synology_device.h"

SynologyDevice SynologyDevice::fromAddress(const QString &ipAddress, const QString &macAddress) {
    SynologyDevice device;
    device.name =
        QStringLiteral("Synology-") + ipAddress.mid(ipAddress.lastIndexOf(QLatin1Char('.')) + 1);
    device.ipAddress = ipAddress;
    device.macAddress = macAddress.isEmpty() ? QStringLiteral("Unknown") : macAddress;
    device.url = QStringLiteral("https://") + ipAddress;
    return device;
}

SynologyDevice SynologyDevice::placeholder() {
    SynologyDevice device;
    device.name = QStringLiteral("No NAS found");
    device.ipAddress = QStringLiteral("N/A");
    device.macAddress = QStringLiteral("N/A");
    return device;
}

QString SynologyDevice::dsmAddress() const {
    return url + QLatin1Char(':') + QString::number(port);
}
