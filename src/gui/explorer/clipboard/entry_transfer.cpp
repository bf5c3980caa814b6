#include "gui/explorer/clipboard/entry_transfer.h"

#include "core/files/cut_copy_paste.h"
#include "core/files/drop_acceptance.h"
#include "core/files/file_operations.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/app_context.h"
#include "core/settings/settings_controller.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/explorer/clipboard/drop_confirmation_dialog.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/toast.h"

#include <QPointer>

namespace {

QCoro::Task<> report(QPointer<QWidget> context, QCoro::Task<FileOperationResult> operation) {
    const FileOperationResult result = co_await std::move(operation);
    if (result.anyRefused())
        Toast::show(context ? context.data() : DialogHost::host(), result.refusalText(), 5000);
}

// Runs `perform` at once, or after the confirmation when the setting asks for one.
DialogOverlay *confirmThen(QWidget *context, const QList<FileItemPtr> &entries,
                           const FileItemPtr &folder, bool copy, std::function<void()> perform) {
    if (!SettingsController::instance()->state().confirmDragAndDrop) {
        perform();
        return nullptr;
    }
    DialogOverlay *overlay =
        DropConfirmationDialog::open(context, entries, EntryTransfer::targetName(folder), copy);
    overlay->whenFinished([perform](const QVariant &result) {
        if (result.toBool())
            perform();
    });
    return overlay;
}

} // namespace

QString EntryTransfer::targetName(const FileItemPtr &folder) {
    if (!folder)
        return QString();
    if (!folder->parent && folder->Remote)
        return *folder->Remote;
    return folder->DisplayName.value_or(folder->Name);
}

void EntryTransfer::transfer(QWidget *context, QList<FileItemPtr> entries, FileItemPtr folder,
                             bool copy) {
    QPointer<QWidget> host(context);
    if (copy)
        report(host, FileOperation::copyFileItems(AppContext::instance(), entries, folder));
    else
        report(host, FileOperation::moveFileItems(AppContext::instance(), entries, folder));
}

DialogOverlay *EntryTransfer::onDrop(QWidget *context, QList<FileItemPtr> entries,
                                     FileItemPtr target, bool ctrlDown, bool isCut,
                                     bool isKeyPaste) {
    if (entries.isEmpty() || !target)
        return nullptr;
    const FileItemPtr folder = target->IsDir || !target->parent ? target : target->parent;
    // A paste obeys the same rule as a drop: never into itself, its own folder or a subfolder.
    if (!checkDropAcceptance(entries, folder)) {
        if (isKeyPaste)
            Toast::show(context ? context : DialogHost::host(),
                        AppLocalizations::of().cannotDropHere());
        return nullptr;
    }
    const bool copy = FileOperation::copiesOnDrop(entries, folder, ctrlDown, isKeyPaste, isCut);
    QPointer<QWidget> host(context);
    return confirmThen(context, entries, folder, copy,
                       [host, entries, folder, copy] { transfer(host, entries, folder, copy); });
}

DialogOverlay *EntryTransfer::onDesktopDrop(QWidget *context, QList<FileItemPtr> entries,
                                            QStringList localPaths, FileItemPtr folder) {
    if (localPaths.isEmpty() || !folder)
        return nullptr;
    QPointer<QWidget> host(context);
    return confirmThen(context, entries, folder, true, [host, localPaths, folder] {
        report(host,
               FileOperation::uploadFilesLocalRclone(AppContext::instance(), folder, localPaths));
    });
}

void EntryTransfer::onPaste(QWidget *context, FileItemPtr target) {
    CutCopyPaste *clipboard = CutCopyPaste::instance();
    const QList<FileItemPtr> entries = clipboard->items();
    if (entries.isEmpty() || !target)
        return;
    const FileItemPtr folder = target->IsDir || !target->parent ? target : target->parent;
    if (!checkDropAcceptance(entries, folder)) {
        Toast::show(context ? context : DialogHost::host(),
                    AppLocalizations::of().cannotDropHere());
        return;
    }
    transfer(context, entries, folder, !clipboard->isCut());
}
