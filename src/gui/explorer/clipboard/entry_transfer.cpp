/*
 * Carries out copies, moves, uploads and downloads that start from a drop, a paste or a picker.
 * Drops and pastes pass through confirmThen(), which may ask first; pickers go straight on. Each
 * route ends in one of three coroutines, which ask namesToSkip() about names the destination
 * already holds, filter the list, run the file operation and show refusals in a toast. The
 * coroutines outlive the calls that start them, so they take their arguments by value and watch
 * the context widget through a QPointer.
 */
#include "gui/explorer/clipboard/entry_transfer.h"

#include "core/base/path_helpers.h"
#include "core/files/cut_copy_paste.h"
#include "core/files/drop_acceptance.h"
#include "core/files/file_operations.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/app_context.h"
#include "core/settings/settings_controller.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/explorer/clipboard/drop_confirmation_dialog.h"
#include "gui/explorer/clipboard/overwrite_question.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/toast.h"

#include <QFileDialog>
#include <QPointer>

namespace {

// The widget may have been destroyed while a coroutine was waiting; the toast then goes to the
// dialog host.
QWidget *toastHost(const QPointer<QWidget> &context) {
    return context ? context.data() : DialogHost::host();
}

void showRefusals(const QPointer<QWidget> &context, const FileOperationResult &result) {
    if (result.anyRefused())
        Toast::show(toastHost(context), result.refusalText(), 5000);
}

// Runs `perform` at once, or after the confirmation when the setting asks for one.
DialogOverlay *confirmThen(QWidget *context, const QList<FileItemPtr> &entries,
                           const FileItemPtr &folder, bool copy, std::function<void()> perform) {
    // Here `perform` runs before the function returns, and the result is null because no dialog
    // exists. Callers of onDrop() and onPaste() therefore cannot tell from a null whether a
    // transfer began or was refused.
    if (!SettingsController::instance()->state().confirmDragAndDrop) {
        perform();
        return nullptr;
    }
    DialogOverlay *overlay =
        DropConfirmationDialog::open(context, entries, EntryTransfer::targetName(folder), copy);
    overlay->whenFinished([perform](const QVariant &result) {
        // An overlay closed without a value gives an invalid QVariant, which reads as false, so
        // nothing is performed.
        if (result.toBool())
            perform();
    });
    return overlay;
}

// The names that may be transferred into `folder`: those it does not hold yet, and those the
// user chose to replace. Nullopt when nothing is to be done (cancelled, or the folder could not
// be checked, which the user is told).
QCoro::Task<std::optional<QSet<QString>>> namesToSkip(QPointer<QWidget> context, FileItemPtr folder,
                                                      QStringList names, QString targetText) {
    auto lookup = FileOperation::entriesNamedIn(AppContext::instance(), folder, names);
    const FileOperation::TargetEntries existing = co_await std::move(lookup);
    // A failed check must not pass for an empty folder: taken as "no clashes", it would let
    // entries be replaced without the question.
    if (!existing.listed) {
        Toast::show(toastHost(context), AppLocalizations::of().targetCheckFailed(existing.error),
                    6000);
        co_return std::nullopt;
    }
    // The set holds the names to leave out. An empty one lets every entry through, whereas nullopt
    // stops the whole action.
    if (existing.entries.isEmpty())
        co_return QSet<QString>();
    auto question = OverwriteQuestion::ask(context, existing.entries, targetText);
    const OverwriteQuestion::Answer answer = co_await std::move(question);
    if (answer.cancelled)
        co_return std::nullopt;
    co_return answer.skipped;
}

QCoro::Task<> transferAfterQuestion(QPointer<QWidget> context, QList<FileItemPtr> entries,
                                    FileItemPtr folder, bool copy, std::function<void()> started) {
    QStringList names;
    for (const FileItemPtr &entry : entries)
        names.append(entry->Name);
    auto asking = namesToSkip(context, folder, names, EntryTransfer::targetName(folder));
    const std::optional<QSet<QString>> skipped = co_await std::move(asking);
    if (!skipped)
        co_return;
    // With a, b and c to transfer, a and b already there and b skipped by the user, a and c are
    // kept.
    QList<FileItemPtr> kept;
    for (const FileItemPtr &entry : entries)
        if (!skipped->contains(entry->Name))
            kept.append(entry);
    // When every entry was skipped, this returns before `started`, so a cut stays on the
    // clipboard.
    if (kept.isEmpty())
        co_return;
    // Runs once the questions are settled and before the operation begins, so it tells of a start,
    // not of a success.
    if (started)
        started();
    FileOperationResult result;
    if (copy) {
        auto operation = FileOperation::copyFileItems(AppContext::instance(), kept, folder);
        result = co_await std::move(operation);
    } else {
        auto operation = FileOperation::moveFileItems(AppContext::instance(), kept, folder);
        result = co_await std::move(operation);
    }
    showRefusals(context, result);
}

// Both separators count, so "C:\data\a.txt" and "/data/a.txt" each give "a.txt". A path that ends
// in a separator gives an empty name.
QString fileNameOf(const QString &path) {
    return QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -1);
}

QCoro::Task<> uploadAfterQuestion(QPointer<QWidget> context, QStringList localPaths,
                                  FileItemPtr folder) {
    QStringList names;
    for (const QString &path : localPaths)
        names.append(fileNameOf(path));
    auto asking = namesToSkip(context, folder, names, EntryTransfer::targetName(folder));
    const std::optional<QSet<QString>> skipped = co_await std::move(asking);
    if (!skipped)
        co_return;
    QStringList kept;
    // Matching goes by bare name, so two local files with the same name from different folders
    // share one answer.
    for (const QString &path : localPaths)
        if (!skipped->contains(fileNameOf(path)))
            kept.append(path);
    if (kept.isEmpty())
        co_return;
    auto operation = FileOperation::uploadFilesLocalRclone(AppContext::instance(), folder, kept);
    const FileOperationResult result = co_await std::move(operation);
    showRefusals(context, result);
}

// A folder of the server's own disk as a listing entry of the local root.
FileItemPtr localFolderItem(const QString &path) {
    // "/srv/data" becomes the path "srv/data" with the name "data".
    const QString relative = removeLeadingSlash(path);
    FileItemPtr folder = FileItem::make(true, QString(), QString(),
                                        relative.section(QLatin1Char('/'), -1), relative, -1);
    folder->Remote = QStringLiteral("/");
    return folder;
}

QCoro::Task<> downloadAfterQuestion(QPointer<QWidget> context, QList<FileItemPtr> entries,
                                    QString localFolder) {
    QStringList names;
    for (const FileItemPtr &entry : entries)
        names.append(entry->Name);
    // Wrapping the local folder as an entry lets downloads use the same name check as transfers;
    // the question shows the plain path.
    auto asking = namesToSkip(context, localFolderItem(localFolder), names, localFolder);
    const std::optional<QSet<QString>> skipped = co_await std::move(asking);
    if (!skipped)
        co_return;
    QList<FileItemPtr> kept;
    for (const FileItemPtr &entry : entries)
        if (!skipped->contains(entry->Name))
            kept.append(entry);
    if (kept.isEmpty())
        co_return;
    auto operation =
        FileOperation::downloadFilesLocalRclone(AppContext::instance(), kept, localFolder);
    const FileOperationResult result = co_await std::move(operation);
    showRefusals(context, result);
}

} // namespace

QString EntryTransfer::targetName(const FileItemPtr &folder) {
    return FileOperation::folderDisplayName(folder);
}

void EntryTransfer::transfer(QWidget *context, QList<FileItemPtr> entries, FileItemPtr folder,
                             bool copy, std::function<void()> started) {
    if (entries.isEmpty() || !folder)
        return;
    // A QCoro task starts at once and runs on when its returned object is dropped. This call
    // therefore comes back at the first real wait, and the outcome shows only through toasts and
    // `started`.
    transferAfterQuestion(QPointer<QWidget>(context), std::move(entries), std::move(folder), copy,
                          std::move(started));
}

void EntryTransfer::upload(QWidget *context, QStringList localPaths, FileItemPtr folder) {
    if (localPaths.isEmpty() || !folder)
        return;
    uploadAfterQuestion(QPointer<QWidget>(context), std::move(localPaths), std::move(folder));
}

void EntryTransfer::download(QWidget *context, QList<FileItemPtr> entries, QString localFolder) {
    // localFolderItem() takes the folder's name after the last "/", so "D:\in" has to become
    // "D:/in" first.
    QString target = localFolder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (entries.isEmpty() || target.isEmpty())
        return;
    downloadAfterQuestion(QPointer<QWidget>(context), std::move(entries), std::move(target));
}

void EntryTransfer::pickAndUpload(QWidget *context, FileItemPtr folder) {
    if (!folder)
        return;
    // The file dialog runs an event loop of its own, during which the widget may be destroyed; the
    // QPointer then reads null instead of dangling.
    QPointer<QWidget> host(context);
    const QStringList files =
        QFileDialog::getOpenFileNames(context, QString(), FileOperation::uploadStartFolder());
    if (files.isEmpty())
        return;
    upload(host, files, folder);
}

void EntryTransfer::pickAndDownload(QWidget *context, QList<FileItemPtr> entries) {
    if (entries.isEmpty())
        return;
    QPointer<QWidget> host(context);
    // The picker appears only when there is no default folder; closing it without a choice leaves
    // the path empty and ends the download.
    QString folder = FileOperation::defaultDownloadFolder();
    if (folder.isEmpty())
        folder = QFileDialog::getExistingDirectory(context);
    if (folder.isEmpty())
        return;
    download(host, entries, folder);
}

DialogOverlay *EntryTransfer::onDrop(QWidget *context, QList<FileItemPtr> entries,
                                     FileItemPtr target, bool ctrlDown, bool isCut,
                                     bool isKeyPaste) {
    if (entries.isEmpty() || !target)
        return nullptr;
    // A file as target stands for the folder that holds it, while an entry without a parent is
    // used as it is.
    const FileItemPtr folder = target->IsDir || !target->parent ? target : target->parent;
    // A paste obeys the same rule as a drop: never into itself, its own folder or a subfolder.
    if (!checkDropAcceptance(entries, folder)) {
        // Only a paste by key reports the refusal; a refused drop ends without a message.
        if (isKeyPaste)
            Toast::show(context ? context : DialogHost::host(),
                        AppLocalizations::of().cannotDropHere());
        return nullptr;
    }
    // Settled before the dialog opens, so the question and the transfer agree even if Ctrl is
    // released meanwhile.
    const bool copy = FileOperation::copiesOnDrop(entries, folder, ctrlDown, isKeyPaste, isCut);
    QPointer<QWidget> host(context);
    // With a dialog open the lambda outlives this call, so it holds its own copies and the
    // QPointer, not the raw widget.
    return confirmThen(context, entries, folder, copy,
                       [host, entries, folder, copy] { transfer(host, entries, folder, copy); });
}

DialogOverlay *EntryTransfer::onDesktopDrop(QWidget *context, QList<FileItemPtr> entries,
                                            QStringList localPaths, FileItemPtr folder) {
    if (localPaths.isEmpty() || !folder)
        return nullptr;
    QPointer<QWidget> host(context);
    // Desktop files are always copied. `entries` only fills the dialog's table; `localPaths` is
    // what gets uploaded.
    return confirmThen(context, entries, folder, true,
                       [host, localPaths, folder] { upload(host, localPaths, folder); });
}

DialogOverlay *EntryTransfer::onPaste(QWidget *context, FileItemPtr target) {
    CutCopyPaste *clipboard = CutCopyPaste::instance();
    const QList<FileItemPtr> entries = clipboard->items();
    if (entries.isEmpty() || !target)
        return nullptr;
    const FileItemPtr folder = target->IsDir || !target->parent ? target : target->parent;
    if (!checkDropAcceptance(entries, folder)) {
        Toast::show(context ? context : DialogHost::host(),
                    AppLocalizations::of().cannotDropHere());
        return nullptr;
    }
    // Read now, like the entries above, so a new cut or copy made while the dialog is open does
    // not change this paste.
    const bool cut = clipboard->isCut();
    QPointer<QWidget> host(context);
    return confirmThen(context, entries, folder, !cut, [host, entries, folder, cut] {
        transfer(host, entries, folder, !cut, [entries, cut] {
            // Moved entries are no longer where the clipboard says: a cut pastes once. A newer
            // cut or copy meanwhile is left alone.
            CutCopyPaste *clipboard = CutCopyPaste::instance();
            // Reached as the move begins, so a cancelled or wholly skipped paste keeps its cut. If
            // only some entries were skipped, those leave the clipboard with the rest.
            if (cut && clipboard->isCut() && clipboard->items() == entries)
                clipboard->clearItems();
        });
    });
}
