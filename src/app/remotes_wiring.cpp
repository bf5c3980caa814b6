#include "app/remotes_wiring.h"

#include "app/startup.h"
#include "core/remotes/nas/synology_discovery_service.h"
#include "gui/explorer/explorer_services.h"
#include "gui/explorer/remote_panel.h"
#include "gui/remotes/remote_dialogs.h"
#include "gui/shell/main_page.h"

void installRemotesWiring() {
    ExplorerServices &explorer = explorerServices();
    explorer.showNewRemoteDialog = [](QWidget *context) { openNewRemotePicker(context); };
    explorer.showRemoteEditor = [](QWidget *context, QString remoteName,
                                   std::function<void()> onSaved) {
        openRemoteEditor(context, remoteName, std::move(onSaved));
    };

    remoteDialogHooks().createRemoteCard =
        [](const RemoteItem &remote, std::function<void()> onDeleted,
           std::function<void()> onOpened, QWidget *parent) -> QWidget * {
        // The full card: edit, delete and open into the first explorer panel.
        auto *card = new RemotePanel(remote, false, 0, std::move(onDeleted), parent);
        // Once the tab is open, whether by the card's button or by its menu.
        if (onOpened)
            QObject::connect(card, &RemotePanel::opened, card, std::move(onOpened));
        return card;
    };

    mainPageHooks().offerNasSetup = [](QWidget *context) -> QCoro::Task<void> {
        return offerNasSetup(context);
    };
    startupHooks().startNasDiscovery = [] {
        // Not waited for: the start-up goes on while the run listens.
        auto run = SynologyDiscoveryService::instance()->startDiscovery();
        Q_UNUSED(run);
    };
}
