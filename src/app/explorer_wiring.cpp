#include "app/explorer_wiring.h"

#include "app/explorer_panel_installer.h"
#include "core/base/app_log.h"
#include "core/base/path_helpers.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/remotes/providers.h"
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

// The remote configuration commands the explorer needs (alias, delete) are sent from here
// until the remotes area offers them.

QString aliasTargetOf(const QString &remote, const QString &path) {
    if (remote.isEmpty() || remote.endsWith(QLatin1Char('/')))
        return remote + path;
    if (FetchRemoteList::instance()->isDropboxBusiness(remote))
        return remote + QStringLiteral(":/") + path;
    return remote + QLatin1Char(':') + path;
}

QCoro::Task<bool> createAliasRemote(QString name, QString path, QString remote) {
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    FetchRemoteList *list = FetchRemoteList::instance();
    if (list->getRemoteItem(name))
        co_return false;
    bool aliasKnown = false;
    for (const ProviderItem &provider : Providers::instance()->providers())
        aliasKnown = aliasKnown || provider.name == QLatin1String("alias");
    if (!aliasKnown) {
        appLogDebug(QStringLiteral("createAlias: the server offers no alias backend"));
        co_return false;
    }
    ExplorerJson body = ExplorerJson::object();
    body["name"] = name.toStdString();
    body["type"] = "alias";
    body["parameters"] = ExplorerJson::object();
    body["parameters"]["remote"] = aliasTargetOf(remote, path).toStdString();
    API::RequestOptions options;
    options.headTimeLimit = false;
    auto request = API::post(QStringLiteral("config/create"), body, options);
    const API::Reply reply = co_await std::move(request);
    if (!reply.isOk()) {
        appLogDebug(QStringLiteral("createAlias failed: %1 %2")
                        .arg(reply.status)
                        .arg(reply.error.isEmpty() ? QString::fromUtf8(reply.body) : reply.error));
        co_return false;
    }
    const std::optional<RemoteItem> source = list->getRemoteItem(remote);
    UsageDataCollector::instance()->logEvent(
        QStringLiteral("explorer_view_create_alias"),
        {{QStringLiteral("remote"), source ? source->remoteType : QStringLiteral("local")}});
    auto reload = list->fetchAllRemoteDetails();
    co_await std::move(reload);
    co_return true;
}

QCoro::Task<bool> deleteRemoteConfig(QString name) {
    ExplorerJson body = ExplorerJson::object();
    body["name"] = name.toStdString();
    API::RequestOptions options;
    options.headTimeLimit = false;
    auto request = API::post(QStringLiteral("config/delete"), body, options);
    const API::Reply reply = co_await std::move(request);
    if (!reply.isOk()) {
        appLogDebug(QStringLiteral("deleteRemote failed: %1 %2")
                        .arg(reply.status)
                        .arg(reply.error.isEmpty() ? QString::fromUtf8(reply.body) : reply.error));
        co_return false;
    }
    auto reload = FetchRemoteList::instance()->fetchAllRemoteDetails();
    co_await std::move(reload);
    co_return true;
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
    };
    // The mount dialog and the remote forms belong to areas not built yet: until they are,
    // their buttons and entries say so.
    services.showMountDialog = [](QWidget *context, int) { showFeatureComingSoonDialog(context); };
    services.showRemoteEditor = [](QWidget *context, QString, std::function<void()>) {
        showFeatureComingSoonDialog(context);
    };
    services.showNewRemoteDialog = [](QWidget *context) { showFeatureComingSoonDialog(context); };
    services.remoteNameExists = [](const QString &name) {
        return FetchRemoteList::instance()->getRemoteItem(name).has_value();
    };
    services.createAlias = &createAliasRemote;
    services.deleteRemote = &deleteRemoteConfig;
}

void startExplorerServices() {
    OperationFailureDialog::install();
}
