/*
 * Runs the main page against an rclone test server that is started once for the whole class, and
 * checks startup, the page without a connection, the panels, the window's own parts, the update
 * check and alerts. The page depends on state shared by the process: the selected connection, the
 * stored settings and the functions in mainPageHooks(). A test therefore usually sets these first,
 * then calls makePage() and lets the event loop bring what comes later. cleanup() takes back the
 * selection, the hooks and the stored panel count, so the next test does not inherit them.
 */
#include "app/app_wiring.h"
#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/mounts/mount_controller.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/server/connection_controller.h"
#include "core/settings/settings_controller.h"
#include "core/settings/settings_store.h"
#include "gui/dialogs/alert_notifier.h"
#include "gui/shell/explorer_panel_placeholder.h"
#include "gui/shell/info_panel/info_view.h"
#include "gui/shell/info_panel_resize_handle.h"
#include "gui/shell/log_viewer.h"
#include "gui/shell/log_viewer_model.h"
#include "gui/shell/main_page.h"
#include "gui/shell/main_status_bar.h"
#include "gui/shell/panel_splitter.h"
#include "gui/shell/title_bar.h"
#include "gui/shell/window_grip.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_main_menu_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/fake_clock.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>

using nimbara::test::RcloneServer;

namespace {

// The requests that startup makes once the connection test has passed. One test demands all of
// them, another demands that none was made after a failed test.
const QStringList kLoads{QStringLiteral("config/providers"), QStringLiteral("config/listremotes"),
                         QStringLiteral("options/get"), QStringLiteral("mount/types")};

// The password is a parameter of its own so that a test can send a wrong one with the right
// address and user.
ConnectionInfo connectionTo(const RcloneServer &server, const QString &password) {
    return ConnectionInfo(false, false, QStringLiteral("Test server"), server.url(), server.user(),
                          password, true);
}

// Recognises this one title only: for any other dialog the result is empty, and a comparison with
// the title fails.
QString dialogTitle(DialogOverlay *overlay) {
    for (QLabel *label : overlay->findChildren<QLabel *>()) {
        if (label->text() == QStringLiteral("No connection"))
            return label->text();
    }
    return {};
}

// The text has to match the button's label letter for letter, otherwise the result is null.
CustomFilledButton *dialogButton(DialogOverlay *overlay, const QString &text) {
    for (CustomFilledButton *button : overlay->findChildren<CustomFilledButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Deleting takes effect at once, so the caller needs no wait as it does after pressing a dialog's
// button.
void closeAllDialogs() {
    for (DialogOverlay *overlay : DialogOverlay::openOverlays())
        delete overlay;
}

} // namespace

class TestMainPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void startupTestsThenLoadsTogether();
    void failedTestLoadsNothingAndNeverSaysConnected();
    void noSelectionShowsTheLogUntilAServerIsSelected();
    void noConnectionDialogButtons();
    void panelCountFromStore_data();
    void panelCountFromStore();
    void togglePanelCountStoresAndRestoresTheSecondPanel();
    void explorerLayoutToggleFlipsTheSetting();
    void tabDroppedOnTheOtherPanelMovesThere();
    void openSourceAndDestinationShowsTwoPanelsWithoutStoring();
    void infoPanelResize_data();
    void infoPanelResize();
    void infoPanelShrinksWithTheWindow();
    void titleBarAndGrips();
    void cornerGripDoubleClickKeepsTheWindowSize();
    void monthlyUpdateCheck_data();
    void monthlyUpdateCheck();
    void alertOpensOneNoticeWithTheLatestMessage();

private:
    std::unique_ptr<MainPage> makePage();
    void selectWorkingServer();

    // Serves all tests, and its list of requests grows over the whole run. A test that reads the
    // list notes its length first and looks only at what comes after.
    RcloneServer m_server;
    QWidget *m_window = nullptr;
};

void TestMainPage::initTestCase() {
    QVERIFY(m_server.start());
    startServices();
    // A fixed version, so that the status line's text can be compared literally.
    Global::setAppVersion(QStringLiteral("1.2.3"));
    SettingsController::instance()->loadSettings();
}

void TestMainPage::cleanupTestCase() {
    m_server.stop();
}

void TestMainPage::cleanup() {
    closeAllDialogs();
    delete m_window;
    m_window = nullptr;
    // The hooks set by a test capture its local variables by reference, and those are gone once
    // the test function has returned.
    mainPageHooks() = MainPageHooks();
    // Tests that do not call selectWorkingServer() count on a page without a connection.
    ConnectionController::instance()->setSelectedConnection(std::nullopt);
    // With the key missing a page shows two panels, so a test that needs one panel has to store
    // that itself.
    SettingsStore::instance()->remove(QString::fromLatin1(MainPage::kPanelCountKey));
}

// The caller owns the page, so it goes when the test function ends, before cleanup(). With a
// connection selected beforehand the main view's widgets are there as soon as this returns.
std::unique_ptr<MainPage> TestMainPage::makePage() {
    auto page = std::make_unique<MainPage>();
    page->resize(1200, 800);
    page->show();
    return page;
}

void TestMainPage::selectWorkingServer() {
    auto *connections = ConnectionController::instance();
    // The spy has to be in place before the selection, which starts the connection test by itself.
    QSignalSpy tested(connections, &ConnectionController::connectionTested);
    connections->setSelectedConnection(connectionTo(m_server, m_server.password()));
    // Waiting here also keeps the request of this connection test out of whatever the caller
    // counts afterwards.
    QVERIFY(tested.wait(10000));
}

void TestMainPage::startupTestsThenLoadsTogether() {
    selectWorkingServer();
    // Taken after the selection has been tested, so the version request found below is one made by
    // the page's startup.
    const int before = int(m_server.calledCommands().size());
    auto page = makePage();
    // Connected only after the page is shown: startup ends when the server's answers arrive, and
    // those need the event loop, which first runs in the wait below.
    QSignalSpy finished(page.get(), &MainPage::startupFinished);
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), true);

    // The server's own request log: the version test first, then all four loads.
    const QStringList calls = m_server.calledCommands().mid(before);
    // value(0) gives an empty string for an empty list, so a startup without any request fails the
    // comparison instead of stopping the program.
    QCOMPARE(calls.value(0), QStringLiteral("core/version"));
    // Only the presence of the loads is checked, not their order, since they are sent together.
    for (const QString &load : kLoads)
        QVERIFY2(calls.contains(load), qPrintable(calls.join(QLatin1Char(' '))));
    QCOMPARE(FetchRemoteList::instance()->state(), RemoteListState::success);
    QVERIFY(MountController::instance()->hasDefaults());

    QVERIFY(page->showsMainView());
    QTRY_VERIFY(
        page->statusBar()->connectionText().startsWith(QStringLiteral("Connected to rclone v")));
    QVERIFY(page->statusBar()->connectionText().contains(m_server.url()));
    QCOMPARE(page->statusBar()->versionText(), QStringLiteral("Nimbara 1.2.3"));
    QVERIFY(DialogOverlay::openOverlays().isEmpty());
}

void TestMainPage::failedTestLoadsNothingAndNeverSaysConnected() {
    auto *connections = ConnectionController::instance();
    QSignalSpy tested(connections, &ConnectionController::connectionTested);
    connections->setSelectedConnection(connectionTo(m_server, QStringLiteral("wrong")));
    // The signal comes for a failed test too. Waiting for it means the page starts with a
    // connection already known to be bad.
    QVERIFY(tested.wait(10000));
    const int before = int(m_server.calledCommands().size());

    auto page = makePage();
    QSignalSpy finished(page.get(), &MainPage::startupFinished);
    QVERIFY(finished.wait(20000));
    // Startup still ends with its signal when the connection is bad; the argument tells the two
    // outcomes apart.
    QCOMPARE(finished.first().first().toBool(), false);
    // A connection that failed still shows the main view, with the dialog above it.
    QVERIFY(page->showsMainView());
    QTRY_COMPARE(DialogOverlay::openOverlays().size(), 1);
    QCOMPARE(dialogTitle(DialogOverlay::topmost()), QStringLiteral("No connection"));

    // A request that must not come cannot be waited for, so loads started late get 200 ms to show
    // up in the server's list.
    QTest::qWait(200);
    const QStringList calls = m_server.calledCommands().mid(before);
    for (const QString &load : kLoads)
        QVERIFY2(!calls.contains(load), qPrintable(calls.join(QLatin1Char(' '))));
    const QString status = page->statusBar()->connectionText();
    // "Connection failed" does not contain "Connected", so this check and the next one can both
    // hold.
    QVERIFY2(!status.contains(QStringLiteral("Connected")), qPrintable(status));
    QVERIFY(status.startsWith(QStringLiteral("Connection failed")));
}

void TestMainPage::noSelectionShowsTheLogUntilAServerIsSelected() {
    auto page = makePage();
    QVERIFY(!page->showsMainView());
    QVERIFY(page->noConnectionLog());
    // The ways out: the settings (rclone's path) and the connections.
    QVERIFY(page->findChild<QAbstractButton *>(QStringLiteral("noConnectionSettingsButton")));
    QVERIFY(page->findChild<QAbstractButton *>(QStringLiteral("noConnectionConnectionsButton")));
    // findChild() finds hidden widgets too, so these two checks mean that the title bar and the
    // splitter have not been built at all.
    QVERIFY(!page->findChild<TitleBar *>());
    QVERIFY(!page->findChild<PanelSplitter *>());
    QTRY_COMPARE(DialogOverlay::openOverlays().size(), 1);
    QCOMPARE(page->statusBar()->versionText(), QStringLiteral("Nimbara 1.2.3"));
    // The resize grips of the status line belong to the main view; titleBarAndGrips() finds them
    // there.
    QVERIFY(!page->statusBar()->bottomLeftGrip());

    // The log shows lines as they are written.
    appLogInfo(QStringLiteral("visible in the page"));
    QTRY_COMPARE(page->noConnectionLog()->model()->index(0).data().toString(),
                 QStringLiteral("visible in the page"));

    // A server selected later (started from the settings, or connected from the manager)
    // brings the main view, with that server's connection.
    closeAllDialogs();
    // Created before the selection, so that the count of one below also shows that the view is not
    // built twice.
    QSignalSpy shown(page.get(), &MainPage::mainViewShown);
    selectWorkingServer();
    QTRY_VERIFY(page->showsMainView());
    QCOMPARE(shown.size(), 1);
    QVERIFY(page->pageConnection());
    // The parts of the page without a connection have to be gone, not merely covered by the main
    // view.
    QVERIFY(!page->noConnectionLog());
    QVERIFY(page->findChild<TitleBar *>());
    QVERIFY(!page->findChild<QAbstractButton *>(QStringLiteral("noConnectionSettingsButton")));
}

void TestMainPage::noConnectionDialogButtons() {
    auto page = makePage();
    QTRY_COMPARE(DialogOverlay::openOverlays().size(), 1);
    DialogOverlay *dialog = DialogOverlay::topmost();

    // Application Log: the viewer opens above, the dialog stays.
    dialogButton(dialog, QStringLiteral("Application Log"))->click();
    QTRY_COMPARE(DialogOverlay::openOverlays().size(), 2);
    DialogOverlay *viewer = DialogOverlay::topmost();
    QVERIFY(viewer->findChild<LogViewer *>());
    // Closing the upper overlay must uncover the same dialog object, still waiting for its answer.
    viewer->close();
    QTRY_COMPARE(DialogOverlay::topmost(), dialog);
    QVERIFY(!dialog->isFinished());

    // Rclone Connections: the dialog closes and the connection manager opens.
    QWidget *openedWith = nullptr;
    // Stands in for the connection manager and records the widget it was given, which has to be
    // the page itself.
    mainPageHooks().openConnectionManager = [&](QWidget *context) { openedWith = context; };
    dialogButton(dialog, QStringLiteral("Rclone Connections"))->click();
    QTRY_VERIFY(dialog->isFinished());
    QCOMPARE(openedWith, page.get());

    // Without a connection manager: the "coming soon" notice.
    mainPageHooks().openConnectionManager = nullptr;
    // The page brings up the dialog by itself at the start, and that one has been answered, so the
    // further rounds ask for it.
    page->showNoConnectionDialog();
    QTRY_COMPARE(DialogOverlay::openOverlays().size(), 1);
    dialog = DialogOverlay::topmost();
    dialogButton(dialog, QStringLiteral("Rclone Connections"))->click();
    QTRY_VERIFY(dialog->isFinished());
    // The count is one again, but for a different overlay: the dialog has closed and the notice
    // has opened, which the label text below confirms.
    QTRY_COMPARE(DialogOverlay::openOverlays().size(), 1);
    bool comingSoon = false;
    for (QLabel *label : DialogOverlay::topmost()->findChildren<QLabel *>())
        comingSoon |= label->text() == QStringLiteral("Feature Coming Soon");
    QVERIFY(comingSoon);
    closeAllDialogs();

    // Close just closes.
    page->showNoConnectionDialog();
    QTRY_COMPARE(DialogOverlay::openOverlays().size(), 1);
    dialog = DialogOverlay::topmost();
    dialogButton(dialog, QStringLiteral("Close"))->click();
    // An empty list shows that closing opened nothing in its place, neither a manager nor a
    // notice.
    QTRY_VERIFY(DialogOverlay::openOverlays().isEmpty());
}

void TestMainPage::panelCountFromStore_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");
    // An invalid value stands for a missing key, which is not the same as a stored 0: missing
    // gives two panels, 0 gives one.
    QTest::newRow("missing") << QVariant() << 2;
    // Stored numbers are brought into the range 1 to 2: 0 and -3 become 1, and 3 becomes 2.
    QTest::newRow("0") << QVariant(0) << 1;
    QTest::newRow("negative") << QVariant(-3) << 1;
    QTest::newRow("1") << QVariant(1) << 1;
    QTest::newRow("2") << QVariant(2) << 2;
    QTest::newRow("3") << QVariant(3) << 2;
}

void TestMainPage::panelCountFromStore() {
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    const QString key = QString::fromLatin1(MainPage::kPanelCountKey);
    if (stored.isValid())
        SettingsStore::instance()->setInt(key, stored.toInt());
    else
        SettingsStore::instance()->remove(key);
    selectWorkingServer();
    auto page = makePage();
    // The first frame shows one panel; the stored count follows.
    QCOMPARE(page->viewCount(), 1);
    // Lets the event loop run so that the second panel can be added after the first frame.
    QTest::qWait(10);
    QCOMPARE(page->viewCount(), expected);
    // The page's views, the count shared by the process and the splitter's children are kept in
    // separate places and have to agree.
    QCOMPARE(activePanelCount(), expected);
    QCOMPARE(page->panelSplitter()->count(), expected);
}

void TestMainPage::togglePanelCountStoresAndRestoresTheSecondPanel() {
    SettingsStore::instance()->setInt(QString::fromLatin1(MainPage::kPanelCountKey), 2);
    selectWorkingServer();
    auto page = makePage();
    QTRY_COMPARE(page->viewCount(), 2);
    // The keys are shared by the process and outlive the panels, so a key has to lose its panel
    // when that is removed, as checked after the toggle.
    QVERIFY(explorerPanelKeys()[1].panel());

    // Through the Settings ribbon's entry, as the user does it.
    page->menuBar()->selectMenu(MainMenuBar::settingsMenu);
    auto *toggle = page->menuBar()->entry(QStringLiteral("togglePanelCount"));
    QVERIFY(toggle);
    toggle->click();
    QTRY_COMPARE(page->viewCount(), 1);
    QCOMPARE(activePanelCount(), 1);
    // The fallback 0 is neither of the two valid counts, so a value that was not stored cannot
    // pass for one.
    QCOMPARE(SettingsStore::instance()->getInt(QString::fromLatin1(MainPage::kPanelCountKey), 0),
             1);
    QCOMPARE(page->panelSplitter()->count(), 1);
    QVERIFY(!explorerPanelKeys()[1].panel());

    int created = 0;
    // Set only now, so it sees just the panel made by the second toggle. A count of one shows that
    // the first panel is kept and not built again.
    mainPageHooks().createExplorerPanel = [&](const ExplorerPanelSpec &spec) -> QWidget * {
        ++created;
        // On failure QCOMPARE leaves the function with a plain return, which does not compile in a
        // lambda that returns a widget. The inner lambda returns nothing and so can hold the
        // checks.
        [&] {
            QCOMPARE(spec.panelIndex, 1);
            QVERIFY(!spec.isFirst);
            QCOMPARE(spec.key, &explorerPanelKeys()[1]);
        }();
        return new ExplorerPanelPlaceholder(spec.isFirst, spec.panelIndex);
    };
    // Called directly this time; the new panel, the stored count and the key are all expected
    // without waiting.
    page->togglePanelCount();
    QCOMPARE(created, 1);
    QCOMPARE(page->viewCount(), 2);
    QCOMPARE(SettingsStore::instance()->getInt(QString::fromLatin1(MainPage::kPanelCountKey), 0),
             2);
    QVERIFY(explorerPanelKeys()[1].state());
    const QList<int> sizes = page->panelSplitter()->sizes();
    // Both panels get the same width; one pixel is allowed because an odd width cannot be halved.
    QVERIFY(qAbs(sizes[0] - sizes[1]) <= 1);
}

void TestMainPage::explorerLayoutToggleFlipsTheSetting() {
    selectWorkingServer();
    auto page = makePage();
    auto *settings = SettingsController::instance();
    // Sets a known start, so that the first flip has to end at vertical.
    settings->updateExplorerViewLayout(ExplorerViewLayout::horizontal);
    page->updateExplorerLayout();
    QCOMPARE(settings->state().explorerViewLayout, ExplorerViewLayout::vertical);
    SettingsStore::instance()->sync();
    // The setting is stored as a number, 1 for vertical; the fallback -1 would show that nothing
    // had been written.
    QCOMPARE(SettingsStore::instance()->getInt(QStringLiteral("zeltra.explorerViewLayout"), -1), 1);
    page->menuBar()->selectMenu(MainMenuBar::settingsMenu);
    // The second flip goes through the ribbon's entry and brings the setting back to horizontal.
    page->menuBar()->entry(QStringLiteral("toggleExplorerLayout"))->click();
    QTRY_COMPARE(settings->state().explorerViewLayout, ExplorerViewLayout::horizontal);
    // The panels stay side by side whatever the layout.
    QCOMPARE(page->panelSplitter()->orientation(), Qt::Horizontal);
}

namespace {

// A panel that does nothing but write down the calls made to it, in order: removeTabByIndex(3,
// false) becomes "remove 3 0". It is a widget and a panel state in one, because the hook hands the
// page a QWidget and the page has to reach the state's methods through it.
class RecordingPanel : public QWidget, public ExplorerPanelState {
public:
    QStringList calls;
    void resetTabs() override { calls << QStringLiteral("reset"); }
    void removeTabByIndex(int index, bool save) override {
        calls << QStringLiteral("remove %1 %2").arg(index).arg(save);
    }
    void addTabWithRootItems(const QVariant &roots, const QString &label,
                             std::optional<int> at) override {
        // A tab added without a position is written with -1, which keeps it apart from one added
        // at position 0.
        calls << QStringLiteral("add %1 %2 %3").arg(label, roots.toString()).arg(at.value_or(-1));
    }
    void saveTabs() override { calls << QStringLiteral("save"); }
    void selectOrAddTabUsingRemoteName(const QString &name) override {
        calls << QStringLiteral("select ") + name;
    }
};

} // namespace

void TestMainPage::tabDroppedOnTheOtherPanelMovesThere() {
    SettingsStore::instance()->setInt(QString::fromLatin1(MainPage::kPanelCountKey), 2);
    selectWorkingServer();
    // The panels go with the page they are placed in. The list holds plain pointers, good only
    // while the page lives.
    QList<RecordingPanel *> panels;
    QList<ExplorerPanelSpec> specs;
    mainPageHooks().createExplorerPanel = [&](const ExplorerPanelSpec &spec) -> QWidget * {
        auto *panel = new RecordingPanel;
        panels << panel;
        // The specification is copied because it carries the drop callback, which the test calls
        // later in the explorer's place.
        specs << spec;
        return panel;
    };
    auto page = makePage();
    // The second panel is created only after the first frame, so specs[1] must not be used before
    // this.
    QTRY_COMPARE(panels.size(), 2);

    // The second panel's drop callback, as the explorer calls it.
    specs[1].onTabDropped(TabDragData{QStringLiteral("photos"), QStringLiteral("roots"), 0, 3}, 1);
    // The drag data names panel 0 and its tab 3, and the drop is at position 1 of the second
    // panel. The source removes the tab without saving and is then saved once; the target adds
    // "photos" at 1 and is saved as well.
    QCOMPARE(panels[0]->calls, QStringList({QStringLiteral("remove 3 0"), QStringLiteral("save")}));
    QCOMPARE(panels[1]->calls,
             QStringList({QStringLiteral("add photos roots 1"), QStringLiteral("save")}));

    // A selection that changes the connection resets both panels; the same one does not.
    panels[0]->calls.clear();
    panels[1]->calls.clear();
    selectWorkingServer();
    // The helper builds a new but equal connection, so the comparison has to go by content; a
    // reset here would lose the user's tabs for nothing.
    QCOMPARE(panels[0]->calls, QStringList());
    ConnectionInfo other = connectionTo(m_server, m_server.password());
    // A different display name alone is enough to count as another connection, though it leads to
    // the same server.
    other.displayName = QStringLiteral("Other");
    ConnectionController::instance()->setSelectedConnection(other);
    // Each panel is reset exactly once, and within the call that makes the selection, as nothing
    // is waited for.
    QCOMPARE(panels[0]->calls, QStringList({QStringLiteral("reset")}));
    QCOMPARE(panels[1]->calls, QStringList({QStringLiteral("reset")}));
}

void TestMainPage::openSourceAndDestinationShowsTwoPanelsWithoutStoring() {
    SettingsStore::instance()->setInt(QString::fromLatin1(MainPage::kPanelCountKey), 1);
    selectWorkingServer();
    QList<RecordingPanel *> panels;
    mainPageHooks().createExplorerPanel = [&](const ExplorerPanelSpec &) -> QWidget * {
        panels << new RecordingPanel;
        return panels.last();
    };
    auto page = makePage();
    QTRY_COMPARE(activePanelCount(), 1);
    page->openSourceAndDestinationRemote(QStringLiteral("src"), QStringLiteral("dst"));
    QCOMPARE(page->viewCount(), 2);
    QCOMPARE(panels.size(), 2);
    QCOMPARE(panels[0]->calls, QStringList({QStringLiteral("select src")}));
    QCOMPARE(panels[1]->calls, QStringList({QStringLiteral("select dst")}));
    // Two panels are on view, but the shared count and the stored one stay at 1, so opening a
    // source and a destination does not change what the user has chosen.
    QCOMPARE(activePanelCount(), 1);
    QCOMPARE(SettingsStore::instance()->getInt(QString::fromLatin1(MainPage::kPanelCountKey), 0),
             1);

    page->openSourceAndDestinationRemote(QString(), QStringLiteral("dst2"));
    // The empty source name leaves the first panel alone: it still has the one call from before,
    // while the second panel gets its new remote.
    QCOMPARE(panels[0]->calls.size(), 1);
    QCOMPARE(panels[1]->calls.last(), QStringLiteral("select dst2"));
}

void TestMainPage::infoPanelResize_data() {
    QTest::addColumn<int>("pageHeight");
    // Distances follow the mouse: negative is upwards and makes the panel higher.
    QTest::addColumn<QList<double>>("drags");
    QTest::addColumn<double>("expected");
    QTest::newRow("starts at 240") << 800 << QList<double>{} << 240.0;
    // 240 + 50 = 290.
    QTest::newRow("drag up grows") << 800 << QList<double>{-50} << 290.0;
    // 240 - 300 would fall below zero, so the height stops at the lower limit of 100.
    QTest::newRow("drag down shrinks to 100") << 800 << QList<double>{300} << 100.0;
    // 240 - 135 = 105. The next 10 downwards would pass the limit and is dropped whole, then 20
    // upwards gives 125. Stopping at 100 instead would end at 120.
    QTest::newRow("at 105 down ignored, up works") << 800 << QList<double>{135, 10, -20} << 125.0;
    // -1: as high as the window lets it be while the explorer panels keep their least height.
    QTest::newRow("one drag may pass 400, not past the panels' room")
        << 800 << QList<double>{-500} << -1.0;
    QTest::newRow("at the default size") << 768 << QList<double>{-200, -200, -200} << -1.0;
    // 240 + 160 = 400. From there a further drag upwards does nothing, though a single drag that
    // starts lower may go past 400.
    QTest::newRow("at 400 up ignored") << 800 << QList<double>{-160, -30} << 400.0;
    // The stop at 400 works in one direction only: 400 - 20 = 380.
    QTest::newRow("at 400 down works") << 800 << QList<double>{-160, 20} << 380.0;
}

void TestMainPage::infoPanelResize() {
    QFETCH(int, pageHeight);
    QFETCH(QList<double>, drags);
    QFETCH(double, expected);
    selectWorkingServer();
    auto page = makePage();
    page->resize(1200, pageHeight);
    QCOMPARE(page->height(), pageHeight);
    // The handle's signal is sent directly, so that each distance is exact and no mouse movement
    // has to be imitated.
    for (double d : drags)
        Q_EMIT page->resizeHandle()->dragged(d);
    // Layouts are otherwise recalculated when the event loop runs. Activating the page's layout
    // and then the one around the information panel makes the positions below current.
    page->layout()->activate();
    page->infoPanel()->parentWidget()->layout()->activate();
    const auto bottomOf = [&](QWidget *w) {
        return w->mapTo(page.get(), QPoint(0, w->height())).y();
    };
    // Never under the status line, and the panels above keep their room.
    QVERIFY(bottomOf(page->infoPanel()) <= page->statusBar()->mapTo(page.get(), QPoint()).y());
    QVERIFY(page->resizeHandle()->mapTo(page.get(), QPoint()).y() >=
            page->titleBar()->height() + MainPage::kLeastPanelsHeight);
    // The rows marked -1 have no fixed result, so only bounds are checked: higher than at the
    // start, and at least 200 less than the page.
    if (expected < 0) {
        QVERIFY(page->infoPanelHeight() > MainPage::kInitialInfoPanelHeight);
        QVERIFY(page->infoPanelHeight() <= pageHeight - 200);
    } else {
        QCOMPARE(page->infoPanelHeight(), expected);
    }
    // The height is kept as a floating-point number and the widget gets it rounded, so the two are
    // compared after rounding.
    QCOMPARE(page->infoPanel()->height(), qRound(page->infoPanelHeight()));
}

// The panel dragged to its largest height stays inside a 1024 x 768 window, above the status
// line, and a window made smaller takes the room back from it; the explorer panels keep at
// least what their own bars need.
void TestMainPage::infoPanelShrinksWithTheWindow() {
    selectWorkingServer();
    auto page = makePage();
    page->resize(1024, 768);
    // Six drags of 200 ask for 1,200 more, far beyond the window, so the panel ends at its largest
    // height.
    for (int i = 0; i < 6; ++i)
        Q_EMIT page->resizeHandle()->dragged(-200);
    // The drags are not repeated for the smaller windows, so the panel has to give back room by
    // itself each time.
    for (const int height : {768, 600, 480}) {
        page->resize(1024, height);
        page->layout()->activate();
        page->infoPanel()->parentWidget()->layout()->activate();
        const int panelBottom =
            page->infoPanel()->mapTo(page.get(), QPoint(0, page->infoPanel()->height())).y();
        const int statusTop = page->statusBar()->mapTo(page.get(), QPoint()).y();
        QVERIFY2(panelBottom <= statusTop,
                 qPrintable(QStringLiteral("window %1: panel ends at %2, status line at %3")
                                .arg(height)
                                .arg(panelBottom)
                                .arg(statusTop)));
        // The status line has to be inside the window too; ending above a line that was pushed out
        // at the bottom would not help.
        QVERIFY(statusTop + page->statusBar()->height() <= page->height());
        // The first item in the layout that also holds the resize handle is the area with the
        // explorer panels.
        QWidget *panels = page->resizeHandle()->parentWidget()->layout()->itemAt(0)->widget();
        QVERIFY(panels);
        QVERIFY2(panels->height() >= panels->minimumSizeHint().height(),
                 qPrintable(QStringLiteral("window %1: panels %2 high, need %3")
                                .arg(height)
                                .arg(panels->height())
                                .arg(panels->minimumSizeHint().height())));
    }
}

void TestMainPage::titleBarAndGrips() {
    selectWorkingServer();
    auto page = makePage();
    TitleBar *bar = page->titleBar();
    QVERIFY(bar);
    QCOMPARE(bar->height(), 34);
    QVERIFY(bar->homeMark());
    QCOMPARE(bar->homeMark()->toolTip(), QStringLiteral("Main Window"));
    // The window buttons show only marks: their tooltips name them.
    const auto tipOf = [](TitleBarButton *button) {
        return reinterpret_cast<QWidget *>(button)->toolTip();
    };
    QCOMPARE(tipOf(bar->minimizeButton()), QStringLiteral("Minimize"));
    QCOMPARE(tipOf(bar->maximizeButton()), QStringLiteral("Maximize"));
    QCOMPARE(tipOf(bar->closeButton()), QStringLiteral("Close"));
    QCOMPARE(bar->topEdgeGrip()->edges(), Qt::Edges(Qt::TopEdge));
    // Only the grip along the top edge stretches the window vertically; each corner grip belongs
    // to two edges.
    QVERIFY(bar->topEdgeGrip()->maximizesVertically());
    QVERIFY(!bar->topLeftGrip()->maximizesVertically());
    QVERIFY(!bar->topRightGrip()->maximizesVertically());
    QCOMPARE(page->statusBar()->bottomLeftGrip()->size(), QSize(10, 10));
    QCOMPARE(page->statusBar()->bottomRightGrip()->edges(), Qt::BottomEdge | Qt::RightEdge);

    bool closed = false;
    // Takes the place of the real closing, so the click is recorded and the page stays usable.
    mainPageHooks().closeWindow = [&](QWidget *) { closed = true; };
    QTest::mouseClick(reinterpret_cast<QWidget *>(bar->closeButton()), Qt::LeftButton);
    QVERIFY(closed);

    // A secondary window has no home mark.
    Global::setWindowId(101);
    auto secondary = makePage();
    // The id is needed only while the page is built. Left at 101, it would make the pages of later
    // tests secondary windows.
    Global::setWindowId(0);
    QVERIFY(secondary->titleBar());
    QVERIFY(!secondary->titleBar()->homeMark());
}

// A double click on a corner grip stays there: passed on to the title bar, it would maximise.
void TestMainPage::cornerGripDoubleClickKeepsTheWindowSize() {
    selectWorkingServer();
    auto page = makePage();
    // Maximising is a request to the window system, so the window has to be on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    TitleBar *bar = page->titleBar();
    for (WindowGrip *grip : {bar->topLeftGrip(), bar->topRightGrip()}) {
        QTest::mouseDClick(grip, Qt::LeftButton);
        // Checked after each grip in turn, so a failure at the first is not hidden by a second
        // double click that turns the state back.
        QVERIFY(!page->isMaximized());
    }
    // The title bar itself still maximises on a double click.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 2));
    // The window system may confirm the new state later, so it is waited for.
    QTRY_VERIFY(page->isMaximized());
}

void TestMainPage::monthlyUpdateCheck_data() {
    // An empty text means the key is removed, the word "age" means a date worked out from ageSecs,
    // and any other text is stored as it stands.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<qint64>("ageSecs");
    QTest::addColumn<bool>("checks");
    QTest::addColumn<bool>("logsError");
    const qint64 day = 86400;
    QTest::newRow("none recorded") << QString() << qint64(0) << true << false;
    QTest::newRow("29 days 23 hours")
        << QStringLiteral("age") << (29 * day + 23 * 3600) << false << false;
    // Thirty full days are the border: one hour less, as in the row above, does not check yet.
    QTest::newRow("30 days") << QStringLiteral("age") << 30 * day << true << false;
    // A negative age puts the stored date 40 days ahead of the clock. That counts as a recent
    // check, so nothing is asked and no error is logged.
    QTest::newRow("in the future") << QStringLiteral("age") << -40 * day << false << false;
    // A date that cannot be read is treated like a missing one, with an error in the log besides.
    QTest::newRow("unreadable") << QStringLiteral("not a date") << qint64(0) << true << true;
}

void TestMainPage::monthlyUpdateCheck() {
    QFETCH(QString, stored);
    QFETCH(qint64, ageSecs);
    QFETCH(bool, checks);
    QFETCH(bool, logsError);
    // A fixed time makes the ages exact and lets the newly stored date be compared as text.
    FakeClock clock(QDateTime(QDate(2025, 3, 10), QTime(9, 30)));
    SettingsStore *store = SettingsStore::instance();
    const QString key = QString::fromLatin1(MainPage::kLastUpdateCheckKey);
    if (stored.isEmpty())
        store->remove(key);
    else if (stored == QStringLiteral("age"))
        store->setString(key, clock.now().addSecs(-ageSecs).toString(Qt::ISODate));
    else
        store->setString(key, stored);
    int asked = 0;
    // Counts the calls and finishes at once. The co_return is what makes the lambda a coroutine,
    // so that it can return a task.
    mainPageHooks().checkForUpdates = [&]() -> QCoro::Task<void> {
        ++asked;
        co_return;
    };
    // Errors logged by earlier tests would otherwise be taken for this one's.
    AppLogger::instance()->clear();
    auto page = makePage();
    // Runs the event loop until the task is done, so the results below can be read without
    // polling.
    QCoro::waitFor(page->checkForMonthlyUpdate(&clock));
    QCOMPARE(asked, checks ? 1 : 0);
    // A check that was made leaves the clock's time in the store, in place of an old or unreadable
    // date.
    if (checks)
        QCOMPARE(store->getString(key, QString()), QStringLiteral("2025-03-10T09:30:00"));
    bool errorLogged = false;
    for (const AppLogEntry &entry : AppLogger::instance()->entries())
        errorLogged |=
            entry.level == QStringLiteral("error") &&
            entry.message.startsWith(QStringLiteral("Failed to parse last update check date: "));
    QCOMPARE(errorLogged, logsError);
}

void TestMainPage::alertOpensOneNoticeWithTheLatestMessage() {
    selectWorkingServer();
    auto page = makePage();
    // Lets anything that startup still has waiting open before the dialogs are cleared, so that
    // the count below covers the alert alone.
    QTest::qWait(20);
    closeAllDialogs();
    AlertNotifier::instance()->showAlert(QStringLiteral("first"));
    // Sent before the event loop runs again, so both alerts fall into one notice, which shows the
    // later text. The sequences around the word are terminal codes for red and reset, and must not
    // reach the label.
    AlertNotifier::instance()->showAlert(QStringLiteral("\x1b[31msecond\x1b[0m"));
    QTRY_COMPARE(DialogOverlay::openOverlays().size(), 1);
    // The mark is already taken back while the notice is still open, which leaves the way free for
    // the third alert to open its own.
    QVERIFY(!AlertNotifier::instance()->state().shown);
    QString shown;
    for (QLabel *label : DialogOverlay::topmost()->findChildren<QLabel *>())
        shown += label->text();
    QVERIFY2(shown.contains(QStringLiteral("second")), qPrintable(shown));
    QVERIFY(!shown.contains(QStringLiteral("first")));
    // Looks for the code without its escape character, so removing only that invisible character
    // would not be enough.
    QVERIFY(!shown.contains(QStringLiteral("[31m")));

    // A later alert opens a further notice while the first is still open.
    AlertNotifier::instance()->showAlert(QStringLiteral("third"));
    QTRY_COMPARE(DialogOverlay::openOverlays().size(), 2);
}

NIMBARA_TEST_GUI_MAIN(TestMainPage)
#include "test_main_page.moc"
