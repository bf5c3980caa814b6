#pragma once

#include "core/model/file_item.h"

#include <QList>
#include <QWidget>

class DialogOverlay;

// "Are you sure you want to copy/move n item(s) to …?" with a table of the entries and the
// setting's check box. The overlay closes with true for OK; anything else performs nothing.
class DropConfirmationDialog {
public:
    static DialogOverlay *open(QWidget *context, const QList<FileItemPtr> &entries,
                               const QString &targetName, bool copy);
    // The table of entries alone (icon, name, date modified, size), 600 wide.
    static QWidget *entryTable(const QList<FileItemPtr> &entries);
};
