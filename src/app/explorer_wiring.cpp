#include "app/explorer_wiring.h"

#include "app/explorer_panel_installer.h"
#include "core/base/app_log.h"
#include "core/base/path_helpers.h"
#include "core/files/file_operations.h"
#include "core/files/folder_listing.h"
#include "core/jobs/job_status_notifier.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/remotes/remote_controller.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/explorer/entry_dialogs/operation_failure_dialog.h"
#include "gui/explorer/explorer_services.h"
#include "gui/explorer/file_list/file_list_area.h"
#include "gui/jobs/job_editor_dialog.h"
#include "gui/jobs/job_entry_points.h"
#include "gui/jobs/storage_step.h"

#include <nlohmann/json.hpp>

namespace {

using ExplorerJson = nlohmann::ordered_json;

// The explorer's alias and delete go through the remote controller, which asks the server
// before it creates: a remote added outside the program is never replaced.
QCoro::Task<bool> createAliasRemote(QString name, QString path, QString remote) {
    auto create = RemoteController::instance()->createAlias(name, path, remote);
    const bool created = co_await std::move(create);
    co_return created;
}

QCoro::Task<bool> deleteRemoteConfig(QString name) {
    auto remove = RemoteController::instance()->deleteRemote(name);
    const bool deleted = co_await std::move(remove);
    co_return deleted;
}

} // namespace

void installExplorerWiring() {
    installExplorerPanels();
    installFileListArea();

    ExplorerServices &services = explorerServices();
    // The tree's Sync: a one-time sync from the folder it was chosen on, to the other panel.
    services.showSyncDialog = [](QWidget *context, int panelIndex, FileItemPtr folder) {
        JobEditorDialog *editor = openJobEditor(context, JobDialogMode::oneTime,
                                                JobDialogType::sync, std::nullopt, panelIndex);
        if (!editor || !folder || !folder->Remote)
            return;
        // The editor's own form of a place: a remote's name without ":", a local path from "/".
        const QString remote = deleteColonInString(*folder->Remote);
        editor->storageStep()->applyPickedSource(
            remote, isLocalFs(remote) ? addLeadingSlash(folder->Path) : folder->Path);
        editor->takeAsUnchanged();
    };
    // The mount dialog and the remote forms belong to areas not built yet: until they are,
    // their buttons and entries say so.
    services.showMountDialog = [](QWidget *context, int) { showFeatureComingSoonDialog(context); };
    services.showRemoteEditor = [](QWidget *context, QString, std::function<void()>) {
        showFeatureComingSoonDialog(context);
    };
    services.showNewRemoteDialog = [](QWidget *context) { showFeatureComingSoonDialog(context); };
    services.remoteNameExists = [](const QString &name) {
        return RemoteController::instance()->remoteNameExists(name);
    };
    services.createAlias = &createAliasRemote;
    services.deleteRemote = &deleteRemoteConfig;
    // A listing kept from before a remote was changed may show its old target.
    QObject::connect(RemoteController::instance(), &RemoteController::configurationChanged,
                     RemoteController::instance(), [] { folder_listing::clearCache(); });
}

void startExplorerServices() {
    OperationFailureDialog::install();
    // A listing asked before a job ended (still on its way, or kept for a moment) shows the
    // folder as it was: the views' reloads after a job ask anew, and share one new listing.
    // Once per publication, before the views hear of it. (Made here, not at wiring: the job
    // monitor brings the stored transfer history, read once the database is set up.)
    JobStatusNotifier *jobs = FileOperation::jobMonitor();
    QObject::connect(jobs, &JobStatusNotifier::folderPublished, jobs,
                     [] { folder_listing::clearCache(); });
}
