#include "core/platform/launch_at_login.h"
#include "core/settings/secure_shared_preferences.h"
#include "support/desktop_session.h"
#include "support/encrypted_rclone_config.h"
#include "support/file_contents.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace nimbara::test;

namespace {

constexpr const char *kEncryptedConfig = kEncryptedRcloneConfig;
constexpr const char *kConfigPassword = kEncryptedRcloneConfigPassword;

QByteArray procFile(qint64 pid, const char *name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 parentOf(qint64 pid) {
    // "pid (name) state ppid ...": the name may hold blanks, so read after its ")".
    const QByteArray stat = procFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

} // namespace

// The built program on a fresh HOME under Xvfb: the settings dialog opened from the ribbon, each
// kind of row changed with the real pointer and keyboard and found in the settings file, launch
// at login on disk, the refused flag, the restart guard, rclone restarted with the new flag and
// with an encrypted configuration, and the four tabs in both themes.
class TestSettingsDialog : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_tree;

    std::optional<ProbeWidget> named(const QString &name) { return m_session.named(name); }

    bool clickNamed(const QString &name) { return m_session.clickNamed(name); }

    QVariant stored(const QString &key, const QVariant &fallback = {}) {
        QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
        settings.sync();
        return settings.value(key, fallback);
    }

    bool buttonShown(const QString &text) {
        return m_session.widget(QStringLiteral("QAbstractButton"), text).has_value();
    }

    // Chooses an entry of a settings dropdown by moving `steps` entries down (negative: up).
    bool choose(const QString &dropdownName, int steps) {
        std::optional<ProbeWidget> combo;
        if (!QTest::qWaitFor(
                [&] {
                    return (combo = m_session.shownInside(dropdownName, "QComboBox")).has_value();
                },
                10000))
            return false;
        if (!m_session.click(combo->center()))
            return false;
        QTest::qWaitFor([&] { return m_session.widgets(QStringLiteral("QListView")).size() > 0; },
                        3000);
        for (int i = 0; i < qAbs(steps); ++i)
            m_session.key(steps > 0 ? QStringLiteral("Down") : QStringLiteral("Up"));
        return m_session.key(QStringLiteral("Return"));
    }

    // The settings on that tab; opened from the ribbon first when they are not open, as the
    // first case leaves them for the cases after it.
    bool showTab(int index) {
        static const char *pages[] = {"settingsGeneralTab", "settingsInterfaceTab",
                                      "settingsEmbeddedRcloneTab", "settingsNetworkMiscTab"};
        if (!named(QStringLiteral("settingsDialog"))) {
            if (!named(QStringLiteral("ribbonGeneralSettings")) &&
                !clickNamed(QStringLiteral("menuTabSettings")))
                return false;
            if (!clickNamed(QStringLiteral("ribbonGeneralSettings")))
                return false;
        }
        return clickNamed(QStringLiteral("settingsTab%1").arg(index)) &&
               QTest::qWaitFor([&] { return named(QLatin1String(pages[index])).has_value(); },
                               10000);
    }

    // The rclone server our program runs: its command line, or nothing.
    std::optional<QPair<qint64, QStringList>> ourRclone() {
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            if (!isPid || parentOf(pid) != m_session.pid())
                continue;
            QList<QByteArray> parts = procFile(pid, "cmdline").split('\0');
            QStringList arguments;
            for (const QByteArray &part : parts)
                if (!part.isEmpty())
                    arguments.append(QString::fromLocal8Bit(part));
            if (arguments.contains(QStringLiteral("rcd")))
                return qMakePair(pid, arguments);
        }
        return std::nullopt;
    }

    // Waits for the restart's "Success" and closes it.
    bool restartSucceeded() {
        if (!QTest::qWaitFor([&] { return m_session.labelShown(QStringLiteral("Success")); },
                             60000)) {
            m_session.screenshot(QStringLiteral("settings-restart-no-success"));
            return false;
        }
        return m_session.clickButton(QStringLiteral("OK")) &&
               QTest::qWaitFor([&] { return !m_session.labelShown(QStringLiteral("Success")); },
                               10000);
    }

    // The interface tab's rows changed as a user would, each stored at once: the sync notice
    // off, upload jobs hidden, the accent from blue to red.
    bool interfaceRowsChanged() {
        const auto within = [](const std::function<bool()> &condition) {
            return QTest::qWaitFor(condition, 10000);
        };
        return showTab(1) && clickNamed(QStringLiteral("syncNotificationTile")) &&
               within([&] { return !stored("zeltra.showSyncCompletionNotification").toBool(); }) &&
               clickNamed(QStringLiteral("showUploadJobsBox")) && within([&] {
                   const QVariant shown = stored("zeltra.showUploadJobs");
                   return shown.isValid() && !shown.toBool();
               }) &&
               choose(QStringLiteral("accentDropdown"), 3) &&
               within([&] { return stored("zeltra.themeColor").toUInt() == 0xFFF44336u; });
    }

    // The refused flag typed into the rclone tab's global flags, and the refusal shown.
    bool refusedFlagTyped() {
        return showTab(2) &&
               m_session.typeIntoSettingsRow(QStringLiteral("globalFlagsRow"),
                                             QStringLiteral("--rc-no-auth")) &&
               QTest::qWaitFor(
                   [&] {
                       return m_session.labelShown(QStringLiteral("--rc-no-auth is not allowed"));
                   },
                   10000);
    }

    // The encrypted configuration and its password typed into the rclone tab and rclone
    // restarted from there, as a user would; the tab stays open. The restart warning is
    // photographed as `shot` when one is named.
    bool useEncryptedConfig(const QString &config, const QString &shot = {}) {
        if (!writeContents(config, QByteArray(kEncryptedConfig)) || !showTab(2) ||
            !m_session.typeIntoSettingsRow(QStringLiteral("rcloneConfigLocationRow"), config) ||
            !m_session.typeIntoSettingsRow(QStringLiteral("configPasswordRow"),
                                           QString::fromLatin1(kConfigPassword)) ||
            !QTest::qWaitFor(
                [&] { return named(QStringLiteral("rcloneRestartWarning")).has_value(); }, 10000))
            return false;
        if (!shot.isEmpty())
            m_session.screenshot(shot);
        return clickNamed(QStringLiteral("restartRcloneButton")) &&
               m_session.clickButton(QStringLiteral("Proceed")) && restartSucceeded();
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        QDir().mkpath(m_tree.filePath(QStringLiteral("files")));
        DesktopSession::writeRcloneConfig({{"files", m_tree.filePath(QStringLiteral("files"))}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("remotePanel_files")), 30000);
    }

    void cleanupTestCase() { m_session.terminate(); }

    void opensFromTheRibbon() {
        if (!named(QStringLiteral("ribbonGeneralSettings")))
            QVERIFY(clickNamed(QStringLiteral("menuTabSettings")));
        QVERIFY(clickNamed(QStringLiteral("ribbonGeneralSettings")));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("settingsGeneralTab")), 10000);
        m_session.screenshot(QStringLiteral("settings-general-light"));
        // Escape does not close it (the next steps use it).
        QVERIFY(m_session.key(QStringLiteral("Escape")));
    }

    void launchAtLoginCreatesAndRemovesTheEntry() {
        QVERIFY(showTab(0));
        const QString entry = LaunchAtLogin::entryPath();
        QVERIFY(!QFile::exists(entry));
        QVERIFY(clickNamed(QStringLiteral("launchAtLoginTile")));
        QTRY_COMPARE_WITH_TIMEOUT(stored("zeltra.launchAtLogin").toBool(), true, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromUtf8(fileContents(entry)).contains(QStringLiteral("/nimbara\"")), 10000);
        QVERIFY(clickNamed(QStringLiteral("launchAtLoginTile")));
        QTRY_COMPARE_WITH_TIMEOUT(stored("zeltra.launchAtLogin").toBool(), false, 10000);
        QTRY_VERIFY(!QFile::exists(entry));
    }

    void languageSwitchesAtOnce() {
        QVERIFY(showTab(0));
        QVERIFY(choose(QStringLiteral("languageDropdown"), 1)); // Korean
        QTRY_COMPARE_WITH_TIMEOUT(stored("zeltra.uiLanguage").toInt(), 1, 10000);
        // The open dialog speaks Korean at once, and still shows Korean as the language.
        QTRY_VERIFY_WITH_TIMEOUT(
            named(QStringLiteral("settingsTab0"))->text != QStringLiteral("General"), 10000);
        QTRY_VERIFY(m_session.shownInside(QStringLiteral("languageDropdown"), "QComboBox")->text ==
                    QStringLiteral("Korean"));
        m_session.screenshot(QStringLiteral("settings-general-korean"));
        QVERIFY(choose(QStringLiteral("languageDropdown"), -1));
        QTRY_COMPARE_WITH_TIMEOUT(stored("zeltra.uiLanguage").toInt(), 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("settingsTab0"))->text,
                                  QStringLiteral("General"), 10000);
    }

    // German's long tab titles fit the strip, and the dialog is the same size again once the
    // language is back to English.
    void longerLanguageAndBack() {
        QVERIFY(showTab(0));
        const QRect english = named(QStringLiteral("settingsDialogFrame"))->rect;
        QVERIFY(choose(QStringLiteral("languageDropdown"), 3)); // German
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("settingsTab0"))->text,
                                  QStringLiteral("Allgemein"), 10000);
        const QRect strip = named(QStringLiteral("settingsTabStrip"))->rect;
        const QRect last = named(QStringLiteral("settingsTab3"))->rect;
        QVERIFY2(strip.contains(last), "the last German tab runs out of the strip");
        m_session.screenshot(QStringLiteral("settings-general-german"));
        QVERIFY(choose(QStringLiteral("languageDropdown"), -3));
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("settingsTab0"))->text,
                                  QStringLiteral("General"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(named(QStringLiteral("settingsDialogFrame"))->rect, english,
                                  10000);
    }

    void tabsInLight() {
        QVERIFY(showTab(0));
        for (int tab : {1, 2, 3}) {
            QVERIFY(showTab(tab));
            m_session.screenshot(QStringLiteral("settings-tab%1-light").arg(tab));
        }
    }

    void interfaceRowsStoreAtOnce() {
        QVERIFY(interfaceRowsChanged());
        QVERIFY(clickNamed(QStringLiteral("darkModeTile")));
        QTRY_COMPARE_WITH_TIMEOUT(stored("zeltra.themeMode").toString(), QStringLiteral("dark"),
                                  10000);
        m_session.screenshot(QStringLiteral("settings-tab1-dark"));
        for (int tab : {0, 2, 3}) {
            QVERIFY(showTab(tab));
            m_session.screenshot(QStringLiteral("settings-tab%1-dark").arg(tab));
        }
    }

    void protectionFlagIsRefused() {
        QVERIFY(refusedFlagTyped());
        m_session.screenshot(QStringLiteral("settings-flag-refused"));
        // Nothing was stored: the key still holds (or lacks, giving) the default.
        QCOMPARE(
            stored("zeltra.rcloneGlobalFlags", QStringLiteral("--s3-directory-markers")).toString(),
            QStringLiteral("--s3-directory-markers"));
        QVERIFY(!named(QStringLiteral("rcloneRestartWarning")));
    }

    // A restart while the field holds a refused edit runs with the stored flags, and says which.
    void restartAfterARefusedEditSaysItsFlags() {
        // The refused edit the case before leaves, typed here when the case runs alone.
        if (!m_session.labelShown(QStringLiteral("--rc-no-auth is not allowed")))
            QVERIFY(refusedFlagTyped());
        QVERIFY(clickNamed(QStringLiteral("restartRcloneButton")));
        QVERIFY(m_session.clickButton(QStringLiteral("Proceed")));
        if (!QTest::qWaitFor(
                [&] {
                    return m_session.labelShown(
                        QStringLiteral("It runs with these global flags: --s3-directory-markers"));
                },
                60000)) {
            m_session.screenshot(QStringLiteral("settings-restart-flags-not-said"));
            QFAIL("the restart did not say which flags rclone runs with");
        }
        m_session.screenshot(QStringLiteral("settings-restart-after-refused-edit"));
        QVERIFY(restartSucceeded());
        std::optional<QPair<qint64, QStringList>> server;
        QTRY_VERIFY_WITH_TIMEOUT((server = ourRclone()).has_value(), 20000);
        QVERIFY2(!server->second.contains(QStringLiteral("--rc-no-auth")),
                 qPrintable(server->second.join(' ')));
        QVERIFY(procFile(server->first, "environ")
                    .split('\0')
                    .contains(QByteArray("RCLONE_S3_DIRECTORY_MARKERS=true")));
    }

    void newFlagAsksOnLeavingAndRestarts() {
        QVERIFY(showTab(2));
        QVERIFY(m_session.typeIntoSettingsRow(QStringLiteral("globalFlagsRow"),
                                              QStringLiteral("--fast-list")));
        // The flags are stored once their edit is finished, not while they are typed.
        QVERIFY(m_session.key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(stored("zeltra.rcloneGlobalFlags").toString(),
                                  QStringLiteral("--fast-list"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("rcloneRestartWarning")), 10000);
        QVERIFY(!m_session.labelShown(QStringLiteral("is not allowed")));
        m_session.screenshot(QStringLiteral("settings-restart-warning"));

        // Leaving asks; Go back returns to the tab with its warning.
        QVERIFY(clickNamed(QStringLiteral("settingsTab3")));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.labelShown(QStringLiteral("Unsaved Changes to Rclone Settings")), 10000);
        m_session.screenshot(QStringLiteral("settings-restart-guard"));
        QVERIFY(m_session.clickButton(QStringLiteral("Go back")));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("settingsEmbeddedRcloneTab")), 10000);
        QTRY_VERIFY(named(QStringLiteral("rcloneRestartWarning")));
        QVERIFY(!m_session.labelShown(QStringLiteral("Unsaved Changes to Rclone Settings")));

        const std::optional<QPair<qint64, QStringList>> before = ourRclone();
        QVERIFY(before);
        QVERIFY(clickNamed(QStringLiteral("settingsTab3")));
        QVERIFY(m_session.clickButton(QStringLiteral("Restart Rclone Now")));
        QVERIFY(restartSucceeded());
        std::optional<QPair<qint64, QStringList>> after;
        QTRY_VERIFY_WITH_TIMEOUT((after = ourRclone()) && after->first != before->first, 20000);
        QVERIFY2(after->second.contains(QStringLiteral("--fast-list")),
                 qPrintable(after->second.join(' ')));
        // The password file's name is the only mention of a password, and holds none.
        const QString password = SecureSharedPreferences::getInstance()->rcPassword();
        QVERIFY(!password.isEmpty());
        for (const QString &argument : after->second)
            QVERIFY2((!argument.contains(QStringLiteral("pass"), Qt::CaseInsensitive) ||
                      argument.startsWith(QLatin1String("--rc-htpasswd="))) &&
                         !argument.contains(password),
                     qPrintable(argument));
        // Back on the tab, nothing is pending any more.
        QVERIFY(showTab(2));
        QVERIFY(!named(QStringLiteral("rcloneRestartWarning")));
    }

    // The default flag with another after it is taken as written; Close then offers the
    // restart, which gives rclone the flags as written.
    void flagAfterTheDefaultIsTakenAndCloseOffersTheRestart() {
        QVERIFY(showTab(2));
        const QString flags = QStringLiteral("--s3-directory-markers --bwlimit 1M");
        QVERIFY(m_session.typeIntoSettingsRow(QStringLiteral("globalFlagsRow"), flags));
        QVERIFY(m_session.key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(stored("zeltra.rcloneGlobalFlags").toString(), flags, 10000);
        QVERIFY(!m_session.labelShown(QStringLiteral("a folder to serve")));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("rcloneRestartWarning")), 10000);
        m_session.screenshot(QStringLiteral("settings-flag-after-default"));

        const std::optional<QPair<qint64, QStringList>> before = ourRclone();
        QVERIFY(before);
        QVERIFY(clickNamed(QStringLiteral("settingsCloseButton")));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.labelShown(QStringLiteral("Unsaved Changes to Rclone Settings")), 10000);
        m_session.screenshot(QStringLiteral("settings-close-guard"));
        QVERIFY(m_session.clickButton(QStringLiteral("Restart Rclone Now")));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.labelShown(QStringLiteral("It runs with these global flags: ") + flags),
            60000);
        QVERIFY(restartSucceeded());
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("settingsDialog")), 10000);
        std::optional<QPair<qint64, QStringList>> after;
        QTRY_VERIFY_WITH_TIMEOUT((after = ourRclone()) && after->first != before->first, 20000);
        const QStringList arguments = after->second;
        const qsizetype at = arguments.indexOf(QStringLiteral("--bwlimit"));
        QVERIFY2(at > 0 && arguments.value(at + 1) == QStringLiteral("1M"),
                 qPrintable(arguments.join(' ')));
        // The default flag reaches this rclone (1.60 lacks it) through its environment.
        QVERIFY(procFile(after->first, "environ")
                    .split('\0')
                    .contains(QByteArray("RCLONE_S3_DIRECTORY_MARKERS=true")));

        // Open again on the rclone tab for what follows.
        if (!named(QStringLiteral("ribbonGeneralSettings")))
            QVERIFY(clickNamed(QStringLiteral("menuTabSettings")));
        QVERIFY(clickNamed(QStringLiteral("ribbonGeneralSettings")));
        QVERIFY(showTab(2));
        QVERIFY(!named(QStringLiteral("rcloneRestartWarning")));
    }

    void encryptedConfigListsItsRemotesAfterRestart() {
        const QString config = QDir(testHome()).filePath(QStringLiteral("vault.conf"));
        QVERIFY(useEncryptedConfig(config, QStringLiteral("settings-encrypted-config")));
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("rcloneRestartWarning")), 10000);
        QCOMPARE(stored("zeltra.rcloneConfigLocation").toString(), config);

        std::optional<QPair<qint64, QStringList>> server;
        QTRY_VERIFY_WITH_TIMEOUT((server = ourRclone()).has_value(), 20000);
        QVERIFY(server->second.contains(config));
        QVERIFY(!server->second.join(' ').contains(QLatin1String(kConfigPassword)));
        QVERIFY(procFile(server->first, "environ")
                    .split('\0')
                    .contains(QByteArray("RCLONE_CONFIG_PASS=") + kConfigPassword));
        // The settings file keeps it encrypted only.
        QFile settings(DesktopSession::settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!settings.readAll().contains(kConfigPassword));

        QVERIFY(clickNamed(QStringLiteral("settingsCloseButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("settingsDialog")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("remotePanel_vaultremote")), 30000);
        m_session.screenshot(QStringLiteral("settings-encrypted-remotes"));
    }

    // Restore Default Settings names what it resets, those of the user's changes it switches
    // back by name (LAN discovery switched off among them; in German and dark after a live
    // switch), resets them, removes the autostart entry and restarts rclone, which still opens
    // the encrypted configuration with its password.
    void restoreDefaultsKeepsTheRcloneConfiguration() {
        // What the cases before leave, made through the settings when the case runs alone: the
        // interface rows changed, a global flag added, and the encrypted configuration in use
        // (its restart takes the flag too).
        if (stored("zeltra.themeColor").toUInt() != 0xFFF44336u)
            QVERIFY(interfaceRowsChanged());
        if (stored("zeltra.rcloneGlobalFlags").toString().isEmpty()) {
            const QString flags = QStringLiteral("--s3-directory-markers --bwlimit 1M");
            QVERIFY(showTab(2));
            QVERIFY(m_session.typeIntoSettingsRow(QStringLiteral("globalFlagsRow"), flags));
            QVERIFY(m_session.key(QStringLiteral("Return")));
            QTRY_COMPARE_WITH_TIMEOUT(stored("zeltra.rcloneGlobalFlags").toString(), flags, 10000);
        }
        const QString config = QDir(testHome()).filePath(QStringLiteral("vault.conf"));
        if (stored("zeltra.rcloneConfigLocation").toString() != config)
            QVERIFY(useEncryptedConfig(config));
        if (named(QStringLiteral("settingsDialog"))) {
            QVERIFY(clickNamed(QStringLiteral("settingsCloseButton")));
            QTRY_VERIFY_WITH_TIMEOUT(!named(QStringLiteral("settingsDialog")), 10000);
        }
        QVERIFY(m_session.switchLook(3, true));
        if (!m_session.named(QStringLiteral("ribbonGeneralSettings")))
            QVERIFY(clickNamed(QStringLiteral("menuTabSettings")));
        QVERIFY(clickNamed(QStringLiteral("ribbonGeneralSettings")));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("settingsGeneralTab")), 10000);
        QVERIFY(clickNamed(QStringLiteral("launchAtLoginTile")));
        QTRY_VERIFY(QFile::exists(LaunchAtLogin::entryPath()));
        // LAN discovery is off, as every test profile keeps it: the restore switches it on.
        QCOMPARE(stored("zeltra.autoDetectSynologyNAS", true).toBool(), false);

        QVERIFY(clickNamed(QStringLiteral("restoreDefaultsButton")));
        std::optional<ProbeWidget> message;
        QTRY_VERIFY_WITH_TIMEOUT((message = named(QStringLiteral("choiceDialogMessage"))) &&
                                     message->text.contains(QStringLiteral("zurückgesetzt:")),
                                 10000);
        const QString said = message->text;
        // Each of the user's changes by its name in the settings, and the rest in general.
        for (const QString &name :
             {QStringLiteral("Synology NAS automatisch erkennen"), QStringLiteral(": Sprache, "),
              QStringLiteral("Dunkler Modus"),
              QStringLiteral("ihr Passwort und Ihre Einstellungen zu Best\u00e4tigungen"),
              QStringLiteral("M\u00f6chten Sie fortfahren?")})
            QVERIFY2(said.contains(name), qPrintable(said));
        m_session.screenshot(QStringLiteral("settings-restore-defaults-de-dark"));
        QVERIFY(m_session.clickButton(QStringLiteral("OK")));
        QVERIFY(restartSucceeded());

        QTRY_COMPARE_WITH_TIMEOUT(stored("zeltra.themeMode").toString(), QStringLiteral("system"),
                                  10000);
        QCOMPARE(stored("zeltra.themeColor").toUInt(), 0xFF2196F3u);
        QCOMPARE(stored("zeltra.launchAtLogin").toBool(), false);
        QVERIFY(!QFile::exists(LaunchAtLogin::entryPath()));
        QCOMPARE(stored("zeltra.rcloneGlobalFlags").toString(),
                 QStringLiteral("--s3-directory-markers"));
        QCOMPARE(stored("zeltra.showUploadJobs").toBool(), true);
        QCOMPARE(stored("zeltra.autoDetectSynologyNAS").toBool(), true);
        QCOMPARE(stored("zeltra.uiLanguage").toInt(), 0);
        // The notice choices stay, and so does the configuration rclone reads the remotes from.
        QCOMPARE(stored("zeltra.showSyncCompletionNotification").toBool(), false);
        QVERIFY(stored("zeltra.rcloneConfigLocation")
                    .toString()
                    .endsWith(QStringLiteral("vault.conf")));
        std::optional<QPair<qint64, QStringList>> server;
        QTRY_VERIFY_WITH_TIMEOUT((server = ourRclone()).has_value(), 20000);
        QVERIFY(procFile(server->first, "environ")
                    .split('\0')
                    .contains(QByteArray("RCLONE_CONFIG_PASS=") + kConfigPassword));
        QVERIFY(clickNamed(QStringLiteral("settingsCloseButton")));
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("remotePanel_vaultremote")), 30000);
        m_session.screenshot(QStringLiteral("settings-restored-light"));
    }
};

NIMBARA_TEST_MAIN(TestSettingsDialog)

#include "test_settings_dialog.moc"
