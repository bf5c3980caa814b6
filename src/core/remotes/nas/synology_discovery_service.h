#pragma once

#include "core/remotes/nas/synology_device.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class QUdpSocket;

// Where a discovery run sends and listens, and for how long. The defaults are the devices'
// protocol; tests aim it at the loopback range or at a network namespace of their own.
struct SynologyDiscoveryConfig {
    QHostAddress target = QHostAddress(QHostAddress::Broadcast);
    quint16 targetPort = 9999;
    quint16 listenPort = 9999;
    std::chrono::milliseconds listenTime{10000};
    // Answers from loopback or our own addresses are normally echoes of our own traffic.
    bool acceptLocalSenders = false;
};

// Finds Synology NAS devices on the local network: one UDP broadcast, ten seconds of listening,
// and the list of devices that answered (at most one per address). An answer is untrusted: only
// its first eight bytes are checked, the device is known by the sender's address alone, and a
// datagram that is not an answer is dropped.
class SynologyDiscoveryService : public QObject {
    Q_OBJECT
public:
    // More answers than this in one run are dropped: a flood must not grow the list without end.
    static constexpr int kMaxDevices = 64;
    static constexpr int kRequestSize = 157;
    // An IPv4 address in this environment variable replaces the broadcast address.
    static constexpr const char *kTargetVariable = "NIMBARA_NAS_DISCOVERY_ADDRESS";

    static SynologyDiscoveryService *instance();
    explicit SynologyDiscoveryService(QObject *parent = nullptr);
    ~SynologyDiscoveryService() override;

    // One run; completes when it has listened its time. A call during a run returns at once.
    // Never fails: a socket that cannot be opened ends the run with what was found.
    QCoro::Task<void> startDiscovery();
    void clearDiscoveredDevices();
    // A copy of the list; the records are the service's own.
    QList<SynologyDevicePtr> discoveredDevices() const { return m_devices; }
    bool isDiscovering() const { return m_isDiscovering; }

    void setConfig(const SynologyDiscoveryConfig &config) { m_config = config; }
    const SynologyDiscoveryConfig &config() const { return m_config; }
    // The MAC lookup (NetworkUtils::getMacFromArp unless replaced).
    using MacLookup = std::function<QCoro::Task<std::optional<QString>>(QString ipAddress)>;
    void setMacLookup(MacLookup lookup) { m_macLookup = std::move(lookup); }

    // The 157-byte request.
    static QByteArray buildRequest();
    // Whether a datagram starts with the answer's eight-byte header.
    static bool hasSynologyMagic(const QByteArray &datagram);

Q_SIGNALS:
    void devicesChanged();
    void discoveringChanged(bool discovering);

private:
    bool sendBroadcast();
    void readDatagrams(QUdpSocket *socket);
    QCoro::Task<void> handleAnswer(QString sender, int run);
    void setDiscovering(bool discovering);

    SynologyDiscoveryConfig m_config;
    MacLookup m_macLookup;
    QList<SynologyDevicePtr> m_devices;
    QSet<QString> m_ownAddresses;
    // Addresses whose MAC lookup is under way, so a repeated answer starts no second one.
    QSet<QString> m_pending;
    bool m_isDiscovering = false;
    // Counts runs; a lookup of an earlier run whose list was emptied adds nothing.
    int m_run = 0;
};
