/*
 * Sends one UDP request and gathers the IPv4 senders whose answers begin with the expected header.
 * startDiscovery empties the earlier results, binds the listening socket, sends from a second
 * socket and then suspends for the listening time. Meanwhile readyRead drives readDatagrams, which
 * filters the senders and starts a handleAnswer for each new address. That coroutine awaits the
 * MAC lookup before it appends the device, so a device can still appear after the run has ended.
 * m_pending and m_devices hold off duplicates, and m_run tells a late lookup that a newer run has
 * begun.
 */
#include "core/remotes/nas/synology_discovery_service.h"

#include "core/base/app_log.h"
#include "core/remotes/nas/network_utils.h"

#include <QCoro/QCoroTimer>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <QUdpSocket>

#include <memory>

namespace {

constexpr char kRequestHeader[] = {'\x12', '\x34', '\x56', '\x78', 'S', 'Y', 'N', 'O'};
constexpr char kAnswerHeader[] = {'\x12', '\x34', '\x55', '\x66', 'S', 'Y', 'N', 'O'};

// Fixed opaque values every request carries: 64 lower-case hexadecimal digits and four bytes.
constexpr char kRequestToken[] = "6e696d626172612d6e61732d646973636f766572792d726571756573742d7631";
constexpr char kRequestTail[] = {'\x00', '\x00', '\x00', '\x01'};

// An item is one type byte, one length byte and the value. A single length byte limits a value to
// 255 bytes; the longest one here, the 64-digit token, gets the length 0x40.
void appendItem(QByteArray &out, char type, const QByteArray &value) {
    out.append(type);
    out.append(char(value.size()));
    out.append(value);
}

// The machine's own addresses, without loopback and link-local ones.
QSet<QString> ownAddresses() {
    QSet<QString> own;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.isLoopback() || address.isLinkLocal())
                continue;
            // Kept as text because readDatagrams looks up the sender's toString() in this set.
            own.insert(address.toString());
        }
    }
    return own;
}

QCoro::Task<void> listenFor(std::chrono::milliseconds time) {
    co_await QCoro::sleepFor(time);
}

} // namespace

SynologyDiscoveryService::SynologyDiscoveryService(QObject *parent)
    : QObject(parent)
    , m_macLookup([](QString address) { return NetworkUtils::getMacFromArp(address); }) {
    // Test runs and trials keep the request off the real network by aiming it elsewhere.
    const QByteArray target = qgetenv(kTargetVariable);
    QHostAddress address;
    // Text that is no address, or an IPv6 address, leaves the default target in place. A later
    // setConfig replaces the whole configuration, this target included.
    if (!target.isEmpty() && address.setAddress(QString::fromLatin1(target)) &&
        address.protocol() == QAbstractSocket::IPv4Protocol)
        m_config.target = address;
}

SynologyDiscoveryService::~SynologyDiscoveryService() = default;

SynologyDiscoveryService *SynologyDiscoveryService::instance() {
    // Created on first use and never deleted, so its destructor does not run at program exit.
    static SynologyDiscoveryService *service = new SynologyDiscoveryService();
    return service;
}

// The size adds up to kRequestSize: 8 header bytes, three items of 6, four of 10, then 19, 66 and
// 6, which makes 157.
QByteArray SynologyDiscoveryService::buildRequest() {
    QByteArray request(kRequestHeader, sizeof(kRequestHeader));
    // The values hold zero bytes, so their lengths are given explicitly; a constructor without a
    // length would stop at the first zero.
    appendItem(request, '\xA4', QByteArray("\x00\x00\x02\x01", 4));
    appendItem(request, '\xA6', QByteArray("\x78\x00\x00\x00", 4));
    appendItem(request, '\x01', QByteArray("\x01\x00\x00\x00", 4));
    const QByteArray marked = QByteArray("\xC0\x01", 2) + QByteArray(6, '\0');
    const QByteArray zeros(8, '\0');
    appendItem(request, '\xB0', marked);
    appendItem(request, '\xB1', zeros);
    appendItem(request, '\xB8', marked);
    appendItem(request, '\xB9', zeros);
    appendItem(request, '\x7C', QByteArray("00:00:00:00:00:00"));
    // sizeof counts the terminating zero of the string literal, hence the minus one; the tail is a
    // plain array and has no such byte.
    appendItem(request, '\xC4', QByteArray(kRequestToken, sizeof(kRequestToken) - 1));
    appendItem(request, '\xC5', QByteArray(kRequestTail, sizeof(kRequestTail)));
    return request;
}

bool SynologyDiscoveryService::hasSynologyMagic(const QByteArray &datagram) {
    return datagram.size() >= int(sizeof(kAnswerHeader)) &&
           datagram.startsWith(QByteArray(kAnswerHeader, sizeof(kAnswerHeader)));
}

void SynologyDiscoveryService::clearDiscoveredDevices() {
    if (m_devices.isEmpty())
        return;
    m_devices.clear();
    Q_EMIT devicesChanged();
}

void SynologyDiscoveryService::setDiscovering(bool discovering) {
    if (m_isDiscovering == discovering)
        return;
    m_isDiscovering = discovering;
    Q_EMIT discoveringChanged(discovering);
}

bool SynologyDiscoveryService::sendBroadcast() {
    QUdpSocket socket;
    // Port 0 lets the system pick a free port. Answers are read on the listener's port, not on
    // this short-lived socket.
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        appLogDebug(QStringLiteral("NAS discovery: cannot open a socket: ") + socket.errorString());
        return false;
    }
    const QByteArray request = buildRequest();
    const qint64 sent = socket.writeDatagram(request, m_config.target, m_config.targetPort);
    if (sent != request.size()) {
        appLogDebug(QStringLiteral("NAS discovery: the request was not sent: ") +
                    socket.errorString());
        return false;
    }
    return true;
}

QCoro::Task<void> SynologyDiscoveryService::startDiscovery() {
    if (m_isDiscovering)
        co_return;
    setDiscovering(true);
    // The number goes up before the sets are emptied. A lookup still suspended from the previous
    // run then finds run != m_run, and neither adds its device nor removes an address from the new
    // run's m_pending.
    ++m_run;
    m_pending.clear();
    clearDiscoveredDevices();
    // The service may be destroyed during the wait below, so its members are used afterwards only
    // if this pointer is still set.
    QPointer<SynologyDiscoveryService> self(this);

    m_ownAddresses = ownAddresses();
    // Listening starts before the request goes out, so that no quick answer is missed.
    auto listener = std::make_unique<QUdpSocket>();
    const bool listening = listener->bind(QHostAddress(QHostAddress::AnyIPv4), m_config.listenPort,
                                          QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    if (!listening) {
        appLogDebug(QStringLiteral("NAS discovery: cannot listen on port %1: %2")
                        .arg(m_config.listenPort)
                        .arg(listener->errorString()));
    } else {
        QUdpSocket *socket = listener.get();
        connect(socket, &QUdpSocket::readyRead, this, [this, socket] { readDatagrams(socket); });
        if (sendBroadcast()) {
            auto wait = listenFor(m_config.listenTime);
            co_await std::move(wait);
            if (!self)
                co_return;
            // Takes what is still queued when the time is up; closing the socket would discard it.
            readDatagrams(socket);
        }
    }
    // The socket is closed before the end is announced, so a slot that starts another run at once
    // does not meet the old listener.
    listener.reset();
    setDiscovering(false);
    appLogDebug(QStringLiteral("NAS discovery finished: %1 device(s)").arg(m_devices.size()));
}

void SynologyDiscoveryService::readDatagrams(QUdpSocket *socket) {
    // The queue is emptied completely: Qt does not emit readyRead for later datagrams while one is
    // left unread.
    while (socket->hasPendingDatagrams()) {
        // Only the header is read; anything longer is cut off by the socket.
        const QNetworkDatagram datagram = socket->receiveDatagram(2048);
        if (!datagram.isValid())
            continue;
        QHostAddress sender = datagram.senderAddress();
        bool mapped = false;
        const quint32 ipv4 = sender.toIPv4Address(&mapped);
        if (mapped)
            sender = QHostAddress(ipv4);
        if (sender.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QString text = sender.toString();
        if (!m_config.acceptLocalSenders && (sender.isLoopback() || m_ownAddresses.contains(text)))
            continue;
        if (!hasSynologyMagic(datagram.data()))
            continue;
        // Running lookups count towards the limit together with listed devices: with 60 listed and
        // 4 pending, the next new address is dropped.
        if (m_pending.contains(text) || m_pending.size() + m_devices.size() >= kMaxDevices)
            continue;
        bool known = false;
        for (const SynologyDevicePtr &device : std::as_const(m_devices))
            known = known || device->ipAddress == text;
        if (known)
            continue;
        // Marked before the call, because a lookup that completes without suspending removes the
        // mark inside handleAnswer; inserted afterwards, it would stay behind.
        m_pending.insert(text);
        handleAnswer(text, m_run);
    }
}

QCoro::Task<void> SynologyDiscoveryService::handleAnswer(QString sender, int run) {
    QPointer<SynologyDiscoveryService> self(this);
    std::optional<QString> mac;
    // Without a lookup function the device is still listed, with "Unknown" as its MAC address,
    // just as after a lookup that found nothing.
    if (m_macLookup) {
        auto lookup = m_macLookup(sender);
        mac = co_await std::move(lookup);
    }
    // The pointer is tested first, since reading m_run needs an object that still exists.
    if (!self || run != m_run)
        co_return;
    m_pending.remove(sender);
    for (const SynologyDevicePtr &device : std::as_const(m_devices))
        if (device->ipAddress == sender)
            co_return;
    m_devices.append(std::make_shared<SynologyDevice>(
        SynologyDevice::fromAddress(sender, mac.value_or(QString()))));
    Q_EMIT devicesChanged();
}
