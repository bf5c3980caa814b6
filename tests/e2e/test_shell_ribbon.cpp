#include "support/app_process.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace nimbara::test;

// The built program on a fresh HOME under Xvfb: the ribbon's four menus, every entry clicked with
// the real pointer, the pin and its state across a restart, New Window's second process, and the
// ribbon and the about dialog in both themes.
class TestShellRibbon : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_tree;
    QTemporaryDir m_tools;
    QString m_opened; // where the stand-in URL handler writes what it was asked to open

    bool overlayOpen() {
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("DialogOverlay")))
            if (w.visible)
                return true;
        return false;
    }

    bool labelShown(const QString &text) {
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("QLabel")))
            if (w.visible && w.text == text)
                return true;
        return false;
    }

    // Selects a menu by its tab unless its entry is already shown.
    bool showMenuOf(const QString &tab, const QString &entry) {
        if (m_session.named(entry))
            return true;
        return m_session.clickNamed(tab) &&
               QTest::qWaitFor([&] { return m_session.named(entry).has_value(); }, 10000);
    }

    int visiblePanels() {
        int count = 0;
        for (const ProbeWidget &w : m_session.widgets(QStringLiteral("ExplorerPanelView")))
            if (w.visible && w.rect.width() > 0)
                ++count;
        return count;
    }

    QVariant storedSetting(const QString &key) {
        QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
        settings.sync();
        return settings.value(key);
    }

    QString openedAddresses() {
        QFile file(m_opened);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        // A stand-in for the desktop's URL handler: it records what the program asks it to open.
        m_opened = m_tools.filePath(QStringLiteral("opened.txt"));
        const QString handler = m_tools.filePath(QStringLiteral("xdg-open"));
        QFile script(handler);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(m_opened).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(
            "PATH",
            (m_tools.path() + QStringLiteral(":") + qEnvironmentVariable("PATH")).toLocal8Bit());
        QDir().mkpath(m_tree.filePath(QStringLiteral("files")));
        DesktopSession::writeRcloneConfig({{"files", m_tree.filePath(QStringLiteral("files"))}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    // A new user sees the ribbon pinned on Home.
    void pinnedOnHomeAtFirstStart() {
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("ribbonSync")), 20000);
        QVERIFY(m_session.named(QStringLiteral("ribbonPinToggle")));
        m_session.screenshot(QStringLiteral("ribbon-pinned-light"));
    }

    // Entries whose screens other areas build: each opens its screen or the coming-soon
    // notice, never nothing.
    void entriesOpenTheirScreen_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("entry");
        QTest::newRow("Sync") << "menuTabHome"
                              << "ribbonSync";
        QTest::newRow("Copy") << "menuTabHome"
                              << "ribbonCopy";
        QTest::newRow("Compare") << "menuTabHome"
                                 << "ribbonCompare";
        QTest::newRow("Job Manager") << "menuTabHome"
                                     << "ribbonJobManager";
        QTest::newRow("New Remote") << "menuTabRemote"
                                    << "ribbonNewRemote";
        QTest::newRow("Remote Manager") << "menuTabRemote"
                                        << "ribbonRemoteManager";
        QTest::newRow("Mount Manager") << "menuTabRemote"
                                       << "ribbonMountManager";
        QTest::newRow("Job Manager (Remote)") << "menuTabRemote"
                                              << "ribbonJobManager";
        QTest::newRow("Rclone Connections") << "menuTabSettings"
                                            << "ribbonConnections";
        QTest::newRow("General settings") << "menuTabSettings"
                                          << "ribbonGeneralSettings";
        QTest::newRow("Check for Updates") << "menuTabHelp"
                                           << "ribbonCheckForUpdates";
        QTest::newRow("About") << "menuTabHelp"
                               << "ribbonAbout";
    }
    void entriesOpenTheirScreen() {
        QFETCH(QString, tab);
        QFETCH(QString, entry);
        QVERIFY(showMenuOf(tab, entry));
        QVERIFY(m_session.clickNamed(entry));
        QTRY_VERIFY_WITH_TIMEOUT(overlayOpen(), 10000);
        const QString shot = QStringLiteral("ribbon-entry-") + entry;
        m_session.screenshot(shot);
        if (entry == QLatin1String("ribbonCheckForUpdates"))
            QVERIFY(labelShown(QStringLiteral(
                "No update feed is configured, so Nimbara cannot look for a newer version.")));
        if (entry == QLatin1String("ribbonAbout")) {
            QVERIFY(m_session.named(QStringLiteral("aboutBanner")));
            QVERIFY(m_session.named(QStringLiteral("aboutVersion")));
        }
        // Closed with its own button, as a user would.
        std::optional<ProbeWidget> close = m_session.named(QStringLiteral("aboutClose"));
        if (!close)
            close = m_session.named(QStringLiteral("jobEditorClose"));
        if (!close)
            close = m_session.named(QStringLiteral("jobManagerClose"));
        if (!close)
            close = m_session.named(QStringLiteral("compareClose"));
        if (!close)
            close = m_session.named(QStringLiteral("settingsCloseButton"));
        // A notice's OK before the dialogs' own close buttons: the explorer has buttons of that
        // name too.
        if (!close)
            close = m_session.widget(QStringLiteral("QAbstractButton"), QStringLiteral("OK"));
        if (!close)
            close = m_session.named(QStringLiteral("closeButton"));
        QVERIFY(close);
        QVERIFY(m_session.click(close->center()));
        QTRY_VERIFY_WITH_TIMEOUT(!overlayOpen(), 10000);
    }

    // Feedback and Guides & Help hand their address to the desktop's URL handler.
    void helpAddressesGoToTheDesktop() {
        QVERIFY(showMenuOf(QStringLiteral("menuTabHelp"), QStringLiteral("ribbonFeedback")));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonFeedback")));
        QTRY_VERIFY_WITH_TIMEOUT(openedAddresses().contains(QStringLiteral("mailto:")), 10000);
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonGuidesAndHelp")));
        QTRY_VERIFY_WITH_TIMEOUT(openedAddresses().contains(QStringLiteral("/support/")), 10000);
        QVERIFY(!overlayOpen());
    }

    // Layout turns the panels and is stored; View count shows one panel, then two again.
    void layoutAndViewCount() {
        QVERIFY(
            showMenuOf(QStringLiteral("menuTabSettings"), QStringLiteral("toggleExplorerLayout")));
        // Unset reads as the first layout.
        const int layoutBefore = storedSetting(QStringLiteral("zeltra.explorerViewLayout")).toInt();
        QVERIFY(m_session.clickNamed(QStringLiteral("toggleExplorerLayout")));
        QTRY_COMPARE_WITH_TIMEOUT(
            storedSetting(QStringLiteral("zeltra.explorerViewLayout")).toInt(), 1 - layoutBefore,
            10000);
        m_session.screenshot(QStringLiteral("ribbon-layout-turned"));
        QVERIFY(m_session.clickNamed(QStringLiteral("toggleExplorerLayout")));
        QTRY_COMPARE_WITH_TIMEOUT(
            storedSetting(QStringLiteral("zeltra.explorerViewLayout")).toInt(), layoutBefore,
            10000);

        const int panels = visiblePanels();
        QVERIFY(panels == 1 || panels == 2);
        QVERIFY(m_session.clickNamed(QStringLiteral("togglePanelCount")));
        QTRY_COMPARE_WITH_TIMEOUT(visiblePanels(), 3 - panels, 10000);
        QVERIFY(m_session.clickNamed(QStringLiteral("togglePanelCount")));
        QTRY_COMPARE_WITH_TIMEOUT(visiblePanels(), panels, 10000);
    }

    // New Window starts a second process of the program with the window id, the port and the
    // channel key, and nothing else.
    void newWindowStartsASecondProcess() {
        QVERIFY(showMenuOf(QStringLiteral("menuTabHome"), QStringLiteral("ribbonNewWindow")));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonNewWindow")));
        QList<QPair<qint64, QStringList>> clients;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                clients.clear();
                // This test's own: other tests on the machine run the same program.
                for (const auto &process : programProcesses())
                    if (process.second.value(0) == QLatin1String("--client-window-standalone"))
                        clients.append(process);
                return clients.size() == 1;
            }(),
            60000); // a second program starting on a busy machine has taken over 20 s
        const QStringList arguments = clients.first().second;
        QCOMPARE(arguments.size(), 4);
        bool isNumber = false;
        QVERIFY(arguments.at(1).toInt(&isNumber) > 0 && isNumber);
        // The channel of this run's main window, on the port its start was given.
        QCOMPARE(arguments.at(2).toInt(&isNumber), int(m_session.channelPort()));
        QVERIFY(isNumber && m_session.channelPort() > 0);
        QVERIFY(!arguments.at(3).isEmpty());
        // The second window comes up on the same display.
        const QString clientPid = QString::number(clients.first().first);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_session.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--pid"), clientPid}),
            30000);
        m_session.screenshot(QStringLiteral("ribbon-new-window"));
        ::kill(pid_t(clients.first().first), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(
            !QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(clients.first().first)), 15000);
    }

    // Unpinning closes the ribbon; a tab opens it for one use; the choice survives a restart,
    // also in the dark theme.
    void pinStateSurvivesARestart() {
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonPinToggle")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_session.named(QStringLiteral("ribbonPinToggle")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(storedSetting(QStringLiteral("isMenuVisible")).toString(),
                                  QStringLiteral("false"), 10000);
        m_session.screenshot(QStringLiteral("ribbon-closed-light"));
        QVERIFY(m_session.clickNamed(QStringLiteral("menuTabHelp")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("ribbonAbout")), 10000);
        m_session.screenshot(QStringLiteral("ribbon-open-light"));

        QVERIFY(m_session.terminate());
        {
            QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("zeltra.themeMode"), QStringLiteral("dark"));
        }
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        // Closed again after the restart: the tabs without the ribbon.
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("menuTabHome")), 20000);
        QVERIFY(!m_session.named(QStringLiteral("ribbonSync")));
        m_session.screenshot(QStringLiteral("ribbon-closed-dark"));
        QVERIFY(m_session.clickNamed(QStringLiteral("menuTabRemote")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("ribbonNewRemote")), 10000);
        m_session.screenshot(QStringLiteral("ribbon-open-dark"));
        // Pinning the open menu keeps it.
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonPinToggle")));
        QTRY_COMPARE_WITH_TIMEOUT(storedSetting(QStringLiteral("isMenuVisible")).toString(),
                                  QStringLiteral("true"), 10000);
        m_session.screenshot(QStringLiteral("ribbon-pinned-dark"));
        QVERIFY(showMenuOf(QStringLiteral("menuTabHelp"), QStringLiteral("ribbonAbout")));
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonAbout")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("aboutBanner")), 10000);
        m_session.screenshot(QStringLiteral("about-dark"));
        QVERIFY(m_session.clickNamed(QStringLiteral("aboutClose")));
        QTRY_VERIFY_WITH_TIMEOUT(!overlayOpen(), 10000);
        QVERIFY(m_session.named(QStringLiteral("ribbonAbout")));
    }
};

NIMBARA_TEST_MAIN(TestShellRibbon)
#include "test_shell_ribbon.moc"
