#pragma once

#include <QMetaType>
#include <QString>

#include <memory>

// A NAS that answered the discovery broadcast. Everything but the port comes from the sender's
// address (nothing of the answer's contents is trusted or shown); the port is the DSM port the
// user may correct. Records are shared between the discovery list and every copy of it.
struct SynologyDevice {
    static constexpr int kDefaultPort = 5001;

    QString name;
    QString ipAddress;
    QString macAddress;
    int port = kDefaultPort;
    // "https://" and the address, without port.
    QString url;

    // The device for a sender address; the name is "Synology-" and the part after the last ".".
    static SynologyDevice fromAddress(const QString &ipAddress, const QString &macAddress);
    // The row that stands for "nothing found".
    static SynologyDevice placeholder();
    // The DSM page: the url, ":" and the port.
    QString dsmAddress() const;

    bool operator==(const SynologyDevice &other) const = default;
};

using SynologyDevicePtr = std::shared_ptr<SynologyDevice>;

Q_DECLARE_METATYPE(SynologyDevicePtr)
