/*
 * Supplies the connection manager with its server, executable and update hooks, and the connection
 * controller with its count of jobs. The rclone location is read from the settings each time a
 * hook needs it, so a changed location counts without installing the hooks again.
 */
#include "app/connections_wiring.h"

#include "app/startup.h"
#include "core/base/app_log.h"
#include "core/db/job.h"
#include "core/server/connection_controller.h"
#include "core/server/embedded_rclone_manager.h"
#include "core/settings/settings_controller.h"
#include "gui/connections/connection_manager_dialog.h"
#include "gui/connections/connection_screens.h"
#include "gui/shell/main_page.h"

#include <exception>

namespace {

// Rethrows the stored exception to get at its text. The pointer must not be null, so callers check
// it first.
QString connectionsErrorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Jobs the user sees in the job manager: a job's further destinations are rows of their own
// that go with it.
QCoro::Task<int> countJobsOfConnection(QString name) {
    // Stays 0 when the read fails: the failure is logged, and the caller gets the same answer as
    // for a connection without jobs.
    int count = 0;
    std::exception_ptr failure;
    try {
        auto task = Job::getAll();
        const QList<Job> jobs = co_await std::move(task);
        // A job with two child rows on the same connection counts as 1, not 3.
        for (const Job &job : jobs)
            if (job.connectionName.valueOr(QString()) == name &&
                job.isChildJob.valueOr(QString()) != QLatin1String("true"))
                ++count;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        appLogError(QStringLiteral("Failed to count the jobs of connection %1 - Error: %2")
                        .arg(name, connectionsErrorText(failure)));
    co_return count;
}

QCoro::Task<void> ensureEmbeddedServer() {
    auto *manager = EmbeddedRcloneManager::instance();
    // A start under way is waited out first; otherwise the check below would see an unfinished
    // state and start the server a second time.
    if (manager->isStarting()) {
        auto settle = manager->waitUntilSettled();
        co_await std::move(settle);
    }
    // Running is not enough: while the port is still -1 the server is started through the start-up
    // code.
    if (manager->state() == EmbeddedRcloneManager::State::running && manager->port() != -1)
        co_return;
    auto start = startEmbeddedServer();
    co_await std::move(start);
}

QString configuredRclone() {
    return SettingsController::instance()->state().localRcloneLocation;
}

QCoro::Task<int> runSelfUpdate() {
    auto update = EmbeddedRcloneManager::instance()->selfUpdate(configuredRclone());
    const int code = co_await std::move(update);
    co_return code;
}

} // namespace

void installConnectionsWiring() {
    mainPageHooks().openConnectionManager = &openConnectionManager;
    ConnectionController::instance()->hooks().countJobsOfConnection = &countJobsOfConnection;
    auto &hooks = connectionManagerHooks();
    hooks.ensureEmbeddedServer = &ensureEmbeddedServer;
    hooks.rcloneExecutable = [] {
        return EmbeddedRcloneManager::getRcloneExecutablePath(configuredRclone());
    };
    hooks.selfUpdate = &runSelfUpdate;
}
