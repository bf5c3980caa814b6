/*
 * Connects the explorer to its list view, dialogs and clipboard by storing small functions in
 * shared places that explorer views read later. The constant at the end calls the installer during
 * static initialization, so nobody has to call it from main. Most functions just forward their
 * arguments to the class that does the work.
 */
#include "view/explorer/file_list/file_list_area.h"

#include "controller/provider/cut_copy_paste.h"
#include "view/dialogs/dialog_host.h"
#include "view/explorer/clipboard/entry_transfer.h"
#include "view/explorer/clipboard/explorer_key_handler.h"
#include "view/explorer/entry_dialogs/entry_dialogs.h"
#include "view/explorer/explorer_view_operations.h"
#include "view/explorer/file_list/explorer_list_view.h"

#include <QCoreApplication>

void installFileListArea() {
    ExplorerKeyHandler::install();
    // Once this is set, makeExplorerFileList() returns this list instead of the plain one; lists
    // made earlier are not exchanged.
    setExplorerFileListFactory([](const ExplorerFileList::Context &context) -> ExplorerFileList * {
        return new ExplorerListView(context);
    });
    // Has to stay a reference: assigning to a copy would leave the shared operations unchanged.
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
    ops.onCutCopy = [](QList<FileItemPtr> entries, bool isCut) {
        CutCopyPaste::instance()->setItems(entries, isCut);
    };
    // Reads the same instance that onCutCopy fills, so the count follows the last cut or copy.
    ops.clipboardCount = [] { return CutCopyPaste::instance()->count(); };
    ops.onDrop = [](QList<FileItemPtr> entries, FileItemPtr target, bool ctrlDown, bool isCut,
                    bool isKeyPaste) {
        // A drop brings no widget of its own, so the dialog host stands in as the context.
        EntryTransfer::onDrop(DialogHost::host(), entries, target, ctrlDown, isCut, isKeyPaste);
    };
}

namespace {
// Explorer views made anywhere in the program get this area's list and operations without the
// view or the main page having to know about it.
const bool kInstalled = (installFileListArea(), true);
} // namespace
