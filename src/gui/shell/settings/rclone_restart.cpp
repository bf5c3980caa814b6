#include "gui/shell/settings/rclone_restart.h"

#include "core/l10n/app_localizations.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"

#include <QDir>

QString rcloneLogFilePath(const SettingsState &settings) {
    const QString folder = settings.rcloneLogFolder.isEmpty()
                               ? SettingsState::defaultRcloneLogFolder()
                               : settings.rcloneLogFolder;
    return QDir(folder).filePath(settings.rcloneLogFileName);
}

QCoro::Task<RcloneStartResponse> handleProceedRestart(SettingsState settings) {
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_confirm_restart_rclone"));
    showLoadingDialog();
    auto restart = EmbeddedRcloneManager::instance()->restart(
        settings.rcloneLogEnabled, rcloneLogFilePath(settings),
        rcloneLogLevelWord(settings.rcloneLogLevel), settings.rcloneGlobalFlags,
        settings.localRcloneConfigLocation, settings.localRcloneLocation);
    const RcloneStartResponse response = co_await std::move(restart);
    hideLoadingDialog();
    const auto texts = AppLocalizations::of();
    showMessageDialog(response.success ? texts.success() : texts.error(), response.message);
    co_return response;
}
