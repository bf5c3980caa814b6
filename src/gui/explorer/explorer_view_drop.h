#pragma once

#include "core/model/file_item.h"

#include <QList>

class QDropEvent;
class QWidget;
struct ExplorerViewOperations;

// What the folder tree and the file list do alike with a drop or a Ctrl+V on a folder.

// Takes the drop as a copy or a move by the same rule the transfer will follow, with Ctrl read
// from the event: the key state at the moment of the drop, not the one last seen. Returns Ctrl.
bool acceptEntryDrop(QDropEvent *event, const QList<FileItemPtr> &items, const FileItemPtr &target);

// Ctrl+V: hands the explorer clipboard to onPaste for `target`, the rule the menus' Paste
// follows. A refused paste keeps the clipboard, so the user can paste elsewhere. False when
// nothing was pasted.
bool pasteClipboardInto(QWidget *view, const FileItemPtr &target,
                        const ExplorerViewOperations &operations);
