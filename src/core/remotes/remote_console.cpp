/*
 * Starts "rclone config" in a terminal for the embedded server. launch first checks the selected
 * connection, then passes the executable and arguments, both derived from the current settings, to
 * the terminal; a refusal or a failure comes back as a message with `started` still false.
 */
#include "core/remotes/remote_console.h"

#include "core/base/app_log.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/console_terminal.h"
#include "core/server/connection_controller.h"
#include "core/server/embedded_rclone_manager.h"
#include "core/settings/settings_controller.h"

#include <QFileInfo>

QString RemoteConsole::rcloneExecutable() {
    return EmbeddedRcloneManager::getRcloneExecutablePath(
        SettingsController::instance()->state().localRcloneLocation);
}

QStringList RemoteConsole::rcloneArguments() {
    QStringList arguments{QStringLiteral("config")};
    // The server was started with this file when it exists; otherwise both use rclone's default.
    const QString config = SettingsController::instance()->state().localRcloneConfigLocation;
    // A path that is empty, missing or a directory adds nothing, which leaves "config" as the sole
    // argument; otherwise the option and the path follow as separate entries.
    if (!config.isEmpty() && QFileInfo(config).isFile())
        arguments << QStringLiteral("--config") << config;
    return arguments;
}

RemoteConsole::Launch RemoteConsole::launch() {
    Launch result;
    const auto selected = ConnectionController::instance()->selectedConnection();
    // Having no selection is refused like having another server, and is tested first because the
    // pointer is dereferenced next.
    if (!selected || !selected->isInternal) {
        appLogInfo(QStringLiteral("Console configuration refused: the selected server is not the "
                                  "embedded one"));
        result.message = AppLocalizations::of().consoleConfigurationNeedsEmbeddedRclone();
        return result;
    }
    QString error;
    if (!ConsoleTerminal::open(rcloneExecutable(), rcloneArguments(), &error)) {
        appLogError(QStringLiteral("Failed to open a terminal for rclone config: ") + error);
        result.message = AppLocalizations::of().couldNotOpenTerminal(error);
        return result;
    }
    appLogInfo(QStringLiteral("Opened rclone config in a terminal"));
    result.started = true;
    return result;
}
