#include "app/jobs_wiring.h"

#include "app/startup.h"
#include "core/base/app_exit.h"
#include "core/base/global.h"
#include "core/files/file_operations.h"
#include "core/files/unicode_twins.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/job_transfer.h"
#include "core/jobs/task_scheduler.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/server/connection_controller.h"
#include "gui/dialogs/alert_notifier.h"
#include "gui/explorer/explorer_panel_key.h"
#include "gui/explorer/explorer_panel_view.h"
#include "gui/jobs/job_editor_hooks.h"
#include "gui/shell/notifications.h"

#include <QPointer>
#include <QTimer>

namespace {

bool g_reschedulePending = false;

// A selection reloads the remote list and asks for a reschedule itself; both arrive in the same
// turn of the event loop and make one pass.
void requestReschedule() {
    if (!Global::isMainWindow() || g_reschedulePending)
        return;
    g_reschedulePending = true;
    QTimer::singleShot(0, TaskScheduler::instance(), [] {
        g_reschedulePending = false;
        TaskScheduler::instance()->rescheduleTasks();
    });
}

QCoro::Task<void> showCompletion(SyncCompletionNotice notice) {
    // Where neither the desktop nor the tray can show it, it is a message in the window.
    auto show = Notifications::instance()->showNotificationSyncCompleted(
        notice.title, notice.body, notice.lines, notice.payload);
    co_await std::move(show);
}

void wireScheduler() {
    startupHooks().startTaskScheduler = [] {
        // Every window that fired the saved jobs would run each of them once per window.
        if (Global::isMainWindow()) {
            // Runs an earlier program left "running" are followed or settled before new ones.
            JobRunner::instance()->settleUnfinishedRuns();
            FileOperation::settleUnfinishedTransfers();
            TaskScheduler::instance()->startScheduler();
        }
    };
    ConnectionController::instance()->hooks().rescheduleTasks = &requestReschedule;
}

// Any load of the remote list, not only a selection's (the main page loads it at start, the
// explorer on request), can follow a change of the connection's jobs' servers.
void followRemoteListLoads() {
    auto *remotes = FetchRemoteList::instance();
    auto previous = std::make_shared<RemoteListState>(remotes->state());
    QObject::connect(remotes, &FetchRemoteList::changed, TaskScheduler::instance(),
                     [remotes, previous] {
                         const RemoteListState now = remotes->state();
                         if (now == RemoteListState::success && *previous != now)
                             requestReschedule();
                         *previous = now;
                     });
}

void wireRunner() {
    JobRunner::Hooks &hooks = JobRunner::instance()->hooks();
    hooks.notifySyncCompleted = [](SyncCompletionNotice notice) { showCompletion(notice); };
    hooks.showAlert = [](QString message) { AlertNotifier::instance()->showAlert(message); };
    hooks.lookAlikesLeftOut = &UnicodeTwins::leftOutOfRun;
}

// The editor's defaults come from the explorer panels of the main page.
void wireEditor() {
    JobEditorHooks &hooks = jobEditorHooks();
    hooks.panelRemoteAndPath = [](int index) -> QPair<QString, QString> {
        if (index < 0 || index >= int(explorerPanelKeys().size()))
            return {};
        auto *view = qobject_cast<ExplorerPanelView *>(explorerPanelKeys()[index].panel());
        return view ? view->getCurrentRemoteAndPath() : QPair<QString, QString>();
    };
    hooks.activePanelCount = [] { return activePanelCount(); };
}

} // namespace

// A quit is not held by an import: the import's transaction is rolled back at its next record,
// before the database is closed. Exit hooks run newest first, so this one is added once the
// database's own closing has been.
void cancelImportsAtExit() {
    auto &hooks = startupHooks();
    auto open = hooks.initDatabase;
    hooks.initDatabase = [open] {
        addExitHook([] { JobTransfer::cancelAllImports(); });
        if (open)
            open();
    };
}

void installJobsWiring() {
    wireScheduler();
    wireEditor();
    cancelImportsAtExit();
    auto &hooks = startupHooks();
    auto created = hooks.applicationCreated;
    hooks.applicationCreated = [created] {
        if (created)
            created();
        followRemoteListLoads();
        wireRunner();
    };
}
