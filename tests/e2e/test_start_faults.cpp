#include "core/l10n/app_localizations.h"
#include "core/server/rclone_private_files.h"
#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_file_check.h"
#include "core/settings/settings_store.h"
#include "support/app_process.h"
#include "support/desktop_session.h"
#include "support/file_contents.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"
#include "support/private_mounts.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace nimbara::test;

namespace {

void writeAll(const QString &path, const QByteArray &content) {
    QVERIFY(writeContents(path, content));
}

// Copies of a damaged settings file kept beside it.
QStringList keptCopies() {
    const QFileInfo settings(DesktopSession::settingsPath());
    return settings.dir().entryList({settings.completeBaseName() + QStringLiteral(".damaged-*")},
                                    QDir::Files);
}

} // namespace

// The built program on a fresh HOME under Xvfb, started where things are not as they should be:
// no rclone, no tray for a window started minimised, a settings folder that cannot be written,
// a damaged settings file. Each start ends in a window that tells the user what is wrong, and
// the settings file on disk is what the user had (or a repaired copy beside the kept original).
class TestStartFaults : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_scratch;
    QString m_logFile;
    bool m_privateMounts = false;
    QString m_mountError;
    QString m_mounted;

    QString settingsFolder() const { return QFileInfo(DesktopSession::settingsPath()).path(); }

    bool textShown(const QString &part) {
        for (const ProbeWidget &widget : m_session.widgets())
            if (widget.visible && widget.text.contains(part))
                return true;
        return false;
    }

    std::optional<ProbeWidget> rootWindow() {
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("RootScreen")))
            if (w.window && w.visible)
                return w;
        return std::nullopt;
    }

    QString log() { return QString::fromUtf8(fileContents(m_logFile)); }

    // A fresh settings file holding exactly these values, NAS discovery off unless given.
    void writeSettings(const QMap<QString, QVariant> &values) {
        QFile::remove(DesktopSession::settingsPath());
        SettingsStore store(DesktopSession::settingsPath());
        if (!values.contains(QStringLiteral("zeltra.autoDetectSynologyNAS")))
            store.setBool(QStringLiteral("zeltra.autoDetectSynologyNAS"), false);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            store.set(it.key(), it.value());
    }

    bool launch() {
        m_logFile = m_scratch.filePath(
            QStringLiteral("program-%1.log").arg(QDateTime::currentMSecsSinceEpoch()));
        m_session.setStandardErrorFile(m_logFile);
        m_session.setEnvironment(QStringLiteral("NIMBARA_LOG_STDERR"), QStringLiteral("1"));
        // The fixtures below write the settings file themselves, damaged or not.
        m_session.setNasDiscoveryAllowed(true);
        const bool shown = m_session.launch();
        if (!shown)
            qWarning("%s; the program's log:\n%s", qPrintable(m_session.lastError()),
                     qPrintable(log()));
        return shown;
    }

    // A settings folder on a disk of its own: read-only, or full.
    void mountSettingsFolder(const QByteArray &content, bool readOnly) {
        if (!m_privateMounts)
            QSKIP(qPrintable(m_mountError));
        QString error;
        if (!mountSmallDisk(settingsFolder(), 256, &error))
            QSKIP(qPrintable(error));
        m_mounted = settingsFolder();
        writeAll(DesktopSession::settingsPath(), content);
        QFile::setPermissions(DesktopSession::settingsPath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (readOnly)
            QVERIFY2(remountReadOnly(settingsFolder(), &error), qPrintable(error));
        else
            QVERIFY(fillDisk(settingsFolder()));
    }

private Q_SLOTS:
    void initTestCase() {
        m_privateMounts = enterPrivateMountNamespace(&m_mountError);
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        QDir().mkpath(m_scratch.filePath(QStringLiteral("files")));
        DesktopSession::writeRcloneConfig({{"files", m_scratch.filePath(QStringLiteral("files"))}});
    }

    void cleanup() {
        QVERIFY(m_session.terminate());
        m_session.setEnvironment(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        if (!m_mounted.isEmpty()) {
            unmount(m_mounted);
            m_mounted.clear();
        }
        for (const QString &copy : keptCopies())
            QFile::remove(QDir(settingsFolder()).filePath(copy));
    }

    void missingRcloneIsToldAtOnce_data() {
        QTest::addColumn<QString>("configured"); // relative to the scratch folder
        QTest::addColumn<bool>("plainFile");
        QTest::addColumn<bool>("rcloneOnPath");
        QTest::addColumn<int>("language");
        // The plain file may be run, but its interpreter is missing: the system refuses to start
        // it, which only a try can tell.
        QTest::addColumn<bool>("executable");
        QTest::newRow("none on PATH") << QString() << false << false << 0 << false;
        QTest::newRow("configured path missing, none on PATH, German")
            << QStringLiteral("gone/rclone") << false << false << 3 << false;
        // The rclone on PATH is never run in its place.
        QTest::newRow("configured path missing, rclone on PATH")
            << QStringLiteral("gone/rclone") << false << true << 0 << false;
        QTest::newRow("configured file not executable")
            << QStringLiteral("plain/rclone") << true << true << 0 << false;
        QTest::newRow("configured script whose interpreter is missing")
            << QStringLiteral("script/rclone") << true << true << 0 << true;
    }

    void missingRcloneIsToldAtOnce() {
        QFETCH(QString, configured);
        QFETCH(bool, plainFile);
        QFETCH(bool, rcloneOnPath);
        QFETCH(int, language);
        QFETCH(bool, executable);
        if (!configured.isEmpty())
            configured = m_scratch.filePath(configured);
        if (plainFile)
            writeAll(configured,
                     executable ? "#!/no/such/interpreter\nexit 0\n" : "#!/bin/sh\nexit 0\n");
        if (executable)
            QVERIFY(QFile::setPermissions(configured,
                                          QFile::permissions(configured) | QFileDevice::ExeOwner));
        QMap<QString, QVariant> settings{{QStringLiteral("zeltra.uiLanguage"), language}};
        if (!configured.isEmpty())
            settings.insert(QStringLiteral("zeltra.rcloneLocation"), configured);
        writeSettings(settings);
        if (!rcloneOnPath)
            m_session.setEnvironment(QStringLiteral("PATH"), m_scratch.filePath("empty-path"));

        const AppLocalizations texts =
            lookupAppLocalizations(language == 3 ? QStringLiteral("de") : QStringLiteral("en"));
        const QString besideProgram =
            QDir(QFileInfo(nimbaraBinary()).canonicalPath()).filePath(QStringLiteral("rclone"));
        QString reason;
        if (plainFile)
            reason = texts.rcloneNotExecutable(configured);
        else if (configured.isEmpty())
            reason = texts.rcloneNotFoundAt(besideProgram);
        else
            reason = texts.rcloneConfiguredNotFoundAt(configured);

        QElapsedTimer sinceLaunch;
        sinceLaunch.start();
        QVERIFY(launch());
        const QString firstLine = reason.section(QLatin1Char('\n'), 0, 0);
        if (!QTest::qWaitFor([&] { return textShown(texts.noValidConnection()); }, 60000) ||
            !textShown(firstLine)) {
            m_session.screenshot(QStringLiteral("start-faults-rclone-missing-not-told"));
            QFAIL(qPrintable(QStringLiteral("the dialog never said: ") + firstLine));
        }
        qInfo("launch to the no-connection dialog with its reason: %lld ms", sinceLaunch.elapsed());
        m_session.screenshot(QStringLiteral("start-faults-rclone-missing-%1")
                                 .arg(QString::fromLatin1(QTest::currentDataTag())
                                          .replace(QLatin1Char(' '), QLatin1Char('-'))
                                          .remove(QLatin1Char(','))));
        // Nothing was tried where a look at the file tells; else one try, which learned at once
        // that the system cannot start it, and no more: no try waited for a process that could
        // never start.
        QVERIFY2(log().count(QStringLiteral("Failed to start rclone process")) ==
                     (executable ? 1 : 0),
                 qPrintable(log()));
        // The window went back to the system's frame with the page's own title bar gone.
        const std::optional<ProbeWidget> window = rootWindow();
        QVERIFY(window);
        QVERIFY(!window->frameless);
        QVERIFY(!m_session.named(QStringLiteral("titleBar")));
        // What the user set stays set.
        QSettings stored(DesktopSession::settingsPath(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("zeltra.rcloneLocation")).toString(), configured);
    }

    // Without rclone the window still leads to the settings: the path set there starts the
    // server from the restart button, and the window shows its panels. The connection manager
    // offers no server of an earlier run meanwhile.
    void withoutRcloneTheSettingsStartTheServer() {
        const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
        QVERIFY(!rclone.isEmpty());
        // The record an earlier run left of its server.
        const QString earlier = QStringLiteral(
            R"({"displayName":"Embedded Rclone","remoteAddress":"http://127.0.0.1:1",)"
            R"("userName":"","useAccount":true,"isInternal":true,)"
            R"("disableSSLVerification":false,"os":"linux","rcloneVersion":"v1.60.1"})");
        writeSettings({{QStringLiteral("internalConnection"), earlier}});
        m_session.setEnvironment(QStringLiteral("PATH"), m_scratch.filePath("empty-path"));
        // A WebDAV remote on a loopback port where nothing listens: its card says why it has no
        // usage once the server runs.
        const QByteArray config = fileContents(DesktopSession::rcloneConfigPath());
        auto restoreConfig =
            qScopeGuard([&config] { writeAll(DesktopSession::rcloneConfigPath(), config); });
        const quint16 closed = freePortRange();
        QVERIFY(closed != 0);
        writeAll(DesktopSession::rcloneConfigPath(),
                 config + QStringLiteral("\n[dav]\ntype = webdav\nurl = http://127.0.0.1:%1/dav\n"
                                         "vendor = other\n")
                              .arg(closed)
                              .toUtf8());
        const AppLocalizations english = lookupAppLocalizations(QStringLiteral("en"));
        QVERIFY(launch());
        if (!QTest::qWaitFor([&] { return textShown(english.noValidConnection()); }, 60000)) {
            m_session.screenshot(QStringLiteral("start-faults-no-rclone-not-told"));
            QFAIL(qPrintable(log()));
        }
        std::optional<ProbeWidget> close =
            m_session.widget(QStringLiteral("QAbstractButton"), english.close());
        QVERIFY(close && m_session.click(close->center()));
        QTRY_VERIFY_WITH_TIMEOUT(!textShown(english.noValidConnection()), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("noConnectionSettingsButton")),
                                 10000);
        m_session.screenshot(QStringLiteral("start-faults-no-rclone-page"));

        // The rest in German and dark, switched live from the settings this page leads to.
        QVERIFY(m_session.clickNamed(QStringLiteral("noConnectionSettingsButton"), 10000));
        QVERIFY(m_session.clickNamed(QStringLiteral("settingsTab0"), 10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("languageDropdown")), 10000);
        QVERIFY(m_session.choose(QStringLiteral("languageDropdown"), 3));
        const AppLocalizations texts = lookupAppLocalizations(QStringLiteral("de"));
        // The dialog takes in the language with a new page: a click before that would land on
        // the page about to go.
        QTRY_COMPARE_WITH_TIMEOUT(m_session.textOf(QStringLiteral("settingsTitle")),
                                  texts.settings(), 20000);
        QVERIFY(m_session.clickNamed(QStringLiteral("settingsTab1"), 10000));
        QVERIFY(m_session.clickNamed(QStringLiteral("darkModeTile"), 10000));
        QTRY_COMPARE_WITH_TIMEOUT(QSettings(DesktopSession::settingsPath(), QSettings::IniFormat)
                                      .value(QStringLiteral("zeltra.themeMode"))
                                      .toString(),
                                  QStringLiteral("dark"), 20000);
        QVERIFY(m_session.clickNamed(QStringLiteral("settingsCloseButton"), 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("settingsDialog")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const std::optional<ProbeWidget> button =
                    m_session.named(QStringLiteral("noConnectionSettingsButton"));
                return button && button->text == texts.settings();
            }(),
            10000);
        m_session.screenshot(QStringLiteral("start-faults-no-rclone-page-de-dark"));
        const std::optional<ProbeWidget> settingsButton =
            m_session.named(QStringLiteral("noConnectionSettingsButton"));
        QVERIFY(settingsButton && m_session.moveTo(settingsButton->center()));
        m_session.screenshot(QStringLiteral("start-faults-no-rclone-page-hovered-de-dark"));

        // No server runs: the connection manager offers none as if it did.
        QVERIFY(m_session.clickNamed(QStringLiteral("noConnectionConnectionsButton"), 10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("connectionManagerDialog")), 10000);
        m_session.screenshot(QStringLiteral("start-faults-no-rclone-connections"));
        QVERIFY(!m_session.named(QStringLiteral("embeddedConnectionCard")));
        QVERIFY(m_session.clickNamed(QStringLiteral("closeButton"), 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("connectionManagerDialog")),
                                 10000);

        QVERIFY(m_session.clickNamed(QStringLiteral("noConnectionSettingsButton"), 10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("settingsEmbeddedRcloneTab")),
                                 10000);
        std::optional<ProbeWidget> field;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const std::optional<ProbeWidget> row =
                    m_session.named(QStringLiteral("rcloneLocationRow"));
                if (!row)
                    return false;
                for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QLineEdit")))
                    if (w.visible && row->rect.contains(w.rect))
                        field = w;
                return field.has_value();
            }(),
            10000);
        QVERIFY(m_session.click(field->center()));
        QVERIFY(m_session.key(QStringLiteral("ctrl+a")));
        QVERIFY(m_session.type(rclone));
        QVERIFY(m_session.key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(QSettings(DesktopSession::settingsPath(), QSettings::IniFormat)
                                      .value(QStringLiteral("zeltra.rcloneLocation"))
                                      .toString(),
                                  rclone, 10000);
        m_session.screenshot(QStringLiteral("start-faults-no-rclone-path-set"));
        QVERIFY(m_session.clickNamed(QStringLiteral("restartRcloneButton"), 10000));
        std::optional<ProbeWidget> proceed;
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (proceed =
                            m_session.widget(QStringLiteral("QAbstractButton"), texts.proceed()))
                    .has_value();
            },
            10000));
        QVERIFY(m_session.click(proceed->center()));
        if (!QTest::qWaitFor([&] { return textShown(texts.rcloneHasBeenStartedSuccessfully()); },
                             60000)) {
            m_session.screenshot(QStringLiteral("start-faults-no-rclone-restart-not-told"));
            QFAIL(qPrintable(log()));
        }
        // The window takes its own title bar again as the page shows its main view.
        QTRY_VERIFY_WITH_TIMEOUT(rootWindow() && rootWindow()->frameless, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            textShown(texts.rcloneRunsWithGlobalFlags(QStringLiteral("--s3-directory-markers"))),
            10000);
        m_session.screenshot(QStringLiteral("start-faults-no-rclone-started"));
        std::optional<ProbeWidget> ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK");
        QVERIFY(ok && m_session.click(ok->center()));
        QVERIFY(m_session.clickNamed(QStringLiteral("settingsCloseButton"), 10000));
        // The window now shows its own title bar, ribbon and panels.
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("titleBar")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(rootWindow() && rootWindow()->frameless, 10000);
        m_session.screenshot(QStringLiteral("start-faults-no-rclone-main-view"));
        // The unreachable remote's card says why it has no usage.
        if (!QTest::qWaitFor(
                [&] { return textShown(texts.notMeasuredBecause(QString()).trimmed()); }, 180000)) {
            m_session.screenshot(QStringLiteral("start-faults-card-reason-missing"));
            QFAIL("the card never said why it has no usage");
        }
        QTRY_VERIFY_WITH_TIMEOUT(textShown(QStringLiteral("connection refused")), 10000);
        m_session.screenshot(QStringLiteral("start-faults-card-not-measured-de-dark"));
        // Back in English, the card's kept answer is worded in English too.
        QVERIFY(m_session.switchLook(0, false));
        if (!QTest::qWaitFor(
                [&] {
                    return textShown(english.notMeasuredBecause(QString()).trimmed()) &&
                           !textShown(texts.notMeasuredBecause(QString()).trimmed());
                },
                60000)) {
            m_session.screenshot(QStringLiteral("start-faults-card-reason-not-switched"));
            QFAIL("the card's reason stayed in the earlier language");
        }
        m_session.screenshot(QStringLiteral("start-faults-card-not-measured-en"));
        QSettings stored(DesktopSession::settingsPath(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("zeltra.rcloneLocation")).toString(), rclone);
        const QString internal = stored.value(QStringLiteral("internalConnection")).toString();
        QVERIFY2(internal.contains(QStringLiteral("http://127.0.0.1:")) &&
                     !internal.contains(QStringLiteral("http://127.0.0.1:1\"")),
                 qPrintable(internal));
    }

    void restartResultInTheInterfaceLanguage() {
        writeSettings({{QStringLiteral("zeltra.uiLanguage"), 3}});
        const AppLocalizations texts = lookupAppLocalizations(QStringLiteral("de"));
        QVERIFY(launch());
        QVERIFY(QTest::qWaitFor(
            [&] { return log().contains(QStringLiteral("Local Rclone started at port")); }, 60000));
        // No configuration file is set, as on a fresh start: that is no error.
        QVERIFY(log().contains(QStringLiteral("No rclone config file is set")));
        QVERIFY2(!log().contains(QStringLiteral("Config file not found")), qPrintable(log()));
        if (!m_session.named(QStringLiteral("ribbonGeneralSettings")))
            QVERIFY(m_session.clickNamed(QStringLiteral("menuTabSettings")));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonGeneralSettings")));
        QVERIFY(m_session.clickNamed(QStringLiteral("settingsTab2")));
        QVERIFY(m_session.clickNamed(QStringLiteral("restartRcloneButton")));
        std::optional<ProbeWidget> proceed;
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (proceed =
                            m_session.widget(QStringLiteral("QAbstractButton"), texts.proceed()))
                    .has_value();
            },
            10000));
        QVERIFY(m_session.click(proceed->center()));
        if (!QTest::qWaitFor(
                [&] {
                    return textShown(texts.success()) &&
                           textShown(texts.rcloneHasBeenStartedSuccessfully());
                },
                60000)) {
            m_session.screenshot(QStringLiteral("start-faults-restart-german-not-told"));
            QFAIL(qPrintable(log()));
        }
        m_session.screenshot(QStringLiteral("start-faults-restart-german"));
    }

    void startMinimizedWithoutTrayShowsTheWindowMinimized() {
        writeSettings({{QStringLiteral("zeltra.startMinimized"), true}});
        // Xvfb has no tray: a hidden window would leave nothing to click.
        QVERIFY(launch());
        const std::optional<ProbeWidget> window = rootWindow();
        QVERIFY(window);
        QVERIFY(window->minimized);
        m_session.screenshot(QStringLiteral("start-faults-minimized-without-tray"));
    }

    void unwritableSettingsFolderStartsAndSaysSo_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("read-only folder") << true;
        QTest::newRow("full disk") << false;
    }

    void unwritableSettingsFolderStartsAndSaysSo() {
        QFETCH(bool, readOnly);
        const QByteArray content = "[General]\nzeltra.autoDetectSynologyNAS=false\n"
                                   "zeltra.themeMode=dark\n";
        mountSettingsFolder(content, readOnly);

        QVERIFY(launch());
        const AppLocalizations texts = lookupAppLocalizations(QStringLiteral("en"));
        const QString reason =
            readOnly ? QStringLiteral("Read-only file system") : QStringLiteral("No space left");
        if (!QTest::qWaitFor(
                [&] { return textShown(texts.settingsCannotBeSavedTitle()) && textShown(reason); },
                30000)) {
            m_session.screenshot(QStringLiteral("start-faults-unwritable-not-told"));
            QFAIL(qPrintable(log()));
        }
        m_session.screenshot(
            QStringLiteral("start-faults-unwritable-%1")
                .arg(readOnly ? QStringLiteral("read-only") : QStringLiteral("full")));
        QVERIFY(textShown(QDir::toNativeSeparators(settingsFolder())));
        // The settings that were there still apply, and the file is as it was.
        QVERIFY(log().contains(QStringLiteral("NAS discovery at start: off")));
        QCOMPARE(fileContents(DesktopSession::settingsPath()), content);

        // Still one main process: a second start hands over to this one and ends.
        QProcess second;
        QProcessEnvironment env = m_session.process().processEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("LD_PRELOAD"));
        second.setProcessEnvironment(env);
        second.start(nimbaraBinary(), {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(m_session.process().state(), QProcess::Running);
    }

    void damagedSettingsFileIsKeptAndRecovered_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("a garbage line read as a section header") << QStringLiteral("header");
        QTest::newRow("replaced by garbage") << QStringLiteral("garbage");
        QTest::newRow("damaged on a full disk") << QStringLiteral("full disk");
        // Lines the settings reader joins to the next ones: everything below the quote, the
        // salt and the server's credentials among them, would be read as that line's value.
        QTest::newRow("a quote left open at the top") << QStringLiteral("quote");
        QTest::newRow("a line ending in a backslash at the top") << QStringLiteral("backslash");
    }

    void damagedSettingsFileIsKeptAndRecovered() {
        QFETCH(QString, damage);
        const bool fullDisk = damage == QStringLiteral("full disk");
        // What a user's file holds: the salt, the server's credentials and a configuration
        // password encrypted with it, NAS discovery switched off, a language.
        writeSettings({{QStringLiteral("zeltra.uiLanguage"), 0},
                       {QStringLiteral("zeltra.themeMode"), QStringLiteral("dark")}});
        QString rcUser;
        QString rcPassword;
        QString salt;
        {
            SettingsStore store(DesktopSession::settingsPath());
            SecureSharedPreferences secure(&store);
            rcUser = secure.rcUser();
            rcPassword = secure.rcPassword();
            QVERIFY(secure.setString(QStringLiteral("zeltra.rcloneConfigPassword"),
                                     QStringLiteral("config pw")));
            salt = store.getString(QStringLiteral("secure_salt"), QString());
        }
        QVERIFY(!salt.isEmpty());
        QByteArray content = fileContents(DesktopSession::settingsPath());
        if (damage == QStringLiteral("garbage"))
            content = faultBytes(700);
        else if (damage == QStringLiteral("quote"))
            content.replace("[General]\n", "[General]\nzeltra.startMinimized=\"false\n");
        else if (damage == QStringLiteral("backslash"))
            content.replace("[General]\n", "[General]\nzeltra.startMinimized=false\\\n");
        else
            content.replace("[General]\n", "[General]\n[\x01\xfe garbage\n");
        if (damage == QStringLiteral("quote") || damage == QStringLiteral("backslash")) {
            // Above the salt, the server's credentials and the NAS flag.
            QVERIFY(content.contains("zeltra.startMinimized"));
            QVERIFY(content.indexOf("zeltra.startMinimized") < content.indexOf("secure_salt"));
            QVERIFY(content.indexOf("zeltra.startMinimized") <
                    content.indexOf("zeltra.autoDetectSynologyNAS"));
        }
        if (fullDisk)
            mountSettingsFolder(content, false);
        else
            writeAll(DesktopSession::settingsPath(), content);

        QVERIFY(launch());
        const AppLocalizations texts = lookupAppLocalizations(QStringLiteral("en"));
        if (!QTest::qWaitFor([&] { return textShown(texts.settingsFileDamagedTitle()); }, 30000)) {
            m_session.screenshot(QStringLiteral("start-faults-damaged-not-told"));
            QFAIL(qPrintable(log()));
        }
        m_session.screenshot(QStringLiteral("start-faults-damaged-%1")
                                 .arg(QString(damage).replace(QLatin1Char(' '), QLatin1Char('-'))));
        // Whatever was lost, the program did not look for NAS devices on the network, and says
        // so where the setting itself was lost.
        QVERIFY(log().contains(QStringLiteral("NAS discovery at start: off")));
        QCOMPARE(textShown(texts.nasDiscoveryKeptOff()), damage == QStringLiteral("garbage"));

        if (fullDisk) {
            // No copy could be kept: the file is left exactly as it was.
            QVERIFY(textShown(QStringLiteral("no copy of it could be kept")));
            QVERIFY(m_session.terminate());
            QCOMPARE(fileContents(DesktopSession::settingsPath()), content);
            QVERIFY(keptCopies().isEmpty());
            return;
        }
        // The damaged file is kept beside it, as it was and for the user only.
        const QStringList copies = keptCopies();
        QCOMPARE(copies.size(), 1);
        const QString copy = QDir(settingsFolder()).filePath(copies.first());
        QCOMPARE(fileContents(copy), content);
        QVERIFY(textShown(QDir::toNativeSeparators(copy)));
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(copy).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));

        QVERIFY(m_session.terminate());
        const QByteArray repaired = fileContents(DesktopSession::settingsPath());
        QVERIFY2(SettingsFileCheck::problems(repaired).isEmpty(), repaired.constData());
        SettingsStore store(DesktopSession::settingsPath());
        QCOMPARE(store.getBool(QStringLiteral("zeltra.autoDetectSynologyNAS")), false);
        if (damage == QStringLiteral("garbage"))
            return;
        // Every key moved back under [General]: the same salt, so every secret still reads.
        QCOMPARE(store.getString(QStringLiteral("secure_salt")), salt);
        QCOMPARE(store.getString(QStringLiteral("zeltra.themeMode")), QStringLiteral("dark"));
        SecureSharedPreferences secure(&store);
        // The server's credentials read: as they were, or as the run's server got anew (its
        // password file holds their digest).
        const QByteArray htpasswd =
            fileContents(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Orvatek/Nimbara/rclone-rc.htpasswd"));
        const bool kept = secure.rcUser() == rcUser && secure.rcPassword() == rcPassword;
        QVERIFY2(kept || htpasswd ==
                             RclonePrivateFiles::htpasswdLine(secure.rcUser(), secure.rcPassword()),
                 htpasswd.constData());
        QCOMPARE(secure.getString(QStringLiteral("zeltra.rcloneConfigPassword")),
                 QStringLiteral("config pw"));
    }

    // A read-only Documents folder: the program runs without its history and tells the user
    // once, with the file and the reason, also after copies that it cannot record.
    void readOnlyDocumentsSaysHistoryIsNotRecorded() {
        if (!m_privateMounts)
            QSKIP(qPrintable(m_mountError));
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QString error;
        if (!mountSmallDisk(documents, 256, &error))
            QSKIP(qPrintable(error));
        m_mounted = documents;
        QVERIFY2(remountReadOnly(documents, &error), qPrintable(error));
        writeSettings({});

        QVERIFY(launch());
        const AppLocalizations texts = lookupAppLocalizations(QStringLiteral("en"));
        if (!QTest::qWaitFor([&] { return textShown(texts.historyNotRecordedTitle()); }, 30000)) {
            m_session.screenshot(QStringLiteral("start-faults-history-not-told"));
            QFAIL(qPrintable(log()));
        }
        m_session.screenshot(QStringLiteral("start-faults-history-not-recorded"));
        QVERIFY(textShown(QDir::toNativeSeparators(QDir(documents).filePath("nimbara.db"))));
        QVERIFY(textShown(QStringLiteral("unable to open database file")));
        int told = 0;
        for (const ProbeWidget &widget : m_session.widgets())
            if (widget.visible && widget.text == texts.historyNotRecordedTitle())
                ++told;
        QCOMPARE(told, 1);
        QVERIFY(QDir(documents).entryList(QDir::Files).isEmpty());
    }

    // A run killed while it took over a dead run's lock leaves the removal's own lock beside
    // it, empty: the next start takes over both at once instead of calling itself a second
    // instance (and ending without a window) for half a minute.
    void leftoverLockOfAKilledRunDoesNotStopTheStart() {
        writeSettings({});
        const QString lock = QDir(settingsFolder()).filePath(QStringLiteral("nimbara-main.lock"));
        qint64 deadPid = 0;
        {
            QProcess gone;
            gone.start(QStringLiteral("true"), {});
            QVERIFY(gone.waitForStarted());
            deadPid = gone.processId();
            QVERIFY(gone.waitForFinished());
        }
        // The lock as the dead run had written it, naming its own process.
        {
            QLockFile model(lock);
            QVERIFY(model.tryLock(0));
            QList<QByteArray> lines = fileContents(lock).split('\n');
            model.unlock();
            lines[0] = QByteArray::number(deadPid);
            writeAll(lock, lines.join('\n'));
        }
        writeAll(lock + QStringLiteral(".rmlock"), QByteArray());

        QVERIFY(launch());
        QVERIFY(rootWindow().has_value());
        QVERIFY(!log().contains(QStringLiteral("Another instance is running")));
        QVERIFY(!QFile::exists(lock + QStringLiteral(".rmlock")));
        // Held by this run now: the lock names it.
        QCOMPARE(fileContents(lock).split('\n').value(0).toLongLong(), m_session.pid());
    }

    // Local processes flooding the window channel with requests to come forward, without the
    // key, from eight connections at once and again as each is cut off, never hold the window.
    void channelFloodDoesNotHoldTheWindow() {
        writeSettings({});
        QVERIFY(launch());
        const quint16 port = m_session.channelPort();
        QVERIFY(port > 0);
        m_session.takeLongestPause();
        QList<QProcess *> flooders;
        const QString flood =
            // A cut-off connection must not end the flooding shell.
            QStringLiteral("trap '' PIPE; while :; do printf 'activate_app\\n%.0s' $(seq 1 2000) "
                           "> /dev/tcp/127.0.0.1/%1 2>/dev/null; done")
                .arg(port);
        for (int i = 0; i < 8; ++i) {
            auto *process = new QProcess(this);
            process->start(QStringLiteral("bash"), {QStringLiteral("-c"), flood});
            QVERIFY(process->waitForStarted());
            flooders.append(process);
        }
        // The flood is under way once the program has taken a hundred of its connections; the
        // window is watched while it goes on.
        if (!QTest::qWaitFor([&] { return log().count(QStringLiteral("Child connected")) >= 100; },
                             30000))
            QFAIL(
                qPrintable(QStringLiteral("the flood was not seen; %1 connections logged; %2")
                               .arg(log().count(QStringLiteral("Child connected")))
                               .arg(QString::fromUtf8(flooders.first()->readAllStandardError()))));
        QElapsedTimer watched;
        watched.start();
        const qint64 activatedBefore = log().count(QStringLiteral("Activate app"));
        qint64 longest = 0;
        while (watched.elapsed() < 8000) {
            const qint64 pause = m_session.takeLongestPause();
            QVERIFY(pause >= 0);
            longest = qMax(longest, pause);
            QVERIFY(rootWindow().has_value());
            QTest::qWait(250);
        }
        const qint64 activated = log().count(QStringLiteral("Activate app")) - activatedBefore;
        const qint64 floodMs = watched.elapsed();
        for (QProcess *process : flooders) {
            process->kill();
            process->waitForFinished();
            delete process;
        }
        qInfo("longest pause of the window under the flood: %lld ms; brought forward %lld times "
              "in %lld ms",
              longest, activated, floodMs);
        QVERIFY2(longest < 2000, qPrintable(QString::number(longest)));
        // Each time holds the window a moment: about once per half second (a coarse timer may
        // fire a little early), however often asked.
        QVERIFY(activated >= 1);
        QVERIFY2(activated <= floodMs / 400 + 3, qPrintable(QString::number(activated)));
        m_session.screenshot(QStringLiteral("start-faults-channel-flood"));
    }

    // A second window gets the channel key through a pipe on its standard input, drained at its
    // start: neither its command line (every local user can read it) nor its environment (the
    // user's processes can, for the window's whole life) holds it, nor does its pipe afterwards.
    // It connects.
    void secondaryWindowKeyIsLeftNowhere() {
        writeSettings({});
        QVERIFY(launch());
        if (!m_session.named(QStringLiteral("ribbonNewWindow")))
            QVERIFY(m_session.clickNamed(QStringLiteral("menuTabHome"), 20000));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonNewWindow"), 20000));
        QList<QPair<qint64, QStringList>> clients;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                clients.clear();
                for (const auto &process : programProcesses())
                    if (process.second.value(0) == QLatin1String("--client-window-standalone"))
                        clients.append(process);
                return clients.size() == 1;
            }(),
            60000);
        const qint64 pid = clients.first().first;
        const QStringList arguments = clients.first().second;
        QCOMPARE(arguments.size(), 4);
        QCOMPARE(arguments.at(3), QStringLiteral("-"));
        // It proved the key: the main window took it as one of its windows.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--pid"), QString::number(pid)}),
            60000);
        QVERIFY(!log().contains(QStringLiteral("failed authentication")));
        QVERIFY(!fileContents(QStringLiteral("/proc/%1/environ").arg(pid)).contains("CHANNEL_KEY"));
        // Its standard input is the drained pipe: whoever opens it now reads nothing.
        const QByteArray input = QFile::encodeName(QStringLiteral("/proc/%1/fd/0").arg(pid));
        struct stat info = {};
        QCOMPARE(::stat(input.constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        const int fd = ::open(input.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        ::close(fd);
        QVERIFY2(got <= 0, "the window's key pipe still held bytes");
        endProcess(pid);
    }
};

NIMBARA_TEST_MAIN(TestStartFaults)
#include "test_start_faults.moc"
