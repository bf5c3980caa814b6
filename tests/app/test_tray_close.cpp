/*
 * Checks how closing, hiding, minimising and quitting a window behave, with and without a tray,
 * and how secondary windows, file opening and the startup hooks work. Before each case, init
 * builds a new settings store, glue and window, and replaces the tray, the notice and the
 * secondary exit with fakes or counters. A case then sends a close request through the glue and
 * reads the outcome from the window, the counters, the stored settings and the queued usage
 * events. The channel server, usage collector, logger and tray controller are shared by the whole
 * process, so cases that connect a client disconnect it before they end.
 */
#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/model/file_item.h"
#include "core/platform/tray_availability_fake.h"
#include "core/server/channel/channel.h"
#include "core/server/channel/multi_window_channel_client.h"
#include "core/server/channel/multi_window_channel_server.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/tray_controller.h"
#include "gui/shell/window_glue.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

// The case fixture. The glue receives the store and the window as raw pointers, so the store is
// declared before it and outlives it when the members are destroyed in reverse order.
class TestTrayClose : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Numbers the settings files: the first case gets s1.ini, the next s2.ini, so a flag such as
    // tray_already_warned never carries over from one case to another.
    int m_files = 0;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<WindowGlue> m_glue;
    std::shared_ptr<FakeTrayAvailability> m_tray;
    std::unique_ptr<QWidget> m_window;
    int m_notices = 0;
    int m_secondaryExits = 0;

    // Filled by openUrl in call order, and only while openInFileManagerOpensLocalEntriesOnly has
    // its handler installed.
    QList<QUrl> m_opened;

    // Blocks until the close coroutine has finished, so the lines after it can check the outcome
    // at once. That works because the notice set in init returns immediately; a notice that waits
    // for a click would block here.
    void closeRequest() { QCoro::waitFor(m_glue->handleCloseRequest()); }

    // Searches from the newest event backwards, because the queue belongs to a process-wide
    // collector and may still hold events of the same name from earlier cases. Returns nullopt
    // when there is none.
    std::optional<nlohmann::ordered_json> lastEvent(const QString &name) {
        const auto events = UsageDataCollector::instance()->queuedEvents();
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if ((*it)["event"] == name.toStdString())
                return *it;
        return std::nullopt;
    }

public Q_SLOTS:
    // Stands in for the desktop's handler of local files.
    void openUrl(const QUrl &url) { m_opened.append(url); }

private Q_SLOTS:
    // Must run before any case starts the channel server, since the server's port is set here. A
    // port of 0 means that no free range was found.
    void initTestCase() {
        // A channel of its own: the built-in port is a real installation's, and other tests use
        // theirs.
        const quint16 port = nimbara::test::freePortRange(CommServer::kBindAttempts + 1);
        QVERIFY(port);
        Channel::setCommPort(port);
    }

    // Runs before each data row as well as each plain case. The window id goes back to 0, which
    // makes the process count as the main window, and the fakes are in place before the window is
    // attached.
    void init() {
        Global::setWindowId(0);
        // Replacing the store here is safe for the raw pointer in the glue, because cleanup has
        // already destroyed the previous glue.
        m_store = std::make_unique<SettingsStore>(
            m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_files)));
        m_glue = std::make_unique<WindowGlue>();
        m_glue->setSettingsStore(m_store.get());
        m_tray = std::make_shared<FakeTrayAvailability>(true);
        m_glue->setTrayAvailability(m_tray);
        m_notices = 0;
        m_secondaryExits = 0;
        m_glue->setNoticeDialog([this]() -> QCoro::Task<> {
            ++m_notices;
            co_return;
        });
        m_glue->setSecondaryExit([this] { ++m_secondaryExits; });
        m_window = std::make_unique<QWidget>();
        m_glue->attach(m_window.get());
        m_window->show();
    }

    // The window goes before the glue it is attached to. The id is reset here too, because
    // lastSecondaryWindowShowsTheNoticeAndEnds leaves it at 101, even when a check in it fails
    // early.
    void cleanup() {
        m_window.reset();
        m_glue.reset();
        Global::setWindowId(0);
    }

    void mainWindowHidesToTheTrayWithTheNoticeOnce() {
        closeRequest();
        QCOMPARE(m_notices, 1);
        QCOMPARE(m_store->getBool(QStringLiteral("tray_already_warned")), true);
        QVERIFY(!m_window->isVisible());
        QVERIFY(TrayController::instance()->isSetUp());
        QVERIFY(TrayMenuModel::find(TrayController::instance()->menuModel(), "exit-app"));
        const auto event = lastEvent(QStringLiteral("on_close_window"));
        QVERIFY(event);
        // The parameters are compared as text, so the order of the keys counts as well as their
        // values.
        QCOMPARE((*event)["parameters"].dump(),
                 std::string(R"({"isMainWindow":true,"forceDestroy":false})"));

        // Second close with the same store: tray_already_warned is now true, so the count stays at
        // 1 while the window still hides.
        m_window->show();
        closeRequest();
        QCOMPARE(m_notices, 1);
        QVERIFY(!m_window->isVisible());
    }

    // Uses a glue of its own because m_glue has its notice replaced by a counter. The store and
    // the fake tray are the shared ones, so the stored flag can be read through m_store.
    void theNoticeWaitsForOk() {
        // The real dialog, over the main page, until the user presses OK.
        WindowGlue glue;
        glue.setSettingsStore(m_store.get());
        glue.setTrayAvailability(m_tray);
        QWidget host;
        auto *page = new QWidget(&host);
        (new QVBoxLayout(&host))->addWidget(page);
        host.resize(1024, 768);
        glue.attach(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        DialogHost::setMainPage(page);

        // Kept as a pending task and not waited for: the coroutine stays suspended until OK is
        // clicked further down, so waiting here would never return.
        auto closing = glue.handleCloseRequest();
        QTRY_VERIFY(DialogOverlay::topmost());
        DialogOverlay *overlay = DialogOverlay::topmost();
        QStringList texts;
        for (QLabel *label : overlay->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("App Running in Background")));
        QVERIFY(texts.join('\n').contains(QStringLiteral("'Exit' option in the tray menu")));
        QVERIFY(host.isVisible());
        // The flag is not written while the dialog is open. Only an acknowledged notice counts as
        // shown.
        QVERIFY(!m_store->contains(QStringLiteral("tray_already_warned")));

        QAbstractButton *ok = nullptr;
        for (QAbstractButton *button : overlay->findChildren<QAbstractButton *>())
            if (button->text() == QStringLiteral("OK") && button->isVisibleTo(overlay))
                ok = button;
        QVERIFY(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(!host.isVisible());
        QCOMPARE(m_store->getBool(QStringLiteral("tray_already_warned")), true);
        QCoro::waitFor(std::move(closing));
        // The page is a child of the local host and dies with it, so the dialog host must not keep
        // pointing to it.
        DialogHost::setMainPage(nullptr);
    }

    // close() returns false when the close event was refused. The hiding follows through the event
    // loop, hence the wait instead of a direct check.
    void aCloseEventIsTakenOver() {
        // The window's own close (title bar, Alt+F4) must not destroy the main window.
        QVERIFY(!m_window->close());
        QTRY_VERIFY(!m_window->isVisible());
        QCOMPARE(m_notices, 1);
        QVERIFY(m_window);
    }

    // A minimised window still counts as visible in Qt, so both the visibility and the state flag
    // are checked; a hidden window would fail the first.
    void withoutATrayTheWindowIsMinimised() {
        m_tray->setAvailable(false);
        QSignalSpy minimised(m_glue.get(), &WindowGlue::windowMinimized);
        closeRequest();
        QCOMPARE(minimised.size(), 1);
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->windowState() & Qt::WindowMinimized);
        // The notice talks about the tray; it waits for a desktop that has one.
        QCOMPARE(m_notices, 0);
        QVERIFY(!m_store->contains(QStringLiteral("tray_already_warned")));
    }

    // A client counts as a connected window only once it has authenticated, which happens
    // asynchronously, so the close request has to wait for the count of 1.
    void connectedSecondaryWindowSuppressesTheNotice() {
        CommServer *server = Channel::commServer();
        QVERIFY(server->isListening() || server->start());
        CommClient client(QStringLiteral("127.0.0.1"), server->port());
        client.connect(Channel::commClientAuthKey());
        QTRY_COMPARE(server->authenticatedClients().size(), 1);

        closeRequest();
        QCOMPARE(m_notices, 0);
        QVERIFY(!m_window->isVisible());
        QVERIFY(!m_store->contains(QStringLiteral("tray_already_warned")));
        // Waits for the server to drop the client, since a leftover connection would suppress the
        // notice in later cases.
        client.disconnect();
        QTRY_COMPARE(server->authenticatedClients().size(), 0);
    }

    void lastSecondaryWindowShowsTheNoticeAndEnds_data() {
        QTest::addColumn<bool>("mainVisible");
        QTest::addColumn<int>("notices");
        QTest::newRow("main window hidden") << false << 1;
        QTest::newRow("main window shown") << true << 0;
    }

    // Closes as window 101. With the main window hidden, nothing would stay on screen, so one
    // notice is expected; with it shown, none. The secondary exit is called once in both rows.
    void lastSecondaryWindowShowsTheNoticeAndEnds() {
        QFETCH(bool, mainVisible);
        QFETCH(int, notices);
        CommServer *server = Channel::commServer();
        QVERIFY(server->isListening() || server->start());
        // Captures the flag by value, because the shared server keeps this function after the case
        // has returned.
        server->setIsMainWindowVisible([mainVisible] { return mainVisible; });
        auto *client = new CommClient(QStringLiteral("127.0.0.1"), server->port());
        Channel::setCommClient(client);
        client->connect(Channel::commClientAuthKey());
        QTRY_COMPARE(server->authenticatedClients().size(), 1);

        Global::setWindowId(101);
        closeRequest();
        QCOMPARE(m_notices, notices);
        QCOMPARE(m_secondaryExits, 1);
        QVERIFY(!m_window->isVisible());
        QCOMPARE((*lastEvent(QStringLiteral("on_close_window")))["parameters"].dump(),
                 std::string(R"({"isMainWindow":false,"forceDestroy":false})"));
        client->disconnect();
        QTRY_COMPARE(server->authenticatedClients().size(), 0);
    }

    // The process starter is replaced, so no program is launched. It returns an error text, and an
    // empty string means success.
    void secondaryWindowsStartWithTheirOwnIds() {
        CommServer *server = Channel::commServer();
        QVERIFY(server->isListening() || server->start());
        QList<QStringList> started;
        QString startedProgram;
        m_glue->setProcessStarter([&](const QString &program, const QStringList &arguments) {
            startedProgram = program;
            started.append(arguments);
            return QString();
        });
        QVERIFY(m_glue->createClientWindow());
        QVERIFY(m_glue->createClientWindow());
        QCOMPARE(started.size(), 2);
        QCOMPARE(startedProgram, QCoreApplication::applicationFilePath());
        QCOMPARE(started[0].size(), 4);
        QCOMPARE(started[0][0], QStringLiteral("--client-window-standalone"));
        // Ids are consecutive: if the first window gets 7, the second must get 8. They must be
        // above 0, since 0 is the main window's id.
        QCOMPARE(started[1][1].toInt(), started[0][1].toInt() + 1);
        QVERIFY(started[0][1].toInt() > 0);
        // The port the channel really listens on; the channel key goes in the window's
        // environment, never on a command line every local user can read.
        QCOMPARE(started[0][2], QString::number(server->port()));
        QCOMPARE(started[0][3], QString::fromLatin1(Channel::kKeyOnStandardInput));
        for (const QStringList &arguments : started)
            QVERIFY(!arguments.contains(Channel::commClientAuthKey()));

        // A non-empty result makes createClientWindow return false, and the text ends up at the
        // end of the logged error.
        m_glue->setProcessStarter(
            [](const QString &, const QStringList &) { return QStringLiteral("No such file"); });
        QVERIFY(!m_glue->createClientWindow());
        QCOMPARE(
            AppLogger::instance()->entries().last().message,
            QStringLiteral("Error launching window (--client-window-standalone): No such file"));
        QCOMPARE(AppLogger::instance()->entries().last().level, QStringLiteral("error"));
    }

    void openInFileManagerOpensLocalEntriesOnly() {
        // The handler is called by its name, so openUrl has to remain a slot. The guard removes it
        // even when a check returns early.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        auto handlerGuard = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
        // Remote and path are joined with exactly one slash: "/" and "home/user/My Files" give
        // "/home/user/My Files", "/srv/data" and "a/b.txt" give "/srv/data/a/b.txt". The "gdrive:"
        // entry is refused and adds no URL, so two remain.
        FileItem local;
        local.Remote = QStringLiteral("/");
        local.Path = QStringLiteral("home/user/My Files");
        QVERIFY(WindowGlue::openInFileManager(local));
        FileItem nested;
        nested.Remote = QStringLiteral("/srv/data");
        nested.Path = QStringLiteral("a/b.txt");
        QVERIFY(WindowGlue::openInFileManager(nested));
        FileItem cloud;
        cloud.Remote = QStringLiteral("gdrive:");
        cloud.Path = QStringLiteral("docs");
        QVERIFY(!WindowGlue::openInFileManager(cloud));
        QCOMPARE(m_opened, (QList<QUrl>{QUrl::fromLocalFile("/home/user/My Files"),
                                        QUrl::fromLocalFile("/srv/data/a/b.txt")}));
    }

    // Works on WindowGlue::instance(), which the installed hooks use, and not on m_glue. Its tray
    // is therefore faked separately, before each placeWindow call.
    void startupHooksReachTheGlue() {
        installAppWiring();
        startupHooks().applicationCreated();
        auto &hooks = startupHooks();
        QVERIFY(hooks.placeWindow);
        QVERIFY(hooks.logUsageEvent);
        QVERIFY(hooks.quitMainApp);
        hooks.logUsageEvent(QStringLiteral("run_main_app"));
        QVERIFY(lastEvent(QStringLiteral("run_main_app")));

        // Started minimised, then brought back from the tray's "Show Window": the icon is there
        // from the start, also for a user who never saw the tray notice.
        WindowGlue::instance()->setTrayAvailability(std::make_shared<FakeTrayAvailability>(true));
        QWidget window;
        hooks.placeWindow(&window, true);
        QCOMPARE(WindowGlue::instance()->window(), &window);
        QVERIFY(!window.isVisible());
        QVERIFY(TrayController::instance()->isSetUp());
        TrayController::instance()->activateItem(QStringLiteral("show-window"));
        QVERIFY(window.isVisible());

        // Without a tray nothing could bring a hidden window back: it starts minimised instead.
        WindowGlue::instance()->setTrayAvailability(std::make_shared<FakeTrayAvailability>(false));
        QWidget untrayed;
        hooks.placeWindow(&untrayed, true);
        QVERIFY(untrayed.isVisible());
        QVERIFY(untrayed.isMinimized());
    }

    // The exit function is replaced by a counter, so the test process survives the quit and can
    // check that it was asked to end once.
    void quitEndsThroughTheExitFunction() {
        int exits = 0;
        m_glue->setProgramExit([&] { ++exits; });
        QCoro::waitFor(m_glue->closeAppAndKillRclone(false));
        QCOMPARE(exits, 1);
        QTRY_VERIFY(!m_glue->window());
        // Gives up ownership without deleting; otherwise cleanup would delete the window a second
        // time.
        m_window.release(); // deleted by the glue
    }
};

NIMBARA_TEST_GUI_MAIN(TestTrayClose)
#include "test_tray_close.moc"
