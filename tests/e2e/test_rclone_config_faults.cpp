#include "core/platform/process_control.h"
#include "support/app_process.h"
#include "support/desktop_session.h"
#include "support/encrypted_rclone_config.h"
#include "support/file_contents.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara::test;

// The built program on a fresh HOME under Xvfb with Debian's rclone: a configuration rclone cannot
// read (encrypted without the password, a broken section, random bytes) is told with rclone's
// reason and the file's path, leads to its remedy, is not started again in vain, and the file is
// never changed; a restart that fails shows the server stopped, with a way to start it again.
class TestRcloneConfigFaults : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_scratch;

    QString statusText() { return m_session.textOf(QStringLiteral("connectionText")); }

    bool openRcloneSettings() {
        if (!m_session.named(QStringLiteral("ribbonGeneralSettings")) &&
            !m_session.clickNamed(QStringLiteral("menuTabSettings")))
            return false;
        return m_session.clickNamed(QStringLiteral("ribbonGeneralSettings")) &&
               m_session.clickNamed(QStringLiteral("settingsTab2")) &&
               QTest::qWaitFor(
                   [&] {
                       return m_session.named(QStringLiteral("settingsEmbeddedRcloneTab"))
                           .has_value();
                   },
                   10000);
    }

    QString storedRcloneLocation() {
        QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
        return settings.value(QStringLiteral("zeltra.rcloneLocation")).toString();
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        // Clear of a real installation's server and of the programs of tests beside this one.
        const quint16 base = freePortRange(4);
        QVERIFY(base);
        qputenv("NIMBARA_RCLONE_BASE_PORT", QByteArray::number(base));
        QDir().mkpath(m_scratch.filePath(QStringLiteral("a")));
    }

    void cleanup() { m_session.terminate(); }

    void unreadableConfigurationIsTold_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("told");
        const QString path = DesktopSession::rcloneConfigPath();
        QTest::newRow("broken section")
            << QByteArray("[broken\ntype = local\n")
            << QStringList{QStringLiteral("cannot read its configuration file ") + path,
                           QStringLiteral("could not parse line: [broken")};
        QTest::newRow("random bytes")
            << faultBytes(4096)
            << QStringList{QStringLiteral("cannot read its configuration file ") + path,
                           QStringLiteral("could not parse line")};
        QTest::newRow("encrypted without its password")
            << QByteArray(kEncryptedRcloneConfig)
            << QStringList{QStringLiteral("configuration file ") + path +
                               QStringLiteral(" is encrypted"),
                           QStringLiteral("“Config Password” in Settings › Embedded Rclone"),
                           QStringLiteral("Enter configuration password")};
    }

    // rclone answers its first question, then ends at the first call that reads the file.
    void unreadableConfigurationIsTold() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, told);
        const QString config = DesktopSession::rcloneConfigPath();
        QVERIFY(writeContents(config, content));
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');

        QTRY_VERIFY_WITH_TIMEOUT(m_session.textShown(told.first()), 60000);
        for (const QString &part : told)
            QVERIFY2(m_session.textShown(part), qPrintable(part));
        m_session.screenshot(QStringLiteral("config-fault-%1-notice").arg(row));
        QVERIFY(m_session.clickButton(QStringLiteral("OK")));
        // Stopped, and stays so: it would end the same way at every start.
        QTRY_VERIFY_WITH_TIMEOUT(statusText().startsWith(QStringLiteral("rclone is stopped")),
                                 20000);
        QVERIFY(!m_session.programLog().contains(QStringLiteral("Restarting the embedded rclone")));
        QCOMPARE(fileContents(config), content);
        m_session.screenshot(QStringLiteral("config-fault-%1-stopped").arg(row));

        if (content.startsWith("# Encrypted")) {
            // The status line leads to the password; typed there, rclone reads the file.
            QVERIFY(m_session.clickNamed(QStringLiteral("connectionActionButton")));
            QTRY_VERIFY_WITH_TIMEOUT(
                m_session.named(QStringLiteral("settingsEmbeddedRcloneTab")).has_value(), 10000);
            QVERIFY(
                m_session.typeIntoSettingsRow(QStringLiteral("configPasswordRow"),
                                              QString::fromLatin1(kEncryptedRcloneConfigPassword)));
            QVERIFY(m_session.pressWhenReady(QStringLiteral("restartRcloneButton")));
            QVERIFY(m_session.clickButton(QStringLiteral("Proceed")));
            QTRY_VERIFY_WITH_TIMEOUT(m_session.textShown(QStringLiteral("Success")), 60000);
            QVERIFY(m_session.clickButton(QStringLiteral("OK")));
            QVERIFY(m_session.clickNamed(QStringLiteral("settingsCloseButton")));
            QTRY_VERIFY_WITH_TIMEOUT(m_session.remoteCardShown(QStringLiteral("vaultremote")),
                                     30000);
        } else {
            // Mended outside the program, it starts again from the status line.
            QCOMPARE(m_session.textOf(QStringLiteral("connectionActionButton")),
                     QStringLiteral("Start rclone"));
            DesktopSession::writeRcloneConfig(
                {{QStringLiteral("mended"), m_scratch.filePath(QStringLiteral("a"))}});
            QVERIFY(m_session.clickNamed(QStringLiteral("connectionActionButton")));
            QTRY_VERIFY_WITH_TIMEOUT(m_session.remoteCardShown(QStringLiteral("mended")), 30000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(statusText().startsWith(QStringLiteral("Connected to")), 30000);
        m_session.screenshot(QStringLiteral("config-fault-%1-running").arg(row));
        if (content.startsWith("# Encrypted"))
            QCOMPARE(fileContents(config), content);
    }

    // In German and dark after a live switch: a restart with an executable that is not rclone
    // leaves no server, and the status line says so instead of "Connected"; Discard Changes
    // brings back the path and starts the server with it.
    void failedRestartShowsTheServerStopped() {
        DesktopSession::writeRcloneConfig(
            {{QStringLiteral("fault-a"), m_scratch.filePath(QStringLiteral("a"))}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.remoteCardShown(QStringLiteral("fault-a")), 30000);
        QVERIFY(m_session.switchLook(3, true));

        const QString notRclone = m_scratch.filePath(QStringLiteral("not-rclone"));
        QVERIFY(writeContents(notRclone, "#!/bin/sh\necho 'this is not rclone' >&2\nexit 1\n"));
        QVERIFY(QFile::setPermissions(notRclone,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(openRcloneSettings());
        QVERIFY(m_session.typeIntoSettingsRow(QStringLiteral("rcloneLocationRow"), notRclone));
        QVERIFY(m_session.pressWhenReady(QStringLiteral("restartRcloneButton")));
        QVERIFY(m_session.clickButton(QStringLiteral("Fortfahren")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.textShown(QStringLiteral("this is not rclone")), 60000);
        m_session.screenshot(QStringLiteral("config-fault-restart-failed-de-dark"));
        QVERIFY(m_session.clickButton(QStringLiteral("OK")));

        QTRY_VERIFY_WITH_TIMEOUT(statusText().startsWith(QStringLiteral("rclone ist gestoppt")),
                                 20000);
        QVERIFY(statusText().contains(QStringLiteral("this is not rclone")));
        QCOMPARE(m_session.textOf(QStringLiteral("connectionActionButton")),
                 QStringLiteral("rclone starten"));
        QVERIFY(ourRclonePids().isEmpty());
        m_session.screenshot(QStringLiteral("config-fault-stopped-de-dark"));

        QVERIFY(m_session.clickNamed(QStringLiteral("settingsCloseButton")));
        QVERIFY(m_session.clickButton(QStringLiteral("Änderungen verwerfen")));
        QTRY_VERIFY_WITH_TIMEOUT(statusText().startsWith(QStringLiteral("Verbunden mit")), 60000);
        QCOMPARE(QFileInfo(storedRcloneLocation()).fileName(), QStringLiteral("rclone"));
        QCOMPARE(ourRclonePids().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_session.remoteCardShown(QStringLiteral("fault-a")), 30000);
        m_session.screenshot(QStringLiteral("config-fault-started-again-de-dark"));
    }

private:
    // The rclone servers this test's program runs.
    static QList<qint64> ourRclonePids() {
        QList<qint64> pids;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (!ok)
                continue;
            const QList<QByteArray> words =
                fileContents(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
            if (words.size() > 1 && words.at(0).endsWith("rclone") && words.at(1) == "rcd" &&
                startedByThisTest(pid))
                pids.append(pid);
        }
        return pids;
    }
};

NIMBARA_TEST_MAIN(TestRcloneConfigFaults)
#include "test_rclone_config_faults.moc"
