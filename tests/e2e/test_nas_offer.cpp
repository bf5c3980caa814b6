#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/network_lab.h"

#include <QSettings>
#include <QTest>

using namespace nimbara::test;

namespace {

// A NAS's answer: the eight-byte header and a body the program does not read.
const QByteArray kNasAnswer = QByteArray::fromHex("1234556653594e4f") + QByteArray(40, 'x');

} // namespace

// The built program inside a private network namespace whose only other host is a small UDP
// responder playing a NAS: the start-up discovery's broadcast stays in the namespace, the main
// page offers the device about ten seconds after start, choosing SFTP opens the remote form with
// the device's address, and the opt-out switches the search at start off.
class TestNasOffer : public QObject {
    Q_OBJECT

    std::unique_ptr<NetworkLab> m_lab;

    static void setAutoDetect(bool on) {
        QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("zeltra.autoDetectSynologyNAS"), on);
        settings.sync();
    }
    static std::optional<bool> autoDetect() {
        QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
        const QVariant value = settings.value(QStringLiteral("zeltra.autoDetectSynologyNAS"));
        if (!value.isValid())
            return std::nullopt;
        return value.toBool();
    }

    void prepare(DesktopSession &session) {
        session.setNetworkNamespace(m_lab->appNamespace());
        session.setNasDiscoveryAllowed(true);
        // The devices' own broadcast address: inside the namespace it reaches the responder only.
        session.setEnvironment(QStringLiteral("NIMBARA_NAS_DISCOVERY_ADDRESS"),
                               QStringLiteral("255.255.255.255"));
    }

private Q_SLOTS:
    void initTestCase() {
        m_lab = std::make_unique<NetworkLab>();
        if (!m_lab->available())
            QSKIP(qPrintable(m_lab->error()));
        QVERIFY2(m_lab->startResponder({QString::fromLatin1(kNasAnswer.toHex()),
                                        QStringLiteral("12345566"),
                                        QString::fromLatin1(kNasAnswer.toHex())}),
                 qPrintable(m_lab->error()));
        DesktopSession::writeRcloneConfig({});
    }

    void cleanupTestCase() { m_lab.reset(); }

    void offerListsTheDeviceAndSftpFillsTheHost() {
        DesktopSession session;
        if (!session.startDisplay())
            QSKIP(qPrintable(session.lastError()));
        prepare(session);
        setAutoDetect(true);
        QVERIFY2(session.launch(), qPrintable(session.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(m_lab->responderRequests(), 1, 20000);

        // The timed offer, with the device once although it answered twice.
        std::optional<ProbeWidget> dialog;
        QTRY_VERIFY_WITH_TIMEOUT(
            (dialog = session.widget(QStringLiteral("SynologyNASDetectionDialog"))), 40000);
        QTRY_VERIFY(session.widget(QStringLiteral("QLabel"), m_lab->nasAddress()));
        QVERIFY(session.widget(QStringLiteral("QLabel"), QStringLiteral("Synology-7")));
        QCOMPARE(session.widgets(QStringLiteral("QRadioButton")).size(), 1);
        session.screenshot(QStringLiteral("nas-offer"));

        // SFTP is the last of the four methods.
        QVERIFY(session.clickNamed(QStringLiteral("connectionMethod")));
        QTRY_VERIFY(session.widget(QStringLiteral("QListView")).has_value());
        QVERIFY(session.key(QStringLiteral("End")));
        QVERIFY(session.key(QStringLiteral("Return")));
        QTRY_COMPARE(session.named(QStringLiteral("connectionMethod")).value_or(ProbeWidget()).text,
                     QStringLiteral("SFTP"));
        QCOMPARE(session.named(QStringLiteral("connectWithNimbara")).value_or(ProbeWidget()).text,
                 QStringLiteral("Connect with Nimbara"));
        QVERIFY(session.clickNamed(QStringLiteral("connectWithNimbara")));

        QTRY_VERIFY_WITH_TIMEOUT(session.named(QStringLiteral("remoteAddDialog")), 20000);
        QTRY_COMPARE(session.named(QStringLiteral("optionField_host")).value_or(ProbeWidget()).text,
                     m_lab->nasAddress());
        QCOMPARE(session.named(QStringLiteral("remoteNameField")).value_or(ProbeWidget()).text,
                 QStringLiteral("Synology-7"));
        QCOMPARE(session.named(QStringLiteral("remoteFormProvider")).value_or(ProbeWidget()).text,
                 QStringLiteral("SFTP"));
        session.screenshot(QStringLiteral("nas-offer-sftp-form"));
        // Nothing went to the device but the one discovery request.
        QCOMPARE(m_lab->responderRequests(), 1);
        QCOMPARE(autoDetect(), std::optional<bool>(true));
        QVERIFY(session.terminate());
    }

    void optOutStopsTheSearchAtStart() {
        DesktopSession session;
        if (!session.startDisplay())
            QSKIP(qPrintable(session.lastError()));
        prepare(session);
        setAutoDetect(true);
        const int before = m_lab->responderRequests();
        QVERIFY2(session.launch(), qPrintable(session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(session.named(QStringLiteral("disableAutoDetection")), 40000);
        QVERIFY(session.clickNamed(QStringLiteral("disableAutoDetection")));
        session.screenshot(QStringLiteral("nas-offer-opt-out"));
        QVERIFY(session.clickNamed(QStringLiteral("connectWithNimbara")));
        QTRY_COMPARE_WITH_TIMEOUT(autoDetect(), std::optional<bool>(false), 10000);
        QVERIFY(session.terminate());
        const int seen = m_lab->responderRequests();
        QCOMPARE(seen, before + 1);

        // Started again with the search switched off: no request leaves the program.
        DesktopSession again;
        QVERIFY(again.startDisplay());
        prepare(again);
        QVERIFY2(again.launch(), qPrintable(again.lastError()));
        QVERIFY(!QTest::qWaitFor([&] { return m_lab->responderRequests() > seen; }, 15000));
        QVERIFY(!again.widget(QStringLiteral("SynologyNASDetectionDialog")));

        // The general settings show the search off and switch it back on, and off again.
        if (!again.named(QStringLiteral("ribbonGeneralSettings")))
            QVERIFY(again.clickNamed(QStringLiteral("menuTabSettings")));
        QVERIFY(again.clickNamed(QStringLiteral("ribbonGeneralSettings")));
        QVERIFY(again.clickNamed(QStringLiteral("detectNasTile"), 20000));
        QTRY_COMPARE_WITH_TIMEOUT(autoDetect(), std::optional<bool>(true), 10000);
        again.screenshot(QStringLiteral("nas-offer-setting"));
        QVERIFY(again.clickNamed(QStringLiteral("detectNasTile")));
        QTRY_COMPARE_WITH_TIMEOUT(autoDetect(), std::optional<bool>(false), 10000);
        QVERIFY(again.terminate());
    }
};

NIMBARA_TEST_MAIN(TestNasOffer)
#include "test_nas_offer.moc"
