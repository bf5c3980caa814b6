#pragma once

#include "core/model/remote_item.h"
#include "core/remotes/nas/synology_device.h"
#include "core/remotes/new_remote_provider_item.h"

#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The remote dialogs as the rest of the program opens them. Each opens over context's window
// (the dialog host when null) and returns at once unless it says otherwise.

// The provider picker for a new remote.
void openNewRemotePicker(QWidget *context);
// The form for a new remote of a provider; onSaved runs after a successful save (or the
// console configuration's OK).
void openRemoteForm(QWidget *context, const NewRemoteProviderItem &provider,
                    std::function<void()> onSaved = {});
// The form for an existing remote.
void openRemoteEditor(QWidget *context, const QString &remoteName,
                      std::function<void()> onSaved = {});
// Every remote of the selected server as cards, with New Remote and reload.
void openRemoteManager(QWidget *context);

// What the NAS offer gives when the user connects.
struct NasOfferResult {
    SynologyDevicePtr device;
    QString connectionMethod;
    bool disableAutoDetection = false;
};
Q_DECLARE_METATYPE(NasOfferResult)
// The NAS offer over context; completes with the user's choice, or nothing when closed.
QCoro::Task<std::optional<NasOfferResult>> showSynologyNASDialog(QWidget *context);
// What every caller of the offer does with its result: stores the start-up detection setting,
// then opens the form for the chosen method (looked up in providers, or a fresh provider list
// when none is given) with the device filled in. Nothing when there is no result.
void proceedWithNasOffer(QWidget *context, const NasOfferResult &result,
                         std::optional<QList<NewRemoteProviderItem>> providers,
                         std::function<void()> onSaved);
// The main page's timed offer: only when devices were found and no dialog is open.
QCoro::Task<void> offerNasSetup(QWidget *context);

// Parts of other areas that the remote dialogs show.
struct RemoteDialogHooks {
    // The remote manager's card for one remote, in its full form (edit, delete, open);
    // onDeleted runs after the card deleted its remote, onOpened after its Open opened the
    // remote in the explorer. Unset: a plain card with the name.
    std::function<QWidget *(const RemoteItem &remote, std::function<void()> onDeleted,
                            std::function<void()> onOpened, QWidget *parent)>
        createRemoteCard;
};
RemoteDialogHooks &remoteDialogHooks();
