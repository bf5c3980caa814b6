/*
 * Checks the root window by its visible effects: brightness, colours, title, hosted page, geometry
 * saves and closing. The tests share process-wide objects such as the settings and the theme, and
 * Qt Test runs them in the order they are declared. The brightness test has to stay first, because
 * it expects that no RootScreen has been built in this process.
 */
#include "app/root_screen.h"
#include "core/base/global.h"
#include "core/settings/settings_controller.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/widgets/theme.h"
#include "support/isolated_environment.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QTest>

class TestRootScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Stored before the first build: "system" must still count as light.
        SettingsController::instance()->updateThemeMode(ThemeMode::system);
        QApplication::setApplicationVersion(QStringLiteral("2.3.4"));
        // The title test further down expects this number.
        Global::setAppVersion(QStringLiteral("2.3.4"));
    }

    void firstBuildFixesBrightnessAndUsageEventOnce() {
        QStringList events;
        RootScreen::setUsageEventHook([&](const QString &e) { events << e; });
        QVERIFY(!RootScreen::hasBeenBuilt());
        RootScreen root;
        QVERIFY(RootScreen::hasBeenBuilt());
        // Comparing the whole list also shows that no second event was sent.
        QCOMPARE(events, QStringList{QStringLiteral("light_mode")});
        QCOMPARE(Global::brightness(), Brightness::light);

        // A later switch to dark changes the colours at once, but not the window's brightness.
        SettingsController::instance()->updateThemeMode(ThemeMode::dark);
        QCOMPARE(Theme::instance()->brightness(), Brightness::dark);
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), 0xFF121212u);
        QCOMPARE(Global::brightness(), Brightness::light);

        // The stored mode is dark by now, so a second window shows that event and brightness are
        // fixed once per process, not once per window.
        RootScreen second;
        QCOMPARE(events.size(), 1);
        QCOMPARE(Global::brightness(), Brightness::light);
        // The hook refers to the local list, so it must be removed before that list goes out of
        // scope.
        RootScreen::setUsageEventHook({});
    }

    void accentChangesApplyAtOnce() {
        RootScreen root;
        SettingsController::instance()->updateThemeColor(0xFFF44336);
        QCOMPARE(Theme::instance()->accent().rgba(), 0xFFF44336u);
        SettingsController::instance()->updateThemeMode(ThemeMode::light);
        // The highlight is expected in a different shade, EF5350, although the accent itself is
        // kept as F44336.
        QCOMPARE(QApplication::palette().color(QPalette::Highlight).rgba(), 0xFFEF5350u);
        // An accent the table lacks falls back to blue.
        SettingsController::instance()->updateThemeColor(0xFF010203);
        QCOMPARE(Theme::instance()->colors().primary.rgba(), 0xFF42A5F5u);
    }

    void hostsAPlaceholderUntilTheMainPageArrives() {
        RootScreen root;
        root.resize(600, 400);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QCOMPARE(root.windowTitle(), QStringLiteral("Nimbara 2.3.4"));
        // A QPointer turns null when its widget is deleted, which lets the end of the test see
        // that the placeholder is gone.
        QPointer<QWidget> placeholder = root.mainPage();
        QVERIFY(placeholder);
        QCOMPARE(DialogHost::mainPage(), placeholder.data());

        auto *page = new QLabel(QStringLiteral("main page"));
        root.setMainPage(page);
        QCOMPARE(root.mainPage(), page);
        QCOMPARE(DialogHost::mainPage(), page);
        // Waits with the event loop running, as the deletion need not happen inside setMainPage().
        QTRY_VERIFY(placeholder.isNull());
    }

    void moveBurstEndsInOneSave_data() {
        QTest::addColumn<int>("windowId");
        QTest::addColumn<int>("expectedSaves");
        // The same burst of moves must give one save with window id 0 and none with 101.
        QTest::newRow("main window") << 0 << 1;
        QTest::newRow("secondary window") << 101 << 0;
    }

    void moveBurstEndsInOneSave() {
        QFETCH(int, windowId);
        QFETCH(int, expectedSaves);
        Global::setWindowId(windowId);
        int saves = 0;
        RootScreen root;
        root.setGeometrySaver([&] { ++saves; });
        root.resize(500, 300);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Showing and resizing may ask for a save too. That one is allowed to run out before the
        // count starts again from 0.
        QTest::qWait(RootScreen::kGeometrySaveDelayMs + 200);
        saves = 0;

        for (int i = 0; i < 5; ++i) {
            // Each step uses a new position, 100 to 140, because moving to the same place would
            // bring no move event.
            root.move(100 + i * 10, 100);
            QTest::qWait(100);
        }
        // The last move is now the delay minus 200 ms ago, but the first one is the delay plus 200
        // ms ago. A save at this point would mean that later moves did not restart the wait.
        QTest::qWait(RootScreen::kGeometrySaveDelayMs - 300);
        QCOMPARE(saves, 0);
        // Brings the time since the last move to the delay plus 400 ms, enough for the single
        // save.
        QTest::qWait(600);
        QCOMPARE(saves, expectedSaves);
        QVERIFY(!root.isGeometrySavePending());
        // The id belongs to the whole process, so without this the next test would run as a
        // secondary window.
        Global::setWindowId(0);
    }

    void closeGoesThroughTheHandler() {
        int requests = 0;
        RootScreen root;
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        root.setCloseHandler([&] { ++requests; });
        // close() returns false when the window refuses the close event. With a handler set, the
        // window only passes the request on and stays open.
        QVERIFY(!root.close());
        QCOMPARE(requests, 1);
        QVERIFY(root.isVisible());

        // An empty handler brings back the ordinary close, which hides the window.
        root.setCloseHandler({});
        QVERIFY(root.close());
        QVERIFY(!root.isVisible());
    }
};

NIMBARA_TEST_GUI_MAIN(TestRootScreen)
#include "test_root_screen.moc"
