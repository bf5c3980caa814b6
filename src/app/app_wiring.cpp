#include "app/app_wiring.h"
#include "core/server/channel/channel.h"

#include "app/compare_wiring.h"
#include "app/connections_wiring.h"
#include "app/dry_run_wiring.h"
#include "app/explorer_wiring.h"
#include "app/jobs_wiring.h"
#include "app/mounts_wiring.h"
#include "app/quit_job_stopper.h"
#include "app/remotes_wiring.h"
#include "app/root_screen.h"
#include "app/server_wiring.h"
#include "app/settings_wiring.h"
#include "app/shell_wiring.h"
#include "app/startup.h"
#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/base/path_helpers.h"
#include "core/db/app_database.h"
#include "core/db/job.h"
#include "core/db/mount.h"
#include "core/files/file_operation_failures.h"
#include "core/files/remote_usage.h"
#include "core/jobs/core_stats_notifier.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/job_transfer.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language_settings.h"
#include "core/mounts/mount_controller.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/remotes/providers.h"
#include "core/remotes/remote_controller.h"
#include "core/server/channel/multi_window_channel_client.h"
#include "core/server/channel/multi_window_channel_server.h"
#include "core/server/connection_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/startup_report.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/explorer/clipboard/explorer_key_handler.h"
#include "gui/explorer/explorer_panel_key.h"
#include "gui/explorer/explorer_panel_state.h"
#include "gui/explorer/explorer_panel_view.h"
#include "gui/explorer/explorer_services.h"
#include "gui/explorer/file_list/file_list_area.h"
#include "gui/shell/database_notice.h"
#include "gui/shell/main_page.h"
#include "gui/shell/notifications.h"
#include "gui/shell/tray_controller.h"
#include "gui/shell/tray_menu_model.h"
#include "gui/shell/window_glue.h"

#include <QPointer>
#include <QTimer>

#include <exception>

namespace {

// A quit asks about running transfers, then ends the program; one that does not ask (a
// termination signal) goes ahead even while another one waits for the user's answer.
enum class QuitState { idle, asking, ending };
QuitState g_quitState = QuitState::idle;

JobGroupDetailsOpener &detailsOpener() {
    static JobGroupDetailsOpener opener;
    return opener;
}

QString errorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QCoro::Task<void> renameJobsConnection(QString oldName, QString newName) {
    std::exception_ptr failure;
    try {
        auto task = Job::updateConnectionName(oldName, newName);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogError(QStringLiteral("Failed to rename the jobs of connection %1 - Error: %2")
                        .arg(oldName, errorText(failure)));
}

QCoro::Task<void> deleteJobsOfConnection(QString name) {
    std::exception_ptr failure;
    try {
        auto task = Job::deleteJobByConnectionName(name);
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogError(QStringLiteral("Failed to delete the jobs of connection %1 - Error: %2")
                        .arg(name, errorText(failure)));
}

// Opening is a first use like any other; doing it early only moves a slow open or an upgrade
// off the first screen that reads the database.
QCoro::Task<void> openDatabase() {
    std::exception_ptr failure;
    try {
        auto open = database();
        co_await std::move(open);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogError(QStringLiteral("Failed to open the database - Error: ") + errorText(failure));
}

QCoro::Task<void> runQuitHook(bool askAboutRunningJobs) {
    auto quit = processMainAppQuit(askAboutRunningJobs);
    co_await std::move(quit);
}

QString quitConfirmation(bool stopRclone) {
    const AppLocalizations texts = AppLocalizations::of();
    if (!stopRclone)
        return texts.confirmCloseAppWhenJobsRunning();
    QString message = texts.confirmQuitAppAndCancelAllActiveTransfers();
    // The quit stops every job the program follows.
    if (JobStatusNotifier *monitor = JobStatusNotifier::instance())
        if (const QString cut = filesAStopWouldCutText(monitor->followedJobs()); !cut.isEmpty())
            message += QStringLiteral("\n\n") + cut;
    return message;
}

void showJobError(qint64 jobId, bool canceled) {
    // A file operation's job reports its own failure, with the reason, when it ends.
    if (!canceled && FileOperationFailures::instance()->isFollowed(jobId))
        return;
    QWidget *page = MainPage::instance();
    if (!page) {
        appLogDebug(
            QStringLiteral("Error fetching job status for job %1: no main page").arg(jobId));
        return;
    }
    if (canceled)
        showNetworkErrorDialog(page, CoreStatsNotifier::canceledMessage(jobId),
                               CoreStatsNotifier::canceledTitle());
    else
        showNetworkErrorDialog(page, AppLocalizations::of().jobError(jobId));
}

ExplorerPanelView *panelView(int index) {
    if (index < 0 || index >= int(explorerPanelKeys().size()))
        return nullptr;
    return qobject_cast<ExplorerPanelView *>(explorerPanelKeys()[index].panel());
}

void handleOpenRemote(const QString &key) {
    // "open-remote" and "-".
    const QString remoteName = key.mid(12);
    if (remoteName.isEmpty())
        return;
    // The first panel that has the remote open selects it; otherwise the last shown panel
    // opens it in a new tab.
    for (int i = 0; i < int(explorerPanelKeys().size()); ++i) {
        ExplorerPanelView *view = panelView(i);
        if (view && view->isRemoteTabOpen(remoteName)) {
            view->selectOrAddTabUsingRemoteName(remoteName);
            WindowGlue::instance()->showMainWindow();
            return;
        }
    }
    if (ExplorerPanelView *view = panelView(activePanelCount() - 1)) {
        view->addTab(remoteName);
        WindowGlue::instance()->showMainWindow();
    }
}

// Every window, as its page starts: the interface language and what the page listens to.
void wrapRootScreen() {
    auto &hooks = startupHooks();
    auto build = hooks.createRootScreen;
    hooks.createRootScreen = [build]() -> QWidget * {
        applyInterfaceLanguageFromSettings();
        QWidget *window = build ? build() : nullptr;
        QObject *context = MainPage::instance();
        if (!context)
            context = window;
        Notifications *notifications = Notifications::instance();
        if (!notifications->isInitialized())
            notifications->initialize();
        if (context) {
            QObject::connect(notifications, &Notifications::activated, context,
                             [](const NotificationActivation &activation) {
                                 handleNotificationActivation(activation);
                             });
            QObject::connect(CoreStatsNotifier::instance(),
                             &CoreStatsNotifier::jobErrorDialogRequested, context, &showJobError);
            // A database that could not be written before the window existed is told now.
            QTimer::singleShot(0, context, [] { DatabaseNotice::instance()->windowReady(); });
        }
        return window;
    };
}

void wireConnections() {
    auto *connections = ConnectionController::instance();
    auto &hooks = connections->hooks();
    // A load still under way asked the server selected before: a new one asks the new server,
    // and its outcome is the one that counts.
    hooks.reloadRemoteList = []() -> QCoro::Task<bool> {
        return FetchRemoteList::instance()->reload();
    };
    hooks.reloadProviders = [] { Providers::instance()->fetchProviders(); };
    hooks.reloadMountDefaults = [] { MountController::instance()->init(); };
    hooks.renameJobsConnection = &renameJobsConnection;
    hooks.deleteJobsOfConnection = &deleteJobsOfConnection;
    hooks.logUsageEvent = [](const QString &event, const QVariantMap &parameters) {
        UsageParameters ordered;
        for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
            ordered.append({it.key(), it.value()});
        UsageDataCollector::instance()->logEvent(event, ordered);
    };
    setServerIsWindowsQuery([] { return ConnectionController::instance()->isWindows(); });
    API::setDropboxBusinessCheck(
        [](const QString &name) { return FetchRemoteList::instance()->isDropboxBusiness(name); });
    StartupReport::setRemoteTypesSource([] {
        QStringList types;
        for (const RemoteItem &item : FetchRemoteList::instance()->remoteItemList())
            types.append(item.remoteType);
        return types;
    });
}

void useSystemTitleBar(QWidget *window) {
    if (!(window->windowFlags() & Qt::FramelessWindowHint))
        return;
    // A new frame means a new native window, which starts hidden: bring it back as it was.
    const bool shown = window->isVisible();
    const Qt::WindowStates state = window->windowState();
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::FramelessWindowHint, false);
    if (!shown)
        return;
    window->setGeometry(geometry);
    window->setWindowState(state);
    window->show();
}

// Back from the no-connection view: the main view draws its own title bar again.
void useOwnTitleBar(QWidget *window) {
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return;
    const bool shown = window->isVisible();
    const Qt::WindowStates state = window->windowState();
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    if (!shown)
        return;
    window->setGeometry(geometry);
    window->setWindowState(state);
    window->show();
}

void installMainPageAsRootScreen() {
    startupHooks().createRootScreen = []() -> QWidget * {
        auto *root = new RootScreen();
        auto *page = new MainPage();
        // The main view draws its own title bar. The no-connection view has none, so it keeps
        // the system's: without either the window could be neither moved nor closed.
        if (page->showsMainView())
            root->setWindowFlag(Qt::FramelessWindowHint);
        // A page that started connecting and ends without a connection loses its title bar.
        QObject::connect(page, &MainPage::noConnectionViewShown, root,
                         [root] { useSystemTitleBar(root); });
        QObject::connect(page, &MainPage::mainViewShown, root, [root] { useOwnTitleBar(root); });
        root->setMinimumSize(1024, 768);
        root->resize(1280, 820);
        root->setMainPage(page);
        return root;
    };
}

void installWindowGlue() {
    auto &hooks = startupHooks();
    hooks.placeWindow = [](QWidget *window, bool startMinimized) {
        WindowGlue *glue = WindowGlue::instance();
        // The root screen reports its own moves and close request; other windows are watched.
        auto *root = qobject_cast<RootScreen *>(window);
        if (root) {
            root->setGeometrySaver(glue->geometrySaver(window));
            root->setCloseHandler([glue] { glue->handleCloseRequest(); });
        }
        // Hidden only where the tray's icon can bring it back; elsewhere it starts minimised,
        // so it is never out of reach.
        const bool tray = glue->isTrayAvailable();
        glue->placeWindow(window, startMinimized, !root);
        if (startMinimized && !tray)
            window->showMinimized();
        else if (startMinimized && Global::isMainWindow() && !TrayController::instance()->isSetUp())
            TrayController::instance()->setupTray();
        // A user who has seen the notice gets the tray from the start.
        if (Global::isMainWindow())
            QTimer::singleShot(std::chrono::seconds(1), WindowGlue::instance(), [] {
                SettingsStore::instance()->sync();
                if (SettingsStore::instance()->getBool(
                        QString::fromLatin1(WindowGlue::kTrayWarnedKey), false) &&
                    !TrayController::instance()->isSetUp())
                    TrayController::instance()->setupTray();
            });
    };
    hooks.logUsageEvent = [](const QString &event) {
        UsageDataCollector::instance()->logEvent(event);
    };
    RootScreen::setUsageEventHook(
        [](const QString &event) { UsageDataCollector::instance()->logEvent(event); });
    WindowGlue::instance()->setSecondaryExit(&closeSecondaryWindow);
    // Without a tray the tray's Exit does not exist either: closing the window is the quit.
    WindowGlue::instance()->setQuitWithoutTray([](bool byKey) {
        // A key pressed by mistake would end everything: it asks also when nothing runs.
        if (byKey)
            processMainAppQuit(true, true);
        else if (startupHooks().quitMainApp)
            startupHooks().quitMainApp(true);
    });
    // Until the main page attaches its own handler, the tray can at least show and quit.
    TrayController::instance()->attachClickHandler([](const QString &key) {
        if (key == QLatin1String(TrayKeys::showWindow))
            WindowGlue::instance()->showAllWindow();
        else if (key == QLatin1String(TrayKeys::exitApp))
            startupHooks().quitMainApp(true);
    });
}

} // namespace

void startServices() {
    // The long-lived services, in the order they depend on each other; each lives until the
    // process ends.
    SettingsStore::instance();
    ConnectionController::instance()->installAsConnectionSource();
    FetchRemoteList::instance();
    // Asked by the remote cards and by every listing of a remote, in several areas.
    RemoteUsage::instance();
    Providers::instance();
    startMountServices();
    CoreStatsNotifier::instance();
    UsageDataCollector::instance();
    ExplorerKeyHandler::install();
    connectServerEvents();
    startShellServices();
    startExplorerServices();
    // Told to end by the main window's quit: its transfers are stopped and recorded first.
    if (!Global::isMainWindow())
        Channel::commClient()->setExitHandler(&terminateSecondaryWindow);
}

void setJobGroupDetailsOpener(JobGroupDetailsOpener opener) {
    detailsOpener() = std::move(opener);
}

namespace {

// This window's transfers the quit asks about: the jobs it follows, and those on their way to the
// server, which the quit would stop as soon as they are registered.
bool ownJobsRunning() {
    return CoreStatsNotifier::instance()->hasJobsRunning() ||
           JobStatusNotifier::instance()->pendingStarts() > 0;
}

} // namespace

QCoro::Task<bool> anyWindowRunsJobs() {
    const bool own = ownJobsRunning();
    appLogDebug(QStringLiteral("jobsRunning = ") +
                (own ? QStringLiteral("true") : QStringLiteral("false")));
    if (own)
        co_return true;
    CommServer *server = Channel::commServer();
    const QString question = QStringLiteral("has_jobs_running");
    const QList<int> clients = server->authenticatedClients();
    for (int client : clients) {
        auto ask = server->sendMessageAndReceiveResponse(client, question);
        const CommReply reply = co_await std::move(ask);
        if (!reply.ok()) {
            appLogError(QStringLiteral("has_jobs_running: ") + reply.error);
            continue;
        }
        if (*reply.text == QLatin1String("yes"))
            co_return true;
    }
    co_return false;
}

bool programQuitting() {
    return g_quitState == QuitState::ending;
}

QCoro::Task<bool> processMainAppQuit(bool askAboutRunningJobs, bool askWhenIdle) {
    if (g_quitState == QuitState::ending ||
        (g_quitState == QuitState::asking && askAboutRunningJobs))
        co_return false;
    g_quitState = QuitState::asking;

    UsageDataCollector *usage = UsageDataCollector::instance();
    usage->logEvent(QStringLiteral("on_process_main_app_quit"));
    auto upload = usage->sendDataOnClose();
    co_await std::move(upload);

    bool failed = false;
    bool endedMeanwhile = false;
    try {
        SettingsStore *store = SettingsStore::instance();
        store->sync();
        const bool stopRclone =
            store->getBool(QString::fromLatin1(SettingsKeys::killRcloneWithApp), true);
        bool running = false;
        if (askAboutRunningJobs) {
            auto check = anyWindowRunsJobs();
            running = co_await std::move(check);
        }
        bool proceed = true;
        if (running || askWhenIdle) {
            // The question opens over the main page: a window hidden in the tray comes up
            // first, or Exit would seem to do nothing.
            WindowGlue::instance()->showMainWindow();
            const AppLocalizations texts = AppLocalizations::of();
            // Without a tray nothing runs on in the background: the title says what is asked.
            const QString title = !running ? texts.quitByCloseKeyTitle()
                                  : WindowGlue::instance()->isTrayAvailable()
                                      ? texts.appRunningInBackgroundTitle()
                                      : texts.quitWhileTransfersRunTitle();
            const QString message =
                running ? quitConfirmation(stopRclone) : texts.quitByCloseKeyMessage();
            const QList<ButtonAction> buttons = {
                ButtonAction::closeWith(running ? texts.ok() : texts.exit(), true),
                ButtonAction::closeWith(texts.cancel(), false)};
            auto dialog = showChoiceDialog(title, message, buttons);
            proceed = co_await std::move(dialog);
            // A termination signal ended the program meanwhile.
            if (g_quitState == QuitState::ending) {
                endedMeanwhile = true;
                proceed = false;
            }
        }
        if (proceed) {
            g_quitState = QuitState::ending;
            // An import under way rolls back now rather than hold the quit until it is stored.
            JobTransfer::cancelAllImports();
            // Gone at once: stopping transfers and the server takes a moment, and a window that
            // stays put after its close looks hung.
            WindowGlue::instance()->hideForQuit();
            appLogInfo(QStringLiteral("Quit: the window is hidden"));
            Channel::commServer()->broadcastMessage(QStringLiteral("terminate"));
            // Transfers end by a stop before the server goes; with the server kept, they go on.
            if (stopRclone) {
                auto stop = QuitJobStopper::stopAndWait(QuitJobStopper::Scope::wholeProgram);
                co_await std::move(stop);
            }
            // A browser login still waiting would leave its remote half-made in rclone's
            // configuration and, with the server kept, its authorization port taken.
            auto logins =
                RemoteController::instance()->endBrowserLogins(QString(), std::chrono::seconds(20));
            co_await std::move(logins);
            auto close = WindowGlue::instance()->closeAppAndKillRclone(stopRclone);
            co_await std::move(close);
        }
    } catch (...) {
        failed = true;
        appLogError(QStringLiteral("processMainAppQuit - Error: ") +
                    errorText(std::current_exception()));
        // The program keeps running: a window hidden for the quit comes back.
        if (g_quitState == QuitState::ending)
            WindowGlue::instance()->showMainWindow();
    }
    if (endedMeanwhile)
        co_return false;
    g_quitState = QuitState::idle;
    co_return failed;
}

void onTrayMenuItemClick(const QString &key) {
    appLogDebug(QStringLiteral("onTrayMenuItemClick: ") + key);
    if (key == QLatin1String(TrayKeys::showWindow))
        WindowGlue::instance()->showAllWindow();
    else if (key == QLatin1String(TrayKeys::exitApp))
        processMainAppQuit(true);
    else if (key.startsWith(QLatin1String(TrayKeys::openRemotePrefix)))
        handleOpenRemote(key);
    else if (key.startsWith(QLatin1String(TrayKeys::mountRemotePrefix)))
        handleTrayMountItem(key);
}

QCoro::Task<void> handleNotificationActivation(NotificationActivation activation) {
    const QString &action = activation.actionId;
    if (action.isEmpty() || activation.payload.isEmpty())
        co_return;
    // A click on the notification itself opens the details as its button does.
    if (action != QLatin1String(Notifications::kSeeDetailsAction) &&
        action != QLatin1String(NotificationActivation::kDefaultAction) &&
        !action.startsWith(QLatin1String("job/")))
        co_return;
    QPointer<QWidget> page(MainPage::instance());
    std::optional<DbJobGroupInfo> group;
    std::optional<QList<DbTransferredItem>> items;
    std::exception_ptr failure;
    try {
        auto lookup =
            DbJobGroupInfo::getByJobGroupIdString(activation.payload, Global::sessionId());
        group = co_await std::move(lookup);
        if (group) {
            auto read = group->getTransferredItems();
            items = co_await std::move(read);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogError(QStringLiteral("Failed to read transfer group %1 - Error: %2")
                        .arg(activation.payload, errorText(failure)));
    if (detailsOpener()) {
        detailsOpener()(page, group, items);
        co_return;
    }
    appLogInfo(QStringLiteral("Transfer group %1: %2")
                   .arg(activation.payload,
                        group ? QStringLiteral("stored") : QStringLiteral("not stored")));
    WindowGlue::instance()->showMainWindow();
}

void installAppWiring() {
    // Each area fills its own hooks first; the wiring below wraps and connects them.
    installMainPageAsRootScreen();
    installExplorerWiring();
    installWindowGlue();
    installRemotesWiring();
    installShellWiring();
    installSettingsWiring();
    installMountsWiring();
    installCompareWiring();

    auto &startup = startupHooks();
    startup.applicationCreated = &startServices;
    startup.quitMainApp = &runQuitHook;
    startup.jobsRunning = []() -> std::optional<bool> { return ownJobsRunning(); };
    startup.initDatabase = [] { openDatabase(); };
    wrapRootScreen();

    auto &page = mainPageHooks();
    page.closeWindow = [](QWidget *) { WindowGlue::instance()->handleCloseRequest(); };
    page.closeWindowByKey = [](QWidget *) { WindowGlue::instance()->handleCloseRequest(true); };
    page.setupTray = [](QWidget *) {
        if (!TrayController::instance()->isSetUp())
            TrayController::instance()->setupTray();
    };
    page.addTrayListener = [](QWidget *) {
        TrayController::instance()->attachClickHandler(&onTrayMenuItemClick);
    };

    wireConnections();
    installJobsWiring();
    installServerWiring();
    installDryRunWiring();
    installConnectionsWiring();
}
