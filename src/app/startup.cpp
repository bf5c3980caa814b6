#include "app/startup.h"
#include "app/quit_job_stopper.h"
#include "core/server/channel/channel.h"

#include "core/base/app_exit.h"
#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/base/next_signal.h"
#include "core/base/private_temp_folders.h"
#include "core/db/app_database.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language_settings.h"
#include "core/platform/freed_memory.h"
#include "core/platform/instance_lock.h"
#include "core/platform/secret_pipe.h"
#include "core/server/channel/multi_window_channel_client.h"
#include "core/server/channel/multi_window_channel_server.h"
#include "core/server/connection_controller.h"
#include "core/server/embedded_rclone_manager.h"
#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "gui/dialogs/common_dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kClientWindowOption = QStringLiteral("--client-window-standalone");
const QString kClearPreferencesOption = QStringLiteral("--clear-preferences");
const QString kPasswordCommandOption = QStringLiteral("--password-command");
const QString kServerPortKey = QString::fromLatin1(PreferenceKeys::serverPort);

QPointer<QWidget> g_window;
int g_signalPipe[2] = {-1, -1};
// The embedded server's start at program start runs beside the window; the main page waits.
bool g_serverStartPending = false;
// Why it failed, for the no-connection dialog; empty when it did not.
QString g_serverStartFailure;
// What was done about a damaged settings file, told once the window is there.
std::optional<SettingsRepair> g_settingsRepair;
// Why settings cannot be saved, not yet told; told once until writes get through again.
QString g_untoldWriteProblem;

// The end of the start-up's server start, for those who wait for it.
class ServerStartWatch : public QObject {
    Q_OBJECT
public:
    static ServerStartWatch *instance() {
        static ServerStartWatch *watch = new ServerStartWatch();
        return watch;
    }

Q_SIGNALS:
    void finished();
    void connectionsLoaded();
};

// The start's server process is launched before the saved connections are loaded; it records
// itself as the internal connection only after they are.
bool g_connectionsLoaded = true;

// What the process still holds goes in order before it ends: the channel's last words, a server
// start that never came up, the database's queue and its file, the settings.
constexpr std::chrono::milliseconds kChannelFlushTime{1500};

// Descriptors are the one thing a flood of connections could use up; take what the system
// allows.
void raiseDescriptorLimit() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Stands in for the root screen until it exists. Closing it ends this window's process, since
// without the tray there would be no way back to it.
class PlaceholderWindow : public QMainWindow {
public:
    PlaceholderWindow() {
        setWindowTitle(QStringLiteral("Nimbara"));
        setCentralWidget(new QLabel(QStringLiteral("Nimbara")));
        resize(1100, 720);
    }

protected:
    void closeEvent(QCloseEvent *event) override {
        event->ignore();
        if (Global::isMainWindow()) {
            auto &hooks = startupHooks();
            if (hooks.quitMainApp)
                hooks.quitMainApp(true);
            else
                quitMainApp();
        } else if (startupHooks().closeSecondaryWindow) {
            startupHooks().closeSecondaryWindow();
        } else {
            closeSecondaryWindow();
        }
    }
};

void showWindow(QWidget *window) {
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void handleTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the quit runs on the event loop.
    [[maybe_unused]] ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}

void installSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte;
        [[maybe_unused]] ssize_t got = ::read(g_signalPipe[1], &byte, 1);
        notifier->setEnabled(false);
        appLogInfo(QStringLiteral("Termination requested"));
        if (Global::isMainWindow()) {
            auto &hooks = startupHooks();
            if (hooks.quitMainApp)
                hooks.quitMainApp(false);
            else
                quitMainApp();
        } else {
            terminateSecondaryWindow(0);
        }
    });
    struct sigaction action = {};
    action.sa_handler = handleTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QtMessageHandler g_previousMessageHandler = nullptr;

// An end forced on the program by exit() (Qt's display plugin calls it when the display
// connection breaks): the quit's part that needs no event loop, then the program's own end,
// before exit() would run static destructors beside the threads still working.
void endForced(const QString &why) {
    static std::atomic_bool ending{false};
    if (ending.exchange(true))
        return;
    appLogError(why);
    if (Global::isMainWindow()) {
        SettingsStore *store = SettingsStore::instance();
        store->sync();
        Channel::commServer()->broadcastMessage(QStringLiteral("terminate"));
        if (store->getBool(QString::fromLatin1(SettingsKeys::killRcloneWithApp), true)) {
            appLogInfo(QStringLiteral("Stopping the embedded rclone"));
            EmbeddedRcloneManager::instance()->endNow();
        }
    }
    exitApp(1);
}

void watchMessages(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, text);
    // The display plugin's last word before its exit(1).
    if (text.startsWith(QLatin1String("The X11 connection broke")))
        endForced(QStringLiteral("The connection to the display ended (%1); ending as at a quit")
                      .arg(text));
}

using InstanceLock = InstanceLockFile::Result;

InstanceLock tryInstanceLock(const QString &path) {
    const InstanceLockFile::Attempt attempt = InstanceLockFile::take(path);
    if (attempt.result == InstanceLock::unavailable)
        appLogWarning(QStringLiteral("The instance lock %1 cannot be taken (%2)")
                          .arg(QDir::toNativeSeparators(path), attempt.error));
    return attempt.result;
}

// False only when another main process of the user runs: a lock that cannot even be written (a
// read-only or full settings folder) is no reason not to start. The lock sits beside the
// settings file, since that is what the main processes would otherwise share; where it cannot,
// a lock named after that file in the user's runtime folder keeps them to one all the same.
bool acquireInstanceLock(SettingsStore *store) {
    const QString folder = QFileInfo(store->fileName()).absolutePath();
    InstanceLock result = tryInstanceLock(folder + QStringLiteral("/nimbara-main.lock"));
    if (result == InstanceLock::unavailable) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        const QByteArray tag =
            QCryptographicHash::hash(QFile::encodeName(store->fileName()), QCryptographicHash::Sha1)
                .toHex()
                .left(12);
        if (!runtime.isEmpty())
            result = tryInstanceLock(QDir(runtime).filePath(
                QStringLiteral("nimbara-main-%1.lock").arg(QString::fromLatin1(tag))));
        if (result == InstanceLock::unavailable)
            appLogWarning(QStringLiteral("Starting without an instance lock"));
    }
    if (result == InstanceLock::heldByAnother)
        return false;
    addExitHook([] { InstanceLockFile::release(); });
    return true;
}

// Only the process that holds the lock may rewrite the file; it does so before anything reads
// the encrypted values, which a lost salt would make unreadable.
void repairSettingsFile(SettingsStore *store) {
    g_settingsRepair = store->repairDamage();
    if (!g_settingsRepair)
        return;
    const SettingsRepair &repair = *g_settingsRepair;
    const QString file = QDir::toNativeSeparators(store->fileName());
    appLogWarning(QStringLiteral("The settings file %1 is damaged: %2")
                      .arg(file, repair.problems.join(QStringLiteral("; "))));
    if (!repair.backupPath.isEmpty())
        appLogWarning(QStringLiteral("It was kept as %1; recovered keys: %2")
                          .arg(QDir::toNativeSeparators(repair.backupPath),
                               repair.movedKeys.isEmpty()
                                   ? QStringLiteral("none moved")
                                   : repair.movedKeys.join(QStringLiteral(", "))));
    else
        appLogError(QStringLiteral("No copy of it could be kept (%1); it is left as it is and "
                                   "this run saves no settings")
                        .arg(repair.backupError));
    if (!repair.switchedOff.isEmpty())
        appLogWarning(QStringLiteral("Set off, as they could not be read: %1")
                          .arg(repair.switchedOff.join(QStringLiteral(", "))));
}

// The damaged file and an unwritable settings folder, told over the window once it is there.
void tellAboutSettings() {
    if (!g_window)
        return;
    const AppLocalizations texts = AppLocalizations::of();
    SettingsStore *store = SettingsStore::instance();
    if (g_settingsRepair) {
        const SettingsRepair repair = *g_settingsRepair;
        g_settingsRepair.reset();
        const QString file = QDir::toNativeSeparators(store->fileName());
        QString text =
            repair.backupPath.isEmpty()
                ? texts.settingsFileDamagedNotKept(file, repair.backupError)
                : texts.settingsFileDamagedKept(file, QDir::toNativeSeparators(repair.backupPath));
        if (repair.switchedOff.contains(QLatin1String(SettingsKeys::autoDetectSynologyNAS)))
            text += QStringLiteral("\n\n") + texts.nasDiscoveryKeptOff();
        showMessageDialog(texts.settingsFileDamagedTitle(), text);
    }
    if (!g_untoldWriteProblem.isEmpty()) {
        const QString folder =
            QDir::toNativeSeparators(QFileInfo(store->fileName()).absolutePath());
        showMessageDialog(texts.settingsCannotBeSavedTitle(),
                          texts.settingsCannotBeSaved(folder, g_untoldWriteProblem));
        g_untoldWriteProblem.clear();
    }
}

// A write that does not reach the disk is told once (and again after writes got through in
// between); the first check is made at start, before anything of this run is written.
void watchSettingsWrites(SettingsStore *store) {
    store->setWriteFailureHandler([](const QString &reason) {
        appLogError(QStringLiteral("Settings cannot be saved: ") + reason);
        g_untoldWriteProblem = reason;
        tellAboutSettings();
    });
    store->checkWritable();
}

void handOverToRunningInstance(SettingsStore *store) {
    store->sync();
    const qint64 port = store->getInt(kServerPortKey, Channel::commPort());
    appLogInfo(QStringLiteral("Another instance is running; activating it"));
    auto *client = new CommClient(QStringLiteral("127.0.0.1"), quint16(port));
    Channel::setCommClient(client);
    CommClient::sendOnce(QStringLiteral("127.0.0.1"), quint16(port),
                         QStringLiteral("activate_app"));
    exitApp(0);
}

void startChannelServer(SettingsStore *store) {
    CommServer *server = Channel::commServer();
    server->setShowMainWindow([] { showWindow(g_window); });
    server->setIsMainWindowVisible(
        [] { return g_window && g_window->isVisible() && !g_window->isMinimized(); });
    QObject::connect(server, &CommServer::listening, server,
                     [store](quint16 port) { store->setInt(kServerPortKey, port); });
    server->start();
}

void connectChannelClient() {
    CommClient *client = Channel::commClient();
    client->setShowWindow([] { showWindow(g_window); });
    client->setHideWindow([] {
        if (g_window)
            g_window->hide();
    });
    client->setJobsRunning([]() -> std::optional<bool> {
        if (!g_window || !startupHooks().jobsRunning)
            return std::nullopt;
        return startupHooks().jobsRunning();
    });
    client->setGaveUpHandler([] {
        auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"),
                                    QStringLiteral("Failed to connect to the main window. Please "
                                                   "restart the application."),
                                    QMessageBox::Ok, g_window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(true);
        box->open();
    });
    client->connect(Channel::commClientAuthKey());
}

void startApp(SettingsStore *store) {
    auto &hooks = startupHooks();
    if (hooks.logUsageEvent)
        hooks.logUsageEvent(QStringLiteral("run_main_app"));
    g_window = hooks.createRootScreen ? hooks.createRootScreen() : new PlaceholderWindow();
    if (hooks.startTaskScheduler)
        QTimer::singleShot(std::chrono::seconds(5), qApp, [] {
            if (startupHooks().startTaskScheduler)
                startupHooks().startTaskScheduler();
        });
    const bool startMinimized =
        store->getBool(QString::fromLatin1(SettingsKeys::startMinimized), false);
    if (hooks.placeWindow)
        hooks.placeWindow(g_window, startMinimized);
    else if (!startMinimized)
        showWindow(g_window);
    // After the window's first turn of the event loop: the dialogs open over its main page.
    QTimer::singleShot(0, g_window, &tellAboutSettings);
}

QCoro::Task<void> startEmbeddedServerInBackground() {
    g_serverStartPending = true;
    g_serverStartFailure.clear();
    g_connectionsLoaded = false;
    auto start = startEmbeddedServer();
    co_await std::move(start);
    g_serverStartPending = false;
    Q_EMIT ServerStartWatch::instance()->finished();
}

QCoro::Task<void> startUp(StartupRole role) {
    auto &hooks = startupHooks();

    // Settings: the store, the encrypted values, then the record.
    SettingsStore *store = SettingsStore::instance();
    watchSettingsWrites(store);
    SecureSharedPreferences *secure = SecureSharedPreferences::getInstance();
    SettingsController::instance(store, secure)->loadSettings();
    // rclone is asked for its flags while the database, the channel and the window are made: the
    // server's start needs the answer, and asking takes about as long as the server's own start.
    if (!role.secondary) {
        const RcloneSettings rclone = loadRcloneSettings(*store);
        EmbeddedRcloneManager::learnFlagsAhead(rclone.rclonePath, rclone.globalFlags);
    }
    // The start's own texts (the embedded server's failure) are made before the window exists.
    applyInterfaceLanguageFromSettings();
    // Exit hooks run newest first.
    addExitHook([store] { store->sync(); });
    addExitHook([] { AppDatabase::closeAtExit(); });
    addExitHook([] { EmbeddedRcloneManager::instance()->abandonUnfinishedStart(); });
    addExitHook([] { Channel::flushAndClose(kChannelFlushTime); });

    // The record loaded above stays in force for this run.
    if (role.clearPreferences)
        store->clear();

    // rclone takes longer to answer than the rest of the start takes: its process is launched
    // first. The window does not wait for it: its page shows that it is starting.
    startEmbeddedServerInBackground();

    if (role.secondary) {
        connectChannelClient();
    } else {
        if (hooks.initLaunchAtStartup) {
            if (const std::optional<bool> enabled = hooks.initLaunchAtStartup())
                store->setBool(QString::fromLatin1(SettingsKeys::launchAtLogin), *enabled);
        }
        startChannelServer(store);
        if (hooks.setAutoUpdater)
            co_await hooks.setAutoUpdater();
    }

    if (hooks.initDatabase)
        hooks.initDatabase();

    // Loading sends nothing anywhere; the saved selection of another server is tested as it is
    // selected.
    auto *connections = ConnectionController::instance();
    auto init = connections->init(store, secure);
    co_await std::move(init);
    g_connectionsLoaded = true;
    Q_EMIT ServerStartWatch::instance()->connectionsLoaded();

    const bool discoverNas =
        store->getBool(QString::fromLatin1(SettingsKeys::autoDetectSynologyNAS), true);
    appLogInfo(QStringLiteral("NAS discovery at start: ") +
               (discoverNas ? QStringLiteral("on") : QStringLiteral("off")));
    if (discoverNas && hooks.startNasDiscovery)
        hooks.startNasDiscovery();

    startApp(store);
}

} // namespace

StartupRole StartupRole::parse(const QStringList &arguments, int keyDescriptor) {
    StartupRole role;
    const QString first = arguments.value(0);
    if (first == kClientWindowOption) {
        role.secondary = true;
        if (arguments.size() < 4) {
            role.invalid = true;
            return role;
        }
        bool idOk = false;
        bool portOk = false;
        role.windowId = arguments[1].toInt(&idOk);
        const uint port = arguments[2].toUInt(&portOk);
        // The launch hands the key over on standard input; a key written out is taken too.
        if (arguments[3] == QLatin1String(Channel::kKeyOnStandardInput)) {
            const std::optional<QByteArray> key = SecretPipe::read(
                keyDescriptor, Channel::kMaxHandedKeyLength, std::chrono::seconds(5));
            role.authKey = key ? QString::fromUtf8(*key).trimmed() : QString();
        } else {
            role.authKey = arguments[3];
        }
        // A window id of 0 would claim the main window's keys.
        role.invalid = !idOk || role.windowId <= 0 || !portOk || port == 0 || port > 65535 ||
                       role.authKey.isEmpty();
        role.commPort = quint16(port);
        return role;
    }
    role.passwordCommand = first == kPasswordCommandOption;
    role.clearPreferences = first == kClearPreferencesOption;
    return role;
}

StartupHooks &startupHooks() {
    static StartupHooks hooks;
    return hooks;
}

QWidget *mainWindowWidget() {
    return g_window;
}

bool embeddedServerStarting() {
    return g_serverStartPending;
}

QString embeddedServerStartFailure() {
    return g_serverStartFailure;
}

QCoro::Task<void> waitForEmbeddedServer() {
    if (!g_serverStartPending)
        co_return;
    auto finished = nextSignal(ServerStartWatch::instance(), &ServerStartWatch::finished);
    co_await std::move(finished);
}

// A start that failed leaves no server: the connections, once loaded, offer none.
static QCoro::Task<void> forgetEmbeddedServer() {
    if (!g_connectionsLoaded) {
        auto loaded =
            nextSignal(ServerStartWatch::instance(), &ServerStartWatch::connectionsLoaded);
        co_await std::move(loaded);
    }
    ConnectionController::instance()->forgetInternalConnection();
}

QCoro::Task<void> startEmbeddedServer() {
    SettingsStore *store = SettingsStore::instance();
    auto *manager = EmbeddedRcloneManager::instance();
    // Lets automated runs keep clear of a real installation's server.
    bool ok = false;
    const uint basePort = qEnvironmentVariable("NIMBARA_RCLONE_BASE_PORT").toUInt(&ok);
    if (ok && basePort > 0 && basePort <= 65535)
        manager->setBasePort(quint16(basePort));
    // Only the main window brings a crashed server back; a secondary window follows it.
    manager->setRestartsAfterCrash(Global::isMainWindow());
    const RcloneSettings settings = loadRcloneSettings(*store);
    auto start = manager->start(settings.configPath, settings.globalFlags, settings.logFilePath,
                                settings.rclonePath, settings.logEnabled, settings.logLevel);
    const RcloneStartResponse response = co_await std::move(start);
    if (!response.success) {
        appLogError(response.message);
        g_serverStartFailure = response.message;
        auto forget = forgetEmbeddedServer();
        co_await std::move(forget);
        co_return;
    }
    appLogInfo(QStringLiteral("Local Rclone started at port = %1").arg(manager->port()));
    if (!g_connectionsLoaded) {
        auto loaded =
            nextSignal(ServerStartWatch::instance(), &ServerStartWatch::connectionsLoaded);
        co_await std::move(loaded);
    }
    // The answer with which the server proved itself is the connection's test: not asked again.
    auto update = ConnectionController::instance()->setInternalConnection(
        ConnectionController::makeInternalConnection(manager->port(), manager->rcUser(),
                                                     manager->rcPassword()),
        manager->versionTest());
    co_await std::move(update);
}

QCoro::Task<void> initEmbeddedRclone() {
    auto *connections = ConnectionController::instance();
    // named tasks: GCC 12 destroys temporaries in a co_await expression twice
    auto init =
        connections->init(SettingsStore::instance(), SecureSharedPreferences::getInstance());
    co_await std::move(init);
    auto start = startEmbeddedServer();
    co_await std::move(start);
}

QCoro::Task<void> quitMainApp() {
    // Gone first: stopping the server takes a moment.
    if (g_window)
        g_window->hide();
    SettingsStore *store = SettingsStore::instance();
    store->sync();
    const bool killRclone =
        store->getBool(QString::fromLatin1(SettingsKeys::killRcloneWithApp), true);
    CommServer *server = Channel::commServer();
    server->broadcastMessage(QStringLiteral("terminate"));
    if (killRclone)
        co_await EmbeddedRcloneManager::instance()->kill();
    exitApp(0);
}

void closeSecondaryWindow() {
    CommClient *client = Channel::commClient();
    client->sendMessage(QStringLiteral("child_closing:%1").arg(Global::windowId()));
    exitApp(0);
}

namespace {

QCoro::Task<void> endSecondaryWindow(int exitCode) {
    SettingsStore *store = SettingsStore::instance();
    store->sync();
    // Read as the main window reads it: with the server kept, its transfers go on.
    if (store->getBool(QString::fromLatin1(SettingsKeys::killRcloneWithApp), true)) {
        auto stop = QuitJobStopper::stopAndWait(QuitJobStopper::Scope::thisWindow);
        co_await std::move(stop);
    }
    exitApp(exitCode);
}

} // namespace

void terminateSecondaryWindow(int exitCode) {
    static bool ending = false;
    if (ending)
        return;
    ending = true;
    if (g_window)
        g_window->hide();
    endSecondaryWindow(exitCode);
}

int runApplication(int argc, char **argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    // A bad secondary-window command line ends the process before anything else is done.
    const StartupRole role = StartupRole::parse(arguments);
    if (role.invalid)
        exitApp(1);
    if (role.secondary) {
        Global::setWindowId(role.windowId);
        Channel::setCommPort(role.commPort);
        Channel::setCommClientAuthKey(role.authKey);
    } else {
        // Lets automated runs keep clear of a real installation's channel (and of each other).
        bool ok = false;
        const uint channelPort = qEnvironmentVariable("NIMBARA_CHANNEL_PORT").toUInt(&ok);
        if (ok && channelPort > 0 && channelPort <= 65535)
            Channel::setCommPort(quint16(channelPort));
    }

    raiseDescriptorLimit();
    configureAllocator();
    g_previousMessageHandler = qInstallMessageHandler(&watchMessages);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvatek"));
    QApplication::setApplicationName(QStringLiteral("Nimbara"));
    QApplication::setApplicationVersion(QStringLiteral(NIMBARA_VERSION));
    // Lets a developer or an automated run read the log as it is written.
    if (qEnvironmentVariableIntValue("NIMBARA_LOG_STDERR") == 1)
        AppLogger::instance()->setConsoleOutput(true);
    appLogInfo(QStringLiteral("windowId = %1").arg(Global::windowId()));
    // Folders of runs that were killed or crashed (and never reached their exit).
    PrivateTempFolders::removeStale(Global::hasTempFolder() ? Global::tempFolder() : QString());

    if (!role.passwordCommand && !role.secondary) {
        if (!acquireInstanceLock(SettingsStore::instance()))
            handOverToRunningInstance(SettingsStore::instance());
        repairSettingsFile(SettingsStore::instance());
    }

    Global::setAppVersion(QStringLiteral(NIMBARA_VERSION));
    if (startupHooks().applicationCreated)
        startupHooks().applicationCreated();
    installSignalHandlers();
    startUp(role);
    // Any other exit() ends as the display's loss does. Registered last, it runs before the
    // static destructors registered so far.
    std::atexit([] {
        endForced(QStringLiteral("The program was told to end (exit); ending as at a quit"));
    });
    const int code = app.exec();
    exitApp(code);
}

#include "startup.moc"
