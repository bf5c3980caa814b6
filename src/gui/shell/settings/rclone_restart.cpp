#include "gui/shell/settings/rclone_restart.h"

#include "core/jobs/job_status_notifier.h"
#include "core/l10n/app_localizations.h"
#include "core/server/connection_controller.h"
#include "core/server/embedded_rclone_manager.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"

#include <QDeadlineTimer>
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
    const AppLocalizations asked = AppLocalizations::of();
    const std::optional<ConnectionInfo> internal =
        ConnectionController::instance()->internalConnection();
    // Every restart comes through here: the jobs on the server are stopped first, so that rclone
    // cleans up after them and each is recorded as stopped, never cut off by the restart.
    const bool jobsRun =
        internal && !JobStatusNotifier::instance()->jobsOnServer(internal->remoteAddress).isEmpty();
    if (jobsRun) {
        auto ask =
            askToStopJobs(nullptr, asked.restartStopsRunningJobs(), asked.stopAndRestart(),
                          JobStatusNotifier::instance()->jobsOnServer(internal->remoteAddress));
        const bool stop = co_await std::move(ask);
        if (!stop) {
            RcloneStartResponse declined;
            declined.declined = true;
            co_return declined;
        }
    }
    showLoadingDialog();
    if (internal && EmbeddedRcloneManager::instance()->port() > 0) {
        const QDeadlineTimer deadline(std::chrono::seconds(30));
        auto own = JobStatusNotifier::instance()->stopJobsOnServer(internal->remoteAddress,
                                                                   std::chrono::seconds(30));
        co_await std::move(own);
        // Copies nobody here follows (a folder compare's) end cleanly too.
        const auto left = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        auto others = JobStatusNotifier::stopOtherJobsOnServer(internal, left);
        co_await std::move(others);
    }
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
