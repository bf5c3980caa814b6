#pragma once

#include "core/server/embedded_rclone_manager.h"
#include "core/settings/settings_state.h"

#include <QCoro/QCoroTask>

// Restarts the embedded server with these settings: a busy indicator while it runs, then
// "Success" or "Error" with the start's message. The connection, the remotes, the provider
// catalogue and the mount defaults reload with the new server.
QCoro::Task<RcloneStartResponse> handleProceedRestart(SettingsState settings);

// The log file the settings name: the folder (the default one when empty) and the file name.
QString rcloneLogFilePath(const SettingsState &settings);
