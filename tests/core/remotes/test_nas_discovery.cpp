#include "core/remotes/nas/network_utils.h"
#include "core/remotes/nas/synology_discovery_service.h"
#include "support/isolated_environment.h"
#include "support/network_lab.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QUdpSocket>

using namespace std::chrono_literals;
using nimbara::test::NetworkLab;

namespace {

const QByteArray kAnswer = QByteArray::fromHex("123455665359"
                                               "4e4f") +
                           QByteArray("model data");

quint16 freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

QCoro::Task<void> runDiscovery(SynologyDiscoveryService *service) {
    auto run = service->startDiscovery();
    co_await std::move(run);
}

} // namespace

// NAS discovery on the loopback range and inside private network namespaces: the request on
// the wire, which answers count, and the list it keeps. Nothing goes to the machine's network.
class TestNasDiscovery : public QObject {
    Q_OBJECT

    // A device stand-in on a loopback address: it answers each request with the datagrams of
    // the current test.
    struct LoopbackResponder {
        QUdpSocket socket;
        QList<QByteArray> answers;
        QList<QByteArray> requests;
        quint16 replyPort = 0;
    };

    std::unique_ptr<LoopbackResponder> m_responder;
    quint16 m_listenPort = 0;

    // A service aimed at the responder, listening on a free port, taking loopback answers.
    std::unique_ptr<SynologyDiscoveryService> loopbackService(std::chrono::milliseconds time) {
        auto service = std::make_unique<SynologyDiscoveryService>();
        SynologyDiscoveryConfig config;
        config.target = QHostAddress(QStringLiteral("127.0.0.1"));
        config.targetPort = m_responder->socket.localPort();
        config.listenPort = m_listenPort;
        config.listenTime = time;
        config.acceptLocalSenders = true;
        service->setConfig(config);
        service->setMacLookup(
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        return service;
    }

    // Sends the answers from loopback addresses of their own (127.0.0.2, ...).
    void answerFrom(const QList<QPair<QString, QByteArray>> &answers) {
        for (const auto &[from, datagram] : answers) {
            QUdpSocket sender;
            QVERIFY(sender.bind(QHostAddress(from), 0));
            sender.writeDatagram(datagram, QHostAddress::LocalHost, m_listenPort);
        }
    }

private Q_SLOTS:
    void init() {
        m_responder = std::make_unique<LoopbackResponder>();
        QVERIFY(m_responder->socket.bind(QHostAddress::LocalHost, 0));
        LoopbackResponder *responder = m_responder.get();
        connect(&responder->socket, &QUdpSocket::readyRead, this, [responder] {
            while (responder->socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = responder->socket.receiveDatagram();
                responder->requests.append(datagram.data());
            }
        });
        m_listenPort = freeUdpPort();
    }

    void requestOnTheWire() {
        const QByteArray request = SynologyDiscoveryService::buildRequest();
        QCOMPARE(request.size(), 157);
        QCOMPARE(request.left(8), QByteArray::fromHex("123456785359"
                                                      "4e4f"));
        // Each item: type, length, value.
        const QList<QPair<int, int>> items{{0xA4, 4}, {0xA6, 4}, {0x01, 4},  {0xB0, 8},  {0xB1, 8},
                                           {0xB8, 8}, {0xB9, 8}, {0x7C, 17}, {0xC4, 64}, {0xC5, 4}};
        int offset = 8;
        for (const auto &[type, length] : items) {
            QCOMPARE(quint8(request.at(offset)), quint8(type));
            QCOMPARE(int(request.at(offset + 1)), length);
            offset += 2 + length;
        }
        QCOMPARE(offset, 157);
        QCOMPARE(request.mid(8, 6), QByteArray::fromHex("a40400000201"));
        QCOMPARE(request.mid(26, 10), QByteArray::fromHex("b008c001000000000000"));
        QCOMPARE(request.mid(68, 17), QByteArray("00:00:00:00:00:00"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                    .match(QString::fromLatin1(request.mid(87, 64)))
                    .hasMatch());
    }

    void answerHeader_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("answer");
        QTest::newRow("answer") << kAnswer << true;
        QTest::newRow("header alone") << kAnswer.left(8) << true;
        QTest::newRow("seven bytes") << kAnswer.left(7) << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("our own request") << SynologyDiscoveryService::buildRequest() << false;
        QTest::newRow("wrong magic") << QByteArray::fromHex("1234556653594e50") << false;
        QTest::newRow("long without header") << QByteArray(60000, 'x') << false;
    }

    void answerHeader() {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, answer);
        QCOMPARE(SynologyDiscoveryService::hasSynologyMagic(datagram), answer);
    }

    void devicesFromLoopbackAnswers() {
        auto service = loopbackService(1500ms);
        QSignalSpy discovering(service.get(), &SynologyDiscoveryService::discoveringChanged);
        m_responder->answers.clear();
        auto run = runDiscovery(service.get());
        QVERIFY(service->isDiscovering());
        QTRY_COMPARE(m_responder->requests.size(), 1);
        QCOMPARE(m_responder->requests.first(), SynologyDiscoveryService::buildRequest());
        // Malformed datagrams first, then two devices (one answering twice).
        answerFrom({{"127.0.0.9", kAnswer.left(7)},
                    {"127.0.0.9", QByteArray(60000, '\x12')},
                    {"127.0.0.9", QByteArray::fromHex("1234567853594e4f")},
                    {"127.0.0.9", QByteArray::fromHex("ffffffffffffffff00")},
                    {"127.0.0.9", QByteArray()},
                    {"127.0.0.7", kAnswer},
                    {"127.0.0.7", kAnswer},
                    {"127.0.0.3", kAnswer.left(8)}});
        QCoro::waitFor(std::move(run));
        QVERIFY(!service->isDiscovering());
        QCOMPARE(discovering.size(), 2);
        const QList<SynologyDevicePtr> devices = service->discoveredDevices();
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices.at(0)->ipAddress, QStringLiteral("127.0.0.7"));
        QCOMPARE(devices.at(0)->name, QStringLiteral("Synology-7"));
        QCOMPARE(devices.at(0)->url, QStringLiteral("https://127.0.0.7"));
        QCOMPARE(devices.at(0)->port, 5001);
        QCOMPARE(devices.at(0)->macAddress, QStringLiteral("Unknown"));
        QCOMPARE(devices.at(1)->ipAddress, QStringLiteral("127.0.0.3"));
        // The list is the service's: a port typed in the dialog stays for the run.
        devices.at(0)->port = 5002;
        QCOMPARE(service->discoveredDevices().at(0)->port, 5002);
        service->clearDiscoveredDevices();
        QVERIFY(service->discoveredDevices().isEmpty());
    }

    void localSendersAreIgnoredByDefault() {
        auto service = loopbackService(800ms);
        SynologyDiscoveryConfig config = service->config();
        config.acceptLocalSenders = false;
        service->setConfig(config);
        auto run = runDiscovery(service.get());
        QTRY_COMPARE(m_responder->requests.size(), 1);
        answerFrom({{"127.0.0.7", kAnswer}, {"127.0.0.1", kAnswer}});
        QCoro::waitFor(std::move(run));
        QVERIFY(service->discoveredDevices().isEmpty());
    }

    void secondStartReturnsAtOnce() {
        auto service = loopbackService(1500ms);
        auto first = runDiscovery(service.get());
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(runDiscovery(service.get()));
        QVERIFY(timer.elapsed() < 1000);
        QVERIFY(service->isDiscovering());
        answerFrom({{"127.0.0.5", kAnswer}});
        QCoro::waitFor(std::move(first));
        QCOMPARE(service->discoveredDevices().size(), 1);
    }

    void takenPortEndsTheRunAtOnce() {
        auto service = loopbackService(3000ms);
        {
            QUdpSocket blocker;
            QVERIFY(
                blocker.bind(QHostAddress::AnyIPv4, m_listenPort, QUdpSocket::DontShareAddress));
            QElapsedTimer timer;
            timer.start();
            QCoro::waitFor(runDiscovery(service.get()));
            QVERIFY(timer.elapsed() < 2000);
            QVERIFY(!service->isDiscovering());
            QVERIFY(service->discoveredDevices().isEmpty());
        }
        SynologyDiscoveryConfig config = service->config();
        config.listenTime = 800ms;
        service->setConfig(config);
        auto run = runDiscovery(service.get());
        answerFrom({{"127.0.0.4", kAnswer}});
        QCoro::waitFor(std::move(run));
        QCOMPARE(service->discoveredDevices().size(), 1);
    }

    void macFromTheArpTable_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("mac");
        QTest::newRow("listed") << "10.0.0.7"
                                << "02:11:32:aa:bb:cc";
        QTest::newRow("incomplete") << "10.0.0.8"
                                    << "";
        QTest::newRow("absent") << "10.0.0.9"
                                << "";
        QTest::newRow("prefix of another") << "10.0.0.1"
                                           << "";
        QTest::newRow("not an address") << "10.0.0.7; rm -rf /"
                                        << "";
    }

    void macFromTheArpTable() {
        QFETCH(QString, address);
        QFETCH(QString, mac);
        QTemporaryFile table;
        QVERIFY(table.open());
        table.write(
            "IP address       HW type     Flags       HW address            Mask     "
            "Device\n"
            "10.0.0.7         0x1         0x2         02:11:32:aa:bb:cc     *        eth0\n"
            "10.0.0.8         0x1         0x0         00:00:00:00:00:00     *        eth0\n"
            "10.0.0.10        0x1         0x2         02:00:00:00:00:10     *        eth0\n");
        table.flush();
        NetworkUtils::setArpTablePath(table.fileName());
        const std::optional<QString> found = QCoro::waitFor(NetworkUtils::getMacFromArp(address));
        NetworkUtils::setArpTablePath(QStringLiteral("/proc/net/arp"));
        QCOMPARE(found.value_or(QString()), mac);
        QCOMPARE(NetworkUtils::findMac(QStringLiteral("? (10.0.0.7) at 00-11-32-AA-BB-CC [ether]")),
                 std::optional<QString>(QStringLiteral("00-11-32-AA-BB-CC")));
    }

    void broadcastInsideANetworkNamespace() {
        NetworkLab lab;
        if (!lab.available())
            QSKIP(qPrintable(lab.error()));
        const QByteArray answer = kAnswer;
        QVERIFY2(lab.startResponder({QString::fromLatin1(answer.toHex()), QStringLiteral("1234"),
                                     QString::fromLatin1(answer.toHex())}),
                 qPrintable(lab.error()));
        QVERIFY2(lab.enterApp(), qPrintable(lab.error()));
        std::unique_ptr<SynologyDiscoveryService> service;
        {
            // The real protocol: 255.255.255.255 port 9999, answers on port 9999, own and
            // loopback senders ignored.
            service = std::make_unique<SynologyDiscoveryService>();
            SynologyDiscoveryConfig config;
            config.listenTime = 3000ms;
            service->setConfig(config);
            QCoro::waitFor(runDiscovery(service.get()));
        }
        lab.leave();
        QCOMPARE(lab.responderRequests(), 1);
        const QList<SynologyDevicePtr> devices = service->discoveredDevices();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices.first()->ipAddress, lab.nasAddress());
        QCOMPARE(devices.first()->name, QStringLiteral("Synology-7"));
        QCOMPARE(devices.first()->macAddress, lab.nasMac());
    }
};

NIMBARA_TEST_MAIN(TestNasDiscovery)
#include "test_nas_discovery.moc"
