#pragma once

#include "core/model/file_item.h"

#include <QCoro/QCoroTask>
#include <QList>

class DialogOverlay;
class QWidget;

// The five small dialogs of the explorer's entry menus. New folder, rename and delete hand the
// work to the file operations; size and public link ask the server and show the answer. Each
// opens over `context`'s window (the dialog host when null) and returns without waiting, except
// size and public link, whose tasks end when the answer has been shown.
class EntryDialogs {
public:
    static DialogOverlay *onCreateDirectory(QWidget *context, FileItemPtr parent);
    static DialogOverlay *onRename(QWidget *context, FileItemPtr entry);
    static DialogOverlay *onDelete(QWidget *context, QList<FileItemPtr> entries);
    static QCoro::Task<> onGetSize(QWidget *context, FileItemPtr entry);
    static QCoro::Task<> onGetPublicLink(QWidget *context, FileItemPtr entry);
};
