/*
 * Joins the embedded rclone server to the main page, the connection, the jobs and the alerts
 * through callbacks; the server itself is started elsewhere. The page's hooks read the state that
 * startup.cpp keeps about the start it runs beside the window. What happens after that arrives as
 * signals of the manager, and the lambdas here pass it on.
 */
#include "app/server_wiring.h"

#include "app/startup.h"
#include "core/jobs/job_status_notifier.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/message_catalog.h"
#include "core/server/connection_controller.h"
#include "core/server/embedded_rclone_manager.h"
#include "gui/dialogs/alert_notifier.h"
#include "gui/shell/main_page.h"

void installServerWiring() {
    auto &page = mainPageHooks();
    page.connectionPending = [] { return embeddedServerStarting(); };
    page.waitForConnection = [] { return waitForEmbeddedServer(); };
    // The embedded server's failure explains the dialog only when nothing else was meant to
    // connect.
    page.connectionFailure = [] {
        // The condition groups as (no selection, or an internal one) before the ?:, and its short
        // circuit keeps an empty optional from being dereferenced. With another server selected
        // the answer is an empty string, even if the embedded start failed.
        const std::optional<ConnectionInfo> selected =
            ConnectionController::instance()->selectedConnection();
        return !selected || selected->isInternal ? embeddedServerStartFailure() : QString();
    };
}

void connectServerEvents() {
    auto *manager = EmbeddedRcloneManager::instance();
    // The start and restart results in the interface language of the moment they are made.
    manager->setMessageProvider([](const QString &key, const QStringList &arguments) {
        const int index = AppLocalizations::keyIndex(key);
        // An unknown key has a negative index, which must not reach text(); the provider answers
        // with a null string instead.
        if (index < 0)
            return QString();
        return MessageCatalog::format(AppLocalizations::of().text(index), arguments);
    });
    QObject::connect(
        manager, &EmbeddedRcloneManager::serverDied, manager, [](int port, const QString &reason) {
            ConnectionController::instance()->noteServerLost(port, reason);
            const auto texts = AppLocalizations::of();
            // The jobs are matched by server address, so it is built from the port the signal
            // carries, the one that died.
            JobStatusNotifier::instance()->failJobsOnServer(
                QStringLiteral("http://127.0.0.1:%1").arg(port), texts.jobFailedServerStopped());
            // rclone's own reason, and whether it is started again.
            const QString notice = EmbeddedRcloneManager::instance()->lastEndNotice();
            AlertNotifier::instance()->showAlert(
                notice.isEmpty() ? texts.embeddedRcloneStoppedUnexpectedly() : notice);
        });
    QObject::connect(manager, &EmbeddedRcloneManager::restartedAfterCrash, manager, [](int port) {
        // A port of 0 or above means the server is back and nothing is said; a negative one, such
        // as -1, goes on to the alert.
        if (port >= 0)
            return;
        const QString failure = EmbeddedRcloneManager::instance()->failure();
        AlertNotifier::instance()->showAlert(
            failure.isEmpty() ? AppLocalizations::of().embeddedRcloneCouldNotBeRestarted()
                              : failure);
    });
}
