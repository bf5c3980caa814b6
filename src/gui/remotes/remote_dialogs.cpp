/*
 * Packs what a caller wants into the arguments of the matching remote dialog and opens it. The NAS
 * path has two steps: showSynologyNASDialog waits for the user's choice, and proceedWithNasOffer
 * acts on it by opening the form. offerNasSetup joins the two behind its own conditions.
 */
#include "gui/remotes/remote_dialogs.h"

#include "core/base/app_log.h"
#include "core/l10n/app_localizations.h"
#include "core/remotes/nas/synology_discovery_service.h"
#include "core/settings/settings_controller.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/remotes/new_remote_dialog.h"
#include "gui/remotes/remote_add_dialog.h"
#include "gui/remotes/remote_manager_dialog.h"
#include "gui/remotes/synology_nas_detection_dialog.h"
#include "gui/widgets/dialog_overlay.h"

#include <QPointer>

RemoteDialogHooks &remoteDialogHooks() {
    // One set of hooks, made at the first call; the reference lets another area assign a hook that
    // later calls then see.
    static RemoteDialogHooks hooks;
    return hooks;
}

void openNewRemotePicker(QWidget *context) {
    NewRemoteDialog::show(context);
}

void openRemoteForm(QWidget *context, const NewRemoteProviderItem &provider,
                    std::function<void()> onSaved) {
    RemoteAddDialog::Arguments arguments;
    arguments.item = provider;
    arguments.title = AppLocalizations::of().newRemote();
    RemoteAddDialog::show(context, std::move(onSaved), arguments);
}

void openRemoteEditor(QWidget *context, const QString &remoteName, std::function<void()> onSaved) {
    RemoteAddDialog::Arguments arguments;
    arguments.title = AppLocalizations::of().editRemote();
    arguments.editRemoteName = remoteName;
    RemoteAddDialog::show(context, std::move(onSaved), arguments);
}

void openRemoteManager(QWidget *context) {
    RemoteManagerDialog::show(context);
}

QCoro::Task<std::optional<NasOfferResult>> showSynologyNASDialog(QWidget *context) {
    SynologyNASDetectionDialog *dialog = SynologyNASDetectionDialog::open(
        context, SynologyDiscoveryService::instance()->discoveredDevices());
    if (!dialog)
        co_return std::nullopt;
    DialogOverlay *layer = dialog->overlay();
    const QVariant value = co_await layer->finished();
    // A layer closed without a NasOfferResult, for example with an empty variant, counts as no
    // choice.
    if (!value.canConvert<NasOfferResult>())
        co_return std::nullopt;
    co_return value.value<NasOfferResult>();
}

void proceedWithNasOffer(QWidget *context, const NasOfferResult &result,
                         std::optional<QList<NewRemoteProviderItem>> providers,
                         std::function<void()> onSaved) {
    // Stored before the lookup, so the user's choice is kept even when no provider matches and no
    // form opens. The result says "disable" and the setting "enable", hence the negation.
    SettingsController::instance()->updateAutoDetectSynologyNAS(!result.disableAutoDetection);
    // A named local, because item may point into this list until it is copied into the arguments.
    const QList<NewRemoteProviderItem> items = providers ? *providers : getNewRemoteProviderItems();
    const NewRemoteProviderItem *item = findItemForConnectionMethod(items, result.connectionMethod);
    if (!item) {
        appLogDebug(QStringLiteral("NAS offer: the server offers no backend for ") +
                    result.connectionMethod);
        return;
    }
    RemoteAddDialog::Arguments arguments;
    arguments.item = *item;
    arguments.title = AppLocalizations::of().newRemote();
    // Without a device the form still opens, with just the connection method.
    if (result.device)
        arguments.synologyDevice = *result.device;
    arguments.synologyConnectionMethod = result.connectionMethod;
    RemoteAddDialog::show(context, std::move(onSaved), arguments);
}

QCoro::Task<void> offerNasSetup(QWidget *context) {
    if (!DialogOverlay::openOverlays().isEmpty() ||
        SynologyDiscoveryService::instance()->discoveredDevices().isEmpty())
        co_return;
    QPointer<QWidget> guard(context);
    auto offer = showSynologyNASDialog(context);
    const std::optional<NasOfferResult> result = co_await std::move(offer);
    // A null context is allowed and leaves guard null too, so guard counts only when a context was
    // given: then null means that it was destroyed during the wait.
    if (!result || (context && !guard))
        co_return;
    proceedWithNasOffer(context, *result, std::nullopt, {});
}
