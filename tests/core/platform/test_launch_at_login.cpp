#include "core/platform/launch_at_login.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The autostart entry on disk: where it goes, that it starts exactly our executable (whatever
// its path holds), and that removing it leaves nothing behind.
class TestLaunchAtLogin : public QObject {
    Q_OBJECT

    QByteArray m_savedConfigHome;

private Q_SLOTS:
    void init() {
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        LaunchAtLogin::disable();
    }
    void cleanup() {
        LaunchAtLogin::disable();
        qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
    }

    void entryFollowsTheConfigFolder() {
        QTemporaryDir dir;
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        QCOMPARE(LaunchAtLogin::entryPath(),
                 dir.filePath(QStringLiteral("autostart/nimbara.desktop")));
        // A relative value is not a base directory: the home's .config is used.
        qputenv("XDG_CONFIG_HOME", "relative/config");
        QCOMPARE(LaunchAtLogin::entryPath(),
                 QDir::home().filePath(QStringLiteral(".config/autostart/nimbara.desktop")));
    }

    void enableWritesAndDisableRemoves() {
        QTemporaryDir dir;
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        QVERIFY(!LaunchAtLogin::isEnabled());
        QVERIFY(LaunchAtLogin::enable(QStringLiteral("/opt/nimbara/nimbara")));
        QVERIFY(LaunchAtLogin::isEnabled());
        QFile file(LaunchAtLogin::entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(text.contains(QStringLiteral("\nExec=\"/opt/nimbara/nimbara\"\n")));
        QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
        file.close();
        QVERIFY(LaunchAtLogin::disable());
        QVERIFY(!QFile::exists(LaunchAtLogin::entryPath()));
        QVERIFY(!LaunchAtLogin::isEnabled());
        // Removing what is not there succeeds.
        QVERIFY(LaunchAtLogin::disable());
    }

    // A desktop switched it off with Hidden=true: not enabled.
    void hiddenEntryIsNotEnabled() {
        QTemporaryDir dir;
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        QVERIFY(LaunchAtLogin::enable(QStringLiteral("/usr/bin/nimbara")));
        QFile file(LaunchAtLogin::entryPath());
        QVERIFY(file.open(QIODevice::Append));
        file.write("Hidden=true\n");
        file.close();
        QVERIFY(!LaunchAtLogin::isEnabled());
    }

    // The launcher must run exactly this path, whatever characters it holds.
    void execQuotesAwkwardPaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        // Plain literals: the build's moc step reads this file.
        QTest::newRow("blank") << "/home/a b/nimbara"
                               << "\"/home/a b/nimbara\"";
        QTest::newRow("quote") << "/x/a\"b/nimbara"
                               << "\"/x/a\\\\\"b/nimbara\"";
        QTest::newRow("dollar") << "/x/$HOME/nimbara"
                                << "\"/x/\\\\$HOME/nimbara\"";
        QTest::newRow("backtick") << "/x/`id`/nimbara"
                                  << "\"/x/\\\\`id\\\\`/nimbara\"";
        QTest::newRow("backslash") << "/x/a\\b/nimbara"
                                   << "\"/x/a\\\\\\\\b/nimbara\"";
        QTest::newRow("percent") << "/x/100%/nimbara"
                                 << "\"/x/100%%/nimbara\"";
    }
    void execQuotesAwkwardPaths() {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QVERIFY(LaunchAtLogin::desktopEntry(path).contains(QStringLiteral("\nExec=") + exec +
                                                           QLatin1Char('\n')));
    }

    void unwritableFolderIsReported() {
        QTemporaryDir dir;
        // A file where the autostart folder should be.
        QFile blocker(dir.filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        QVERIFY(!LaunchAtLogin::enable(QStringLiteral("/usr/bin/nimbara")));
        QVERIFY(!LaunchAtLogin::isEnabled());
    }
};

NIMBARA_TEST_MAIN(TestLaunchAtLogin)
#include "test_launch_at_login.moc"
