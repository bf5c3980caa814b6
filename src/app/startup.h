#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QWidget;

// What the command line makes of this process.
struct StartupRole {
    bool secondary = false;
    // A secondary window's command line without its three values (or with unreadable numbers).
    bool invalid = false;
    int windowId = 0;
    quint16 commPort = 0;
    QString authKey;
    bool passwordCommand = false;
    bool clearPreferences = false;

    // Only the first argument is looked at for each option. `arguments` excludes the program.
    // A secondary window's key handed over by pipe is read from `keyDescriptor`.
    static StartupRole parse(const QStringList &arguments, int keyDescriptor = 0);
};

// Start-up steps that other areas own. Each is filled in by its area before runApplication();
// an unset hook is skipped (or, where said, replaced by a plain stand-in).
struct StartupHooks {
    // Runs once the application object exists and this process is known to stay.
    std::function<void()> applicationCreated;
    // Main window: registers start at login ("Nimbara", our executable, no arguments) and gives
    // whether it is currently enabled in the system (written to zeltra.launchAtLogin).
    std::function<std::optional<bool>()> initLaunchAtStartup;
    // Main window: gives the update service its feed; waited for.
    std::function<QCoro::Task<void>()> setAutoUpdater;
    // Selects the database binding (the database opens at first use).
    std::function<void()> initDatabase;
    std::function<void()> startNasDiscovery;
    std::function<void(const QString &event)> logUsageEvent;
    // Builds the root screen and returns its top-level window. Unset: a plain placeholder.
    std::function<QWidget *()> createRootScreen;
    // Started 5 s after the root screen, in every window.
    std::function<void()> startTaskScheduler;
    // Restores the saved placement and shows the window, or leaves it hidden. Unset: show().
    std::function<void(QWidget *window, bool startMinimized)> placeWindow;
    // Whether this window follows running transfers; nullopt until it can tell.
    std::function<std::optional<bool>()> jobsRunning;
    // The main window's quit (the tray's Exit). SIGTERM and SIGINT call it with
    // askAboutRunningJobs false. Unset: quitMainApp() below.
    std::function<QCoro::Task<void>(bool askAboutRunningJobs)> quitMainApp;
    // A secondary window's close. Unset: closeSecondaryWindow() below.
    std::function<void()> closeSecondaryWindow;
};

StartupHooks &startupHooks();

// The whole start-up; returns the process's exit code. main() calls only this.
int runApplication(int argc, char **argv);

// The main window's quit without the running-transfers question: "terminate" to every secondary
// window, our rclone ended unless zeltra.killRcloneWithApp is false, then exitApp(0).
QCoro::Task<void> quitMainApp();
// Tells the main window this window closes, then exitApp(0).
void closeSecondaryWindow();
// A secondary window told to end ("terminate" from the main window's quit, a refused key, a
// termination signal): the window goes at once; unless the server is to be kept, the transfers
// it follows are stopped and recorded as stopped; then exitApp(exitCode).
void terminateSecondaryWindow(int exitCode);

// Loads the connections and starts or adopts the embedded server; on success records it as the
// internal connection.
QCoro::Task<void> initEmbeddedRclone();
// The second half of it: starts or takes over the embedded server and records it as the internal
// connection (which selects it when nothing else is selected).
QCoro::Task<void> startEmbeddedServer();
// Whether the start-up's embedded server start is still under way, and a wait for its end.
bool embeddedServerStarting();
QCoro::Task<void> waitForEmbeddedServer();
// Why the start-up's embedded server start failed, for the user; empty unless it did.
QString embeddedServerStartFailure();

// The top-level window shown by this process (nullptr before the root screen exists).
QWidget *mainWindowWidget();
