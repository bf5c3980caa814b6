/*
 * Settles how a drop or a key paste on a folder is taken, then leaves the transfer to others. The
 * drop side only sets the event's action and reports Ctrl; the paste side checks the clipboard and
 * target before it calls onPaste.
 */
#include "gui/explorer/explorer_view_drop.h"

#include "core/files/cut_copy_paste.h"
#include "core/files/drop_acceptance.h"
#include "core/files/file_operations.h"
#include "core/l10n/app_localizations.h"
#include "gui/explorer/explorer_view_operations.h"
#include "gui/widgets/toast.h"

#include <QDropEvent>

bool acceptEntryDrop(QDropEvent *event, const QList<FileItemPtr> &items,
                     const FileItemPtr &target) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // The action must be set before accept(), which keeps it; acceptProposedAction() would put the
    // proposed one back.
    event->setDropAction(FileOperation::copiesOnDrop(items, target, ctrl) ? Qt::CopyAction
                                                                          : Qt::MoveAction);
    event->accept();
    return ctrl;
}

bool pasteClipboardInto(QWidget *view, const FileItemPtr &target,
                        const ExplorerViewOperations &operations) {
    CutCopyPaste *clipboard = CutCopyPaste::instance();
    if (!clipboard->hasItems() || !target)
        return false;
    const QList<FileItemPtr> items = clipboard->items();
    // A refusal shows a toast and returns before the clipboard is touched.
    if (!checkDropAcceptance(items, target)) {
        Toast::show(view, AppLocalizations::of().cannotDropHere());
        return false;
    }
    // The keys follow the menu's rule: one paste, one confirmation, one clipboard.
    if (operations.onPaste)
        operations.onPaste(view, target);
    return true;
}
