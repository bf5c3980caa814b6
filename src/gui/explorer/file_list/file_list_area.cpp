/*
 * Connects the explorer views to the code that carries out their actions. One function builds the
 * list widget behind the ExplorerFileList interface; the other fills the shared operations object
 * with small forwarding callbacks for entry dialogs, transfers and the cut/copy clipboard.
 */
#include "gui/explorer/file_list/file_list_area.h"

#include "core/files/cut_copy_paste.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/explorer/clipboard/entry_transfer.h"
#include "gui/explorer/clipboard/explorer_key_handler.h"
#include "gui/explorer/entry_dialogs/entry_dialogs.h"
#include "gui/explorer/explorer_view_operations.h"
#include "gui/explorer/file_list/explorer_list_view.h"

#include <QCoreApplication>

ExplorerFileList *makeExplorerFileList(const ExplorerFileList::Context &context) {
    return new ExplorerListView(context);
}

void installFileListArea() {
    // Bound by reference: the callbacks must land in the shared object, and a copy would be lost
    // on return.
    ExplorerViewOperations &ops = explorerEntryOperations();
    ops.onCreateDirectory = [](QWidget *context, FileItemPtr parent) {
        EntryDialogs::onCreateDirectory(context, parent);
    };
    ops.onRename = [](QWidget *context, FileItemPtr entry) {
        EntryDialogs::onRename(context, entry);
    };
    ops.onDelete = [](QWidget *context, QList<FileItemPtr> entries) {
        EntryDialogs::onDelete(context, entries);
    };
    ops.onGetSize = [](QWidget *context, FileItemPtr entry) {
        EntryDialogs::onGetSize(context, entry);
    };
    ops.onGetPublicLink = [](QWidget *context, FileItemPtr entry) {
        EntryDialogs::onGetPublicLink(context, entry);
    };
    ops.onPaste = [](QWidget *context, FileItemPtr target) {
        EntryTransfer::onPaste(context, target);
    };
    // Fills the same CutCopyPaste instance that clipboardCount reads below.
    ops.onCutCopy = [](QList<FileItemPtr> entries, bool isCut) {
        CutCopyPaste::instance()->setItems(entries, isCut);
    };
    ops.clipboardCount = [] { return CutCopyPaste::instance()->count(); };
    // No widget is passed to this callback, so the dialog host is looked up at each drop, not once
    // at installation.
    ops.onDrop = [](QList<FileItemPtr> entries, FileItemPtr target, bool ctrlDown, bool isCut,
                    bool isKeyPaste) {
        EntryTransfer::onDrop(DialogHost::host(), entries, target, ctrlDown, isCut, isKeyPaste);
    };
}
