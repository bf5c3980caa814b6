#include "gui/shell/settings/rclone_restart.h"

#include "core/l10n/app_localizations.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"

#include <QDir>

#include <algorithm>

QString rcloneLogFilePath(const SettingsState &settings) {
    const QString folder = settings.rcloneLogFolder.isEmpty()
                               ? SettingsState::defaultRcloneLogFolder()
                               : settings.rcloneLogFolder;
    return QDir(folder).filePath(settings.rcloneLogFileName);
}

namespace {

// The flags as one line, a word with blanks or quotes in double quotes as it would be typed.
QString shownFlags(const QStringList &flags) {
    QStringList words;
    for (const QString &flag : flags) {
        const bool plain = !flag.isEmpty() && std::none_of(flag.cbegin(), flag.cend(), [](QChar c) {
            return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') ||
                   c == QLatin1Char('\\') || c == QLatin1Char(';');
        });
        if (plain) {
            words.append(flag);
            continue;
        }
        QString quoted = flag;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        words.append(QLatin1Char('"') + quoted + QLatin1Char('"'));
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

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
    QString message = response.message;
    // What rclone now runs with, which need not be what the field shows: an edit that was
    // refused is not stored, and the server keeps the stored flags.
    if (response.success && response.globalFlags)
        message += QStringLiteral("\n\n") +
                   (response.globalFlags->isEmpty()
                        ? texts.rcloneRunsWithoutGlobalFlags()
                        : texts.rcloneRunsWithGlobalFlags(shownFlags(*response.globalFlags)));
    showMessageDialog(response.success ? texts.success() : texts.error(), message);
    co_return response;
}
