#pragma once

#include "core/model/file_item.h"

#include <QList>

#include <functional>

class QWidget;

// What an explorer view hands its folder tree and its file list: the entry operations they offer
// in their menus, keys and drop targets. The first argument is the widget to open dialogs over.
// An unset operation is simply not offered (its menu entry is left out).
struct ExplorerViewOperations {
    std::function<void(QWidget *, FileItemPtr parent)> onCreateDirectory;
    std::function<void(QWidget *, QList<FileItemPtr> entries)> onDelete;
    std::function<void(QWidget *, FileItemPtr entry)> onRename;
    std::function<void(QWidget *, FileItemPtr entry)> onGetSize;
    std::function<void(QWidget *, FileItemPtr entry)> onGetPublicLink;
    std::function<void(QWidget *, FileItemPtr folder)> onReload;
    std::function<void(QWidget *, FileItemPtr target)> onPaste;
    // The explorer clipboard: put entries on it (cut or copy) and how many it holds.
    std::function<void(QList<FileItemPtr> entries, bool isCut)> onCutCopy;
    std::function<int()> clipboardCount;
    std::function<void(QList<FileItemPtr> entries, FileItemPtr target, bool ctrlDown, bool isCut,
                       bool isKeyPaste)>
        onDrop;
    // Entering a folder (tree click, list double-click).
    std::function<void(FileItemPtr folder)> onFolderSelected;
};

// The entry dialogs, clipboard and drop handling live with the file list's area; it installs
// them here once and every explorer view made afterwards hands them on. The view fills in
// onReload and onFolderSelected itself.
ExplorerViewOperations &explorerEntryOperations();
