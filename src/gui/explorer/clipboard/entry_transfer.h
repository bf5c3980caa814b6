#pragma once

#include "core/model/file_item.h"

#include <QList>
#include <QStringList>

#include <functional>

class DialogOverlay;
class QWidget;

// Drops, key pastes and menu pastes of listing entries: which folder takes them, copy or move,
// the optional confirmation, then the file operations. Whatever would land on a name the target
// folder already holds is asked about first (replace, skip or cancel).
class EntryTransfer {
public:
    // A drop or a key paste. The target folder is `target` when it is a folder, else its parent.
    // Same remote moves and another remote copies, Ctrl reverses it; a key paste moves exactly
    // when the entries were cut. Targets the drop rule refuses take nothing (a key paste says so).
    // Returns the confirmation when one opened.
    static DialogOverlay *onDrop(QWidget *context, QList<FileItemPtr> entries, FileItemPtr target,
                                 bool ctrlDown, bool isCut = false, bool isKeyPaste = false);
    // Files dropped from the desktop: uploaded into the folder, after the same confirmation.
    // `entries` describe the files for the confirmation; `localPaths` are what is uploaded.
    static DialogOverlay *onDesktopDrop(QWidget *context, QList<FileItemPtr> entries,
                                        QStringList localPaths, FileItemPtr folder);
    // A paste, from a menu or Ctrl+V alike: cut entries move, copied ones copy, after the same
    // confirmation as a drop when the setting asks for one. Copied entries stay on the clipboard
    // to be pasted again; cut ones are spent once their move starts. A paste that is cancelled
    // or refused leaves the clipboard as it was. Returns the confirmation when one opened.
    static DialogOverlay *onPaste(QWidget *context, FileItemPtr target);
    // The operations themselves, with the decision already taken. `started` runs once the
    // entries are handed to the file operations (after any question about names in use).
    static void transfer(QWidget *context, QList<FileItemPtr> entries, FileItemPtr folder,
                         bool copy, std::function<void()> started = {});
    // Local files of the server's machine copied into a remote folder.
    static void upload(QWidget *context, QStringList localPaths, FileItemPtr folder);
    // Entries copied into a local folder of the server's machine.
    static void download(QWidget *context, QList<FileItemPtr> entries, QString localFolder);
    // The menus' Upload and Download: the files or the folder are picked first (the download
    // folder setting, when it names an existing folder, is taken without asking).
    static void pickAndUpload(QWidget *context, FileItemPtr folder);
    static void pickAndDownload(QWidget *context, QList<FileItemPtr> entries);
    // The name a target folder goes by in the confirmation: its remote for a tab's root.
    static QString targetName(const FileItemPtr &folder);
};
